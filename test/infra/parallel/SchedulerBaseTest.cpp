// Tests of the scheduler's common parts: recycled slot stacks, job records, core counts, the task records.
#include "infra/parallel/SchedulerBase.hpp"

#include "ParallelTestSupport.hpp"

#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace norda {
namespace {

using test::CountingTask;

// Emptying the pool first makes sure that the task builds its stack instead of getting a recycled
// one. Slot 0 is never on the stack, so four slots give 3, 2, 1 and a single slot gives an empty
// stack.
TEST(TaskSlotStack, HoldsTheSlotsAboveZeroTakenFromTheTop) {
   scheduler::taskSlotStackPool().clear();
   CountingTask task(4, 0);
   std::vector<uint32_t> taken;
   for (uint32_t slot; task.slotStack->popBack(slot);) taken.push_back(slot);
   EXPECT_EQ(taken, (std::vector<uint32_t>{3, 2, 1}));
   CountingTask single(1, 0);
   EXPECT_TRUE(single.slotStack->empty());
}

TEST(TaskSlotStack, IsRecycledThroughThePool) {
   auto& pool = scheduler::taskSlotStackPool();
   pool.clear();
   // Kept only to compare addresses; the stack itself changes hands between the first task, the
   // pool and the second task.
   const SegmentedVector<uint32_t>* stack;
   {
      CountingTask first(3, 0);
      stack = first.slotStack.get();
   }
   // Destroying the task hands its stack back. The next task takes it out again, which leaves the
   // pool at 0.
   EXPECT_EQ(pool.size(), 1u);
   CountingTask second(3, 0);
   EXPECT_EQ(second.slotStack.get(), stack);
   EXPECT_EQ(pool.size(), 0u);
}

TEST(TaskSlotStack, PoolKeepsAtMostTwiceTheParallelism) {
   auto& pool = scheduler::taskSlotStackPool();
   pool.clear();
   {
      std::vector<std::unique_ptr<CountingTask>> tasks;
      // All ten tasks live at the same time, so none can reuse another's stack and ten separate
      // ones come back together. Four of them stay in the pool.
      for (int i = 0; i < 10; ++i) tasks.push_back(std::make_unique<CountingTask>(2, 0));
   }
   EXPECT_EQ(pool.size(), 4u);
   // The pool is shared by the whole process; nothing is left over for later tests.
   pool.clear();
}

TEST(Task, KeepsOnlyTheFirstError) {
   CountingTask task(2, 0);
   EXPECT_FALSE(task.hasError());
   // The result tells the caller whether its error was the one kept. Later errors are dropped, so
   // the task rethrows what went wrong first.
   EXPECT_TRUE(task.storeError(std::make_exception_ptr(std::runtime_error("first"))));
   EXPECT_FALSE(task.storeError(std::make_exception_ptr(std::runtime_error("second"))));
   ASSERT_TRUE(task.hasError());
   try {
      std::rethrow_exception(task.error);
   } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "first");
   }
}

TEST(Job, WorkerLivesInTheRecordUntilDestroyed) {
   scheduler::Job job;
   EXPECT_EQ(job.state.load(), scheduler::Job::free);
   // A probe for the worker's lifetime: the captured copy raises the use count to 2, and only the
   // destruction of the worker brings it back to 1.
   auto tracked = std::make_shared<int>(0);
   int runs = 0;
   job.emplaceWorker([tracked, &runs] { ++runs; });
   EXPECT_EQ(job.state.load(), scheduler::Job::pending);
   EXPECT_EQ(tracked.use_count(), 2);
   job.worker().run();
   EXPECT_EQ(runs, 1);
   // Running the worker does not release what it captured. Destroying it is a separate step, and
   // it also makes the record free for the next job.
   job.destroyWorker();
   EXPECT_EQ(job.state.load(), scheduler::Job::free);
   EXPECT_EQ(tracked.use_count(), 1);
}

// Without a resolved value the text has to be refused; the display is then null and must not be
// used.
struct CoreCountCase {
   const char* name;
   const char* text;
   std::optional<uint64_t> resolvedOnFourCores;
   const char* display;
};

// Found by GoogleTest through the argument type; without it a failing case would be printed as raw
// bytes.
void PrintTo(const CoreCountCase& c, std::ostream* out) { *out << c.name; }

class CoreCountText : public testing::TestWithParam<CoreCountCase> {};

