// Tests of page guards: a write guard's bytes stay where they are while it changes a page that lies in a
// mapped view of the spool file, and its changes reach later readers.
#include "rts/segment/PageGuard.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "rts/buffer/BufferManager.hpp"
#include "rts/partition/FilePartition.hpp"
#include "rts/segment/PageBytes.hpp"
#include "rts/segment/SegmentInventoryActions.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

TEST(PageGuard, AWriteGuardKeepsItsBytesInPlaceWhileItChangesAMappedPage) {
   FilePartition partition("spool_test", filesystem::tempDirectory(), GrowableFile::noopOnAllocate());
   partition.grow(FilePartition::mapThresholdPages + 4);
   BufferManager buffers(16777216);
   const uint8_t* view;
   {
      // The first fix maps the whole file; a read guard sees the view itself.
      PageGuard read = PageGuard::read(buffers, partition, 7);
      view = read.data();
   }
   {
      PageGuard guard = PageGuard::write(buffers, partition, 7);
      const uint8_t* bytes = guard.data();
      EXPECT_NE(bytes, view);
      guard.applyAndKeep(UpdateFreePageList(0, 42));
      EXPECT_EQ(guard.data(), bytes);
      EXPECT_EQ(page::read32(bytes + page::nextOffset), 42u);
      EXPECT_EQ(page::read32(view + page::nextOffset), 0u);
   }
   PageGuard again = PageGuard::read(buffers, partition, 7);
   EXPECT_EQ(page::read32(again.data() + page::nextOffset), 42u);
}

}
}
