// Differential tests of the conversion, copy, fetch and selection kernels against plain
// one-value-at-a-time arithmetic, over every registered member, both null flags and selections.
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/data/MemoryDataStream.hpp"
#include "rts/rvx/data/ValueHeap.hpp"
#include "rts/rvx/primitives/Kernels.hpp"
#include "rts/rvx/types/Builtin.hpp"

#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>

namespace norda::rvx {
namespace {

// Tells the reference arithmetic how to read a type's bits. Only signedNumber is sign-extended in
// conversions between integers; booleans are widened with zeros like unsigned numbers.
enum class Kind { signedNumber, unsignedNumber, real, boolean };

// The null is held as a bit pattern of the type's own width, so it can be compared with what load
// returns.
struct Code {
   const char16_t* name;
   uint32_t width;
   Kind kind;
   uint64_t null;
};

// The order matters: tests below pick entries by index, such as codes[1] and codes[2] for tiny and
// short, or codes[5] to codes[8] for the unsigned widths. New entries belong at the end.
const Code codes[] = {{u"bit", 1, Kind::boolean, 0x80}, {u"tiny", 1, Kind::signedNumber, 0x80}, {u"short", 2, Kind::signedNumber, 0x8000},
   {u"long", 4, Kind::signedNumber, 0x80000000}, {u"bigint", 8, Kind::signedNumber, 0x8000000000000000},
   {u"uchr", 1, Kind::unsignedNumber, 0xFF}, {u"usht", 2, Kind::unsignedNumber, 0xFFFF},
   {u"ulng", 4, Kind::unsignedNumber, 0xFFFFFFFF}, {u"oid", 8, Kind::unsignedNumber, ~0ull},
   {u"float", 4, Kind::real, 0x7FC10000}, {u"double", 8, Kind::real, 0x7FF9000000000000}, {u"date", 4, Kind::unsignedNumber, 0xFFFFFFFF},
   {u"datetime", 8, Kind::unsignedNumber, ~0ull}, {u"duration", 8, Kind::signedNumber, 0x8000000000000000}};

uint64_t mask(uint32_t width) {
   return width == 8 ? ~0ull : (1ull << (8 * width)) - 1;
}

// The bytes above the width stay zero, so the result is the zero-extended pattern on a
// little-endian machine. Sign extension is left to the caller.
uint64_t load(const uint8_t* at, uint32_t width) {
   uint64_t bits = 0;
   std::memcpy(&bits, at, width);
   return bits;
}

// The target bits of one source value, worked out in 64-bit arithmetic.
uint64_t reference(const Code& target, const Code& source, uint64_t bits, bool notNull) {
   // This compares pointers, which works because both arguments are entries of codes. A copy
   // within one type keeps every bit, so nulls and NaN payloads pass through whatever the flag
   // says.
   if (target.name == source.name) return bits;
   // When the input is declared free of nulls, the null pattern is an ordinary value: 0x80 in a
   // tiny is then -128 and converts to -128.
   if (!notNull && bits == source.null) return target.null;
   // Comes after the null check, because a null date would otherwise be multiplied like any day.
   // The product is taken modulo 2^64.
   if (std::u16string(target.name) == u"datetime") return bits * 864000000ull;
   if (target.kind == Kind::real) {
      long double value;
      if (source.kind == Kind::real) {
         if (source.width == 4) {
            float f;
            uint32_t b = static_cast<uint32_t>(bits);
            std::memcpy(&f, &b, 4);
            value = f;
         } else {
            double x;
            std::memcpy(&x, &bits, 8);
            value = x;
         }
      } else {
         // The value's top bit is moved to bit 63 and shifted back arithmetically. With width 1,
         // 0xFE moves by 56 bits and comes back as -2.
         value = static_cast<long double>(static_cast<int64_t>(bits << (64 - 8 * source.width)) >> (64 - 8 * source.width));
      }
      if (target.width == 4) {
         // Straight to float, one rounding (a long double holds every source exactly).
         float f = static_cast<float>(value);
         uint32_t b;
         std::memcpy(&b, &f, 4);
         return b;
      }
      double x = static_cast<double>(value);
      uint64_t b;
      std::memcpy(&b, &x, 8);
      return b;
   }
   // Here the target is an integer. A float source is widened to double first, which is exact, so
   // one truncation rule serves both widths.
   if (source.kind == Kind::real) {
      double x;
      if (source.width == 4) {
         float f;
         uint32_t b = static_cast<uint32_t>(bits);
         std::memcpy(&f, &b, 4);
         x = f;
      } else {
         std::memcpy(&x, &bits, 8);
      }
      // Targets narrower than 8 bytes are all checked against the 32-bit range, not against their
      // own. For a tiny, 300.7 is in range, becomes 300 and keeps its low byte 44, while 3e9 and
      // NaN become INT32_MIN, whose low byte is 0.
      double bound = target.width == 8 ? 9223372036854775808.0 : 2147483648.0;
      int64_t whole = std::isnan(x) || std::trunc(x) >= bound || std::trunc(x) < -bound
         ? (target.width == 8 ? INT64_MIN : INT32_MIN)
         : static_cast<int64_t>(std::trunc(x));
      return static_cast<uint64_t>(whole) & mask(target.width);
   }
   int64_t value = source.kind == Kind::signedNumber
      ? static_cast<int64_t>(bits << (64 - 8 * source.width)) >> (64 - 8 * source.width)
      : static_cast<int64_t>(bits);
   // Narrowing keeps the low bytes without a range check: a short of 384, which is 0x0180, becomes
   // the tiny 0x80.
   return static_cast<uint64_t>(value) & mask(target.width);
}

// Looks up the registered conversion between two types for one input mode, "col", "val" or "vir".
// A null result means that no such member exists, or that it is not a unary kernel, and the tests
// rely on this to tell present from absent members.
const primitive_func<unary_kernel>* member(const Code& target, const Code& source, const char16_t* mode) {
   for (const primitive* p : primitive_registry::instance().find(target.name, {{source.name, mode}}))
      if (p->kind == u"map" && p->result == target.name) return dynamic_cast<const primitive_func<unary_kernel>*>(p);
   return nullptr;
}

// Fills a column with random bit patterns of the source type. The generator is passed by
// reference, so successive calls give different data while the fixed seed keeps a run repeatable.
std::vector<uint8_t> values(const Code& source, uint32_t rows, std::mt19937_64& random) {
   std::vector<uint8_t> bytes(rows * source.width);
   for (uint32_t r = 0; r < rows; ++r) {
      uint64_t bits = random();
      if (source.kind == Kind::real) {
         // Numbers in and out of the integers' ranges, and the null pattern.
         double x = std::ldexp(static_cast<double>(static_cast<int64_t>(random())) / 9.2e18, static_cast<int>(random() % 70));
         // The scaled number has a magnitude of roughly up to 2^69, so some values fall outside
         // the 32-bit and 64-bit ranges and reach the overflow results of the reference.
         if (source.width == 4) {
            float f = static_cast<float>(x);
            uint32_t b;
            std::memcpy(&b, &f, 4);
            bits = b;
         } else {
            std::memcpy(&bits, &x, 8);
         }
      }
      // About one row in eight gets the null pattern. In the wide types a random pattern would
      // practically never hit it.
      if (random() % 8 == 0) bits = source.null;
      std::memcpy(&bytes[r * source.width], &bits, source.width);
   }
   return bytes;
}

// Runs each registered conversion with both null flags, with and without a selection, and compares
// every output row with the reference. Rows outside the selection must keep their filler.
TEST(ConversionKernels, EveryMemberAgreesWithPlainArithmetic) {
   std::mt19937_64 random(3);
   constexpr uint32_t rows = 64;
   std::set<std::u16string> visited;
   for (const Code& target : codes)
      for (const Code& source : codes)
         for (const char16_t* mode : {u"col", u"val"}) {
            const auto* p = member(target, source, mode);
            // Most pairs have no conversion and are passed over. The list of names at the end
            // keeps the test from succeeding when the lookup finds too little.
            if (!p) continue;
            visited.insert(p->unique_name());
            // The mode is compared as a string, since two equal literals need not share an
            // address.
            bool value = mode == std::u16string(u"val");
            std::vector<uint8_t> input = values(source, rows, random);
            std::vector<uint32_t> selection;
            // Picks rows 1, 4, 7 up to 61, which is the same set as r % 3 == 1 in the check below.
            for (uint32_t r = 1; r < rows; r += 3) selection.push_back(r);
            for (bool notNull : {false, true})
               for (bool selected : {false, true}) {
                  // The filler shows where the kernel wrote: a row that is not selected must still
                  // read as 0xA5 bytes.
                  std::vector<uint8_t> output(rows * target.width, 0xA5);
                  uint8_t flags = 0;
                  // With a selection the count is the number of positions, not of rows. The
                  // columns still state their full 64 rows, because the positions index into them.
                  uint32_t count = selected ? static_cast<uint32_t>(selection.size()) : rows;
                  uint32_t done = p->kernel(count, {output.data(), nullptr, target.width, rows, &flags},
                     {input.data(), nullptr, source.width, value ? 1u : rows, static_cast<uint8_t>(notNull ? 1 : 0)},
                     selected ? selection.data() : nullptr);
                  EXPECT_EQ(done, count);
                  for (uint32_t r = 0; r < rows; ++r) {
                     bool processed = !selected || r % 3 == 1;
                     uint64_t expected = processed
                        ? reference(target, source, load(&input[(value ? 0 : r) * source.width], source.width), notNull)
                        : load(std::vector<uint8_t>(8, 0xA5).data(), target.width);
                     ASSERT_EQ(load(&output[r * target.width], target.width), expected)
                        << toUtf8(p->unique_name()) << " row " << r << " notNull " << notNull;
                  }
                  // A real conversion of null-free input sets bit 0 of the result's flags. A copy
                  // within one type leaves the flags alone, even when its input is null-free.
                  bool converting = target.name != source.name;
                  EXPECT_EQ(flags, converting && notNull ? 1 : 0);
               }
         }
   for (const char16_t* name : {u"map_bit_bit_val", u"map_tiny_float_col", u"map_short_double_val", u"map_bigint_tiny_col",
           u"map_uchr_oid_val", u"map_oid_ulng_col", u"map_float_tiny_col", u"map_usht_usht_val", u"map_float_bigint_col",
           u"map_float_double_val", u"map_double_float_col", u"map_datetime_date_col", u"map_duration_duration_val"})
      EXPECT_TRUE(visited.count(name)) << toUtf8(name);
}

// As with member, a null result means not registered. The kind chooses between "map", which writes
// one byte per row, and "sel", which writes the positions of the equal rows.
const primitive_func<binary_kernel>* equality(const char16_t* kind, const Code& type, const char16_t* left, const char16_t* right) {
   for (const primitive* p : primitive_registry::instance().find(u"eq", {{type.name, left}, {type.name, right}}))
      if (p->kind == kind) return dynamic_cast<const primitive_func<binary_kernel>*>(p);
   return nullptr;
}

// Compares as numbers and not as bits: -0.0 equals 0.0 although the patterns differ, and a NaN
// does not equal itself although they match.
bool realsEqual(const Code& type, uint64_t x, uint64_t y) {
   if (type.width == 4) {
      float a, b;
      uint32_t xa = static_cast<uint32_t>(x), yb = static_cast<uint32_t>(y);
      std::memcpy(&a, &xa, 4);
      std::memcpy(&b, &yb, 4);
      return a == b;
   }
   double a, b;
   std::memcpy(&a, &x, 8);
   std::memcpy(&b, &y, 8);
   return a == b;
}

// Each type is tested with all four mode pairs, every combination of null flags, with and without
// a selection. The map and sel kernels run on the same data, so their results can be checked from
// one loop.
TEST(EqualityKernels, EveryMemberAgreesWithAPlainComparison) {
   std::mt19937_64 random(9);
   constexpr uint32_t rows = 48;
   std::vector<Code> types(std::begin(codes), std::end(codes));
   for (const Code& type : types)
      for (const char16_t* left : {u"col", u"val"})
         for (const char16_t* right : {u"col", u"val"}) {
            const auto* map = equality(u"map", type, left, right);
            const auto* sel = equality(u"sel", type, left, right);
            // In contrast to the conversions, no member may be missing here: a gap fails the test
            // instead of being skipped.
            ASSERT_NE(map, nullptr) << toUtf8(type.name);
            ASSERT_NE(sel, nullptr) << toUtf8(type.name);
            bool leftValue = left == std::u16string(u"val"), rightValue = right == std::u16string(u"val");
            // Few distinct values, so that rows are often equal, with nulls and, for reals, -0.0 and a NaN.
            std::vector<uint8_t> a(rows * type.width), b(rows * type.width);
            for (uint32_t r = 0; r < rows; ++r) {
               // For reals, the patterns 1 and 2 are tiny subnormal numbers, and the last choice
               // is a NaN whose bits differ from the null's. The null pattern is itself a NaN, so
               // on null-free input it is unequal even to itself.
               uint64_t choices[] = {type.null, 1, 2, type.kind == Kind::real ? (type.width == 4 ? 0x80000000ull : 0x8000000000000000ull) : 3, 0,
                  type.kind == Kind::real ? (type.width == 4 ? 0x7FC00000ull : 0x7FF8000000000000ull) : 5};
               uint64_t x = choices[random() % 6], y = choices[random() % 6];
               std::memcpy(&a[r * type.width], &x, type.width);
               std::memcpy(&b[r * type.width], &y, type.width);
            }
            // Unsorted and with row 3 twice, so the sel kernel must keep the order of the visits
            // and report a repeated row each time.
            std::vector<uint32_t> selection{40, 3, 3, 17, 0};
            for (uint8_t leftFlags : {0, 1})
               for (uint8_t rightFlags : {0, 1})
                  for (bool selected : {false, true}) {
                     uint32_t count = selected ? static_cast<uint32_t>(selection.size()) : rows;
                     const uint32_t* visits = selected ? selection.data() : nullptr;
                     // Both operands have to be null-free. If only one is, the expectation still
                     // checks both sides for the null pattern.
                     bool nullFree = leftFlags && rightFlags;
                     std::vector<uint8_t> bytes(rows, 0x33);
                     // Bit 0 starts as the opposite of what is expected and bits 1 and 2 start
                     // set, so the check at the end notices both a missing update and a lost
                     // neighbour bit. Both kernels get this same byte.
                     uint8_t flags = nullFree ? 0x06 : 0x07;
                     input_column l{a.data(), nullptr, type.width, rows, leftFlags}, r{b.data(), nullptr, type.width, rows, rightFlags};
                     EXPECT_EQ(map->kernel(count, {bytes.data(), nullptr, 1, rows, &flags}, l, r, visits), count);
                     // The filler 99 is not a valid row, so an entry counted as kept but never
                     // written would show up.
                     std::vector<uint32_t> ids(rows, 99), expectedIds;
                     uint32_t kept = sel->kernel(count, {reinterpret_cast<uint8_t*>(ids.data()), nullptr, 4, rows, &flags}, l, r, visits);
                     std::vector<uint8_t> expected(rows, 0x33);
                     for (uint32_t j = 0; j < count; ++j) {
                        uint32_t row = selected ? selection[j] : j;
                        uint64_t x = load(&a[(leftValue ? 0 : row) * type.width], type.width);
                        uint64_t y = load(&b[(rightValue ? 0 : row) * type.width], type.width);
                        bool equal = type.kind == Kind::real ? realsEqual(type, x, y) : x == y;
                        // The result byte is 0, 1 or 0x80, the null of the bit type. Only a 1 puts
                        // the row into the selection, so a comparison with null keeps nothing.
                        uint8_t byte = !nullFree && (x == type.null || y == type.null) ? 0x80 : equal;
                        expected[row] = byte;
                        if (byte == 1) expectedIds.push_back(row);
                     }
                     EXPECT_EQ(bytes, expected) << toUtf8(map->unique_name());
                     EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.begin() + kept), expectedIds) << toUtf8(sel->unique_name());
                     // Only bit 0 of the result's flags follows the operands.
                     EXPECT_EQ(flags, nullFree ? 0x07 : 0x06);
                  }
         }
}

