// Tests of a database's storage operations: loading onto a resource, saving and its failures, closing, binding and the report of a failed save.
#include "rts/database/Database.hpp"

#include "infra/util/Encryption.hpp"
#include "rts/database/ObjectStore.hpp"
#include "test/rts/database/RegistryTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

using Mode = DatabaseAccessMode;
using test::expectRuntimeError;

class DatabaseStorageTest : public test::RegistryFixture {
   protected:
   CanonicalStoragePath path(const std::string& name) {
      return providers.getCanonicalPath(StorageTarget{StorageTarget::Kind::Default, {file(name), {}}});
   }
   // Gives a database that is ready for use on a new file. The resource is opened in the mode of
   // the database, and the database is made without a redo log, so no test using this depends on
   // one.
   std::unique_ptr<Database> loaded(const std::string& name, Mode mode) {
      createDatabaseFile(name);
      auto database = std::make_unique<Database>(tracker, "alice", mode, true, 1);
      database->load(path(name).open(mode == Mode::ReadOnly ? AccessMode::ReadOnly : AccessMode::ReadWrite, false),
         path(name).getRedoLogPath(), SecureCharVector());
      return database;
   }
};

TEST_F(DatabaseStorageTest, LoadingBindsTheResourceAndClosingHandsItBack) {
   auto database = loaded("a.db", Mode::ReadWrite);
   EXPECT_TRUE(database->isPersisted());
   EXPECT_EQ(database->getStorageIdentifier().path, file("a.db"));
   EXPECT_EQ(database->getStorageIdentifier().providerName, "file");
   database->save();
   // Closing separates the two objects: the database forgets its resource and no longer counts as
   // persisted, while the resource stays open in the caller's hands until it is closed below.
   std::shared_ptr<StorageResource> resource = database->close();
   ASSERT_NE(resource, nullptr);
   EXPECT_EQ(database->getStorageResource(), nullptr);
   EXPECT_FALSE(database->isPersisted());
   resource->close();
}

TEST_F(DatabaseStorageTest, AFailureInsideTheSaveIsReportedWithItsStateAndTheNextSaveWorks) {
   createDatabaseFile("a.db");
   test::InterruptedSave database(tracker, "alice", Mode::ReadWrite, true, 1);
   database.load(path("a.db").open(AccessMode::ReadWrite, false), path("a.db").getRedoLogPath(), SecureCharVector());
   // Stops the save once before anything is written and once after the commit. Both go through the
   // same object, so the second round also shows that the first failure did not block a later
   // save.
   for (auto stop : {test::InterruptedSave::Stop::BeforeWriting, test::InterruptedSave::Stop::AfterCommitting}) {
      database.stop = stop;
      // The cause is appended to a fixed beginning, and state 58030 is reported for either point.
      expectRuntimeError([&] { database.save(); }, "58030", "unable to save database: stopped by the test");
   }
   database.stop = test::InterruptedSave::Stop::Never;
   // After two failed saves, a save without a stop must still go through.
   database.save();
   database.close()->close();
}

TEST_F(DatabaseStorageTest, SavingNeedsAnOpenResourceUnlessReadOnly) {
   Database unbound(tracker, "alice", Mode::ReadWrite, true, 1);
   expectRuntimeError([&] { unbound.save(); }, "58030", "unable to save database: no database specified");
   Database reader(tracker, "alice", Mode::ReadOnly, true, 1);
   // Has no resource either, but a read-only database has nothing to write, so the call returns
   // without looking for one.
   reader.save();
}

TEST_F(DatabaseStorageTest, BindingReplacesATransientResourceButNotAFile) {
   Database database(tracker, "alice", Mode::ReadWrite, true, 1);
   // Opens the object store directly, which gives the database transient storage before it is
   // bound to a file.
   database.getObjectStore().open(providers.getTransientCanonicalPath("t").create(false, false, 0));
   EXPECT_TRUE(database.getStorageResource()->isTemporary());
   EncryptionParameter encryption;
   // Allowed because the present resource is temporary. From here on the database belongs to b.db,
   // and a second file is refused.
   database.bindToStorageResource(path("b.db").create(true, false, 0), path("b.db").getRedoLogPath(), encryption);
   EXPECT_FALSE(database.getStorageResource()->isTemporary());
   EXPECT_TRUE(database.isHeaderDirty());
   // Kept in a variable, since a refused binding leaves the resource with the caller, who has to
   // close it.
   std::shared_ptr<StorageResource> other = path("c.db").create(true, false, 0);
   expectRuntimeError([&] { database.bindToStorageResource(other, path("c.db").getRedoLogPath(), encryption); }, "55000",
      "The database cannot be bound to file:" + file("c.db") + ", as it is already bound to file:" + file("b.db") + ".");
   other->close();
   // Shows that the refused binding did not disturb the first one: the database can still be saved
   // and closed.
   database.save();
   database.close()->close();
}

TEST_F(DatabaseStorageTest, AFailedSaveOfARecoverableDatabaseIsAWarning) {
   // The two recoverable kinds: a read-only database has no changes to lose, and a writable one
   // made with the redo log can be recovered from it.
   Database reader(tracker, "alice", Mode::ReadOnly, true, 1);
   Database logged(tracker, "alice", Mode::ReadWrite, false, 1);
   LocalizedString message("test", "disk gone");
   reader.terminateIfUnrecoverable(message, id("a.db"));
   logged.terminateIfUnrecoverable(message, id("b.db"));
   // Getting this far means that neither call ended the process. The warnings stand in the order
   // of the calls and differ in their text.
   auto warnings = capture.records("db-persisting-warning");
   ASSERT_EQ(warnings.size(), 2u);
   EXPECT_EQ(warnings[0]->findChild("v").findChild("msg").readString(), "Could not close read-only database.");
   EXPECT_EQ(warnings[1]->findChild("v").findChild("msg").readString(),
      "Could not write database. Database should be recovered with the Redo log.");
   // The reason of the failed save is kept in a field of its own, apart from the fixed message.
   EXPECT_EQ(warnings[1]->findChild("v").findChild("exception").readString(), "disk gone");
}

}
}
