// Tests of matching prepared restrictions over a block's rows: the code tests of every code width and operator
// against a row-by-row evaluation of the opcode, the value matchers against the rows as they were packed, and the
// range scan's resumption, buffer and midpoint rules.
#include "rts/types/CompactLayout.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/datablock/DataBlockScan.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"
#include "rts/operator/HashTable.hpp"
#include "rts/runtime/kernel/HashTableKeyProbe.hpp"
#include "rts/runtime/kernel/TupleHash.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"

#include "test/infra/util/SeedTestSupport.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"
#include "test/rts/datablock/DataBlockTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>

namespace norda {
namespace {

using namespace RestrictionOpcode;

// The scan state of a block with the prepared states of count restrictions behind it.
class Prepared {
   public:
   Prepared(uint32_t count, uint32_t rowBegin, uint32_t rowEnd) : words(RestrictionScanState::bytes(count) / 8), restrictions(count) {
      scan().rowBegin = rowBegin;
      scan().rowEnd = rowEnd;
      for (uint32_t i = 0; i < count; ++i) (*this)[i].opcode = AllRows;
   }
   RestrictionScanState& scan() { return *reinterpret_cast<RestrictionScanState*>(words.data()); }
   ScanRestrictionState& operator[](uint32_t i) { return scan().restrictionStates()[i]; }
   uint32_t count() const { return static_cast<uint32_t>(restrictions.size()); }

   // A test of operator op (0 to 8) on layout with its two constants.
   void set(uint32_t i, uint32_t op, uint32_t layout, uint64_t lo, uint64_t hi = 0) {
      (*this)[i].opcode = Equal + 7 * op + layout;
      std::memcpy((*this)[i].operand1, &lo, sizeof lo);
      std::memcpy((*this)[i].operand2, &hi, sizeof hi);
   }

   std::vector<uint32_t> refine(const test::PackedBlock& block, const Type* types, std::vector<uint32_t> rows, uint32_t first = 0) {
      const uint32_t n = DataBlockScan::refineMatches(block.handle, types, restrictions.data(), first, count(), scan(), rows.data(),
                                                      static_cast<uint32_t>(rows.size()));
      rows.resize(n);
      return rows;
   }

   // Every row findMatches gives from start on, by calls with the given capacity; checks the rules of each call.
   std::vector<uint32_t> findAll(const test::PackedBlock& block, const Type* types, uint32_t capacity, uint32_t start) {
      std::vector<uint32_t> rows;
      std::vector<uint32_t> output(capacity + 1);
      uint32_t position = start;
      // Each call either returns rows or ends the range, so the calls are bounded by the rows.
      for (uint64_t calls = 0; calls <= uint64_t{scan().rowEnd} + 2; ++calls) {
         const uint32_t before = std::max(position, scan().rowBegin);
         output[capacity] = 0xDEADBEEF;
         const uint32_t n =
            DataBlockScan::findMatches(block.handle, types, restrictions.data(), count(), scan(), output.data(), capacity, &position);
         EXPECT_LE(n, capacity);
         EXPECT_EQ(output[capacity], 0xDEADBEEFu) << "written past the capacity";
         EXPECT_GE(position, before);
         for (uint32_t i = 0; i < n; ++i) {
            EXPECT_GE(output[i], before);
            EXPECT_LT(output[i], position);
            rows.push_back(output[i]);
         }
         if (n == 0) {
            EXPECT_TRUE(capacity == 0 || position >= scan().rowEnd) << "a call returned nothing before the range ended";
            return rows;
         }
      }
      ADD_FAILURE() << "findMatches did not end the range";
      return rows;
   }

