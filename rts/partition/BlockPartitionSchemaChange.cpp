// A block partition after its table's columns changed: the live tuples of the previous partition
// rewritten into one laid out for the new columns, the added ones at their defaults.
#include "infra/util/MemoryRegion.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/partition/BlockPartitionTuple.hpp"
#include "rts/partition/SuspendedIndexing.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/types/RuntimeString.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace norda {

using namespace blockpartition;

uint64_t BlockPartition::alterAttributes(const BlockPartition& source, const int64_t* sourceColumns, const uint8_t* defaults) {
   const Description& d = *description;
   const Description& from = *source.description;
   MovableMemoryRegion& region = memoryRegion();
   uint64_t copied = 0;
   std::vector<uint8_t> materialized(from.base.materializedSize + 16);
   // The tuples enter the indexes once their columns are copied, not with the defaults they start from.
   std::optional<SuspendedIndexing<IndexCallback>> indexing(std::in_place, insertIntoIndexes);
   for (uint64_t t = 0; t < source.size;) {
      BlockInfo& sourceBlock = source.blocks.record(t >> blockBits);
      if (sourceBlock.state == BlockInfo::Empty) {
         t = std::min(source.size, ((t >> blockBits) + 1) << blockBits);
         continue;
      }
      if (source.deleted && source.deleted->count(t)) {
         ++t;
         continue;
      }
      // A compressed tuple is decoded into a materialized tuple first; values and null bytes are
      // then read from there.
      TupleSlot in{sourceBlock, t & slotMask};
      bool compressed = sourceBlock.state == BlockInfo::Compressed;
      if (compressed) source.retrieveTuple(t, materialized.data(), nullptr, from.base.materializeOrder);
      auto sourceValue = [&](const AttributeEntry& origin) -> const uint8_t* {
         return compressed ? materialized.data() + origin.materializedOffset : in.value(from, origin);
      };
      uint64_t row = copied++;
      prepareInsert(row);
      insertUnversioned(row, defaults, nullptr);
      TupleSlot out{blocks.record(row >> blockBits), row & slotMask};
      uint8_t* nulls = out.nullBytes(d);
      const uint8_t* sourceNulls = compressed ? materialized.data() + from.base.materializedNullOffset : in.nullBytes(from);
      for (uint32_t i = 0; i < d.base.attributeCount; ++i) {
         if (sourceColumns[i] < 0) continue;
         const AttributeEntry& target = d.attribute(i);
         const AttributeEntry& origin = from.attribute(static_cast<uint32_t>(sourceColumns[i]));
         bool isNull = origin.nullMask && testBit(sourceNulls, origin);
         if (target.nullMask) setBit(nulls, target, isNull);
         uint8_t* cell = out.value(d, target);
         if (isString(target.kind)) {
            auto& string = *reinterpret_cast<RuntimeString*>(cell);
            // A long string is copied into the strings of the block it now lies in.
            if (isNull)
               out.block.strings.releaseCell(string, region, dedupLimit);
            else
               out.block.strings.assign(string, *reinterpret_cast<const RuntimeString*>(sourceValue(origin)), region,
                  StringAllocationMode::Individual, dedupLimit);
         } else if (!isNull) {
            std::memcpy(cell, sourceValue(origin), target.width);
         }
      }
      ++t;
   }
   indexing.reset();
   if (insertIntoIndexes && d.base.indexCount) populateIndex(0);
   return copied;
}

}
