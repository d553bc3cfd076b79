// Tests of the registry's lifecycle operations: unloading, the main database, reservations and dropping.
#include "rts/database/DatabaseRegistry.hpp"

#include "infra/util/Compressor.hpp"
#include "infra/util/Encryption.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/SecureMemoryPool.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/DatabaseMapping.hpp"
#include "test/rts/database/RegistryTestSupport.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace norda {
namespace {

using Mode = DatabaseAccessMode;
using Reference = DatabaseRegistry::Reference;
using UnloadMode = DatabaseRegistry::UnloadDatabaseMode;
using test::expectRuntimeError;

// The outcome of an unload as its callback reports it.
struct UnloadOutcome {
   std::promise<std::pair<bool, std::thread::id>> promise;
   std::future<std::pair<bool, std::thread::id>> future = promise.get_future();

   DatabaseRegistry::UnloadCompletion callback() {
      return [this](std::unique_ptr<RuntimeException>&& error) {
         promise.set_value({error == nullptr, std::this_thread::get_id()});
      };
   }
   bool arrived() { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }
   std::pair<bool, std::thread::id> await() {
      if (future.wait_for(test::deadline) != std::future_status::ready) {
         ADD_FAILURE() << "the unload never completed";
         return {false, {}};
      }
      return future.get();
   }
};

class DatabaseRegistryLifecycleTest : public test::RegistryFixture {
   protected:
   Reference requestMain(Mode mode = Mode::ReadWrite) {
      return registry->requestDatabase(DatabaseId(":main", std::nullopt), context, {}, mode, SecureCharVector());
   }
   // The finish record is submitted after the callback, and the worker's hold goes after both.
   void awaitFinish(const Reference& requester) {
      EXPECT_TRUE(test::eventually([&] { return !capture.records("dbregistry-unload-finish").empty(); }));
      EXPECT_TRUE(test::eventually([&] { return requester.getReferenceCount() == 1; }));
   }
   void unload(const std::string& name, UnloadMode mode, UnloadOutcome& outcome) {
      auto ticket = registry->prepareUnloadDatabase(id(name), context);
      registry->unloadDatabase(std::move(ticket), mode, context, outcome.callback());
   }
};

TEST_F(DatabaseRegistryLifecycleTest, UnloadingTheOnlyReferenceFinishesOnAWorkerAndBarsRequests) {
   createDatabaseFile("a.db");
   test::ScopedSetting<bool> detailed(logDatabaseRegistryDetailed, true);
   Reference requester = request("a.db");
   UnloadOutcome outcome;
   unload("a.db", UnloadMode::NotifyHolders, outcome);
   auto [succeeded, thread] = outcome.await();
   EXPECT_TRUE(succeeded);
   EXPECT_NE(thread, std::this_thread::get_id());
   awaitFinish(requester);
   EXPECT_TRUE(test::boolField(*capture.only("dbregistry-unload-perform"), "unload-database-finish"));
   EXPECT_TRUE(test::boolField(*capture.only("dbregistry-unload-finish"), "saved"));
   EXPECT_EQ(registry->hooks.saves, 1);
   std::string unloaded = "The database " + text("a.db") + " cannot be accessed, as it has been unloaded.";
   expectRuntimeError([&] { request("a.db"); }, "55000", unloaded);
   expectRuntimeError([&] { registry->prepareUnloadDatabase(id("a.db"), context); }, "55000", unloaded);
   requester.release();
   auto releases = capture.records("dbregistry-release");
   ASSERT_FALSE(releases.empty());
   EXPECT_TRUE(test::boolField(*releases.back(), "was-unloaded"));
   // The entry has gone: the database can be loaded again.
   Reference again = request("a.db");
   EXPECT_NE(again.getDatabase(), nullptr);
}

TEST_F(DatabaseRegistryLifecycleTest, OtherHoldersAreNotifiedAndTheLastOfThemFinishesTheUnload) {
   createDatabaseFile("a.db");
   std::atomic<int> notified{0};
   Reference holder = request("a.db", Mode::ReadWrite, [&](DatabaseRegistry::NotificationEvent event) {
      if (event == DatabaseRegistry::NotificationEvent::UnloadRequested) ++notified;
   });
   Reference requester = request("a.db", Mode::ReadWrite, [&](DatabaseRegistry::NotificationEvent) { ++notified; });
   auto ticket = registry->prepareUnloadDatabase(id("a.db"), context);
   requester.unregisterNotification();
   UnloadOutcome outcome;
   registry->unloadDatabase(std::move(ticket), UnloadMode::NotifyHolders, context, outcome.callback());
   EXPECT_EQ(notified, 1);
   EXPECT_FALSE(outcome.arrived());
   std::thread::id releaser;
   std::thread([&] {
      releaser = std::this_thread::get_id();
      holder.release();
   }).join();
   auto [succeeded, thread] = outcome.await();
   EXPECT_TRUE(succeeded);
   EXPECT_EQ(thread, releaser);
}

TEST_F(DatabaseRegistryLifecycleTest, WaitingForHoldersNotifiesNobody) {
   createDatabaseFile("a.db");
   int notified = 0;
   Reference holder = request("a.db", Mode::ReadWrite, [&](DatabaseRegistry::NotificationEvent) { ++notified; });
   Reference requester = request("a.db");
   UnloadOutcome outcome;
   unload("a.db", UnloadMode::WaitForHolders, outcome);
   EXPECT_EQ(notified, 0);
   EXPECT_FALSE(outcome.arrived());
   holder.release();
   EXPECT_TRUE(outcome.await().first);
}

TEST_F(DatabaseRegistryLifecycleTest, RefusedUnloadsLeaveTheEntryAsItWas) {
   createDatabaseFile("a.db");
   expectRuntimeError([&] { registry->prepareUnloadDatabase(DatabaseId("norda.file::main", std::nullopt), context); },
      "0A000", "The main database cannot be unloaded.");
   expectRuntimeError([&] { registry->prepareUnloadDatabase(id("a.db"), context); }, "58S01",
      "The database " + text("a.db") + " does not exist.");
   Reference requester = request("a.db");
   // A storage resource that is not open is not persisted.
   requester.getDatabase()->getStorageResource()->close();
   expectRuntimeError([&] { registry->prepareUnloadDatabase(id("a.db"), context); }, "55000",
      "The database " + text("a.db") + " cannot be unloaded, as it has not been persisted.");
   EXPECT_FALSE(test::boolField(*capture.records("dbregistry-unload-prepare").back(), "permission-granted"));
   EXPECT_EQ(requester.getEntry()->state, DatabaseRegistry::EntryState::Loaded);
}

TEST_F(DatabaseRegistryLifecycleTest, AFailedSaveReachesTheCallbackAndTheDatabaseGoesAllTheSame) {
   createDatabaseFile("a.db");
   Reference requester = request("a.db", Mode::ReadOnly);
   registry->hooks.beforeSave = [] {
      throw RuntimeException(makeSqlstate("58030"), LocalizedString("test", "disk gone"));
   };
   UnloadOutcome outcome;
   unload("a.db", UnloadMode::NotifyHolders, outcome);
   EXPECT_FALSE(outcome.await().first);
   awaitFinish(requester);
   EXPECT_FALSE(test::boolField(*capture.only("dbregistry-unload-finish"), "saved"));
   EXPECT_EQ(requester.getDatabase(), nullptr);
}

TEST_F(DatabaseRegistryLifecycleTest, DroppingRemovesTheStorageAndItsRedoLog) {
   createDatabaseFile("a.db");
   std::string redoLog = file("a.db") + ".dblog";
   test::writeWholeFile(redoLog, {1});
   registry->dropDatabase(id("a.db"), false);
   EXPECT_FALSE(boost::filesystem::exists(file("a.db")));
   EXPECT_FALSE(boost::filesystem::exists(redoLog));
   EXPECT_TRUE(test::boolField(*capture.only("dbregistry-drop"), "success"));
   // A missing redo log is no error.
   createDatabaseFile("b.db");
   registry->dropDatabase(id("b.db"), false);
   EXPECT_FALSE(boost::filesystem::exists(file("b.db")));
}

TEST_F(DatabaseRegistryLifecycleTest, DroppingAMissingDatabaseFailsUnlessIfExists) {
   expectRuntimeError([&] { registry->dropDatabase(id("none.db"), false); }, "58S01",
      "unable to drop database " + text("none.db") + ": The database " + text("none.db") + " does not exist.");
   registry->dropDatabase(id("none.db"), true);
   auto drops = capture.records("dbregistry-drop");
   ASSERT_EQ(drops.size(), 2u);
   EXPECT_FALSE(test::boolField(*drops[1], "database-exists"));
   EXPECT_FALSE(test::hasField(*drops[1], "success"));
   // Neither drop left an entry behind.
   createDatabaseFile("none.db");
   EXPECT_NE(request("none.db").getDatabase(), nullptr);
}

TEST_F(DatabaseRegistryLifecycleTest, DroppingWaitsForAnUnloadToFinish) {
   createDatabaseFile("a.db");
   Reference holder = request("a.db");
   expectRuntimeError([&] { registry->dropDatabase(id("a.db"), false); }, "55006",
      "The database " + text("a.db") + " cannot be dropped, as it is currently in use.");
   Reference requester = request("a.db");
   UnloadOutcome outcome;
   unload("a.db", UnloadMode::WaitForHolders, outcome);
   expectRuntimeError([&] { registry->dropDatabase(id("a.db"), false); }, "55006",
      "The database " + text("a.db") + " cannot be dropped, as it has not been unloaded completely.");
   holder.release();
   ASSERT_TRUE(outcome.await().first);
   registry->dropDatabase(id("a.db"), false);
   EXPECT_FALSE(boost::filesystem::exists(file("a.db")));
   requester.release();
   auto releases = capture.records("dbregistry-release");
   ASSERT_FALSE(releases.empty());
   EXPECT_TRUE(test::boolField(*releases.back(), "was-dropped"));
}

TEST_F(DatabaseRegistryLifecycleTest, AReservationMakesRequestsWaitAndGoesWithItsReference) {
   createDatabaseFile("a.db");
   logging::Log record(logging::Level::info, "test-reservation");
   logging::LogTimer timer(record);
   auto refuse = [&](bool) { DatabaseRegistry::throwDatabaseInUse(id("a.db")); };
   auto contextLine = [] { return LocalizedString("test", "could not reserve"); };
   Reference reservation = registry->reserveDatabase(id("a.db"), record, timer, contextLine, refuse);
   ASSERT_FALSE(reservation.empty());
   EXPECT_EQ(reservation.getEntry()->state, DatabaseRegistry::EntryState::Busy);
   expectRuntimeError([&] { registry->reserveDatabase(id("a.db"), record, timer, contextLine, refuse); }, "55006",
      "The database " + text("a.db") + " cannot be accessed, as it is still in use.");
   auto requesting = std::async(std::launch::async, [&] { return request("a.db"); });
   ASSERT_TRUE(registry->awaitWaits(1));
   reservation.release();
   ASSERT_EQ(requesting.wait_for(test::deadline), std::future_status::ready);
   EXPECT_NE(requesting.get().getDatabase(), nullptr);
}

TEST_F(DatabaseRegistryLifecycleTest, CheckingANordaDatabaseOpensItsStorage) {
   createDatabaseFile("a.db");
   DatabaseRegistry::checkNordaDatabase(id("a.db"), registry->resolveStoragePath(id("a.db")));
   EXPECT_TRUE(test::boolField(*capture.only("dbregistry-check-norda-database"), "valid"));
   test::writeWholeFile(file("junk.db"), {1, 2, 3});
   CanonicalStoragePath junk = registry->resolveStoragePath(id("junk.db"));
   try {
      DatabaseRegistry::checkNordaDatabase(id("junk.db"), junk);
      ADD_FAILURE() << "a file of three bytes was accepted";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "42809");
      EXPECT_TRUE(std::string(error.message.original())
                     .starts_with("The database " + text("junk.db") + " could not be accessed as a Norda database: "));
   }
}