TEST(ConversionKernels, MembersExistOnlyWhereTheFamilyHasThem) {
   // Compares by content, because the caller's literal may have another address than the one in
   // codes. It returns the entry itself, and an unknown name throws instead of looking like a
   // missing member.
   auto code = [](const char16_t* name) -> const Code& {
      for (const Code& c : codes)
         if (c.name == std::u16string(name)) return c;
      throw std::logic_error("no code");
   };
   EXPECT_NE(member(code(u"tiny"), code(u"short"), u"col"), nullptr);
   EXPECT_EQ(member(code(u"tiny"), code(u"short"), u"col")->unique_name(), u"map_tiny_short_col");
   EXPECT_NE(member(code(u"float"), code(u"tiny"), u"val"), nullptr);
   // The "vir" mode exists for oid onto itself. The checks below show that it does not convert
   // between types and that the signed long has none.
   EXPECT_NE(member(code(u"oid"), code(u"oid"), u"vir"), nullptr);
   EXPECT_EQ(member(code(u"long"), code(u"ulng"), u"col"), nullptr);
   EXPECT_EQ(member(code(u"ulng"), code(u"usht"), u"vir"), nullptr);
   EXPECT_EQ(member(code(u"long"), code(u"long"), u"vir"), nullptr);
   EXPECT_EQ(member(code(u"double"), code(u"ulng"), u"col"), nullptr);
   // Only the opposite direction, from date to datetime, is registered.
   EXPECT_EQ(member(code(u"date"), code(u"datetime"), u"col"), nullptr);
}

