// Tests of the scan kernels' loops for the integer value classes: for every comparing mode and every class
// whose values the kernels load as integers, the offsets kept by the first-restriction scan and by both
// refine kernels are those whose value the one-value predicate accepts, NULLs decided by the NULL rule; two
// columns of a row compared keep the rows where neither is NULL and the one-value predicate orders them so.
#include "rts/runtime/kernel/PartitionScanKernels.hpp"

#include "rts/types/Type.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace norda {
namespace {

// A column of n values of a class, stored width bytes apart (wider than the value, as block columns may be).
struct Column {
   Type type;
   uint32_t size;
   uint64_t width;
   std::vector<uint8_t> bytes;
};

// Values from -5 to 5 (0 to 10 for the unsigned classes), in a shuffled order, each of the class's size.
Column columnOf(TypeTag tag, uint32_t size, bool isSigned) {
   Column column{Type(tag, true), size, 16, {}};
   const int64_t order[] = {3, -5, 0, 5, -1, 2, 4, -3, 1, -2, -4, 0, 5};
   for (int64_t value : order) {
      if (!isSigned) value += 5;
      uint8_t slot[16] = {};
      std::memcpy(slot, &value, size);
      column.bytes.insert(column.bytes.end(), slot, slot + 16);
   }
   return column;
}

ScanRestriction restrictionOf(const Column& column, uint8_t kind, int64_t first, int64_t second) {
   ScanRestriction r{};
   r.kind = kind;
   std::memcpy(r.value1, &first, column.size);
   std::memcpy(r.value2, &second, column.size);
   return r;
}

// The types stored as integers of a width and signedness, which the kernels compare as such.
struct IntegerClass {
   TypeTag tag;
   uint32_t size;
   bool isSigned;
};
constexpr IntegerClass integerClasses[] = {{TypeTag::SmallInt, 2, true},      {TypeTag::Integer, 4, true},    {TypeTag::BigInt, 8, true},
                                           {TypeTag::Numeric, 8, true},       {TypeTag::Date, 4, false},      {TypeTag::Timestamp, 8, false},
                                           {TypeTag::TimestampTZ, 8, false},  {TypeTag::Time, 8, false}};

TEST(PartitionScanKernelsTest, IntegerClassesKeepWhatTheOneValuePredicateAccepts) {
   const uint8_t kinds[] = {ScanRestriction::Equal,         ScanRestriction::EqualOrIsNull,    ScanRestriction::Less,
                            ScanRestriction::LessEqual,     ScanRestriction::Greater,          ScanRestriction::GreaterEqual,
                            ScanRestriction::BetweenClosed, ScanRestriction::BetweenLeftOpen, ScanRestriction::BetweenRightOpen,
                            ScanRestriction::BetweenOpen};
   for (const IntegerClass& c : integerClasses) {
      Column column = columnOf(c.tag, c.size, c.isSigned);
      const auto n = static_cast<uint32_t>(column.bytes.size() / column.width);
      PartitionAttributeEntry attribute{};
      attribute.width = column.width;
      attribute.type = column.type;
      attribute.nullMask = 4;
      // Every third tuple is NULL.
      std::vector<uint8_t> nulls(n);
      for (uint32_t i = 0; i < n; i += 3) nulls[i] = 4;
      for (uint8_t kind : kinds)
         for (int64_t first : {-2, 0, 3})
            for (bool nullConstant : {false, true}) {
               SCOPED_TRACE(testing::Message() << "tag " << static_cast<int>(c.tag) << " kind " << static_cast<int>(kind) << " first "
                                               << first << (nullConstant ? " NULL" : ""));
               ScanRestriction r = restrictionOf(column, kind, c.isSigned ? first : first + 5, c.isSigned ? first + 3 : first + 8);
               r.value1IsNull = nullConstant;
               std::vector<uint32_t> wanted, wantedNullable;
               for (uint32_t i = 0; i < n; ++i) {
                  bool holds = PartitionScanKernels::matches(r, column.type, column.bytes.data() + i * column.width, nullptr, nullptr);
                  if (holds) wanted.push_back(i);
                  if (nulls[i] ? PartitionScanKernels::matchesNull(r, nullptr, nullptr) : holds) wantedNullable.push_back(i);
               }

               std::vector<uint32_t> all(n);
               std::iota(all.begin(), all.end(), 0u);
               std::vector<uint32_t> refined = all;
               uint32_t* end = PartitionScanKernels::refine(attribute, r, refined.data(), refined.data(), refined.data() + n,
                                                            column.bytes.data(), nullptr, nullptr);
               EXPECT_EQ(std::vector<uint32_t>(refined.data(), end), wanted);

               std::vector<uint32_t> refinedNullable = all;
               end = PartitionScanKernels::refineNullable(attribute, r, refinedNullable.data(), refinedNullable.data(),
                                                          refinedNullable.data() + n, column.bytes.data(), nulls.data(), 1, 4, nullptr,
                                                          nullptr);
               EXPECT_EQ(std::vector<uint32_t>(refinedNullable.data(), end), wantedNullable);

               // The first restriction from tuple 2 on, base 0, room for every tuple.
               std::vector<uint32_t> selection(n);
               uint64_t position = 2;
               end = PartitionScanKernels::scanFirstRestriction(attribute, r, selection.data(), selection.data() + n,
                                                                selection.data() + n, 0, position, n, column.bytes.data(), nullptr,
                                                                nullptr);
               std::vector<uint32_t> fromTwo;
               for (uint32_t i : wanted)
                  if (i >= 2) fromTwo.push_back(i);
               EXPECT_EQ(std::vector<uint32_t>(selection.data(), end), fromTwo);
               EXPECT_EQ(position, n);
            }
   }
}

}
}

