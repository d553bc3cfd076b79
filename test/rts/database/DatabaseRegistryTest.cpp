// Tests of the database registry: sharing by reference count, save and close on the last release, access modes, failed loads, concurrent requests, notifications and references.
#include "rts/database/DatabaseRegistry.hpp"

#include "test/rts/database/RegistryTestSupport.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <system_error>
#include <thread>

namespace norda {
namespace {

using Mode = DatabaseAccessMode;
using Reference = DatabaseRegistry::Reference;
using test::expectRuntimeError;

class DatabaseRegistryTest : public test::RegistryFixture {};

// Gives the task at most test::deadline to end, then hands on its outcome. get() returns the value
// or rethrows what the task threw, so a request that failed in its own thread fails the test in
// this one.
template <class T>
T within(std::future<T>& future) {
   if (future.wait_for(test::deadline) != std::future_status::ready) {
      ADD_FAILURE() << "a request did not end";
      // ADD_FAILURE only records the failure and goes on. The throw is needed to leave the
      // function without a T, since calling get() here would wait without a limit.
      throw std::runtime_error("a request did not end");
   }
   return future.get();
}

TEST_F(DatabaseRegistryTest, RequestsInOneModeShareTheDatabaseAndTheLastReleaseSavesAndClosesIt) {
   createDatabaseFile("a.db");
   Reference first = request("a.db");
   Reference second = request("a.db");
   // A fatal check, because the database is dereferenced below.
   ASSERT_NE(first.getDatabase(), nullptr);
   EXPECT_EQ(first.getDatabase(), second.getDatabase());
   EXPECT_EQ(first.getReferenceCount(), 2u);
   EXPECT_EQ(registry->countLoadedDatabases(), 1u);
   // The second request raises the count of the entry that the first one made, so two requests
   // cost one load.
   EXPECT_EQ(registry->hooks.loads, 1);
   EXPECT_EQ(first.getDatabase()->getStorageIdentifier().path, file("a.db"));
   EXPECT_EQ(first.getEntry()->oid, 10001u);
   // Takes the count from 2 to 1. The database stays loaded and nothing is written, hence "saved"
   // is false in the first release record below.
   first.release();
   EXPECT_TRUE(first.empty());
   // Takes the count from 1 to 0, which saves the database, closes it and removes its entry.
   second.release();
   EXPECT_EQ(registry->countLoadedDatabases(), 0u);
   EXPECT_EQ(registry->hooks.saves, 1);
   EXPECT_TRUE(boost::filesystem::exists(file("a.db")));

   auto releases = capture.records("dbregistry-release");
   ASSERT_EQ(releases.size(), 2u);
   EXPECT_FALSE(test::boolField(*releases[0], "saved"));
   EXPECT_EQ(test::intField(*releases[0], "new-ref-count"), 1);
   EXPECT_TRUE(test::boolField(*releases[1], "saved"));
   EXPECT_TRUE(test::boolField(*releases[1], "closed"));
   auto loads = capture.records("dbregistry-load");
   // Requests are logged one by one, even if they share a loaded database: two records stand
   // against the single load counted by the hook. "already-loaded" tells them apart.
   ASSERT_EQ(loads.size(), 2u);
   EXPECT_FALSE(test::boolField(*loads[0], "already-loaded"));
   EXPECT_TRUE(test::boolField(*loads[1], "already-loaded"));
   EXPECT_EQ(loads[0]->findChild("v").findChild("access-mode").readString(), "readwrite");
   EXPECT_TRUE(test::hasField(*loads[0], "canonical-path"));
   // A new entry takes the next object identifier.
   Reference again = request("a.db");
   EXPECT_EQ(again.getEntry()->oid, 10002u);
}

TEST_F(DatabaseRegistryTest, AnotherModeIsRefusedWhileLoadedAndReloadsOnceEveryReferenceIsBack) {
   createDatabaseFile("a.db");
   Reference writer = request("a.db");
   // The request names a file that is loaded for writing, so it is refused at once instead of
   // waiting for the writer to finish.
   expectRuntimeError([&] { request("a.db", Mode::ReadOnly); }, "55000",
      "The database cannot be requested with access mode `readonly`, as it is already loaded with the incompatible mode "
      "`readwrite`.");
   // The refused request must not leave its own count behind. At 2, the writer's release would no
   // longer be the last one, and the database would stay loaded.
   EXPECT_EQ(writer.getReferenceCount(), 1u);
   // The same conflict of modes gives an empty reference here, where requestDatabase throws.
   EXPECT_TRUE(registry->tryRequestLoadedDatabase(id("a.db"), context, {}, Mode::ReadOnly).empty());
   writer.release();
   // The writer held the last reference, so its entry is gone and the file can be loaded in the
   // other mode.
   Reference reader = request("a.db", Mode::ReadOnly);
   EXPECT_TRUE(reader.isReadOnly());
   EXPECT_EQ(reader.getDatabase()->getAccessMode(), Mode::ReadOnly);
}

TEST_F(DatabaseRegistryTest, MissingStorageFailsTheLoadAndLeavesNoEntry) {
   // The registry puts its own sentence in front of the cause and keeps the SQLSTATE of the cause,
   // 58S01.
   std::string message = "There was an error during loading database " + text("none.db") +
                         ": The database " + text("none.db") + " does not exist.";
   expectRuntimeError([&] { request("none.db"); }, "58S01", message);
   // The request threw, yet a release is logged: the reference counted for the load is given back
   // on the failure path. The record is read before the second request, which fails in the same
   // way.
   auto release = capture.only("dbregistry-release");
   EXPECT_TRUE(test::boolField(*release, "failed-on-load"));
   EXPECT_FALSE(test::boolField(*release, "saved"));
   // The next request loads afresh and fails the same way.
   expectRuntimeError([&] { request("none.db"); }, "58S01", message);
   // Still zero after two requests, so the hook's counter leaves out attempts that end at missing
   // storage.
   EXPECT_EQ(registry->hooks.loads, 0);
}

TEST_F(DatabaseRegistryTest, TryRequestNeverLoadsAndSharesOnlyALoadedDatabaseInItsMode) {
   createDatabaseFile("a.db");
   EXPECT_TRUE(registry->tryRequestLoadedDatabase(id("a.db"), context, {}, Mode::ReadWrite).empty());
   // The attempt on a database that is not loaded leaves no load record either, although the file
   // exists and could be opened.
   EXPECT_TRUE(capture.records("dbregistry-load").empty());
   Reference loaded = request("a.db");
   Reference shared = registry->tryRequestLoadedDatabase(id("a.db"), context, {}, Mode::ReadWrite);
   ASSERT_FALSE(shared.empty());
   EXPECT_EQ(shared.getDatabase(), loaded.getDatabase());
   // A successful try counts as a full reference: one from the request and one from the try make
   // 2.
   EXPECT_EQ(loaded.getReferenceCount(), 2u);
   EXPECT_EQ(registry->hooks.loads, 1);
}

TEST_F(DatabaseRegistryTest, ConcurrentRequestsLoadOnceAndWaitForTheLoad) {
   createDatabaseFile("a.db");
   test::Gate load;
   // Holds the loading thread inside the load until the gate opens, so the other requests meet a
   // load that is still under way.
   registry->hooks.beforeLoad = [&] { load.pass(); };
   struct OpenAtEnd {
      test::Gate& gate;
      ~OpenAtEnd() { gate.open(); }
   } openAtEnd{load};
   constexpr int requesters = 4;
   std::vector<std::future<Reference>> results;
   results.push_back(std::async(std::launch::async, [&] { return request("a.db"); }));
   // The first request must be inside the load before the others start. That settles which thread
   // loads and which ones wait.
   ASSERT_TRUE(load.awaitArrivals(1));
   for (int i = 1; i < requesters; ++i) results.push_back(std::async(std::launch::async, [&] { return request("a.db"); }));
   // Opening the gate before all three others wait would let a late one find the database already
   // loaded. The test would then pass without having tried the wait.
   ASSERT_TRUE(registry->awaitWaits(requesters - 1));
   load.open();
   std::vector<Reference> references;
   // The references are kept in the vector, so none is released before the count is compared: one
   // loader and three waiters give 4.
   for (auto& result : results) references.push_back(within(result));
   EXPECT_EQ(registry->hooks.loads, 1);
   for (const Reference& reference : references) EXPECT_EQ(reference.getDatabase(), references[0].getDatabase());
   EXPECT_EQ(references[0].getReferenceCount(), static_cast<uint32_t>(requesters));
}

TEST_F(DatabaseRegistryTest, AFailedLoadFailsItsWaitersWithTheSameError) {
   createDatabaseFile("a.db");
   test::Gate load;
   // Fails the load only after the gate has opened, which leaves time for a second request to
   // start waiting for it.
   registry->hooks.beforeLoad = [&] {
      load.pass();
      throw std::system_error(std::make_error_code(std::errc::state_not_recoverable), "read()");
   };
   struct OpenAtEnd {
      test::Gate& gate;
      ~OpenAtEnd() { gate.open(); }
   } openAtEnd{load};
   // Turns the outcome into a pair of SQLSTATE and message, so that the errors of two threads can
   // be compared after both have ended. Two empty strings mean that the request succeeded.
   auto attempt = [&] {
      try {
         request("a.db");
      } catch (const RuntimeException& error) {
         return std::make_pair(toString(error.state), std::string(error.message.original()));
      }
      return std::make_pair(std::string(), std::string());
   };
   auto loader = std::async(std::launch::async, attempt);
   ASSERT_TRUE(load.awaitArrivals(1));
   auto waiter = std::async(std::launch::async, attempt);
   // Without a request known to be waiting, the second thread could come after the failure, start
   // its own load and get an equal error from that.
   ASSERT_TRUE(registry->awaitWaits(1));
   load.open();
   auto loaderError = within(loader);
   auto waiterError = within(waiter);
   // The std::system_error of the hook reaches the caller as a RuntimeException with state 58000.
   EXPECT_EQ(loaderError.first, "58000");
   // Just the beginning is compared, because the rest comes from the system error, whose wording
   // depends on the standard library.
   EXPECT_TRUE(loaderError.second.starts_with("There was an error during loading database " + text("a.db") + ": "))
      << loaderError.second;
   EXPECT_EQ(waiterError, loaderError);
   EXPECT_EQ(registry->countLoadedDatabases(), 0u);
}

TEST_F(DatabaseRegistryTest, ARequestDuringTheLastSaveWaitsAndReopensTheDatabase) {
   createDatabaseFile("a.db");
   test::Gate save;
   Reference first = request("a.db");
   // Set after the first request. It stops the last release in the middle of its save, while the
   // entry still exists but its count has gone down.
   registry->hooks.beforeSave = [&] { save.pass(); };
   struct OpenAtEnd {
      test::Gate& gate;
      ~OpenAtEnd() { gate.open(); }
   } openAtEnd{save};
   auto releasing = std::async(std::launch::async, [&] { first.release(); });
   ASSERT_TRUE(save.awaitArrivals(1));
   auto requesting = std::async(std::launch::async, [&] { return request("a.db"); });
   // The new request must be waiting before the save goes on. Otherwise it could arrive after the
   // close and be an ordinary first load.
   ASSERT_TRUE(registry->awaitWaits(1));
   registry->hooks.beforeSave = nullptr;
   save.open();
   within(releasing);
   Reference reopened = within(requesting);
   ASSERT_NE(reopened.getDatabase(), nullptr);
   // The waiting request does not take over the object that was being saved. It loads the database
   // a second time, which its record marks with "reopen".
   EXPECT_EQ(registry->hooks.loads, 2);
   auto loads = capture.records("dbregistry-load");
   ASSERT_EQ(loads.size(), 2u);
   EXPECT_TRUE(test::boolField(*loads[1], "reopen"));
   auto releases = capture.records("dbregistry-release");
   // The reopened reference is still held, so the single record is that of the first release. By
   // the time it was written the waiting request had been counted, hence a new count of 1 and
   // "closed" false.
   ASSERT_EQ(releases.size(), 1u);
   EXPECT_FALSE(test::boolField(*releases[0], "closed"));
   EXPECT_EQ(test::intField(*releases[0], "new-ref-count"), 1);
}

TEST_F(DatabaseRegistryTest, MovingAndAssigningReferencesKeepTheCountRight) {
   createDatabaseFile("a.db");
   createDatabaseFile("b.db");
   Reference a = request("a.db");
   // Moving hands over the count instead of adding to it: it stays 1 and the source becomes empty,
   // so destroying the source releases nothing.
   Reference moved(std::move(a));
   EXPECT_TRUE(a.empty());
   EXPECT_EQ(moved.getReferenceCount(), 1u);
   Reference b = request("b.db");
   // The target first has to give back what it holds. That was the last reference to b.db, so b.db
   // is saved and closed, which leaves one loaded database and one save.
   b = std::move(moved);
   EXPECT_EQ(registry->countLoadedDatabases(), 1u);
   EXPECT_EQ(b.getDatabaseId(), id("a.db"));
   EXPECT_EQ(registry->hooks.saves, 1);
}

TEST_F(DatabaseRegistryTest, GivingAReferenceBackRemovesOnlyItsOwnNotification) {
   createDatabaseFile("a.db");
   std::vector<int> notified;
   // The number is captured by value, since the returned function outlives this call. The vector
   // is captured by reference and outlives the references declared after it.
   auto notifier = [&](int who) {
      return [&notified, who](DatabaseRegistry::NotificationEvent) { notified.push_back(who); };
   };
   Reference first = request("a.db", Mode::ReadWrite, notifier(1));
   Reference second = request("a.db", Mode::ReadWrite, notifier(2));
   Reference requester = request("a.db");
   // Identifiers count up from 0 within the entry. A reference without a function has -1 and takes
   // no identifier.
   EXPECT_EQ(first.getNotificationId(), 0);
   EXPECT_EQ(second.getNotificationId(), 1);
   EXPECT_EQ(requester.getNotificationId(), -1);
   first.release();
   // Looked up through the third reference, because the released one no longer has an entry. Of
   // functions 0 and 1, the second remains.
   EXPECT_EQ(requester.getEntry()->notificationFunctions.size(), 1u);
   auto ticket = registry->prepareUnloadDatabase(id("a.db"), context);
   registry->unloadDatabase(std::move(ticket), DatabaseRegistry::UnloadDatabaseMode::NotifyHolders, context,
      [](std::unique_ptr<RuntimeException>&&) {});
   // Holder 1 has given its reference back and must not be called any more. Its function would
   // otherwise still be stored in the entry.
   EXPECT_EQ(notified, std::vector<int>{2});
}

TEST_F(DatabaseRegistryTest, LoadedDatabasesAreListedWithTheirOwnReferences) {
   createDatabaseFile("a.db");
   createDatabaseFile("b.db");
   Reference a = request("a.db");
   Reference b = request("b.db", Mode::ReadOnly);
   auto loaded = registry->getLoadedDatabases();
   EXPECT_EQ(loaded.size(), 2u);
   // The list holds counted references of its own, so a database cannot be closed while a caller
   // goes through it. For a.db that makes 2, and clearing the list brings it back to 1.
   EXPECT_EQ(a.getReferenceCount(), 2u);
   loaded.clear();
   EXPECT_EQ(a.getReferenceCount(), 1u);
   EXPECT_EQ(registry->countLoadedDatabases(), 2u);
}

TEST_F(DatabaseRegistryTest, ReleaseRecordsFollowLogDbregistry) {
   createDatabaseFile("a.db");
   {
      test::ScopedSetting<bool> quiet(logDatabaseRegistry, false);
      // The returned reference is a temporary that dies at the end of this statement, so both the
      // load and the last release happen while the setting is off.
      request("a.db");
   }
   EXPECT_TRUE(capture.records("dbregistry-release").empty());
   // The setting silences release records alone; the load is still logged.
   EXPECT_EQ(capture.records("dbregistry-load").size(), 1u);
}

// The cluster's directory of owned databases, as a map.
class MapDatabaseDirectory final : public DatabaseDirectory {
   public:
   MapDatabaseDirectory() : DatabaseDirectory("file") {}
   void registerDatabase(const DatabaseId& id, StorageIdentifier storage) override { names[id.getName()] = storage; }
   void unregisterDatabase(const DatabaseId& id) override { names.erase(id.getName()); }
   // An unknown name gives an empty identifier, not an exception.
   StorageIdentifier resolveOwnedDatabase(const DatabaseId& id) override {
      auto found = names.find(id.getName());
      return found == names.end() ? StorageIdentifier{} : found->second;
   }
   std::map<std::string, StorageIdentifier> names;
};

TEST_F(DatabaseRegistryTest, OwnedDatabasesAreHeldUnderTheirClusterLock) {
   createDatabaseFile("sales.db");
   MapDatabaseDirectory owned;
   owned.registerDatabase(DatabaseId("norda.db:sales", std::nullopt), StorageIdentifier{file("sales.db"), "file"});
   // A second registry, built with a lock registry and a directory of owned names. The directory
   // is declared before it because the registry uses it and must be destroyed first.
   test::TestRegistry cluster(*scheduler, providers, env.lockRegistry, owned, tracker);
   DatabaseId sales("norda.db:sales", std::nullopt);
   {
      Reference writer = cluster.requestDatabase(sales, context, {}, Mode::ReadWrite, SecureCharVector());
      EXPECT_EQ(writer.getDatabase()->getStorageIdentifier().path, file("sales.db"));
      // Checked fatally, as the next line dereferences the lock.
      ASSERT_FALSE(writer.getEntry()->clusterAccess.empty());
      // Writing takes the cluster lock exclusively, while the read-only request below takes it
      // shared. The lock lives in the entry, so it is held once for the database.
      EXPECT_EQ(writer.getEntry()->clusterAccess->getMode(), ClusterLockDirectory::AccessMode::Exclusive);
      EXPECT_EQ(env.lockRegistry.getHeldCount(), 1);
   }
   // The writer died with its block. That last release closed the database and gave the lock back,
   // without which the next request could not take it in another mode.
   EXPECT_EQ(env.lockRegistry.getHeldCount(), 0);
   {
      Reference reader = cluster.requestDatabase(sales, context, {}, Mode::ReadOnly, SecureCharVector());
      EXPECT_EQ(reader.getEntry()->clusterAccess->getMode(), ClusterLockDirectory::AccessMode::Shared);
   }
   // Both references are gone by now. Dropping removes the name from the directory as well as the
   // file, and leaves no lock held.
   cluster.dropDatabase(sales, false);
   EXPECT_TRUE(owned.names.empty());
   EXPECT_FALSE(boost::filesystem::exists(file("sales.db")));
   EXPECT_EQ(env.lockRegistry.getHeldCount(), 0);
}

TEST_F(DatabaseRegistryTest, StoragePathsResolveByOwnershipAndExistence) {
   createDatabaseFile("a.db");
   EXPECT_EQ(registry->resolveStoragePath(id("a.db")).path, file("a.db"));
   // A missing file is not an error at this stage: the identifier comes back without a provider,
   // and the caller has to check for that.
   EXPECT_EQ(registry->resolveStoragePath(id("none.db")).provider, nullptr);
   // Owned names without a cluster have no directory.
   EXPECT_THROW(registry->resolveStoragePath(DatabaseId("norda.db:sales", std::nullopt)), RuntimeException);
   // A local database lies in the transient provider; none is kept there.
   EXPECT_EQ(registry->resolveStoragePath(DatabaseId("sales", std::string("ws"))).provider, nullptr);
}

}
}