// A "vir" input is a sequence given by its first value: row r receives start + r, cut to the
// type's width.
TEST(ConversionKernels, SequencesWrapInTheirWidth) {
   struct Case {
      const char16_t* code;
      uint32_t width;
      uint64_t start;
   };
   // All four starts lie six below the end of their range, so rows 0 to 5 count up to the maximum
   // and row 6 is 0. For uchr that is 250 to 255, then 0 to 3.
   for (const Case& c : {Case{u"uchr", 1, 250}, Case{u"usht", 2, 65530}, Case{u"ulng", 4, 4294967290u}, Case{u"oid", 8, ~0ull - 5}}) {
      const auto* p = member(codes[0], codes[0], u"col");
      for (const primitive* q : primitive_registry::instance().find(c.code, {{c.code, u"vir"}}))
         p = dynamic_cast<const primitive_func<unary_kernel>*>(q);
      ASSERT_NE(p, nullptr);
      std::vector<uint8_t> output(10 * c.width, 0);
      uint8_t flags = 0;
      // Width, count and flags of the sequence are not looked at.
      EXPECT_EQ(p->kernel(10, {output.data(), nullptr, c.width, 10, &flags}, {reinterpret_cast<const uint8_t*>(&c.start), nullptr, 99, 0, 1}, nullptr), 10u);
      for (uint32_t r = 0; r < 10; ++r) EXPECT_EQ(load(&output[r * c.width], c.width), (c.start + r) & mask(c.width));
      // The sequence was passed with its null-free flag set, yet the result's flags stay as they
      // were.
      EXPECT_EQ(flags, 0);
      // The value depends on the row and not on the place in the selection: for uchr, row 7 gets
      // 257 cut to 1 and row 2 gets 252, although row 7 is visited first.
      const uint32_t selection[] = {7, 2};
      std::vector<uint8_t> sparse(10 * c.width, 0);
      p->kernel(2, {sparse.data(), nullptr, c.width, 10, &flags}, {reinterpret_cast<const uint8_t*>(&c.start), nullptr, 0, 0, 0}, selection);
      for (uint32_t r = 0; r < 10; ++r)
         EXPECT_EQ(load(&sparse[r * c.width], c.width), r == 7 || r == 2 ? (c.start + r) & mask(c.width) : 0);
   }
}

