// Tests of the partition scan kernels over every value class: for each class, each comparing kind and every pair of
// constants taken from the class's edge values (so lower above upper, equal bounds, the type's ends, NaN and -0
// occur), the offsets kept by the first-restriction scan, by the refine kernel and by the nullable refine kernel are
// those a naive comparison written here accepts; the first-restriction scan resumed across its soft limit with a
// small output yields the same offsets, and its entry state decides what one call examines; lambda restrictions ask
// their predicate once per row (NULL rows with the flag set) and hash probes keep the rows holding a key.
#include "rts/runtime/kernel/PartitionScanKernels.hpp"

#include "rts/runtime/kernel/HashTableKeyProbe.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/types/Type.hpp"
#include "infra/util/Data128.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace norda {
namespace {

using Slot = std::array<uint8_t, 16>;

template <class T>
Slot slotOf(T v) {
   Slot s{};
   std::memcpy(s.data(), &v, sizeof v);
   return s;
}

template <class T>
T valueOf(const Slot& s) {
   T v;
   std::memcpy(&v, s.data(), sizeof v);
   return v;
}

template <class T>
int naiveOrder(T a, T b) {
   return a < b ? -1 : (b < a ? 1 : 0);
}

// The texts the string slots point to stay where they are for the whole test program.
std::deque<std::string>& texts() {
   static std::deque<std::string> held;
   return held;
}

Slot stringSlot(const std::string& text) {
   const std::string& held = texts().emplace_back(text);
   return slotOf(RuntimeString::view(held.data(), static_cast<uint32_t>(held.size())));
}

std::string textOf(const Slot& s) {
   const auto v = valueOf<RuntimeString>(s);
   return std::string(v.data(), v.length());
}

int bytewise(const std::string& a, const std::string& b) {
   const bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return uint8_t(x) < uint8_t(y); });
   return less ? -1 : (a == b ? 0 : 1);
}

std::string lowered(std::string s) {
   for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
   return s;
}

// An interval's length in microseconds, a month counting 30 days.
__int128 intervalLength(const Slot& s) {
   const auto v = valueOf<data128_t>(s);
   const auto months = static_cast<int32_t>(v.high >> 32), days = static_cast<int32_t>(v.high & 0xFFFFFFFFu);
   return (static_cast<__int128>(months) * 30 + days) * 86400000000 + static_cast<int64_t>(v.low);
}

Slot intervalSlot(int32_t months, int32_t days, int64_t micros) {
   return slotOf(data128_t{static_cast<uint64_t>(micros), uint64_t{static_cast<uint32_t>(months)} << 32 | static_cast<uint32_t>(days)});
}

Slot bytesSlot(std::initializer_list<std::pair<int, uint8_t>> set) {
   Slot s{};
   for (auto [at, byte] : set) s[at] = byte;
   return s;
}

int doubleOrder(double a, double b) {
   if (std::isnan(a) || std::isnan(b)) return std::isnan(a) - std::isnan(b);
   return a < b ? -1 : (a > b ? 1 : 0);
}

// One value class: its type, its edge values, and the order the test expects (equality where it is not order 0).
struct ClassCase {
   const char* name;
   Type type;
   std::vector<Slot> values;
   std::function<int(const Slot&, const Slot&)> order;
   std::function<bool(const Slot&, const Slot&)> equal = {};
   const char* collation = nullptr;
};

