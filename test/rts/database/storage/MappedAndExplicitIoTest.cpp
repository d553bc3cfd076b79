// Tests of what only one of the two file storage resources does: faults in mapped memory, placement inside mapped
// regions, writes through the file, deferred write-back and shrinking of the mapped resource; buffers and short reads of the explicit-I/O one.
#include "StorageTestSupport.hpp"

#include "infra/osdep/TextConversion.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/ReclamationManager.hpp"
#include "rts/database/storage/ExplicitIoStorageResource.hpp"
#include "rts/database/storage/MmapStorageResource.hpp"
#include "rts/database/storage/UnflushedMemoryQueue.hpp"
#include "test/infra/util/MemoryLimitTestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace norda {
namespace {

using test::expectRuntimeError;

// Two calls with the same n give equal ids, so a test can look an object up again after reopening
// the file instead of keeping its map entry.
ObjectStoreId idOf(uint32_t n) { return ObjectStoreId::make(ObjectStoreId::Index, 2, 0, 0, n); }

// GoogleTest builds this fixture anew for each test. Resources live in the test bodies and are
// gone before the directory and hook members they were created with.
class StorageKindsTest : public ::testing::Test {
   protected:
   StorageIdentifier identifier() const { return {path().string(), "local"}; }
   boost::filesystem::path path() const { return directory.path / "db.norda"; }

   std::unique_ptr<MmapStorageResource> createMapped() {
      return createFileStorageResource<MmapStorageResource>(identifier(), 1, true, false, hook);
   }

   // Stores one object filled with a single character: the memory is filled before writeBack, and
   // registration comes last and yields the entry for later reads. It does not commit, so a test
   // that reopens the file has to commit first.
   static ObjectStoreIdMapEntry writeObject(StorageResource& resource, uint32_t n, uint64_t size, char value) {
      auto handle = resource.allocate(size);
      std::memset(handle->memory, value, size);
      resource.writeBack(*handle);
      resource.markUncommittedChanges();
      return resource.registerObject(idOf(n), *handle, size, 0, 0);
   }

