// Tests of the load figures: the flavor setting, the combination of the parts, and sampling with the poller.
#include "infra/parallel/LoadStatistics.hpp"

#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/ReclaimableObject.hpp"
#include "ParallelTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <atomic>
#include <chrono>

namespace norda {
namespace {

struct FlavorText {
   const char* text;
   LoadFlavor flavor;
};

void PrintTo(const FlavorText& c, std::ostream* os) { *os << c.text; }

class LoadFlavorTextTest : public ::testing::TestWithParam<FlavorText> {};

TEST_P(LoadFlavorTextTest, ReadsAndWritesTheSameText) {
   LoadFlavorSettingInterpreter interpreter;
   auto result = interpreter.interpret(GetParam().text);
   ASSERT_TRUE(result.isSuccess());
   EXPECT_EQ(result.value, GetParam().flavor);
   EXPECT_EQ(interpreter.toString(GetParam().flavor), GetParam().text);
   EXPECT_EQ(interpreter.toJSON(GetParam().flavor), std::string("\"") + GetParam().text + "\"");
}

INSTANTIATE_TEST_SUITE_P(Flavors, LoadFlavorTextTest,
   ::testing::Values(FlavorText{"internal", LoadFlavor::Internal}, FlavorText{"system", LoadFlavor::System},
      FlavorText{"workspace", LoadFlavor::Workspace}),
   [](const ::testing::TestParamInfo<FlavorText>& info) { return std::string(info.param.text); });

TEST(LoadFlavorText, OtherTextsAreRefusedNamingTheValidOnes) {
   LoadFlavorSettingInterpreter interpreter;
   for (const char* text : {"System", "", "internal ", "INTERNAL", "1"}) {
      auto result = interpreter.interpret(text);
      ASSERT_FALSE(result.isSuccess()) << text;
      EXPECT_EQ(std::string(result.message->original()),
         "invalid value '" + std::string(text) + "'; expected 'internal' or 'system' or 'workspace'");
   }
}

TEST(LoadFlavorText, TheSettingKeepsItsValueWhenATextIsRefused) {
   test::ScopedSettingText system("load_interpretation", "system");
   auto result = loadInterpretation.setFromValue(SettingValue("System", SettingProvenance::Unspecified, ""));
   EXPECT_FALSE(result.isSuccess());
   EXPECT_EQ(loadInterpretation.get(), LoadFlavor::System);
}

struct CombineCase {
   const char* name;
   LoadFlavor flavor;
   LoadStatistics::Sample parts;
   double expected;
};

void PrintTo(const CombineCase& c, std::ostream* os) { *os << c.name; }

class CombineLoadTest : public ::testing::TestWithParam<CombineCase> {};

TEST_P(CombineLoadTest, TakesTheLargestWeightedPart) {
   EXPECT_DOUBLE_EQ(combineLoad(GetParam().flavor, GetParam().parts), GetParam().expected);
}

// Parts in the order scheduler, memory, machine CPU, workspace.
INSTANTIATE_TEST_SUITE_P(Cases, CombineLoadTest,
   ::testing::Values(CombineCase{"InternalIgnoresTheMachine", LoadFlavor::Internal, {0.2, 0.5, 0.9, 0.1, 0}, 0.5},
      CombineCase{"SystemCountsTheMachine", LoadFlavor::System, {0.2, 0.5, 0.9, 0.1, 0}, 0.9},
      CombineCase{"WorkspaceOnly", LoadFlavor::Workspace, {0.2, 0.5, 0.9, 0.1, 0}, 0.1},
      CombineCase{"NegativeWorkspaceGivesZero", LoadFlavor::Workspace, {0.2, 0.5, 0.9, -0.4, 0}, 0.0},
      CombineCase{"SystemWithoutMachineValue", LoadFlavor::System, {0.3, 0.1, std::nullopt, 0.2, 0}, 0.3},
      CombineCase{"InternalSchedulerHighest", LoadFlavor::Internal, {1.5, 0.5, 0.9, 0.1, 0}, 1.5}),
   [](const ::testing::TestParamInfo<CombineCase>& info) { return info.param.name; });

class LoadStatisticsTest : public ::testing::Test {
   protected:
   // A soft limit of 1 leaves no task worker beyond the first: the scheduler reports full load.
   LoadStatisticsTest() : scheduler(Scheduler::create(2, 1, multiplexer)) {}
   ~LoadStatisticsTest() override { scheduler->joinWorkerThreads(); }

