// Tests of the block restriction preparation of Double columns: the exact tests it writes for the cases that pin
// them (f32 storage, both zeros, NaN, the bounds at the block's minimum and maximum, NULL constants), and a
// differential table over blocks of every kind a Double column is stored in, where the rows the prepared test
// keeps must be the rows the scan's per-value test accepts.
#include "rts/datablock/DoubleRestrictions.hpp"

#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/rts/datablock/WideRestrictionTestSupport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <sstream>

namespace norda {
namespace {

using test::makeRestriction;
using test::PreparedRestriction;
using Rows = std::vector<std::optional<double>>;

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
// Nullable even for row sets without NULL. Such sets still pack into the kinds that hold no NULL,
// as 1, 10 and 39 show below.
const Type doubleType(TypeTag::Double, true);

// Lays the values out in equal runs in the order given: 4 values over 40 rows put the second one
// in rows 10 to 19. The row ranges expected below rest on this. With nullEvery 0 no row is NULL,
// with 1 every row is.
Rows clustered(const std::vector<double>& distinct, uint32_t rows, uint32_t nullEvery = 0) { return test::clustered(distinct, rows, nullEvery); }

using Block = test::ForcedBlock;
Block packAs(const Rows& rows, CompressionKind kind) { return test::packAs<double>(doubleType, rows, kind); }

// Starts from all rows of the block on each call, so a range narrowed by the call before does not
// carry over. The entry byte map does stay in the state from one call to the next.
void prepare(PreparedRestriction& prepared, const Block& block, const ScanRestriction& r) {
   prepared.prepare(block.column, r, [](const RestrictionContext& c, MemoryRegion& region) { datablock::prepareDoubleRestriction(c, region); });
}

uint32_t u32(const uint8_t* operand) { return test::readValue<uint32_t>(operand); }
double f64(const uint8_t* operand) { return test::readValue<double>(operand); }
// The pattern that an equality on f32 storage compares. It stands for the constant only when an
// f32 holds it exactly, as with 2.0 and 0.5; 0.1 would be rounded. The zeros are equal but differ
// in their patterns, so a zero constant is expected as an f64 comparison instead.
uint32_t floatBits(double v) { return std::bit_cast<uint32_t>(static_cast<float>(v)); }

// -0.0 == 0 holds, so only the sign bit can tell the two zeros apart in a failure message.
std::string text(std::optional<double> v) {
   if (!v) return "NULL";
   std::ostringstream out;
   out << *v << (std::signbit(*v) && *v == 0 ? " (-0)" : "");
   return out.str();
}

// The cases whose opcode and operands are fixed: one block, one restriction, the test it becomes.
struct ExactCase {
   const char* what;
   Rows rows;
   // The kind the packer is made to use. The same rows give different tests under different kinds:
   // 0.5 in floats is an f32 pattern under kind 39 but code 2 under kind 36.
   CompressionKind kind;
   ScanRestriction restriction;
   // 0 keeps no row, 1 every row and 65 the rows that are not NULL. The tests between are 2 + 7 *
   // operator + layout: 2 is equality, 30 is >= and 37 the closed range, while the layout adds 0
   // for plain values, 4 for 8-bit codes and 6 for 32-bit units. So 30 + 4 is >= on 8-bit codes.
   uint32_t opcode;
   // The first four bytes of operand 1, or its f64, where the case fixes it.
   std::optional<uint32_t> code;
   // Set where the test compares plain f64 values, which is opcode 2 here.
   std::optional<double> value;
};

// Each case packs its own block and prepares one restriction in a fresh state, so no case depends
// on the one before it.
TEST(DoubleRestrictionsTest, CasesWithFixedTests) {
   // Each of these values is exactly an f32, which is what lets the packer offer the f32 kinds 36,
   // 39 and 43 for them.
   const Rows floats = clustered({-2.5, -1, 0.5, 2, 3.25}, 50);
   const Rows floatsWithNull = clustered({-2.5, -1, 0.5, 2, 3.25}, 50, 5);
   // 0.1 and 0.2 are no f32 values and 1e300 lies beyond the f32 range, so these rows need f64
   // storage or f64 dictionary entries.
   const Rows doubles = clustered({-0.1, 0.1, 0.2, 1, 1e300}, 50);
   const Rows doublesWithNull = clustered({-0.1, 0.1, 0.2, 1, 1e300}, 50, 5);
   // NaN sorts above every number, so the entries 0.1, 1 and NaN have the codes 0, 1 and 2. That
   // is why > 1.0 keeps the codes from 2 on, and why NaN as a constant is simply code 2.
   const Rows withNaN = clustered({0.1, 1, nan}, 30);
   // The sentinel the packer chooses for a nullable f32 column whose values avoid it: +infinity.
   const Rows floatsWithNullSentinel = clustered({-2.5, -1, 0.5, 2, 3.25}, 50, 5);
   // Codes follow the sorted entries: -0.1, 0.1, 0.2, 1 and 1e300 in doubles are 0 to 4, so [0.2,
   // 0.2] becomes equality with code 2. [1e300, 1e300] starts at the last code, so its upper bound
   // falls away and >= 4 remains. In a nullable dictionary NULL is code 0 and the values begin at
   // 1, so even a range over all values must exclude code 0. The two zeros are separate entries,
   // codes 1 and 2 after -1, so a zero constant becomes a closed range beginning at 1.
   std::vector<ExactCase> cases = {
      {"f32 storage, 2.0 as its f32 pattern", floats, 39, makeRestriction<double>(1, 2.0), 2 + 6, floatBits(2.0), {}},
      {"f32 storage, 0.1 is no f32", clustered({-1, 0.5, 2}, 30), 39, makeRestriction<double>(1, 0.1), 0, {}, {}},
      {"f32 storage, -0.0 compares as a value", clustered({-1, 0, 2}, 30), 39, makeRestriction<double>(1, -0.0), 2, {}, -0.0},
      {"nullable f32 storage, 0.5 as its pattern", floatsWithNull, 43, makeRestriction<double>(1, 0.5), 2 + 6, floatBits(0.5), {}},
      {"nullable f32 storage, 0.1 is no f32", clustered({-1, 0.5, 2}, 30, 4), 43, makeRestriction<double>(1, 0.1), 0, {}, {}},
      {"nullable f32 storage, -0.0", clustered({-1, 0, 2}, 30, 4), 43, makeRestriction<double>(1, -0.0), 2, {}, -0.0},
      {"nullable f32 storage, the NULL rows by the sentinel's pattern", floatsWithNullSentinel, 43,
       makeRestriction<double>(2, std::nullopt), 2 + 6, floatBits(inf), {}},
      {"nullable f64 storage, the NULL rows by the sentinel", doublesWithNull, 22, makeRestriction<double>(2, std::nullopt), 2, {}, inf},
      {">= the minimum on a dictionary: every row", doubles, 1, makeRestriction<double>(6, -0.1), 1, {}, {}},
      {">= the minimum on a nullable dictionary: code 1 on", doublesWithNull, 13, makeRestriction<double>(6, -0.1), 30 + 4, 1, {}},
      {"> the maximum: no row", doubles, 1, makeRestriction<double>(5, 1e300), 0, {}, {}},
      {"> a number when the block holds NaN", withNaN, 1, makeRestriction<double>(5, 1.0), 30 + 4, 2, {}},
      {"[a, a] inside, on a dictionary holding a: its code", doubles, 1, makeRestriction<double>(7, 0.2, 0.2), 2 + 4, 2, {}},
      {"[max, max] on a dictionary: from its code on", doubles, 1, makeRestriction<double>(7, 1e300, 1e300), 30 + 4, 4, {}},
      {"[a, b) between the same two entries: no row", doubles, 1, makeRestriction<double>(9, 0.3, 0.5), 0, {}, {}},
      {"<= NaN on f64 storage: every row", doubles, 10, makeRestriction<double>(4, nan), 1, {}, {}},
      {"<= NaN on nullable f64 storage: the rows not NULL", doublesWithNull, 22, makeRestriction<double>(4, nan), 65, {}, {}},
      {"all NULL, a range: no row", clustered({0}, 20, 1), 12, makeRestriction<double>(3, 5.0), 0, {}, {}},
      {"all NULL without summary, a range: no row", clustered({0}, 20, 1), 51, makeRestriction<double>(7, -inf, inf), 0, {}, {}},
      {"NULL in mode 2 on a nullable dictionary: code 0", doublesWithNull, 13, makeRestriction<double>(2, std::nullopt), 2 + 4, 0, {}},
      {"NULL in mode 2 on a dictionary without NULL: no row", doubles, 1, makeRestriction<double>(2, std::nullopt), 0, {}, {}},
      {"NULL in mode 1: no row", doublesWithNull, 13, makeRestriction<double>(1, std::nullopt), 0, {}, {}},
      {"NaN on a dictionary whose last entry is NaN: its code", withNaN, 1, makeRestriction<double>(1, nan), 2 + 4, 2, {}},
      {"NaN when the block's maximum is a number: no row", doubles, 10, makeRestriction<double>(1, nan), 0, {}, {}},
      {"NaN on f64 storage holding NaN: the NaN rows", withNaN, 10, makeRestriction<double>(1, nan), 2, {}, nan},
      {"zero on a dictionary of both zeros: the codes of both", clustered({-1, -0.0, 0.0, 2}, 40), 1, makeRestriction<double>(1, 0.0),
       37 + 4, 1, {}},
      {"a constant of f32 entries: its code", floats, 36, makeRestriction<double>(1, 0.5), 2 + 4, 2, {}},
      {"a constant between f32 entries: no row", floats, 36, makeRestriction<double>(1, 0.75), 0, {}, {}},
      {"a constant above the last entry: no row", floats, 36, makeRestriction<double>(1, 4.0), 0, {}, {}},
      {"a single value in the summary, equal", clustered({2.5}, 20), 0, makeRestriction<double>(1, 2.5), 1, {}, {}},
      {"a single value in the data, not equal", clustered({2.5}, 20), 50, makeRestriction<double>(1, 2.0), 0, {}, {}},
      {"a single value in the data, NULL in mode 2", clustered({2.5}, 20), 50, makeRestriction<double>(2, std::nullopt), 0, {}, {}},
      {"all NULL, NULL in mode 2: every row", clustered({0}, 20, 1), 51, makeRestriction<double>(2, std::nullopt), 1, {}, {}},
      {"mode 0: no row", doubles, 10, makeRestriction<double>(0, 1.0), 0, {}, {}},
      {"a mode above 13: no row", doubles, 10, makeRestriction<double>(14, 1.0), 0, {}, {}},
      {"two columns compared: every row here", doubles, 1, makeRestriction<double>(13, 1.0), 1, {}, {}},
   };
   for (const ExactCase& c : cases) {
      SCOPED_TRACE(c.what);
      Block block = packAs(c.rows, c.kind);
      // On a block of another kind the expected opcode would describe the wrong layout, so the
      // test stops here.
      ASSERT_EQ(block.column.kind, c.kind);
      PreparedRestriction prepared;
      prepare(prepared, block, c.restriction);
      const ScanRestrictionState& state = prepared.state();
      EXPECT_EQ(state.opcode, c.opcode);
      if (c.code) {
         // Codes are written to the operand as 32-bit numbers even when the rows hold 8-bit codes,
         // so one read serves codes and f32 patterns alike.
         EXPECT_EQ(u32(state.operand1), *c.code);
      }
      if (c.value) {
         // The type's own equality is needed because one case expects NaN, which == never finds
         // equal to itself. It does not separate the zeros, so the sign is compared on the next
         // line.
         EXPECT_TRUE(TypeInfo<double>::equal(f64(state.operand1), *c.value));
         EXPECT_EQ(std::signbit(f64(state.operand1)), std::signbit(*c.value));
      }
      // A test that keeps no row must also empty the candidate range, and as exactly [0, 0), not
      // just any range whose begin equals its end.
      if (c.opcode == 0) {
         EXPECT_EQ(prepared.scan().rowBegin, 0u);
         EXPECT_EQ(prepared.scan().rowEnd, 0u);
      }
      EXPECT_EQ(state.secondFlag, 0);
      // Only the uncompressed nullable kinds mark NULL rows by a sentinel and need the flag, which
      // makes an equality keep the NULL rows instead of skipping them. In a dictionary NULL has
      // its own code, so mode 2 on kind 13 is a plain equality with code 0 and leaves the flag at
      // 0.
      bool nullRows = c.restriction.value1IsNull && c.restriction.kind == 2 && (c.kind == 22 || c.kind == 43);
      EXPECT_EQ(state.nullMatch, nullRows ? 1 : 0);
   }
}

TEST(DoubleRestrictionsTest, SentinelConstantOnFloatStorageFindsNoRowAndClearsTheNullMatch) {
   Block block = packAs(clustered({-2.5, 0.5, 2}, 30, 4), 43);
   ASSERT_EQ(block.column.kind, 43u);
   // The summary holds the sentinel directly behind the minimum and maximum, as an f64 even though
   // this block's rows are f32.
   double sentinel = test::readValue<double>(block.column.summary.start + TypeInfo<double>::smaSize);
   PreparedRestriction prepared;
   // The NULL rows store this very value. Mode 1 asks for rows that equal it, and a NULL row never
   // does, so neither the sentinel's pattern nor the null match may let those rows through.
   prepare(prepared, block, makeRestriction<double>(1, sentinel));
   EXPECT_EQ(prepared.state().opcode, 0u);
   EXPECT_EQ(prepared.state().nullMatch, 0);
   EXPECT_EQ(prepared.scan().rowEnd, 0u);
}

// An equality narrows the candidate rows to its value's position-index entry; a constant inside the block's
// range whose entry is empty leaves none and still writes its test.
TEST(DoubleRestrictionsTest, EqualityNarrowsTheCandidateRows) {
   // Ten rows per value: -1 in rows 0 to 9, 2 in 10 to 19, 1e20 in 20 to 29 and 1e100 in 30 to 39.
   Rows rows = clustered({-1, 2, 1e20, 1e100}, 40);
   Block block = packAs(rows, 10);
   PreparedRestriction prepared;
   prepare(prepared, block, makeRestriction<double>(1, 2.0));
   EXPECT_EQ(prepared.scan().rowBegin, 10u);
   EXPECT_EQ(prepared.scan().rowEnd, 20u);
   EXPECT_EQ(prepared.state().opcode, 2u);
   // 1e10 lies between the minimum -1 and the maximum 1e100, so the bounds cannot rule it out;
   // only its empty position-index entry shows that no row has it.
   prepare(prepared, block, makeRestriction<double>(1, 1e10));
   EXPECT_EQ(prepared.scan().rowBegin, prepared.scan().rowEnd);
   EXPECT_EQ(prepared.state().opcode, 2u);
   // The entry intersects the rows an earlier restriction left; none in common leaves [0, 0).
   prepared.prepareWithin(15, 40, block.column, makeRestriction<double>(1, 2.0),
                          [](const RestrictionContext& c, MemoryRegion& region) { datablock::prepareDoubleRestriction(c, region); });
   // The entry's rows [10, 20) and the remaining rows [15, 40) have [15, 20) in common.
   EXPECT_EQ(prepared.scan().rowBegin, 15u);
   EXPECT_EQ(prepared.scan().rowEnd, 20u);
   prepared.prepareWithin(25, 40, block.column, makeRestriction<double>(1, 2.0),
                          [](const RestrictionContext& c, MemoryRegion& region) { datablock::prepareDoubleRestriction(c, region); });
   // [10, 20) and [25, 40) do not meet. Taking the larger begin and the smaller end would give 25
   // and 20, so the result has to be put back to [0, 0).
   EXPECT_EQ(prepared.scan().rowBegin, 0u);
   EXPECT_EQ(prepared.scan().rowEnd, 0u);
   // Both zeros share one entry.
   Block zeros = packAs(clustered({-1, -0.0, 0.0, 3}, 40), 10);
   prepare(prepared, zeros, makeRestriction<double>(1, 0.0));
   // -0.0 fills rows 10 to 19 and 0.0 rows 20 to 29. The constant 0.0 must keep both runs, as the
   // two compare equal.
   EXPECT_EQ(prepared.scan().rowBegin, 10u);
   EXPECT_EQ(prepared.scan().rowEnd, 30u);
}

TEST(DoubleRestrictionsTest, SingleValueCallsTheFunctionOnceAndLeavesARaisingCallToTheRows) {
   // Kinds 0 and 50 hold one value for all rows, in the summary or in the data; 12 and 51 hold
   // only NULL, with and without a summary. One answer of the function therefore decides the whole
   // block.
   for (CompressionKind kind : {0u, 50u, 12u, 51u}) {
      SCOPED_TRACE(kind);
      bool allNull = kind == 12 || kind == 51;
      Block block = packAs(allNull ? clustered({0}, 20, 1) : clustered({2.5}, 20), kind);
      ASSERT_EQ(block.column.kind, kind);
      for (bool answer : {false, true}) {
         // Empty until the function runs, so the check below also fails if the function was never
         // called.
         std::optional<bool> sawNull;
         double seen = 0;
         test::TestFunction function([&](bool isNull, const void* value) {
            sawNull = isNull;
            if (!isNull) std::memcpy(&seen, value, 8);
            return answer;
         });
         PreparedRestriction prepared;
         prepare(prepared, block, function.restriction());
         EXPECT_EQ(function.calls, 1u);
         EXPECT_EQ(sawNull, allNull);
         if (!allNull) {
            EXPECT_EQ(seen, 2.5);
         }
         // The answer becomes the test for the whole block: true keeps every row, false none. No
         // row is left to ask the function, which is why no entry byte map is made either.
         EXPECT_EQ(prepared.state().opcode, answer ? 1u : 0u);
         EXPECT_EQ(prepared.state().entryByteMap, nullptr);
      }
      // The preparation must not pass the error on: it keeps all 20 rows and leaves the function
      // to them, so the error is raised only if a row really reaches this restriction.
      test::TestFunction raising([](bool, const void*) -> bool { test::raiseInTest(); });
      PreparedRestriction prepared;
      prepare(prepared, block, raising.restriction());
      EXPECT_EQ(prepared.state().opcode, RestrictionOpcode::FunctionFilter);
      EXPECT_EQ(prepared.scan().rowEnd, 20u);
   }
}

TEST(DoubleRestrictionsTest, FunctionOnDictionaryGetsAZeroedEntryByteMapKeptAcrossBlocks) {
   test::TestFunction function([](bool, const void*) { return true; });
   PreparedRestriction prepared;
   Block small = packAs(clustered({1, 2, 3}, 30), 1);
   prepare(prepared, small, function.restriction());
   EXPECT_EQ(prepared.state().opcode, RestrictionOpcode::FunctionFilter);
   ASSERT_NE(prepared.state().entryByteMap, nullptr);
   // The map has one byte per dictionary entry, here for 1, 2 and 3. The capacity may be larger,
   // so only the lower bound is checked.
   EXPECT_GE(prepared.state().entryByteMapCapacity, 3u);
   uint8_t* map = prepared.state().entryByteMap;
   // Stands for the marks a scan leaves in the map. Left in place, they would be taken as answers
   // for the entries of the next block.
   std::memset(map, 2, 3);
   prepare(prepared, small, function.restriction());
   EXPECT_EQ(prepared.state().entryByteMap, map);
   // The or of the three bytes is 0 only if each of them was zeroed again, although the map itself
   // was kept.
   EXPECT_EQ(map[0] | map[1] | map[2], 0);
   std::vector<double> many;
   // 300 distinct values exceed the 256 that 8-bit codes can number, so the block gets 16-bit
   // codes (kind 2) and needs a larger map than the first one.
   for (int i = 0; i < 300; ++i) many.push_back(i * 0.1);
   Block large = packAs(clustered(many, 600), 2);
   ASSERT_EQ(large.column.kind, 2u);
   prepare(prepared, large, function.restriction());
   EXPECT_GE(prepared.state().entryByteMapCapacity, 300u);
   // On a dictionary the preparation only provides the map; calling the function is left to the
   // scan of the rows.
   EXPECT_EQ(function.calls, 0u);
}

// Areas smaller than the fields a preparation reads (a damaged block) are reported, never read past.
TEST(DoubleRestrictionsTest, AreasTooSmallForTheirFieldsAreReportedAsDamage) {
   Block block = packAs(clustered({1, 2, 3}, 30, 4), 13);
   ASSERT_EQ(block.column.kind, 13u);
   struct Case {
      const char* what;
      ScanRestriction restriction;
      DataBlock::Area DataBlock::ColumnView::*area;
      uint64_t size;
   };
   // Each size ends the area before the named field is complete: 12 bytes hold one f64 and half of
   // the next, and 16 bytes of dictionary hold two entries where the block has three values. The
   // constants lead the preparation to that field: 2.0 lies inside [1, 3], so the equality goes on
   // to the position index, and > 1.0 has to be translated into codes.
   for (const Case& c : {Case{"the summary's minimum and maximum", makeRestriction<double>(1, 2.0), &DataBlock::ColumnView::summary, 12},
                         Case{"the position index", makeRestriction<double>(1, 2.0), &DataBlock::ColumnView::summary, 1000},
                         Case{"the entry count", makeRestriction<double>(5, 1.0), &DataBlock::ColumnView::summary, 16408},
                         Case{"the dictionary", makeRestriction<double>(5, 1.0), &DataBlock::ColumnView::dictionary, 16}}) {
      SCOPED_TRACE(c.what);
      // Only the size in the copied view shrinks, while the bytes behind it stay as they were. The
      // damage can thus be noticed only by checking the size before the read.
      Block damaged = block;
      (damaged.column.*c.area).size = c.size;
      PreparedRestriction prepared;
      test::expectRuntimeError([&] { prepare(prepared, damaged, c.restriction); }, "XX001",
                               "The Norda database is physically corrupted: Norda detected an invalid "
                               "`ObjectStore.BlockPartition.DataBlock.AreaSize` record.");
   }
}

// An entry byte map whose allocation fails leaves the state without a map (the old one was given back), so that
// releasing the scan's maps frees nothing twice.
TEST(DoubleRestrictionsTest, FailedEntryByteMapLeavesNoFreedMapInTheState) {
   Block block = packAs(clustered({1, 2, 3}, 30), 1);
   test::TestFunction function([](bool, const void*) { return true; });
   // Limits the region to 1 MiB, which is ample for the three-byte map of the first preparation.
   PreparedRestriction prepared(uint64_t{1} << 20);
   prepare(prepared, block, function.restriction());
   ASSERT_NE(prepared.state().entryByteMap, nullptr);
   // The same block claiming more entries than the region may hold.
   std::vector<uint8_t> summary(block.column.summary.start, block.column.summary.start + block.column.summary.size);
   // 2^24 entries ask for a map of 16 MiB, sixteen times what the region may hold.
   uint32_t entries = 1u << 24;
   std::memcpy(summary.data() + TypeInfo<double>::valueCountOffset, &entries, 4);
   Block claiming = block;
   claiming.column.summary.start = summary.data();
   EXPECT_THROW(prepare(prepared, claiming, function.restriction()), std::bad_alloc);
   // Pointer and capacity must be reset together, because a map is given back by both.
   EXPECT_EQ(prepared.state().entryByteMap, nullptr);
   EXPECT_EQ(prepared.state().entryByteMapCapacity, 0u);
}

// Join keys are tested per row (with the entry byte map on a dictionary); a single-value block whose key type is of
// another class keeps its rows, as the join decides them, without reading the table.
TEST(DoubleRestrictionsTest, JoinKeysAreLeftToTheRowsExceptWhereTheKeyClassDiffers) {
   Type integerKey(TypeTag::Integer, false);
   ScanRestriction r{};
   // In this mode the values are no constants: value1 holds the pointer to the join's table and
   // value2 the pointer to the key's type.
   r.kind = ScanRestriction::HashProbe;
   // With a null table, a preparation that looked up a key would crash instead of passing
   // unnoticed.
   const void* noTable = nullptr;
   const Type* key = &integerKey;
   std::memcpy(r.value1, &noTable, sizeof(noTable));
   std::memcpy(r.value2, &key, sizeof(key));
   struct Case {
      Rows rows;
      CompressionKind kind;
      uint32_t opcode;
      bool map;
   };
   // The first two blocks hold several values, so their rows are left to the join key test, with a
   // map only where there is a dictionary. The last two could be decided once, but a Double cannot
   // be looked up among integer keys, so all rows are kept and the join itself drops those without
   // a partner.
   for (const Case& c : {Case{clustered({1, 2, 3}, 30), 1, RestrictionOpcode::JoinKeyFilter, true},
                         Case{clustered({1, 2, 3}, 30, 4), 22, RestrictionOpcode::JoinKeyFilter, false},
                         Case{clustered({2.5}, 30), 0, RestrictionOpcode::AllRows, false},
                         Case{clustered({0}, 30, 1), 51, RestrictionOpcode::AllRows, false}}) {
      SCOPED_TRACE(c.kind);
      Block block = packAs(c.rows, c.kind);
      ASSERT_EQ(block.column.kind, c.kind);
      PreparedRestriction prepared;
      prepare(prepared, block, r);
      EXPECT_EQ(prepared.state().opcode, c.opcode);
      EXPECT_EQ(prepared.state().entryByteMap != nullptr, c.map);
      // The operands and flags are the restriction's business here: untouched.
      EXPECT_EQ(prepared.state().operand1[0], 0xA5);
      // The test support fills the state with patterns before the preparation, 0xA5 in the
      // operands and 0x5A here. Finding them unchanged shows that nothing was written.
      EXPECT_EQ(prepared.state().nullMatch, 0x5A);
      EXPECT_EQ(prepared.scan().rowEnd, 30u);
   }
}

// Every restriction on every block: the rows the prepared test keeps in the candidate range are exactly the rows
// whose values the scan's per-value test accepts.
TEST(DoubleRestrictionsTest, PreparedTestsKeepTheRowsOfThePerValueTest) {
   // A float on purpose: 1e30 as a double is no f32 value, so it would force the f32 datasets into
   // f64 storage. The constants use the same variable and therefore hit the stored value exactly.
   const float big = 1e30f;
   std::vector<double> halves, tenths;
   // halves runs from -40 to 109.5 in steps an f32 holds exactly, tenths needs f64. With 300
   // distinct values each, both need codes wider than 8 bits.
   for (int i = 0; i < 300; ++i) halves.push_back(i * 0.5 - 40), tenths.push_back(i * 0.1 - 7);
   struct Dataset {
      const char* name;
      Rows rows;
   };
   // The number of distinct values steers the code width, and NULL counts as one more entry: one
   // value with NULLs fits 1-bit codes, three values with NULLs just fit 2-bit ones.
   std::vector<Dataset> datasets = {
      {"f32 values", clustered({-inf, -2.5, -1, -0.0, 0.0, 0.5, 1, 2, 3.25, big, inf}, 220)},
      {"f32 values, NULLs", clustered({-inf, -2.5, -1, -0.0, 0.0, 0.5, 1, 2, 3.25, big, inf}, 220, 6)},
      {"f64 values", clustered({-1e300, -0.1, -0.0, 0.0, 4.9e-324, 0.1, 0.2, 1, 1e300, nan}, 200)},
      {"f64 values, NULLs", clustered({-1e300, -0.1, -0.0, 4.9e-324, 0.1, 0.2, 1, 1e300, nan}, 200, 5)},
      {"two values", clustered({0.1, nan}, 40)},
      {"two values, NULLs", clustered({0.1, 1}, 40, 3)},
      {"three f32 values, NULLs", clustered({1.5, 2.5, 4}, 40, 4)},
      {"f32 values, wide codes", clustered(halves, 600)},
      {"f32 values, wide codes, NULLs", clustered(halves, 600, 11)},
      {"two f32 values", clustered({1.5, -3}, 40)},
      {"three f32 values", clustered({1.5, 2.5, 4}, 40)},
      {"one value, NULLs", clustered({2.5}, 30, 4)},
      {"f64 values, wide codes, NULLs", clustered(tenths, 600, 9)},
      {"one value", clustered({2.5}, 30)},
      {"only NaN", clustered({nan}, 30)},
      {"only NULL", clustered({0}, 30, 1)},
   };
   // Besides values the blocks hold, there are some that fall between entries, such as 0.75, and
   // some beyond a block's maximum, such as 150 above the 109.5 of the wide-code f32 rows.
   const std::vector<std::optional<double>> constants = {std::nullopt, -inf, -1e300, -2.5, -1, -0.1, -0.0, 0.0, 4.9e-324, 0.1,
                                                         0.5, 0.75, 1, 1.5, 2, 2.5, 3.25, 4, 150, big, 1e300, inf, nan};
   // Shorter than the list above because every pair is used: 10 * 10 bounds in four modes are
   // already 400 restrictions.
   const std::vector<std::optional<double>> bounds = {std::nullopt, -inf, -1, -0.0, 0.1, 1, 2.5, 1e300, inf, nan};
   std::vector<ScanRestriction> restrictions;
   for (uint8_t mode = 1; mode <= 6; ++mode)
      for (auto c : constants) restrictions.push_back(makeRestriction<double>(mode, c));
   // The pairs include reversed bounds, such as 2.5 to -1, which no row satisfies, and equal ones,
   // which only the closed range can satisfy.
   for (uint8_t mode = 7; mode <= 10; ++mode)
      for (auto a : bounds)
         for (auto b : bounds) restrictions.push_back(makeRestriction<double>(mode, a, b));
   test::TestFunction function([](bool isNull, const void* value) {
      double v;
      std::memcpy(&v, value, 8);
      return isNull || std::isnan(v) || v > 1;
   });
   restrictions.push_back(function.restriction());
   // The built-in < and == are false for NaN. The comparison needs an order in which NaN equals
   // itself and lies above every number, as the restrictions assume.
   auto compare = std::function<int(const double&, const double&)>([](const double& a, const double& b) { return NumericRuntime::compareDouble(a, b); });

   std::set<CompressionKind> covered;
   for (const Dataset& dataset : datasets) {
      auto offered = test::offeredKinds(test::makeColumn<double>(doubleType, dataset.rows), static_cast<uint32_t>(dataset.rows.size()));
      for (CompressionKind kind : offered) {
         Block block = packAs(dataset.rows, kind);
         ASSERT_EQ(block.column.kind, kind);
         covered.insert(kind);
         auto stored = test::readStored<double>(block.column, BasicType::Double, dataset.rows);
         // One state serves all restrictions of the block, so flags, operands or a map left by one
         // of them would show up as wrong rows in the next.
         PreparedRestriction prepared;
         for (const ScanRestriction& r : restrictions) {
            prepare(prepared, block, r);
            auto kept = test::keptRows<double>(prepared, stored, r, compare);
            // Computed from the rows before packing and without the prepared state, so a fault in
            // the block's translation cannot hide on both sides of the comparison.
            auto expected = test::oracleRows(dataset.rows, r, doubleType);
            ASSERT_EQ(kept, expected) << dataset.name << ", kind " << kind << ", mode " << int(r.kind) << " "
                                      << text(r.value1IsNull ? std::nullopt : std::optional(f64(r.value1))) << " "
                                      << text(r.value2IsNull ? std::nullopt : std::optional(f64(r.value2))) << ": opcode "
                                      << prepared.state().opcode << ", rows " << prepared.scan().rowBegin << " to " << prepared.scan().rowEnd;
            // The function restriction, whose mode lies above this bound, is exempt because its
            // preparation leaves the flags as they were.
            if (r.kind <= ScanRestriction::BetweenOpen) {
               EXPECT_EQ(prepared.state().secondFlag, 0);
            }
         }
      }
   }
   // Every kind a Double column is stored in.
   EXPECT_EQ(covered, (std::set<CompressionKind>{0, 1, 2, 3, 10, 12, 13, 14, 15, 22, 24, 25, 26, 30, 31, 32, 36, 37, 38, 39, 40, 41,
                                                  42, 43, 44, 45, 46, 47, 48, 49, 50, 51}));
}

}
}
