// Tests of the latches statements hold on catalog entries: the order of latch keys, latching with
// the visibility test, releasing a statement's latches, and latched references with their
// restore of the transaction's latched-entries map.
#include "cts/infra/LockedSchemaEntries.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

namespace norda {
namespace {

// The constructor publishes the entry at the given version, so a test decides through this number
// whether the visibility test passes: version 1 is seen at visibility 5, version 8 is not seen at
// 7.
struct TestEntry : ScopedLatchableDroppableSchemaEntry {
   TestEntry(SchemaObjectId id, uint64_t version) : ScopedLatchableDroppableSchemaEntry(id, 10000 + id, 1, "e", 32) {
      publish(version);
   }
};

using Reference = QualifiedSchemaEntryReference;

// An exclusive try is refused by a holder of either mode, so false covers shared holders too. The
// probe gives the latch back at once and leaves its state as it was.
bool isFree(shared_timed_mutex& latch) {
   if (!latch.try_lock()) return false;
   latch.unlock();
   return true;
}

// A shared try still succeeds beside other shared holders, so false means free or held shared.
// Together with isFree the two answers tell the three states apart.
bool isHeldExclusively(shared_timed_mutex& latch) {
   if (latch.try_lock_shared()) {
      latch.unlock_shared();
      return false;
   }
   return true;
}

class LockedSchemaEntriesTest : public testing::Test {
   protected:
   // Declared before session, so it has the lower address. The ordering test asserts this and
   // depends on it; swapping the two members would break it.
   Schema persisted{"latch_persisted", SchemaKind::Persisted};
   Schema session{"latch_session", SchemaKind::Session};
   // A deque does not move its elements when it grows at the end, so the references from makeEntry
   // and the latches inside the entries stay valid while more are added.
   std::deque<TestEntry> entries;