TEST_P(CoreCountText, IsACountOrAPercentageOfTheCores) {
   const CoreCountCase& c = GetParam();
   CoreCountSettingInterpreter interpreter;
   auto result = interpreter.interpret(c.text);
   if (!c.resolvedOnFourCores) {
      ASSERT_FALSE(result.isSuccess());
      EXPECT_STREQ(result.message->original(),
         "core count must either be a percentage value or an absolute number of cores");
      return;
   }
   ASSERT_TRUE(result.isSuccess());
   // Percentages are rounded up and not capped at the cores present: 30% of 4 is 1.2 and gives 2,
   // 150% gives 6.
   EXPECT_EQ(result.value.resolve(4), *c.resolvedOnFourCores);
   EXPECT_EQ(interpreter.toString(result.value), c.display);
   // Absolute counts are written as JSON strings too, "12" with its quotes and not the number.
   EXPECT_EQ(interpreter.toJSON(result.value), "\"" + std::string(c.display) + "\"");
}

INSTANTIATE_TEST_SUITE_P(CoreCountSettingInterpreter, CoreCountText,
   testing::Values(CoreCountCase{"Absolute", "12", 12, "12"}, CoreCountCase{"Zero", "0", 0, "0"},
      CoreCountCase{"AboveAllCores", "150%", 6, "150%"}, CoreCountCase{"AllCores", "100%", 4, "100%"},
      CoreCountCase{"RoundsUp", "30%", 2, "30%"}, CoreCountCase{"Letters", "abc", std::nullopt, nullptr},
      CoreCountCase{"Empty", "", std::nullopt, nullptr}, CoreCountCase{"OnlyPercent", "%", std::nullopt, nullptr},
      CoreCountCase{"DecimalPercentage", "12.5%", std::nullopt, nullptr}),
   [](const testing::TestParamInfo<CoreCountCase>& info) { return std::string(info.param.name); });

// Fractions can be shown that the interpreter refuses as input: 12.5% appears here, but the text
// "12.5%" is an error above. A displayed value can therefore not always be read back.
TEST(CoreCountSettingInterpreter, ShowsFractionsWithSixSignificantDigits) {
   CoreCountSettingInterpreter interpreter;
   EXPECT_EQ(interpreter.toString(CoreCount(BoundedQuantity::relative(0.5))), "50%");
   EXPECT_EQ(interpreter.toString(CoreCount(BoundedQuantity::relative(0.125))), "12.5%");
   EXPECT_EQ(interpreter.toString(CoreCount(BoundedQuantity::relative(1.0 / 3.0))), "33.3333%");
}

TEST(ExecuteTaskSet, EndRecordTellsHowTheTaskEnded) {
   test::LogCapture capture;
   test::ScopedSetting<bool> logging(logScheduler, true);
   Multiplexer multiplexer;
   auto scheduler = Scheduler::create(2, 2, multiplexer);
   auto failing = std::make_shared<CountingTask>(scheduler->getTaskSlotCount(), 10, [](unsigned, uint64_t) {
      throw RuntimeException(makeSqlstate("22012"), LocalizedString::fromText("division by zero"));
   });
   // The error is thrown inside the task's work and has to reach the caller of executeTaskSet.
   EXPECT_THROW(scheduler->executeTaskSet(std::move(failing), false), RuntimeException);
   scheduler->executeTaskSet(std::make_shared<CountingTask>(scheduler->getTaskSlotCount(), 10), true);

   EXPECT_EQ(capture.records("scheduler-task-begin").size(), 2u);
   auto ends = capture.records("scheduler-task-end");
   // Guards the index accesses below. The calls run one after the other, so the failed task comes
   // first.
   ASSERT_EQ(ends.size(), 2u);
   const JSONNode* failed = ends[0]->tryFindChild("v");
   EXPECT_EQ(failed->tryFindChild("name")->readString(), "counting-task");
   EXPECT_FALSE(failed->tryFindChild("force-serial")->readBool());
   EXPECT_TRUE(failed->tryFindChild("exception")->readBool());
   EXPECT_FALSE(failed->tryFindChild("canceled")->readBool());
   EXPECT_EQ(failed->tryFindChild("error-code")->readString(), "22012");
   EXPECT_EQ(failed->tryFindChild("error-message")->readString(), "division by zero");
   EXPECT_NE(failed->tryFindChild("elapsed"), nullptr);
   const JSONNode* serial = ends[1]->tryFindChild("v");
   EXPECT_TRUE(serial->tryFindChild("force-serial")->readBool());
   // A task without an error has no "exception" field at all, not one set to false. Readers of the
   // records have to test for its presence.
   EXPECT_EQ(serial->tryFindChild("exception"), nullptr);
   EXPECT_NE(serial->tryFindChild("elapsed"), nullptr);
}

}
}
