// Tests of a database file's life: the header round trip, redo replay on load, stale and foreign logs, changing the key, validation and the registry's alter and validate.
#include "rts/database/Database.hpp"

#include "infra/util/Encryption.hpp"
#include "rts/database/DatabaseHeader.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/log/RedoLogBuffer.hpp"
#include "test/rts/database/RegistryTestSupport.hpp"
#include "test/rts/log/RedoLogTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace norda {
namespace {

using Mode = DatabaseAccessMode;
using test::expectRuntimeError;

const std::string oldKey = "plain:0123456789abcdef0123456789abcdef";
const std::string newKey = "plain:fedcba9876543210fedcba9876543210";

SecureCharVector keyText(const std::string& text) { return SecureCharVector(std::string_view(text)); }

// UUIDs compare as their bytes.
std::string bytesOf(const UUID& uuid) { return std::string(reinterpret_cast<const char*>(uuid.bytes), sizeof(uuid.bytes)); }

ObjectStoreId headerId() { return ObjectStoreId::make(ObjectStoreId::DatabaseHeader, 0, 0, 0, 0); }

// Remembers the DDL records a replay hands over.
class RecordingDdlReplay final : public RedoLogDdlReplay {
   public:
   void replay(Database&, const std::string& record) override { records.push_back(record); }
   std::vector<std::string> records;
};

class DatabaseLoadTest : public test::RegistryFixture {
   protected:
   // Keys are held in secure memory.
   static void SetUpTestSuite() { previousPool = SecureMemoryPool::setGlobal(&pool()); }
   static void TearDownTestSuite() { SecureMemoryPool::setGlobal(previousPool); }
   static SecureMemoryPool& pool() {
      static SecureMemoryPool instance;
      return instance;
   }
   static inline SecureMemoryPool* previousPool = nullptr;

   CanonicalStoragePath path(const std::string& name) {
      return providers.getCanonicalPath(StorageTarget{StorageTarget::Kind::Default, {file(name), {}}});
   }
   // A new database with a redo log, bound to a new file and saved.
   std::unique_ptr<Database> created(const std::string& name, uint32_t partitions = 3,
      const EncryptionParameter& encryption = {}) {
      auto database = std::make_unique<Database>(tracker, "alice", Mode::ReadWrite, false, partitions);
      bool encrypted = encryption.method != EncryptionMethod::None;
      database->bindToStorageResource(path(name).create(true, encrypted, 0), path(name).getRedoLogPath(), encryption);
      database->save();
      return database;
   }
   std::unique_ptr<Database> loaded(const std::string& name, const std::string& key = {}) {
      auto database = std::make_unique<Database>(tracker, "alice", Mode::ReadWrite, false, 1);
      database->load(path(name).open(AccessMode::ReadWrite, false), path(name).getRedoLogPath(), keyText(key));
      return database;
   }
   void commitDdl(Database& database, const std::string& record) {
      auto buffer = RedoLogBuffer::create();
      buffer->logDDLRecord(record);
      buffer->commit(*database.getRedoLog());
   }
   // Replaces the header object of the saved file by the bytes.
   void replaceHeader(const std::string& name, const std::vector<std::byte>& bytes) {
      ObjectStore store(tracker, nullptr);
      store.open(path(name).open(AccessMode::ReadWrite, false));
      store.insert(headerId(), bytes.data(), bytes.size(), Compressor::Compression::Uncompressed, 0);
      store.commit();
      store.close()->close();
   }
   std::vector<std::byte> headerBytes(uint32_t size, uint32_t partitions, const UUID& uuid = test::makeUUID(3)) {
      DatabaseHeader header = DatabaseHeader::make(uuid, partitions);
      std::vector<std::byte> bytes(size);
      std::memcpy(bytes.data(), header.bytes.data(), std::min<size_t>(size, DatabaseHeader::size));
      return bytes;
   }