// The operands are checked before the first write, so a rejected call leaves the output and its
// flags unchanged.
TEST(ConversionKernels, ABrokenContractWritesNothing) {
   const auto* shortToTiny = member(codes[1], codes[2], u"col");
   std::vector<uint8_t> output(8, 0x11), input(16, 0);
   uint8_t flags = 0;
   struct Case {
      uint64_t inputWidth;
      uint32_t inputCount, outputCount;
   };
   // The three cases are an input width of 4 where a short has 2, an input of 7 values for 8 rows,
   // and an output with room for only 7.
   for (const Case& c : {Case{4, 8, 8}, Case{2, 7, 8}, Case{2, 8, 7}}) {
      EXPECT_THROW(shortToTiny->kernel(8, {output.data(), nullptr, 1, c.outputCount, &flags}, {input.data(), nullptr, c.inputWidth, c.inputCount, 1}, nullptr),
         RuntimeException);
      EXPECT_EQ(output, std::vector<uint8_t>(8, 0x11));
      EXPECT_EQ(flags, 0);
   }
   // Zero values still tell that the result holds no nulls.
   EXPECT_EQ(shortToTiny->kernel(0, {output.data(), nullptr, 1, 0, &flags}, {input.data(), nullptr, 2, 0, 1}, nullptr), 0u);
   // The operand was declared null-free, so the flag is set although no value was converted.
   EXPECT_EQ(flags, 1);
}

