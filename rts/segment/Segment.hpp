// The base of everything that owns pages in a spooling partition: its inventory entry and its page allocation.
#pragma once

#include "rts/segment/PageGuard.hpp"

#include <cstdint>

namespace norda {

class SegmentManager;

// Segment kinds as the segment inventory records them; also the kinds of the log actions.
constexpr uint32_t spaceInventoryKind = 1;
constexpr uint32_t segmentInventoryKind = 2;
constexpr uint32_t tempSegmentKind = 3;

// Used by one thread at a time.
class Segment {
   public:
   static constexpr uint32_t unregisteredId = 0xFFFFFFFF;

   explicit Segment(SegmentManager& owner) : owner(&owner) {}
   // Reads the free block from the segment's inventory entry and returns the entry's
   // free-page-list head, which the segment takes as well.
   virtual uint32_t load();
   virtual ~Segment();
   virtual uint32_t getKind() const = 0;

   // A write guard on a page that now belongs to the segment: the head of its released pages,
   // else the next page of its free block, which is refilled from the space inventory when it
   // is used up. The page's bytes are left as they were.
   PageGuard allocatePage();

   uint32_t getId() const noexcept { return id; }
   // The segment manager stores the id that registering returned.
   void setId(uint32_t segmentId) noexcept { id = segmentId; }
   uint32_t getFreeBlockStart() const noexcept { return freeBlockStart; }
   uint32_t getFreeBlockCount() const noexcept { return freeBlockCount; }
   uint32_t getFreePageListHead() const noexcept { return freePageListHead; }

   protected:
   SegmentManager* owner;
   uint32_t id = unregisteredId;
   uint32_t freeBlockStart = 0;
   uint32_t freeBlockCount = 0;
   // 0 when the list is empty.
   uint32_t freePageListHead = 0;
};

}
