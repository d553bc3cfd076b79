// Tests of the resource logger: which sections each mode writes, their figures, and when a run writes nothing.
#include "infra/util/ResourceLogger.hpp"

#include "infra/osdep/FileSystems.hpp"
#include "infra/parallel/LoadStatistics.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/ReclaimableObject.hpp"
#include "test/infra/parallel/ParallelTestSupport.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace norda {
namespace {

using std::chrono::milliseconds;

// The keys come in the order of the children, so comparing the result with a list checks the order
// as well as the names.
std::vector<std::string> keysOf(const JSONNode& object) {
   std::vector<std::string> keys;
   object.iterateChildren([&](JSONNode& child) { keys.push_back(child.key); });
   return keys;
}

class ResourceLoggerTest : public ::testing::Test {
   protected:
   ResourceLoggerTest()
      : scheduler(Scheduler::create(2, 2, multiplexer)),
        load(multiplexer, scheduler.get(), &global, [] { return 0.25; }),
        mount(MountId::fromPath(capture.directory.path)) {
      volumes.push_back(VolumeTracker{&temporaryData, mount});
      // A second volume tracker on the same file system, such as a second spool directory.
      volumes.push_back(VolumeTracker{&moreTemporaryData, mount});
      logger = std::make_unique<ResourceLogger>(*scheduler, multiplexer, TrackerList{global, transactions}, load, volumes);
   }
   ~ResourceLoggerTest() override {
      // The network threads end first: a registered logger runs on them and uses load, volumes and
      // the trackers, which are destroyed after this body.
      multiplexer.stop();
      multiplexer.join();
      scheduler->joinWorkerThreads();
   }

   // The value object of the one record a run wrote.
   std::unique_ptr<JSONNode> runOnce() {
      logger->run();
      // Expects a single record, so a test that runs the logger several times reads the last of
      // records() itself.
      auto record = capture.only("resource-stats");
      EXPECT_EQ(record->findChild("sev").readString(), "info");
      auto* value = record->tryFindChild("v");
      // A record without a value gives an empty object, so a missing section shows up as a
      // difference in keys instead of a null access.
      if (!value) return std::make_unique<JSONNode>(JSONNode::Object);
      // Cloned because the value belongs to the record, which ends with this function.
      return std::make_unique<JSONNode>(value->clone());
   }

   // The order of the members matters: load is built from multiplexer, scheduler and global, and
   // mount from the directory of capture, so these must be declared earlier.
   test::LogCapture capture;
   Multiplexer multiplexer;
   std::unique_ptr<Scheduler> scheduler;
   LimitingTracker global{"global", 0, nullptr};
   // A charge here also counts in global, its parent.
   LimitingTracker transactions{"global_transactions", 0, &global};
   // What caches hold on the file system of the temporary data.
   LimitingTracker caches{"cache_disk", 0, nullptr};
   LimitingTracker temporaryData{"temp_disk", 0, &caches};
   LimitingTracker moreTemporaryData{"temp_disk_spool", 0, &caches};
   LoadStatistics load;
   MountId mount;
   std::vector<VolumeTracker> volumes;
   std::unique_ptr<ResourceLogger> logger;
};

struct ModeCase {
   const char* name;
   // Empty for the default.
   const char* mode;
   std::vector<std::string> sections;
};

// GoogleTest finds this overload through the argument's namespace and prints the name rather than
// the bytes of the struct.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ResourceLogModeTest : public ResourceLoggerTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ResourceLogModeTest, WritesTheChosenSectionsInTheirOrder) {
   // Without this setting, a run with an idle scheduler writes nothing.
   test::ScopedSettingText always("log_resource_usage_always", "true");
   std::optional<test::ScopedSettingText> mode;
   // With an empty mode the setting is left alone, so the case sees the default.
   if (*GetParam().mode) mode.emplace("log_resource_usage_mode", GetParam().mode);
   EXPECT_EQ(keysOf(*runOnce()), GetParam().sections);
}