std::vector<ClassCase> classCases() {
   auto i16 = [](const Slot& a, const Slot& b) { return naiveOrder(valueOf<int16_t>(a), valueOf<int16_t>(b)); };
   auto i32 = [](const Slot& a, const Slot& b) { return naiveOrder(valueOf<int32_t>(a), valueOf<int32_t>(b)); };
   auto i64 = [](const Slot& a, const Slot& b) { return naiveOrder(valueOf<int64_t>(a), valueOf<int64_t>(b)); };
   auto u32 = [](const Slot& a, const Slot& b) { return naiveOrder(valueOf<uint32_t>(a), valueOf<uint32_t>(b)); };
   auto u64 = [](const Slot& a, const Slot& b) { return naiveOrder(valueOf<uint64_t>(a), valueOf<uint64_t>(b)); };
   auto memory = [](const Slot& a, const Slot& b) {
      const int order = std::memcmp(a.data(), b.data(), 16);
      return (order > 0) - (order < 0);
   };
   auto bytes = [](const Slot& a, const Slot& b) { return bytewise(textOf(a), textOf(b)); };
   const std::string long13 = "abcdefghijklm", long20 = "abcdefghijklmnopqrst";
   std::vector<Slot> strings = {stringSlot(""),          stringSlot("a"),          stringSlot("aa"),         stringSlot("ab"),
                                stringSlot("b"),         stringSlot("B"),          stringSlot("abcdefghijkl"), stringSlot("abcdefghijkz"),
                                stringSlot(long13),      stringSlot("abcdefghijklz"), stringSlot(long20),   stringSlot(std::string(long20))};
   std::vector<Slot> byteStrings = {stringSlot(""),         stringSlot(std::string("\x00", 1)), stringSlot("\xff"),
                                    stringSlot(std::string("\x00\x00", 2)), stringSlot("\x61"),  stringSlot("\x61\xff"),
                                    stringSlot("\x62"),     stringSlot("\x7a\x7a"),           stringSlot("\x80 and thirteen"),
                                    stringSlot("\x7f and thirteen")};
   const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
   return {
      {"smallint", Type(TypeTag::SmallInt, true), {slotOf<int16_t>(-32768), slotOf<int16_t>(-1), slotOf<int16_t>(0), slotOf<int16_t>(1), slotOf<int16_t>(32767), slotOf<int16_t>(7)}, i16},
      {"integer", Type(TypeTag::Integer, true), {slotOf(std::numeric_limits<int32_t>::min()), slotOf<int32_t>(-1), slotOf<int32_t>(0), slotOf<int32_t>(1), slotOf<int32_t>(2), slotOf(std::numeric_limits<int32_t>::max())}, i32},
      {"bigint", Type(TypeTag::BigInt, true), {slotOf(std::numeric_limits<int64_t>::min()), slotOf<int64_t>(-5), slotOf<int64_t>(0), slotOf<int64_t>(5), slotOf(std::numeric_limits<int64_t>::max())}, i64},
      {"numeric", Type(TypeTag::Numeric, true, 10, 2), {slotOf<int64_t>(-100), slotOf<int64_t>(0), slotOf<int64_t>(250), slotOf(std::numeric_limits<int64_t>::max())}, i64},
      {"date", Type(TypeTag::Date, true), {slotOf<uint32_t>(0), slotOf<uint32_t>(1), slotOf<uint32_t>(0x7FFFFFFF), slotOf<uint32_t>(0x80000000), slotOf<uint32_t>(0xFFFFFFFF)}, u32},
      {"oid", Type(TypeTag::Oid, true), {slotOf<uint32_t>(0), slotOf<uint32_t>(5), slotOf<uint32_t>(0xFFFFFFFF)}, u32},
      {"timestamp", Type(TypeTag::Timestamp, true), {slotOf<uint64_t>(0), slotOf<uint64_t>(1), slotOf<uint64_t>(uint64_t{1} << 63), slotOf<uint64_t>(~uint64_t{0})}, u64},
      {"time", Type(TypeTag::Time, true), {slotOf<uint64_t>(0), slotOf<uint64_t>(86400), slotOf<uint64_t>(~uint64_t{0})}, u64},
      {"boolean", Type(TypeTag::Bool, true), {slotOf<uint8_t>(0), slotOf<uint8_t>(1), slotOf<uint8_t>(2), slotOf<uint8_t>(0)},
       [](const Slot& a, const Slot& b) { return naiveOrder(a[0] != 0, b[0] != 0); }},
      {"double precision", Type(TypeTag::Double, true),
       {slotOf(-inf), slotOf(-1.5), slotOf(-0.0), slotOf(0.0), slotOf(1e-300), slotOf(2.5), slotOf(inf), slotOf(nan), slotOf(-nan),
        slotOf(std::numeric_limits<double>::lowest())},
       [](const Slot& a, const Slot& b) { return doubleOrder(valueOf<double>(a), valueOf<double>(b)); }},
      {"character(1)", Type(TypeTag::Char1, true), {slotOf<uint32_t>(0), slotOf<uint32_t>('a'), slotOf<uint32_t>('A'), slotOf<uint32_t>('b'), slotOf<uint32_t>(0x10FFFF)}, u32},
      {"character(1) case-insensitive", Type(TypeTag::Char1, true), {slotOf<uint32_t>('a'), slotOf<uint32_t>('B'), slotOf<uint32_t>('b'), slotOf<uint32_t>('A'), slotOf<uint32_t>('c')},
       [](const Slot& a, const Slot& b) { return naiveOrder(std::tolower(valueOf<int32_t>(a)), std::tolower(valueOf<int32_t>(b))); }, {}, "en_ci"},
      {"uuid", Type(TypeTag::UUID, true),
       {bytesSlot({}), bytesSlot({{0, 0xFF}}), bytesSlot({{7, 1}}), bytesSlot({{15, 1}}), bytesSlot({{8, 0x80}}), bytesSlot({{0, 0xFF}, {15, 0xFF}})}, memory},
      {"aclitem", Type(TypeTag::AclItem, true), {bytesSlot({}), bytesSlot({{0, 1}}), bytesSlot({{1, 0xFF}, {2, 0xFF}}), bytesSlot({{15, 7}})}, memory},
      {"interval", Type(TypeTag::Interval, true),
       {intervalSlot(1, 0, 0), intervalSlot(0, 30, 0), intervalSlot(0, 40, 0), intervalSlot(0, 0, 86400000000), intervalSlot(-1, 0, 0),
        intervalSlot(0, 0, -1), intervalSlot(0, 1, 0), intervalSlot(0, 0, std::numeric_limits<int64_t>::max())},
       [](const Slot& a, const Slot& b) { return naiveOrder(intervalLength(a), intervalLength(b)); }},
      {"text", Type(TypeTag::Varchar, true), strings, bytes},
      {"character(10)", Type(TypeTag::Char, true, 10), strings, bytes},
      {"text case-insensitive", Type(TypeTag::Varchar, true),
       {stringSlot("abc"), stringSlot("ABC"), stringSlot("abd"), stringSlot("ab"), stringSlot("Abcdefghijklmnop"), stringSlot("abcdefghijklmnop"),
        stringSlot("b"), stringSlot("")},
       [](const Slot& a, const Slot& b) { return bytewise(lowered(textOf(a)), lowered(textOf(b))); }, {}, "en_ci"},
      {"bytea", Type(TypeTag::Bytea, true), byteStrings, bytes},
      {"json", Type(TypeTag::JSON, true), {stringSlot("{}"), stringSlot("[]"), stringSlot("{\"a\": 1, \"b\": 2}"), stringSlot("{\"a\": 1, \"b\": 3}")}, bytes},
      // The other types of each storage: unsigned 64 and 32 bits, strings and byte strings.
      {"timestamp with time zone", Type(TypeTag::TimestampTZ, true), {slotOf<uint64_t>(0), slotOf<uint64_t>(7), slotOf<uint64_t>(uint64_t{1} << 63), slotOf<uint64_t>(~uint64_t{0})}, u64},
      {"regclass", Type(TypeTag::RegClass, true), {slotOf<uint32_t>(0), slotOf<uint32_t>(1259), slotOf<uint32_t>(0xFFFFFFFF)}, u32},
      {"enum", Type(TypeTag::Enum, true), {slotOf<uint32_t>(1), slotOf<uint32_t>(2), slotOf<uint32_t>(0x80000000)}, u32},
      {"clob", Type(TypeTag::Clob, true), strings, bytes},
      {"int2vector", Type(TypeTag::Int2Vector, true), byteStrings, bytes},
      {"oidvector", Type(TypeTag::OidVector, true), byteStrings, bytes},
      // One value, equal to every constant: what admits equality holds for every row, the rest for none.
      {"void", Type(TypeTag::Void, true), {slotOf<uint8_t>(0), slotOf<uint8_t>(1)}, [](const Slot&, const Slot&) { return 0; }},
      {"unknown", Type(TypeTag::Unknown, true), {slotOf<uint8_t>(0), slotOf<uint8_t>(7)}, [](const Slot&, const Slot&) { return 0; }},
   };
}

