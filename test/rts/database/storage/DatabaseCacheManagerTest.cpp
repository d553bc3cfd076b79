// Tests of the database cache manager: when it is on, the reuse of unchanged files, the limits by size, entries and age, periodic eviction, eviction by the disk space manager, and the cache directory.
#include "DatabaseCacheTestSupport.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "rts/database/storage/EvictionTask.hpp"
#include "test/infra/util/WaitTestSupport.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace norda {
namespace {

using test::expectRuntimeError;

using DatabaseCacheManagerTest = test::DatabaseCacheTest;

// Stops and joins the multiplexer's threads when it goes, before the manager whose cache they evict from.
struct StopThreads {
   Multiplexer& multiplexer;
   ~StopThreads() {
      // The stop has to come first, since join waits for threads that end only once they are told
      // to.
      multiplexer.stop();
      multiplexer.join();
   }
};

TEST_F(DatabaseCacheManagerTest, WithTheDefaultSettingsTheCacheIsOffAndCreateHandsOutATransientDatabase) {
   DatabaseCacheManager& cacheManager = makeManager({});
   EXPECT_FALSE(cacheManager.isEnabled());
   auto database = makeDatabase("sales");
   // A cache that is off answers like a miss, so callers need no separate path for it.
   EXPECT_EQ(cacheManager.request(*database), nullptr);

   // Creation must still give a usable resource when the cache is off; it then comes from the
   // source of new databases, under a plain name without a directory or process number.
   auto scratch = cacheManager.create(*database);
   ASSERT_TRUE(scratch);
   EXPECT_EQ(scratch->getStorageIdentifier().path, "norda_dbcache");
   EXPECT_EQ(newDatabases.names, std::vector<std::string>{"norda_dbcache"});
   // Nothing to watch: no cache with the disk space manager, no task on the multiplexer.
   EXPECT_TRUE(volumes.getRegisteredCaches().empty());
   EXPECT_TRUE(capture.records("async-task-registered").empty());
   EXPECT_FALSE(capture.only("dbcache-init")->findChild("v").findChild("enabled").readBool());
}

// The first three settings are the input, and enabled is the outcome expected from their
// combination.
struct LimitCase {
   const char* name;
   MemoryLimit diskLimit;
   unsigned entryLimit;
   std::chrono::milliseconds lifetime;
   bool enabled;
};

class DatabaseCacheLimitsTest : public test::DatabaseCacheTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(DatabaseCacheLimitsTest, AnyLimitOfZeroTurnsTheCacheOff) {
   const LimitCase& c = GetParam();
   DatabaseCacheManager& cacheManager = makeManager({c.diskLimit, c.entryLimit, c.lifetime, cacheDirectory.path});
   EXPECT_EQ(cacheManager.isEnabled(), c.enabled);
   // Registration with the disk space manager and the eviction task below must both follow the
   // enabled state, so that a cache that is off leaves nothing running.
   EXPECT_EQ(volumes.getRegisteredCaches().size(), c.enabled ? 1u : 0u);
   auto init = capture.only("dbcache-init");
   EXPECT_EQ(init->findChild("v").findChild("enabled").readBool(), c.enabled);
   auto tasks = capture.records("async-task-registered");
   ASSERT_EQ(tasks.size(), c.enabled ? 1u : 0u);
   if (!c.enabled) return;
   EXPECT_EQ(tasks[0]->findChild("v").findChild("name").readString(), "DbCacheEvictionTask");
   // The first pass is due at once; later delays come from the result of each run.
   EXPECT_EQ(tasks[0]->findChild("v").findChild("delay").readInt(), 0);
   EXPECT_EQ(volumes.getRegisteredCaches()[0].tracker->name, std::string("database_cache_disk_tracker"));
   // Entries expire at two thirds of the lifetime.
   EXPECT_DOUBLE_EQ(init->findChild("v").findChild("entry-duration").readDouble(),
      static_cast<double>(c.lifetime.count() * 2 / 3) / 1000.0);
}

// Each zero case leaves the other two limits set, so that one limit alone must turn the cache off.
// The lifetimes are divided as whole milliseconds: one hour gives 3600000 * 2 / 3 = 2400000 ms,
// logged as 2400 seconds, while 3 ms gives 2 ms, the small case that still leaves the cache on.
INSTANTIATE_TEST_SUITE_P(Settings, DatabaseCacheLimitsTest,
   ::testing::Values(LimitCase{"AllLimitsSet", BoundedQuantity::absolute(test::GiB), 10, std::chrono::hours(1), true},
      LimitCase{"DiskLimitZero", BoundedQuantity::absolute(0), 10, std::chrono::hours(1), false},
      LimitCase{"EntryLimitZero", BoundedQuantity::absolute(test::GiB), 0, std::chrono::hours(1), false},
      LimitCase{"LifetimeZero", BoundedQuantity::absolute(test::GiB), 10, std::chrono::milliseconds(0), false},
      // Two thirds of 1 ms round down to nothing.
      LimitCase{"LifetimeOneMillisecond", BoundedQuantity::absolute(test::GiB), 10, std::chrono::milliseconds(1), false},
      LimitCase{"LifetimeThreeMilliseconds", BoundedQuantity::absolute(test::GiB), 10, std::chrono::milliseconds(3), true}),
   [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatabaseCacheManagerTest, ARelativeDiskLimitIsAShareOfTheDirectorysCapacityRoundedUp) {
   // The entry limit and the lifetime are left unset, which means no limit, unlike a zero, which
   // would turn the cache off.
   makeManager({MemoryLimit(BoundedQuantity::relative(0.3)), std::nullopt, std::nullopt, cacheDirectory.path});
   uint64_t capacity = filesystem::space(cacheDirectory.path).capacity;
   auto initRecord = capture.only("dbcache-init");
   const JSONNode& init = initRecord->findChild("v");
   EXPECT_EQ(init.findChild("cache-directory-capacity").readInt(), static_cast<int64_t>(capacity));
   EXPECT_TRUE(init.findChild("size-limit-isRelative").readBool());
   // Rounding up matters when the share is not whole: a capacity of 1001 bytes would give 300.3
   // and so a limit of 301.
   EXPECT_EQ(init.findChild("size-limit").readInt(),
      static_cast<int64_t>(std::ceil(0.3 * static_cast<double>(capacity))));
}

TEST_F(DatabaseCacheManagerTest, AFilePutBackIsHandedOutAgainWhileTheDatabaseIsUnchanged) {
   DatabaseCacheManager& cacheManager = makeManager(enabledSettings());
   auto database = makeDatabase("sales");
   auto file = std::dynamic_pointer_cast<CachingFileStorageResource>(cacheManager.create(*database));
   ASSERT_TRUE(file);
   auto object = writeObject(*file, 7, 3000, 'k');
   // Kept only to compare identity later; ownership moves into the cache with the put.
   CachingFileStorageResource* kept = file.get();

   cacheManager.put(*database, std::move(file));
   EXPECT_EQ(cache().getEntryCount(), 1);
   // The tracker that the disk space manager sees must agree with the cache's own total, both
   // after a put and after a file is taken out.
   EXPECT_EQ(cacheTracker().current.load(), cache().getTotalSize());
   // A miss for another database must leave the kept entry alone, as the next request shows.
   EXPECT_EQ(cacheManager.request(*makeDatabase("other")), nullptr);

   auto again = cacheManager.request(*database);
   ASSERT_EQ(again.get(), kept);
   EXPECT_EQ(again->getHitCount(), 1u);
   // A request takes the entry out of the cache instead of sharing it, so a file has one user at a
   // time and must be put back to be found again. The second request below therefore misses.
   EXPECT_EQ(cache().getEntryCount(), 0);
   EXPECT_EQ(cacheTracker().current.load(), 0u);
   // Mapped again, with its contents.
   EXPECT_EQ(static_cast<const char*>(again->accessObject(object))[2999], 'k');
   EXPECT_EQ(cacheManager.request(*database), nullptr);

   cacheManager.put(*database, std::move(again));
   // The hit count belongs to the file and survives the put: one from the first request, two now.
   EXPECT_EQ(cacheManager.request(*database)->getHitCount(), 2u);
   EXPECT_TRUE(capture.records("dbcache-fingerprint-mismatch").empty());
}

TEST_F(DatabaseCacheManagerTest, AFileOfADatabaseThatChangedSinceIsDropped) {
   DatabaseCacheManager& cacheManager = makeManager(enabledSettings());
   auto database = makeDatabase("sales");
   // Saved before the commit below, because the commit changes the file information that the hash
   // is made from.
   uint64_t keptFingerprint = database->getFileInfo().hash();
   auto file = makeFile(*database);
   // A weak pointer does not keep the file alive, so its expiry proves that the cache let go of
   // the last owner.
   std::weak_ptr<CachingFileStorageResource> watch = file;
   cacheManager.put(*database, std::move(file));

   writeObject(*database, 1, 500, 'x');
   // The commit is what makes the kept file stale: the root sequence number goes from 1 to 2, and
   // the fingerprint changes with it.
   database->commit();
   EXPECT_EQ(cacheManager.request(*database), nullptr);
   EXPECT_TRUE(watch.expired());
   EXPECT_EQ(cache().getEntryCount(), 0);
   // The first request already dropped the stale entry, so this one finds nothing at all and logs
   // no second mismatch.
   EXPECT_EQ(cacheManager.request(*database), nullptr);

   auto mismatchRecord = capture.only("dbcache-fingerprint-mismatch");
   const JSONNode& mismatch = mismatchRecord->findChild("v");
   EXPECT_EQ(mismatch.findChild("cached-fingerprint").readString(), std::to_string(keptFingerprint));
   EXPECT_EQ(mismatch.findChild("requested-fingerprint").readString(), std::to_string(database->getFileInfo().hash()));
   EXPECT_EQ(mismatch.findChild("cached-metadata").findChild("root-sequence-number").readInt(), 1);
   EXPECT_EQ(mismatch.findChild("requested-metadata").findChild("root-sequence-number").readInt(), 2);
   EXPECT_EQ(evictionReasons(), std::vector<std::string>{"entry-dropped"});
   auto requests = capture.records("dbcache-request");
   ASSERT_EQ(requests.size(), 2u);
   EXPECT_FALSE(requests[0]->findChild("v").findChild("found").readBool());
   // The first request did meet an entry and counted a hit on it before refusing it, so it logs a
   // hit count although found is false. The second met none and leaves the field out.
   EXPECT_EQ(requests[0]->findChild("v").findChild("hit-count").readInt(), 1);
   EXPECT_FALSE(requests[1]->findChild("v").tryFindChild("hit-count"));
}

TEST_F(DatabaseCacheManagerTest, ASecondFilePutForTheSameDatabaseReplacesTheFirst) {
   DatabaseCacheManager& cacheManager = makeManager(enabledSettings());
   auto database = makeDatabase("sales");
   auto first = makeFile(*database);
   // Two files may exist for one database at once, for instance when both were created before
   // either was put.
   auto second = makeFile(*database);
   std::weak_ptr<CachingFileStorageResource> firstWatch = first;
   CachingFileStorageResource* kept = second.get();
   cacheManager.put(*database, std::move(first));
   cacheManager.put(*database, std::move(second));
   // Both puts use the same key, so the older file is released instead of staying as a second
   // entry.
   EXPECT_TRUE(firstWatch.expired());
   EXPECT_EQ(cache().getEntryCount(), 1);
   EXPECT_EQ(cacheManager.request(*database).get(), kept);
}

// Each case sets one limit tight and the other wide, and names the reason that the eviction must
// log.
struct EvictionCase {
   const char* name;
   MemoryLimit diskLimit;
   unsigned entryLimit;
   const char* reason;
};

class DatabaseCacheEvictionTest : public test::DatabaseCacheTest, public ::testing::WithParamInterface<EvictionCase> {};

TEST_P(DatabaseCacheEvictionTest, TheLeastRecentlyPutFileGoesFirst) {
   const EvictionCase& c = GetParam();
   DatabaseCacheManager& cacheManager = makeManager({c.diskLimit, c.entryLimit, std::nullopt, cacheDirectory.path});
   std::vector<std::unique_ptr<MmapStorageResource>> databases;
   std::vector<std::weak_ptr<CachingFileStorageResource>> watches;
   for (const char* name : {"a", "b", "c"}) {
      databases.push_back(makeDatabase(name));
      auto file = makeFile(*databases.back());
      // Each file holds one granule of 64 KiB once shrunk.
      EXPECT_EQ(file->unmapAndShrink(), 65536u);
      // Shrinking unmapped the file, so it is mapped again before the put, the state in which the
      // other tests hand files over.
      file->mapWithMode();
      // The weak pointer is taken before the move below empties the strong one.
      watches.push_back(file);
      cacheManager.put(*databases.back(), std::move(file));
   }
   // The third put exceeds the limit, and the order of the puts decides: "a" goes, while "b" and
   // "c" stay.
   EXPECT_TRUE(watches[0].expired());
   EXPECT_FALSE(watches[1].expired());
   EXPECT_FALSE(watches[2].expired());
   EXPECT_EQ(cache().getEntryCount(), 2);
   EXPECT_EQ(evictionReasons(), std::vector<std::string>{c.reason});
   EXPECT_EQ(cacheManager.request(*databases[0]), nullptr);
   EXPECT_TRUE(cacheManager.request(*databases[1]));
}

// The size limit is 196607 bytes. Two files take 131072 and leave 65535 for their keys, while
// three files alone take 196608, one byte too many. The entry case has a limit of 1 GiB, so size
// plays no part there, and the size case allows 100 entries.
INSTANTIATE_TEST_SUITE_P(Limits, DatabaseCacheEvictionTest,
   ::testing::Values(EvictionCase{"EntryLimit", BoundedQuantity::absolute(test::GiB), 2, "entry-limit"},
      // Two files and their keys fit, three do not.
      EvictionCase{"SizeLimit", BoundedQuantity::absolute(3 * 65536 - 1), 100, "size-limit"}),
   [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatabaseCacheManagerTest, AFileLargerThanTheSizeLimitIsNotKept) {
   // The limit of 32768 bytes is half of one 64 KiB granule, so even the smallest file cannot fit.
   DatabaseCacheManager& cacheManager = makeManager(
      {MemoryLimit(BoundedQuantity::absolute(32768)), std::nullopt, std::nullopt, cacheDirectory.path});
   auto database = makeDatabase("sales");
   auto file = makeFile(*database);
   std::weak_ptr<CachingFileStorageResource> watch = file;
   cacheManager.put(*database, std::move(file));
   // The put still takes ownership, so a file that is refused is destroyed and not handed back to
   // the caller.
   EXPECT_TRUE(watch.expired());
   EXPECT_EQ(cache().getEntryCount(), 0);
   EXPECT_EQ(cacheManager.request(*database), nullptr);
}

TEST_F(DatabaseCacheManagerTest, AnEntryOlderThanTwoThirdsOfTheLifetimeGoesAtTheNextEvictionPass) {
   // Entries expire after 2 ms; the task runs every millisecond.
   DatabaseCacheManager& cacheManager = makeManager(
      {MemoryLimit(BoundedQuantity::absolute(test::GiB)), std::nullopt, std::chrono::milliseconds(3), cacheDirectory.path});
   auto database = makeDatabase("sales");
   auto file = makeFile(*database);
   std::weak_ptr<CachingFileStorageResource> watch = file;
   cacheManager.put(*database, std::move(file));
   // Read after the put, so that the entry's own access time lies no later than this one.
   FastTimestamp putTime = FastTimestamp::now();
   // The wait is strictly longer than the 2 ms duration and starts no earlier than the entry's
   // access time, so the entry has surely expired when the pass runs.
   ASSERT_TRUE(test::waitUntil([&] { return FastTimestamp::now() - putTime > std::chrono::milliseconds(2); }));

   // No multiplexer threads are started here; a task made by hand runs in the test's own thread,
   // which makes the moment of the eviction certain.
   EvictionTask task(cache(), std::chrono::milliseconds(1), "DbCacheEvictionTask");
   AsyncTask::Result result = task.run();
   // The task asks to be repeated after the delay it was built with, whether or not the pass
   // evicted something.
   EXPECT_EQ(result.nextDelay, std::chrono::milliseconds(1));
   EXPECT_TRUE(result.repeat);
   EXPECT_TRUE(watch.expired());
   EXPECT_EQ(cache().getEntryCount(), 0);
   EXPECT_EQ(cacheTracker().current.load(), 0u);
   EXPECT_EQ(evictionReasons(), std::vector<std::string>{"entry-expired"});
}

TEST_F(DatabaseCacheManagerTest, TheManagersTaskOnTheMultiplexerEvictsExpiredEntries) {
   makeManager({MemoryLimit(BoundedQuantity::absolute(test::GiB)), std::nullopt, std::chrono::milliseconds(3),
      cacheDirectory.path});
   // Declared before the threads start, so they are stopped on every way out of the test body, and
   // destroyed before the fixture takes down the manager.
   StopThreads stopThreads{multiplexer};
   multiplexer.startMultiplexerThreads(1, nullptr);
   auto database = makeDatabase("sales");
   manager->put(*database, makeFile(*database));
   // The put is not checked by a count of one, since the entry may already be gone by the time
   // this thread looks.
   EXPECT_TRUE(test::waitUntil([&] { return cache().getEntryCount() == 0; }));
   // The record is written by another thread, so it is waited for separately and not assumed to be
   // there once the count is zero.
   EXPECT_TRUE(test::waitUntil([&] { return evictionReasons() == std::vector<std::string>{"entry-expired"}; }));
}

TEST_F(DatabaseCacheManagerTest, TheDiskSpaceManagerEvictsTheOldestFileWhenTheVolumeIsFull) {
   // With the limit at 0.5, the volume counts as full once more than half of it is used.
   test::ScopedSetting<double> hardLimit(tempDiskSpaceLimit, 0.5);
   // The second figure is the free space: 900 of 1000 GiB free means a tenth is used, so the first
   // two puts evict nothing.
   volumes.setFigures(1000 * test::GiB, 900 * test::GiB);
   DatabaseCacheManager& cacheManager = makeManager(enabledSettings());
   std::vector<std::unique_ptr<MmapStorageResource>> databases;
   for (const char* name : {"a", "b", "c"}) databases.push_back(makeDatabase(name));
   cacheManager.put(*databases[0], makeFile(*databases[0]));
   cacheManager.put(*databases[1], makeFile(*databases[1]));
   EXPECT_EQ(cache().getEntryCount(), 2);

   // Created while the volume still has room, so that only the put below meets the full volume.
   auto third = makeFile(*databases[2]);
   // One byte over half the volume: the check after the next put frees the oldest file.
   volumes.setFigures(1000 * test::GiB, 500 * test::GiB - 1);
   cacheManager.put(*databases[2], std::move(third));
   EXPECT_EQ(cache().getEntryCount(), 2);
   // Eviction for the sake of the volume logs the same reason as the cache's own size limit, so
   // the record alone does not tell the two apart.
   EXPECT_EQ(evictionReasons(), std::vector<std::string>{"size-limit"});
   EXPECT_EQ(cacheManager.request(*databases[0]), nullptr);
   EXPECT_TRUE(cacheManager.request(*databases[1]));
}

TEST_F(DatabaseCacheManagerTest, ClearAndDestructionDropEveryKeptFile) {
   DatabaseCacheManager& cacheManager = makeManager(enabledSettings());
   auto a = makeDatabase("a");
   auto b = makeDatabase("b");
   auto fileA = makeFile(*a);
   // The second file is put only after the clear, which also shows that a cleared cache still
   // accepts files.
   auto fileB = makeFile(*b);
   std::weak_ptr<CachingFileStorageResource> watchA = fileA, watchB = fileB;
   cacheManager.put(*a, std::move(fileA));
   cacheManager.clear();
   EXPECT_TRUE(watchA.expired());
   EXPECT_EQ(cacheTracker().current.load(), 0u);
   auto clearRecord = capture.only("dbcache-clear");
   const JSONNode& clear = clearRecord->findChild("v");
   // More than the file's single granule of 65536 bytes, because the entry's key counts towards
   // the size too.
   EXPECT_GT(clear.findChild("initial-size").readInt(), 65536);
   EXPECT_EQ(clear.findChild("final-size").readInt(), 0);

   cacheManager.put(*b, std::move(fileB));
   // Destruction must release kept files without a clear beforehand.
   manager.reset();
   EXPECT_TRUE(watchB.expired());
}

TEST_F(DatabaseCacheManagerTest, CacheFilesLieInTheConfiguredDirectory) {
   DatabaseCacheManager& cacheManager = makeManager(enabledSettings());
   auto database = makeDatabase("sales");
   auto file = cacheManager.create(*database);
   boost::filesystem::path own = file->getStorageIdentifier().path;
   // The manager works with the canonical path, so the configured one is resolved in the same way;
   // otherwise a symlink in the temporary path would make equal directories differ.
   EXPECT_EQ(own.parent_path(), filesystem::canonicalize(cacheDirectory.path, "/", true));
   // Searching backwards from position 0 tests for a prefix. The process number in the name keeps
   // processes that share a directory apart.
   EXPECT_EQ(own.filename().string().rfind("norda_dbcache." + std::to_string(::getpid()) + ".", 0), 0u);
   EXPECT_EQ(own.extension(), ".tmp");
   EXPECT_TRUE(file->getStorageIdentifier().providerName.empty());
   // Already unlinked: the file goes with its handle.
   EXPECT_FALSE(boost::filesystem::exists(own));
   auto createdRecord = capture.only("dbcache-create");
   const JSONNode& created = createdRecord->findChild("v");
   EXPECT_EQ(created.findChild("cache-path").readString(), own.string());
   // The record names the provider of the database, while the cache file's own provider is empty.
   EXPECT_EQ(created.findChild("database-path").findChild("provider").readString(), "file");
}

TEST_F(DatabaseCacheManagerTest, AnEmptyDirectorySettingMeansTheTemporaryDirectory) {
   // An empty path is a setting of its own and not an error; it resolves to the temporary
   // directory, as the logged path shows.
   makeManager({MemoryLimit(BoundedQuantity::absolute(test::GiB)), std::nullopt, std::nullopt, boost::filesystem::path()});
   EXPECT_EQ(capture.only("dbcache-init")->findChild("v").findChild("cache-path").readString(),
      filesystem::tempDirectory().string());
}

TEST_F(DatabaseCacheManagerTest, ADirectorySettingThatNamesNoDirectoryIsRefused) {
   boost::filesystem::path regular = cacheDirectory.path / "plain";
   // The stream is a temporary, so the file is written and closed at the end of this statement,
   // before the manager looks at the path.
   std::ofstream(regular.string()) << "not a directory";
   boost::filesystem::path missing = cacheDirectory.path / "missing";
   // The two paths fail differently underneath, one as a file of the wrong kind and one as a name
   // that does not exist, yet both must give the same error code and message.
   for (const auto& path : {regular, missing}) {
      SCOPED_TRACE(path.string());
      expectRuntimeError([&] { makeManager({MemoryLimit(BoundedQuantity::absolute(test::GiB)), std::nullopt, std::nullopt, path}); },
         "42809", "The specified `dbcache_directory` path " + toQuotedString(path) + " is not a directory.");
   }
   // Only the missing one fails to canonicalise.
   auto retried = capture.only("canonicalization-error");
   EXPECT_EQ(retried->findChild("v").findChild("path").readString(), missing.string());
   EXPECT_EQ(retried->findChild("v").findChild("msg").readString(),
      "Unable to obtain canonical path; retried without resolving symlinks");
}


TEST_F(DatabaseCacheManagerTest, ASystemErrorWhileResolvingTheDirectoryNamesTheProvidedPath) {
   // No file system takes a name this long.
   boost::filesystem::path tooLong = cacheDirectory.path / std::string(300, 'n');
   // Unlike a missing directory, this failure keeps its system error: the expected code is derived
   // from it, with 58000 passed as the fallback, and the message quotes the path as it was
   // configured.
   expectRuntimeError([&] { makeManager({MemoryLimit(BoundedQuantity::absolute(test::GiB)), std::nullopt, std::nullopt, tooLong}); },
      toString(internal::toSqlstate(std::make_error_code(std::errc::filename_too_long), makeSqlstate("58000"))).c_str(),
      "Processing the `dbcache_directory` path " + toQuotedString(tooLong) + " failed with a system error.");
   auto initRecord = capture.only("dbcache-init");
   // The start-up record is written even though making the manager fails, and it carries the
   // system's own error number.
   EXPECT_EQ(initRecord->findChild("v").findChild("error-code").readInt(), ENAMETOOLONG);
}
}
}