// The mode is a sum of bits: 1 memory, 2 both tracker sections, 4 scheduler threads, 8 file
// systems, 16 load, 32 cpu, 64 cache file systems, 128 multiplexer threads. So 40 = 8 + 32 gives
// filesystem and cpu, and the default of 83 = 1 + 2 + 16 + 64 gives its five sections. The order
// of the sections is not that of the bits: multiplexer-threads, with the highest one, comes before
// filesystem.
INSTANTIATE_TEST_SUITE_P(Modes, ResourceLogModeTest,
   ::testing::Values(ModeCase{"Default", "", {"memory", "mem-tracker", "volume_cache_trackers", "load", "cache-filesystem"}},
      ModeCase{"Everything", "255",
         {"memory", "mem-tracker", "volume_cache_trackers", "scheduler-threads", "multiplexer-threads", "filesystem", "load",
            "cpu", "cache-filesystem"}},
      ModeCase{"SchedulerThreads", "4", {"scheduler-threads"}}, ModeCase{"MultiplexerThreads", "128", {"multiplexer-threads"}},
      ModeCase{"FileSystemsAndCpu", "40", {"filesystem", "cpu"}}, ModeCase{"MemoryTrackers", "2", {"mem-tracker", "volume_cache_trackers"}}),
   [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

TEST_F(ResourceLoggerTest, ModeZeroWritesNothingEvenWhenAlwaysAsked) {
   test::ScopedSettingText always("log_resource_usage_always", "true");
   test::ScopedSettingText mode("log_resource_usage_mode", "0");
   auto result = logger->run();
   EXPECT_TRUE(capture.records("resource-stats").empty());
   // The run still asks to be repeated: that depends on the interval, not on the mode.
   EXPECT_TRUE(result.repeat);
}

TEST_F(ResourceLoggerTest, IdleSchedulerWritesNothingButABusyWorkerDoes) {
   // log_resource_usage_always keeps its default of false here, so the idle scheduler suppresses
   // the record.
   logger->run();
   EXPECT_TRUE(capture.records("resource-stats").empty());
   std::atomic<bool> started{false}, release{false};
   // The job reads the flags: it must end before they go out of scope, whichever way the test leaves.
   test::ReleaseAndJoin joinAtEnd(*scheduler, [&] { release = true; });
   // Keeps one worker busy until release is set, so the run below sees it at work and writes a
   // record without being forced to.
   test::schedule(*scheduler, [&] {
      started = true;
      while (!release) std::this_thread::sleep_for(milliseconds(1));
   });
   ASSERT_TRUE(test::waitUntil([&] { return started.load(); }));
   test::ScopedSettingText mode("log_resource_usage_mode", "4");
   auto value = runOnce();
   auto& threads = value->findChild("scheduler-threads");
   const std::set<std::string> stateNames = {"inactive", "idle", "busy", "last-job"};
   std::set<int64_t> ids;
   unsigned busyJobThreads = 0;
   for (auto* thread = JSONArrayRange(threads).begin(); thread; thread = thread->nextSibling.get()) {
      EXPECT_EQ(keysOf(*thread), (std::vector<std::string>{"id", "s", "t"}));
      ids.insert(thread->findChild("id").readInt());
      std::string state = thread->findChild("s").readString(), type = thread->findChild("t").readString();
      EXPECT_TRUE(stateNames.count(state)) << state;
      EXPECT_TRUE(type == "job" || type == "task") << type;
      if (state == "busy" && type == "job") ++busyJobThreads;
   }
   // Two workers are listed, each under an id of its own; the set would drop a duplicate.
   EXPECT_EQ(ids.size(), 2u);
   EXPECT_EQ(busyJobThreads, 1u);
}

TEST_F(ResourceLoggerTest, TrackerFiguresAreWholeMiB) {
   test::ScopedSettingText always("log_resource_usage_always", "true");
   test::ScopedSettingText mode("log_resource_usage_mode", "2");
   struct Step {
      uint64_t charged;
      int64_t expectedMiB;
   };
   // The steps sit at the edges of rounding down: one byte short of a MiB shows 0, exactly one MiB
   // shows 1, and 5 bytes over three MiB show 3. They grow, so the highest charge so far is the
   // current one and peak-mb has the same expected value.
   const Step steps[] = {{1048575, 0}, {1048576, 1}, {3 * 1048576 + 5, 3}};
   for (auto& step : steps) {
      transactions.allocate(step.charged);
      logger->run();
      // Records of earlier steps are still in the capture; the last one belongs to this run.
      auto records = capture.records("resource-stats");
      ASSERT_FALSE(records.empty());
      auto& trackers = records.back()->findChild("v").findChild("mem-tracker");
      EXPECT_EQ(keysOf(trackers), (std::vector<std::string>{"global", "global_transactions"}));
      for (const char* name : {"global", "global_transactions"}) {
         EXPECT_EQ(trackers.findChild(name).findChild("current-mb").readInt(), step.expectedMiB) << step.charged;
         EXPECT_EQ(trackers.findChild(name).findChild("peak-mb").readInt(), step.expectedMiB) << step.charged;
      }
      transactions.release(step.charged);
   }
}

TEST_F(ResourceLoggerTest, VolumesAreListedEachAndTheirFileSystemsOnce) {
   test::ScopedSettingText always("log_resource_usage_always", "true");
   // 66 = 2 + 64: the tracker sections and the cache file systems.
   test::ScopedSettingText mode("log_resource_usage_mode", "66");
   temporaryData.allocate(2u << 20);
   moreTemporaryData.allocate(1u << 20);
   caches.allocate(5u << 20);
   auto value = runOnce();

   std::string mountPath = mount.path().string();
   JSONArrayRange volumeList(value->findChild("volume_cache_trackers"));
   ASSERT_EQ(volumeList.size(), 2u);
   auto* first = volumeList.begin();
   EXPECT_EQ(keysOf(*first), (std::vector<std::string>{"name", "mount-path", "current-mb", "peak-mb"}));
   EXPECT_EQ(first->findChild("name").readString(), "temp_disk");
   EXPECT_EQ(first->findChild("mount-path").readString(), mountPath);
   EXPECT_EQ(first->findChild("current-mb").readInt(), 2);
   EXPECT_EQ(first->nextSibling->findChild("name").readString(), "temp_disk_spool");
   EXPECT_EQ(first->nextSibling->findChild("current-mb").readInt(), 1);

   JSONArrayRange fileSystems(value->findChild("cache-filesystem"));
   // There are two volumes but one file system, since both have the same mount.
   ASSERT_EQ(fileSystems.size(), 1u);
   auto& fileSystem = *fileSystems.begin();
   EXPECT_EQ(keysOf(fileSystem), (std::vector<std::string>{"name", "available-mb", "size-mb", "in-caches-mb",
                                    "in-caches-peak-mb", "effective-available-mb"}));
   EXPECT_EQ(fileSystem.findChild("name").readString(), mountPath);
   EXPECT_EQ(fileSystem.findChild("size-mb").readInt(), static_cast<int64_t>(osdep::diskSpace(mount.path()).capacity >> 20));
   // The 5 MiB charged to caches directly plus the 2 and 1 that the volume trackers pass up to it.
   // Adding the volumes' own figures again would give 11.
   EXPECT_EQ(fileSystem.findChild("in-caches-mb").readInt(), 8);
   EXPECT_EQ(fileSystem.findChild("in-caches-peak-mb").readInt(), 8);
   // Compared with the free space in the same record, because a new measurement could differ.
   EXPECT_EQ(fileSystem.findChild("effective-available-mb").readInt(), fileSystem.findChild("available-mb").readInt() + 8);

   temporaryData.release(2u << 20);
   moreTemporaryData.release(1u << 20);
   caches.release(5u << 20);
}

TEST_F(ResourceLoggerTest, MemoryLoadAndCpuSectionsHoldTheirFigures) {
   test::ScopedSettingText always("log_resource_usage_always", "true");
   // 49 = 1 + 16 + 32: memory, load and cpu.
   test::ScopedSettingText mode("log_resource_usage_mode", "49");
   auto value = runOnce();
   auto& memory = value->findChild("memory");
   EXPECT_EQ(keysOf(memory), (std::vector<std::string>{"virtual", "physical"}));
   EXPECT_EQ(keysOf(memory.findChild("virtual")), (std::vector<std::string>{"total-mb", "system-mb", "process-mb"}));
   EXPECT_EQ(keysOf(memory.findChild("physical")), (std::vector<std::string>{"total-mb", "system-mb", "process-mb"}));
   EXPECT_GT(memory.findChild("physical").findChild("total-mb").readInt(), 0);

   auto& loadFigures = value->findChild("load");
   EXPECT_EQ(keysOf(loadFigures),
      (std::vector<std::string>{"overall-load", "scheduler-load", "workspace-load", "memory-load", "sys-load"}));
   // This is the value of the callback given to load in the fixture. Nothing is charged to global,
   // so the memory load is 0.
   EXPECT_DOUBLE_EQ(loadFigures.findChild("workspace-load").readDouble(), 0.25);
   EXPECT_DOUBLE_EQ(loadFigures.findChild("memory-load").readDouble(), 0.0);

   auto& cpu = value->findChild("cpu");
   EXPECT_EQ(keysOf(cpu), (std::vector<std::string>{"process-cpu", "system-cpu"}));
   // The figures depend on the machine, so just their range is checked: fractions from 0 to 1, not
   // percentages.
   for (const char* key : {"process-cpu", "system-cpu"}) {
      EXPECT_GE(cpu.findChild(key).readDouble(), 0.0);
      EXPECT_LE(cpu.findChild(key).readDouble(), 1.0);
   }
}

TEST_F(ResourceLoggerTest, FileSystemsAndNetworkThreadsAreListed) {
   test::ScopedSettingText always("log_resource_usage_always", "true");
   // 136 = 8 + 128: the file systems and the multiplexer threads.
   test::ScopedSettingText mode("log_resource_usage_mode", "136");
   // Started before the run so that there are threads to list; the fixture's destructor stops and
   // joins them.
   multiplexer.startMultiplexerThreads(2, nullptr);
   auto value = runOnce();
   JSONArrayRange threads(value->findChild("multiplexer-threads"));
   ASSERT_EQ(threads.size(), 2u);
   EXPECT_EQ(threads.begin()->findChild("t").readString(), "multiplexer");

   std::set<std::string> kinds = {"DRIVE_UNKNOWN", "DRIVE_REMOVABLE", "DRIVE_FIXED", "DRIVE_REMOTE", "DRIVE_CDROM", "DRIVE_RAMDISK"};
   JSONArrayRange fileSystems(value->findChild("filesystem"));
   EXPECT_EQ(fileSystems.size(), osdep::listFileSystems().size());
   for (auto* fileSystem = fileSystems.begin(); fileSystem; fileSystem = fileSystem->nextSibling.get()) {
      EXPECT_EQ(keysOf(*fileSystem), (std::vector<std::string>{"name", "available-mb", "size-mb", "type"}));
      EXPECT_TRUE(kinds.count(fileSystem->findChild("type").readString()));
   }
}

TEST_F(ResourceLoggerTest, RepeatsWhileTheIntervalIsPositive) {
   auto result = logger->run();
   EXPECT_TRUE(result.repeat);
   EXPECT_EQ(result.nextDelay, milliseconds(10000));
   // The same logger now returns another result, so the interval must be read at each run, and
   // setting it to 0 ends the repetition.
   test::ScopedSettingText interval("log_resource_usage_interval", "0");
   result = logger->run();
   EXPECT_FALSE(result.repeat);
   EXPECT_EQ(result.nextDelay, milliseconds(0));
   EXPECT_STREQ(logger->getName(), "resource-logger");
}

TEST_F(ResourceLoggerTest, RegisteredLoggerRunsOnTheNetworkThreads) {
   test::ScopedSettingText interval("log_resource_usage_interval", "1ms");
   test::ScopedSettingText always("log_resource_usage_always", "true");
   test::ScopedSettingText mode("log_resource_usage_mode", "16");
   // The fixture's own logger is not run here, so the records come from the registered one.
   // Waiting for two of them shows that it is repeated, not run just once.
   registerResourceLogger(*scheduler, multiplexer, TrackerList{global}, load, volumes);
   multiplexer.startMultiplexerThreads(1, nullptr);
   EXPECT_TRUE(test::waitUntil([&] { return capture.records("resource-stats").size() >= 2; }));
}

TEST(ResourceLogModeInterpreter, ReadsAnUnsignedByteAndWritesItsNumber) {
   ResourceLogModeSettingInterpreter interpreter;
   auto result = interpreter.interpret("83");
   ASSERT_TRUE(result.isSuccess());
   EXPECT_EQ(result.value, 83);
   EXPECT_EQ(interpreter.toString(83), "83");
   // In JSON the number is written as quoted text.
   EXPECT_EQ(interpreter.toJSON(83), "\"83\"");
   EXPECT_EQ(interpreter.toString(0), "0");
   // 256 is one past the largest byte, and -1 must be refused rather than wrapped to 255.
   for (const char* text : {"256", "-1", "sixteen", ""}) EXPECT_FALSE(interpreter.interpret(text).isSuccess()) << text;
}

TEST(ResourceLoggerSettings, DefaultsAndDisplay) {
   EXPECT_EQ(logResourceUsageInterval.get(), milliseconds(10000));
   EXPECT_FALSE(logResourceUsageAlways.get());
   // The same default that the mode test sees as five sections when it sets no mode.
   EXPECT_EQ(logResourceUsageMode.get(), 83);
   EXPECT_EQ(logResourceUsageMode.toString(), "83");
   EXPECT_EQ(logResourceUsageMode.toJSON(), "\"83\"");
}

}
}