constexpr uint8_t comparingKinds[] = {ScanRestriction::False,           ScanRestriction::Equal,           ScanRestriction::EqualOrIsNull,
                                      ScanRestriction::Less,            ScanRestriction::LessEqual,       ScanRestriction::Greater,
                                      ScanRestriction::GreaterEqual,    ScanRestriction::BetweenClosed,   ScanRestriction::BetweenLeftOpen,
                                      ScanRestriction::BetweenRightOpen, ScanRestriction::BetweenOpen};

// Whether a non-NULL value satisfies the kind with the constants, by the case's own order.
bool naiveHolds(const ClassCase& c, uint8_t kind, const Slot& v, const Slot& first, const Slot& second) {
   auto order = [&](const Slot& a, const Slot& b) { return c.order(a, b); };
   switch (kind) {
      case ScanRestriction::False: return false;
      case ScanRestriction::Equal:
      case ScanRestriction::EqualOrIsNull: return c.equal ? c.equal(v, first) : order(v, first) == 0;
      case ScanRestriction::Less: return order(v, first) < 0;
      case ScanRestriction::LessEqual: return order(v, first) <= 0;
      case ScanRestriction::Greater: return order(v, first) > 0;
      case ScanRestriction::GreaterEqual: return order(v, first) >= 0;
      case ScanRestriction::BetweenClosed: return order(first, v) <= 0 && order(v, second) <= 0;
      case ScanRestriction::BetweenLeftOpen: return order(first, v) < 0 && order(v, second) <= 0;
      case ScanRestriction::BetweenRightOpen: return order(first, v) <= 0 && order(v, second) < 0;
      default: return order(first, v) < 0 && order(v, second) < 0;
   }
}

