// The oracle harness over the fixed-width column types and strings (every layout, NULLs or none, every restriction
// kind with join-key probes, output capacities 1, 3 and 1024, random refinements against a row-by-row reference),
// and the table of damaged blocks and sentinel look-alikes the matchers must report or tell apart.
#include "rts/database/storage/PhysicalIntegrity.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "test/rts/datablock/RestrictionOracleSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>

namespace norda {
namespace {

using test::OracleBytes;
using test::OracleFamily;
using test::OracleShape;

template <class T>
OracleBytes bytesOf(T v) {
   OracleBytes b{};
   std::memcpy(b.data(), &v, sizeof v);
   return b;
}
template <class T>
T valueOf(const uint8_t* at) {
   T v;
   std::memcpy(&v, at, sizeof v);
   return v;
}
template <class T>
int threeWay(T a, T b) {
   return (a > b) - (a < b);
}

// An integer family: wide draws the type's ends and zero first, then values spread over the type; narrow draws
// base + i * step.
template <class T>
OracleFamily integerFamily(std::string name, Type type) {
   using L = std::numeric_limits<T>;
   OracleFamily family{std::move(name), type, sizeof(T), nullptr, {}, nullptr};
   family.value = [](uint64_t i, bool wide, uint64_t step) {
      const T specials[] = {L::min(), L::max(), T(0), T(1), static_cast<T>(L::max() - 1), static_cast<T>(L::min() + 1)};
      if (wide && i < std::size(specials)) return bytesOf(specials[i]);
      if (wide) return bytesOf(static_cast<T>(static_cast<uint64_t>(L::min()) + i * 0x9E3779B97F4A7C15ull));
      return bytesOf(static_cast<T>(static_cast<T>(L::is_signed ? -7 : 100) + static_cast<T>(i * step)));
   };
   family.constants = {bytesOf(L::min()), bytesOf(L::max()), bytesOf(static_cast<T>(L::max() - 1)), bytesOf(static_cast<T>(L::min() + 1)),
                       bytesOf(T(0)), bytesOf(static_cast<T>(-1)), bytesOf(T(99)), bytesOf(T(100))};
   family.compare = [](const uint8_t* v, const uint8_t* c, const Collator*) { return threeWay(valueOf<T>(v), valueOf<T>(c)); };
   return family;
}

// Doubles in SQL order: every NaN one value above +infinity, both zeros one value.
int compareDoubles(double a, double b) {
   if (std::isnan(a) || std::isnan(b)) return std::isnan(a) - std::isnan(b);
   return threeWay(a, b);
}

OracleFamily doubleFamily() {
   OracleFamily family{"double", Type(TypeTag::Double, true), 8, nullptr, {}, nullptr};
   const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
   family.value = [=](uint64_t i, bool wide, uint64_t step) {
      const double specials[] = {nan, -0.0, 0.0, inf, -inf, std::numeric_limits<double>::max(), -std::numeric_limits<double>::denorm_min(), 0.1};
      if (wide && i < std::size(specials)) return bytesOf(specials[i]);
      // Halves are exact as floats, so narrow values can be stored as f32; wide ones mostly cannot.
      if (wide) return bytesOf(static_cast<double>(i) * 1.0000001 - 300.0);
      return bytesOf(static_cast<double>(i * step) * 0.5 - 20.0);
   };
   family.constants = {bytesOf(nan),       bytesOf(-nan),       bytesOf(0.0),  bytesOf(-0.0),
                       bytesOf(inf),       bytesOf(-inf),       bytesOf(0.1),  bytesOf(static_cast<double>(0.1f)),
                       bytesOf(-20.25),    bytesOf(1e300),      bytesOf(-1e300), bytesOf(std::numeric_limits<double>::max()),
                       bytesOf(std::nextafter(0.5, 1.0)), bytesOf(std::numeric_limits<double>::denorm_min())};
   family.compare = [](const uint8_t* v, const uint8_t* c, const Collator*) { return compareDoubles(valueOf<double>(v), valueOf<double>(c)); };
   return family;
}

OracleFamily boolFamily() {
   OracleFamily family{"bool", Type(TypeTag::Bool, true), 1, nullptr, {}, nullptr};
   family.value = [](uint64_t i, bool, uint64_t) { return bytesOf(static_cast<uint8_t>(i)); };
   family.maxDistinct = 2;
   family.constants = {bytesOf(uint8_t{0}), bytesOf(uint8_t{1})};
   family.compare = [](const uint8_t* v, const uint8_t* c, const Collator*) { return threeWay(*v != 0, *c != 0); };
   return family;
}

// 128-bit values: UUID and AclItem compare their bytes in memory order, an interval its length (30-day months).
int compareBytes(const uint8_t* v, const uint8_t* c, const Collator*) {
   const int order = std::memcmp(v, c, 16);
   return (order > 0) - (order < 0);
}
__int128 intervalLength(const uint8_t* at) {
   const auto micros = valueOf<int64_t>(at);
   const auto days = valueOf<int32_t>(at + 8), months = valueOf<int32_t>(at + 12);
   return (static_cast<__int128>(months) * 30 + days) * 86400000000LL + micros;
}

OracleFamily wideFamily(std::string name, Type type, bool interval) {
   OracleFamily family{std::move(name), type, 16, nullptr, {}, nullptr};
   family.value = [interval](uint64_t i, bool wide, uint64_t step) {
      data128_t v;
      if (interval) {
         // micros, days and months: '1 mon' equals '30 days', and negative parts.
         const int64_t micros = static_cast<int64_t>(i % 7) * 3600000000LL - (wide ? 86400000000LL : 0);
         const int32_t days = static_cast<int32_t>(i % 31) - (wide ? 15 : 0), months = static_cast<int32_t>((i / 31) * step % 13) - (wide ? 6 : 0);
         v.low = static_cast<uint64_t>(micros);
         v.high = static_cast<uint64_t>(static_cast<uint32_t>(months)) << 32 | static_cast<uint32_t>(days);
      } else {
         // Bytes that differ first in the high word or the low word, and a value sharing the sentinel's low word.
         v.low = wide ? i * 0x9E3779B97F4A7C15ull : 1 + i % 3;
         v.high = wide ? ~i : i * step;
      }
      return bytesOf(v);
   };
   family.constants = {bytesOf(data128_t{0, 0}), bytesOf(data128_t{1, 0}), bytesOf(data128_t{1, 5}), bytesOf(data128_t{~0ull, ~0ull}),
                       bytesOf(data128_t{0, 1ull << 63}), bytesOf(data128_t{static_cast<uint64_t>(-86400000000LL), 1})};
   family.compare = interval ? [](const uint8_t* v, const uint8_t* c, const Collator*) { return threeWay(intervalLength(v), intervalLength(c)); }
                             : &compareBytes;
   return family;
}

// Code points of char(1): the first, ASCII, the ends of the 2- and 3-byte forms and the last one.
OracleFamily char1Family() {
   OracleFamily family = integerFamily<uint32_t>("char(1)", Type(TypeTag::Char1, true));
   family.value = [](uint64_t i, bool wide, uint64_t step) {
      const uint32_t specials[] = {1, 0x10FFFF, 'A', 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000};
      if (wide && i < std::size(specials)) return bytesOf(specials[i]);
      if (wide) return bytesOf(static_cast<uint32_t>(1 + i * 0x9E3779B1u % 0x10FFFF));
      return bytesOf(static_cast<uint32_t>('A' + i * step % 0x10000));
   };
   family.constants = {bytesOf(uint32_t{1}), bytesOf(uint32_t{'A'}), bytesOf(uint32_t{'B'}), bytesOf(uint32_t{0x10FFFF}), bytesOf(uint32_t{0xFFFF})};
   return family;
}

std::vector<OracleFamily> fixedWidthFamilies() {
   std::vector<OracleFamily> families{
      boolFamily(),
      integerFamily<int16_t>("smallint", Type(TypeTag::SmallInt, true)),
      integerFamily<int32_t>("integer", Type(TypeTag::Integer, true)),
      integerFamily<int64_t>("bigint", Type(TypeTag::BigInt, true)),
      integerFamily<int64_t>("numeric(18,2)", Type(TypeTag::Numeric, true, 18, 2)),
      doubleFamily(),
      char1Family(),
      integerFamily<uint32_t>("date", Type(TypeTag::Date, true)),
      integerFamily<uint32_t>("oid", Type(TypeTag::Oid, true)),
      integerFamily<uint32_t>("enum", Type(TypeTag::Enum, true, 70001)),
      integerFamily<uint64_t>("time", Type(TypeTag::Time, true)),
      integerFamily<uint64_t>("timestamp", Type(TypeTag::Timestamp, true)),
      wideFamily("interval", Type(TypeTag::Interval, true), true),
      wideFamily("uuid", Type(TypeTag::UUID, true), false),
      wideFamily("aclitem", Type(TypeTag::AclItem, true), false),
   };
   return families;
}

// Shapes that lead the packer to each layout: one value, all NULL, two, three and a dozen values (packed codes of
// 1, 2 and 4 bits), a few hundred values close together (offsets of 8 and 16 bits) or spread (dictionaries of 8 and
// 16 bits), values too far apart for 16-bit offsets, each with and without NULLs.
std::vector<OracleShape> shapes() {
   std::vector<OracleShape> list;
   const OracleShape base[] = {
      {"one value", 300, 1, false, 1, 0, 12},    {"all NULL", 300, 1, false, 1, 1, 12},   {"two values", 400, 2, false, 1, 0, 16},
      {"three values", 400, 3, false, 1, 0, 16}, {"a dozen values", 500, 12, true, 1, 0, 16}, {"close values", 600, 200, false, 1, 0, 16},
      {"spread values", 600, 200, true, 1, 0, 16}, {"many close values", 700, 600, false, 1, 0, 12},
      {"many spread values", 700, 600, true, 1, 0, 12}, {"far apart", 500, 300, false, 1000003, 0, 12},
   };
   for (const OracleShape& shape : base) {
      list.push_back(shape);
      if (shape.nullEvery == 0) {
         OracleShape nullable = shape;
         nullable.nullEvery = 5;
         list.push_back(nullable);
      }
   }
   return list;
}

// Strings at the slot formats' length borders (3, 4, 11, 12, 13 bytes) and beyond, in cases and accents the
// collations order apart from their bytes; the family keeps the bytes its 16-byte values point to. Compared by
// their unsigned bytes, a prefix first, or under the restriction's collation.
OracleFamily stringFamily(std::string name, const Collator* columnCollation, std::vector<const Collator*> collations) {
   OracleFamily family{std::move(name), Type(TypeTag::Varchar, true), 16, nullptr, {}, nullptr};
   auto store = std::make_shared<std::map<std::tuple<uint64_t, bool, uint64_t>, std::string>>();
   auto bytesOfString = [](const std::string& s) { return bytesOf(RuntimeString::view(s.data(), static_cast<uint32_t>(s.size()))); };
   family.value = [store, bytesOfString](uint64_t i, bool wide, uint64_t step) {
      static const char* const specials[] = {"",     "a",      "abc",           "abcd",          "ABC",          "abcde",
                                             "abcdefghijk", "abcdefghijkl", "abcdefghijklm", "Abcdefghijklm", "\xc3\xa4" "bc", "\xff",
                                             "zebra", "Zebra", "a rather long value"};
      std::string& s = (*store)[{i, wide, step}];
      if (s.empty()) {
         if (wide && i < std::size(specials)) s = specials[i];
         else if (wide) s = std::string(i % 17, static_cast<char>('a' + i % 26)) + std::to_string(i * 0x9E3779B97F4A7C15ull % 100000);
         else s = "v" + std::to_string(100000 + i * step);
      }
      return bytesOfString(s);
   };
   static const std::vector<std::string> constants{"", "a", "abc", "ABC", "abcd", "abcdefghijkl", "abcdefghijklm", "v100007", "zzz", "\xff\xff"};
   for (const std::string& c : constants) family.constants.push_back(bytesOfString(c));
   family.compare = [](const uint8_t* v, const uint8_t* c, const Collator* collation) {
      const auto a = valueOf<RuntimeString>(v), b = valueOf<RuntimeString>(c);
      if (collation) return StringRuntime::cmpStringWithCollation(a, b, collation);
      const int order = std::string_view(a.data(), a.length()).compare(std::string_view(b.data(), b.length()));
      return (order > 0) - (order < 0);
   };
   family.columnCollation = columnCollation;
   family.collations = std::move(collations);
   return family;
}

std::vector<OracleFamily> stringFamilies() {
   const Collator* linguistic = StringRuntime::getCollationInfo("en_US");
   const Collator* caseInsensitive = StringRuntime::getCollationInfo("de_CI");
   return {stringFamily("varchar", nullptr, {nullptr}), stringFamily("varchar en_US", linguistic, {nullptr, linguistic, caseInsensitive})};
}

class RestrictionOracleTest : public ::testing::TestWithParam<size_t> {};

TEST_P(RestrictionOracleTest, EveryLayoutAndKindKeepsTheRowsOfTheReference) {
   const OracleFamily family = fixedWidthFamilies()[GetParam()];
   test::TestSeed seed(105 + GetParam());
   std::mt19937_64 random(seed.value);
   test::runOracle(family, shapes(), random);
}

class RestrictionOracleStringTest : public ::testing::TestWithParam<size_t> {};

TEST_P(RestrictionOracleStringTest, EveryLayoutAndKindKeepsTheRowsOfTheReference) {
   const OracleFamily family = stringFamilies()[GetParam()];
   test::TestSeed seed(1105 + GetParam());
   std::mt19937_64 random(seed.value);
   test::runOracle(family, shapes(), random);
}

INSTANTIATE_TEST_SUITE_P(Families, RestrictionOracleStringTest, ::testing::Range<size_t>(0, 2),
                         [](const ::testing::TestParamInfo<size_t>& info) { return info.param ? "collated" : "bytes"; });

// The 32-bit dictionaries need more distinct values than a small block holds.
TEST(RestrictionOracleWideDictionaryTest, ThirtyTwoBitCodesKeepTheRowsOfTheReference) {
   test::TestSeed seed(1051);
   std::mt19937_64 random(seed.value);
   for (const OracleFamily& family : {fixedWidthFamilies()[2], fixedWidthFamilies()[5]})
      test::runOracle(family, {{"70000 values", 70000, 70000, true, 1, 0, 3}, {"70000 values and NULLs", 70000, 70000, true, 1, 7, 3}}, random);
}

INSTANTIATE_TEST_SUITE_P(Families, RestrictionOracleTest, ::testing::Range<size_t>(0, fixedWidthFamilies().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                            std::string name = fixedWidthFamilies()[info.param].name;
                            std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                            return name;
                         });

// A damaged or tricky block: one nullable column packed as kind, its bytes then changed by damage; the
// restriction run through the range scan and the refinement of the given selection; the SQL state expected with
// validation on and off (empty: no error, rows as the reference says).
struct DamageCase {
   const char* name;
   OracleFamily family;
   std::vector<std::optional<OracleBytes>> rows;
   CompressionKind kind;
   std::function<void(uint8_t* data)> damage;
   std::function<ScanRestriction(test::TestFunction&)> restriction;
   std::vector<uint32_t> selection;
   const char* validated;
   const char* tolerated;
   // The rows expected where no error is raised.
   std::vector<uint32_t> rowsKept;
};

std::vector<std::optional<OracleBytes>> int64Rows(uint32_t n, uint32_t distinct) {
   std::vector<std::optional<OracleBytes>> rows;
   for (uint32_t r = 0; r < n; ++r) rows.push_back(r % 9 == 4 ? std::nullopt : std::optional(bytesOf(static_cast<int64_t>(r % distinct) * 1000003)));
   return rows;
}

ScanRestriction lessThan(int64_t bound) {
   ScanRestriction r{};
   r.kind = ScanRestriction::Less;
   std::memcpy(r.value1, &bound, sizeof bound);
   return r;
}

// Runs a case with the integrity setting as given; returns the SQL state raised, empty for none.
std::string runDamage(const DamageCase& c, bool validate, std::vector<uint32_t>& found, std::vector<uint32_t>& refined) {
   test::ScopedSetting<bool> integrity(validatePhysicalDatabaseIntegrity, validate);
   const test::TestColumn column = test::oracleColumn(c.family, c.rows);
   const auto n = static_cast<uint32_t>(c.rows.size());
   test::PackedBlock block = test::packColumns({column}, false, n, DataBlock::TupleOrder::Keep, 1, 0,
                                               [&](const DataBlock::CompressorBase* const* candidates, const uint64_t* costs, uint32_t count) {
                                                  for (uint32_t j = 0; j < count; ++j)
                                                     if (candidates[j]->getKind() == c.kind) return j;
                                                  return DataBlock::chooseCheapestCompressor(candidates, costs, count);
                                               });
   EXPECT_EQ(block.column(0).kind, c.kind) << c.name;
   if (c.damage) c.damage(const_cast<uint8_t*>(block.column(0).data.start));
   test::TestFunction function([](bool isNull, const void*) { return !isNull; });
   std::vector<ScanRestriction> restrictions{c.restriction(function)};
   test::UnlimitedMemoryRegion region;
   test::OracleScanState state(1);
   try {
      DataBlock::scanRestrictions(block.handle, region, &c.family.type, &c.family.columnCollation, restrictions.data(), 1, state.get(), {}, {});
      found = test::oracleFindAll(block, &c.family.type, restrictions, state.get(), 1024, c.name);
      refined = c.selection;
      refined.resize(DataBlockScan::refineMatches(block.handle, &c.family.type, restrictions.data(), 0, 1, state.get(), refined.data(),
                                                  static_cast<uint32_t>(refined.size())));
   } catch (const RuntimeException& e) {
      state.release(region);
      return toString(e.state);
   }
   state.release(region);
   return "";
}

TEST(RestrictionDamageTest, DamagedBlocksAreReportedOrToleratedNeverReadPast) {
   const OracleFamily bigint = integerFamily<int64_t>("bigint", Type(TypeTag::BigInt, true));
   const OracleFamily uuid = wideFamily("uuid", Type(TypeTag::UUID, true), false);
   auto isNull = [](test::TestFunction&) {
      ScanRestriction r{};
      r.kind = ScanRestriction::EqualOrIsNull;
      r.value1IsNull = true;
      return r;
   };
   auto isNotNull = [](test::TestFunction& f) { return f.restriction(); };
   // Kind 23: nullable 16-byte string slots, whose NULL slot has the length and the offset all ones. Rows: an inline
   // value of 11 bytes, NULL, a long value, "a", NULL.
   const OracleFamily text = stringFamily("varchar", nullptr, {nullptr});
   const std::vector<std::optional<OracleBytes>> textRows{text.value(6, true, 1), std::nullopt, text.value(14, true, 1), text.value(1, true, 1),
                                                          std::nullopt};
   auto slotBytes = [](uint32_t row, uint32_t at, uint32_t count) {
      return [=](uint8_t* data) { std::memset(data + uint64_t{row} * 16 + at, 0xFF, count); };
   };
   auto equalsA = [&](test::TestFunction&) {
      ScanRestriction r{};
      r.kind = ScanRestriction::Equal;
      std::memcpy(r.value1, text.value(1, true, 1).data(), 16);
      return r;
   };
   // Kind 13: a nullable dictionary of 8-bit codes, 20 entries with NULL's; row 7's code set to 200.
   const DamageCase cases[] = {
      {"plain values, a selected row past the tuple count", bigint, int64Rows(100, 100), 22, nullptr,
       [](test::TestFunction&) { return lessThan(50000000); }, {3, 100}, "XX001", "XX001", {}},
      {"dictionary codes, a selected row past the tuple count", bigint, int64Rows(100, 19), 13, nullptr,
       [](test::TestFunction&) { return lessThan(5000000); }, {3, 250}, "XX001", "XX001", {}},
      {"per-code verdicts, a code past the entry count", bigint, int64Rows(100, 19), 13, [](uint8_t* data) { data[7] = 200; },
       isNotNull, {1, 7, 9}, "XX001", "XX001", {}},
      {"a value sharing half the sentinel's bits is no NULL", uuid,
       {bytesOf(data128_t{1, 5}), std::nullopt, bytesOf(data128_t{2, 0}), bytesOf(data128_t{7, 0}), std::nullopt}, 22, nullptr, isNull,
       {0, 1, 2, 3, 4}, "", "", {1, 4}},
      {"a string slot whose length alone is all ones is a value past the string data", text, textRows, 23, slotBytes(0, 0, 4), isNotNull,
       {0, 1, 2, 3}, "XX001", "", {0, 2, 3}},
      {"a long string slot whose offset alone is all ones is a value past the string data", text, textRows, 23, slotBytes(2, 8, 8), isNotNull,
       {0, 2, 4}, "XX001", "", {0, 2, 3}},
      {"a short string slot whose offset bytes are all ones is its inline value", text, textRows, 23, slotBytes(3, 8, 8), equalsA,
       {1, 2, 3, 4}, "", "", {3}},
      {"string dictionary codes, a code past the entry count", text, textRows, 13, [](uint8_t* data) { data[2] = 200; }, isNotNull,
       {0, 2, 4}, "XX001", "XX001", {}},
   };
   for (const DamageCase& c : cases) {
      for (bool validate : {true, false}) {
         std::vector<uint32_t> found, refined;
         const std::string state = runDamage(c, validate, found, refined);
         EXPECT_EQ(state, validate ? c.validated : c.tolerated) << c.name << (validate ? ", validated" : ", tolerated");
         if (state.empty()) {
            EXPECT_EQ(found, c.rowsKept) << c.name;
            std::vector<uint32_t> kept;
            for (uint32_t r : c.selection)
               if (std::count(c.rowsKept.begin(), c.rowsKept.end(), r)) kept.push_back(r);
            EXPECT_EQ(refined, kept) << c.name;
         }
      }
   }
}

}
}