   test::ScopedFatalEnding fatalEnding;
};

TEST_F(DatabaseLoadTest, ASavedDatabaseLoadsWithItsUUIDAndPartitionCount) {
   UUID uuid;
   {
      auto database = created("a.db", 3);
      uuid = database->getUUID();
      EXPECT_FALSE(database->isHeaderDirty());
      database->close()->close();
   }
   EXPECT_NE(bytesOf(uuid), bytesOf(UUID()));
   auto database = loaded("a.db");
   EXPECT_EQ(bytesOf(database->getUUID()), bytesOf(uuid));
   EXPECT_EQ(database->getPartitionCount(), 3u);
   EXPECT_FALSE(database->isHeaderDirty());
   ASSERT_NE(database->getRedoLog(), nullptr);
   EXPECT_TRUE(database->getRedoLog()->isOpen());
   EXPECT_EQ(bytesOf(database->getRedoLog()->getDatabaseUUID()), bytesOf(uuid));
   database->saveAndClose();
   EXPECT_FALSE(database->isPersisted());
}

TEST_F(DatabaseLoadTest, AHeaderOfAnotherSizeOrWithoutPartitionsIsRefused) {
   struct Case {
      uint32_t size;
      uint32_t partitions;
      const char* message;
   };
   for (Case c : {Case{47, 1, "invalid header size"}, Case{49, 1, "invalid header size"},
           Case{48, 0, "invalid partition count"}, Case{48, 4097, "invalid partition count"}}) {
      SCOPED_TRACE(c.size);
      std::string name = "h" + std::to_string(c.size) + "-" + std::to_string(c.partitions) + ".db";
      created(name)->close()->close();
      replaceHeader(name, headerBytes(c.size, c.partitions));
      auto database = std::make_unique<Database>(tracker, "alice", Mode::ReadWrite, false, 1);
      expectRuntimeError(
         [&] { database->load(path(name).open(AccessMode::ReadWrite, false), path(name).getRedoLogPath(), {}); },
         "58030", c.message);
      database->close()->close();
   }
}

TEST_F(DatabaseLoadTest, AHeaderWithAnotherMagicLoadsNormally) {
   // The redo log beside the file names the database's own UUID.
   UUID uuid = [&] {
      auto database = created("m.db");
      UUID made = database->getUUID();
      database->close()->close();
      return made;
   }();
   std::vector<std::byte> bytes = headerBytes(48, 2, uuid);
   bytes[0] = std::byte{'X'};
   bytes[9] = std::byte{7};
   replaceHeader("m.db", bytes);
   auto database = loaded("m.db");
   EXPECT_EQ(bytesOf(database->getUUID()), bytesOf(uuid));
   EXPECT_EQ(database->getPartitionCount(), 2u);
   database->close()->close();
}

TEST_F(DatabaseLoadTest, CommitsOfADatabaseDroppedWithoutSavingAreReplayedOnLoad) {
   RecordingDdlReplay replay;
   test::ScopedDdlReplay installed(replay);
   {
      auto database = created("r.db");
      commitDdl(*database, "create table t");
      database->close()->close();
   }
   auto database = loaded("r.db");
   EXPECT_EQ(replay.records, std::vector<std::string>{"create table t"});
   database->close()->close();
   // The replay saved the database, so the log it replayed is not replayed again.
   auto again = loaded("r.db");
   EXPECT_EQ(replay.records.size(), 1u);
   again->close()->close();
}

TEST_F(DatabaseLoadTest, ALogTheFileAlreadyHoldsIsStaleAndNotReplayed) {
   RecordingDdlReplay replay;
   test::ScopedDdlReplay installed(replay);
   {
      test::InterruptedSave database(tracker, "alice", Mode::ReadWrite, false, 3);
      database.bindToStorageResource(path("s.db").create(true, false, 0), path("s.db").getRedoLogPath(), {});
      database.save();
      commitDdl(database, "create table t");
      // Committed, but the crash comes before the log is reset.
      database.stop = test::InterruptedSave::Stop::AfterCommitting;
      expectRuntimeError([&] { database.save(); }, "58030", "unable to save database: stopped by the test");
      database.close()->close();
   }
   auto database = loaded("s.db");
   EXPECT_TRUE(replay.records.empty());
   database->close()->close();
}

TEST_F(DatabaseLoadTest, ALogOfAnotherDatabaseIsRefusedAndKept) {
   created("f.db")->close()->close();
   Database other(tracker, "alice", Mode::ReadWrite, false, 1);
   other.createRedoLog(path("f.db").getRedoLogPath().string(), test::makeUUID(9));
   other.getRedoLog()->close();
   auto database = std::make_unique<Database>(tracker, "alice", Mode::ReadWrite, false, 1);
   expectRuntimeError(
      [&] { database->load(path("f.db").open(AccessMode::ReadWrite, false), path("f.db").getRedoLogPath(), {}); },
      "58030", "database and redo log mismatch");
   EXPECT_TRUE(boost::filesystem::exists(path("f.db").getRedoLogPath()));
   database->close()->close();
}

TEST_F(DatabaseLoadTest, OnlyACommittedSaveCleansTheHeader) {
   test::InterruptedSave database(tracker, "alice", Mode::ReadWrite, false, 1);
   database.bindToStorageResource(path("p.db").create(true, false, 0), path("p.db").getRedoLogPath(), {});
   database.stop = test::InterruptedSave::Stop::BeforeWriting;
   expectRuntimeError([&] { database.save(); }, "58030", "unable to save database: stopped by the test");
   EXPECT_TRUE(database.isHeaderDirty());
   database.stop = test::InterruptedSave::Stop::AfterCommitting;
   expectRuntimeError([&] { database.save(); }, "58030", "unable to save database: stopped by the test");
   EXPECT_FALSE(database.isHeaderDirty());
   database.close()->close();
}

TEST_F(DatabaseLoadTest, BindingGivesTheCatalogTheNumberOfTheNewKey) {
   EncryptionParameter encryption{EncryptionMethod::Aes256Gcm, KeyDerivation::Method::Raw, keyText(oldKey)};
   auto encrypted = created("enc.db", 1, encryption);
   EXPECT_EQ(encrypted->getCatalog().getStorageEncryption(), ObjectStoreId::databaseEncryptionSchemeId);
   encrypted->close()->close();
   auto plain = created("plain.db", 1);
   EXPECT_EQ(plain->getCatalog().getStorageEncryption(), ObjectStoreId::noEncryptionSchemeId);
   plain->close()->close();
}

TEST_F(DatabaseLoadTest, AlteringTheKeyRefusesTheOldOneAndOpensWithTheNewOne) {
   EncryptionParameter encryption{EncryptionMethod::Aes256Gcm, KeyDerivation::Method::Raw, keyText(oldKey)};
   UUID uuid = [&] {
      auto database = created("k.db", 1, encryption);
      UUID made = database->getUUID();
      database->close()->close();
      return made;
   }();
   Database::alter(tracker, path("k.db").open(AccessMode::ReadWrite, false), keyText(oldKey), keyText(newKey));
   auto refused = std::make_unique<Database>(tracker, "alice", Mode::ReadWrite, false, 1);
   expectRuntimeError(
      [&] {
         refused->load(path("k.db").open(AccessMode::ReadWrite, false), path("k.db").getRedoLogPath(), keyText(oldKey));
      },
      "58030", "cannot unlock object store: wrong encryption key");
   refused->close()->close();
   auto database = loaded("k.db", newKey);
   EXPECT_EQ(bytesOf(database->getUUID()), bytesOf(uuid));
   database->close()->close();
}

TEST_F(DatabaseLoadTest, ValidationFindsADamagedObjectAndReportsTheHeadersUUID) {
   UUID uuid = [&] {
      auto database = created("v.db");
      UUID made = database->getUUID();
      database->close()->close();
      return made;
   }();
   CanonicalStoragePath valid = path("v.db");
   UUID read;
   auto [ok, reason] = Database::validate(valid, read, tracker, nullptr, nullptr);
   EXPECT_TRUE(ok) << reason.original();
   EXPECT_EQ(bytesOf(read), bytesOf(uuid));

   uint64_t offset = 0;
   {
      std::shared_ptr<StorageResource> resource = path("v.db").open(AccessMode::ReadOnly, false);
      std::optional<uint64_t> slot = resource->getObjectMap().findUsed(headerId());
      ASSERT_TRUE(slot);
      offset = resource->getObjectMap().entry(*slot).offset;
      resource->close();
   }
   {
      std::fstream stream(file("v.db"), std::ios::in | std::ios::out | std::ios::binary);
      stream.seekp(static_cast<std::streamoff>(offset + DatabaseHeader::partitionCountOffset));
      stream.put('\x5A');
   }
   CanonicalStoragePath damaged = path("v.db");
   auto [damagedOk, damagedReason] = Database::validate(damaged, read, tracker, nullptr, nullptr);
   EXPECT_FALSE(damagedOk);
   EXPECT_NE(std::string(damagedReason.original()).find("has invalid checksum for object id"), std::string::npos)
      << damagedReason.original();
}

TEST_F(DatabaseLoadTest, ValidationOfAShortHeaderFailsAndLeavesTheUUIDAlone) {
   created("w.db")->close()->close();
   replaceHeader("w.db", headerBytes(47, 1));
   CanonicalStoragePath checked = path("w.db");
   UUID read = test::makeUUID(5);
   auto [ok, reason] = Database::validate(checked, read, tracker, nullptr, nullptr);
   EXPECT_FALSE(ok);
   EXPECT_STREQ(reason.original(), "invalid header size");
   EXPECT_EQ(bytesOf(read), bytesOf(test::makeUUID(5)));
}

TEST_F(DatabaseLoadTest, TheRegistryValidatesAndAltersOnlyDatabasesNobodyUses) {
   createDatabaseFile("a.db");
   auto [ok, reason] = registry->validateDatabase(id("a.db"));
   EXPECT_TRUE(ok) << reason.original();
   {
      DatabaseRegistry::Reference held = request("a.db");
      std::string inUse = "The database " + id("a.db").toString() + " cannot be accessed, as it is still in use.";
      expectRuntimeError([&] { registry->validateDatabase(id("a.db")); }, "55006", inUse);
      expectRuntimeError([&] { registry->alterDatabase(id("a.db"), keyText(oldKey), keyText(newKey)); }, "55006", inUse);
   }

   EncryptionParameter encryption{EncryptionMethod::Aes256Gcm, KeyDerivation::Method::Raw, keyText(oldKey)};
   created("e.db", 1, encryption)->close()->close();
   registry->alterDatabase(id("e.db"), keyText(oldKey), keyText(newKey));
   DatabaseRegistry::Reference reference =
      registry->requestDatabase(id("e.db"), context, {}, Mode::ReadWrite, keyText(newKey));
   EXPECT_FALSE(reference.empty());
}

}
}