// A column of the case's values, each several times in a fixed shuffle, 16 bytes apart; every third row NULL,
// its slot holding a value that would pass.
struct Fixture {
   std::vector<Slot> rows;
   std::vector<uint8_t> nulls;
   PartitionAttributeEntry attribute{};
};

Fixture fixtureOf(const ClassCase& c) {
   Fixture f;
   const size_t n = c.values.size();
   for (size_t round = 0; round < 3; ++round)
      for (size_t i = 0; i < n; ++i) f.rows.push_back(c.values[(i * (round + 2) + round) % n]);
   for (size_t i = 0; i < f.rows.size(); ++i) f.nulls.push_back(i % 3 == 1 ? 8 : (i % 5 == 0 ? 1 : 0));
   f.attribute.width = sizeof(Slot);
   f.attribute.type = c.type;
   f.attribute.nullMask = 8;
   return f;
}

TEST(PartitionScanKernelClassesTest, EveryClassKeepsWhatANaiveComparisonAccepts) {
   for (const ClassCase& c : classCases()) {
      const Collator* collator = c.collation ? StringRuntime::getCollationInfo(c.collation) : nullptr;
      ASSERT_TRUE(!c.collation || collator) << c.collation;
      Fixture f = fixtureOf(c);
      const auto n = static_cast<uint32_t>(f.rows.size());
      const auto* column = reinterpret_cast<const uint8_t*>(f.rows.data());
      std::vector<uint32_t> all(n);
      std::iota(all.begin(), all.end(), 0u);
      for (uint8_t kind : comparingKinds)
         for (const Slot& first : c.values)
            for (const Slot& second : c.values)
               for (bool nullConstant : {false, true}) {
                  if (nullConstant && kind != ScanRestriction::EqualOrIsNull) continue;
                  SCOPED_TRACE(testing::Message() << c.name << " kind " << int(kind) << (nullConstant ? " IS NULL" : "") << " first "
                                                  << testing::PrintToString(first) << " second " << testing::PrintToString(second));
                  ScanRestriction r{};
                  r.kind = kind;
                  r.value1IsNull = nullConstant;
                  r.collator = collator;
                  std::memcpy(r.value1, first.data(), 16);
                  std::memcpy(r.value2, second.data(), 16);
                  std::vector<uint32_t> wanted, wantedNullable;
                  for (uint32_t i = 0; i < n; ++i) {
                     const bool holds = !nullConstant && naiveHolds(c, kind, f.rows[i], first, second);
                     if (holds) wanted.push_back(i);
                     if ((f.nulls[i] & 8) ? nullConstant : holds) wantedNullable.push_back(i);
                  }

                  std::vector<uint32_t> refined = all;
                  uint32_t* end = PartitionScanKernels::refine(f.attribute, r, refined.data(), refined.data(), refined.data() + n, column,
                                                               nullptr, nullptr);
                  EXPECT_EQ(std::vector<uint32_t>(refined.data(), end), wanted) << "refine";

                  std::vector<uint32_t> refinedNullable = all;
                  end = PartitionScanKernels::refineNullable(f.attribute, r, refinedNullable.data(), refinedNullable.data(),
                                                             refinedNullable.data() + n, column, f.nulls.data(), 1, 8, nullptr, nullptr);
                  EXPECT_EQ(std::vector<uint32_t>(refinedNullable.data(), end), wantedNullable) << "nullable refine";

                  if (nullConstant) continue;
                  // From row 1 of a run based at row 1000 (the column starts at the base row), room for every row.
                  std::vector<uint32_t> selection(n);
                  uint64_t position = 1001;
                  end = PartitionScanKernels::scanFirstRestriction(f.attribute, r, selection.data(), selection.data() + n,
                                                                   selection.data() + n, 1000, position, 1000 + n, column, nullptr, nullptr);
                  std::vector<uint32_t> fromOne;
                  for (uint32_t i : wanted)
                     if (i >= 1) fromOne.push_back(i);
                  EXPECT_EQ(std::vector<uint32_t>(selection.data(), end), fromOne) << "first restriction";
                  EXPECT_EQ(position, 1000 + n);
               }
   }
}

