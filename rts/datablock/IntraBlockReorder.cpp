// Reorders the rows of a block by one 128-bit key per row: the codes of the columns with the
// fewest distinct values in the high bits, the row's position in the low bits.
#include "rts/datablock/IntraBlockReorder.hpp"

#include "rts/datablock/DataBlock.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"

#include <algorithm>
#include <bit>
#include <numeric>
#include <optional>

namespace norda {

// Permutes the code vectors of a block in place so that rows with equal codes in low-cardinality
// columns become neighbours. Columns are ranked, packed into sortable keys, and the row positions
// read back from the sorted keys form one order that is applied to every column, so the codes of a
// row stay together. Of these settings, reorderIntraBlock itself reads only the two logging ones:
// the on/off switch has its own getter and the offset comes in as an argument.
Setting<bool> datablockEnableSmall(SettingOptions(0), "datablock_enable_small", "Enable small internal storage format in DataBlocks", true);
Setting<bool> datablockIntraBlockReorder(SettingOptions::Mutable, "datablock_intra_block_reorder",
                                         "Enable intra block reordering to boost compression efficiency.", true);
Setting<bool> logDatablockIntraBlockReorderTimings(SettingOptions::Public | SettingOptions::Mutable, "log_datablock_intra_block_reorder_timings",
                                                   "Log intra row reordering timings.", false);
Setting<bool> logDatablockIntraBlockReorderInfo(SettingOptions::Public | SettingOptions::Mutable, "log_datablock_intra_block_reorder_info",
                                                "Log intra row reordering debug information including the logical vectors.", false);
Setting<unsigned> datablockReorderOffset(SettingOptions(0), "datablock_reorder_offset",
                                         "The number of tuples at the beginning of each block that are not reorderd", 1000);

namespace {

// ceil(log2 x); 0 for x <= 1.
unsigned ceilLog2(uint64_t x) { return x <= 1 ? 0 : 64 - static_cast<unsigned>(std::countl_zero(x - 1)); }

template <class Values>
void writeArray(logging::Log& log, const char* key, const Values& values) {
   log.writer().objectEntry(key);
   logging::beginArray(log);
   for (uint32_t value : values) log.writer().uintValue(value);
   logging::endArray(log);
}

}

bool DataBlock::isIntraBlockReorderEnabled() { return datablockIntraBlockReorder.get(); }

// Needs an entry in distinctCounts and a non-null vector in codes for each column, with at least
// tupleCount codes per vector.
void DataBlock::reorderIntraBlock(uint64_t blockIndex, uint32_t tupleCount, uint32_t configuredOffset, uint32_t columnCount,
                                  const std::vector<uint32_t>& distinctCounts, const std::vector<std::vector<uint32_t>*>& codes) {
   // Only block 0 keeps its leading rows in place; other blocks are sorted from row 0.
   uint32_t offset = blockIndex == 0 ? configuredOffset : 0;
   if (offset >= tupleCount) return;
   std::optional<logging::Log> log;
   std::optional<logging::LogTimer> timer;
   if (logDatablockIntraBlockReorderTimings.get()) {
      log.emplace(logging::Level::trace, "datablock-intra-block-reorder");
      timer.emplace(*log);
      if (log->active) {
         for (auto [key, value] : {std::pair{"offset", offset}, {"tuple-count", tupleCount}, {"attribute-count", columnCount}}) {
            log->writer().objectEntry(key);
            log->writer().uintValue(value);
         }
      }
   }
   // The log exists only when the timings setting is on, so the info setting alone writes nothing.
   auto logging = [&] { return log && log->active && logDatablockIntraBlockReorderInfo.get(); };
   auto endPhase = [&](const char* key) {
      if (timer) timer->endPhase(key);
   };

   std::vector<uint32_t> priorities(columnCount);
   std::iota(priorities.begin(), priorities.end(), 0u);
   std::sort(priorities.begin(), priorities.end(), [&](uint32_t a, uint32_t b) { return distinctCounts[a] < distinctCounts[b]; });
   if (logging()) writeArray(*log, "attribute-priorities", priorities);
   endPhase("attribute-priorities-elapsed");

   unsigned positionBits = ceilLog2(tupleCount);
   unsigned budget = 128;
   std::vector<unsigned __int128> keys(tupleCount);
   for (uint32_t column : priorities) {
      unsigned width = ceilLog2(distinctCounts[column]);
      // Stopping is enough, since later columns have at least as many distinct values and would
      // not fit either. The check also keeps budget at or above positionBits, so the subtraction
      // cannot wrap.
      if (width > budget - positionBits) break;
      budget -= width;
      // A field of width 0 at bit 128 adds nothing (its codes are all 0).
      if (width == 0) continue;
      const std::vector<uint32_t>& columnCodes = *codes[column];
      // With 1000 rows and distinct counts 3 and 200, the widths are 2 and 8: the fields start at
      // bits 126 and 118, and the position takes bits 0 to 9. A code must be below its column's
      // distinct count, or it would spill into the field above.
      for (uint32_t i = 0; i < tupleCount; ++i) keys[i] |= static_cast<unsigned __int128>(columnCodes[i]) << budget;
   }
   // The position makes each key unique, so rows with equal codes keep their relative order
   // although std::sort is not stable.
   for (uint32_t i = 0; i < tupleCount; ++i) keys[i] |= i;
   // Keys before offset stay unsorted, which gives order[j] == j there.
   std::sort(keys.begin() + offset, keys.end());
   std::vector<uint32_t> order(tupleCount);
   const unsigned __int128 positionMask = (static_cast<unsigned __int128>(1) << positionBits) - 1;
   for (uint32_t j = 0; j < tupleCount; ++j) order[j] = static_cast<uint32_t>(keys[j] & positionMask);
   keys.clear();
   keys.shrink_to_fit();
   if (logging()) writeArray(*log, "order", order);
   endPhase("logical-sorting-elapsed");

   for (uint32_t column = 0; column < columnCount; ++column) {
      // The copy is needed because target is overwritten while being read: order {2, 0, 1} turns
      // codes {5, 6, 7} into {7, 5, 6}.
      std::vector<uint32_t> copy = *codes[column];
      std::vector<uint32_t>& target = *codes[column];
      for (uint32_t j = 0; j < tupleCount; ++j) target[j] = copy[order[j]];
   }
   endPhase("physical-sorting-elapsed");
}

}