// ----- the main database -----

TEST_F(DatabaseRegistryLifecycleTest, ATransientMainDatabaseIsSharedUnderMainAndNeverSaved) {
   expectRuntimeError([&] { registry->requestMainDatabase(context, Mode::ReadWrite); }, "58S01",
      "The main database is not available.");
   EXPECT_EQ(registry->getMainDatabase(), nullptr);
   Database& main = registry->constructMainDatabase(":main", Mode::ReadWrite, SecureCharVector(), std::nullopt);
   EXPECT_EQ(registry->made, std::vector<std::string>{"postgres"});
   EXPECT_FALSE(test::boolField(*capture.only("dbregistry-construct"), "persisted"));
   EXPECT_EQ(registry->getMainDatabase(), &main);
   ASSERT_TRUE(main.getStorageResource()->isTemporary());
   Reference reference = requestMain();
   EXPECT_EQ(reference.getDatabase(), &main);
   auto load = capture.only("dbregistry-load");
   EXPECT_TRUE(test::boolField(*load, "already-loaded"));
   EXPECT_EQ(test::intField(*load, "new-ref-count"), 2);
   expectRuntimeError([&] { registry->tryRequestLoadedDatabase(DatabaseId(":main", std::nullopt), context, {},
                         Mode::ReadOnly); },
      "55000",
      "The database cannot be requested with access mode `readonly`, as it is already loaded with the incompatible mode "
      "`readwrite`.");
   reference.release();
   registry.reset();
   EXPECT_EQ(registry->hooks.saves, 0);
}

