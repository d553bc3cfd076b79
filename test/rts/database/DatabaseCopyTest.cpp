// Tests of filling a new database with the objects of another one of the same file-format version, and
// of the refusal of a source of another version when no statement compiler copies its rows.
#include "rts/database/Database.hpp"

#include "infra/parallel/Transaction.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/DatabaseHeader.hpp"
#include "rts/database/ObjectStore.hpp"
#include "test/rts/database/RegistryTestSupport.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace norda {
namespace {

using Mode = DatabaseAccessMode;
using test::expectRuntimeError;

// UUIDs compare as their bytes.
std::string bytesOf(const UUID& uuid) { return std::string(reinterpret_cast<const char*>(uuid.bytes), sizeof(uuid.bytes)); }

ObjectStoreId catalogId() { return ObjectStoreId::make(ObjectStoreId::Schema, 0, 0, 0, 0); }
ObjectStoreId blockId(uint32_t number) { return ObjectStoreId::make(ObjectStoreId::RelationDataBlock, 1, 0, number, 0); }

// A catalog whose stored form is its two storage settings, so that reading another database's
// catalog brings that database's settings along, as a real clone does.
class SettingsCatalog final : public DatabaseCatalog {
   public:
   void destroyTablePartitions(uint32_t, Database&) override {}
   const RelationCode* findRelationCode(uint32_t) const override { return nullptr; }
   int32_t findRoleId(std::string_view) const override { return -1; }
   const RoleEntry* findRole(int32_t, const TransactionBase*) const override { return nullptr; }
   void writeToDatabase(Database& database) override {
      uint8_t bytes[2] = {storageCompression, storageEncryption};
      database.getObjectStore().insert(catalogId(), bytes, sizeof(bytes), Compressor::Compression::Uncompressed, 0);
   }
   bool readFromDatabase(Database& database) override {
      uint64_t size = 0;
      const auto* bytes = static_cast<const uint8_t*>(database.getObjectStore().access(catalogId(), size));
      if (size != 2) return false;
      storageCompression = bytes[0];
      storageEncryption = bytes[1];
      return true;
   }
   void storageSettingsChanged() override { ++changes; }

   int changes = 0;
};

std::unique_ptr<DatabaseCatalog> makeSettingsCatalog(DatabaseCatalog::Kind, const std::string&) {
   return std::make_unique<SettingsCatalog>();
}

class DatabaseCopyTest : public test::RegistryFixture {
   protected:
   DatabaseCopyTest() { DatabaseCatalog::installMaker(&makeSettingsCatalog); }

