// Tests of the database object: construction of both kinds, the partition table, redo-log rules and destruction.
#include "rts/database/Database.hpp"

#include "infra/osdep/CpuInfo.hpp"
#include "infra/util/GlobalSettings.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/SharedMutex.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/DatabaseInfo.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/database/TemporaryDatabaseStorage.hpp"
#include "rts/runtime/session/Session.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/database/TransientResourceStandIn.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace norda {
namespace {

using test::ScopedSetting;

// What the catalogs made during a test were asked.
struct CatalogRecord {
   std::vector<std::pair<DatabaseCatalog::Kind, std::string>> made;
   std::vector<uint32_t> destroyedSlots;
   bool failDestruction = false;
};
// Lets the maker, a plain function, and its catalogs reach the record of the running test. It is
// set in SetUp and null afterwards, so a database must be destroyed before TearDown: its
// destructor may call the catalog, which writes through this pointer.
CatalogRecord* record = nullptr;

// Stands for the catalog library: destroying a table's partitions empties its slots.
class RecordingCatalog final : public DatabaseCatalog {
   public:
   void destroyTablePartitions(uint32_t tableSlot, Database& database) override {
      // Noted before the possible failure, so a test can see that the call was made even if it
      // threw.
      record->destroyedSlots.push_back(tableSlot);
      if (record->failDestruction)
         throw RuntimeException(makeSqlstate("XX000"), LocalizedString("test", "schema object not visible"));
      // Empties the table's slot in all partitions, not just in the one that led to the call.
      for (uint32_t p = 0; p < database.getPartitionCount(); ++p) *database.getPartitionSlot(p, tableSlot) = nullptr;
   }
   const RelationCode* findRelationCode(uint32_t) const override { return nullptr; }
   int32_t findRoleId(std::string_view) const override { return -1; }
   const RoleEntry* findRole(int32_t, const TransactionBase*) const override { return nullptr; }
};

std::unique_ptr<DatabaseCatalog> makeRecordingCatalog(DatabaseCatalog::Kind kind, const std::string& initialUserName) {
   record->made.emplace_back(kind, initialUserName);
   return std::make_unique<RecordingCatalog>();
}

// The transient provider's part: hands out a resource, or fails like a full volume.
class RecordingStorage final : public TemporaryDatabaseStorage {
   public:
   // The request is noted before it may fail, so the names also show attempts that gave no
   // resource.
   std::shared_ptr<StorageResource> createTemporaryResource(const std::string& name, uint16_t version) override {
      names.push_back(name);
      versions.push_back(version);
      if (fail) throw RuntimeException(makeSqlstate("53100"), LocalizedString("test", "disk full"));
      // Compared by identity only, never used as a resource.
      // A closed resource: the object store binds it but reads nothing from it.
      made = std::make_shared<test::TransientResourceStandIn>(AccessMode::ReadWrite, StorageIdentifier{"sessionDB", "transient"});
      return made;
   }

   // Kept to compare it with the resource that the database's object store returns on closing.
   std::shared_ptr<StorageResource> made;
   std::vector<std::string> names;
   std::vector<uint16_t> versions;
   bool fail = false;
};

// Distinct addresses standing for partition objects; never used as objects.
Partition* fakePartition(unsigned n) {
   // Room for eight places of 64 bytes, so n must stay below 8. The storage is static, which keeps
   // the addresses valid and distinct throughout the tests.
   alignas(64) static unsigned char places[8][64];
   return reinterpret_cast<Partition*>(places[n]);
}

class DatabaseTest : public testing::Test {
   protected:
   void SetUp() override {
      record = &catalogs;
      DatabaseCatalog::installMaker(&makeRecordingCatalog);
   }
   void TearDown() override {
      DatabaseCatalog::installMaker(nullptr);
      record = nullptr;
   }