// The first restriction with a little room: each call ends with the run examined, the output full or beyond the soft
// limit, and the calls together keep every wanted offset once, in order.
TEST(PartitionScanKernelClassesTest, TheFirstRestrictionResumesWhereItStopped) {
   for (const ClassCase& c : classCases()) {
      const Collator* collator = c.collation ? StringRuntime::getCollationInfo(c.collation) : nullptr;
      Fixture f = fixtureOf(c);
      const auto n = static_cast<uint32_t>(f.rows.size());
      const auto* column = reinterpret_cast<const uint8_t*>(f.rows.data());
      for (uint8_t kind : {ScanRestriction::LessEqual, ScanRestriction::GreaterEqual, ScanRestriction::BetweenClosed})
         for (uint32_t room : {1u, 3u, 4u, 7u}) {
            SCOPED_TRACE(testing::Message() << c.name << " kind " << int(kind) << " room " << room);
            ScanRestriction r{};
            r.kind = kind;
            r.collator = collator;
            std::memcpy(r.value1, c.values[1].data(), 16);
            std::memcpy(r.value2, c.values.back().data(), 16);
            std::vector<uint32_t> wanted, kept;
            for (uint32_t i = 0; i < n; ++i)
               if (naiveHolds(c, kind, f.rows[i], c.values[1], c.values.back())) wanted.push_back(i);
            uint64_t position = 0;
            for (uint32_t call = 0; position < n; ++call) {
               ASSERT_LE(call, n) << "no progress";
               std::vector<uint32_t> buffer(room);
               uint32_t* halfMark = buffer.data() + room / 2;
               const uint64_t from = position;
               uint32_t* end = PartitionScanKernels::scanFirstRestriction(f.attribute, r, buffer.data(), halfMark, buffer.data() + room, 0,
                                                                          position, n, column, nullptr, nullptr);
               EXPECT_TRUE(position == n || end > halfMark || end == buffer.data() + room) << "stopped early at " << position;
               EXPECT_GT(position, from);
               kept.insert(kept.end(), buffer.data(), end);
            }
            EXPECT_EQ(kept, wanted);
         }
   }
}

