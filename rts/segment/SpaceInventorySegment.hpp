// Segment 0 of a spooling partition: which page intervals belong to which segment, and the list of free page runs.
#pragma once

#include "rts/segment/Segment.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace norda {

// The intervals form a B+-tree keyed by (segment id, interval) rooted at page 2, whose link
// holds the head of the free runs in ascending page order. Extents are taken and segments
// released one at a time under the mutex; every tree operation holds the root fixed.
class SpaceInventorySegment final : public Segment {
   public:
   static constexpr uint32_t rootPage = 2;

   struct Extent {
      uint32_t first;
      uint32_t count;
   };
   // [start, end)
   using Interval = std::pair<uint32_t, uint32_t>;

   using Segment::Segment;
   uint32_t getKind() const override { return spaceInventoryKind; }

   // Builds the root as an empty leaf: no intervals, no free runs.
   void initialize();
   // Merges with an interval of the segment that overlaps it or begins inside it or where it ends.
   void insertInterval(uint32_t segmentId, uint32_t start, uint32_t end);
   // Removes a recorded interval, or trims the interval that starts or ends with it.
   void removeInterval(uint32_t segmentId, uint32_t start, uint32_t end);
   // The segment's intervals in order; empty when it has none.
   std::vector<Interval> collectIntervals(uint32_t segmentId);
   // Takes a best-fitting free run (split when it is at least twice the wanted size) or grows
   // the partition, and records the pages for the segment. The wanted size grows with what the
   // segment holds: max(minimum, held / 100, held / 8).
   Extent allocateExtent(uint32_t segmentId, uint32_t minimum);
   // Moves all pages of the segment to the free runs; false for segment 0 and for a segment
   // without intervals, which change nothing.
   bool releaseSegment(uint32_t segmentId);

   private:
   struct Key {
      uint32_t segmentId, start, end;
   };
   class Path;

   // Leaves the leaf for key write-fixed as the path's current node, splitting full nodes on the
   // way down when split is set (and then starting again from the root).
   void descend(Path& path, const Key& key, bool split);
   void splitLeaf(Path& path);
   void splitInner(Path& path);
   // A page for a tree node from the head of the free runs, which grows the partition when empty.
   uint32_t takeNodePage(PageGuard& root);
   // Sets the next run of the run at page, or the free-run head in the root for page 0.
   void linkRun(PageGuard& root, uint32_t page, uint32_t next);
   void writeRun(uint32_t page, uint32_t next, uint32_t count);

   std::mutex mutex;
};

}
