// Tests of the database's passes over its catalog's tables on load and save: the tables' code is generated,
// the partition table gets a slot per table slot, the tables' partition objects are created and read, and
// saving writes them after the catalog.
#include "rts/database/Database.hpp"

#include "infra/util/Encryption.hpp"
#include "rts/database/TablePartitions.hpp"
#include "test/rts/database/RegistryTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

// What the passes asked of the catalog, in order.
std::vector<std::string>& events() {
   // The maker is a plain function pointer and cannot carry a recorder to the catalogs it makes,
   // so all of them write to this one list.
   static std::vector<std::string> recorded;
   return recorded;
}

// Writes the verb and the table's name for each call, so one list shows both the order of the
// passes and the order of tables within a pass.
class RecordedTable final : public TablePartitions {
   public:
   explicit RecordedTable(std::string name) : name(std::move(name)) {}
   void initPartitionData() override { events().push_back("init " + name); }
   void readPartitionData() override { events().push_back("read " + name); }
   void writePartitionData() override { events().push_back("write " + name); }
   void dropPartitionData() override { events().push_back("drop " + name); }
   void destroyPartitionData() override { events().push_back("destroy " + name); }

   private:
   std::string name;
};

// Two tables with code among five table slots.
class RecordingCatalog final : public DatabaseCatalog {
   public:
   void destroyTablePartitions(uint32_t, Database&) override {}
   const RelationCode* findRelationCode(uint32_t) const override { return nullptr; }
   void writeToDatabase(Database&) override { events().push_back("catalog"); }
   // Leaves no event, so the expected list of a load starts with the generation of code.
   bool readFromDatabase(Database&) override { return true; }
   int32_t findRoleId(std::string_view) const override { return 0; }
   const RoleEntry* findRole(int32_t, const TransactionBase*) const override { return nullptr; }
   void generateTableCode(Database&) override { events().push_back("generate"); }
   // Deliberately more than the two tables visited below, so the test can tell slots per table
   // slot from slots per visited table.
   uint64_t getTableSlotCount() const override { return 5; }
   void forEachTablePartitions(const std::function<void(TablePartitions&)>& visit) override {
      visit(first);
      visit(second);
   }

   private:
   RecordedTable first{"a"};
   RecordedTable second{"c"};
};

std::unique_ptr<DatabaseCatalog> makeRecordingCatalog(DatabaseCatalog::Kind, const std::string&) {
   return std::make_unique<RecordingCatalog>();
}

class DatabaseRelationsTest : public test::RegistryFixture {
   protected:
   // The maker has to be installed before a test body constructs a database. The list outlives a
   // single test and is emptied for the next.
   DatabaseRelationsTest() {
      DatabaseCatalog::installMaker(&makeRecordingCatalog);
      events().clear();
   }
   CanonicalStoragePath path() {
      return providers.getCanonicalPath(StorageTarget{StorageTarget::Kind::Default, {file("r.db"), {}}});
   }
};

TEST_F(DatabaseRelationsTest, LoadingGeneratesTheCodeThenCreatesAndReadsThePartitionObjectsAndSavingWritesThem) {
   {
      // Made with 3 partitions, whereas the database that loads the file below is constructed with
      // 1.
      Database created(tracker, "alice", DatabaseAccessMode::ReadWrite, true, 3);
      created.bindToStorageResource(path().create(true, false, 0), path().getRedoLogPath(), EncryptionParameter());
      // Writes the catalog first and the tables after it. Nothing was loaded, so no init or read
      // appears.
      created.saveAndClose();
   }
   EXPECT_EQ(events(), (std::vector<std::string>{"catalog", "write a", "write c"}));
   events().clear();
   Database database(tracker, "alice", DatabaseAccessMode::ReadWrite, true, 1);
   database.load(path().open(AccessMode::ReadWrite, false), path().getRedoLogPath(), SecureCharVector());
   // Each pass finishes all tables before the next begins: both partition objects exist before the
   // first one is read.
   EXPECT_EQ(events(), (std::vector<std::string>{"generate", "init a", "init c", "read a", "read c"}));
   // The count of 3 stored in the file replaces the 1 given to the constructor. The check is fatal
   // because the loop below indexes three partitions.
   ASSERT_EQ(database.getPartitionCount(), 3u);
   for (uint32_t partition = 0; partition < 3; ++partition) EXPECT_EQ(database.getPartitions()[partition].size(), 5u);
   events().clear();
   database.save();
   EXPECT_EQ(events(), (std::vector<std::string>{"catalog", "write a", "write c"}));
   // The database hands its resource back still open, so the resource needs a close of its own.
   database.close()->close();
}

}
}
