// Tests of namespace entries: construction, exact lookups in each of the four name maps, lookups
// beside a changing map, and visibility through the entry bases.
#include "cts/infra/Namespace.hpp"

#include "cts/infra/LockedSchemaEntries.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace norda {
namespace {

using Kind = SchemaEntryKind;

// Exercises Namespace, a schema entry that keeps a separate name map for each class of names.
// Entries go in and out through insert and erase on one map and are read back through lookup,
// which picks the map by NameClass and matches the name exactly. A new namespace starts as dropped
// with version 0, and publish makes it visible from a given version on; the name maps can be used
// before that. One test runs lookups on four threads beside a writer, and ThreadsJoiner ends those
// threads before the state they share goes away.
TEST(Namespace, ANewNamespaceIsDroppedUnstampedAndEmpty) {
   for (bool isSystem : {false, true}) {
      Namespace ns(1, 12, 0, "korvane", isSystem);
      EXPECT_EQ(ns.id, 1u);
      EXPECT_EQ(ns.oid, 12u);
      EXPECT_EQ(ns.owner, 0u);
      EXPECT_EQ(ns.name, "korvane");
      EXPECT_EQ(ns.isSystem, isSystem);
      EXPECT_TRUE(ns.dropped.load());
      EXPECT_EQ(ns.version.load(), 0u);
      for (NameClass nameClass : {NameClass::Relation, NameClass::Index, NameClass::Function, NameClass::Type})
         EXPECT_TRUE(ns.names(nameClass).empty());
   }
}

TEST(Namespace, LookupSearchesOneMapForTheExactName) {
   Namespace ns(2, 10000, 1, "public", false);
   ASSERT_TRUE(ns.relationNames.insert("orders", {Kind::Table, 3}));
   ASSERT_TRUE(ns.relationNames.insert("recent", {Kind::View, 4}));
   ASSERT_TRUE(ns.relationNames.insert("pg_class", {Kind::VirtualTable, 17}));
   ASSERT_TRUE(ns.indexNames.insert("orders_pkey", {Kind::Index, 5}));
   ASSERT_TRUE(ns.functionNames.insert("total", {Kind::Function, 6}));
   ASSERT_TRUE(ns.typeNames.insert("mood", {Kind::Type, 7}));
   // A failed lookup gives kind Table with id -1. The kind alone therefore does not tell a miss
   // from a table; only the id, or found(), does.
   const NamespaceEntryRef missing{Kind::Table, -1};
   struct Case {
      const char* name;
      NameClass nameClass;
      NamespaceEntryRef expected;
   };
   // The misses cover an empty name, other letter case, a trailing blank, and names that exist
   // only in another map: "total" is a function, so a search of the relation map must not find it.
   const Case cases[] = {
      {"orders", NameClass::Relation, {Kind::Table, 3}},
      // A caller that needs a table must check the kind as well.
      {"recent", NameClass::Relation, {Kind::View, 4}},
      {"pg_class", NameClass::Relation, {Kind::VirtualTable, 17}},
      {"orders_pkey", NameClass::Index, {Kind::Index, 5}},
      {"total", NameClass::Function, {Kind::Function, 6}},
      {"mood", NameClass::Type, {Kind::Type, 7}},
      {"nothing", NameClass::Relation, missing},
      {"", NameClass::Relation, missing},
      {"Orders", NameClass::Relation, missing},
      {"ORDERS", NameClass::Relation, missing},
      {"orders ", NameClass::Relation, missing},
      {"total", NameClass::Relation, missing},
      {"orders", NameClass::Function, missing},
      {"orders", NameClass::Index, missing},
      {"orders_pkey", NameClass::Relation, missing},
      {"mood", NameClass::Function, missing},
      {"recent", NameClass::Type, missing},
   };
   for (const Case& c : cases) {
      NamespaceEntryRef found = ns.lookup(c.name, c.nameClass);
      EXPECT_EQ(found, c.expected) << '"' << c.name << "\" in map " << int(c.nameClass);
      EXPECT_EQ(found.found(), c.expected.id != -1) << c.name;
   }
}

TEST(Namespace, NamesAreByteStrings) {
   Namespace ns(2, 10000, 1, "public", false);
   // The explicit length 3 keeps the bytes after the NUL; built from the literal alone, the string
   // would end after "a". The lookup of plain "a" below must miss for the same reason.
   const std::string withNul("a\0b", 3);
   ASSERT_TRUE(ns.relationNames.insert(withNul, {Kind::Table, 1}));
   ASSERT_TRUE(ns.relationNames.insert("\xC3\xA4", {Kind::Table, 2}));
   EXPECT_EQ(int32_t{ns.lookup(withNul, NameClass::Relation).id}, 1);
   EXPECT_EQ(int32_t{ns.lookup("a", NameClass::Relation).id}, -1);
   EXPECT_EQ(int32_t{ns.lookup("\xC3\xA4", NameClass::Relation).id}, 2);
   // The same letter decomposed is another byte string.
   EXPECT_EQ(int32_t{ns.lookup("a\xCC\x88", NameClass::Relation).id}, -1);
}

TEST(Namespace, ATakenNameStaysAndAnErasedNameIsGone) {
   Namespace ns(2, 10000, 1, "public", false);
   ASSERT_TRUE(ns.relationNames.insert("s", {Kind::ExternalStream, 9}));
   // insert reports a taken name by returning false and leaves the first entry as it was, so the
   // lookup still gives the ExternalStream with id 9 and not the Sequence with id 10.
   EXPECT_FALSE(ns.relationNames.insert("s", {Kind::Sequence, 10}));
   EXPECT_EQ(ns.lookup("s", NameClass::Relation), (NamespaceEntryRef{Kind::ExternalStream, 9}));
   // The same name in another class is another name.
   EXPECT_TRUE(ns.functionNames.insert("s", {Kind::UserDefinedAggregate, 11}));
   EXPECT_TRUE(ns.relationNames.erase("s"));
   // A second erase finds nothing and returns false. The entry of the same name in the function
   // map is untouched by either call.
   EXPECT_FALSE(ns.relationNames.erase("s"));
   EXPECT_EQ(int32_t{ns.lookup("s", NameClass::Relation).id}, -1);
   EXPECT_EQ(ns.lookup("s", NameClass::Function), (NamespaceEntryRef{Kind::UserDefinedAggregate, 11}));
}

// Joins the threads on every exit, after telling them to stop.
class ThreadsJoiner {
   public:
   explicit ThreadsJoiner(std::atomic<bool>& stop) : stop(stop) {}
   // The flag has to be set before the joins, as the readers loop until they see it. Without the
   // joins, a failing ASSERT that leaves the test early would destroy joinable threads, which ends
   // the process.
   ~ThreadsJoiner() {
      stop.store(true);
      for (std::thread& thread : threads) thread.join();
   }
   ThreadsJoiner(const ThreadsJoiner&) = delete;
   ThreadsJoiner& operator=(const ThreadsJoiner&) = delete;

