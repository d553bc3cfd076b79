// Tests of page guards: a write guard's bytes stay where they are while it changes a page that lies in a
// mapped view of the spool file, and its changes reach later readers; an exclusive guard keeps other fixes
// out, releases its page clean, and once marked dirty has its changes written back.
#include "rts/segment/PageGuard.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "rts/buffer/BufferManager.hpp"
#include "rts/partition/FilePartition.hpp"
#include "rts/segment/PageBytes.hpp"
#include "rts/segment/SegmentInventoryActions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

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


constexpr auto deadline = std::chrono::seconds(60);

// The value at the start of a page's next-page word, read through a fix of its own.
uint32_t readWord(BufferManager& buffers, FilePartition& partition, uint32_t page) {
   PageGuard guard = PageGuard::read(buffers, partition, page);
   return page::read32(guard.data() + page::nextOffset);
}

TEST(PageGuard, AnExclusiveFixAndAReadFixOfOnePageWaitForEachOther) {
   FilePartition partition("spool_test", filesystem::tempDirectory(), GrowableFile::noopOnAllocate());
   partition.grow(8);
   BufferManager buffers(16777216);
   struct Case {
      const char* name;
      PageGuard::Mode held;
      PageGuard::Mode wanted;
   };
   const Case cases[] = {{"a reader waits for the exclusive fix", PageGuard::Mode::Exclusive, PageGuard::Mode::Read},
                         {"an exclusive fix waits for the reader", PageGuard::Mode::Read, PageGuard::Mode::Exclusive},
                         {"an exclusive fix waits for another", PageGuard::Mode::Exclusive, PageGuard::Mode::Exclusive}};
   uint32_t value = 100;
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ++value;
      std::future<uint32_t> other;
      // Declared after the future, so released before the future waits for the other thread on any exit.
      std::optional<PageGuard> held(std::in_place, buffers, partition, 5, c.held);
      if (c.held == PageGuard::Mode::Exclusive) {
         page::write32(held->mutableData() + page::nextOffset, value);
         held->markDirty();
      }
      other = std::async(std::launch::async, [&] {
         PageGuard guard(buffers, partition, 5, c.wanted);
         return page::read32(guard.data() + page::nextOffset);
      });
      // Only a wrong result can come early; a late one merely goes unnoticed.
      EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
      held.reset();
      ASSERT_EQ(other.wait_for(deadline), std::future_status::ready);
      // The reader finds what the exclusive holder wrote.
      if (c.held == PageGuard::Mode::Exclusive) {
         EXPECT_EQ(other.get(), value);
      }
   }
}

TEST(PageGuard, AnExclusiveGuardIsWrittenBackOnlyWhenMarkedDirtyAndItsBytesStayInPlace) {
   struct Case {
      const char* name;
      uint32_t pages;
      bool marked;
   };
   const Case cases[] = {{"page read into a buffer, marked", 8, true},
                         {"page read into a buffer, unmarked", 8, false},
                         {"page in a mapped view, marked", FilePartition::mapThresholdPages + 4, true},
                         {"page in a mapped view, unmarked", FilePartition::mapThresholdPages + 4, false}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      FilePartition partition("spool_test", filesystem::tempDirectory(), GrowableFile::noopOnAllocate());
      partition.grow(c.pages);
      {
         BufferManager buffers(16777216);
         {
            PageGuard guard = PageGuard::exclusive(buffers, partition, 6);
            EXPECT_EQ(guard.getMode(), PageGuard::Mode::Exclusive);
            uint8_t* bytes = guard.mutableData();
            // A change before the mark and one after it, through the same address.
            page::write32(bytes + page::nextOffset, 7);
            if (c.marked) guard.markDirty();
            page::write32(bytes + page::nextOffset, 77);
            EXPECT_EQ(guard.mutableData(), bytes);
            EXPECT_EQ(guard.getMode(), c.marked ? PageGuard::Mode::Write : PageGuard::Mode::Exclusive);
         }
         EXPECT_EQ(buffers.getDirtyCount(), c.marked ? 1u : 0u);
         if (c.marked) {
            EXPECT_EQ(readWord(buffers, partition, 6), 77u);
         }
      }
      // The buffer manager is gone: the page is read back from the file.
      BufferManager again(16777216);
      if (c.marked) {
         EXPECT_EQ(readWord(again, partition, 6), 77u);
      }
      // A page of a buffer read from the file drops the unmarked change.
      if (!c.marked && c.pages < FilePartition::mapThresholdPages) {
         EXPECT_EQ(readWord(again, partition, 6), 0u);
      }
   }
}

}
}