// How a call of the first restriction starts and ends: a kind or a range that admits no value counts the run as
// examined at once, even without room; without room, or at the run's end, nothing is examined; a call whose output
// already lies beyond the soft limit examines one stretch, as long as the room left.
TEST(PartitionScanKernelClassesTest, TheFirstRestrictionsEntryDecidesWhatItExamines) {
   std::vector<int32_t> values(40);
   std::iota(values.begin(), values.end(), 0);
   PartitionAttributeEntry attribute{};
   attribute.width = sizeof(int32_t);
   attribute.type = Type(TypeTag::Integer, false);
   struct Case {
      const char* name;
      uint8_t kind;
      int32_t first, second;
      uint64_t position;
      uint32_t used;  // slots of the buffer of 10 taken on entry; the soft limit lies after 2
      uint64_t endPosition;
      uint32_t kept;
   };
   const Case cases[] = {
      {"no value, no room", ScanRestriction::False, 0, 0, 5, 10, 40, 0},
      {"empty range, no room", ScanRestriction::BetweenClosed, 9, 3, 5, 10, 40, 0},
      {"empty open range", ScanRestriction::BetweenOpen, 3, 4, 0, 0, 40, 0},
      {"every row, no room", ScanRestriction::LessEqual, 100, 0, 5, 10, 5, 0},
      {"at the run's end", ScanRestriction::LessEqual, 100, 0, 40, 0, 40, 0},
      {"beyond the soft limit", ScanRestriction::LessEqual, 100, 0, 5, 4, 11, 6},
      {"beyond the soft limit, one stretch whatever it keeps", ScanRestriction::GreaterEqual, 30, 0, 25, 4, 31, 1},
      {"one stretch fills the room", ScanRestriction::Greater, -1, 0, 0, 0, 10, 10},
      {"stretches until past the soft limit", ScanRestriction::GreaterEqual, 35, 0, 0, 0, 40, 5},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ScanRestriction r{};
      r.kind = c.kind;
      std::memcpy(r.value1, &c.first, sizeof c.first);
      std::memcpy(r.value2, &c.second, sizeof c.second);
      std::vector<uint32_t> buffer(10, ~0u);
      uint64_t position = c.position;
      uint32_t* end = PartitionScanKernels::scanFirstRestriction(attribute, r, buffer.data() + c.used, buffer.data() + 2, buffer.data() + 10, 0,
                                                                 position, 40, reinterpret_cast<const uint8_t*>(values.data()), nullptr, nullptr);
      EXPECT_EQ(position, c.endPosition);
      EXPECT_EQ(end - (buffer.data() + c.used), c.kept);
      for (uint32_t* at = buffer.data() + c.used; at < end; ++at)
         EXPECT_TRUE(PartitionScanKernels::matches(r, attribute.type, reinterpret_cast<const uint8_t*>(&values[*at]), nullptr, nullptr)) << *at;
   }
}

// Refining selections of every length up to nine, of every shape of the groups of four, in place and behind a gap.
TEST(PartitionScanKernelClassesTest, SelectionsOfEveryLengthRefineLikeOneRowAtATime) {
   for (const ClassCase& c : classCases()) {
      const Collator* collator = c.collation ? StringRuntime::getCollationInfo(c.collation) : nullptr;
      Fixture f = fixtureOf(c);
      const auto* column = reinterpret_cast<const uint8_t*>(f.rows.data());
      ScanRestriction r{};
      r.kind = ScanRestriction::GreaterEqual;
      r.collator = collator;
      std::memcpy(r.value1, c.values[c.values.size() / 2].data(), 16);
      for (uint32_t length = 0; length <= 9 && length + 2 <= f.rows.size(); ++length)
         for (uint32_t gap : {0u, 2u}) {
            SCOPED_TRACE(testing::Message() << c.name << " length " << length << " gap " << gap);
            std::vector<uint32_t> buffer(gap + length);
            std::vector<uint32_t> wanted, wantedNullable;
            for (uint32_t k = 0; k < length; ++k) {
               const uint32_t row = (k * 7 + 1) % static_cast<uint32_t>(f.rows.size());
               buffer[gap + k] = row;
               const bool holds = naiveHolds(c, r.kind, f.rows[row], c.values[c.values.size() / 2], {});
               if (holds) wanted.push_back(row);
               if (holds && !(f.nulls[row] & 8)) wantedNullable.push_back(row);
            }
            std::vector<uint32_t> copy = buffer;
            uint32_t* end = PartitionScanKernels::refine(f.attribute, r, copy.data() + gap, copy.data(), copy.data() + gap + length, column,
                                                         nullptr, nullptr);
            EXPECT_EQ(std::vector<uint32_t>(copy.data(), end), wanted);
            end = PartitionScanKernels::refineNullable(f.attribute, r, buffer.data() + gap, buffer.data(), buffer.data() + gap + length,
                                                       column, f.nulls.data(), 1, 8, nullptr, nullptr);
            EXPECT_EQ(std::vector<uint32_t>(buffer.data(), end), wantedNullable);
         }
   }
}

