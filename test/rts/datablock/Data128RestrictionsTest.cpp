// Tests of the block restriction preparation of 128-bit columns (UUID, Interval): the NULL and single-value
// verdicts, equalities of UUIDs as dictionary codes in the block's word order, plain-value tests where the block's
// order or bits are not the type's (every range; every interval equality), and a differential table over blocks
// of every kind a 128-bit column is stored in against the scan's per-value test.
#include "rts/datablock/Data128Restrictions.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "rts/runtime/oid/AclRuntime.hpp"
#include "rts/runtime/uuid/UUIDRuntime.hpp"
#include "test/rts/datablock/WideRestrictionTestSupport.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace norda {
namespace {

using test::makeRestriction;
using test::PreparedRestriction;
using Rows = std::vector<std::optional<data128_t>>;

// Packs small 128-bit columns under a forced compression kind, prepares a scan restriction on the
// block and inspects the outcome. The outcome has two parts that work together: an opcode with its
// operand, and the range of candidate rows from rowBegin up to but not including rowEnd. The first
// tests pin both for chosen cases; the last compares the rows that survive with those of a
// per-value test on the original rows. Throughout, equal UUIDs have equal bits while equal
// intervals may not, which decides whether codes, summary and position index may be used.
const Type uuidType(TypeTag::UUID, true);
const Type intervalType(TypeTag::Interval, true);
const Type aclItemType(TypeTag::AclItem, true);

// An interval of months, days and microseconds as the run time holds it.
data128_t interval(int32_t months, int32_t days, int64_t micros) {
   // The low word holds the microseconds; the high word holds the months in its upper and the days
   // in its lower 32 bits. The casts through uint32_t stop a negative day count from being
   // sign-extended over the months: months 0 and days -1 give 0x00000000FFFFFFFF.
   return {static_cast<uint64_t>(micros), (uint64_t{static_cast<uint32_t>(months)} << 32) | static_cast<uint32_t>(days)};
}
// One hour in microseconds, the unit of an interval's low word.
constexpr int64_t hour = 3600000000;

// Equal values lie in adjacent rows, in the order given: four values over 40 rows take ten rows
// each. A nullEvery of 0 makes no NULLs and 1 makes every row NULL.
Rows clustered(const std::vector<data128_t>& distinct, uint32_t rows, uint32_t nullEvery = 0) {
   return test::clustered(distinct, rows, nullEvery);
}

using Block = test::ForcedBlock;
Block packAs(Type type, const Rows& rows, CompressionKind kind) { return test::packAs<data128_t>(type, rows, kind); }

// The preparation the driver calls for a column of the type; without one, as for a type whose equal values may
// differ in their bits (an interval's), which must hold for every type of the class.
void prepare(PreparedRestriction& prepared, const Block& block, const ScanRestriction& r, std::optional<Type> type) {
   // A missing type is replaced by the interval type, the one whose equality says least about the
   // bits.
   prepared.prepare(block.column, r, [&](const RestrictionContext& c, MemoryRegion& region) {
      datablock::prepareData128Restriction(c, region, type ? *type : intervalType);
   });
}

// Used for failure messages. NULL is handled first, so the value bytes are not read for it.
std::string text(const uint8_t* value, bool isNull) {
   if (isNull) return "NULL";
   auto v = test::readValue<data128_t>(value);
   std::ostringstream out;
   out << std::hex << "(" << v.low << ", " << v.high << ")";
   return out.str();
}

// One row of the table below. The code and the value are alternative readings of operand1, as a
// 32-bit dictionary code or as a 16-byte constant; where both are unset the operand is not
// checked.
struct ExactCase {
   const char* what;
   Type type;
   Rows rows;
   CompressionKind kind;
   ScanRestriction restriction;
   // In the table 0 stands for no row, 1 for every row and 2 for equality with a plain value;
   // equality on dictionary codes adds an offset to 2 that differs with the kind.
   uint32_t opcode;
   std::optional<uint32_t> code;
   std::optional<data128_t> value;
};

TEST(Data128RestrictionsTest, CasesWithFixedTests) {
   // Ascending in the block's word order; the second differs from the first only in the word at the higher address.
   const std::vector<data128_t> words = {{1, 5}, {1, 7}, {2, 0}, {~uint64_t{0}, 1}};
   const Rows uuids = clustered(words, 40);
   // The same four values with NULLs among them, so that nullable kinds such as 13 and 22 can be
   // forced.
   const Rows uuidsWithNull = clustered(words, 40, 5);
   const Rows allNull = clustered({{}}, 20, 1);
   // Equal in length but not in bits: day is {0, 1}, hours24 is {86400000000, 0}. A search by bits
   // for one would miss the other.
   const data128_t day = interval(0, 1, 0), hours24 = interval(0, 0, 24 * hour);
   // Codes follow the sorted dictionary: {1, 7} is the second entry of words and gets code 1,
   // while {1, 6} would fall between the first two and is not found. On the nullable dictionary
   // code 0 belongs to NULL.
   std::vector<ExactCase> cases = {
      {"a UUID in the dictionary: its code by the word order", uuidType, uuids, 1, makeRestriction<data128_t>(1, data128_t{1, 7}), 2 + 4, 1, {}},
      {"a UUID between two entries: no row", uuidType, uuids, 1, makeRestriction<data128_t>(1, data128_t{1, 6}), 0, {}, {}},
      {"a UUID whose first word is largest, on 1-bit codes", uuidType, clustered({{1, 9}, {~uint64_t{0}, 0}}, 20), 24,
       makeRestriction<data128_t>(1, data128_t{~uint64_t{0}, 0}), 2 + 1, 1, {}},
      {"a UUID below the block's minimum: no row", uuidType, uuids, 10, makeRestriction<data128_t>(1, data128_t{0, 9}), 0, {}, {}},
      {"a UUID on nullable storage equal to no sentinel", uuidType, uuidsWithNull, 22, makeRestriction<data128_t>(1, data128_t{2, 0}), 2, {},
       data128_t{2, 0}},
      {"NULL in mode 2 on a nullable dictionary: code 0", uuidType, uuidsWithNull, 13, makeRestriction<data128_t>(2, std::nullopt), 2 + 4, 0, {}},
      {"NULL in mode 2 on storage without NULL: no row", uuidType, uuids, 10, makeRestriction<data128_t>(2, std::nullopt), 0, {}, {}},
      {"NULL in mode 2 on all-NULL blocks: every row", uuidType, allNull, 51, makeRestriction<data128_t>(2, std::nullopt), 1, {}, {}},
      {"NULL in mode 1: no row", uuidType, uuidsWithNull, 13, makeRestriction<data128_t>(1, std::nullopt), 0, {}, {}},
      {"a single value in the summary, equal", uuidType, clustered({{4, 4}}, 20), 0, makeRestriction<data128_t>(1, data128_t{4, 4}), 1, {}, {}},
      {"a single value in the data, not equal", uuidType, clustered({{4, 4}}, 20), 50, makeRestriction<data128_t>(1, data128_t{4, 5}), 0, {}, {}},
      // The block's word order is no type's order: a bound at the block's minimum still tests the values.
      {">= the minimum: a plain-value test", uuidType, uuids, 1, makeRestriction<data128_t>(6, data128_t{1, 5}), 30, {}, data128_t{1, 5}},
      {"< a value on nullable storage: a plain-value test", uuidType, uuidsWithNull, 22, makeRestriction<data128_t>(3, data128_t{2, 0}), 9, {},
       data128_t{2, 0}},
      {"a range on an all-NULL block: no row", uuidType, allNull, 12, makeRestriction<data128_t>(7, data128_t{0, 0}, data128_t{~uint64_t{0}, 0}), 0,
       {}, {}},
      {"a range with a NULL bound: no row", uuidType, uuids, 1, makeRestriction<data128_t>(8, data128_t{0, 0}, std::nullopt), 0, {}, {}},
      // Intervals equal by their length, whatever their bits.
      {"an interval on a dictionary: a plain-value test", intervalType, clustered({hours24, interval(0, 3, 0)}, 20), 1,
       makeRestriction<data128_t>(1, day), 2, {}, day},
      {"an interval on a single value of other bits", intervalType, clustered({hours24}, 20), 0, makeRestriction<data128_t>(1, day), 2, {}, day},
      {"an interval on an all-NULL block: no row", intervalType, allNull, 12, makeRestriction<data128_t>(1, day), 0, {}, {}},
   };
   for (const ExactCase& c : cases) {
      SCOPED_TRACE(c.what);
      Block block = packAs(c.type, c.rows, c.kind);
      // The expected opcodes hold for this kind alone, so a block stored under another one ends
      // the test.
      ASSERT_EQ(block.column.kind, c.kind);
      PreparedRestriction prepared;
      prepare(prepared, block, c.restriction, c.type);
      const ScanRestrictionState& state = prepared.state();
      EXPECT_EQ(state.opcode, c.opcode);
      if (c.code) {
         EXPECT_EQ(test::readValue<uint32_t>(state.operand1), *c.code);
      }
      if (c.value) {
         EXPECT_EQ(test::readValue<data128_t>(state.operand1), *c.value);
      }
      // A verdict of no row must also empty the candidate range, not just set the opcode.
      if (c.opcode == 0) {
         EXPECT_EQ(prepared.scan().rowBegin, 0u);
         EXPECT_EQ(prepared.scan().rowEnd, 0u);
      }
      // Holds for the NULL searches of the table too: they end in a verdict or in a comparison
      // with code 0. The flag is needed for the sentinel, which the next test covers.
      EXPECT_EQ(state.nullMatch, 0);
      EXPECT_EQ(state.secondFlag, 0);
   }
}

TEST(Data128RestrictionsTest, NullRowsOfNullableStorageByTheSentinel) {
   Block block = packAs(uuidType, clustered({{1, 5}, {2, 0}}, 30, 4), 22);
   ASSERT_EQ(block.column.kind, 22u);
   auto sentinel = test::readValue<data128_t>(block.column.summary.start + TypeInfo<data128_t>::smaSize);
   PreparedRestriction prepared;
   prepare(prepared, block, makeRestriction<data128_t>(2, std::nullopt), uuidType);
   EXPECT_EQ(prepared.state().opcode, 2u);
   // The search for NULL becomes a plain equality with the sentinel, and nullMatch records that
   // the rows it finds are NULL rows.
   EXPECT_EQ(prepared.state().nullMatch, 1);
   EXPECT_EQ(test::readValue<data128_t>(prepared.state().operand1), sentinel);
   // Looks for the sentinel's bits as an ordinary UUID. The rows that hold them are NULL, so the
   // result must be no row; a plain comparison would return them all. The flag set by the search
   // before must be back at 0.
   prepare(prepared, block, makeRestriction<data128_t>(1, sentinel), uuidType);
   EXPECT_EQ(prepared.state().opcode, 0u);
   EXPECT_EQ(prepared.state().nullMatch, 0);
}

// A UUID equality narrows the candidate rows by the position index of the first word.
TEST(Data128RestrictionsTest, BitwiseEqualityNarrowsTheCandidateRows) {
   // Rows 0 to 9 hold 10 in the first word, 10 to 19 hold 20, 20 to 29 hold 30 and 30 to 39 hold
   // 40. The distance of 30 to the minimum 10 is 20, and the index entry for that distance names
   // rows 20 to 30.
   Block block = packAs(uuidType, clustered({{10, 1}, {20, 1}, {30, 1}, {40, 1}}, 40), 10);
   PreparedRestriction prepared;
   prepare(prepared, block, makeRestriction<data128_t>(1, data128_t{30, 1}), uuidType);
   EXPECT_EQ(prepared.scan().rowBegin, 20u);
   EXPECT_EQ(prepared.scan().rowEnd, 30u);
   // 25 lies between the minimum 10 and the maximum 40, so the summary alone cannot rule it out.
   // Its distance of 15 leads to an index entry without rows, which empties the range while the
   // opcode stays an equality.
   prepare(prepared, block, makeRestriction<data128_t>(1, data128_t{25, 1}), uuidType);
   EXPECT_EQ(prepared.scan().rowBegin, prepared.scan().rowEnd);
   EXPECT_EQ(prepared.state().opcode, 2u);
   // Without the type the rows are not narrowed: an interval of other bits may be equal.
   prepare(prepared, block, makeRestriction<data128_t>(1, data128_t{30, 1}), std::nullopt);
   EXPECT_EQ(prepared.scan().rowBegin, 0u);
   EXPECT_EQ(prepared.scan().rowEnd, 40u);
}

TEST(Data128RestrictionsTest, SingleValueCallsTheFunctionOnce) {
   // Kinds 0 and 50 store a single value, 12 and 51 nothing but NULL. One call during preparation
   // therefore settles the whole block.
   for (CompressionKind kind : {0u, 50u, 12u, 51u}) {
      SCOPED_TRACE(kind);
      bool allNull = kind == 12 || kind == 51;
      Block block = packAs(uuidType, allNull ? clustered({{}}, 20, 1) : clustered({{7, 8}}, 20), kind);
      ASSERT_EQ(block.column.kind, kind);
      // Starts unset, so a function that was never called matches neither expected answer.
      std::optional<bool> sawNull;
      data128_t seen{};
      test::TestFunction function([&](bool isNull, const void* value) {
         sawNull = isNull;
         // Runs for NULL as well, so the function must be given 16 readable bytes in that case
         // too.
         std::memcpy(&seen, value, 16);
         return !isNull;
      });
      PreparedRestriction prepared;
      prepare(prepared, block, function.restriction(), uuidType);
      EXPECT_EQ(function.calls, 1u);
      EXPECT_EQ(sawNull, allNull);
      // The function returns true for the value and false for NULL, which become the verdicts
      // every row and no row.
      EXPECT_EQ(prepared.state().opcode, allNull ? 0u : 1u);
      if (!allNull) {
         EXPECT_EQ(seen, (data128_t{7, 8}));
      }
      // An error raised by the function must not escape from the preparation. No verdict is
      // reached then, and the restriction stays a function filter.
      test::TestFunction raising([](bool, const void*) -> bool { test::raiseInTest(); });
      prepare(prepared, block, raising.restriction(), uuidType);
      EXPECT_EQ(prepared.state().opcode, RestrictionOpcode::FunctionFilter);
   }
}

// Every restriction on every block of UUIDs, aclitems and intervals, prepared with the type and without: the rows the
// prepared test keeps are the rows the scan's per-value test accepts.
TEST(Data128RestrictionsTest, PreparedTestsKeepTheRowsOfThePerValueTest) {
   std::vector<data128_t> manyUuids, manyIntervals;
   for (uint64_t i = 0; i < 300; ++i) {
      // 300 distinct values are more than an 8-bit code can number. The second word falls as the
      // first rises, so comparing the words in the wrong order shows up.
      manyUuids.push_back({i * 0x0101010101010101u, ~i});
      // The hours run from -40 to 259 while months and days cycle, so the values are distinct in
      // their bits and neither word alone gives their order by length.
      manyIntervals.push_back(interval(static_cast<int32_t>(i % 3), static_cast<int32_t>(i % 5), static_cast<int64_t>(i) * hour - 40 * hour));
   }
   // Values whose word order, byte order and length order differ.
   const std::vector<data128_t> uuids = {{0x01, 0}, {0x0100, 0}, {0x0100, 2}, {0xFF00000000000000u, 0}, {0x8000, 0x10}, {2, 0}};
   // Includes one day and 24 hours, equal in length with different bits, a negative interval, and
   // one whose day and hours have opposite signs.
   const std::vector<data128_t> intervals = {interval(0, 1, 0), interval(0, 0, 24 * hour), interval(1, 0, 0), interval(0, 0, -hour),
                                             interval(0, -1, 25 * hour), interval(0, 30, 0)};
   struct Dataset {
      const char* name;
      Type type;
      Rows rows;
   };
   // The sets vary the number of distinct values and the presence of NULLs, since both decide
   // which kinds the packer offers. The aclitems reuse the bits of the UUIDs.
   std::vector<Dataset> datasets = {
      {"UUIDs", uuidType, clustered(uuids, 60)},
      {"UUIDs, NULLs", uuidType, clustered(uuids, 60, 4)},
      {"two UUIDs", uuidType, clustered({uuids[1], uuids[3]}, 30)},
      {"one UUID, NULLs", uuidType, clustered({uuids[2]}, 30, 3)},
      {"three UUIDs, NULLs", uuidType, clustered({uuids[0], uuids[2], uuids[4]}, 30, 3)},
      {"many UUIDs, NULLs", uuidType, clustered(manyUuids, 600, 7)},
      {"one UUID", uuidType, clustered({uuids[3]}, 30)},
      {"only NULL", uuidType, clustered({{}}, 30, 1)},
      {"aclitems, NULLs", aclItemType, clustered(uuids, 60, 4)},
      {"intervals", intervalType, clustered(intervals, 60)},
      {"intervals, NULLs", intervalType, clustered(intervals, 60, 5)},
      {"two intervals", intervalType, clustered({intervals[0], intervals[1]}, 30)},
      {"many intervals", intervalType, clustered(manyIntervals, 600)},
      {"one interval", intervalType, clustered({intervals[1]}, 30)},
   };
   // Besides NULL and the two extremes these are values found in some datasets and one, {0x0100,
   // 1}, that falls between two stored UUIDs. The constants go to each dataset whatever its type,
   // because any 128 bits can be asked for.
   std::vector<std::optional<data128_t>> constants = {std::nullopt, data128_t{0, 0}, data128_t{~uint64_t{0}, ~uint64_t{0}}, data128_t{0x0100, 1},
                                                      manyUuids[100], manyIntervals[57]};
   for (const data128_t& v : uuids) constants.push_back(v);
   for (const data128_t& v : intervals) constants.push_back(v);
   const std::vector<std::optional<data128_t>> bounds = {std::nullopt, uuids[1], uuids[3], uuids[5], intervals[0], intervals[2], intervals[3]};

   std::set<CompressionKind> covered;
   for (const Dataset& dataset : datasets) {
      // Gives the order of the column's own type, with intervals as the default branch. It serves
      // both preparations below, with and without the type.
      auto compare = std::function<int(const data128_t&, const data128_t&)>(
         [&](const data128_t& a, const data128_t& b) {
            switch (dataset.type.getTag()) {
               case TypeTag::UUID: return UUIDRuntime::compareUUID(a, b);
               case TypeTag::AclItem: return AclRuntime::compareAclItem(a, b);
               default: return DateTimeRuntime::compareInterval(a, b);
            }
         });
      std::vector<ScanRestriction> restrictions;
      // Modes 1 to 6 take one constant and 7 to 10 two bounds. With 18 constants and 7 bounds that
      // makes 6 * 18 + 4 * 49 = 304 restrictions, among them ranges with NULL bounds and ranges
      // whose lower bound is above the upper.
      for (uint8_t mode = 1; mode <= 6; ++mode)
         for (auto c : constants) restrictions.push_back(makeRestriction<data128_t>(mode, c));
      for (uint8_t mode = 7; mode <= 10; ++mode)
         for (auto a : bounds)
            for (auto b : bounds) restrictions.push_back(makeRestriction<data128_t>(mode, a, b));
      auto offered = test::offeredKinds(test::makeColumn<data128_t>(dataset.type, dataset.rows), static_cast<uint32_t>(dataset.rows.size()));
      for (CompressionKind kind : offered) {
         Block block = packAs(dataset.type, dataset.rows, kind);
         ASSERT_EQ(block.column.kind, kind);
         covered.insert(kind);
         auto stored = test::readStored<data128_t>(block.column, BasicType::Fixed128, dataset.rows);
         // Reused for all restrictions on the block, so state left over from one of them would
         // show up as wrong rows in a later one.
         PreparedRestriction prepared;
         for (const ScanRestriction& r : restrictions) {
            for (std::optional<Type> type : {std::optional(dataset.type), std::optional<Type>()}) {
               prepare(prepared, block, r, type);
               auto kept = test::keptRows<data128_t>(prepared, stored, r, compare);
               // Computed from the original rows, not from the block, so it does not depend on the
               // kind.
               auto expected = test::oracleRows(dataset.rows, r, dataset.type);
               ASSERT_EQ(kept, expected) << dataset.name << ", kind " << kind << (type ? "" : " without the type") << ", mode " << int(r.kind)
                                         << " " << text(r.value1, r.value1IsNull) << " " << text(r.value2, r.value2IsNull) << ": opcode "
                                         << prepared.state().opcode << ", rows " << prepared.scan().rowBegin << " to " << prepared.scan().rowEnd;
            }
         }
      }
   }
   // Guards the table itself: if a change in the packer stopped offering a kind for these
   // datasets, the loop would skip it silently. No truncation kind is in the set.
   EXPECT_EQ(covered, (std::set<CompressionKind>{0, 1, 2, 3, 10, 12, 13, 14, 15, 22, 24, 25, 26, 30, 31, 32, 50, 51}));
}

}
}