   CanonicalStoragePath path(const std::string& name) {
      return providers.getCanonicalPath(StorageTarget{StorageTarget::Kind::Default, {file(name), {}}});
   }
   // A database bound to a new file of the file-format version, not yet saved.
   std::unique_ptr<Database> bound(const std::string& name, uint16_t version = 0) {
      auto database = std::make_unique<Database>(tracker, "alice", Mode::ReadWrite, true, 2);
      database->bindToStorageResource(path(name).create(true, false, version), path(name).getRedoLogPath(), {});
      return database;
   }
   // A saved source holding the blocks, whose catalog asks for zstd.
   std::unique_ptr<Database> source(const std::vector<std::string>& blocks) {
      auto database = bound("source.db");
      for (uint32_t i = 0; i < blocks.size(); ++i)
         database->getObjectStore().insert(blockId(i), blocks[i].data(), blocks[i].size(),
            Compressor::Compression::Uncompressed, 0);
      database->getCatalog().setStorageCompression(static_cast<uint8_t>(Compressor::Compression::Zstd));
      database->save();
      return database;
   }
   static SettingsCatalog& catalogOf(Database& database) { return static_cast<SettingsCatalog&>(database.getCatalog()); }
   static std::string object(Database& database, const ObjectStoreId& id) {
      uint64_t size = 0;
      const void* bytes = database.getObjectStore().access(id, size);
      return std::string(static_cast<const char*>(bytes), size);
   }
   static bool holds(Database& database, const ObjectStoreId& id) {
      for (const ObjectStoreId& valid : database.getObjectStore().getValidIds())
         if (valid == id) return true;
      return false;
   }
};

TEST_F(DatabaseCopyTest, CopiesEveryObjectButHeaderAndKeyAndWritesItsOwnHeader) {
   auto from = source({"first block", "second block"});
   size_t validObjects = from->getObjectStore().getValidIds().size();
   auto to = bound("target.db");
   uint8_t compression = catalogOf(*to).getStorageCompression();
   ASSERT_EQ(to->getVersion(), from->getVersion());
   int calls = 0;
   to->createFromBinaryCompatible(*from, [&] { ++calls; });
   EXPECT_EQ(calls, static_cast<int>(validObjects));
   EXPECT_EQ(object(*to, blockId(0)), "first block");
   EXPECT_EQ(object(*to, blockId(1)), "second block");
   // The cloned catalog asked for zstd; the copy keeps the target's own setting, and says so.
   EXPECT_EQ(catalogOf(*to).getStorageCompression(), compression);
   EXPECT_GE(catalogOf(*to).changes, 2);
   EXPECT_EQ(bytesOf(readHeader(to->getObjectStore()).getUUID()), bytesOf(to->getUUID()));
   EXPECT_NE(bytesOf(readHeader(from->getObjectStore()).getUUID()), bytesOf(to->getUUID()));
   to->save();
   to->close()->close();
   from->close()->close();

   auto reloaded = std::make_unique<Database>(tracker, "alice", Mode::ReadWrite, true, 1);
   reloaded->load(path("target.db").open(AccessMode::ReadWrite, false), path("target.db").getRedoLogPath(), {});
   EXPECT_EQ(reloaded->getPartitionCount(), 2u);
   EXPECT_EQ(object(*reloaded, blockId(1)), "second block");
   reloaded->close()->close();
}

TEST_F(DatabaseCopyTest, AThrowingProgressStopsBeforeTheNextObject) {
   auto from = source({"a", "b", "c"});
   auto to = bound("target.db");
   std::vector<ObjectStoreId> ids = from->getObjectStore().getValidIds();
   ASSERT_GE(ids.size(), 3u);
   size_t calls = 0;
   EXPECT_THROW(to->createFromBinaryCompatible(*from,
                   [&] {
                      if (++calls == 2) throw std::runtime_error("cancelled");
                   }),
      std::runtime_error);
   EXPECT_EQ(calls, 2u);
   for (size_t i = 1; i < ids.size(); ++i) {
      if (ids[i].category() == ObjectStoreId::DatabaseHeader) continue;
      EXPECT_FALSE(holds(*to, ids[i])) << i;
   }
   to->close()->close();
   from->close()->close();
}

TEST_F(DatabaseCopyTest, AnUnreadableSourceCatalogIsRefused) {
   auto from = source({"a"});
   from->getObjectStore().insert(catalogId(), "xyz", 3, Compressor::Compression::Uncompressed, 0);
   auto to = bound("target.db");
   expectRuntimeError([&] { to->createFromBinaryCompatible(*from, [] {}); }, "42P12",
      "Could not clone the schema of the source database");
   EXPECT_FALSE(holds(*to, blockId(0)));
   to->close()->close();
   from->close()->close();
}

TEST_F(DatabaseCopyTest, CreateFromCopiesASourceOfTheSameVersionUntilTheTransactionIsCancelled) {
   auto from = source({"a", "b"});
   TransactionBase transaction(nullptr);
   auto to = bound("target.db");
   to->createFrom(transaction, *from);
   EXPECT_EQ(object(*to, blockId(1)), "b");
   to->close()->close();

   auto cancelled = bound("cancelled.db");
   transaction.setCanceledState(1);
   expectRuntimeError([&] { cancelled->createFrom(transaction, *from); }, "57014", "canceled");
   EXPECT_FALSE(holds(*cancelled, blockId(0)));
   cancelled->close()->close();
   from->close()->close();
}

// Rows of another format are copied by compiled statements; without the compiler nothing changes.
TEST_F(DatabaseCopyTest, CreateFromRefusesASourceOfAnotherVersionWithoutTheStatementCompiler) {
   auto from = source({"a"});
   auto to = bound("target.db", 1);
   ASSERT_NE(to->getVersion(), from->getVersion());
   TransactionBase transaction(nullptr);
   expectRuntimeError([&] { to->createFrom(transaction, *from); }, "0A000",
      "Copying a database of file-format version 0 into one of version 1 needs the statement compiler.");
   EXPECT_FALSE(holds(*to, blockId(0)));
   to->close()->close();
   from->close()->close();
}

}
}