// Checks the functions that return a kernel for an element width: 1, 2, 4 and 8 give one, and
// other widths throw.
TEST(ColumnKernels, SelectorsChooseByWidth) {
   for (uint64_t width : {1, 2, 4, 8}) {
      EXPECT_NE(map_type_type_col(width), nullptr);
      EXPECT_NE(map_type_type_val(width), nullptr);
      EXPECT_NE(map_fetch_ulng_col_type_col(width), nullptr);
   }
   for (uint64_t width : {0, 3, 5, 6, 7, 16}) {
      struct Case {
         // Holding the call as a function lets one loop check all three selectors, each with its
         // own error code and with its name as the message.
         std::function<void()> call;
         int code;
         const char* message;
      };
      for (const Case& c : {Case{[&] { map_type_type_col(width); }, 40673, "map_type_type_col"},
              Case{[&] { map_type_type_val(width); }, 40674, "map_type_type_val"},
              Case{[&] { map_fetch_ulng_col_type_col(width); }, 40669, "map_fetch_ulng_col_type_col"}}) {
         try {
            c.call();
            // Reached only if the selector returned normally; without it, a missing exception
            // would go unnoticed.
            ADD_FAILURE() << c.message;
         } catch (const RVX_DomainError& error) {
            EXPECT_EQ(error.getCode(), c.code);
            EXPECT_STREQ(error.what(), c.message);
         }
      }
   }
}

// Row r of the output receives the element at positions[r] of the source. The selection chooses
// which output rows are filled, not which source elements are read.
TEST(ColumnKernels, FetchGathersThroughPositions) {
   std::mt19937 random(11);
   for (uint64_t width : {1, 2, 4, 8}) {
      binary_kernel fetch = map_fetch_ulng_col_type_col(width);
      std::vector<uint8_t> source(50 * width);
      for (auto& byte : source) byte = static_cast<uint8_t>(random());
      std::vector<uint32_t> positions(40);
      // There are 40 positions into 50 elements, in random order and possibly repeated.
      for (auto& p : positions) p = random() % 50;
      std::vector<uint32_t> selection{39, 0, 17, 17 + 1};
      for (bool selected : {false, true})
         for (uint8_t sourceFlags : {0, 1}) {
            std::vector<uint8_t> out(40 * width, 0x5A);
            uint8_t flags = 0;
            // The source column below is passed with a count of 0 and is read all the same, so the
            // positions are not checked against that count.
            uint32_t count = selected ? 4 : 40;
            // An output width unlike the elements' is not looked at.
            EXPECT_EQ(fetch(count, {out.data(), nullptr, 3, 40, &flags},
                         {reinterpret_cast<const uint8_t*>(positions.data()), nullptr, 4, 40, 0}, {source.data(), nullptr, width, 0, sourceFlags},
                         selected ? selection.data() : nullptr),
               count);
            for (uint32_t r = 0; r < 40; ++r) {
               bool processed = !selected || std::find(selection.begin(), selection.end(), r) != selection.end();
               std::vector<uint8_t> expected(width, 0x5A);
               if (processed) std::memcpy(expected.data(), &source[positions[r] * width], width);
               EXPECT_EQ(std::memcmp(&out[r * width], expected.data(), width), 0) << width << " " << r;
            }
            // The result's flag follows the gathered column; the positions column has flag 0 in
            // both rounds.
            EXPECT_EQ(flags, sourceFlags);
         }
   }
}