namespace norda {
namespace {

// Byte strings order byte by byte with a proper prefix first, as a naive lexicographic comparison does.
TEST(PartitionScanKernelsTest, ByteStringsCompareLexicographically) {
   const std::vector<std::string> values = {std::string("\x00\xff", 2), "\x50", std::string("\x00", 1), "", "\x50\x00x", "A", "hello world, longer than twelve", "hello world, longer"};
   const Type bytea(TypeTag::Bytea, true);
   const uint8_t kinds[] = {ScanRestriction::Less, ScanRestriction::LessEqual, ScanRestriction::Greater, ScanRestriction::GreaterEqual, ScanRestriction::BetweenClosed};
   for (const std::string& bound : values) {
      for (uint8_t kind : kinds) {
         ScanRestriction r{};
         r.kind = kind;
         RuntimeString low = RuntimeString::view("", 0), high = RuntimeString::view(bound.data(), static_cast<uint32_t>(bound.size()));
         std::memcpy(r.value1, kind == ScanRestriction::BetweenClosed ? &low : &high, sizeof(RuntimeString));
         std::memcpy(r.value2, &high, sizeof(RuntimeString));
         for (const std::string& value : values) {
            RuntimeString v = RuntimeString::view(value.data(), static_cast<uint32_t>(value.size()));
            bool less = std::lexicographical_compare(value.begin(), value.end(), bound.begin(), bound.end(), [](char a, char b) { return uint8_t(a) < uint8_t(b); });
            bool equal = value == bound;
            bool expected = kind == ScanRestriction::Less ? less
               : kind == ScanRestriction::LessEqual || kind == ScanRestriction::BetweenClosed ? less || equal
               : kind == ScanRestriction::Greater ? !less && !equal
                                                   : !less;
            EXPECT_EQ(PartitionScanKernels::matches(r, bytea, reinterpret_cast<const uint8_t*>(&v), nullptr, nullptr), expected)
               << int(kind) << " '" << value << "' against '" << bound << "'";
         }
      }
   }
}

// Rows of two columns of one class: the left from columnOf, the right the same values rotated, so that pairs
// are equal, less and greater; the left NULL on every fourth row, the right on every fifth.
TEST(PartitionScanKernelsTest, TwoColumnsOfARowKeepWhatTheOneValuePredicateOrders) {
   // The order, the one-value kind that decides it with the right value as the constant, and whether it is negated.
   struct Order {
      uint8_t order;
      uint8_t kind;
      bool negated;
   };
   const Order orders[] = {{ScanRestriction::ColumnsEqual, ScanRestriction::Equal, false},
                           {ScanRestriction::ColumnsDiffer, ScanRestriction::Equal, true},
                           {ScanRestriction::ColumnsLess, ScanRestriction::Less, false},
                           {ScanRestriction::ColumnsLessEqual, ScanRestriction::LessEqual, false}};
   for (const IntegerClass& c : integerClasses) {
      Column left = columnOf(c.tag, c.size, c.isSigned);
      const auto n = static_cast<uint32_t>(left.bytes.size() / left.width);
      std::vector<uint8_t> right(left.bytes.size());
      for (uint32_t i = 0; i < n; ++i) std::memcpy(right.data() + i * 16, left.bytes.data() + ((i + 3) % n) * 16, 16);
      std::memcpy(right.data() + 2 * 16, left.bytes.data() + 2 * 16, 16);
      PartitionAttributeEntry a{}, b{};
      a.width = b.width = 16;
      a.type = b.type = left.type;
      a.nullMask = 1;
      b.nullByte = 1;
      b.nullMask = 2;
      std::vector<uint8_t> nulls(2 * n);
      for (uint32_t i = 0; i < n; i += 4) nulls[2 * i] = 1;
      for (uint32_t i = 0; i < n; i += 5) nulls[2 * i + 1] = 2;
      ASSERT_TRUE(PartitionScanKernels::columnsComparable(left.type));
      for (const Order& o : orders) {
         SCOPED_TRACE(testing::Message() << "tag " << static_cast<int>(c.tag) << " order " << static_cast<int>(o.order));
         ScanRestriction r{};
         r.kind = ScanRestriction::ColumnComparison;
         r.value2[0] = o.order;
         std::vector<uint32_t> expected, selection(n);
         std::iota(selection.begin(), selection.end(), 0u);
         for (uint32_t i = 0; i < n; ++i) {
            if (nulls[2 * i] || nulls[2 * i + 1]) continue;
            ScanRestriction one{};
            one.kind = o.kind;
            std::memcpy(one.value1, right.data() + i * 16, 16);
            if (PartitionScanKernels::matches(one, left.type, left.bytes.data() + i * 16, nullptr, nullptr) != o.negated) expected.push_back(i);
         }
         uint32_t* end = PartitionScanKernels::refineByColumns(a, b, r, selection.data(), selection.data(), selection.data() + n,
                                                              left.bytes.data(), right.data(), nulls.data(), 2);
         EXPECT_EQ(std::vector<uint32_t>(selection.data(), end), expected);
         // Without null bits every row is compared.
         std::iota(selection.begin(), selection.end(), 0u);
         end = PartitionScanKernels::refineByColumns(a, b, r, selection.data(), selection.data(), selection.data() + n, left.bytes.data(),
                                                     right.data(), nullptr, 2);
         EXPECT_GE(static_cast<size_t>(end - selection.data()), expected.size());
      }
   }
}

// Doubles as SQL orders them: NaN equal to itself and after every number, infinity included; -0 equal to 0.
TEST(PartitionScanKernelsTest, TwoDoubleColumnsOrderNaNLastAndZerosAlike) {
   const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
   struct Case {
      double left, right;
      bool equal, less;
   };
   const Case cases[] = {{nan, nan, true, false}, {nan, inf, false, false}, {inf, nan, false, true}, {1.0, nan, false, true},
                         {-0.0, 0.0, true, false}, {0.0, -0.0, true, false}, {-inf, -1.0, false, true}, {2.5, 2.5, true, false},
                         {3.0, -3.0, false, false}};
   const auto n = static_cast<uint32_t>(std::size(cases));
   std::vector<double> left, right;
   for (const Case& c : cases) left.push_back(c.left), right.push_back(c.right);
   PartitionAttributeEntry a{}, b{};
   a.width = b.width = sizeof(double);
   a.type = b.type = Type(TypeTag::Double, false);
   ASSERT_TRUE(PartitionScanKernels::columnsComparable(a.type));
   for (uint8_t order : {ScanRestriction::ColumnsEqual, ScanRestriction::ColumnsDiffer, ScanRestriction::ColumnsLess, ScanRestriction::ColumnsLessEqual}) {
      ScanRestriction r{};
      r.kind = ScanRestriction::ColumnComparison;
      r.value2[0] = order;
      std::vector<uint32_t> selection(n), expected;
      std::iota(selection.begin(), selection.end(), 0u);
      for (uint32_t i = 0; i < n; ++i) {
         const Case& c = cases[i];
         const bool holds = order == ScanRestriction::ColumnsEqual    ? c.equal
                            : order == ScanRestriction::ColumnsDiffer ? !c.equal
                            : order == ScanRestriction::ColumnsLess   ? c.less
                                                                      : c.less || c.equal;
         if (holds) expected.push_back(i);
      }
      uint32_t* end = PartitionScanKernels::refineByColumns(a, b, r, selection.data(), selection.data(), selection.data() + n,
                                                           reinterpret_cast<const uint8_t*>(left.data()),
                                                           reinterpret_cast<const uint8_t*>(right.data()), nullptr, 0);
      EXPECT_EQ(std::vector<uint32_t>(selection.data(), end), expected) << "order " << int(order);
   }
   // Strings compare under collations, and the unsigned 32-bit classes hold enums that order otherwise.
   EXPECT_FALSE(PartitionScanKernels::columnsComparable(Type(TypeTag::Varchar, true)));
   EXPECT_FALSE(PartitionScanKernels::columnsComparable(Type(TypeTag::Oid, true)));
}

}
}