// The three kernels over one column, each from its full input: the first restriction from row 0 of a run based at
// row 0, the refine kernels over every row; the nullable one with every third row NULL.
struct ThreeKernels {
   std::vector<uint32_t> first, refined, refinedNullable;
};

ThreeKernels runThree(const PartitionAttributeEntry& attribute, const ScanRestriction& r, const uint8_t* column, uint32_t n,
                      const std::vector<uint8_t>& nulls, void* queryState) {
   ThreeKernels kept;
   std::vector<uint32_t> all(n);
   std::iota(all.begin(), all.end(), 0u);
   std::vector<uint32_t> selection(n);
   uint64_t position = 0;
   uint32_t* end = PartitionScanKernels::scanFirstRestriction(attribute, r, selection.data(), selection.data() + n, selection.data() + n,
                                                              0, position, n, column, queryState, nullptr);
   kept.first.assign(selection.data(), end);
   std::vector<uint32_t> refined = all;
   end = PartitionScanKernels::refine(attribute, r, refined.data(), refined.data(), refined.data() + n, column, queryState, nullptr);
   kept.refined.assign(refined.data(), end);
   refined = all;
   end = PartitionScanKernels::refineNullable(attribute, r, refined.data(), refined.data(), refined.data() + n, column, nulls.data(), 1, 8,
                                              queryState, nullptr);
   kept.refinedNullable.assign(refined.data(), end);
   return kept;
}

// A lambda restriction's function: the query state is the test's record of the calls, in order.
struct LambdaCalls {
   const uint8_t* column;
   uint64_t width;
   // Where in a value the byte the predicate tests lies (a string's first byte follows its length).
   uint32_t tested;
   // The row a call was about (from the value's address; ~0 for a NULL row's) and its NULL flag.
   std::vector<std::pair<uint32_t, bool>> calls;
};

bool recordCall(void* queryState, void*, bool isNull, const void* value, const void*) {
   auto* record = static_cast<LambdaCalls*>(queryState);
   const auto* at = static_cast<const uint8_t*>(value);
   const auto row = isNull ? ~uint32_t{0} : static_cast<uint32_t>((at - record->column) / record->width);
   record->calls.emplace_back(row, isNull);
   // NULL rows pass, and the rows whose first byte is even.
   return isNull || at[record->tested] % 2 == 0;
}