// Tokens are meaningful only with their own heap, so moving them to another heap means looking up
// each value, storing it in the target heap and writing the token it has there.
TEST(ColumnKernels, TokenGathersTranslateBetweenHeaps) {
   InitializeTypeSystem();
   const usrtype* text = usrtype::instance({{u"factory", u"usr"}, {u"size", u"100"}});
   // Each value is stored as a length byte followed by its characters, and a token is the byte
   // offset of that length. "abc" therefore has token 0 and "x" has token 4.
   ValueHeap source(text, std::make_shared<MemoryDataStream>(std::vector<uint8_t>{3, 'a', 'b', 'c', 1, 'x'}));
   auto targetStream = std::make_shared<MemoryDataStream>();
   ValueHeap target(text, targetStream);
   // The rows read "x", "abc", null, "x"; 0xFF is the null token of a one-byte column.
   std::vector<uint8_t> tokens{4, 0, 0xFF, 4};
   // Through these positions the output rows read "x", "x", "abc", null.
   std::vector<uint32_t> positions{3, 0, 1, 2};
   std::vector<uint8_t> out(4, 0x11);
   uint8_t flags = 0;
   binary_kernel fetch = map_fetch_ulng_col_usr_col(1);
   EXPECT_EQ(fetch(4, {out.data(), &target, 1, 4, &flags}, {reinterpret_cast<const uint8_t*>(positions.data()), nullptr, 4, 4, 0},
                {tokens.data(), &source, 1, 4, 1}, nullptr),
      4u);
   // Each value enters the target heap once, in the order the rows first meet it; the null stays null.
   EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 2, 0xFF}));
   // Reading the heap's bytes back shows that "x" was stored first and only once. It takes two
   // bytes, which is why "abc" has token 2 in this heap.
   std::vector<uint8_t> heapBytes(targetStream->GetSize());
   targetStream->ReadAt(0, heapBytes.size(), heapBytes.data());
   EXPECT_EQ(heapBytes, (std::vector<uint8_t>{1, 'x', 3, 'a', 'b', 'c'}));
   // The flag comes from the token column, which was passed as null-free; the positions column was
   // not.
   EXPECT_EQ(flags, 1);
   // A wrong output width stops the call before anything is written.
   std::vector<uint8_t> untouched(4, 0x11);
   EXPECT_THROW(fetch(4, {untouched.data(), &target, 2, 4, &flags}, {reinterpret_cast<const uint8_t*>(positions.data()), nullptr, 4, 4, 0},
                   {tokens.data(), &source, 1, 4, 1}, nullptr),
      RuntimeException);
   EXPECT_EQ(untouched, std::vector<uint8_t>(4, 0x11));
   // The copy translates row by row.
   std::vector<uint8_t> copied(4, 0x11);
   // The target heap already holds both texts from the fetch, so the copy finds their tokens 0 and
   // 2 again.
   EXPECT_EQ(map_usr_usr_col(1)(4, {copied.data(), &target, 1, 4, &flags}, {tokens.data(), &source, 1, 4, 0}, nullptr), 4u);
   EXPECT_EQ(copied, (std::vector<uint8_t>{0, 2, 0xFF, 0}));
   // Widening into 2-byte tokens: the flag follows the operand's; same widths leave it alone.
   const primitive_func<unary_kernel>* widen = nullptr;
   for (const primitive* p : primitive_registry::instance().find(u"usr2", {{u"usr1", u"col"}}))
      widen = dynamic_cast<const primitive_func<unary_kernel>*>(p);
   ASSERT_NE(widen, nullptr);
   std::vector<uint16_t> wide(4, 0x1111);
   uint8_t wideFlags = 0;
   // A fresh heap, so the tokens start at 0 again: "x" gets 0 and "abc" gets 2. The null widens
   // from 0xFF to 0xFFFF instead of keeping its number.
   ValueHeap wideTarget(text, std::make_shared<MemoryDataStream>());
   EXPECT_EQ(widen->kernel(4, {reinterpret_cast<uint8_t*>(wide.data()), &wideTarget, 2, 4, &wideFlags}, {tokens.data(), &source, 1, 4, 0}, nullptr), 4u);
   EXPECT_EQ(wide, (std::vector<uint16_t>{0, 2, 0xFFFF, 0}));
   EXPECT_EQ(wideFlags, 0);
   // Visits only row 1, which holds "abc". The column's null lies outside the selection, so
   // declaring the operand null-free is true for the row that is read.
   const uint32_t rowsOfA[] = {1};
   widen->kernel(1, {reinterpret_cast<uint8_t*>(wide.data()), &wideTarget, 2, 4, &wideFlags}, {tokens.data(), &source, 1, 4, 1}, rowsOfA);
   EXPECT_EQ(wideFlags, 1);
   uint8_t sameFlags = 0;
   map_usr_usr_col(1)(4, {copied.data(), &target, 1, 4, &sameFlags}, {tokens.data(), &source, 1, 4, 1}, nullptr);
   EXPECT_EQ(sameFlags, 0);
   for (uint64_t width : {0, 3, 16}) {
      EXPECT_THROW(map_fetch_ulng_col_usr_col(width), RVX_DomainError);
      EXPECT_THROW(map_usr_usr_col(width), RVX_DomainError);
   }
}