   Multiplexer multiplexer;
   std::unique_ptr<Scheduler> scheduler;
};

TEST_F(LoadStatisticsTest, SamplesEveryPartRightAfterConstruction) {
   LimitingTracker memory("global", 1000, nullptr);
   memory.allocate(250);
   LoadStatistics load(multiplexer, scheduler.get(), &memory, [] { return 0.125; });
   auto sample = load.sampleLoad();
   EXPECT_DOUBLE_EQ(sample.schedulerLoad, 1.0);
   EXPECT_DOUBLE_EQ(sample.memoryLoad, 0.25);
   EXPECT_DOUBLE_EQ(sample.workspaceLoad, 0.125);
   // Other processes' share of the machine plus the scheduler load, before any poller firing.
   ASSERT_TRUE(sample.machineCpuLoad.has_value());
   EXPECT_GE(*sample.machineCpuLoad, 1.0);
   EXPECT_LE(*sample.machineCpuLoad, 2.0);
   EXPECT_DOUBLE_EQ(sample.load, combineLoad(LoadFlavor::Internal, sample));
   memory.release(250);
}

TEST_F(LoadStatisticsTest, TheFlavorIsReadAtEverySample) {
   LimitingTracker memory("global", 0, nullptr);
   memory.allocate(1 << 20);
   LoadStatistics load(multiplexer, scheduler.get(), &memory, [] { return 0.75; });
   // Without a limit memory counts nothing.
   EXPECT_EQ(load.sampleLoad().memoryLoad, 0.0);
   {
      test::ScopedSettingText workspace("load_interpretation", "workspace");
      EXPECT_DOUBLE_EQ(load.sampleLoad().load, 0.75);
   }
   EXPECT_DOUBLE_EQ(load.sampleLoad().load, 1.0);
   memory.release(1 << 20);
}

TEST(LoadStatisticsPoller, LivesInTheMultiplexerUntilItIsDestroyed) {
   test::LogCapture capture;
   LimitingTracker memory("global", 0, nullptr);
   {
      Multiplexer multiplexer;
      auto scheduler = Scheduler::create(2, 2, multiplexer);
      {
         LoadStatistics load(multiplexer, scheduler.get(), &memory, [] { return 0.0; });
         capture.only("load-cpu-stats-poller-begin");
         EXPECT_TRUE(capture.records("load-cpu-stats-poller-end").empty());
      }
      // The poller outlives the load statistics.
      EXPECT_TRUE(capture.records("load-cpu-stats-poller-end").empty());
      scheduler->joinWorkerThreads();
   }
   capture.only("load-cpu-stats-poller-end");
}

// An interval of 0 means one sample and no poller, not a poll that never pauses.
TEST(LoadStatisticsPoller, AZeroIntervalStartsNoPoller) {
   test::ScopedSettingText interval("load_system_update_interval", "0");
   test::LogCapture capture;
   LimitingTracker memory("global", 0, nullptr);
   Multiplexer multiplexer;
   auto scheduler = Scheduler::create(2, 2, multiplexer);
   {
      LoadStatistics load(multiplexer, scheduler.get(), &memory, [] { return 0.0; });
      EXPECT_TRUE(load.sampleLoad().machineCpuLoad.has_value());
      // The poller is gone already: the multiplexer holds no task of it.
      capture.only("load-cpu-stats-poller-end");
   }
   scheduler->joinWorkerThreads();
}

TEST(LoadStatisticsPoller, FiringsFollowTheSchedulerLoad) {
   test::ScopedSettingText interval("load_system_update_interval", "1ms");
   LimitingTracker memory("global", 0, nullptr);
   Multiplexer multiplexer;
   auto scheduler = Scheduler::create(2, 2, multiplexer);
   LoadStatistics load(multiplexer, scheduler.get(), &memory, [] { return 0.0; });
   // Idle workers: only the other processes' share of the machine, which a busy machine may fill.
   auto first = load.sampleLoad().machineCpuLoad;
   ASSERT_TRUE(first.has_value());
   EXPECT_LE(*first, 1.0);
   std::atomic<bool> started{false}, release{false};
   test::ReleaseAndJoin joinAtEnd(*scheduler, [&] {
      release = true;
      multiplexer.stop();
      multiplexer.join();
   });
   test::schedule(*scheduler, [&] {
      started = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
   });
   ASSERT_TRUE(test::waitUntil([&] { return started.load(); }));
   // The poller samples on a multiplexer thread, whose slot number equals a job worker's.
   multiplexer.startMultiplexerThreads(1, nullptr);
   // One busy job worker of one adds a whole scheduler load once the poller fires.
   EXPECT_TRUE(test::waitUntil([&] {
      auto value = load.sampleLoad().machineCpuLoad;
      return value && *value >= 1.0;
   }));
}

}
}
