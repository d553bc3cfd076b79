// Test support for readers of a table's row counts: a partition object of either layout, built empty, whose
// stored rows and deleted set a test sets; it can sit in a database's partition slot.
#pragma once

#include "rts/partition/Partition.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"

#include <cstdint>
#include <new>

namespace norda::test {

class CountedPartition {
   public:
   explicit CountedPartition(bool blockLayout) : blockLayout(blockLayout) {
      if (blockLayout)
         block = new (&storage) BlockPartition{};
      else
         data = new (&storage) DataPartition{};
   }
   CountedPartition(const CountedPartition&) = delete;
   CountedPartition& operator=(const CountedPartition&) = delete;

   // The partition has handed out rows more tuple ids.
   void store(uint64_t rows) { size() += rows; }
   // Tuples first to last are deleted.
   void erase(uint64_t first, uint64_t last) {
      for (uint64_t t = first; t <= last; ++t) deleted.insert(t);
      if (blockLayout)
         block->deleted = &deleted;
      else
         data->deleted = &deleted;
   }
   // Brings every deleted tuple back, as undoing the deletes does.
   void restore() { deleted.clear(); }

   // The object as the database's partition table holds it.
   Partition* slotObject() { return reinterpret_cast<Partition*>(&storage); }

   private:
   uint64_t& size() { return blockLayout ? block->size : data->size; }

   bool blockLayout;
   alignas(16) std::byte storage[sizeof(BlockPartition) > sizeof(DataPartition) ? sizeof(BlockPartition)
                                                                                  : sizeof(DataPartition)];
   DataPartition* data = nullptr;
   BlockPartition* block = nullptr;
   UnlimitedMemoryRegion region;
   MatchCollector deleted{region};
};

}