   std::vector<uint64_t> words;
   std::vector<ScanRestriction> restrictions;
};

// Picks the candidate of one compression kind (the cheapest when the packer proposes none of it).
DataBlock::CompressorChooser kindOnly(CompressionKind kind) {
   return [kind](const DataBlock::CompressorBase* const* candidates, const uint64_t* costs, uint32_t count) {
      for (uint32_t j = 0; j < count; ++j)
         if (candidates[j]->getKind() == kind) return j;
      return DataBlock::chooseCheapestCompressor(candidates, costs, count);
   };
}

// The opcode evaluated on one code as it reads: plain unsigned comparisons of the code with the constants' low bits.
bool naiveCodeTest(const ScanRestrictionState& s, uint64_t code) {
   if (s.opcode == AllRows) return true;
   if (s.opcode == NoRows || s.opcode > FunctionFilter) return false;
   const uint32_t op = (s.opcode - 2) / 7, layout = (s.opcode - 2) % 7;
   const uint64_t mask = layout <= 4 ? 0xFF : layout == 5 ? 0xFFFF : 0xFFFFFFFF;
   uint64_t lo, hi;
   std::memcpy(&lo, s.operand1, 8);
   std::memcpy(&hi, s.operand2, 8);
   lo &= mask;
   hi &= mask;
   switch (op) {
      case 0: return code == lo;
      case 1: return code < lo;
      case 2: return code <= lo;
      case 3: return code > lo;
      case 4: return code >= lo;
      case 5: return lo <= code && code <= hi;
      case 6: return lo < code && code <= hi;
      case 7: return lo <= code && code < hi;
      default: return lo < code && code < hi;
   }
}

// A column of int32 values stored under one kind whose data area holds one code or offset per row, with the
// codes as its compressor (or, for offsets, the area itself) gives them.
struct CodedColumn {
   test::PackedBlock block;
   std::vector<uint64_t> codes;
   uint32_t layout;
};

struct CodeKind {
   CompressionKind kind;
   uint32_t layout;
   bool nullable;
   bool dictionary;
};

// Dictionary codes of 1 to 32 bits, nullable or not, and the 8-, 16- and 32-bit offsets of truncation.
const CodeKind codeKinds[] = {
   {24, 1, false, true}, {25, 2, false, true}, {26, 3, false, true}, {1, 4, false, true},  {2, 5, false, true},
   {3, 6, false, true},  {30, 1, true, true},  {31, 2, true, true},  {32, 3, true, true},  {13, 4, true, true},
   {14, 5, true, true},  {15, 6, true, true},  {7, 4, false, false}, {8, 5, false, false}, {9, 6, false, false},
   {19, 4, true, false}, {20, 5, true, false}, {21, 6, true, false},
};

const Type integerType(TypeTag::Integer, true);

CodedColumn codedColumn(const CodeKind& k, uint32_t rows, std::mt19937_64& random) {
   const uint32_t bits = k.layout == 1 ? 1 : k.layout == 2 ? 2 : k.layout == 3 ? 4 : k.layout == 4 ? 8 : k.layout == 5 ? 16 : 32;
   // Dictionary codes: as many distinct values as the codes hold (at most 600). Offsets: values spread over the
   // widest span the width holds, both ends present so that the width is needed.
   const uint64_t distinct = std::min<uint64_t>(uint64_t{1} << std::min(bits, 10u), 600) - (k.nullable ? 1 : 0);
   const uint64_t span = (uint64_t{1} << bits) - 1 - (k.nullable ? 1 : 0);
   std::vector<std::optional<int32_t>> values;
   for (uint32_t r = 0; r < rows; ++r) {
      if (k.nullable && random() % 5 == 0) {
         values.push_back(std::nullopt);
         continue;
      }
      const uint64_t offset = k.dictionary ? (random() % distinct) * 1000 : random() % (span + 1);
      values.push_back(static_cast<int32_t>(static_cast<uint32_t>(INT32_MIN + offset)));
   }
   // A nullable kind needs a NULL and a value.
   if (k.nullable) values[rows - 1] = std::nullopt, values[0] = INT32_MIN;
   if (!k.dictionary && rows > 2) values[0] = INT32_MIN, values[1] = static_cast<int32_t>(static_cast<uint32_t>(INT32_MIN + span));
   CodedColumn column{test::packColumns({test::makeColumn<int32_t>(integerType, values)}, false, rows, DataBlock::TupleOrder::Keep, 0, 0,
                                        kindOnly(k.kind)),
                      {},
                      k.layout};
   const DataBlock::ColumnView view = column.block.column(0);
   EXPECT_EQ(view.kind, k.kind);
   if (k.dictionary) {
      std::vector<uint32_t> codes(rows);
      DataBlockScan::readCodeRange(column.block.handle, 0, integerType, 0, rows, codes.data());
      column.codes.assign(codes.begin(), codes.end());
   } else {
      const uint32_t width = bits / 8;
      for (uint32_t r = 0; r < rows; ++r) {
         uint32_t offset = 0;
         std::memcpy(&offset, view.data.start + uint64_t{r} * width, width);
         column.codes.push_back(offset);
      }
   }
   return column;
}

// A constant for a code test: a code of the column, one beside it, the ends of the layout, or any bits at all.
uint64_t someConstant(const CodedColumn& column, std::mt19937_64& random) {
   const uint64_t code = column.codes[random() % column.codes.size()];
   switch (random() % 6) {
      case 0: return code;
      case 1: return code + 1;
      case 2: return code - 1;
      case 3: return 0;
      case 4: return random();
      default: return column.layout <= 4 ? 0xFF : column.layout == 5 ? 0xFFFF : 0xFFFFFFFF;
   }
}

TEST(RestrictionMatchingTest, CodeTestsAgreeWithRowByRowEvaluation) {
   test::TestSeed seed(41);
   std::mt19937_64 random(seed.value);
   for (const CodeKind& k : codeKinds) {
      for (uint32_t rows : {k.nullable ? 2u : 1u, 9u, 130u, 1000u + static_cast<uint32_t>(random() % 700)}) {
         CodedColumn column = codedColumn(k, rows, random);
         for (int round = 0; round < 60; ++round) {
            const uint32_t restrictionCount = 1 + static_cast<uint32_t>(random() % 3);
            const uint32_t rowBegin = static_cast<uint32_t>(random() % 3 == 0 ? random() % rows : 0);
            const uint32_t rowEnd = static_cast<uint32_t>(random() % 3 == 0 ? rowBegin + random() % (rows - rowBegin + 1) : rows);
            Prepared prepared(restrictionCount, rowBegin, rowEnd);
            for (uint32_t i = 0; i < restrictionCount; ++i)
               if (random() % 5) prepared.set(i, static_cast<uint32_t>(random() % 9), k.layout, someConstant(column, random), someConstant(column, random));
            auto passes = [&](uint32_t r) {
               for (uint32_t i = 0; i < restrictionCount; ++i)
                  if (!naiveCodeTest(prepared[i], column.codes[r])) return false;
               return true;
            };
            const std::string where = "kind " + std::to_string(k.kind) + ", rows " + std::to_string(rows) + ", round " + std::to_string(round);

            std::vector<uint32_t> selection, kept;
            for (uint32_t r = 0; r < rows; ++r)
               if (random() % 3) selection.push_back(r);
            for (uint32_t r : selection)
               if (passes(r)) kept.push_back(r);
            EXPECT_EQ(prepared.refine(column.block, &integerType, selection), kept) << where;

            const uint32_t start = static_cast<uint32_t>(random() % (rows + 1));
            std::vector<uint32_t> found;
            for (uint32_t r = std::max(start, rowBegin); r < rowEnd; ++r)
               if (passes(r)) found.push_back(r);
            const uint32_t capacities[] = {1, 2, 7, 8, 33, 100, rows + 5};
            const uint32_t capacity = capacities[random() % std::size(capacities)];
            EXPECT_EQ(prepared.findAll(column.block, &integerType, capacity, start), found) << where << ", capacity " << capacity;
         }
      }
   }
}

// The block's data shifted to an address that is not 16-byte aligned: the areas keep their offsets from its start.
struct ShiftedBlock {
   std::vector<uint8_t> bytes;
   test::PackedBlock block;
   ShiftedBlock(const test::PackedBlock& original, uint32_t shift) : bytes(original.records[0].size + 32) {
      auto* start = bytes.data() + (16 - reinterpret_cast<uintptr_t>(bytes.data()) % 16) % 16 + shift;
      std::memcpy(start, original.records[0].start, original.records[0].size);
      block.records = {{start, original.records[0].size}};
      block.handle = {block.records.data(), original.handle.packMode, original.handle.columnCount};
   }
};

TEST(RestrictionMatchingTest, UnalignedStartsAndMidByteRowsGiveTheSameRows) {
   test::TestSeed seed(43);
   std::mt19937_64 random(seed.value);
   for (const CodeKind& k : codeKinds) {
      if (k.nullable) continue;
      CodedColumn column = codedColumn(k, 777, random);
      Prepared prepared(1, 0, 777);
      prepared.set(0, 5, k.layout, column.codes[3], column.codes[3] + 2 + random() % 40);
      const std::vector<uint32_t> expected = prepared.findAll(column.block, &integerType, 1000, 0);
      for (uint32_t shift : {1u, 2u, 3u, 5u, 8u, 13u}) {
         ShiftedBlock shifted(column.block, shift);
         EXPECT_EQ(prepared.findAll(shifted.block, &integerType, 1000, 0), expected) << "kind " << k.kind << ", shift " << shift;
      }
      for (uint32_t start : {1u, 2u, 3u, 5u, 63u, 65u, 129u}) {
         std::vector<uint32_t> tail;
         for (uint32_t r : expected)
            if (r >= start) tail.push_back(r);
         EXPECT_EQ(prepared.findAll(column.block, &integerType, 1000, start), tail) << "kind " << k.kind << ", start " << start;
      }
   }
}

// A non-nullable int32 column stored under one kind, with the block.
test::PackedBlock integerBlock(const std::vector<int32_t>& values, CompressionKind kind) {
   std::vector<std::optional<int32_t>> rows(values.begin(), values.end());
   test::PackedBlock block = test::packColumns({test::makeColumn<int32_t>(integerType, rows)}, false, static_cast<uint32_t>(values.size()),
                                               DataBlock::TupleOrder::Keep, 0, 0, kindOnly(kind));
   EXPECT_EQ(block.column(0).kind, kind);
   return block;
}

TEST(RestrictionMatchingTest, CodeBitOrdersAndUnsignedComparisons) {
   // Dictionary codes are the ranks of the values: values 0..k are codes 0..k.
   struct Case {
      const char* what;
      std::vector<int32_t> values;
      CompressionKind kind;
      uint32_t op, layout;
      uint64_t lo, hi;
      std::vector<uint32_t> rows;
   };
   const Case cases[] = {
      // Bit pairs 11 10 01 00 in the first byte: rows 0 to 3 hold 3, 2, 1, 0.
      {"2-bit order", {3, 2, 1, 0, 0, 1, 2, 3}, 25, 0, 2, 2, 0, {1, 6}},
      {"4-bit order", {10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15}, 26, 0, 3, 11, 0, {1}},
      {"1-bit order", {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 24, 0, 1, 1, 0, {0, 9}},
      {"8-bit unsigned", [] { std::vector<int32_t> v(256); for (int i = 0; i < 256; ++i) v[i] = i; return v; }(), 1, 3, 4, 254, 0, {255}},
      {"closed 16-bit lo = hi", {5, 6, 7, 6, 5}, 2, 5, 5, 1, 1, {1, 3}},
      {"upper-open lo = hi", {5, 6, 7, 6, 5}, 2, 7, 5, 1, 1, {}},
      {"closed lo > hi", {5, 6, 7, 6, 5}, 2, 5, 5, 2, 0, {}},
      {"open lo > hi", {5, 6, 7, 6, 5}, 1, 8, 4, 2, 0, {}},
      // The 1-bit comparisons other than equality decided from the constant.
      {"1-bit less than 0", {0, 1, 0, 1}, 24, 1, 1, 0, 0, {}},
      {"1-bit less than 2", {0, 1, 0, 1}, 24, 1, 1, 2, 0, {0, 1, 2, 3}},
      {"1-bit greater than 0", {0, 1, 0, 1}, 24, 3, 1, 0, 0, {1, 3}},
      {"1-bit greater or equal 0", {0, 1, 0, 1}, 24, 4, 1, 0, 0, {0, 1, 2, 3}},
      {"1-bit equal 2", {0, 1, 0, 1}, 24, 0, 1, 2, 0, {}},
      {"1-bit closed range 1..1", {0, 1, 0, 1}, 24, 5, 1, 1, 1, {1, 3}},
      {"1-bit open range 0..1", {0, 1, 0, 1}, 24, 8, 1, 0, 1, {}},
   };
   for (const Case& c : cases) {
      test::PackedBlock block = integerBlock(c.values, c.kind);
      const auto n = static_cast<uint32_t>(c.values.size());
      Prepared prepared(1, 0, n);
      prepared.set(0, c.op, c.layout, c.lo, c.hi);
      std::vector<uint32_t> all(n);
      for (uint32_t r = 0; r < n; ++r) all[r] = r;
      EXPECT_EQ(prepared.refine(block, &integerType, all), c.rows) << c.what;
      EXPECT_EQ(prepared.findAll(block, &integerType, n, 0), c.rows) << c.what;
   }
   // A 32-bit offset of 2^31 passes greater-than 1 (truncation from the minimum).
   test::PackedBlock wide = integerBlock({0, 1, INT32_MIN, -1}, 9);
   Prepared greater(1, 0, 4);
   greater.set(0, 3, 6, uint64_t{1} << 31);
   EXPECT_EQ(greater.findAll(wide, &integerType, 4, 0), (std::vector<uint32_t>{1}));
   greater.set(0, 3, 6, 1);
   EXPECT_EQ(greater.refine(wide, &integerType, {0, 1, 2, 3}), (std::vector<uint32_t>{0, 1, 3}));
}

TEST(RestrictionMatchingTest, RefinementEdgeCases) {
   std::vector<int32_t> values(300);
   for (int i = 0; i < 300; ++i) values[i] = i % 256;
   test::PackedBlock block = integerBlock(values, 1);
   Prepared prepared(3, 0, 300);
   // Gaps: exactly the listed rows are tested, in order.
   prepared.set(0, 4, 4, 10);
   EXPECT_EQ(prepared.refine(block, &integerType, {3, 17, 200, 260, 299}), (std::vector<uint32_t>{17, 200, 299}));
   // first == end and an empty selection leave the selection as it was.
   EXPECT_EQ(prepared.refine(block, &integerType, {1, 2}, 3), (std::vector<uint32_t>{1, 2}));
   EXPECT_EQ(prepared.refine(block, &integerType, {}), (std::vector<uint32_t>{}));
   // NoRows and codes above the last empty the selection; the restrictions after are not evaluated, so a column the
   // block does not hold is never looked at.
   for (uint32_t code : {NoRows, FunctionFilter + 1, 1000u}) {
      prepared[0].opcode = code;
      prepared.restrictions[1].attribute = 7;
      prepared.set(1, 0, 4, 1);
      EXPECT_EQ(prepared.refine(block, &integerType, {1, 2, 3}), (std::vector<uint32_t>{})) << code;
   }
   // A row past the block's rows, even out of order, is reported rather than read, by the code tests and the value
   // matchers alike.
   prepared.restrictions[1].attribute = 0;
   prepared.set(0, 4, 4, 10);
   EXPECT_THROW(prepared.refine(block, &integerType, {5, 300, 2}), RuntimeException);
   prepared[0].opcode = Less;
   EXPECT_THROW(prepared.refine(block, &integerType, {5, 300, 2}), RuntimeException);
   prepared[0].opcode = AllRows;
   prepared.set(1, 1, 4, 3);
   prepared.set(2, 3, 4, 0);
   EXPECT_EQ(prepared.refine(block, &integerType, {0, 1, 2, 3, 256, 257, 258}), (std::vector<uint32_t>{1, 2, 257, 258}));
}

TEST(RestrictionMatchingTest, RangeScanPositionsAndCapacities) {
   std::vector<int32_t> values(1000);
   for (int i = 0; i < 1000; ++i) values[i] = i % 200;
   test::PackedBlock block = integerBlock(values, 1);
   auto call = [&](Prepared& p, std::vector<uint32_t>& out, uint32_t capacity, uint32_t& position) {
      out.assign(capacity + 8, 0xFFFFFFFF);
      const uint32_t n = DataBlockScan::findMatches(block.handle, &integerType, p.restrictions.data(), p.count(), p.scan(), out.data(),
                                                    capacity, &position);
      out.resize(n);
      return n;
   };
   std::vector<uint32_t> out;
   {
      // Every restriction always true: consecutive rows from the raised position, at most capacity of them.
      Prepared p(2, 100, 900);
      uint32_t position = 40;
      EXPECT_EQ(call(p, out, 37, position), 37u);
      EXPECT_EQ(position, 137u);
      EXPECT_EQ(out.front(), 100u);
      EXPECT_EQ(out.back(), 136u);
      position = 890;
      EXPECT_EQ(call(p, out, 37, position), 10u);
      EXPECT_EQ(position, 900u);
      EXPECT_EQ(call(p, out, 37, position), 0u);
      Prepared none(0, 0, 5);
      position = 0;
      EXPECT_EQ(call(none, out, 8, position), 5u);
   }
   {
      Prepared p(1, 100, 900);
      p.set(0, 1, 4, 50);
      // Capacity 0 returns nothing, after the position is raised.
      uint32_t position = 3;
      EXPECT_EQ(call(p, out, 0, position), 0u);
      EXPECT_EQ(position, 100u);
      // Capacity 1 examines one row per pass until one passes.
      position = 150;
      EXPECT_EQ(call(p, out, 1, position), 1u);
      EXPECT_EQ(out, (std::vector<uint32_t>{200}));
      EXPECT_EQ(position, 201u);
      // A following call continues from the position and returns no row twice.
      EXPECT_EQ(call(p, out, 1, position), 1u);
      EXPECT_EQ(out, (std::vector<uint32_t>{201}));
      // With room for the whole range one call examines it all.
      position = 0;
      EXPECT_EQ(call(p, out, 1000, position), 200u);
      EXPECT_EQ(position, 900u);
      EXPECT_EQ(out.front(), 200u);
      EXPECT_EQ(out.back(), 849u);
      // At or past the end: nothing, the position kept.
      position = 950;
      EXPECT_EQ(call(p, out, 10, position), 0u);
      EXPECT_EQ(position, 950u);
   }
   {
      // 1000 rows of 8-bit codes into 100 entries: a pass stops once it holds 50 rows, the second restriction thins
      // them, and the passes fill the buffer exactly.
      Prepared p(2, 0, 1000);
      p.set(0, 1, 4, 150);
      p.set(1, 0, 4, 7);
      uint32_t position = 0;
      EXPECT_EQ(call(p, out, 2, position), 2u);
      EXPECT_EQ(out, (std::vector<uint32_t>{7, 207}));
      EXPECT_EQ(position, 208u);
      p.set(1, 3, 4, 99);
      position = 0;
      EXPECT_EQ(call(p, out, 100, position), 100u);
      std::vector<uint32_t> expected;
      for (uint32_t r = 0; expected.size() < 100; ++r)
         if (r % 200 < 150 && r % 200 > 99) expected.push_back(r);
      EXPECT_EQ(out, expected);
      // Passes of 100, 100, 50, 50 and 50 rows: the last ends at the last row returned.
      EXPECT_EQ(position, expected.back() + 1);
   }
   {
      // A candidate range past the block's rows is reported rather than read, by the code tests and the value matchers.
      for (uint32_t opcode : {Less + Codes8Bit, Less}) {
         Prepared p(1, 990, 1001);
         p[0].opcode = opcode;
         p[0].operand1[0] = 50;
         uint32_t position = 0;
         EXPECT_THROW(call(p, out, 64, position), RuntimeException) << opcode;
      }
   }
   {
      // A driving code that writes nothing and cannot advance ends the block.
      for (uint32_t code : {NoRows, FunctionFilter + 1, 5000u}) {
         Prepared p(1, 0, 1000);
         p[0].opcode = code;
         uint32_t position = 10;
         EXPECT_EQ(call(p, out, 64, position), 0u) << code;
         EXPECT_EQ(position, 1000u) << code;
      }
   }
}

// A kernel test alone, on codes or on plain values, fills every call's buffer, small rooms too, and leaves the position
// just after the last row it returned: the rows it examined past them are examined again by the next call, none lost
// and none returned twice.
TEST(RestrictionMatchingTest, KernelScansFillEveryRoomExactly) {
   std::vector<int32_t> values(1000);
   // Every value of 0 to 199 in a scattered order: the dictionary codes are the values.
   for (int i = 0; i < 1000; ++i) values[i] = (i * 7919) % 200;
   std::vector<uint32_t> expected;
   for (uint32_t r = 10; r < 990; ++r)
      if (values[r] < 100) expected.push_back(r);
   const struct {
      const char* what;
      CompressionKind kind;
      uint32_t layout;
   } cases[] = {{"8-bit codes", 1, Codes8Bit}, {"plain values", 10, PlainValues}};
   for (const auto& c : cases) {
      test::PackedBlock block = integerBlock(values, c.kind);
      Prepared p(1, 10, 990);
      p.set(0, 1, c.layout, 100);
      for (uint32_t capacity : {1u, 3u, 63u, 64u, 65u, 100u}) {
         const std::string where = std::string(c.what) + ", capacity " + std::to_string(capacity);
         std::vector<uint32_t> rows, out(capacity + 8);
         uint32_t position = 0;
         for (uint32_t calls = 0; calls <= 1000; ++calls) {
            std::fill(out.begin(), out.end(), 0xDEADBEEF);
            const uint32_t n =
               DataBlockScan::findMatches(block.handle, &integerType, p.restrictions.data(), p.count(), p.scan(), out.data(), capacity, &position);
            EXPECT_EQ(out[capacity], 0xDEADBEEFu) << where << ": written past the capacity";
            if (n == 0) break;
            rows.insert(rows.end(), out.begin(), out.begin() + n);
            if (position < 990) {
               EXPECT_EQ(n, capacity) << where;
               EXPECT_EQ(position, out[n - 1] + 1) << where;
            }
         }
         EXPECT_EQ(rows, expected) << where;
         EXPECT_EQ(position, 990u) << where;
      }
   }
}

// The function restriction of the tests: even values pass; a value of 13 raises; every call is counted.
struct CallError {};
int functionCalls = 0;
bool evenValue(void*, void*, bool isNull, const void* value, const void*) {
   ++functionCalls;
   if (isNull) return false;
   int32_t v;
   std::memcpy(&v, value, sizeof v);
   if (v == 13) throw CallError{};
   return v % 2 == 0;
}

// What a value restriction keeps of one row, from the row as it was packed.
template <class T>
bool naiveValueTest(const ScanRestrictionState& s, const std::optional<T>& v) {
   if (s.opcode == NotNull) return v.has_value();
   if (s.opcode == Equal && s.nullMatch) return !v.has_value();
   if (!v) return false;
   T lo, hi;
   std::memcpy(&lo, s.operand1, sizeof(T));
   std::memcpy(&hi, s.operand2, sizeof(T));
   auto less = [](const T& a, const T& b) {
      if constexpr (std::is_same_v<T, RuntimeString>)
         return std::string_view(a.data(), a.length()) < std::string_view(b.data(), b.length());
      else
         return a < b;
   };
   const T& x = *v;
   switch ((s.opcode - 2) / 7) {
      case 0: return !less(x, lo) && !less(lo, x);
      case 1: return less(x, lo);
      case 2: return !less(lo, x);
      case 3: return less(lo, x);
      case 4: return !less(x, lo);
      case 5: return !less(x, lo) && !less(hi, x);
      case 6: return less(lo, x) && !less(hi, x);
      case 7: return !less(x, lo) && less(x, hi);
      default: return less(lo, x) && less(x, hi);
   }
}

template <class T>
void checkValueMatchers(Type type, const std::vector<std::optional<T>>& values, const test::TestColumn& packed, std::mt19937_64& random,
                        const std::string& what) {
   const auto rows = static_cast<uint32_t>(values.size());
   for (int scheme = 0; scheme < 4; ++scheme) {
      test::PackedBlock block;
      try {
         block = test::packColumns({packed}, false, rows, DataBlock::TupleOrder::Keep, 0, 0, test::schemeOnly(scheme));
      } catch (const std::out_of_range&) {
         continue;  // The scheme cannot store these values.
      }
      const std::string where = what + ", kind " + std::to_string(block.column(0).kind);
      for (int round = 0; round < 40; ++round) {
         const uint32_t count = 1 + static_cast<uint32_t>(random() % 2);
         Prepared prepared(count, 0, rows);
         for (uint32_t i = 0; i < count; ++i) {
            ScanRestrictionState& s = prepared[i];
            const uint32_t pick = static_cast<uint32_t>(random() % 11);
            s.opcode = pick < 9 ? Equal + 7 * pick : pick == 9 ? NotNull : Equal;
            s.nullMatch = pick == 10;
            auto constant = [&](uint8_t* operand) {
               std::optional<T> v = values[random() % rows];
               while (!v) v = values[random() % rows];
               std::memcpy(operand, &*v, sizeof(T));
            };
            constant(s.operand1);
            constant(s.operand2);
         }
         auto passes = [&](uint32_t r) {
            for (uint32_t i = 0; i < count; ++i)
               if (!naiveValueTest<T>(prepared[i], values[r])) return false;
            return true;
         };
         std::vector<uint32_t> selection, kept, found;
         for (uint32_t r = 0; r < rows; ++r) {
            if (random() % 2) selection.push_back(r);
            if (passes(r)) found.push_back(r);
         }
         for (uint32_t r : selection)
            if (passes(r)) kept.push_back(r);
         EXPECT_EQ(prepared.refine(block, &type, selection), kept) << where << ", round " << round;
         EXPECT_EQ(prepared.findAll(block, &type, 1 + static_cast<uint32_t>(random() % 300), 0), found) << where << ", round " << round;
      }
   }
}

TEST(RestrictionMatchingTest, ValueMatchersAgreeWithThePackedRows) {
   test::TestSeed seed(47);
   std::mt19937_64 random(seed.value);
   for (bool nullable : {false, true}) {
      for (uint32_t distinct : {1u, 7u, 300u}) {
         const uint32_t rows = 700;
         std::vector<std::optional<int32_t>> ints;
         std::vector<std::optional<int64_t>> bigs;
         std::vector<std::optional<double>> doubles;
         std::vector<std::optional<std::string>> strings;
         std::vector<std::optional<int16_t>> smalls;
         std::vector<std::optional<uint32_t>> dates;
         std::vector<std::optional<uint64_t>> stamps;
         std::vector<std::optional<uint8_t>> bools;
         for (uint32_t r = 0; r < rows; ++r) {
            const bool null = nullable && random() % 4 == 0;
            const auto v = static_cast<int64_t>(random() % distinct) * 37 - 100;
            ints.push_back(null ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>(v)));
            bigs.push_back(null ? std::nullopt : std::optional<int64_t>(v * 1000000007));
            doubles.push_back(null ? std::nullopt : std::optional<double>(static_cast<double>(v) / 8));
            strings.push_back(null ? std::nullopt : std::optional<std::string>(v % 3 ? "s" + std::to_string(v) : "a long string of " + std::to_string(v)));
            smalls.push_back(null ? std::nullopt : std::optional<int16_t>(static_cast<int16_t>(v)));
            dates.push_back(null ? std::nullopt : std::optional<uint32_t>(static_cast<uint32_t>(v + 20000)));
            stamps.push_back(null ? std::nullopt : std::optional<uint64_t>(static_cast<uint64_t>(v + 200) * 86400000000));
            bools.push_back(null ? std::nullopt : std::optional<uint8_t>(static_cast<uint8_t>(v % 2 != 0)));
         }
         const std::string what = std::string(nullable ? "nullable" : "not null") + ", " + std::to_string(distinct) + " values";
         checkValueMatchers<int32_t>(integerType, ints, test::makeColumn<int32_t>(integerType, ints), random, "integer, " + what);
         const Type bigint(TypeTag::BigInt, true);
         checkValueMatchers<int64_t>(bigint, bigs, test::makeColumn<int64_t>(bigint, bigs), random, "bigint, " + what);
         const Type smallint(TypeTag::SmallInt, true), date(TypeTag::Date, true), timestamp(TypeTag::Timestamp, true), boolean(TypeTag::Bool, true);
         checkValueMatchers<int16_t>(smallint, smalls, test::makeColumn<int16_t>(smallint, smalls), random, "smallint, " + what);
         checkValueMatchers<uint32_t>(date, dates, test::makeColumn<uint32_t>(date, dates), random, "date, " + what);
         checkValueMatchers<uint64_t>(timestamp, stamps, test::makeColumn<uint64_t>(timestamp, stamps), random, "timestamp, " + what);
         checkValueMatchers<uint8_t>(boolean, bools, test::makeColumn<uint8_t>(boolean, bools), random, "bool, " + what);
         const Type dbl(TypeTag::Double, true);
         checkValueMatchers<double>(dbl, doubles, test::makeColumn<double>(dbl, doubles), random, "double, " + what);
         const Type varchar(TypeTag::Varchar, true);
         test::TestColumn stringColumn = test::makeStringColumn(varchar, strings);
         std::vector<std::optional<RuntimeString>> views;
         for (uint32_t r = 0; r < rows; ++r) {
            if (!strings[r]) {
               views.push_back(std::nullopt);
               continue;
            }
            RuntimeString s;
            std::memcpy(&s, stringColumn.values.data() + uint64_t{r} * sizeof(RuntimeString), sizeof s);
            views.push_back(s);
         }
         checkValueMatchers<RuntimeString>(varchar, views, stringColumn, random, "varchar, " + what);
      }
   }
}

TEST(RestrictionMatchingTest, FunctionFilterReachesOnlyTheRowsLeftAndEachEntryOnce) {
   // Values 0..19 with NULLs; 13 raises when the function sees it.
   const uint32_t rows = 400;
   std::vector<std::optional<int32_t>> values;
   for (uint32_t r = 0; r < rows; ++r) values.push_back(r % 21 == 20 ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>(r % 21)));
   LambdaHolder holder;
   holder.entry.store(reinterpret_cast<const void*>(&evenValue));
   for (int scheme : {1, 2, 3}) {
      test::PackedBlock block =
         test::packColumns({test::makeColumn<int32_t>(integerType, values)}, false, rows, DataBlock::TupleOrder::Keep, 0, 0, test::schemeOnly(scheme));
      const CompressionKind kind = block.column(0).kind;
      for (bool byEntry : {false, true}) {
         Prepared prepared(2, 0, rows);
         // The rows below 13 first, so that no row holding 13 reaches the function.
         prepared[0].opcode = Less;
         const int32_t thirteen = 13;
         std::memcpy(prepared[0].operand1, &thirteen, sizeof thirteen);
         prepared.restrictions[1].kind = ScanRestriction::Lambda;
         prepared.restrictions[1].predicate = &holder;
         prepared[1].opcode = FunctionFilter;
         // A map kept from a block of more entries holds their verdicts past this block's: a column without a
         // dictionary must not read them.
         std::vector<uint8_t> map(256 + 8, scheme == 3 ? 0 : 2);
         if (byEntry) {
            prepared[1].entryByteMap = map.data();
            prepared[1].entryByteMapCapacity = map.size();
         }
         std::vector<uint32_t> expected, all;
         for (uint32_t r = 0; r < rows; ++r) {
            all.push_back(r);
            if (values[r] && *values[r] < 13 && *values[r] % 2 == 0) expected.push_back(r);
         }
         functionCalls = 0;
         EXPECT_EQ(prepared.refine(block, &integerType, all), expected) << kind;
         const int refineCalls = functionCalls;
         functionCalls = 0;
         EXPECT_EQ(prepared.findAll(block, &integerType, 64, 0), expected) << kind;
         // With the map of a dictionary column each of the 13 values below 13 is evaluated once, and the map is not
         // cleared between the two calls; otherwise (8-bit offsets too) row by row, every row that reaches it.
         const int reaching = static_cast<int>(std::count_if(values.begin(), values.end(), [](const auto& v) { return v && *v < 13; }));
         if (byEntry && scheme == 3) {
            EXPECT_EQ(refineCalls, 13) << kind;
            EXPECT_EQ(functionCalls, 0) << kind;
         } else {
            EXPECT_EQ(refineCalls, reaching) << kind;
            EXPECT_EQ(functionCalls, reaching) << kind;
         }
         // The function's error comes from a row that reaches it.
         prepared[0].opcode = AllRows;
         std::fill(map.begin(), map.end(), 0);
         EXPECT_THROW(prepared.refine(block, &integerType, all), CallError) << kind;
      }
   }
}

// A join's table of one nullable Integer key as its generated build stores it: the key hashed from its word (the NULL
// flag above the value's 32 bits), the entry's key behind its NULL-flag byte.
void storeIntegerKey(HashTable& table, std::optional<int32_t> key) {
   const uint64_t value = key ? static_cast<uint32_t>(*key) : 0;
   const uint64_t word = value | (key ? 0 : uint64_t{1} << 32);
   std::vector<uint8_t> payload{static_cast<uint8_t>(key ? 0 : 1)};
   if (key) {
      payload.resize(1 + getCompactWidth(integerType));
      std::memcpy(payload.data() + 1, &value, getCompactWidth(integerType));
   }
   std::memcpy(table.storeInputTupleLazy(TupleHash::finish(TupleHash::ofWords(&word, 1)), static_cast<uint32_t>(payload.size()), 0),
               payload.data(), payload.size());
}

TEST(RestrictionMatchingTest, JoinKeyFilterKeepsTheRowsWhoseValueIsAKey) {
   test::FakeGlobalInfrastructure globals{2, 2};
   test::FakeSession session{globals};
   TransactionBase transaction{&session};
   test::SmallQueryResources resources{transaction};
   test::UnlimitedMemoryRegion region;
   const uint32_t rows = 600;
   std::vector<std::optional<int32_t>> values;
   for (uint32_t r = 0; r < rows; ++r) values.push_back(r % 11 == 0 ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>(r % 40) - 5));
   struct Case {
      const char* what;
      std::vector<std::optional<int32_t>> keys;
      // The keys span few enough values for the table's key bits.
      bool bitsMade;
   };
   const Case cases[] = {{"no key", {}, false},
                         {"values", {4, 7, 1000}, true},
                         {"values over the whole range", {4, 7, -5}, false},
                         {"the NULL key", {std::nullopt}, false},
                         {"values and the NULL key", {std::nullopt, 0, 30}, true}};
   for (const Case& c : cases) {
      HashTable table(resources, 0);
      table.reset();
      for (const auto& key : c.keys) storeIntegerKey(table, key);
      table.buildLazy();
      HashTableKeyBits bits = HashTableKeyProbe(table, &integerType, nullptr).makeKeyBits(uint64_t{1} << 20, 1024, region);
      EXPECT_EQ(bits.words != nullptr, c.bitsMade) << c.what;
      std::vector<uint32_t> expected;
      for (uint32_t r = 0; r < rows; ++r)
         if (std::find(c.keys.begin(), c.keys.end(), values[r]) != c.keys.end()) expected.push_back(r);
      for (int scheme : {1, 2, 3}) {
         test::PackedBlock block = test::packColumns({test::makeColumn<int32_t>(integerType, values)}, false, rows, DataBlock::TupleOrder::Keep,
                                                     0, 0, test::schemeOnly(scheme));
         // By value, by the table's key bits, by dictionary entry, and with both a map and key bits (the bits win).
         for (int way = 0; way < 4; ++way) {
            Prepared prepared(1, 0, rows);
            ScanRestriction& r = prepared.restrictions[0];
            r.kind = ScanRestriction::HashProbe;
            const HashTable* probed = &table;
            const HashTableKeyBits* shared = (way == 1 || way == 3) && c.bitsMade ? &bits : nullptr;
            const Type* keyType = &integerType;
            std::memcpy(r.value1, &probed, sizeof probed);
            std::memcpy(r.value1 + sizeof probed, &shared, sizeof shared);
            std::memcpy(r.value2, &keyType, sizeof keyType);
            prepared[0].opcode = JoinKeyFilter;
            // The scan copies the shared bits into the filter's state.
            if (shared) std::memcpy(reinterpret_cast<uint8_t*>(&prepared[0]) + joinKeyBitsOffset, shared, sizeof *shared);
            std::vector<uint8_t> map(300, 0);
            if (way >= 2) {
               prepared[0].entryByteMap = map.data();
               prepared[0].entryByteMapCapacity = map.size();
            }
            const std::string where = std::string(c.what) + ", kind " + std::to_string(block.column(0).kind) + ", way " + std::to_string(way);
            std::vector<uint32_t> all(rows);
            for (uint32_t i = 0; i < rows; ++i) all[i] = i;
            EXPECT_EQ(prepared.refine(block, &integerType, all), expected) << where;
            std::fill(map.begin(), map.end(), 0);
            EXPECT_EQ(prepared.findAll(block, &integerType, 50, 0), expected) << where;
         }
      }
      HashTableKeyProbe::releaseScanBits(bits, region);
   }
}

