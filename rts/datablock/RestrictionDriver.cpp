// The preparation of a scan's restrictions for one compressed data block: the restrictions in order, each on its
// column as the block stores it, handed to the preparation of its value class, until one leaves no candidate row.
#include "rts/types/Type.hpp"
#include "rts/datablock/DamagedColumn.hpp"
#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"
#include "rts/datablock/DataBlockHandle.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"

#include <cstring>
#include <utility>

namespace norda {

void DataBlock::evaluateRestriction(BasicType basic, const RestrictionStep& step) {
   const ScanRestriction& restriction = step.restrictions[step.index];
   ScanRestrictionState& state = step.state.restrictionStates()[step.index];
   // Before version 1 a block's dictionaries and summaries are in plain order whatever the column's collation.
   const Collator* columnCollation = step.state.databaseVersion >= 1 ? step.columnCollations[step.columnNumber] : nullptr;
   const RestrictionContext context{&step.column, &step.state, &restriction, &state, columnCollation, nullptr};
   // A comparison of two columns of the row is the row code's: the block's codes of one column cannot decide it.
   if (restriction.kind == ScanRestriction::ColumnComparison) {
      state.nullMatch = state.secondFlag = 0;
      datablock::setAllRows(context);
      return;
   }
   if (restriction.kind == ScanRestriction::False || restriction.kind > ScanRestriction::ColumnComparison) {
      datablock::setNoRows(context);
      return;
   }
   switch (basic) {
      case BasicType::Void:
      case BasicType::Bool: datablock::prepareRestriction<uint8_t>(context, step.region); return;
      case BasicType::Int16: datablock::prepareRestriction<int16_t>(context, step.region); return;
      case BasicType::UInt32: datablock::prepareRestriction<uint32_t>(context, step.region); return;
      case BasicType::Int32: datablock::prepareRestriction<int32_t>(context, step.region); return;
      case BasicType::UInt64: datablock::prepareRestriction<uint64_t>(context, step.region); return;
      case BasicType::Int64: datablock::prepareRestriction<int64_t>(context, step.region); return;
      case BasicType::Double: datablock::prepareDoubleRestriction(context, step.region); return;
      case BasicType::Varlen: datablock::prepareVariableSizeRestriction(context, step.region, step.columnType); return;
      case BasicType::Fixed128: datablock::prepareData128Restriction(context, step.region, step.columnType); return;
   }
   // A basic type no column has: the block's type list is damaged, and no row is claimed for it.
   datablock::setNoRows(context);
}

void DataBlock::scanRestrictions(const DataBlockHandle& block, MemoryRegion& region, const Type* columnTypes,
                                 const Collator* const* columnCollations, const ScanRestriction* restrictions, uint32_t count,
                                 RestrictionScanState& state, std::function<void(uint32_t)> columnHook,
                                 std::function<void(uint32_t)> prepareHook) {
   // Held here so that both go before the return, whichever way it comes.
   const std::function<void(uint32_t)> loadColumn = std::move(columnHook);
   const std::function<void(uint32_t)> prepare = std::move(prepareHook);
   if (prepare)
      for (uint32_t i = 0; i < count; ++i) prepare(restrictions[i].attribute);
   uint32_t tupleCount;
   std::memcpy(&tupleCount, block.buffers[0].start, sizeof tupleCount);
   state.rowBegin = 0;
   state.rowEnd = tupleCount;
   for (uint32_t i = 0; i < count; ++i) {
      const uint32_t c = restrictions[i].attribute;
      // The load names its own failures.
      if (loadColumn) loadColumn(c);
      datablock::readingColumn(c, [&] {
         const ColumnView column = readColumn(block, c);
         evaluateRestriction(columnTypes[c].getBasicType(), {column, state, restrictions, i, columnCollations, c, columnTypes[c], region});
      });
      // Two narrowings on different columns can leave no row between them.
      if (state.rowBegin >= state.rowEnd) {
         state.emptyRowRange();
         break;
      }
   }
}

}
