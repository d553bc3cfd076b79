// Tests of the temporary-disk-space manager: hard-limit checks, per-volume reclamation and the soft-reclamation thread.
#include "rts/resgov/TempDiskSpaceManager.hpp"

#include "infra/osdep/Timestamp.hpp"
#include "infra/util/Cache.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/WaitTestSupport.hpp"
#include "test/rts/resgov/TempDiskSpaceTestSupport.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

namespace norda {
namespace {

using test::FakeVolumeManager;
using test::GiB;

// Checks how growing files are held to limits on a volume whose capacity and free space are made
// up. A test sets the limits, fills caches with entries that only claim their size, calls setup,
// and then asks whether a file may grow. The answer shows as an SQL state, as entries gone from
// the caches and as captured log records. Limits must be set before setup, and the manager must
// stop before the caches go, since its thread evicts from them.
std::vector<const JSONNode*> elements(const JSONNode& array) {
   std::vector<const JSONNode*> result;
   array.iterateChildren([&](JSONNode& child) { result.push_back(&child); });
   return result;
}

// Claims a size without holding any memory, so a cache can seem to hold hundreds of GiB.
struct Blob final : CacheableData {
   explicit Blob(uint64_t size) : size(size) {}
   uint64_t estimateSize() const override { return size; }
   uint64_t size;
};

// A disk cache on the test's volume with its own tracker under the volume's.
struct DiskCache {
   DiskCache(const char* name, TempDiskSpaceManager& manager, const TempDiskSpaceManager::Volume& volume)
      : tracker(name, 0, volume.tracker),
        cache(name, std::make_unique<Cache<1>::KeepNEntriesPolicy>(1000), &tracker, false) {
      // The manager evicts from this cache later on, so the object must stay at its address once
      // registered.
      manager.registerCache(cache, tracker, volume);
   }
   void add(const std::string& key, uint64_t size) { cache.insert(Cache<1>::Key(key), std::make_shared<Blob>(size), false); }

   // Declared before the cache, whose constructor is given its address; members are initialised in
   // the order of declaration.
   LimitingTracker tracker;
   Cache<1> cache;
};

class TempDiskSpaceManagerTest : public ::testing::Test {
   protected:
   // Uses the manager and the directory, which are declared above the volume and so exist by now.
   TempDiskSpaceManagerTest() : volume(manager.getVolume(directory.path)) {}

   // Takes the limits before setup reads them.
   void limits(double soft, double hard) {
      softSetting.emplace(softTempDiskSpaceThreshold, soft);
      hardSetting.emplace(tempDiskSpaceLimit, hard);
   }
   // Each cache sits behind a pointer, so a growing vector does not move what the manager has
   // registered.
   DiskCache& addCache(const char* name) { return *caches.emplace_back(std::make_unique<DiskCache>(name, manager, volume)); }
   GrowableFile tempFile() { return GrowableFile::openInDirectory("spool", directory.path, manager.getReclaimOnAllocate(), 0); }
   // Creates a named file with the same allocation hook as tempFile, but one that the manager does
   // not treat as temporary.
   GrowableFile databaseFile(const char* name) {
      GrowableFile file(manager.getReclaimOnAllocate());
      file.create(directory.path / name, true, AccessMode::ReadWrite);
      return file;
   }
   // The SQL state of the error a growth raises; 0 for none.
   Sqlstate growthError(GrowableFile& file, uint64_t bytes) {
      try {
         // Only asks whether the growth is allowed and writes nothing, so hundreds of GiB can be
         // requested.
         file.checkSizeLimit(bytes, "File::pwrite()", GrowableFile::atEnd);
      } catch (const RuntimeException& e) {
         lastMessage = e.message.original();
         return e.state;
      }
      return Sqlstate{};
   }