// Plain values compare in their type's order: doubles with NaN last and equal to itself and the two zeros equal,
// UUIDs by their bytes from the first (not by the words they are stored in).
TEST(RestrictionMatchingTest, PlainValuesCompareInTheirTypesOrder) {
   const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
   const std::vector<std::optional<double>> doubles = {nan, -0.0, 0.0, 1.5, std::nullopt, -inf};
   const data128_t small{0x0100000000000000, 0}, middle{1, 0}, large{1, 5};
   const std::vector<std::optional<data128_t>> uuids = {middle, small, std::nullopt, large};
   struct Case {
      bool uuid;
      uint32_t opcode;
      double lo, hi;
      data128_t uuidLo;
      std::vector<uint32_t> rows;
   };
   const Case cases[] = {
      {false, Equal, nan, 0, {}, {0}},
      {false, Equal, 0.0, 0, {}, {1, 2}},
      {false, Equal, -0.0, 0, {}, {1, 2}},
      {false, Greater, 1, 0, {}, {0, 3}},
      {false, Less, nan, 0, {}, {1, 2, 3, 5}},
      {false, ClosedRange, -0.0, 1.5, {}, {1, 2, 3}},
      {false, OpenRange, -inf, nan, {}, {1, 2, 3}},
      {true, Less, 0, 0, middle, {1}},
      {true, GreaterEqual, 0, 0, middle, {0, 3}},
      {true, Equal, 0, 0, large, {3}},
   };
   const Type doubleType(TypeTag::Double, true), uuidType(TypeTag::UUID, true);
   for (int scheme : {1, 3}) {
      test::PackedBlock doubleBlock = test::packColumns({test::makeColumn<double>(doubleType, doubles)}, false, static_cast<uint32_t>(doubles.size()),
                                                        DataBlock::TupleOrder::Keep, 0, 0, test::schemeOnly(scheme));
      test::PackedBlock uuidBlock = test::packColumns({test::makeColumn<data128_t>(uuidType, uuids)}, false, static_cast<uint32_t>(uuids.size()),
                                                      DataBlock::TupleOrder::Keep, 0, 0, test::schemeOnly(scheme));
      for (const Case& c : cases) {
         const auto rows = static_cast<uint32_t>(c.uuid ? uuids.size() : doubles.size());
         Prepared prepared(1, 0, rows);
         prepared[0].opcode = c.opcode;
         if (c.uuid) {
            std::memcpy(prepared[0].operand1, &c.uuidLo, sizeof c.uuidLo);
         } else {
            std::memcpy(prepared[0].operand1, &c.lo, sizeof c.lo);
            std::memcpy(prepared[0].operand2, &c.hi, sizeof c.hi);
         }
         std::vector<uint32_t> all(rows);
         for (uint32_t r = 0; r < rows; ++r) all[r] = r;
         const test::PackedBlock& block = c.uuid ? uuidBlock : doubleBlock;
         const Type* type = c.uuid ? &uuidType : &doubleType;
         const std::string where = std::string(c.uuid ? "uuid" : "double") + ", scheme " + std::to_string(scheme) + ", opcode " + std::to_string(c.opcode) +
                                   ", constant " + std::to_string(c.lo);
         EXPECT_EQ(prepared.refine(block, type, all), c.rows) << where;
         EXPECT_EQ(prepared.findAll(block, type, 2, 0), c.rows) << where;
      }
   }
}

