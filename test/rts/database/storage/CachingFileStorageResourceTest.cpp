// Tests of the cache file: its report to the manager when it closes, the deletion of its file, its size as cached data and its storage-cache statistics.
#include "DatabaseCacheTestSupport.hpp"

#include "infra/parallel/Transaction.hpp"
#include "test/infra/parallel/CurrentTransaction.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace norda {
namespace {

using test::CurrentTransaction;

using CachingFileStorageResourceTest = test::DatabaseCacheTest;

// The open descriptors of the process that lead into the directory.
size_t descriptorsInto(const boost::filesystem::path& directory) {
   size_t count = 0;
   // The trailing slash keeps out siblings whose names begin alike: for a directory /tmp/a, a file
   // in /tmp/ab does not match.
   std::string prefix = directory.string() + "/";
   for (boost::filesystem::directory_iterator entry("/proc/self/fd"), end; entry != end; ++entry) {
      boost::system::error_code error;
      // The overload with an error code makes a link that cannot be read, such as that of a
      // descriptor closed since the listing, a skipped entry instead of an exception.
      boost::filesystem::path target = boost::filesystem::read_symlink(entry->path(), error);
      // Only the start of the target is compared, because Linux adds " (deleted)" to the target of
      // an unlinked file, and such files must count too.
      if (!error && target.string().rfind(prefix, 0) == 0) ++count;
   }
   return count;
}

// Makes the transaction the thread's current one while it lives.
TEST_F(CachingFileStorageResourceTest, ClosingTellsTheManagerOnceAndASecondCloseDoesNothing) {
   makeManager(enabledSettings());
   auto database = makeDatabase("sales");
   auto file = makeFile(*database);
   file->close();
   EXPECT_FALSE(file->isOpen());
   file->close();
   // The records are read after the destructor has run as well, so the single record below covers
   // two closes and the destruction.
   file.reset();
   auto records = capture.records("dbcache-evict");
   ASSERT_EQ(records.size(), 1u);
   const JSONNode& value = records[0]->findChild("v");
   EXPECT_EQ(value.findChild("reason").readString(), "entry-dropped");
   EXPECT_EQ(value.findChild("fingerprint").readString(), std::to_string(database->getFileInfo().hash()));
   EXPECT_EQ(value.findChild("database-path").findChild("path").readString(), database->getStorageIdentifier().path);
}

TEST_F(CachingFileStorageResourceTest, DestroyingAnOpenFileTellsTheManagerAndDeletesTheFile) {
   makeManager(enabledSettings());
   auto database = makeDatabase("sales");
   auto file = makeFile(*database);
   // Taken while the file object still exists, since its path is needed after the reset.
   boost::filesystem::path directory = boost::filesystem::path(file->getStorageIdentifier().path).parent_path();
   EXPECT_EQ(descriptorsInto(directory), 1u);
   file.reset();
   EXPECT_EQ(descriptorsInto(directory), 0u);
   EXPECT_EQ(capture.records("dbcache-evict").size(), 1u);
   // The descriptor count shows that the handle is closed; an empty directory shows that no name
   // is left behind either.
   EXPECT_TRUE(boost::filesystem::is_empty(directory));
}

TEST_F(CachingFileStorageResourceTest, ItsSizeAsCachedDataIsTheFileSize) {
   makeManager(enabledSettings());
   auto database = makeDatabase("sales");
   auto file = makeFile(*database);
   // The size is asked through the base class, so the test covers the override and not just
   // getSize.
   const CacheableData& data = *file;
   EXPECT_EQ(data.estimateSize(), file->getSize());
   EXPECT_GT(file->getSize(), 0u);
}

TEST_F(CachingFileStorageResourceTest, AllocationsCountAsStorageCacheWritesOfATransactionThatCollectsThem) {
   makeManager(enabledSettings());
   auto database = makeDatabase("sales");
   auto file = makeFile(*database);

   // Outside any transaction, and in one that collects nothing, nothing is counted.
   file->allocate(100);
   TransactionBase plain(nullptr);
   {
      // The inner scope ends the transaction's time as the current one before its statistics are
      // read.
      CurrentTransaction current(plain);
      file->allocate(100);
   }
   EXPECT_EQ(plain.ioStatistics, nullptr);

   TransactionBase collecting(nullptr);
   // The presence of this object is what turns counting on; the transaction above, without it,
   // stays without it.
   collecting.ioStatistics = std::make_unique<IoStatistics>();
   {
      CurrentTransaction current(collecting);
      file->allocate(100);
      file->allocate(5000);
   }
   const IoStatistics& statistics = *collecting.ioStatistics;
   EXPECT_EQ(statistics.storageCacheWrite.count.load(), 2u);
   // The sum of the sizes asked for, 100 + 5000, with no rounding to allocation units and nothing
   // from the two earlier allocations.
   EXPECT_EQ(statistics.storageCacheWrite.bytes.load(), 5100u);
   // Writes to a cache file must not show up as writes to ordinary storage, nor allocations as
   // cache accesses.
   EXPECT_EQ(statistics.storageWrite.count.load(), 0u);
   EXPECT_EQ(statistics.storageCacheAccess.count.load(), 0u);
}

}
}
