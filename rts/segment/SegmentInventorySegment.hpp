// Segment 1 of a spooling partition: one entry per segment on page 3 with its kind, tag, free block and released pages.
#pragma once

#include "rts/segment/Segment.hpp"

#include <cstdint>
#include <utility>

namespace norda {

// Has no lock of its own: the exclusive fix of page 3 serialises its changes.
class SegmentInventorySegment final : public Segment {
   public:
   static constexpr uint32_t inventoryPage = 3;

   using Segment::Segment;
   uint32_t getKind() const override { return segmentInventoryKind; }

   // Takes the lowest free entry and returns its index as the segment id; with all 255 in use
   // it throws XX000 "A segment overflowed." and changes nothing.
   uint32_t registerSegment(uint32_t kind, uint32_t tag);
   void unregisterSegment(uint32_t segmentId);
   // (start, count)
   std::pair<uint32_t, uint32_t> readFreeBlock(uint32_t segmentId);
   void writeFreeBlock(uint32_t segmentId, uint32_t start, uint32_t count);
   uint32_t readFreePageListHead(uint32_t segmentId);
   void writeFreePageListHead(uint32_t segmentId, uint32_t page);

   private:
   // Applies an UpdateInventory of one word of the entry.
   void updateWord(uint32_t segmentId, uint32_t word, uint32_t value);
};

}
