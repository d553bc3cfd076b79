// A spooling partition with its segment manager for the segment tests, and reading be32 words of its pages.
#pragma once

#include "infra/osdep/Filesystem.hpp"
#include "rts/buffer/BufferManager.hpp"
#include "rts/partition/FilePartition.hpp"
#include "rts/segment/PageBytes.hpp"
#include "rts/segment/SegmentInventorySegment.hpp"
#include "rts/segment/SegmentManager.hpp"
#include "rts/segment/SpaceInventorySegment.hpp"
#include "rts/segment/TempSegment.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace norda::test {

// Stacks a segment manager on a buffer manager and a partition. Tests change state through the
// inventories and check it by reading raw pages through the same buffers, so changes still held in
// memory are seen too.
class SegmentTest : public testing::Test {
   protected:
   uint32_t word(uint32_t page, uint32_t offset) {
      PageGuard guard = PageGuard::read(buffers, partition, page);
      return page::read32(guard.data() + offset);
   }
   std::vector<uint8_t> pageBytes(uint32_t page) {
      PageGuard guard = PageGuard::read(buffers, partition, page);
      return {guard.data(), guard.data() + FilePartition::pageSize};
   }
   // (page, count) of the free runs in list order.
   std::vector<std::pair<uint32_t, uint32_t>> freeRuns() {
      std::vector<std::pair<uint32_t, uint32_t>> runs;
      // Offset 8 of the root page names the first run. In a run's first page, offset 8 names the
      // next run and offset 12 holds the page count; 0 ends the list.
      for (uint32_t run = word(SpaceInventorySegment::rootPage, 8); run != 0; run = word(run, 8))
         runs.emplace_back(run, word(run, 12));
      return runs;
   }

   // The declaration order matters: the segment manager is built from the partition and the
   // buffers, and is destroyed before them.
   FilePartition partition{"spool_test", filesystem::tempDirectory(), GrowableFile::noopOnAllocate()};
   BufferManager buffers{16777216};
   SegmentManager segments{partition, buffers};
   SpaceInventorySegment& space = segments.getSpaceInventory();
   SegmentInventorySegment& inventory = segments.getSegmentInventory();
};

}