   // Declared in the fixture and thus new for each test. Databases are locals of the test bodies
   // and die before the record, the tracker and the storage they use.
   CatalogRecord catalogs;
   LimitingTracker tracker{"database-test", 0, nullptr};
   RecordingStorage storage;
};

// Compares the bytes with those of a default-constructed UUID.
bool isZero(const UUID& uuid) {
   UUID zero;
   return std::memcmp(uuid.bytes, zero.bytes, sizeof(zero.bytes)) == 0;
}

TEST_F(DatabaseTest, PersistentDatabaseHasPersistedCatalogPartitionsAndFilelessRedoLog) {
   auto database = std::make_unique<Database>(tracker, "alice", DatabaseAccessMode::ReadWrite, false, 3);
   // Fatal, because the entry is read below. One database makes exactly one catalog, here with the
   // name of the initial user.
   ASSERT_EQ(catalogs.made.size(), 1u);
   EXPECT_EQ(catalogs.made[0].first, DatabaseCatalog::Kind::Persisted);
   EXPECT_EQ(catalogs.made[0].second, "alice");
   EXPECT_EQ(database->getPartitionCount(), 3u);
   EXPECT_EQ(database->getPartitionBits(), 3u);
   EXPECT_EQ(database->getPartitions().size(), 3u);
   EXPECT_TRUE(database->isHeaderDirty());
   EXPECT_TRUE(isZero(database->getUUID()));
   EXPECT_EQ(database->getAccessMode(), DatabaseAccessMode::ReadWrite);
   EXPECT_FALSE(database->getObjectStore().isBound());
   // Without a file there is no format version to give.
   try {
      database->getVersion();
      ADD_FAILURE() << "a version without a file";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "XX000");
   }
   ASSERT_NE(database->getRedoLog(), nullptr);
   // The redo log refers back to the database that owns it. It exists from construction on, before
   // there is a file, and therefore has an empty path.
   EXPECT_EQ(&database->getRedoLog()->getDatabase(), database.get());
   EXPECT_TRUE(database->getRedoLog()->getPath().empty());
}

TEST_F(DatabaseTest, RedoLogOnlyForReadWriteWithoutTheNoRedoLogFlag) {
   struct Case {
      DatabaseAccessMode mode;
      bool noRedoLog;
      bool hasRedoLog;
   };
   // All four combinations of mode and flag. A log exists in just one of them: read-only databases
   // have none even if the flag would permit it.
   const Case cases[] = {
      {DatabaseAccessMode::ReadWrite, false, true},
      {DatabaseAccessMode::ReadWrite, true, false},
      {DatabaseAccessMode::ReadOnly, false, false},
      {DatabaseAccessMode::ReadOnly, true, false},
   };
   for (const Case& c : cases) {
      Database database(tracker, "alice", c.mode, c.noRedoLog, 1);
      EXPECT_EQ(database.getRedoLog() != nullptr, c.hasRedoLog)
         << static_cast<int>(c.mode) << " no redo log " << c.noRedoLog;
   }
}

TEST_F(DatabaseTest, PartitionBitsFollowThePartitionCount) {
   struct Case {
      uint32_t count;
      uint32_t bits;
   };
   // For more than one partition, the expected value is one above the bits needed to number them.
   // Five partitions have the numbers 0 to 4, which take 3 bits, so 4 is expected; 4096 take 12
   // bits, so 13. A single partition needs none and gets 0. The pairs 4 and 5, and 8 and 9, lie on
   // both sides of a power of two.
   const Case cases[] = {{1, 0}, {2, 2}, {3, 3}, {4, 3}, {5, 4}, {8, 4}, {9, 5}, {33, 7}, {4096, 13}};
   for (const Case& c : cases) {
      Database database(tracker, "alice", DatabaseAccessMode::ReadOnly, true, c.count);
      EXPECT_EQ(database.getPartitionCount(), c.count);
      EXPECT_EQ(database.getPartitionBits(), c.bits) << c.count;
      EXPECT_EQ(database.getPartitions().size(), c.count);
   }
}

TEST_F(DatabaseTest, PartitionCountZeroTakesTheDefault) {
   // Five differs from the count that other tests ask for, and the old setting returns when the
   // scope ends.
   ScopedSetting<unsigned> partitions(defaultPartitionCount, 5u);
   EXPECT_EQ(Database::getDefaultPartitionCount(), 5u);
   // A count of 0 means "take the setting". The bits follow from the resulting 5, not from the 0
   // that was passed.
   Database database(tracker, "alice", DatabaseAccessMode::ReadWrite, false, 0);
   EXPECT_EQ(database.getPartitionCount(), 5u);
   EXPECT_EQ(database.getPartitionBits(), 4u);
}