   test::LogCapture capture;
   test::TemporaryDirectory directory;
   std::optional<test::ScopedSetting<double>> softSetting, hardSetting;
   // Declared before the manager, which is constructed with it and must be destroyed first.
   LimitingTracker diskCacheTracker{"global_disk_cache", 0, nullptr};
   FakeVolumeManager manager{diskCacheTracker};
   TempDiskSpaceManager::Volume volume;
   std::vector<std::unique_ptr<DiskCache>> caches;
   std::string lastMessage;
   // Destroyed first: the thread ends before the caches it evicts from go.
   struct StopFirst {
      TempDiskSpaceManager& manager;
      ~StopFirst() { manager.stop(); }
   } stopFirst{manager};
};

TEST_F(TempDiskSpaceManagerTest, WithTheDefaultLimitsNothingIsRefusedOrEvictedAndNoThreadRuns) {
   DiskCache& cache = addCache("disk_db_cache");
   cache.add("a", 40 * GiB);
   manager.setup();
   EXPECT_FALSE(manager.hasSoftReclamationThread());
   // The volume is completely full, and yet neither the growth is refused nor the cache touched,
   // because limits of 100% switch the checks off.
   manager.setFigures(1000 * GiB, 0);
   GrowableFile file = tempFile();
   EXPECT_EQ(growthError(file, 500 * GiB), Sqlstate{});
   EXPECT_EQ(cache.cache.getEntryCount(), 1);

   auto record = capture.only("temp-manager-setup-finished");
   auto mounts = elements(record->findChild("v").findChild("cache-mounts"));
   ASSERT_EQ(mounts.size(), 1u);
   EXPECT_EQ(mounts[0]->findChild("mount-path").readString(), volume.mount.toString());
   auto names = elements(mounts[0]->findChild("caches"));
   ASSERT_EQ(names.size(), 1u);
   EXPECT_EQ(names[0]->readString(), "disk_db_cache");
}

TEST_F(TempDiskSpaceManagerTest, ASoftThresholdNotBelowTheHardLimitIsIgnored) {
   // Equal values are enough to make the soft threshold invalid; it has to lie strictly below the
   // hard limit.
   limits(0.8, 0.8);
   addCache("disk_db_cache");
   manager.setup();
   EXPECT_FALSE(manager.hasSoftReclamationThread());
   auto record = capture.only("temp-manager-setup-soft-limit-invalid");
   EXPECT_EQ(record->findChild("sev").readString(), "warning");
   EXPECT_DOUBLE_EQ(std::stod(record->findChild("v").findChild("soft-limit").value), 0.8);
   EXPECT_DOUBLE_EQ(std::stod(record->findChild("v").findChild("hard-limit").value), 0.8);
}

TEST_F(TempDiskSpaceManagerTest, AHardCheckWakesTheThreadWhoseSoftPassEvictsOldestFirst) {
   limits(0.7, 0.9);
   test::ScopedSetting<bool> logging(logTempDiskSpaceManager, true);
   DiskCache& cache = addCache("disk_db_cache");
   for (int i = 1; i <= 5; ++i) cache.add("k" + std::to_string(i), 40 * GiB);
   manager.setup();
   ASSERT_TRUE(manager.hasSoftReclamationThread());

   // 850 GiB in use with the growth: below the hard 900 GiB, above the soft 700 GiB.
   GrowableFile file = tempFile();
   // The check itself succeeds at once. The eviction happens later on the manager's thread, hence
   // the wait for its log record.
   EXPECT_EQ(growthError(file, GiB), Sqlstate{});
   ASSERT_TRUE(test::waitUntil([&] { return !capture.records("temp-manager-reclaim").empty(); }));

   // 150 GiB over the soft threshold: four entries of 40 GiB, the oldest ones.
   EXPECT_EQ(cache.cache.getEntryCount(), 1);
   EXPECT_TRUE(cache.cache.contains(Cache<1>::Key("k5")));
   auto record = capture.only("temp-manager-reclaim");
   const JSONNode& value = record->findChild("v");
   EXPECT_EQ(value.findChild("type").readString(), "soft");
   EXPECT_TRUE(value.findChild("success").readBool());
   // Five entries of 40 GiB, in MiB. This is the usage of the caches, not that of the volume.
   EXPECT_EQ(value.findChild("usage-initial-mb").readInt(), 200 * 1024);
   EXPECT_EQ(value.findChild("usage-after-reclaim-mb").readInt(), 40 * 1024);
   auto evicted = elements(value.findChild("entries-evicted"));
   ASSERT_EQ(evicted.size(), 1u);
   EXPECT_EQ(evicted[0]->findChild("cache-name").readString(), "disk_db_cache");
   EXPECT_EQ(evicted[0]->findChild("num-evicted").readInt(), 4);
   EXPECT_TRUE(value.tryFindChild("elapsed"));
   EXPECT_EQ(capture.records("temp-manager-evict").size(), 4u);
}

TEST_F(TempDiskSpaceManagerTest, ATempFileOnAVolumeWithoutCachesFailsAtOnce) {
   limits(1.0, 0.9);
   manager.setup();
   GrowableFile file = tempFile();
   // 850 GiB in use and 60 more make 910, above the hard limit of 900, and there is no cache to
   // evict from.
   EXPECT_EQ(growthError(file, 60 * GiB), makeSqlstate("53400"));
   EXPECT_EQ(lastMessage,
      "File::pwrite(): The `temp_disk_space_limit` was exceeded during an operation on a temporary file. Please free up "
      "disk space on the device. See the Norda log for more information");
   auto record = capture.only("temp-disk-limit-exceeded");
   const JSONNode& value = record->findChild("v");
   EXPECT_EQ(value.findChild("limit").readString(), "90%");
   // The space needed is the use after the growth, not the growth alone.
   EXPECT_EQ(value.findChild("space-needed").readInt(), int64_t(910 * GiB));
   EXPECT_EQ(value.findChild("check-target").readString(), "temp-file");
   EXPECT_EQ(value.findChild("allocation-size").readInt(), int64_t(60 * GiB));
   EXPECT_EQ(value.findChild("path").readString(), file.getPath().string());
}

TEST_F(TempDiskSpaceManagerTest, AFileThatIsNotTemporaryPassesAfterTheCachesWereReclaimed) {
   limits(1.0, 0.9);
   DiskCache& cache = addCache("disk_db_cache");
   cache.add("a", 40 * GiB);
   cache.add("b", 40 * GiB);
   manager.setup();
   GrowableFile file = databaseFile("db.norda");
   // 850 + 200 = 1050 GiB is 150 over the limit, and both entries together free only 80. The
   // growth still passes, because only temporary files are refused.
   EXPECT_EQ(growthError(file, 200 * GiB), Sqlstate{});
   EXPECT_EQ(cache.cache.getEntryCount(), 0);
   EXPECT_EQ(capture.only("temp-disk-limit-exceeded")->findChild("v").findChild("check-target").readString(), "file");
}

TEST_F(TempDiskSpaceManagerTest, AfterStopNothingIsEvictedAndTempFilesFail) {
   limits(1.0, 0.9);
   DiskCache& cache = addCache("disk_db_cache");
   cache.add("a", 40 * GiB);
   manager.setup();
   manager.stop();
   // A second stop must do no harm, as the fixture and the manager's destructor call it again.
   manager.stop();
   GrowableFile file = tempFile();
   EXPECT_EQ(growthError(file, 60 * GiB), makeSqlstate("53400"));
   // Evicting this entry would have brought 910 GiB down to 870, below the limit, so it is the
   // stop that keeps it here.
   EXPECT_EQ(cache.cache.getEntryCount(), 1);
}

TEST_F(TempDiskSpaceManagerTest, TheOldestEntryAcrossTheCachesOfAVolumeGoesFirst) {
   limits(1.0, 0.9);
   // Registered first but filled last, so eviction by order of registration would pick the wrong
   // entry.
   DiskCache& registeredFirst = addCache("disk_transient");
   DiskCache& registeredSecond = addCache("disk_db_cache");
   registeredSecond.add("old", 60 * GiB);
   FastTimestamp inserted = FastTimestamp::now();
   // Waits for the clock to move on, so that the two entries cannot get the same time.
   ASSERT_TRUE(test::waitUntil([&] { return FastTimestamp::now().nanoseconds() > inserted.nanoseconds(); }));
   registeredFirst.add("new", 60 * GiB);
   manager.setup();
   // 950 GiB in use, 50 GiB over the limit: one entry is enough.
   manager.setFigures(1000 * GiB, 50 * GiB);
   // Runs the reclamation directly, without a file that grows.
   manager.checkMountUsage(volume.mount);
   EXPECT_EQ(registeredSecond.cache.getEntryCount(), 0);
   EXPECT_EQ(registeredFirst.cache.getEntryCount(), 1);
}

// A rewrite inside a file reports a negative growth; it must not turn into a huge request.
TEST_F(TempDiskSpaceManagerTest, ARewriteInsideATempFileOnAnEmptyVolumeIsNoGrowth) {
   limits(1.0, 0.9);
   manager.setup();
   manager.setFigures(1000 * GiB, 1000 * GiB);
   GrowableFile file = tempFile();
   file.pwrite(std::string(100, 'x').data(), 100, 0);
   // Writing 10 bytes at offset 0 of a file of 100 bytes gives a growth of 10 - 100 = -90, which
   // would be close to 2^64 if read as unsigned.
   EXPECT_NO_THROW(file.checkSizeLimit(10, "File::pwrite()", 0));
   EXPECT_TRUE(capture.records("temp-disk-limit-exceeded").empty());
}

TEST_F(TempDiskSpaceManagerTest, UnreadableFiguresLetTheGrowthProceed) {
   limits(1.0, 0.9);
   addCache("disk_db_cache");
   manager.setup();
   // From here on, asking for the figures throws an I/O error.
   manager.setFailing();
   GrowableFile file = tempFile();
   EXPECT_EQ(growthError(file, 60 * GiB), Sqlstate{});
   // The same failure is logged as an error by a direct check of the volume, but only as a warning
   // by the growth above.
   manager.checkMountUsage(volume.mount);
   EXPECT_EQ(capture.only("temp-manager-space-info-error")->findChild("sev").readString(), "warning");
   EXPECT_EQ(capture.only("disk-reclaim-space-info-error")->findChild("sev").readString(), "error");
}

TEST_F(TempDiskSpaceManagerTest, UnknownFiguresLetTheGrowthProceed) {
   limits(1.0, 0.9);
   manager.setup();
   // An unknown capacity gives no base for a percentage, so the limit cannot be applied.
   manager.setFigures(TempDiskSpaceManager::unknown, 0);
   GrowableFile file = tempFile();
   EXPECT_EQ(growthError(file, 60 * GiB), Sqlstate{});
}

TEST_F(TempDiskSpaceManagerTest, VolumesAreSharedPerMountAndThoseWithoutCachesAreDropped) {
   test::ScopedSetting<bool> logging(logTempDiskSpaceManager, true);
   // The path does not exist, but it still resolves to the volume of its directory and shares that
   // tracker.
   auto again = manager.getVolume(directory.path / "missing");
   EXPECT_EQ(again.tracker, volume.tracker);
   auto other = manager.getVolume("/proc");
   EXPECT_NE(other.tracker, volume.tracker);
   // Only the second volume is recorded; the fixture obtained its own before logging was switched
   // on.
   EXPECT_EQ(capture.records("temp-manager-new-tracker").size(), 1u);
   addCache("disk_db_cache");
   manager.setup();
   auto record = capture.only("temp-manager-setup-finished");
   // The volume of /proc has no cache, so setup keeps just the other one.
   EXPECT_EQ(record->findChild("v").findChild("cache-mounts").size(), 1u);
   EXPECT_EQ(manager.getRegisteredCaches().size(), 1u);
}

TEST_F(TempDiskSpaceManagerTest, AVolumeThatCannotBeDeterminedIsARuntimeError) {
   try {
      // A path of 5000 characters is longer than the system accepts, so its mount cannot be looked
      // up.
      manager.getVolume(std::string(5000, 'x'));
      FAIL() << "no error";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(e.state, makeSqlstate("42602"));
      EXPECT_EQ(std::string(e.message.original()).rfind("MountId::fromPath()", 0), 0u) << e.message.original();
   }
}

TEST(TempDiskSpaceSettings, AreRatiosWrittenAsPercentages) {
   auto parsed = tempDiskSpaceLimit.getInterpreter().interpret("95%");
   ASSERT_TRUE(parsed.isSuccess());
   EXPECT_DOUBLE_EQ(parsed.value, 0.95);
   // Without the percent sign the text is refused rather than read as 95 or 0.95.
   EXPECT_FALSE(softTempDiskSpaceThreshold.getInterpreter().interpret("95").isSuccess());
   EXPECT_EQ(tempDiskSpaceLimit.getDefaultValue(), 1.0);
   EXPECT_EQ(softTempDiskSpaceThreshold.getDefaultValue(), 1.0);
   EXPECT_FALSE(logTempDiskSpaceManager.getDefaultValue());
}

}
}