   std::vector<std::thread> threads;

   private:
   // Only a reference is held, so the flag must outlive this object; the test declares it in the
   // outer scope.
   std::atomic<bool>& stop;
};

TEST(Namespace, ReadersSeeWholeEntriesWhileAWriterChangesTheMap) {
   Namespace ns(2, 10000, 1, "public", false);
   ASSERT_TRUE(ns.relationNames.insert("stable", {Kind::Table, 1}));
   std::atomic<bool> stop{false};
   std::atomic<uint64_t> faults{0};
   std::atomic<uint64_t> lookups{0};
   {
      // The inner scope makes the joiner go first: the readers have ended before faults is
      // compared below, and before the namespace and the counters are destroyed.
      ThreadsJoiner joiner(stop);
      for (int reader = 0; reader < 4; ++reader)
         joiner.threads.emplace_back([&] {
            while (!stop.load()) {
               // "stable" is never touched by the writer, so a miss counts as a fault just as a
               // wrong entry does.
               if (ns.lookup("stable", NameClass::Relation) != NamespaceEntryRef{Kind::Table, 1}) ++faults;
               NamespaceEntryRef churned = ns.lookup("churned", NameClass::Relation);
               // "churned" comes and goes, so a miss is fine here, but a hit must carry both the
               // kind and the id that were inserted.
               if (churned.found() && churned != NamespaceEntryRef{Kind::View, 2}) ++faults;
               lookups.fetch_add(1);
            }
         });
      // Enough rounds that the readers meet the writer, whatever the machine's load; bounded by
      // a deadline all the same.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // Goes on until both minimums are met: 20000 rounds of the writer and 1000 lookups summed
      // over the readers.
      for (int round = 0; round < 20000 || lookups.load() < 1000; ++round) {
         ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the readers made no progress";
         ASSERT_TRUE(ns.relationNames.insert("churned", {Kind::View, 2}));
         // The 64 names are inserted and erased in turn. Rounds 0 to 63 insert them, in rounds 64
         // to 127 insert returns false and erase removes them, and round 128 starts over, so the
         // map keeps growing and shrinking around the readers.
         ASSERT_TRUE(ns.relationNames.insert("other" + std::to_string(round % 64), {Kind::Table, round}) ||
            ns.relationNames.erase("other" + std::to_string(round % 64)));
         ASSERT_TRUE(ns.relationNames.erase("churned"));
      }
   }
   EXPECT_EQ(faults.load(), 0u);
   EXPECT_EQ(ns.lookup("stable", NameClass::Relation), (NamespaceEntryRef{Kind::Table, 1}));
}

TEST(Namespace, IsVisibleOnlyOncePublished) {
   Namespace ns(3, 10001, 1, "sales", false);
   EXPECT_FALSE(ns.isVisible(100));
   // The largest version sees even an unpublished namespace, while an ordinary one such as 100
   // does not.
   EXPECT_TRUE(ns.isVisible(~uint64_t{0}));
   try {
      // Latching checks visibility as well: at version 100 the constructor throws with state 40001
      // instead of giving a latch.
      LockedSchemaEntry<LatchableDroppableSchemaEntry> latched(ns, LatchMode::Shared, 100);
      ADD_FAILURE() << "latched an unpublished namespace";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "40001");
   }
   ns.publish(50);
   // The bound is inclusive: published at 50, the namespace is hidden at 49 and visible at 50.
   EXPECT_FALSE(ns.isVisible(49));
   EXPECT_TRUE(ns.isVisible(50));
   {
      LockedSchemaEntry<LatchableDroppableSchemaEntry> latched(ns, LatchMode::Exclusive, 50);
      EXPECT_TRUE(latched.isHeld());
      EXPECT_EQ(latched.getEntry(), &ns);
   }
   // Destroyed through a base, as the catalog's tables do.
   std::unique_ptr<SchemaEntry> owned = std::make_unique<Namespace>(4, 10002, 1, "tmp", false);
   owned.reset();
}

}
}
