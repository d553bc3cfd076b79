// Tests of the transient file storage provider: databases in temporary files, kept after use when the cache is on, found again, dropped.
#include "rts/database/TransientFileStorageProvider.hpp"

#include "rts/database/storage/StorageResource.hpp"
#include "test/rts/database/StorageProviderTestSupport.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

namespace norda {
namespace {

namespace fs = boost::filesystem;
using test::expectRuntimeError;
using namespace std::chrono_literals;

// Exercises a provider of databases in temporary files through the paths it hands out: create a
// database, relinquish its resource, then open, look up or remove the same path. The providers
// share the fixture's directory, manager and multiplexer. Without a cache, relinquishing closes
// the resource. With one, the resource is kept until it is opened again, removed, or found larger
// than the size limit. The message held here is what an open reports, with state 58030, once
// nothing is kept under the path.
const std::string missing = "Transient Database does not exist. It may have been evicted.";

class TransientFileStorageProviderTest : public ::testing::Test {
   protected:
   // The configuration is taken by value because its directory is overwritten with the
   // environment's. Whatever directory a caller set is lost, so a test of the directory itself
   // cannot use this helper.
   TransientFileStorageProvider provider(TransientFileStorageProviderConfig config) {
      config.tempDirectory = env.directory.path;
      return TransientFileStorageProvider(config, env.manager, env.multiplexer);
   }
   // The default limit of 1 << 30 is 1073741824 bytes, far above what these tests store, so only a
   // test that passes a smaller limit sees a database dropped for its size.
   TransientFileStorageProvider caching(uint64_t sizeLimit = uint64_t{1} << 30) {
      return provider(test::transientConfig(10, sizeLimit, 60s));
   }

   // Names in the provider's directory: transient files are unlinked as soon as they exist.
   std::vector<std::string> directoryEntries() const {
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(env.directory.path))
         names.push_back(entry.path().filename().string());
      return names;
   }