// Runs a construction that has to fail and checks both state and text, so that another error
// raised on the way does not pass for the refused count.
void expectInvalidPartitionCount(const std::function<void()>& construct) {
   try {
      construct();
      ADD_FAILURE() << "no exception";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "58030");
      EXPECT_STREQ(e.message.original(), "invalid partition count");
   }
}

TEST_F(DatabaseTest, PartitionCountAboveTheMaximumOrADefaultOfZeroIsRefused) {
   // One above 4096, the largest count accepted in the test of partition bits.
   expectInvalidPartitionCount([&] { Database(tracker, "alice", DatabaseAccessMode::ReadWrite, false, 4097); });
   {
      // Set in an inner block so that the old value is back before the next setting is changed.
      ScopedSetting<unsigned> partitions(defaultPartitionCount, 0u);
      // The 0 passed here is replaced by the default, which is 0 as well. The check must therefore
      // come after the replacement.
      expectInvalidPartitionCount([&] { Database(tracker, "alice", DatabaseAccessMode::ReadWrite, false, 0); });
      // A temporary database takes no count from its caller and always uses the setting, so it
      // meets the same refusal.
      expectInvalidPartitionCount([&] { Database(tracker, storage, SessionId{1}, DatabaseAccessMode::ReadWrite); });
   }
   ScopedSetting<unsigned> partitions(defaultPartitionCount, 4097u);
   // The upper limit holds for a count that comes from the setting too.
   expectInvalidPartitionCount([&] { Database(tracker, "alice", DatabaseAccessMode::ReadWrite, false, 0); });
}

TEST_F(DatabaseTest, TemporaryDatabaseIsNamedAfterItsSessionAndBoundToNewStorage) {
   // Both settings are read during construction: this one gives the partition count, and the next
   // one is passed to the storage as the version of the new resource.
   ScopedSetting<unsigned> partitions(defaultPartitionCount, 2u);
   ScopedSetting<unsigned short> version(defaultDatabaseVersion, 1);
   Database database(tracker, storage, SessionId{42}, DatabaseAccessMode::ReadWrite);
   ASSERT_EQ(catalogs.made.size(), 1u);
   EXPECT_EQ(catalogs.made[0].first, DatabaseCatalog::Kind::Session);
   // The session number is appended to a fixed beginning, so sessions 42 and 7 ask for different
   // names.
   EXPECT_EQ(storage.names, std::vector<std::string>{"sessionDB_42"});
   EXPECT_EQ(storage.versions, std::vector<uint16_t>{1});
   EXPECT_EQ(database.getPartitionCount(), 2u);
   // Temporary databases have no redo log, even though this one is opened for writing.
   EXPECT_EQ(database.getRedoLog(), nullptr);
   EXPECT_TRUE(isZero(database.getUUID()));
   EXPECT_TRUE(database.getObjectStore().isBound());
   // Compared by address: the object store must give back the very resource that the storage made,
   // not another one with the same identifier.
   EXPECT_EQ(database.getObjectStore().close().get(), storage.made.get());
}

TEST_F(DatabaseTest, TemporaryStorageFailureKeepsItsSqlState) {
   storage.fail = true;
   try {
      Database database(tracker, storage, SessionId{7}, DatabaseAccessMode::ReadWrite);
      ADD_FAILURE() << "no exception";
   } catch (const RuntimeException& e) {
      // State 53100 tells the client that the disk is full. The database adds its own words to the
      // message but must not replace the state with a general one.
      EXPECT_EQ(toString(e.state), "53100");
      EXPECT_STREQ(e.message.original(), "Cannot create temp database: disk full");
   }
   // A single name means that the failed creation was not tried again.
   EXPECT_EQ(storage.names, std::vector<std::string>{"sessionDB_7"});
}

TEST_F(DatabaseTest, WithoutACatalogLibraryNoDatabaseCanBeMade) {
   // Undoes what SetUp installed. The constructor needs a catalog and has to report its absence
   // with an exception instead of going on without one.
   DatabaseCatalog::installMaker(nullptr);
   try {
      Database database(tracker, "alice", DatabaseAccessMode::ReadWrite, false, 1);
      ADD_FAILURE() << "no exception";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "XX000");
   }
}