// When the operands differ in type, one is converted to the other's type or to a wider one before
// the comparison. The cases sit where a wrong common type, a second rounding or a missed null
// would change the answer.
TEST(EqualityKernels, MixedPairsCompareInTheWiderOrFloatingType) {
   struct Case {
      const char16_t* a;
      uint64_t x;
      const char16_t* b;
      uint64_t y;
      // The expected byte when both operands are declared null-free; the field after it holds the
      // byte when neither is.
      uint8_t nullFree;
      uint8_t nullAware;
   };
   auto f = [](float v) {
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      return uint64_t(bits);
   };
   auto d = [](double v) {
      uint64_t bits;
      std::memcpy(&bits, &v, 8);
      return bits;
   };
   // The bigint 9007199791611905 is 2^53 + 2^29 + 1, just above the middle between two floats.
   // Converted directly, it rounds up to 9007200328482816. Going through double would first drop
   // the final 1, leave an exact tie and round down to 2^53, so the pair of cases shows that the
   // conversion rounds once. The long 16777219 is a real tie between 16777218 and 16777220 and
   // goes to the latter, whose mantissa is even.
   const Case cases[] = {{u"long", 16777217, u"float", f(16777216.0f), 1, 1}, {u"long", 16777219, u"float", f(16777220.0f), 1, 1},
      {u"long", 16777219, u"float", f(16777218.0f), 0, 0}, {u"bigint", 9007199791611905ull, u"float", f(9007200328482816.0f), 1, 1},
      {u"bigint", 9007199791611905ull, u"float", f(9007199254740992.0f), 0, 0}, {u"bigint", 9007199254740993ull, u"double", d(9007199254740992.0), 1, 1},
      {u"float", f(0.1f), u"double", d(0.1), 0, 0}, {u"tiny", 0, u"double", d(-0.0), 1, 1}, {u"long", uint64_t(-128) & 0xFFFFFFFF, u"tiny", 0x80, 1, 0x80},
      {u"short", 0xFF80, u"tiny", 0x7F, 0, 0}, {u"long", 0x80000000, u"float", f(-2147483648.0f), 1, 0x80}, {u"usht", 40000, u"ulng", 40000, 1, 1},
      {u"ulng", 0xFFFFFFFF, u"uchr", 255, 0, 0x80}, {u"oid", ~0ull, u"ulng", 0xFFFFFFFF, 0, 0x80}, {u"uchr", 200, u"oid", 200, 1, 1},
      {u"datetime", 2451544ull * 864000000, u"date", 2451544, 1, 1}, {u"datetime", 2451544ull * 864000000 + 1, u"date", 2451544, 0, 0},
      {u"datetime", ~0ull, u"date", 0xFFFFFFFF, 0, 0x80}};
   // The remaining types used in the cases, bigint, oid, double and datetime, are 8 bytes wide.
   auto width = [](const char16_t* code) -> uint64_t {
      std::u16string c(code);
      if (c == u"tiny" || c == u"uchr") return 1;
      if (c == u"short" || c == u"usht") return 2;
      if (c == u"long" || c == u"ulng" || c == u"float" || c == u"date") return 4;
      return 8;
   };
   // Each pair also runs with its sides exchanged and must give the same byte, so both registered
   // orders are covered.
   for (const Case& c : cases)
      for (bool exchanged : {false, true}) {
         const char16_t* left = exchanged ? c.b : c.a;
         const char16_t* right = exchanged ? c.a : c.b;
         uint64_t x = exchanged ? c.y : c.x, y = exchanged ? c.x : c.y;
         const primitive_func<binary_kernel>* map = nullptr;
         for (const primitive* p : primitive_registry::instance().find(u"eq", {{left, u"col"}, {right, u"val"}}))
            if (p->kind == u"map") map = dynamic_cast<const primitive_func<binary_kernel>*>(p);
         ASSERT_NE(map, nullptr) << toUtf8(left) << " " << toUtf8(right);
         for (uint8_t flags : {0, 1}) {
            uint8_t byte = 0x33, resultFlags = 0;
            // Both values lie in 64-bit variables of which the kernel reads the leading bytes, so
            // a narrower type finds its value there on a little-endian machine.
            map->kernel(1, {&byte, nullptr, 1, 1, &resultFlags}, {reinterpret_cast<const uint8_t*>(&x), nullptr, width(left), 1, flags},
               {reinterpret_cast<const uint8_t*>(&y), nullptr, width(right), 1, flags}, nullptr);
            EXPECT_EQ(byte, flags ? c.nullFree : c.nullAware) << toUtf8(map->unique_name()) << " " << x << " " << y;
         }
      }
}

// Equal texts have different tokens in the two heaps, so a comparison of token numbers would give
// wrong answers here.
TEST(EqualityKernels, TokensCompareByTheValuesOfTheirOwnHeaps) {
   InitializeTypeSystem();
   const usrtype* text = usrtype::instance({{u"factory", u"varchar"}, {u"scale", u"1"}, {u"precision", u"10"}});
   // Left: a 1-byte token column over "abc" (0) and "x" (4); right: one 4-byte token over another heap.
   ValueHeap left(text, std::make_shared<MemoryDataStream>(std::vector<uint8_t>{3, 'a', 'b', 'c', 1, 'x'}));
   ValueHeap right(text, std::make_shared<MemoryDataStream>(std::vector<uint8_t>{1, 'x', 3, 'a', 'b', 'c'}));
   // The rows read "abc", "x", null, "x", "abc".
   std::vector<uint8_t> tokens{0, 4, 0xFF, 4, 0};
   // In the right heap "x" takes bytes 0 and 1, so token 2 is "abc".
   uint32_t bound = 2;
   auto find = [](const char16_t* kind, const char16_t* leftType, const char16_t* leftMode, const char16_t* rightType, const char16_t* rightMode) {
      for (const primitive* p : primitive_registry::instance().find(u"eq", {{leftType, leftMode}, {rightType, rightMode}}))
         if (p->kind == kind) return dynamic_cast<const primitive_func<binary_kernel>*>(p)->kernel;
      return binary_kernel(nullptr);
   };
   binary_kernel map = find(u"map", u"usr1", u"col", u"usr4", u"val"), sel = find(u"sel", u"usr1", u"col", u"usr4", u"val");
   binary_kernel exchanged = find(u"map", u"usr4", u"val", u"usr1", u"col");
   ASSERT_TRUE(map && sel && exchanged);
   // The single value carries a width of 99, which the calls below accept, while a wrong width on
   // the column is rejected at the end of the test.
   input_column column{tokens.data(), &left, 1, 5, 0}, value{reinterpret_cast<const uint8_t*>(&bound), &right, 99, 1, 1};
   std::vector<uint8_t> bytes(5, 0x33), again(5, 0x33);
   // Starts at 1 so that the kernel has to clear it: the column may hold nulls, even though the
   // bound value is null-free.
   uint8_t flags = 1, otherFlags = 1;
   EXPECT_EQ(map(5, {bytes.data(), nullptr, 1, 5, &flags}, column, value, nullptr), 5u);
   // Token 0 is "abc" on the left and token 2 is "abc" on the right; the null token is null.
   EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 0x80, 0, 1}));
   EXPECT_EQ(flags, 0);
   EXPECT_EQ(exchanged(5, {again.data(), nullptr, 1, 5, &otherFlags}, value, column, nullptr), 5u);
   EXPECT_EQ(again, bytes);
   std::vector<uint32_t> ids(5, 99);
   // The rows are visited from the last to the first. Rows 4 and 0 match and are reported in that
   // order; row 2 is null and is left out.
   const uint32_t visits[] = {4, 2, 0};
   EXPECT_EQ(sel(3, {reinterpret_cast<uint8_t*>(ids.data()), nullptr, 4, 5, &flags}, column, value, visits), 2u);
   EXPECT_EQ(ids[0], 4u);
   EXPECT_EQ(ids[1], 0u);
   // A column operand of another width stops the call.
   input_column wide{tokens.data(), &left, 2, 5, 0};
   EXPECT_THROW(map(5, {bytes.data(), nullptr, 1, 5, &flags}, wide, value, nullptr), RuntimeException);
}

