// Tests of the write buffer's spool file: placement, merging, the file's life and its limits.
#include "tools/nordad/FileStash.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/MemoryLimitTestSupport.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace server {
namespace {

// A stash whose files go to a private directory.
class FileStashTest : public testing::Test {
   protected:
   // The stash takes ownership of the tracker, so trackerSeen may be read only while that stash
   // lives, and a further call points it at the newer stash's tracker. The limit goes to both the
   // tracker and the stash.
   FileStash make(uint64_t trackerLimit = 0) {
      auto tracker = std::make_unique<norda::LimitingTracker>("disk_network_writebuffer", trackerLimit, nullptr,
         norda::createMemoryLimitHandler(norda::MemoryTrackerScope::Session,
            norda::LocalizedString("test", "write buffer file {0}", std::string("writebuffer_sess7_"))));
      // Taken before the move below, which leaves tracker null.
      trackerSeen = tracker.get();
      return FileStash("writebuffer_sess7_", trackerLimit, std::move(tracker), norda::GrowableFile::noopOnAllocate());
   }

   std::vector<norda::byte_t> bytes(size_t n, norda::byte_t value) { return std::vector<norda::byte_t>(n, value); }

   norda::test::TemporaryDirectory directory;
   // Declared after directory because its initializer reads directory.path; it is also destroyed
   // first, while the directory still exists.
   norda::test::ScopedSetting<boost::filesystem::path> temp{norda::filesystem::tempDirectoryOverride, directory.path};
   norda::LimitingTracker* trackerSeen = nullptr;
};

TEST_F(FileStashTest, FreedSpaceIsReusedBestFitAndMergedWithItsNeighbours) {
   FileStash stash = make();
   auto a = stash.push(bytes(100, 1).data(), 100);
   auto b = stash.push(bytes(50, 2).data(), 50);
   auto c = stash.push(bytes(10, 3).data(), 10);
   EXPECT_EQ(a.offset, 0u);
   EXPECT_EQ(b.offset, 100u);
   EXPECT_EQ(c.offset, 150u);
   // The entry c stays behind these two, at 150 to 160, so the freed space lies inside the file
   // and cannot be given back by shortening it. Regions 0 to 100 and 100 to 150 touch and become
   // one, keyed by offset with the length as value.
   stash.drop(a);
   stash.drop(b);
   EXPECT_EQ(stash.getFreeRegions(), (std::map<uint64_t, uint64_t>{{0, 150}}));
   uint64_t charged = trackerSeen->current.load();
   auto d = stash.push(bytes(120, 4).data(), 120);
   EXPECT_EQ(d.offset, 0u);
   // The new entry takes the front of the region: 150 - 120 leaves 30 bytes at offset 120. The
   // file end and the charge stay as they were, since no byte was added to the file.
   EXPECT_EQ(stash.getFreeRegions(), (std::map<uint64_t, uint64_t>{{120, 30}}));
   EXPECT_EQ(stash.getFileEnd(), 160u);
   EXPECT_EQ(trackerSeen->current.load(), charged);
   // One byte more than the largest free region appends.
   auto e = stash.push(bytes(31, 5).data(), 31);
   EXPECT_EQ(e.offset, 160u);
   std::vector<norda::byte_t> back(120);
   stash.pop(back.data(), d);
   EXPECT_EQ(back, bytes(120, 4));
   // Only the first 10 bytes of back are c's; the rest still hold d's.
   stash.pop(back.data(), c);
   EXPECT_EQ(back[0], 3);
   stash.drop(e);
}

TEST_F(FileStashTest, TheFileLivesWhileItHoldsEntries) {
   FileStash stash = make();
   EXPECT_EQ(stash.getDiskSize(), 0u);
   auto entry = stash.push(bytes(64, 9).data(), 64);
   EXPECT_EQ(stash.getDiskSize(), 64u);
   std::vector<norda::byte_t> back(64);
   // Popping copies the bytes out and also releases the entry, so no drop follows.
   stash.pop(back.data(), entry);
   EXPECT_EQ(back, bytes(64, 9));
   // Emptied: the file is closed and gone, the disk charge given back.
   EXPECT_EQ(stash.getDiskSize(), 0u);
   EXPECT_EQ(stash.getEntryCount(), 0u);
   EXPECT_EQ(trackerSeen->current.load(), 0u);
   // The peak outlasts the file, and taking it resets it, hence 0 on the second call.
   EXPECT_EQ(stash.takePeakDiskUsage(), 64u);
   EXPECT_EQ(stash.takePeakDiskUsage(), 0u);
   auto again = stash.push(bytes(8, 1).data(), 8);
   EXPECT_EQ(again.offset, 0u);
   stash.drop(again);
}

TEST_F(FileStashTest, TheTrackerLimitRefusesGrowthButNotReuse) {
   norda::test::ImmediateMemoryRefusals refusals;
   FileStash stash = make(100);
   auto first = stash.push(bytes(60, 1).data(), 60);
   auto second = stash.push(bytes(40, 2).data(), 40);
   try {
      // 60 + 40 bytes use up the limit of 100, so a single further byte is refused.
      stash.push(bytes(1, 3).data(), 1);
      ADD_FAILURE() << "no error";
   } catch (const norda::RuntimeException& error) {
      EXPECT_EQ(norda::toString(error.state), "53S03");
   }
   stash.drop(first);
   // The 50 bytes fit into the 60 just freed at offset 0, so the file does not grow and the full
   // tracker is not asked for more.
   auto reused = stash.push(bytes(50, 4).data(), 50);
   EXPECT_EQ(reused.offset, 0u);
   stash.drop(reused);
   stash.drop(second);
}

TEST_F(FileStashTest, TheSizeLimitOfTheSettingAppliesOnlyWithALimitOfTheStash) {
   norda::test::ScopedSetting<unsigned long long> limit(norda::fileStashSizeLimit, 16ull);
   {
      FileStash unlimited = make(0);
      auto entry = unlimited.push(bytes(64, 1).data(), 64);
      unlimited.drop(entry);
   }
   // 17 bytes are far below this limit of 1000, so only the setting's 16 can refuse them; the
   // error state differs from that of a tracker refusal.
   FileStash limited = make(1000);
   try {
      limited.push(bytes(17, 1).data(), 17);
      ADD_FAILURE() << "no error";
   } catch (const norda::RuntimeException& error) {
      EXPECT_EQ(norda::toString(error.state), "53400");
      EXPECT_STREQ(error.message.original(), "File::pwrite(): The file exceeded its size limit");
   }
   // The refused push leaves neither an entry nor a charge behind.
   EXPECT_EQ(limited.getEntryCount(), 0u);
   EXPECT_EQ(trackerSeen->current.load(), 0u);
}

}
}
