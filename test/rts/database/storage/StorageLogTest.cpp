// Tests of the records database files write: commit events, truncation, fault reports, and that no deferred flush
// ever touches a range after the queue was cleared for an unmap.
#include "StorageTestSupport.hpp"

#include "rts/database/storage/ExplicitIoStorageResource.hpp"
#include "rts/database/storage/MmapStorageResource.hpp"
#include "rts/database/storage/UnflushedMemoryQueue.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace norda {
namespace {

// The fixture gives each test a log capture, a fresh directory and a growth hook, and the tests
// compare captured records with what was done to the file. Most create a database, close it, then
// reopen or damage it, so records of the creation precede those of the step under test. The last
// test leaves the resources aside and races a flush against clearing the queue, on pages it maps
// itself.
class StorageLogTest : public ::testing::Test {
   protected:
   StorageIdentifier identifier() const { return {path().string(), "local"}; }
   boost::filesystem::path path() const { return directory.path / "db.norda"; }

   // Collects the keys by walking the sibling list, so comparing the result checks their order as
   // well as their presence.
   static std::vector<std::string> keysOf(const JSONNode& record) {
      std::vector<std::string> keys;
      for (const JSONNode* child = record.findChild("v").firstChild.get(); child; child = child->nextSibling.get())
         keys.push_back(child->key);
      return keys;
   }

   test::LogCapture capture;
   test::TemporaryDirectory directory;
   test::RecordingHook hook;
};

TEST_F(StorageLogTest, CommitWithoutChangesEndsEarly) {
   createExplicitIoStorageResource(identifier(), 1, 1, false, hook)->close();
   {
      auto resource = openExplicitIoStorageResource(AccessMode::ReadWrite, false, identifier(), hook);
      resource->commit();
   }
   auto commits = capture.records("objstore-commit");
   // Creating and closing the database logs the first commit, the explicit commit below the
   // second; destroying the reopened resource must not add a third.
   ASSERT_EQ(commits.size(), 2u);
   // The exact list proves the early end: the size and directory fields found in the first record
   // are absent here.
   EXPECT_EQ(keysOf(*commits[1]), (std::vector<std::string>{"isTemporary", "path", "uncommitted-changes", "elapsed"}));
   const JSONNode& first = commits[0]->findChild("v");
   EXPECT_EQ(first.findChild("path").findChild("provider").readString(), "local");
   EXPECT_EQ(first.findChild("database-size").readInt(), 65536);
   EXPECT_EQ(first.findChild("directory-bytes").readInt(), 12368);
   auto open = capture.only("objstore-open");
   EXPECT_EQ(open->findChild("v").findChild("database-version").readString(), "1");
   EXPECT_EQ(open->findChild("v").findChild("directory-bytes").readInt(), 12368);
}

TEST_F(StorageLogTest, ExperimentalVersionIsNamedSo) {
   createExplicitIoStorageResource(identifier(), 1, 65535, false, hook)->close();
   auto resource = openExplicitIoStorageResource(AccessMode::ReadOnly, false, identifier(), hook);
   EXPECT_EQ(resource->getFileInfo().version, 65535);
   EXPECT_EQ(capture.only("objstore-open")->findChild("v").findChild("database-version").readString(), "experimental");
}

TEST_F(StorageLogTest, TruncationIsReported) {
   createExplicitIoStorageResource(identifier(), 1, 1, false, hook)->close();
   // The file was 65536 bytes long, as the record must still report after it is cut to 8192.
   boost::filesystem::resize_file(path(), 8192);
   EXPECT_THROW(openExplicitIoStorageResource(AccessMode::ReadOnly, false, identifier(), hook),
      RuntimeException);
   auto record = capture.only("objstore-truncation-detected");
   EXPECT_EQ(record->findChild("v").findChild("expected-file-size").readInt(), 65536);
   EXPECT_EQ(record->findChild("v").findChild("actual-file-size").readInt(), 8192);
}

TEST_F(StorageLogTest, FaultsAreReportedWithTheResource) {
   auto resource = createFileStorageResource<MmapStorageResource>(identifier(), 1, true, false, hook);
   auto handle = resource->allocate(100);
   ReadHandle read{handle->offset, handle->allocationSize, handle->memory, 100};
   // The file shrinks while it is still mapped. Touching a mapped page that lies wholly past the
   // end of its file raises SIGBUS, which has to surface as an exception and a record instead of
   // ending the process.
   boost::filesystem::resize_file(path(), 4096);
   std::vector<char> copy(read.allocationSize);
   EXPECT_THROW(resource->readInto(read, copy.data()), RuntimeException);
   auto record = capture.only("signal-caught");
   EXPECT_EQ(record->findChild("v").findChild("source").readString(), "FileStorageResource");
   EXPECT_EQ(record->findChild("v").findChild("resource").readString(), "local:" + path().string());
}

// Shared memory of a file, so that flushing really writes.
class MappedPages {
   public:
   MappedPages(const boost::filesystem::path& path, size_t count) : size(count * 4096) {
      file.create(path, false, AccessMode::ReadWrite);
      // The file must have its full length before the pages are touched, since a mapping does not
      // extend it.
      file.truncate(size);
      memory = static_cast<char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.getHandle(), 0));
      EXPECT_NE(memory, MAP_FAILED);
   }
   ~MappedPages() { unmap(); }
   void unmap() {
      if (memory) ::munmap(memory, size);
      // Resetting the pointer makes a second call do nothing, so the destructor is harmless after
      // an explicit unmap.
      memory = nullptr;
   }

   File file;
   size_t size;
   char* memory = nullptr;
};

TEST_F(StorageLogTest, ClearWaitsForARunningFlushSoThatUnmappingIsSafe) {
   MappedPages pages(directory.path / "pages", 2048);
   UnflushedMemoryQueue queue;
   for (size_t i = 0; i < 2048; ++i) {
      // Dirties each page so that its flush has something to write, which keeps the reclaimer busy
      // long enough to be caught running.
      pages.memory[i * 4096] = 1;
      queue.add(pages.memory + i * 4096, 4096);
   }
   const uint64_t total = queue.reclaimableBytes();
   uint64_t flushed = 0;
   {
      std::jthread reclaimer([&] { flushed = queue.reclaim(~0ull); });
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      // Waits until the reclaimer has taken something off the queue, so that clear meets a flush
      // in progress. The deadline keeps a reclaimer that makes no progress from hanging the test.
      while (queue.reclaimableBytes() == total && std::chrono::steady_clock::now() < deadline)
         std::this_thread::yield();
      uint64_t cleared = queue.clear();
      // Once clear returns, no flush may touch the ranges: the owner unmaps them at once.
      pages.unmap();
      // The join must come before flushed is read, because the other thread writes it without
      // further synchronization.
      reclaimer.join();
      // Each byte is counted once, either as flushed or as cleared; a range lost or counted by
      // both sides would break the sum.
      EXPECT_EQ(flushed + cleared, total);
   }
   EXPECT_EQ(queue.reclaimableBytes(), 0u);
   EXPECT_TRUE(capture.records("unflushedmemoryqueue-flush-error").empty());
}

}
}