   test::ProviderEnvironment env;
};

TEST_F(TransientFileStorageProviderTest, WithoutLimitsRelinquishingCloses) {
   auto transient = provider(test::transientConfig());
   EXPECT_FALSE(transient.isCacheEnabled());
   CanonicalStoragePath path = transient.canonicalizePath("session_1");
   EXPECT_EQ(path.path, "session_1");
   EXPECT_EQ(path.existence, CanonicalStoragePath::Existence::Unknown);
   EXPECT_TRUE(path.isTransientOrRemote());
   EXPECT_EQ(transient.getType(), StorageProviderType::TransientFile);

   auto resource = path.create(false, false, 0);
   EXPECT_TRUE(resource->isTemporary());
   EXPECT_EQ(resource->getStorageIdentifier(), (StorageIdentifier{"session_1", "transient"}));
   // Has to be checked while the resource is open; after a close, an empty directory would not
   // show that the file loses its name at creation.
   EXPECT_TRUE(directoryEntries().empty());
   // Read before the commit and compared after it: committing a temporary database leaves the root
   // sequence number where it was.
   uint64_t rootSequence = resource->getFileInfo().nextRootSequenceNumber;
   resource->commit();
   EXPECT_EQ(resource->getFileInfo().nextRootSequenceNumber, rootSequence);

   path.relinquish(resource);
   // Without a cache, relinquish leaves the caller's pointer set, so the closed state can be read
   // from it. With a cache the pointer comes back null, as the next test shows.
   EXPECT_FALSE(resource->isOpen());
   EXPECT_FALSE(transient.exists(path));
   EXPECT_FALSE(transient.remove(path));
   expectRuntimeError([&] { path.open(AccessMode::ReadWrite, false); }, "58030", missing);
}

TEST_F(TransientFileStorageProviderTest, AKeptDatabaseIsFoundOnceAgain) {
   auto transient = caching();
   ASSERT_TRUE(transient.isCacheEnabled());
   CanonicalStoragePath path = transient.canonicalizePath("kept");
   auto resource = path.create(false, false, 0);
   // A raw pointer is noted because relinquish empties the shared one. Comparing it after the
   // reopening shows that the very same resource object comes back.
   StorageResource* created = resource.get();
   path.relinquish(resource);
   EXPECT_EQ(resource, nullptr);
   EXPECT_TRUE(transient.exists(path));
   // A kept database is charged to the disk tracker, and handing it out again takes the charge
   // off: above 0 here, exactly 0 after the open below.
   EXPECT_GT(transient.getDiskTracker()->current.load(), 0u);

   auto reopened = path.open(AccessMode::ReadOnly, false);
   EXPECT_EQ(reopened.get(), created);
   EXPECT_TRUE(reopened->isOpen());
   EXPECT_FALSE(transient.exists(path));
   EXPECT_EQ(transient.getDiskTracker()->current.load(), 0u);
   // The first open took the database out of the cache, so a second one finds nothing although the
   // first user still holds it.
   expectRuntimeError([&] { path.open(AccessMode::ReadWrite, false); }, "58030", missing);
   reopened->close();
}

TEST_F(TransientFileStorageProviderTest, AnotherClusterLockLosesTheDatabase) {
   auto transient = caching();
   CanonicalStoragePath path = transient.canonicalizePath("locked");
   ClusterLockHandle mine = env.lock("locked");
   auto resource = path.create(false, false, 0, &mine);
   path.relinquish(resource);
   // Opening without the handle used at creation is refused, and the refused open also loses the
   // kept database: the next attempt, with the right handle, reports it missing.
   expectRuntimeError([&] { path.open(AccessMode::ReadWrite, false); }, "58030",
      "Invalid Cluster state directory handle.");
   expectRuntimeError([&] { path.open(AccessMode::ReadWrite, false, &mine); }, "58030", missing);

   auto again = path.create(false, false, 0, &mine);
   path.relinquish(again);
   auto found = path.open(AccessMode::ReadWrite, false, &mine);
   EXPECT_EQ(static_cast<TransientFileStorageResource&>(*found).getClusterHandle(), mine);
}

TEST_F(TransientFileStorageProviderTest, RemoveDropsOnlyKeptDatabases) {
   auto transient = caching();
   CanonicalStoragePath kept = transient.canonicalizePath("kept");
   auto resource = kept.create(false, false, 0);
   // A weak pointer shows the destruction without delaying it; a second shared pointer would keep
   // the resource alive past remove and fail the expiry check.
   std::weak_ptr<StorageResource> watch = resource;
   kept.relinquish(resource);
   EXPECT_TRUE(transient.remove(kept));
   EXPECT_TRUE(watch.expired());
   EXPECT_FALSE(transient.remove(kept));
   EXPECT_FALSE(transient.remove(transient.canonicalizePath("unknown")));

   CanonicalStoragePath used = transient.canonicalizePath("in-use");
   auto inUse = used.create(false, false, 0);
   // A database that is handed out is not in the cache, so remove returns false and must leave the
   // user's resource open.
   EXPECT_FALSE(transient.remove(used));
   EXPECT_TRUE(inUse->isOpen());
}

TEST_F(TransientFileStorageProviderTest, ADatabaseLargerThanTheLimitIsClosed) {
   // The 4096 bytes are less than the 100000 allocated below, so relinquish destroys the resource
   // instead of keeping it, as the expired weak pointer shows.
   auto transient = caching(4096);
   CanonicalStoragePath path = transient.canonicalizePath("large");
   auto resource = path.create(false, false, 0);
   // The range stays in use, so shrinking keeps the file larger than the limit.
   auto used = resource->allocate(100000);
   std::weak_ptr<StorageResource> watch = resource;
   path.relinquish(resource);
   EXPECT_TRUE(watch.expired());
   EXPECT_FALSE(transient.exists(path));
}

TEST_F(TransientFileStorageProviderTest, OnlyACacheGetsAnEvictionTask) {
   test::LogCapture capture;
   {
      auto withoutCache = provider(test::transientConfig());
      auto withCache = caching();
   }
   auto tasks = capture.records("async-task-registered");
   // Two providers were built, but the one without a cache registers no task.
   ASSERT_EQ(tasks.size(), 1u);
   EXPECT_EQ(tasks[0]->findChild("v").findChild("name").readString(), "DbCacheEvictionTask");
   EXPECT_EQ(tasks[0]->findChild("v").findChild("delay").readInt(), 0);
}

TEST_F(TransientFileStorageProviderTest, TheTemporaryDirectoryMustBeADirectory) {
   auto config = test::transientConfig();
   // The path exists but is a regular file, so the check that fails is the one on its kind, not on
   // its existence.
   config.tempDirectory = env.directory.path / "file";
   test::writeWholeFile(*config.tempDirectory, {1});
   try {
      TransientFileStorageProvider(config, env.manager, env.multiplexer);
      // Reached only if the constructor did not throw; without this line the test would then pass
      // in silence.
      ADD_FAILURE() << "a file was taken as the temporary directory";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "58030");
      EXPECT_EQ(std::string(e.message.original()),
         "Provided temp directory is not a directory: \"" + config.tempDirectory->string() + "\"");
   }
}

}
}
