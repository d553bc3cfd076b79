// The partition table of a database: per partition, one slot per table for its partition object.
#pragma once

#include "infra/parallel/SegmentedVector.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace norda {

class Partition;

// A vector of segments of 32 elements each that never move, so generated code may keep the
// address of an element. Every segment starts with a 64-byte header linking it to its
// neighbours. New elements are value-initialised.
template <class T>
class svector {
   public:
   static constexpr uint32_t segmentLength = 32;

   svector() = default;
   svector(const svector&) = delete;
   svector& operator=(const svector&) = delete;

   uint64_t size() const { return segmentLength * segments.size() + lastIndex - (segmentLength - 1); }
   T& operator[](uint64_t index) { return segments[index / segmentLength]->elements[index % segmentLength]; }
   const T& operator[](uint64_t index) const { return segments[index / segmentLength]->elements[index % segmentLength]; }

   void growByOne() {
      if (lastIndex == segmentLength - 1) {
         auto segment = std::make_unique<Segment>();
         segment->previous = segments.empty() ? nullptr : segments.back().get();
         if (segment->previous) segment->previous->next = segment.get();
         segments.push_back(std::move(segment));
         lastIndex = 0;
      } else {
         // Elements past the last one are kept in their initial state.
         ++lastIndex;
      }
   }
   // Empties the last element; frees its segment when that becomes empty.
   void shrinkByOne() {
      Segment& last = *segments.back();
      last.elements[lastIndex].~T();
      new (&last.elements[lastIndex]) T();
      if (lastIndex) {
         --lastIndex;
         return;
      }
      if (last.previous) last.previous->next = nullptr;
      segments.pop_back();
      lastIndex = segmentLength - 1;
   }

   private:
   struct alignas(64) Segment {
      Segment* previous = nullptr;
      Segment* next = nullptr;
      alignas(64) T elements[segmentLength]{};
   };

   std::vector<std::unique_ptr<Segment>> segments;
   // The last used element of the last segment; segmentLength - 1 when it is full or there is none.
   uint32_t lastIndex = segmentLength - 1;
};

// Slot (partition p, table slot t) holds the table's partition object of partition p, or null.
using PartitionSlots = SegmentedVector<Partition*>;
using PartitionTable = svector<PartitionSlots>;

}
