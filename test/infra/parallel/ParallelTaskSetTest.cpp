// Tests of parallel task sets: joining under load, the first error in order of addition, silent cancellation.
#include "infra/parallel/ParallelTaskSet.hpp"

#include "ParallelTestSupport.hpp"

#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace norda {
namespace {

using test::CountingTask;

RuntimeException makeError(const char* text) {
   return RuntimeException(makeSqlstate("22012"), LocalizedString("norda/test", text));
}

class ParallelTaskSetTest : public testing::Test {
   protected:
   void SetUp() override { scheduler = Scheduler::create(4, 3, multiplexer); }

   std::unique_ptr<CountingTask> makeTask(uint64_t steps, CountingTask::Step step = {}) {
      return std::make_unique<CountingTask>(scheduler->getTaskSlotCount(), steps, std::move(step));
   }
   std::unique_ptr<CountingTask> makeFailingTask(const char* text) {
      return makeTask(4, [text](unsigned, uint64_t step) {
         if (step == 1) throw makeError(text);
      });
   }
   std::unique_ptr<CountingTask> makeCanceledTask() {
      auto task = makeTask(4);
      task->cancel();
      return task;
   }

   Multiplexer multiplexer;
   std::unique_ptr<Scheduler> scheduler;
};

// The message of the error join throws; empty when it throws none.
std::string joinError(ParallelTaskSet& set) {
   try {
      set.join();
   } catch (const RuntimeException& exception) {
      return toString(exception.state) + " " + exception.message.original();
   }
   return "";
}

TEST_F(ParallelTaskSetTest, EmptySetJoinsAndIsDestroyedSilently) {
   test::LogCapture capture;
   {
      ParallelTaskSet set(*scheduler);
      EXPECT_EQ(joinError(set), "");
   }
   EXPECT_TRUE(capture.records("scheduler-exception-swallowed").empty());
}

TEST_F(ParallelTaskSetTest, JoinWaitsForEveryTaskUnderLoad) {
   constexpr unsigned taskCount = 40;
   constexpr uint64_t steps = 500;
   std::atomic<uint64_t> total{0};
   std::vector<CountingTask*> added;
   ParallelTaskSet set(*scheduler);
   for (unsigned i = 0; i < taskCount; ++i) {
      auto task = makeTask(steps, [&](unsigned, uint64_t) { total.fetch_add(1); });
      added.push_back(task.get());
      if (i % 5 == 0)
         set.addAndJoin(std::move(task));
      else
         set.add(std::move(task));
   }
   EXPECT_EQ(joinError(set), "");
   EXPECT_EQ(total.load(), taskCount * steps);
   for (auto* task : added) EXPECT_TRUE(task->finished.load());
}

struct OutcomeCase {
   const char* name;
   // Per task in order of addition: "ok", "canceled", or the message of its error.
   std::vector<std::string> tasks;
   // What join throws.
   std::string expected;
};

class ParallelTaskSetOutcome : public ParallelTaskSetTest, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(ParallelTaskSetOutcome, FirstFailureInOrderOfAdditionWins) {
   ParallelTaskSet set(*scheduler);
   for (auto& kind : GetParam().tasks) {
      if (kind == "ok")
         set.add(makeTask(10));
      else if (kind == "canceled")
         set.add(makeCanceledTask());
      else
         set.add(makeFailingTask(kind.c_str()));
   }
   EXPECT_EQ(joinError(set), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(ParallelTaskSet, ParallelTaskSetOutcome,
   testing::Values(OutcomeCase{"AllSucceed", {"ok", "ok", "ok"}, ""},
      OutcomeCase{"OneError", {"ok", "first", "ok"}, "22012 first"},
      OutcomeCase{"TwoErrors", {"first", "second"}, "22012 first"},
      OutcomeCase{"CanceledBeforeError", {"ok", "canceled", "second"}, "57014 canceled"},
      OutcomeCase{"ErrorBeforeCanceled", {"first", "canceled"}, "22012 first"}),
   [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST_F(ParallelTaskSetTest, AddAndJoinFinishesTheTaskAndKeepsItsErrorForLater) {
   ParallelTaskSet set(*scheduler);
   auto task = makeFailingTask("in place");
   CountingTask* raw = task.get();
   EXPECT_NO_THROW(set.addAndJoin(std::move(task)));
   EXPECT_TRUE(raw->finished.load());
   EXPECT_TRUE(raw->hasError());
   try {
      set.rethrowFirstError();
      ADD_FAILURE() << "no error rethrown";
   } catch (const RuntimeException& exception) {
      EXPECT_STREQ(exception.message.original(), "in place");
   }
   EXPECT_EQ(joinError(set), "22012 in place");
}

TEST_F(ParallelTaskSetTest, RethrowFirstErrorIgnoresCancellation) {
   ParallelTaskSet set(*scheduler);
   set.addAndJoin(makeCanceledTask());
   set.addAndJoin(makeTask(3));
   EXPECT_NO_THROW(set.rethrowFirstError());
   EXPECT_EQ(joinError(set), "57014 canceled");
}

TEST_F(ParallelTaskSetTest, DestructorLogsAnErrorButNotACancellation) {
   test::LogCapture capture;
   {
      ParallelTaskSet set(*scheduler);
      set.add(makeCanceledTask());
      set.add(makeCanceledTask());
   }
   EXPECT_TRUE(capture.records("scheduler-exception-swallowed").empty());
   {
      ParallelTaskSet set(*scheduler);
      set.add(makeTask(10));
      set.add(makeFailingTask("lost"));
   }
   auto record = capture.only("scheduler-exception-swallowed");
   auto* value = record->tryFindChild("v");
   ASSERT_NE(value, nullptr);
   EXPECT_EQ(value->findChild("error-source").readString(), "ParallelTaskSet::~ParallelTaskSet");
   EXPECT_EQ(value->findChild("error-code").readString(), "22012");
   EXPECT_EQ(value->findChild("error-msg").readString(), "lost");
}

}
}