TEST(RestrictionMatchingTest, StringComparisonsFollowTheRestrictionsCollator) {
   const Collator* caseless = StringRuntime::getCollationInfo("en_US_CI");
   ASSERT_NE(caseless, nullptr);
   const Type varchar(TypeTag::Varchar, true);
   const std::vector<std::optional<std::string>> words = {"abc", "ABC", "b", std::nullopt, "Abd", "B", "a somewhat longer word", "c"};
   struct Case {
      uint32_t opcode;
      const Collator* collator;
      const char* constant;
      std::vector<uint32_t> rows;
   };
   const Case cases[] = {
      {Equal, caseless, "abc", {0, 1}},
      {Equal, nullptr, "abc", {0}},
      {Equal, caseless, "b", {2, 5}},
      // Case aside, "abc" < "abd" < "b" < "c"; in byte order the capitals come first.
      {Less, caseless, "b", {0, 1, 4, 6}},
      {Less, nullptr, "b", {0, 1, 4, 5, 6}},
      {GreaterEqual, caseless, "B", {2, 5, 7}},
      {GreaterEqual, nullptr, "B", {0, 2, 5, 6, 7}},
   };
   for (int scheme : {1, 3}) {
      test::PackedBlock block = test::packColumns({test::makeStringColumn(varchar, words, caseless)}, false, static_cast<uint32_t>(words.size()),
                                                  DataBlock::TupleOrder::Keep, 1, 0, test::schemeOnly(scheme));
      for (const Case& c : cases) {
         for (bool byEntry : {false, true}) {
            Prepared prepared(1, 0, static_cast<uint32_t>(words.size()));
            prepared.restrictions[0].collator = c.collator;
            prepared[0].opcode = c.opcode;
            const RuntimeString constant = RuntimeString::view(c.constant, static_cast<uint32_t>(std::strlen(c.constant)));
            std::memcpy(prepared[0].operand1, &constant, sizeof constant);
            std::vector<uint8_t> map(16, 0);
            if (byEntry) {
               prepared[0].entryByteMap = map.data();
               prepared[0].entryByteMapCapacity = map.size();
            }
            const std::string where = "scheme " + std::to_string(scheme) + ", opcode " + std::to_string(c.opcode) + " '" + c.constant + "'" +
                                      (c.collator ? " caseless" : " bytes") + (byEntry ? ", by entry" : "");
            EXPECT_EQ(prepared.refine(block, &varchar, {0, 1, 2, 3, 4, 5, 6, 7}), c.rows) << where;
            std::fill(map.begin(), map.end(), 0);
            EXPECT_EQ(prepared.findAll(block, &varchar, 3, 0), c.rows) << where;
         }
      }
   }
}

}
}