// The kernel keeps the positions of the tokens below one eight-byte bound, whatever the width of
// the tokens.
TEST(ColumnKernels, TokensBelowABoundAgreeWithAPlainFilter) {
   std::mt19937_64 random(23);
   for (const Code& code : {codes[5], codes[6], codes[7], codes[8]}) {
      const primitive_func<binary_kernel>* below = nullptr;
      for (const primitive* p : primitive_registry::instance().find(u"lt", {{code.name, u"col"}, {u"oid", u"val"}}))
         if (p->kind == u"sel") below = dynamic_cast<const primitive_func<binary_kernel>*>(p);
      ASSERT_NE(below, nullptr);
      std::vector<uint8_t> tokens(40 * code.width);
      for (uint32_t r = 0; r < 40; ++r) {
         // A quarter of the tokens are null and the rest run from 0 to 11, so the bound 7 divides
         // them.
         uint64_t token = random() % 4 == 0 ? code.null : random() % 12;
         std::memcpy(&tokens[r * code.width], &token, code.width);
      }
      for (uint64_t bound : {uint64_t(7), ~uint64_t(0)})
         for (uint8_t flags : {0, 1}) {
            std::vector<uint32_t> out(40), expected;
            for (uint32_t r = 0; r < 40; ++r) {
               uint64_t token = load(&tokens[r * code.width], code.width);
               // With null-free operands this is a plain comparison, so 0xFF in a uchr column is
               // kept below a bound of all ones. Otherwise a null token is dropped, and the
               // all-ones bound is itself the null of oid and keeps nothing.
               if (token < bound && (flags || (token != code.null && bound != ~0ull))) expected.push_back(r);
            }
            uint32_t kept = below->kernel(40, {reinterpret_cast<uint8_t*>(out.data()), nullptr, 4, 40, nullptr},
               {tokens.data(), nullptr, code.width, 40, flags}, {reinterpret_cast<const uint8_t*>(&bound), nullptr, 8, 1, flags}, nullptr);
            EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + kept), expected) << toUtf8(below->unique_name());
         }
   }
}

// Turns a column of truth bytes into a list of positions, keeping the order in which the rows are
// visited.
TEST(ColumnKernels, SelectionCopyKeepsThePositionsWithBitZero) {
   std::mt19937 random(13);
   std::vector<uint8_t> truth(100);
   // Random bytes set the upper bits as well, and these must not matter: 0x80, the null of the bit
   // type, has bit 0 clear and is dropped, while 0x81 is kept.
   for (auto& t : truth) t = static_cast<uint8_t>(random());
   std::vector<uint32_t> selection;
   // The odd rows from 99 down to 1, so a kernel that sorted its output or ignored the selection
   // would fail.
   for (uint32_t r = 0; r < 100; r += 2) selection.push_back(99 - r);
   for (bool selected : {false, true}) {
      uint32_t count = selected ? static_cast<uint32_t>(selection.size()) : 100;
      std::vector<uint32_t> out(100), expected;
      uint8_t scratch = 0;
      for (uint32_t j = 0; j < count; ++j) {
         uint32_t p = selected ? selection[j] : j;
         if (truth[p] & 1) expected.push_back(p);
      }
      uint32_t kept = sel_copy_ulng_bit_col(count, {reinterpret_cast<uint8_t*>(out.data()), nullptr, 4, 100, &scratch},
         {truth.data(), nullptr, 1, 100, 0}, selected ? selection.data() : nullptr);
      EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + kept), expected);
      // A single truth value decides for all rows at once: 1 and 3 keep every visited position, 0
      // and 2 keep none.
      for (uint8_t one : {0, 1, 2, 3}) {
         uint32_t all = sel_copy_ulng_bit_val(count, {reinterpret_cast<uint8_t*>(out.data()), nullptr, 4, 100, &scratch},
            {&one, nullptr, 1, 1, 0}, selected ? selection.data() : nullptr);
         EXPECT_EQ(all, one & 1 ? count : 0);
      }
   }
   std::vector<uint32_t> out(4);
   uint8_t scratch = 0;
   // No rows and columns of length 0 are a valid call that keeps nothing.
   EXPECT_EQ(sel_copy_ulng_bit_col(0, {reinterpret_cast<uint8_t*>(out.data()), nullptr, 4, 0, &scratch}, {truth.data(), nullptr, 1, 0, 0}, nullptr), 0u);
}

}
}
