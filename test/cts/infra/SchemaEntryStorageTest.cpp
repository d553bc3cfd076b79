// Tests of the catalog's entry slots: slots that never move while threads append, reuse of
// dropped slots, blank slots and the id bits that select a slot.
#include "cts/infra/SchemaEntry.hpp"
#include "cts/infra/SchemaEntryStorage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace norda {
namespace {

// Checks the storage through the ids it hands out: acquireSlot gives an id, indexing with that id
// gives a reference to the slot, and an entry is moved in and then published. Most of the checks
// run on one thread and trace exact ids; the first runs four writers against a reader that takes
// no lock. The order acquire, fill, publish matters throughout, because a slot stays marked
// dropped until publish and readers rely on that mark to skip it.
struct TestEntry : ScopedLatchableDroppableSchemaEntry {
   using ScopedLatchableDroppableSchemaEntry::ScopedLatchableDroppableSchemaEntry;
};

TEST(SchemaEntryStorage, SlotsNeverMoveWhileThreadsAppend) {
   constexpr unsigned writerCount = 4;
   constexpr unsigned slotsPerWriter = 3000;
   SchemaEntryStorage<TestEntry> storage;
   struct Taken {
      SchemaObjectId id;
      TestEntry* address;
   };
   // Sized up front so that each writer appends only to its own inner vector and needs no lock for
   // it.
   std::vector<std::vector<Taken>> taken(writerCount);
   std::atomic<unsigned> writersDone{0};
   // Bounds the reader's loop only; the joins at the end of the block still wait for every writer.
   const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
   {
      // Leaving the block destroys this vector, and each jthread joins in its destructor, so the
      // checks below run with no thread left.
      std::vector<std::jthread> threads;
      for (unsigned w = 0; w < writerCount; ++w)
         threads.emplace_back([&, w] {
            for (unsigned i = 0; i < slotsPerWriter; ++i) {
               SchemaObjectId id = storage.acquireSlot();
               TestEntry& slot = storage[id];
               slot = TestEntry(id, 10000 + id, 1, "entry", 32);
               // Publishing comes last: the entry moved in is still marked dropped, so the reader
               // passes over it until its id is in place.
               slot.publish(1);
               taken[w].push_back({id, &slot});
            }
            writersDone.fetch_add(1);
         });
      // Reads every slot below the size it sees, without a lock, while the writers append: a
      // published slot shows the entry its writer put there.
      threads.emplace_back([&] {
         while (writersDone.load() < writerCount && std::chrono::steady_clock::now() < deadline) {
            uint64_t size = storage.size();
            for (uint64_t i = 0; i < size; ++i) {
               const TestEntry& slot = storage[static_cast<SchemaObjectId>(i)];
               // A slot may already count towards the size while it is still blank or being
               // filled; its id means nothing until the mark is cleared.
               if (!slot.dropped.load()) {
                  ASSERT_EQ(slot.id, i);
               }
            }
         }
      });
   }
   ASSERT_EQ(writersDone.load(), writerCount);
   ASSERT_EQ(storage.size(), uint64_t{writerCount} * slotsPerWriter);
   std::vector<SchemaObjectId> ids;
   for (const auto& perWriter : taken)
      for (const Taken& t : perWriter) {
         // The address noted during the appends must still be the slot's address after 12000 slots
         // exist.
         EXPECT_EQ(&storage[t.id], t.address) << t.id;
         EXPECT_EQ(storage[t.id].oid, 10000 + t.id);
         ids.push_back(t.id);
      }
   std::sort(ids.begin(), ids.end());
   // Sorted ids that equal their positions, 0 to 11999, show that no id was handed out twice and
   // none was skipped.
   for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], i);
}

TEST(SchemaEntryStorage, DroppedSlotsAreReusedNewestFirstBeforeTheArrayGrows) {
   SchemaEntryStorage<TestEntry> storage;
   // An empty free list falls back to a new slot.
   for (SchemaObjectId expected : {0u, 1u, 2u}) EXPECT_EQ(storage.acquireSlot(), expected);
   // The results match the number of slots already free: 0 before the first release, 1 before the
   // second.
   EXPECT_EQ(storage.releaseSlot(1), 0u);
   EXPECT_EQ(storage.releaseSlot(2), 1u);
   EXPECT_EQ(storage.acquireSlot(), 2u);
   EXPECT_EQ(storage.acquireSlot(), 1u);
   // Both freed slots are taken again, so the array grows from 3 to 4 slots.
   EXPECT_EQ(storage.acquireSlot(), 3u);
   EXPECT_EQ(storage.size(), 4u);
}

TEST(SchemaEntryStorage, ANewSlotHoldsTheBlankEntryAndIsDropped) {
   SchemaEntryStorage<TestEntry> storage;
   TestEntry& slot = storage[storage.acquireSlot()];
   EXPECT_EQ(slot.id, noSchemaObjectId);
   EXPECT_EQ(slot.oid, ~OId{0});
   EXPECT_EQ(slot.owner, ~uint32_t{0});
   EXPECT_EQ(slot.parent, ~uint32_t{0});
   EXPECT_TRUE(slot.name.empty());
   EXPECT_TRUE(slot.dropped.load());
   EXPECT_EQ(slot.version.load(), 0u);
   EXPECT_FALSE(slot.isVisible(0));
   // A new slot's latch is free; the test gives it back before the storage is destroyed.
   EXPECT_TRUE(slot.latch.try_lock());
   slot.latch.unlock();
}

TEST(SchemaEntryStorage, OnlyTheLowThirtyBitsOfAnIdSelectTheSlot) {
   SchemaEntryStorage<TestEntry> storage;
   storage.resize(40);
   // Masking off the top two bits leaves 0x21, which is 33, for each id; the resize to 40 makes
   // that slot exist.
   for (SchemaObjectId id : {0x40000021u, 0x80000021u, 0xC0000021u}) EXPECT_EQ(&storage[id], &storage[33]) << id;
}

TEST(SchemaEntryStorage, ResizingPlacesAnEntryAtAChosenIdAndShrinkingToZeroEmptiesIt) {
   SchemaEntryStorage<TestEntry> storage;
   // Slot 69 is the last one that a size of 70 provides.
   storage.resize(70);
   storage[69] = TestEntry(69, 10069, 1, "placed", 32);
   EXPECT_EQ(storage[69].name, "placed");
   EXPECT_EQ(storage.size(), 70u);
   storage.resize(0);
   EXPECT_EQ(storage.size(), 0u);
   // Numbering starts over at 0 after the storage is emptied.
   EXPECT_EQ(storage.acquireSlot(), 0u);
}

}
}