TEST_F(DatabaseRegistryLifecycleTest, TheTransientMainDatabaseIsPersistedOnce) {
   registry->constructMainDatabase(":main", Mode::ReadWrite, SecureCharVector(), std::string("alice"));
   EXPECT_EQ(registry->made, std::vector<std::string>{"alice"});
   EncryptionParameter encryption;
   DatabaseId target = id("main.db");
   {
      Reference held = requestMain();
      expectRuntimeError([&] { registry->persistMainDatabase(target, 0, 0, encryption); }, "55006",
         "The database cannot be persisted to " + text("main.db") + ", as it is still in use.");
   }
   createDatabaseFile("other.db");
   {
      Reference other = request("other.db");
      expectRuntimeError([&] { registry->persistMainDatabase(id("other.db"), 0, 0, encryption); }, "55006",
         "The database " + text("other.db") +
            " cannot be requested as the main database, as it is already loaded as a regular database.");
   }
   registry->persistMainDatabase(target, 0, 0, encryption);
   EXPECT_TRUE(boost::filesystem::exists(file("main.db")));
   Database* main = registry->getMainDatabase();
   ASSERT_NE(main, nullptr);
   EXPECT_FALSE(main->getStorageResource()->isTemporary());
   EXPECT_EQ(requestMain().getDatabase(), main);
   expectRuntimeError([&] { registry->persistMainDatabase(id("again.db"), 0, 0, encryption); }, "55000",
      "The database cannot be persisted to " + text("again.db") + ", as it is already persisted.");
   // The registry's own reference saves it at the end.
   registry.reset();
   EXPECT_TRUE(boost::filesystem::exists(file("main.db")));
}