   test::TemporaryDirectory directory;
   test::RecordingHook hook;
};

// Touching a mapping beyond the end of its file raises a signal rather than returning an error
// code. The test expects readInto and commit to turn that into a runtime error with state 58030.
TEST_F(StorageKindsTest, FaultInMappedMemoryIsAnIoError) {
   auto resource = createMapped();
   auto entry = writeObject(*resource, 1, 1000, 'q');
   resource->commit();
   auto handle = resource->getReadHandle(entry);
   // Another process cuts the file below the mapped object.
   boost::filesystem::resize_file(path(), 4096);
   // The buffer is sized by the allocation, which can be larger than the 1000 bytes of the object.
   std::vector<char> copy(handle.allocationSize);
   expectRuntimeError([&] { resource->readInto(handle, copy.data()); }, "58030",
      "I/O error while accessing local:" + path().string() + ": EXCEPTION_IN_PAGE_ERROR");
   // The resource stays usable: a commit writing its directory into the lost pages fails the same way.
   resource->markUncommittedChanges();
   expectRuntimeError([&] { resource->commit(); }, "58030",
      "I/O error while accessing local:" + path().string() + ": EXCEPTION_IN_PAGE_ERROR");
   // A failed commit must leave the changes pending, otherwise they would count as stored.
   EXPECT_TRUE(resource->hasUncommittedChanges());
}

TEST_F(StorageKindsTest, MappedReadsAreViewsOfTheObjectSize) {
   auto resource = createMapped();
   EXPECT_TRUE(resource->supportsDirectAccess());
   auto entry = writeObject(*resource, 1, 100, 'v');
   auto handle = resource->getReadHandle(entry);
   // The allocation is rounded up: 100 bytes occupy 128. The buffer read below still reports the
   // object's own 100.
   EXPECT_EQ(handle.allocationSize, 128u);
   LimitingTracker tracker("test", 0, nullptr);
   auto buffer = resource->read(handle, tracker);
   EXPECT_EQ(buffer->size, 100u);
   // Equal addresses prove that the buffer points into the mapping. As nothing is copied, the
   // tracker stays at zero.
   EXPECT_EQ(buffer->data(), resource->accessObject(entry));
   EXPECT_EQ(buffer->data(), resource->getMemory(handle));
   EXPECT_EQ(tracker.current.load(), 0u);
   EXPECT_EQ(static_cast<const char*>(buffer->data())[99], 'v');
}

TEST_F(StorageKindsTest, ObjectsNeverStraddleMappedRegions) {
   auto resource = createMapped();
   // A large object makes the file grow into a second region.
   writeObject(*resource, 1, 70000, 'x');
   ASSERT_GE(resource->getMappedFile().regionCount(), 2u);
   // The range starts 100 bytes before the boundary at 65536 and runs 200 bytes past it. A request
   // for 200 does not fit in front, so it moves to the boundary at offset 100, while a request for
   // 100 fits in front exactly.
   EXPECT_EQ(resource->usableOffset({65536 - 100, 300}, 200), 100);
   EXPECT_EQ(resource->usableOffset({65536 - 100, 300}, 100), 0);
   // 250 bytes fit in the whole range of 300 but in neither part, 100 or 200, so there is no
   // usable offset. The 301 bytes below exceed even the whole range.
   EXPECT_EQ(resource->usableOffset({65536 - 100, 300}, 250), -1);
   EXPECT_EQ(resource->usableOffset({65536 - 100, 300}, 301), -1);
}

TEST_F(StorageKindsTest, DeferredWriteBackIsChargedAndClearedOnClose) {
   auto resource = createMapped();
   LimitingTracker tracker("unflushed", 0, nullptr);
   resource->attachMemoryTracker(tracker);
   // A limit of 0 refuses nothing here: the written bytes stay charged until they are flushed or
   // the resource closes, even without a commit.
   writeObject(*resource, 1, 4096, 'd');
   EXPECT_EQ(tracker.current.load(), 4096u);
   resource->close();
   EXPECT_EQ(tracker.current.load(), 0u);
}

TEST_F(StorageKindsTest, TheMemoryReclaimerFlushesDeferredRanges) {
   // The twelve objects of 256 KiB add up to 3 MiB, which is above half of the 4 MiB limit but
   // below the limit itself. At least four ranges must therefore be flushed to get back to 2 MiB.
   const uint64_t limit = 4 << 20;
   // Declared before the resource, so the tracker is destroyed after the resource that charges it.
   LimitingTracker tracker("unflushed", limit, nullptr, {}, std::make_unique<ReclamationManager>());
   auto resource = createMapped();
   resource->attachMemoryTracker(tracker);
   for (uint32_t n = 0; n < 12; ++n) writeObject(*resource, n, 256 << 10, static_cast<char>('a' + n));
   // Above half the limit the reclaimer flushes from the oldest range on until usage is back there.
   auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
   while (tracker.current.load() > limit / 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
   EXPECT_LE(tracker.current.load(), limit / 2);
   resource->commit();
   resource->close();
   EXPECT_EQ(tracker.current.load(), 0u);
   auto reopened = openFileStorageResource<MmapStorageResource>(identifier(), AccessMode::ReadOnly, false, hook);
   // Each object has its own letter, from 'a' for 0 to 'l' for 11, so a range that was lost or
   // written to the wrong place shows, whether the reclaimer or the commit flushed it.
   for (uint32_t n = 0; n < 12; ++n) {
      auto slot = reopened->getObjectMap().findUsed(idOf(n));
      ASSERT_TRUE(slot);
      EXPECT_EQ(static_cast<const char*>(reopened->accessObject(reopened->getObjectMap().entry(*slot)))[1000],
         static_cast<char>('a' + n));
   }
}

TEST_F(StorageKindsTest, RefusedChargeFlushesAtOnce) {
   norda::test::ImmediateMemoryRefusals refusals;
   auto resource = createMapped();
   LimitingTracker tracker("unflushed", 1000, nullptr);
   resource->attachMemoryTracker(tracker);
   // The 4096 bytes exceed the limit of 1000, so they cannot be left for later. The write must
   // still succeed, with nothing remaining charged.
   auto entry = writeObject(*resource, 1, 4096, 'f');
   EXPECT_EQ(tracker.current.load(), 0u);
   EXPECT_EQ(entry.objectSize, 4096u);
   resource->commit();
   resource->close();
   auto reopened = openFileStorageResource<MmapStorageResource>(identifier(), AccessMode::ReadOnly, false, hook);
   EXPECT_EQ(static_cast<const char*>(reopened->accessObject(entry))[4095], 'f');
}

TEST_F(StorageKindsTest, UnmapAndShrinkGivesBackOnlyAFreeTail) {
   auto resource = createMapped();
   auto big = writeObject(*resource, 1, 200000, 'b');
   writeObject(*resource, 2, 100, 's');
   resource->commit();
   uint64_t size = resource->getSize();
   // The last free range of a fresh growth reaches the end: the tail goes back.
   uint64_t end = resource->unmapAndShrink();
   EXPECT_LE(end, size);
   EXPECT_EQ(boost::filesystem::file_size(path()), end);
   EXPECT_EQ(end % 65536, 0u);
   EXPECT_FALSE(resource->getMappedFile().isMapped());
   // Mapped again, it shrinks no further.
   resource->mapWithMode();
   EXPECT_EQ(resource->unmapAndShrink(), end);
   resource->mapWithMode();
   // The last byte of the large object is the one a cut too far down would lose first.
   EXPECT_EQ(static_cast<const char*>(resource->accessObject(big))[199999], 'b');
}

// Bytes copied into a handle in two parts: the mapped resource writes them through the file, which the
// mapping shows at once, also over pages read through it before; both resources keep them across a reopening.
TEST_F(StorageKindsTest, WritesIntoHandlesShowInTheMappingAndSurviveReopening) {
   struct Case {
      const char* kind;
      bool mapped;
      uint64_t size;
   };
   // The large object is written back at its registration, the small one waits for the commit.
   const Case cases[] = {{"mapped, small", true, 1000}, {"mapped, large", true, 300001},
      {"explicit I/O, small", false, 1000}, {"explicit I/O, large", false, 300001}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.kind);
      // All cases share one path, so the file of the previous case has to go first.
      boost::filesystem::remove(path());
      std::unique_ptr<FileStorageResource> resource;
      if (c.mapped) resource = createMapped();
      else resource = createExplicitIoStorageResource(identifier(), 1, 1, false, hook);
      std::vector<char> bytes(c.size);
      // The pattern repeats every 23 bytes, which does not divide the page size: 4096 leaves a
      // remainder of 2, so data placed one page off would not compare equal.
      for (uint64_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
      // The second part starts inside a page and ends in the next one.
      uint64_t split = c.size / 2 + 1;
      auto handle = resource->allocate(c.size);
      resource->writeInto(*handle, 0, bytes.data(), split);
      resource->writeInto(*handle, split, bytes.data() + split, c.size - split);
      // An empty write at the very end of the handle is valid and must change nothing.
      resource->writeInto(*handle, c.size, bytes.data(), 0);
      resource->writeBack(*handle);
      resource->markUncommittedChanges();
      auto entry = resource->registerObject(idOf(1), *handle, c.size, 0, 0);
      if (c.mapped) {
         EXPECT_EQ(std::memcmp(resource->accessObject(entry), bytes.data(), c.size), 0);
         // Written again over what the mapping has read.
         auto again = resource->getWriteHandle(entry);
         char changed[] = "changed";
         // Only the first five letters, "chang", replace the object's tail. The expected bytes get
         // the same change, so the comparison after reopening covers this write too, although no
         // writeBack follows it.
         resource->writeInto(*again, c.size - 5, changed, 5);
         std::memcpy(bytes.data() + c.size - 5, changed, 5);
         EXPECT_EQ(std::memcmp(resource->accessObject(entry), bytes.data(), c.size), 0);
      }
      resource->commit();
      resource->close();
      std::unique_ptr<FileStorageResource> reopened;
      if (c.mapped) reopened = openFileStorageResource<MmapStorageResource>(identifier(), AccessMode::ReadOnly, false, hook);
      else reopened = openExplicitIoStorageResource(AccessMode::ReadOnly, false, identifier(), hook);
      auto slot = reopened->getObjectMap().findUsed(idOf(1));
      ASSERT_TRUE(slot);
      ObjectStoreIdMapEntry stored(reopened->getObjectMap().entry(*slot));
      auto readHandle = reopened->getReadHandle(stored);
      std::vector<char> copy(readHandle.allocationSize);
      reopened->readInto(readHandle, copy.data());
      // Only the object's bytes are compared, as the copy can hold padding of the allocation
      // behind them.
      EXPECT_EQ(std::memcmp(copy.data(), bytes.data(), c.size), 0);
   }
}

// A positioned write that fails is reported, not a fault in the mapping.
TEST_F(StorageKindsTest, MappedWritesIntoAReadOnlyFileFail) {
   {
      auto resource = createMapped();
      writeObject(*resource, 1, 100, 'r');
      resource->commit();
   }
   auto reopened = openFileStorageResource<MmapStorageResource>(identifier(), AccessMode::ReadOnly, false, hook);
   auto slot = reopened->getObjectMap().findUsed(idOf(1));
   ASSERT_TRUE(slot);
   // Getting a write handle works even on a read-only resource; the error is expected only from
   // the write itself.
   auto handle = reopened->getWriteHandle(ObjectStoreIdMapEntry(reopened->getObjectMap().entry(*slot)));
   try {
      reopened->writeInto(*handle, 0, "w", 1);
      ADD_FAILURE() << "wrote into a read-only file";
   } catch (const RuntimeException& e) {
      std::string message = e.message.original();
      // Only the start of the message is compared, because the text after it comes from the
      // system.
      std::string prefix = "Writing to the database file " + toQuotedString(path()) + " failed with a system error: ";
      EXPECT_EQ(message.substr(0, prefix.size()), prefix);
      EXPECT_EQ(toString(e.state), "58000");
   }
   EXPECT_EQ(static_cast<const char*>(reopened->accessObject(ObjectStoreIdMapEntry(reopened->getObjectMap().entry(*slot))))[0], 'r');
}

TEST_F(StorageKindsTest, ExplicitIoUsesOwnBuffersAndNoBoundaries) {
   auto resource = createExplicitIoStorageResource(identifier(), 1, 1, false, hook);
   EXPECT_FALSE(resource->supportsDirectAccess());
   EXPECT_EQ(resource->usableOffset({8192, 512}, 512), 0);
   EXPECT_EQ(resource->usableOffset({8192, 511}, 512), -1);
   // A handle of length zero has no buffer, and writing it back must not report a growth to the
   // hook.
   auto empty = resource->makeWriteHandle({20000, 0});
   EXPECT_EQ(empty->memory, nullptr);
   size_t before = hook.growths.size();
   resource->writeBack(*empty);
   EXPECT_EQ(hook.growths.size(), before);

   auto entry = writeObject(*resource, 1, 100, 'e');
   // Writing inside the file reports a growth of zero or less, never a wrapped huge one.
   ASSERT_FALSE(hook.growths.empty());
   EXPECT_LE(hook.growths.back(), 0);
   auto handle = resource->getReadHandle(entry);
   EXPECT_EQ(handle.memory, nullptr);
   LimitingTracker tracker("read", 0, nullptr);
   {
      // The charge covers the full allocation of 128 bytes, not the 100 of the object, and is
      // returned when the buffer goes out of scope.
      auto buffer = resource->read(handle, tracker);
      EXPECT_EQ(buffer->size, 100u);
      EXPECT_EQ(tracker.current.load(), 128u);
      EXPECT_EQ(static_cast<const char*>(buffer->data())[0], 'e');
   }
   EXPECT_EQ(tracker.current.load(), 0u);

   // Only 10 of the 100 requested bytes lie inside the file, so the read comes up short and must
   // be reported instead of leaving the rest of the copy unfilled.
   ReadHandle pastEnd{resource->getSize() - 10, 100, nullptr, 100};
   std::vector<char> copy(100);
   try {
      resource->readInto(pastEnd, copy.data());
      ADD_FAILURE() << "read past the end";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "58030");
      std::string message = e.message.original();
      std::string prefix = "Reading from the database file " + toQuotedString(path()) + " failed with a system error: ";
      EXPECT_EQ(message.substr(0, prefix.size()), prefix);
   }
}

TEST_F(StorageKindsTest, ExplicitIoWritesAreCheckedAgainstTheSizeLimit) {
   test::ScopedSetting<unsigned long long> limit(dbSizeLimit, 70000ull);
   auto resource = createExplicitIoStorageResource(identifier(), 1, 1, false, hook);
   // The write starts below the limit of 70000 but would end at 65536 + 8192 = 73728. The handle
   // is built directly, without allocate, so the write itself has to make the check.
   BufferedWriteHandle handle({65536, 8192});
   expectRuntimeError([&] { resource->writeBack(handle); }, "53400", "File::pwrite(): The file exceeded its size limit");
}

// Page-aligned anonymous memory the queue can flush and release.
class Pages {
   public:
   explicit Pages(size_t count) : size(count * 4096) {
      memory = static_cast<char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
   }
   ~Pages() { ::munmap(memory, size); }
   char* at(size_t page) const { return memory + page * 4096; }