TEST_F(DatabaseTest, InitRelationDataGivesEveryPartitionASlotForTheTable) {
   Database database(tracker, "alice", DatabaseAccessMode::ReadWrite, false, 3);
   // The high bits of a table id do not select the slot.
   database.initRelationData((1u << 30) | 2);
   // The highest slot asked for is 2, so each of the three partitions gets the slots 0 to 2, all
   // empty. The slots below the one requested are made along with it.
   for (uint32_t p = 0; p < 3; ++p) {
      PartitionSlots& slots = database.getPartitions()[p];
      EXPECT_EQ(slots.size(), 3u);
      // Slots 0 and 1 lie in bucket 0, slot 2 in bucket 1.
      EXPECT_EQ(slots.getCapacity(), 4u);
      for (uint32_t t = 0; t < 3; ++t) EXPECT_EQ(slots[t], nullptr);
      // The lookup by partition and slot must lead to the same place as the partition table
      // itself.
      EXPECT_EQ(database.getPartitionSlot(p, 2), &slots[2]);
   }
   // The address is kept across the growth below. Anyone who holds such a pointer relies on the
   // slot staying where it is.
   Partition** slot = database.getPartitionSlot(1, 2);
   *slot = fakePartition(1);
   // A table with a slot already present changes nothing; a larger one keeps earlier slots in place.
   database.initRelationData(1);
   // Slot 1 lies within the existing three, so the size neither grows nor shrinks.
   EXPECT_EQ(database.getPartitions()[2].size(), 3u);
   // Table 40 needs the slots 0 to 40, which makes 41. The new slots are added beside the old
   // ones, and the pointer taken earlier stays valid.
   database.initRelationData(40);
   EXPECT_EQ(database.getPartitions()[2].size(), 41u);
   EXPECT_EQ(database.getPartitionSlot(1, 2), slot);
   // Other high bits than at the creation, but again slot 2: the lookup leaves them out as well
   // and finds the object stored through the pointer.
   EXPECT_EQ(&database.getPartition(1, (3u << 30) | 2), fakePartition(1));
   *slot = nullptr;
}

// Tables are created by many transactions at once, while generated code reads slots.
TEST_F(DatabaseTest, ConcurrentTableCreationGrowsEveryPartitionWithoutMovingSlots) {
   Database database(tracker, "alice", DatabaseAccessMode::ReadWrite, false, 4);
   // Makes the first slot ahead of the threads, so that there is an address to compare after the
   // growth.
   database.initRelationData(0);
   Partition** first = database.getPartitionSlot(3, 0);
   {
      // jthread joins in its destructor. The end of this block therefore waits for all threads,
      // and the checks below see the final state.
      std::vector<std::jthread> threads;
      for (uint32_t thread = 0; thread < 4; ++thread)
         threads.emplace_back([&database, thread] {
            // The four threads take every fourth table, thread 1 for example 1, 5, 9 up to 397.
            // Together they cover 0 to 399 once each, in an order that changes from run to run.
            for (uint32_t table = thread; table < 400; table += 4) database.initRelationData(table);
         });
      threads.emplace_back([&database] {
         PartitionSlots& last = database.getPartitions()[3];
         for (int round = 0; round < 2000; ++round) {
            // The size is read once and then used as the bound. A slot must be readable and empty
            // as soon as the size counts it, so a size raised before its slot was ready would show
            // here.
            uint64_t size = last.size();
            if (size) {
               EXPECT_EQ(last[size - 1], nullptr);
            }
         }
      });
   }
   // Calls for smaller tables that came late must not have reduced the size, and no partition may
   // have missed a step.
   for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(database.getPartitions()[p].size(), 400u) << p;
   // The slot made first has not moved, although each partition grew from 1 to 400 slots.
   EXPECT_EQ(database.getPartitionSlot(3, 0), first);
}