TEST_F(DatabaseRegistryLifecycleTest, PersistingTakesTheCompressionAndLeavesNoFileWhenTheBindFails) {
   Database& main = registry->constructMainDatabase(":main", Mode::ReadWrite, SecureCharVector(), std::string("alice"));
   // Keys live in secure memory.
   SecureMemoryPool pool;
   struct PoolInstallation {
      SecureMemoryPool* previous;
      ~PoolInstallation() { SecureMemoryPool::setGlobal(previous); }
   } installation{SecureMemoryPool::setGlobal(&pool)};
   EncryptionParameter unusable{EncryptionMethod::Aes256Gcm, KeyDerivation::Method::Raw, SecureCharVector("no-method")};
   auto zstd = static_cast<uint8_t>(Compressor::Compression::Zstd);
   try {
      registry->persistMainDatabase(id("main.db"), 0, zstd, unusable);
      ADD_FAILURE() << "persisted with an unusable key";
   } catch (const RuntimeException&) {
   }
   EXPECT_FALSE(boost::filesystem::exists(file("main.db")));
   EXPECT_EQ(main.getCatalog().getStorageCompression(), zstd);
}

TEST_F(DatabaseRegistryLifecycleTest, AMainDatabaseFileIsLoadedLikeAnyOther) {
   createDatabaseFile("main.db");
   Database& main = registry->constructMainDatabase(file("main.db"), Mode::ReadOnly, SecureCharVector(), std::nullopt);
   auto construct = capture.only("dbregistry-construct");
   EXPECT_TRUE(test::boolField(*construct, "persisted"));
   EXPECT_EQ(construct->findChild("v").findChild("main-db-path").readString(), file("main.db"));
   EXPECT_EQ(requestMain(Mode::ReadOnly).getDatabase(), &main);
   EXPECT_EQ(request("main.db", Mode::ReadOnly).getDatabase(), &main);
}

TEST_F(DatabaseRegistryLifecycleTest, MappedStoragePathsNeedAnApplyingRule) {
   EXPECT_EQ(registry->resolveMappedStoragePath(id("x.db")).path, file("x.db"));
   registry.reset();
   test::ScopedSetting<std::vector<DatabaseMapping::MappingRule>> rules(databaseDirectoryMappingRules,
      {{"s3://", "file"}});
   registry.emplace(*scheduler, providers, env.lockRegistry, directory, tracker);
   expectRuntimeError([&] { registry->resolveMappedStoragePath(id("x.db")); }, "58S01",
      "Norda was unable to resolve the storage identifier for database " + text("x.db") + ".");
}

}
}