   private:
   size_t size;
   char* memory;
};

// The argument of reclaim is a goal in bytes and the result is what was really flushed. It can
// exceed the goal, as 100 gives 4096, or fall short when the queue runs empty, as 1 << 30 gives
// 8192.
TEST(UnflushedMemoryQueue, ReclaimFlushesWholeRangesFromTheFront) {
   Pages pages(4);
   UnflushedMemoryQueue queue;
   for (int i = 0; i < 3; ++i) queue.add(pages.at(i), 4096);
   EXPECT_EQ(queue.reclaimableBytes(), 3 * 4096u);
   EXPECT_EQ(queue.reclaim(0), 0u);
   EXPECT_EQ(queue.reclaimableBytes(), 3 * 4096u);
   // A goal inside the first range still flushes all of it.
   EXPECT_EQ(queue.reclaim(100), 4096u);
   EXPECT_EQ(queue.reclaimableBytes(), 2 * 4096u);
   EXPECT_EQ(queue.reclaim(1u << 30), 2 * 4096u);
   EXPECT_EQ(queue.reclaimableBytes(), 0u);
   EXPECT_EQ(queue.reclaim(1), 0u);
}

TEST(UnflushedMemoryQueue, ClearDropsRangesWithoutFlushing) {
   Pages pages(2);
   UnflushedMemoryQueue queue;
   queue.add(pages.at(0), 4096);
   queue.add(pages.at(1), 1000);
   // Lengths count as they were added, not rounded to pages: 4096 + 1000 = 5096. The caller learns
   // from the result how much was dropped, and a second call finds nothing.
   EXPECT_EQ(queue.clear(), 5096u);
   EXPECT_EQ(queue.reclaimableBytes(), 0u);
   EXPECT_EQ(queue.reclaim(10000), 0u);
   EXPECT_EQ(queue.clear(), 0u);
}

}
}
