// Tests of the segment inventory page, segment registration and the page allocation of segments.
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "SegmentTestSupport.hpp"

#include <set>
#include <thread>

namespace norda::test {
namespace {

// Checks the segment inventory on page 3 both as raw bytes and through the calls that change it,
// then the way segments take pages with its help. A registration fills an entry with kind and tag,
// followed by the free block's start and count and the head of the list of released pages.
// Segments allocate from that list first, then from the free block, then from a new extent. Tests
// drop the segments they create through the fixture's segments object. This function gives the
// byte at which an entry starts, such as 12 + 64 * 2 = 140 for id 2.
uint32_t entry(uint32_t id) { return 12 + 64 * id; }

class SegmentInventoryTest : public SegmentTest {};

TEST_F(SegmentInventoryTest, StartRegistersBothInventoriesOnPage3) {
   EXPECT_GE(partition.getPageCount(), 4u);
   std::vector<uint8_t> page = pageBytes(SegmentInventorySegment::inventoryPage);
   std::vector<uint8_t> expected(FilePartition::pageSize, 0);
   // Entry 0 at byte 12: kind 1, tag 1; entry 1 at byte 76: kind 2, tag 2.
   expected[15] = 1;
   // Words are big-endian, so a small value sits in the last of its four bytes: the tag of entry
   // 0, at 16, shows at byte 19, and the kind of entry 1, at 76, at byte 79.
   expected[19] = 1;
   expected[79] = 2;
   expected[83] = 2;
   // Comparing the whole page also proves that nothing else on it was written.
   EXPECT_EQ(page, expected);
   EXPECT_EQ(space.getId(), 0u);
   EXPECT_EQ(inventory.getId(), 1u);
   EXPECT_EQ(space.collectIntervals(0), (std::vector<SpaceInventorySegment::Interval>{{2, 2}}));
   EXPECT_EQ(space.collectIntervals(1), (std::vector<SpaceInventorySegment::Interval>{{3, 3}}));
}

TEST_F(SegmentInventoryTest, The255thRegistrationSucceedsAndThe256thOverflows) {
   uint32_t id = 0;
   // Ids 0 and 1 belong to the two inventories, so the 253 registrations get ids 2 to 254. Entry
   // 254 ends at 12 + 64 * 255 = 16332; another 64 bytes would go past the end of a 16384-byte
   // page.
   for (uint32_t n = 2; n < 255; ++n) id = inventory.registerSegment(tempSegmentKind, n);
   EXPECT_EQ(id, 254u);
   EXPECT_EQ(word(3, entry(254)), tempSegmentKind);
   EXPECT_EQ(word(3, entry(254) + 4), 254u);
   // Taken before the failing call, to show that a refused registration leaves the page untouched.
   std::vector<uint8_t> before = pageBytes(3);
   try {
      inventory.registerSegment(tempSegmentKind, 999);
      FAIL() << "no overflow";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("XX000"));
      EXPECT_STREQ(error.message.original(), "A segment overflowed.");
   }
   EXPECT_EQ(pageBytes(3), before);
}

TEST_F(SegmentInventoryTest, UnregisteringFreesTheEntryForTheNextRegistration) {
   uint32_t a = inventory.registerSegment(tempSegmentKind, 7);
   uint32_t b = inventory.registerSegment(tempSegmentKind, 8);
   uint32_t c = inventory.registerSegment(tempSegmentKind, 9);
   EXPECT_EQ(std::vector<uint32_t>({a, b, c}), std::vector<uint32_t>({2, 3, 4}));
   // Gives b's entry values that a later registration would inherit if it didn't reset them.
   inventory.writeFreeBlock(b, 40, 5);
   inventory.unregisterSegment(c);
   // Entries 3 and 4 are now both free, and the next registration must get 3.
   inventory.unregisterSegment(b);
   EXPECT_EQ(word(3, entry(b)), 0u);
   // The entry is made anew: tag and free block come from the registration.
   EXPECT_EQ(inventory.registerSegment(tempSegmentKind, 11), b);
   EXPECT_EQ(word(3, entry(b) + 4), 11u);
   EXPECT_EQ(inventory.readFreeBlock(b), std::make_pair(0u, 0u));
}

TEST_F(SegmentInventoryTest, FreeBlockAndListHeadAreEntryWords) {
   uint32_t id = inventory.registerSegment(tempSegmentKind, 5);
   // No two bytes of these values are equal, so a swapped word or byte order can't go unnoticed.
   inventory.writeFreeBlock(id, 0x01020304, 0x0A0B0C0D);
   inventory.writeFreePageListHead(id, 0x11223344);
   std::vector<uint8_t> page = pageBytes(3);
   const uint8_t* e = page.data() + entry(id);
   EXPECT_EQ(std::vector<uint8_t>(e + 8, e + 20),
      (std::vector<uint8_t>{1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D, 0x11, 0x22, 0x33, 0x44}));
   // The words end at byte 20 of the entry; the remaining 64 - 20 = 44 bytes must stay zero.
   EXPECT_EQ(std::vector<uint8_t>(e + 20, e + 64), std::vector<uint8_t>(44, 0));
   EXPECT_EQ(inventory.readFreeBlock(id), std::make_pair(0x01020304u, 0x0A0B0C0Du));
   EXPECT_EQ(inventory.readFreePageListHead(id), 0x11223344u);
}

TEST_F(SegmentInventoryTest, SegmentsTakeTheirPagesFromTheirFreeBlock) {
   auto segment = segments.createTempSegment(77);
   EXPECT_EQ(segment->getKind(), tempSegmentKind);
   EXPECT_EQ(word(3, entry(segment->getId())), tempSegmentKind);
   EXPECT_EQ(word(3, entry(segment->getId()) + 4), 77u);
   // The first page comes from a new extent of exactly one page, so the free block's last page
   // is taken and its count stays 0.
   uint32_t first = segment->allocatePage().getPage();
   EXPECT_EQ(segment->getFreeBlockCount(), 0u);
   // The start has moved past the page just taken, even though nothing is left in the block.
   EXPECT_EQ(inventory.readFreeBlock(segment->getId()), std::make_pair(first + 1, 0u));
   EXPECT_EQ(space.collectIntervals(segment->getId()), (std::vector<SpaceInventorySegment::Interval>{{first, first + 1}}));
   // The next call obtains a new extent.
   uint32_t next = segment->allocatePage().getPage();
   EXPECT_NE(next, first);
   // Each extent shows up as an interval of its own.
   EXPECT_EQ(space.collectIntervals(segment->getId()),
      (std::vector<SpaceInventorySegment::Interval>{{first, first + 1}, {next, next + 1}}));
   segments.dropSegment(std::move(segment));
}

TEST_F(SegmentInventoryTest, ReleasedPagesAreTakenBeforeTheFreeBlock) {
   auto segment = segments.createTempSegment(1);
   uint32_t a = segment->allocatePage().getPage();
   {
      PageGuard page = PageGuard::write(buffers, partition, a);
      // A zero in the page's next word ends the list, so a is its only page. The block around the
      // guard releases the page before the segment allocates it.
      page::write32(page.mutableData() + 8, 0);
   }
   // Both values go straight into the inventory entry, past the segment object; load() then brings
   // them into it and returns the head of the list.
   inventory.writeFreeBlock(segment->getId(), 90, 3);
   inventory.writeFreePageListHead(segment->getId(), a);
   EXPECT_EQ(segment->load(), a);
   EXPECT_EQ(segment->allocatePage().getPage(), a);
   // The new head is the next word of the page taken, here 0, so the list is empty. The free block
   // still has its three pages from 90 on.
   EXPECT_EQ(inventory.readFreePageListHead(segment->getId()), 0u);
   EXPECT_EQ(inventory.readFreeBlock(segment->getId()), std::make_pair(90u, 3u));
   EXPECT_EQ(segment->getFreeBlockStart(), 90u);
   segments.dropSegment(std::move(segment));
}

TEST_F(SegmentInventoryTest, DroppingASegmentFreesItsEntryAndPages) {
   auto segment = segments.createTempSegment(3);
   // Read before the segment is moved away, since it's needed to look at the entry afterwards.
   uint32_t id = segment->getId();
   for (int i = 0; i < 5; ++i) segment->allocatePage();
   size_t runsBefore = freeRuns().size();
   segments.dropSegment(std::move(segment));
   EXPECT_EQ(word(3, entry(id)), 0u);
   EXPECT_TRUE(space.collectIntervals(id).empty());
   EXPECT_GE(freeRuns().size(), runsBefore);
   // The entry is free again, so the next segment gets the same id.
   auto reused = segments.createTempSegment(4);
   EXPECT_EQ(reused->getId(), id);
   segments.dropSegment(std::move(reused));
}

TEST_F(SegmentInventoryTest, SegmentsOnSeveralThreadsGetDistinctPages) {
   constexpr int threads = 4, pagesEach = 150;
   std::vector<std::unique_ptr<TempSegment>> owned;
   // All segments are created before any thread starts. Each thread then uses just its own segment
   // and its own vector, so the test needs no lock; what the threads share lies beneath the
   // segments.
   for (int t = 0; t < threads; ++t) owned.push_back(segments.createTempSegment(t));
   std::vector<std::vector<uint32_t>> pages(threads);
   {
      std::vector<std::jthread> workers;
      // The index is captured by value because the loop changes it while the threads run. The
      // jthreads join when the block ends, so the results are complete before they are read.
      for (int t = 0; t < threads; ++t)
         workers.emplace_back([&, t] {
            for (int i = 0; i < pagesEach; ++i) pages[t].push_back(owned[t]->allocatePage().getPage());
         });
   }
   std::set<uint32_t> all;
   for (int t = 0; t < threads; ++t) {
      ASSERT_EQ(pages[t].size(), size_t{pagesEach});
      uint32_t recorded = 0;
      for (auto [start, end] : space.collectIntervals(owned[t]->getId())) recorded += end - start;
      // What the segment holds: the pages it took and the rest of its free block.
      EXPECT_EQ(recorded, pagesEach + owned[t]->getFreeBlockCount());
      all.insert(pages[t].begin(), pages[t].end());
   }
   // A set keeps a page number once, so 4 * 150 = 600 entries mean that no page was handed out
   // twice.
   EXPECT_EQ(all.size(), size_t{threads * pagesEach});
   // Pages below 4 include the inventory page 3 and must never reach a segment.
   EXPECT_GE(*all.begin(), 4u);
   for (auto& segment : owned) segments.dropSegment(std::move(segment));
}

}
}