TEST_F(DatabaseTest, DestructionLetsTablesWithAnObjectInTheirHomePartitionDestroyThem) {
   {
      Database database(tracker, "alice", DatabaseAccessMode::ReadWrite, false, 2);
      // Gives both partitions the slots 0 to 3, empty at first.
      database.initRelationData(3);
      // Table t is checked in partition t mod 2.
      *database.getPartitionSlot(1, 1) = fakePartition(1);
      *database.getPartitionSlot(1, 3) = fakePartition(2);
      *database.getPartitionSlot(0, 3) = fakePartition(3);
      // Partition 1 is not table 2's home partition.
      *database.getPartitionSlot(1, 2) = fakePartition(4);
   }
   // Tables 1 and 3 have partition 1 as home and an object there. Table 3 has a second object in
   // partition 0 but is destroyed once, since the catalog clears both. Table 2 is looked up in
   // partition 0, where its slot is empty, and table 0 has no object at all.
   EXPECT_EQ(catalogs.destroyedSlots, (std::vector<uint32_t>{1, 3}));
}

TEST_F(DatabaseTest, DestructionLogsAFailureOfTheCatalogInsteadOfThrowing) {
   test::LogCapture capture;
   // Makes the catalog throw from within the database's destructor. Destructors are noexcept by
   // default, so an exception that got out would end the process.
   catalogs.failDestruction = true;
   {
      Database database(tracker, "alice", DatabaseAccessMode::ReadWrite, false, 1);
      // One table in one partition: its home is partition 0, and the object placed there makes the
      // destructor call the catalog.
      database.initRelationData(0);
      *database.getPartitionSlot(0, 0) = fakePartition(1);
   }
   EXPECT_EQ(catalogs.destroyedSlots, std::vector<uint32_t>{0});
   // The exception is caught and its message logged, which leaves a trace of a failure that no
   // caller can receive.
   auto logged = capture.only("runtime-exception");
   EXPECT_EQ(logged->findChild("v").findChild("msg").readString(), "schema object not visible");
}

TEST_F(DatabaseTest, LatchIsTheTransactionManagersSharedMutex) {
   Database database(tracker, "alice", DatabaseAccessMode::ReadWrite, false, 1);
   shared_timed_mutex& latch = database.getLatch();
   EXPECT_EQ(&latch, &database.getLatch());
   latch.lock_shared();
   EXPECT_FALSE(latch.try_lock());
   latch.unlock_shared();
   EXPECT_TRUE(latch.try_lock());
   latch.unlock();
}

// The database has no infrastructure of its own and looks up the one of the process at each call.
TEST_F(DatabaseTest, GlobalsAreTheProcessInfrastructureWhileItExists) {
   Database database(tracker, "alice", DatabaseAccessMode::ReadWrite, false, 1);
   {
      // The constructor makes this object the one of the process, and leaving the block withdraws
      // it again.
      ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
      EXPECT_EQ(&database.getGlobals(), &infrastructure);
   }
   try {
      // The infrastructure is destroyed by now. The call must throw instead of returning a
      // reference to the dead object.
      database.getGlobals();
      ADD_FAILURE() << "no exception";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "XX000");
   }
}

// No database is made here, so the settings have to be registered without one.
TEST(DatabaseSettings, AreRegisteredWithTheirDefaults) {
   struct Case {
      const char* name;
      uint32_t options;
      std::string defaultText;
   };
   // The default partition count depends on the machine and is worked out from its physical cores;
   // the other defaults are fixed texts.
   const Case cases[] = {
      {"default_partition_count", SettingOptions::Mutable, std::to_string(CpuInfo().physicalCoreCount())},
      {"log_database", SettingOptions::Public | SettingOptions::Mutable, "0"},
      {"load_database_threshold", SettingOptions::Public | SettingOptions::Mutable, "500ms"},
      {"database_prefetch", 0, "0"},
   };
   for (const Case& c : cases) {
      SettingBase* setting = GlobalSettings::lookupSetting(c.name);
      // Fatal, because a name that is not registered gives null, which the next lines would
      // dereference.
      ASSERT_NE(setting, nullptr) << c.name;
      // The option bits are compared as a whole, so an option too many fails as well as a missing
      // one. The first setting, for example, can be changed but is not public.
      EXPECT_EQ(setting->getOptions().bits, c.options) << c.name;
      EXPECT_EQ(setting->toString(), c.defaultText) << c.name;
   }
}

}
}
