// Tests of the common fields of catalog entries: construction, moves into slots, the visibility
// rule, dependency and reverse-dependency records, and the "already exists" errors.
#include "cts/infra/SchemaEntry.hpp"
#include "cts/infra/SchemaTypes.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace norda {
namespace {

// Exercises single entries on the stack, without a storage, so each check controls the dropped
// mark, the version and the dependency records itself. An entry starts dropped with version 0;
// publish clears the mark and sets the version, stamp raises the version of a live entry, and
// isVisible weighs both against the caller's visibility. Forward dependencies are a plain set that
// callers fill directly, while reverse dependencies go through methods that several threads may
// call at once. The last check leaves entries aside and maps each kind to its error.
struct TestEntry : ScopedLatchableDroppableSchemaEntry {
   using ScopedLatchableDroppableSchemaEntry::ScopedLatchableDroppableSchemaEntry;
};

// The largest visibility value bypasses both checks: even a dropped entry is visible to it.
constexpr uint64_t seesEverything = ~uint64_t{0};

TEST(SchemaEntry, ANewEntryHasItsIdentityAndIsDroppedUntilPublished) {
   TestEntry entry(7, 10003, 1, "orders", 32);
   EXPECT_EQ(entry.id, 7u);
   EXPECT_EQ(entry.oid, 10003u);
   EXPECT_EQ(entry.owner, 1u);
   EXPECT_EQ(entry.name, "orders");
   EXPECT_EQ(entry.parent, 32u);
   EXPECT_FALSE(entry.permissionsSet);
   EXPECT_TRUE(entry.dependencies.empty());
   EXPECT_TRUE(entry.getReverseDependencies().empty());
   EXPECT_TRUE(entry.dropped.load());
   EXPECT_EQ(entry.version.load(), 0u);
   EXPECT_FALSE(entry.isVisible(100));
   // One call makes the entry live and gives it version 5, so a reader at exactly 5 already sees
   // it.
   entry.publish(5);
   EXPECT_FALSE(entry.dropped.load());
   EXPECT_EQ(entry.version.load(), 5u);
   EXPECT_TRUE(entry.isVisible(5));
}

TEST(SchemaEntry, VisibilityFollowsTheDroppedMarkAndTheVersion) {
   struct Case {
      bool dropped;
      uint64_t version;
      uint64_t visibility;
      bool visible;
   };
   // Apart from the all-seeing value, an entry is visible when it is not dropped and its version
   // is at most the visibility: version 3 is hidden at 2 and seen at 3 and 4.
   const Case cases[] = {
      {true, 3, seesEverything, true},
      {false, 3, seesEverything, true},
      {true, 3, 10, false},
      {false, 3, 3, true},
      {false, 3, 2, false},
      {false, 3, 4, true},
      {false, 0, 0, true},
   };
   for (const Case& c : cases) {
      TestEntry entry(1, 10000, 1, "t", 32);
      // The fields are stored directly because publish would clear the dropped mark, and the table
      // needs dropped entries that have a version.
      entry.version.store(c.version);
      entry.dropped.store(c.dropped);
      EXPECT_EQ(entry.isVisible(c.visibility), c.visible)
         << "dropped " << c.dropped << " version " << c.version << " visibility " << c.visibility;
   }
}

TEST(SchemaEntry, ChangingAnEntryInPlaceHidesItFromOlderVisibilities) {
   TestEntry entry(1, 10000, 1, "t", 32);
   entry.publish(4);
   // Raising the version from 4 to 9 leaves the entry live but hides it from readers at 4 to 8,
   // which could see it before.
   entry.stamp(9);
   EXPECT_FALSE(entry.isVisible(8));
   EXPECT_TRUE(entry.isVisible(9));
}

TEST(SchemaEntry, MovingIntoASlotTakesEveryFieldAndDroppingLeavesTheBlankEntry) {
   // A default-constructed entry is the same blank state that a dropped slot returns to further
   // down.
   TestEntry slot;
   TestEntry made(3, 10010, 2, "v", 33);
   made.permissionsSet = true;
   made.permissions.push_back({2, 0x7});
   made.dependencies.insert({SchemaEntryKind::Table, 4});
   made.addReverseDependency({SchemaEntryKind::View, 5});
   made.publish(12);
   // The mark and the version travel with the other fields, so moving in a published entry makes
   // the slot live at version 12 without another publish.
   slot = std::move(made);
   EXPECT_EQ(uint32_t{slot.id}, 3u);
   EXPECT_EQ(slot.oid, 10010u);
   EXPECT_EQ(slot.owner, 2u);
   EXPECT_EQ(slot.name, "v");
   EXPECT_EQ(slot.parent, 33u);
   EXPECT_TRUE(slot.permissionsSet);
   EXPECT_EQ(slot.permissions, (std::vector<RolePermissions>{{2, 0x7}}));
   EXPECT_TRUE(slot.dependencies.contains({SchemaEntryKind::Table, 4}));
   EXPECT_EQ(slot.getReverseDependencies(), (std::vector<SchemaDependency>{{SchemaEntryKind::View, 5}}));
   EXPECT_FALSE(slot.dropped.load());
   EXPECT_EQ(slot.version.load(), 12u);

   // The dropper holds the slot's latch exclusively; the blank entry moved in leaves it held.
   ASSERT_TRUE(slot.latch.try_lock());
   slot = TestEntry();
   // The shared attempt can fail only because the exclusive hold outlived the assignment; had the
   // latch been replaced by the blank entry's, it would succeed.
   EXPECT_FALSE(slot.latch.try_lock_shared());
   slot.latch.unlock();
   EXPECT_EQ(uint32_t{slot.id}, noSchemaObjectId);
   EXPECT_EQ(slot.oid, ~OId{0});
   EXPECT_EQ(slot.parent, ~uint32_t{0});
   EXPECT_TRUE(slot.name.empty());
   EXPECT_TRUE(slot.permissions.empty());
   EXPECT_TRUE(slot.dependencies.empty());
   EXPECT_TRUE(slot.getReverseDependencies().empty());
   EXPECT_TRUE(slot.dropped.load());
   EXPECT_EQ(slot.version.load(), 0u);
   EXPECT_FALSE(slot.isVisible(100));
}

TEST(SchemaEntry, DependenciesAreKeptOnceInKindThenUnsignedIdOrder) {
   TestEntry entry(1, 10000, 1, "v", 32);
   // Five inserts leave four records, as table 1 comes twice. The id 0x80000000 would be negative
   // as a signed 32-bit number and sort before 1; compared unsigned it comes after. The kind
   // decides first, so type 0 ends up last despite its small id.
   const SchemaDependency inserted[] = {{SchemaEntryKind::Type, 0}, {SchemaEntryKind::Table, 0x80000000},
      {SchemaEntryKind::Table, 1}, {SchemaEntryKind::Function, 2}, {SchemaEntryKind::Table, 1}};
   for (SchemaDependency dependency : inserted) entry.dependencies.insert(dependency);
   std::vector<SchemaDependency> order(entry.dependencies.begin(), entry.dependencies.end());
   EXPECT_EQ(order, (std::vector<SchemaDependency>{{SchemaEntryKind::Table, 1}, {SchemaEntryKind::Table, 0x80000000},
                       {SchemaEntryKind::Function, 2}, {SchemaEntryKind::Type, 0}}));
}

TEST(SchemaEntry, ReverseDependenciesAreRecordedOnceAndRemovedWhateverTheCount) {
   TestEntry table(1, 10000, 1, "t", 32);
   table.addReverseDependency({SchemaEntryKind::View, 3});
   // Adding the same record again changes nothing, so one removal below is enough to get rid of
   // it.
   table.addReverseDependency({SchemaEntryKind::View, 3});
   table.addReverseDependency({SchemaEntryKind::Table, 2});
   // The table comes first although it was added last: the records are returned in order, not as
   // they arrived.
   EXPECT_EQ(table.getReverseDependencies(),
      (std::vector<SchemaDependency>{{SchemaEntryKind::Table, 2}, {SchemaEntryKind::View, 3}}));
   table.removeReverseDependency({SchemaEntryKind::View, 3});
   EXPECT_EQ(table.getReverseDependencies(), (std::vector<SchemaDependency>{{SchemaEntryKind::Table, 2}}));
   // Removing a record that is no longer there is harmless and leaves the other one in place.
   table.removeReverseDependency({SchemaEntryKind::View, 3});
   EXPECT_EQ(table.getReverseDependencies().size(), 1u);
}

TEST(SchemaEntry, ConcurrentDependentsAreAllRecorded) {
   TestEntry table(1, 10000, 1, "t", 32);
   constexpr uint32_t threadCount = 4;
   constexpr uint32_t perThread = 500;
   {
      // The threads join when this vector goes out of scope, so the records are read after the
      // last add.
      std::vector<std::jthread> threads;
      for (uint32_t t = 0; t < threadCount; ++t)
         threads.emplace_back([&, t] {
            // Each thread records its own range of 500 ids, for example 1000 to 1499 for thread 2,
            // so no two threads add the same record and a lost one shows in the count.
            for (uint32_t i = 0; i < perThread; ++i) table.addReverseDependency({SchemaEntryKind::View, t * perThread + i});
         });
   }
   auto recorded = table.getReverseDependencies();
   ASSERT_EQ(recorded.size(), threadCount * perThread);
   // The result is ordered by id, so with 2000 distinct ids the record at position i must have id
   // i.
   for (uint32_t i = 0; i < recorded.size(); ++i) EXPECT_EQ(uint32_t{recorded[i].id}, i);
}

TEST(SchemaTypes, AnExistingNameRaisesTheErrorOfItsKind) {
   struct Case {
      SchemaEntryKind kind;
      const char* state;
      const char* message;
   };
   // Kinds fall into three states: 42P07 for what shares the relation names and for indexes, 42723
   // for functions and aggregates, 42710 for types. Stored and built-in variants of a kind word
   // the message alike, so a user sees "table" for table data and virtual tables too.
   const Case cases[] = {
      {SchemaEntryKind::Table, "42P07", "table 'x' already exists"},
      {SchemaEntryKind::TableData, "42P07", "table 'x' already exists"},
      {SchemaEntryKind::VirtualTable, "42P07", "table 'x' already exists"},
      {SchemaEntryKind::ExternalStream, "42P07", "external stream 'x' already exists"},
      {SchemaEntryKind::ExternalTable, "42P07", "external table 'x' already exists"},
      {SchemaEntryKind::View, "42P07", "view 'x' already exists"},
      {SchemaEntryKind::Index, "42P07", "index 'x' already exists"},
      {SchemaEntryKind::Function, "42723", "function 'x' already exists"},
      {SchemaEntryKind::BuiltinFunction, "42723", "function 'x' already exists"},
      {SchemaEntryKind::Type, "42710", "type 'x' already exists"},
      {SchemaEntryKind::BuiltinType, "42710", "type 'x' already exists"},
      {SchemaEntryKind::Sequence, "42P07", "sequence 'x' already exists"},
      {SchemaEntryKind::UserDefinedAggregate, "42723", "aggregate 'x' already exists"},
   };
   for (const Case& c : cases) {
      try {
         throwEntryAlreadyExists("x", c.kind);
         // Reached only when the call returns; without it a kind that raises nothing would pass
         // unnoticed.
         ADD_FAILURE() << "no error for kind " << int(c.kind);
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), c.state) << int(c.kind);
         EXPECT_STREQ(error.message.original(), c.message) << int(c.kind);
      }
   }
}

}
}