   TestEntry& makeEntry(SchemaObjectId id, uint64_t version = 1) { return entries.emplace_back(id, version); }
   // The key is made of the kind, the id and the catalog's address, not of the entry's own
   // address. Two entries with one id would share a key, so the entries of a test need different
   // ids.
   Reference referenceTo(const TestEntry& entry) const { return {SchemaEntryKind::Table, entry.id, &persisted}; }
};

TEST_F(LockedSchemaEntriesTest, ReferencesOrderTransientCatalogsFirstThenAddressKindAndUnsignedId) {
   // The session catalog sorts first whichever address is lower.
   auto sessionSchema = std::make_unique<Schema>("order_session", SchemaKind::Session);
   auto persistedSchema = std::make_unique<Schema>("order_persisted", SchemaKind::Persisted);
   // The session reference has the larger id, 9 against 0, so the id cannot be what puts it first.
   Reference inSession{SchemaEntryKind::UserDefinedAggregate, 9, sessionSchema.get()};
   Reference inPersisted{SchemaEntryKind::Namespace, 0, persistedSchema.get()};
   EXPECT_TRUE(inSession < inPersisted);
   EXPECT_FALSE(inPersisted < inSession);
   // The fixture's persisted catalog lies below its session catalog.
   ASSERT_LT(static_cast<void*>(&persisted), static_cast<void*>(&session));
   // Here the address order is known and speaks for persisted, as does the id, 5 against 0. The
   // session reference must come first all the same.
   EXPECT_TRUE((Reference{SchemaEntryKind::Table, 5, &session}) < (Reference{SchemaEntryKind::Namespace, 0, &persisted}));
   Reference table1{SchemaEntryKind::Table, 1, &persisted};
   // Read as a signed 32-bit number this id would be -2147483648 and would sort before 1, so the
   // check against table1 holds for an unsigned comparison alone.
   Reference tableHigh{SchemaEntryKind::Table, 0x80000000, &persisted};
   // Id 0 under a later kind has to follow the largest table id, which shows that the kind is
   // compared before the id.
   Reference view0{SchemaEntryKind::View, 0, &persisted};
   EXPECT_TRUE(table1 < tableHigh);
   EXPECT_TRUE(tableHigh < view0);
   EXPECT_FALSE(view0 < table1);
   // A strict order must not put a key before itself, or a sorted map could not recognise equal
   // keys.
   EXPECT_FALSE(table1 < table1);
}

TEST_F(LockedSchemaEntriesTest, DestroyingTheMapReleasesEachLatchInItsOwnMode) {
   TestEntry& exclusive = makeEntry(0);
   TestEntry* shared[] = {&makeEntry(1), &makeEntry(2), &makeEntry(3)};
   {
      // The inner block ends the map's life before the checks below, so the destructor is what
      // gives the four latches back.
      LockedSchemaEntries latched;
      latched.latch(referenceTo(exclusive), exclusive, LatchMode::Exclusive, 5);
      for (TestEntry* entry : shared) latched.latch(referenceTo(*entry), *entry, LatchMode::Shared, 5);
      EXPECT_EQ(latched.size(), 4u);
      EXPECT_TRUE(isHeldExclusively(exclusive.latch));
      for (TestEntry* entry : shared) {
         EXPECT_FALSE(isHeldExclusively(entry->latch));
         EXPECT_FALSE(isFree(entry->latch));
      }
   }
   EXPECT_TRUE(isFree(exclusive.latch));
   for (TestEntry* entry : shared) EXPECT_TRUE(isFree(entry->latch));
}

TEST_F(LockedSchemaEntriesTest, FourEntriesStayInlineAndMoreMoveToTheHeap) {
   // Tells whether the first element lies within the bytes of the map object itself. It reads
   // begin(), so the map must not be empty.
   auto insideOf = [](const LockedSchemaEntries& latched) {
      auto* begin = reinterpret_cast<const char*>(&latched);
      auto* element = reinterpret_cast<const char*>(&*latched.begin());
      return element >= begin && element < begin + sizeof(LockedSchemaEntries);
   };
   LockedSchemaEntries latched;
   for (SchemaObjectId id = 0; id < 4; ++id) {
      TestEntry& entry = makeEntry(id);
      latched.latch(referenceTo(entry), entry, LatchMode::Shared, 5);
   }
   EXPECT_TRUE(insideOf(latched));
   // The fifth element exceeds the inline room, and the elements already stored must move along
   // with it, since the check looks at the first one.
   TestEntry& fifth = makeEntry(4);
   latched.latch(referenceTo(fifth), fifth, LatchMode::Shared, 5);
   EXPECT_FALSE(insideOf(latched));
   // Sorted by reference whatever the latching order.
   SchemaObjectId expected = 0;
   // The five references share kind and catalog, so their order comes down to the id and the walk
   // must give 0, 1, 2, 3, 4.
   for (const auto& [reference, record] : latched) EXPECT_EQ(reference.getId(), expected++);
}

TEST_F(LockedSchemaEntriesTest, AnInvisibleEntryRaisesTheVisibilityErrorAndHoldsNothing) {
   struct Case {
      LatchMode mode;
      bool drop;
      uint64_t version;
      uint64_t visibility;
   };
   // The first entry is too new, 8 against visibility 7. The second is old enough with version 1
   // but dropped. The third shows that the test also runs when no latch is asked for.
   const Case cases[] = {{LatchMode::Shared, false, 8, 7}, {LatchMode::Exclusive, true, 1, 7}, {LatchMode::None, false, 8, 7}};
   for (const Case& c : cases) {
      // The count before the insertion serves as the id, which gives 0, 1 and 2 over the three
      // rounds.
      TestEntry& entry = makeEntry(static_cast<SchemaObjectId>(entries.size()), c.version);
      if (c.drop) entry.dropped.store(true);
      LockedSchemaEntries latched;
      try {
         latched.latch(referenceTo(entry), entry, c.mode, c.visibility);
         ADD_FAILURE() << "latched an invisible entry in mode " << int(c.mode);
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "40001");
         EXPECT_STREQ(error.message.original(),
            "The referenced schema object is no longer valid due to a conflict with a concurrent transaction or a "
            "previous DROP statement.");
      }
      // Neither a record nor the latch may remain after the error; a latch left behind would block
      // later users of the entry.
      EXPECT_TRUE(latched.empty());
      EXPECT_TRUE(isFree(entry.latch));
   }
}

TEST_F(LockedSchemaEntriesTest, SeeingEverythingLatchesADroppedEntry) {
   TestEntry& entry = makeEntry(0, 3);
   entry.dropped.store(true);
   LockedSchemaEntries latched;
   // All bits set is the largest possible visibility. It admits a dropped entry, which the test
   // above sees refused at visibility 7. The call returns the very entry it was given.
   EXPECT_EQ(&latched.latch(referenceTo(entry), entry, LatchMode::Shared, ~uint64_t{0}), &entry);
   EXPECT_TRUE(latched.find(referenceTo(entry))->isHeld());
}

TEST_F(LockedSchemaEntriesTest, ARecordedEntryIsReturnedWithTheLatchItHolds) {
   TestEntry& entry = makeEntry(0);
   LockedSchemaEntries latched;
   latched.latch(referenceTo(entry), entry, LatchMode::Exclusive, 5);
   // A second latch of the held entry would wait for ever; the record answers instead.
   EXPECT_EQ(&latched.latch(referenceTo(entry), entry, LatchMode::Shared, 5), &entry);
   EXPECT_EQ(latched.size(), 1u);
   // The weaker second request does not downgrade the record, so the release will still match the
   // exclusive latch that was taken.
   EXPECT_EQ(latched.find(referenceTo(entry))->getMode(), LatchMode::Exclusive);
}

TEST_F(LockedSchemaEntriesTest, NoLatchModeTestsVisibilityWithoutTakingTheLatch) {
   TestEntry& entry = makeEntry(0);
   // The test holds the latch itself, so a None request that tried to take it would block here
   // instead of returning.
   ASSERT_TRUE(entry.latch.try_lock());
   {
      LockedSchemaEntries latched;
      latched.latch(referenceTo(entry), entry, LatchMode::None, 5);
      EXPECT_TRUE(isHeldExclusively(entry.latch));
   }
   // Releasing the record gave back nothing it did not take.
   EXPECT_TRUE(isHeldExclusively(entry.latch));
   // Taken by hand, so no map gives it back; it has to be released before the fixture destroys the
   // entry.
   entry.latch.unlock();
}

TEST_F(LockedSchemaEntriesTest, AReferenceInstallsItsMapWhileItLivesAndRestoresThePreviousOne) {
   TestEntry& entry = makeEntry(0);
   LockedSchemaEntries outer;
   // Plays the part of the transaction's pointer to its current map. The reference below receives
   // the variable itself, so that it can redirect it and later put back &outer.
   LockedSchemaEntries* slot = &outer;
   {
      LockedSchemaEntries own;
      own.latch(referenceTo(entry), entry, LatchMode::Shared, 5);
      LockedSchemaEntryRef<LatchableDroppableSchemaEntry> first(entry, std::move(own), slot);
      EXPECT_EQ(slot, &first.getOwnLatches());
      // Moving the reference moves its latches and the installed map with it.
      LockedSchemaEntryRef<TestEntry> moved(std::move(first));
      // The map lives inside the reference, so a move changes its address. A slot not updated
      // would still point into the moved-from object.
      EXPECT_EQ(slot, &moved.getOwnLatches());
      EXPECT_EQ(moved.get(), &entry);
      EXPECT_NE(slot->find(referenceTo(entry)), nullptr);
      EXPECT_FALSE(isFree(entry.latch));
   }
   // Both references are destroyed by now, moved before first. The moved-from one must neither
   // touch the slot nor release the latch a second time.
   EXPECT_EQ(slot, &outer);
   EXPECT_TRUE(isFree(entry.latch));
}

TEST_F(LockedSchemaEntriesTest, AReferenceToAnEntryOfAnEnclosingScopeOwnsAndInstallsNothing) {
   TestEntry& entry = makeEntry(0);
   LockedSchemaEntries outer;
   outer.latch(referenceTo(entry), entry, LatchMode::Exclusive, 5);
   LockedSchemaEntries* slot = &outer;
   {
      // Built without a map or a slot, it has nothing to release or restore at the end of the
      // block, and the latch stays with outer.
      LockedSchemaEntryRef<TestEntry> reference(entry);
      EXPECT_TRUE(reference.getOwnLatches().empty());
      EXPECT_EQ(slot, &outer);
   }
   EXPECT_TRUE(isHeldExclusively(entry.latch));
}

}
}