// Every kernel asks the predicate once per row in row order, about the value in the column; the nullable refine asks
// about a NULL row with the flag set; the rows it accepts are kept, on a fixed-width and on a string column alike.
TEST(PartitionScanKernelClassesTest, LambdaRestrictionsAskThePredicateOncePerRow) {
   for (const Type type : {Type(TypeTag::Integer, true), Type(TypeTag::Varchar, true), Type(TypeTag::Interval, true)}) {
      SCOPED_TRACE(type.getTagCode());
      const uint32_t n = 11;
      std::vector<Slot> rows;
      std::vector<uint8_t> nulls;
      for (uint32_t i = 0; i < n; ++i) {
         rows.push_back(type.getTag() == TypeTag::Varchar ? stringSlot(std::string(1, static_cast<char>('a' + i))) : slotOf<uint32_t>(i * 3));
         nulls.push_back(i % 3 == 1 ? 8 : 0);
      }
      PartitionAttributeEntry attribute{};
      attribute.width = sizeof(Slot);
      attribute.type = type;
      attribute.nullMask = 8;
      LambdaHolder holder;
      holder.entry = reinterpret_cast<const void*>(&recordCall);
      ScanRestriction r{};
      r.kind = ScanRestriction::Lambda;
      r.predicate = &holder;
      const auto* column = reinterpret_cast<const uint8_t*>(rows.data());
      const uint32_t tested = type.getTag() == TypeTag::Varchar ? 4 : 0;
      LambdaCalls record{column, sizeof(Slot), tested, {}};
      const ThreeKernels kept = runThree(attribute, r, column, n, nulls, &record);
      std::vector<std::pair<uint32_t, bool>> wantedCalls, wantedNullableCalls;
      std::vector<uint32_t> wanted, wantedNullable;
      for (uint32_t i = 0; i < n; ++i) {
         const uint8_t firstByte = rows[i][tested];
         wantedCalls.emplace_back(i, false);
         if (firstByte % 2 == 0) wanted.push_back(i);
         wantedNullableCalls.emplace_back(nulls[i] ? ~uint32_t{0} : i, nulls[i] != 0);
         if (nulls[i] || firstByte % 2 == 0) wantedNullable.push_back(i);
      }
      EXPECT_EQ(kept.first, wanted);
      EXPECT_EQ(kept.refined, wanted);
      EXPECT_EQ(kept.refinedNullable, wantedNullable);
      std::vector<std::pair<uint32_t, bool>> allCalls = wantedCalls;
      allCalls.insert(allCalls.end(), wantedCalls.begin(), wantedCalls.end());
      allCalls.insert(allCalls.end(), wantedNullableCalls.begin(), wantedNullableCalls.end());
      EXPECT_EQ(record.calls, allCalls);
   }
}

// A hash probe of a table of one key, answered by its key bits: the rows holding a key are kept, NULL rows fail
// (the key is not nullable); a column of another storage class than the key's (date: unsigned, double) keeps
// every non-NULL row, as the join decides them.
TEST(PartitionScanKernelClassesTest, HashProbesKeepTheRowsHoldingAKey) {
   alignas(8) uint8_t table[64] = {};
   const uint32_t keys[] = {3, 7, 64};
   std::vector<uint64_t> words(2, 0);
   for (uint32_t key : keys) words[key / 64] |= uint64_t{1} << (key % 64);
   HashTableKeyBits bits;
   bits.words = words.data();
   bits.low = 0;
   bits.span = 65;
   const Type keyType(TypeTag::Integer, false);
   ScanRestriction r{};
   r.kind = ScanRestriction::HashProbe;
   const void* pointers[2] = {table, &bits};
   std::memcpy(r.value1, pointers, sizeof pointers);
   const Type* key = &keyType;
   std::memcpy(r.value2, &key, sizeof key);
   r.keyBitsOnly = 1;
   struct Case {
      Type type;
      bool keysTested;
   };
   for (const Case& c : {Case{Type(TypeTag::Integer, true), true}, Case{Type(TypeTag::Date, true), false}, Case{Type(TypeTag::Double, true), false}}) {
      SCOPED_TRACE(c.type.getTagCode());
      const uint32_t n = 70;
      std::vector<Slot> rows;
      std::vector<uint8_t> nulls;
      std::vector<uint32_t> wanted, wantedNullable;
      for (uint32_t i = 0; i < n; ++i) {
         rows.push_back(slotOf<uint32_t>(i));
         nulls.push_back(i % 3 == 1 ? 8 : 0);
         const bool holds = !c.keysTested || i == 3 || i == 7 || i == 64;
         if (holds) wanted.push_back(i);
         if (holds && !nulls[i]) wantedNullable.push_back(i);
      }
      PartitionAttributeEntry attribute{};
      attribute.width = sizeof(Slot);
      attribute.type = c.type;
      attribute.nullMask = 8;
      const ThreeKernels kept = runThree(attribute, r, reinterpret_cast<const uint8_t*>(rows.data()), n, nulls, nullptr);
      EXPECT_EQ(kept.first, wanted);
      EXPECT_EQ(kept.refined, wanted);
      EXPECT_EQ(kept.refinedNullable, wantedNullable);
   }
}

}
}
