// A table's partitions after its definition changed: the stored tuples handed over whole to a partition of
// the new code, or copied into one of other columns.
#include "infra/util/MemoryRegion.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/partition/PartitionTupleForms.hpp"
#include "rts/partition/SuspendedIndexing.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstring>
#include <optional>
#include <utility>

namespace norda {

using namespace partitionforms;

void DataPartition::exchangeStorage(DataPartition& other) noexcept {
   std::swap(size, other.size);
   std::swap(capacity, other.capacity);
   std::swap(deleted, other.deleted);
   std::swap(firstChunkCapacityInBits, other.firstChunkCapacityInBits);
   for (uint32_t c = 0; c < chunkCount; ++c) std::swap(chunks[c], other.chunks[c]);
   // Long strings and the deleted set live in the region, so it goes with the tuples.
   memoryRegion().swap(other.memoryRegion());
   if (deleted) deleted->setMemoryRegion(memoryRegion());
   if (other.deleted) other.deleted->setMemoryRegion(other.memoryRegion());
   dirty = true;
   other.dirty = true;
}

uint64_t DataPartition::copyAlteredTuples(const DataPartition& source, const int64_t* sourceColumns, const uint8_t* defaults) {
   const Description& d = *description;
   const Description& from = *source.description;
   VersionRecord* deletedMarker = RuntimeFunctions::getStaticDeleted();
   MovableMemoryRegion& region = memoryRegion();
   uint64_t copied = 0;
   // The tuples enter the indexes once their columns are copied, not with the defaults they start from.
   std::optional<SuspendedIndexing<IndexCallback>> indexing(std::in_place, insertIntoIndexes);
   for (uint64_t t = 0; t < source.size; ++t) {
      uint8_t* sourceNulls;
      void** sourceSlot;
      source.getAttributePtrs(nullptr, 0, t, nullptr, &sourceNulls, &sourceSlot, nullptr);
      if (*sourceSlot == deletedMarker) continue;
      uint64_t row = copied++;
      prepareInsert(row);
      insertUnversioned(row, defaults, nullptr);
      uint8_t* nulls;
      getAttributePtrs(nullptr, 0, row, nullptr, &nulls, nullptr, nullptr);
      for (uint32_t i = 0; i < d.attributeCount; ++i) {
         if (sourceColumns[i] < 0) continue;
         auto column = static_cast<uint32_t>(sourceColumns[i]);
         const AttributeEntry& target = d.attribute(i);
         const AttributeEntry& origin = from.attribute(column);
         uint8_t* cell;
         uint8_t* value;
         getAttributePtrs(&i, 1, row, &cell, nullptr, nullptr, nullptr);
         source.getAttributePtrs(&column, 1, t, &value, nullptr, nullptr, nullptr);
         bool isNull = origin.nullMask && testBit(sourceNulls, origin);
         if (target.nullMask) setBit(nulls, target, isNull);
         if (isString(target.kind)) {
            auto& string = *reinterpret_cast<RuntimeString*>(cell);
            if (isNull)
               RuntimeFunctions::resetString(string, region);
            else
               RuntimeFunctions::assignString(string, *reinterpret_cast<const RuntimeString*>(value), region);
         } else if (!isNull) {
            std::memcpy(cell, value, target.width);
         }
      }
   }
   indexing.reset();
   if (insertIntoIndexes && d.indexCount) populateIndex(0);
   return copied;
}

}
