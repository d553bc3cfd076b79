// The string kernels' verdicts per dictionary code: a function filter on a string dictionary asks its function once
// per code the scanned rows hold (NULL's code with the NULL flag and the empty value), later calls on the block ask
// nothing for codes already known, the next block's preparation forgets them, and a code whose call raised stays
// unknown; over every code width and entry format the packer emits, against the rows the function keeps.
// Join-key probes of dictionaries, whose unseen entries are probed in groups, keep no verdict of a group that raised.
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/DataBlockScan.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"
#include "rts/datablock/StringRestrictions.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"
#include "test/rts/datablock/DataBlockTestSupport.hpp"
#include "test/rts/datablock/RestrictionOracleSupport.hpp"
#include "test/rts/datablock/WideRestrictionTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace norda {
namespace {

using Rows = std::vector<std::optional<std::string>>;

const Type text(TypeTag::Varchar, true);

// 600 rows over codes values (NULL one of them when nullable, every seventh row), of up to six strings, one long.
Rows rowsOf(bool nullable, uint32_t codes) {
   const std::vector<std::string> values{"b", "abcdefghijklm", "", "abcd", "abcdefghijkl", "a value beyond the inline bytes"};
   const uint32_t distinct = std::min<uint32_t>(codes - nullable, static_cast<uint32_t>(values.size()));
   Rows rows;
   for (uint32_t i = 0; i < 600; ++i) rows.push_back(nullable && i % 7 == 3 ? std::nullopt : std::optional(values[(i * 5 + i / 11) % distinct]));
   return rows;
}

std::string valueOf(bool isNull, const void* value) {
   if (isNull) return "NULL";
   RuntimeString s;
   std::memcpy(&s, value, sizeof s);
   return std::string(s.data(), s.length());
}

// Every row the range scan finds, in calls of 64 rows.
std::vector<uint32_t> findAll(const test::PackedBlock& block, const ScanRestriction& r, RestrictionScanState& scan) {
   std::vector<uint32_t> found, output(64);
   uint32_t position = scan.rowBegin;
   while (position < scan.rowEnd) {
      const uint32_t n = DataBlockScan::findMatches(block.handle, &text, &r, 1, scan, output.data(), 64, &position);
      found.insert(found.end(), output.begin(), output.begin() + n);
   }
   return found;
}

TEST(StringKernelsTest, FunctionFiltersOnDictionariesAskOncePerCode) {
   // Per code width the kinds with 4-, 8- and 16-byte entries, then their nullable kinds.
   const CompressionKind kinds[] = {44, 24, 27, 47, 30, 33, 45, 48, 46, 49, 36, 1, 4, 40, 13, 16, 37, 2, 5, 41, 14, 17, 38, 3, 6, 42, 15, 18};
   test::UnlimitedMemoryRegion region;
   for (CompressionKind kind : kinds) {
      SCOPED_TRACE("kind " + std::to_string(kind));
      const datablock::StringKindInfo info = datablock::stringKindInfo(kind);
      const bool nullable = info.nullable;
      // Packed codes of 1 and 2 bits hold two and four codes.
      const Rows rows = rowsOf(nullable, info.layout == Codes1Bit ? 2 : info.layout == Codes2Bit ? 4 : 7);
      test::PackedBlock block = test::packColumns({test::makeStringColumn(text, rows)}, false, static_cast<uint32_t>(rows.size()),
                                                  DataBlock::TupleOrder::Keep, 1, 0, test::forceKind(kind));
      ASSERT_EQ(block.column(0).kind, kind);
      std::map<std::string, uint32_t> asked;
      bool raiseOnB = true;
      test::TestFunction function([&](bool isNull, const void* value) {
         const std::string v = valueOf(isNull, value);
         if (isNull) {
            EXPECT_EQ(std::string(static_cast<const char*>(value), 16), std::string(16, '\0'));
         }
         ++asked[v];
         if (v == "b" && raiseOnB) test::raiseInTest();
         return isNull || v.size() > 3;
      });
      const ScanRestriction r = function.restriction();
      test::OracleScanState state(1);
      const Collator* order[] = {nullptr};
      DataBlock::scanRestrictions(block.handle, region, &text, order, &r, 1, state.get(), {}, {});
      ASSERT_EQ(state.get().restrictionStates()[0].opcode, RestrictionOpcode::FunctionFilter);

      // The first call that reaches a row of "b" raises; "b" stays unknown and is asked again.
      std::string raised;
      try {
         findAll(block, r, state.get());
      } catch (const RuntimeException& e) {
         raised = toString(e.state);
      }
      EXPECT_EQ(raised, "22012");
      raiseOnB = false;
      asked.clear();
      std::vector<uint32_t> expected;
      for (uint32_t row = 0; row < rows.size(); ++row)
         if (!rows[row] || rows[row]->size() > 3) expected.push_back(row);
      EXPECT_EQ(findAll(block, r, state.get()), expected);
      EXPECT_EQ(asked["b"], 1u);
      for (const auto& [value, calls] : asked) EXPECT_LE(calls, 1u) << value;

      // The block's codes are known: a refinement asks nothing.
      asked.clear();
      std::vector<uint32_t> selection{599, 3, 17, 0, 250};
      selection.resize(DataBlockScan::refineMatches(block.handle, &text, &r, 0, 1, state.get(), selection.data(), 5));
      EXPECT_TRUE(asked.empty());
      std::vector<uint32_t> kept;
      for (uint32_t row : {599u, 3u, 17u, 0u, 250u})
         if (std::binary_search(expected.begin(), expected.end(), row)) kept.push_back(row);
      EXPECT_EQ(selection, kept);

      // The next block's preparation zeroes the verdicts: the rows' codes are asked again, once each.
      DataBlock::scanRestrictions(block.handle, region, &text, order, &r, 1, state.get(), {}, {});
      selection = {3, 0, 3, 17};
      DataBlockScan::refineMatches(block.handle, &text, &r, 0, 1, state.get(), selection.data(), 4);
      uint32_t calls = 0;
      for (const auto& entry : asked) calls += entry.second;
      EXPECT_EQ(calls, std::set<std::optional<std::string>>({rows[3], rows[0], rows[17]}).size());
      state.release(region);
   }
}


// A probe of a dictionary entry that cannot be read raises XX001 and keeps no verdict of the codes taken into its
// group before it: every byte of the map stays unknown, failed or passed, and once the entries are mended the same
// prepared block answers as the table does. For 8-, 16- and 32-bit codes of 8-byte entries, whose long values point
// into the string area.
TEST(StringKernelsTest, ProbesOfAnEntryThatCannotBeReadKeepNoVerdictOfItsGroup) {
   for (CompressionKind kind : {CompressionKind{1}, CompressionKind{2}, CompressionKind{3}}) {
      SCOPED_TRACE("kind " + std::to_string(kind));
      const Rows rows = rowsOf(false, 7);
      test::PackedBlock block = test::packColumns({test::makeStringColumn(text, rows)}, false, static_cast<uint32_t>(rows.size()),
                                                  DataBlock::TupleOrder::Keep, 1, 0, test::forceKind(kind));
      ASSERT_EQ(block.column(0).kind, kind);
      test::OracleProbeTables probes;
      std::vector<std::optional<test::OracleBytes>> keys;
      for (const char* key : {"b", "abcd"}) {
         const RuntimeString s = RuntimeString::view(key, static_cast<uint32_t>(std::strlen(key)));
         test::OracleBytes bytes;
         std::memcpy(bytes.data(), &s, 16);
         keys.push_back(bytes);
      }
      probes.tables.push_back(std::make_unique<test::OracleProbeTable>(probes.resources, text, nullptr, keys));
      const ScanRestriction r = probes.tables.back()->restriction();
      test::OracleScanState state(1);
      test::UnlimitedMemoryRegion region;
      const Collator* order[] = {nullptr};
      DataBlock::scanRestrictions(block.handle, region, &text, order, &r, 1, state.get(), {}, {});
      ASSERT_EQ(state.get().restrictionStates()[0].opcode, RestrictionOpcode::JoinKeyFilter);

      // Every long entry points past the string area.
      const DataBlock::ColumnView view = block.column(0);
      auto* entries = const_cast<uint8_t*>(view.dictionary.start);
      const auto count = static_cast<uint32_t>(view.dictionary.size / 8);
      std::vector<uint64_t> saved(count);
      for (uint32_t e = 0; e < count; ++e) {
         std::memcpy(&saved[e], entries + 8 * e, 8);
         if ((saved[e] & 0xFFFFFFFF) > 4) {
            const uint64_t damaged = (saved[e] & 0xFFFFFFFF) | uint64_t{0xFFFFFF00} << 32;
            std::memcpy(entries + 8 * e, &damaged, 8);
         }
      }
      std::string raised;
      try {
         findAll(block, r, state.get());
      } catch (const RuntimeException& e) {
         raised = toString(e.state);
      }
      EXPECT_EQ(raised, "XX001");
      const uint8_t* map = state.get().restrictionStates()[0].entryByteMap;
      ASSERT_NE(map, nullptr);
      for (uint32_t e = 0; e < count; ++e) EXPECT_LE(map[e], 2) << "entry " << e;

      for (uint32_t e = 0; e < count; ++e) std::memcpy(entries + 8 * e, &saved[e], 8);
      std::vector<uint32_t> expected;
      for (uint32_t row = 0; row < rows.size(); ++row)
         if (*rows[row] == "b" || *rows[row] == "abcd") expected.push_back(row);
      EXPECT_EQ(findAll(block, r, state.get()), expected);
      state.release(region);
   }
}

}
}
