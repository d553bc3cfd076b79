// The spooling partition of a query: initialised on request, its temporary segments, their limit, and the file
// that goes with it.
#include "rts/segment/DatabasePartition.hpp"
#include "rts/segment/TemporarySpoolingPartition.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/buffer/BufferManager.hpp"
#include "rts/partition/FilePartition.hpp"
#include "rts/segment/TempSegment.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

namespace norda {
namespace {

// Checks when a spooling partition hands out temporary segments and what becomes of its file. The
// first test drives a DatabasePartition over a file and buffer manager of its own, the second a
// TemporarySpoolingPartition that brings its own file. Segments can be created only after
// initialize() and go back through dropSegment(). This helper runs an action that must fail and
// returns the error's state; if nothing is thrown it records a failure and returns an empty state,
// and exceptions of other types pass through.
Sqlstate stateOf(const std::function<void()>& action) {
   try {
      action();
   } catch (const RuntimeException& error) {
      return error.state;
   }
   ADD_FAILURE() << "no error";
   return {};
}

TEST(DatabasePartition, HandsOutSegmentsOnlyOnceInitialisedAndUpToItsMaximum) {
   FilePartition file("limit", filesystem::tempDirectory(), GrowableFile::noopOnAllocate());
   BufferManager buffers(16777216);
   DatabasePartition partition(buffers, file, 2);
   EXPECT_FALSE(partition.isInitialized());
   EXPECT_EQ(stateOf([&] { partition.createTempSegment(7); }), makeSqlstate("XX000"));
   partition.initialize();
   // Initialising again is allowed and changes nothing that the rest of the test relies on.
   partition.initialize();
   EXPECT_GE(file.getPageCount(), 4u);
   auto first = partition.createTempSegment(7);
   auto second = partition.createTempSegment(7);
   EXPECT_NE(first->getId(), second->getId());
   // Two segments are alive and the maximum is 2, so the third is refused. The limit counts live
   // segments: dropping one makes room again below.
   EXPECT_EQ(stateOf([&] { partition.createTempSegment(7); }), makeSqlstate("53400"));
   partition.dropSegment(std::move(first));
   EXPECT_EQ(partition.getSegmentCount(), 1);
   EXPECT_NE(partition.createTempSegment(7), nullptr);
}

TEST(TemporarySpoolingPartition, IsAFileOfItsOwnUntilItGoes) {
   std::string name;
   // The total spans all file partitions of the process, so the test compares against its value
   // beforehand instead of zero.
   const uint64_t spooledBefore = FilePartition::totalBytes();
   {
      TemporarySpoolingPartition spooling(
         "spool", filesystem::tempDirectory(), 16777216, GrowableFile::noopOnAllocate());
      // Kept outside the block because the file is looked up after the partition is gone.
      name = spooling.getFileName();
      EXPECT_EQ(spooling.getPageCount(), 0u);
      EXPECT_FALSE(spooling.getDatabasePartition().isInitialized());
      spooling.initialize();
      EXPECT_GE(spooling.getPageCount(), 4u);
      EXPECT_EQ(FilePartition::totalBytes(), spooledBefore + spooling.getPageCount() * FilePartition::pageSize);
      // Without a segment limit.
      std::vector<std::unique_ptr<TempSegment>> segments;
      // All 50 segments are held at once, so that a limit on live segments would show.
      for (int i = 0; i < 50; ++i) segments.push_back(spooling.getDatabasePartition().createTempSegment(1));
      for (auto& segment : segments) spooling.getDatabasePartition().dropSegment(std::move(segment));
   }
   EXPECT_FALSE(boost::filesystem::exists(name));
   // Its pages no longer count against the limit of all partitions.
   EXPECT_EQ(FilePartition::totalBytes(), spooledBefore);
}

}
}
