// Tests of the execution plan over native units: reruns from the first unit a rerun depends on, errors of the
// initialisation and of units with the tear-down on every exit path, the pipeline log records, and the tracking of
// the serial units' calls.
#include "rts/statement/ExecutionGraph.hpp"

#include "NativeUnitsSupport.hpp"

#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONNode.hpp"
#include "test/infra/parallel/CurrentTransaction.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/ir/VMTestSupport.hpp"
#include "test/rts/statement/ExecutionTestSupport.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norda::codegen {
namespace {

using test::NativeUnits;
using test::StateHooks;
using test::Trace;

// Runs plans made of native units and checks them through one trace. The trace is handed to the
// plan as its state, and the hooks and the units append their names to it in the order they run.
// Comparing it with an expected list therefore shows order, reruns and tear-down together.
class ExecutionPlanTest : public ::testing::Test, protected norda::test::ExecutionEnvironment {
   protected:
   // Building a plan measures the stack its dependencies take.
   void SetUp() override { Thread::markStackBase(); }

   // The trace of one execution; the error's state in *state, when there is one.
   Trace execute(const ExecutionPlan& plan, StateHooks& hooks, std::string* state = nullptr) {
      // The trace lives outside the try block, so that after an error it is still returned and
      // shows what ran, including the cleanup.
      Trace trace;
      try {
         plan.execute(&trace, transaction, resources, &input, hooks.initializer(), hooks.cleaner());
      } catch (const RuntimeException& e) {
         // Without a place for the state an error is unexpected, and passing it on makes the test
         // fail.
         if (!state) throw;
         *state = toString(e.state);
      }
      return trace;
   }
};

// "init", the units, "cleanup".
Trace executionOf(std::vector<std::string> units) {
   Trace trace{"init"};
   trace.insert(trace.end(), units.begin(), units.end());
   trace.push_back("cleanup");
   return trace;
}

// The plan follows a unit's dependencies back to the earliest position among them and goes on from
// there. In the chain, unit 2 waits for 1 and 1 for 0, so everything runs again; where unit 1
// waits for nothing, unit 0 is left out of the rerun.
TEST_F(ExecutionPlanTest, ARerunResumesAtTheFirstUnitItDependsOn) {
   struct Case {
      const char* name;
      // Per unit: the units it waits for.
      std::vector<std::vector<size_t>> dependencies;
      // The unit numbers in the order they run. With {0, 2, 1, 3}, unit 2 is at position 1, so the
      // rerun of unit 3 begins there and gives 2, 1, 3.
      std::vector<size_t> order;
      size_t rerunning;
      // How often the unit asks for a rerun. With 2, the stretch from its first dependency is run
      // three times in all before the plan moves on to unit 3.
      int reruns;
      std::vector<std::string> ran;
   } cases[] = {
      {"alone", {{}}, {0}, 0, 1, {"unit 0", "unit 0"}},
      {"chain", {{}, {0}, {1}}, {0, 1, 2}, 2, 1, {"unit 0", "unit 1", "unit 2", "unit 0", "unit 1", "unit 2"}},
      {"direct dependency only", {{}, {}, {1}}, {0, 1, 2}, 2, 1, {"unit 0", "unit 1", "unit 2", "unit 1", "unit 2"}},
      {"twice, then on", {{}, {}, {1}, {}}, {0, 1, 2, 3}, 2, 2,
       {"unit 0", "unit 1", "unit 2", "unit 1", "unit 2", "unit 1", "unit 2", "unit 3"}},
      // Positions count, not numbers: unit 3 waits for unit 1, which waits for unit 2 at position 1.
      {"through an earlier position", {{}, {2}, {}, {1}}, {0, 2, 1, 3}, 3, 1,
       {"unit 0", "unit 2", "unit 1", "unit 3", "unit 2", "unit 1", "unit 3"}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      NativeUnits units;
      // Only the chosen unit gets a number of reruns; the others are added with 0.
      for (size_t i = 0; i < c.dependencies.size(); ++i) units.add(c.dependencies[i], false, i == c.rerunning ? c.reruns : 0);
      ExecutionPlan plan = units.plan(c.order);
      StateHooks hooks;
      EXPECT_EQ(execute(plan, hooks), executionOf(c.ran));
   }
}

// An adaptive backend that wants every lambda tracked and writes the tracking into the execution's trace: "finished
// <unit>" when a unit of work ends, "tracked <unit>" when its drive ends. Compiles nothing.
class TrackingTracer final : public AdaptiveBackend {
   public:
   // The scheduler is kept by reference and must outlive the tracer; the test passes the one of
   // the execution's resources.
   explicit TrackingTracer(Scheduler& scheduler) : scheduler(scheduler) {}

   bool wantsProgressTracking(const Lambda&) override { return true; }
   CompilationMode getCompilationMode(const Lambda&) override { return CompilationMode::VMCode; }
   std::string_view getFunctionName(const Lambda&) override { return "traced"; }
   Scheduler& getScheduler() override { return scheduler; }
   void compile(const ir::IRContainer&, const std::vector<ir::IRFunction>&, std::string*) override {}
   // An empty lambda is enough, since the units are native code and nothing is fetched from this
   // backend.
   Lambda getFunction(ir::IRFunction) override { return Lambda(); }
   uint64_t getMemoryFootprint() const override { return 0; }
   std::optional<uint64_t> getMaxStackSize() const override { return std::nullopt; }
   // The total work is written too, so the trace shows that a serial call counts as one unit of
   // work.
   void onWorkUnitFinished(LambdaProgressTracking::WorkRecord& record, Timestamp) noexcept override {
      trace->push_back("finished " + nameOf(record.holder) + " of " + std::to_string(record.totalWork));
   }
   void onTrackingFinished(const LambdaProgressTracking::WorkRecord& record) noexcept override {
      trace->push_back("tracked " + nameOf(record.holder));
   }
   void upgradeUsingThreshold(const Lambda&, double, double, double) override {}

   // Has to point to the execution's trace before the plan runs, because the callbacks write
   // through it without a check.
   Trace* trace = nullptr;

   private:
   // The holder's context is taken to be the script of a native unit, so the tracer can be used
   // only with units made by NativeUnits.
   static std::string nameOf(const LambdaHolder* holder) { return static_cast<const test::UnitScript*>(holder->context.load())->name; }

   Scheduler& scheduler;
};

// Serial units (the even numbers) run on the plan's thread, called directly: each call, reruns included, is one
// tracked unit of work, so that their adaptive backend sees what they cost; parallel ones are left to their workers'
// tracking. A failing unit's call still ends its tracking.
TEST_F(ExecutionPlanTest, EachCallOfASerialUnitIsOneTrackedUnitOfWork) {
   // Unit 1 is parallel and appears without tracking lines. With one rerun, unit 2 sends the plan
   // back to unit 1, on which it depends, so unit 2 is tracked twice and unit 0 once. On an error
   // both tracking lines of unit 2 still come before the cleanup.
   struct Case {
      const char* name;
      int reruns;
      bool fails;
      Trace expected;
   } cases[] = {
      {"once each", 0, false,
       {"init", "unit 0", "finished unit 0 of 1", "tracked unit 0", "unit 1", "unit 2", "finished unit 2 of 1", "tracked unit 2", "cleanup"}},
      {"a rerun", 1, false,
       {"init", "unit 0", "finished unit 0 of 1", "tracked unit 0", "unit 1", "unit 2", "finished unit 2 of 1", "tracked unit 2", "unit 1",
        "unit 2", "finished unit 2 of 1", "tracked unit 2", "cleanup"}},
      {"an error", 0, true,
       {"init", "unit 0", "finished unit 0 of 1", "tracked unit 0", "unit 1", "unit 2", "finished unit 2 of 1", "tracked unit 2", "cleanup"}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Declared before the units, which hold a pointer to it, so that it is destroyed after them.
      TrackingTracer tracer(resources.getScheduler());
      NativeUnits units(&tracer);
      units.add();
      units.add();
      units.add({1}, false, c.reruns);
      units.script(2).fails = c.fails;
      ExecutionPlan plan = units.plan({0, 1, 2});
      StateHooks hooks;
      Trace trace;
      // The tracer and the plan must write into the same trace, which is why the test calls the
      // plan directly: the fixture's helper creates its trace only inside the call.
      tracer.trace = &trace;
      try {
         plan.execute(&trace, transaction, resources, &input, hooks.initializer(), hooks.cleaner());
         // Reached only when nothing was thrown, so a failing case that passes silently is caught
         // here.
         EXPECT_FALSE(c.fails);
      } catch (const RuntimeException& e) {
         EXPECT_TRUE(c.fails);
         EXPECT_EQ(toString(e.state), "22012");
      }
      EXPECT_EQ(trace, c.expected);
   }
}

// A failing initialisation skips the units but not the cleanup, and a failing unit skips those
// behind it: with unit 1 of three failing, the trace is init, unit 0, unit 1, cleanup.
TEST_F(ExecutionPlanTest, ErrorsEndTheExecutionAndTheStateIsTornDownOnEveryPath) {
   struct Case {
      const char* name;
      size_t unitCount;
      bool initializationFails;
      // Empty when no unit fails. The failing unit still appears in the trace, because it has been
      // entered.
      std::optional<size_t> failingUnit;
      Trace trace;
      std::string state;
   } cases[] = {
      {"no unit", 0, false, std::nullopt, {"init", "cleanup"}, ""},
      {"every unit runs", 3, false, std::nullopt, executionOf({"unit 0", "unit 1", "unit 2"}), ""},
      {"initialisation fails", 3, true, std::nullopt, {"init", "cleanup"}, "22012"},
      {"middle unit fails", 3, false, 1, executionOf({"unit 0", "unit 1"}), "22012"},
      {"last unit fails", 3, false, 2, executionOf({"unit 0", "unit 1", "unit 2"}), "22012"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      NativeUnits units;
      std::vector<size_t> order;
      for (size_t i = 0; i < c.unitCount; ++i) {
         // Each unit waits for the one before it, which makes a plain chain; the first waits for
         // nothing.
         units.add(i ? std::vector<size_t>{i - 1} : std::vector<size_t>{});
         order.push_back(i);
      }
      if (c.failingUnit) units.script(*c.failingUnit).fails = true;
      ExecutionPlan plan = units.plan(order);
      StateHooks hooks(c.initializationFails);
      std::string state;
      EXPECT_EQ(execute(plan, hooks, &state), c.trace);
      // The state is written only when an error is caught, so an empty string means that the
      // execution ended normally.
      EXPECT_EQ(state, c.state);
      // Checked in the failing cases too: the hooks must have been given the very objects of this
      // execution, not copies.
      EXPECT_EQ(hooks.seenTransaction, &transaction);
      EXPECT_EQ(hooks.seenResources, &resources);
      EXPECT_EQ(hooks.seenInput, &input);
   }
}

TEST_F(ExecutionPlanTest, DependenciesDeeperThanTheStackAllowsAreRefused) {
   // On a thread with a worker's stack, whose use is measured from its base.
   codegen::test::runOnVMThread([&] {
      NativeUnits chain;
      // A chain this long must still be accepted, so the limit comes from the stack that is really
      // used and not from a small fixed depth.
      constexpr size_t length = 2000;
      std::vector<size_t> order;
      for (size_t i = 0; i < length; ++i) {
         // The last unit asks for one rerun. Its dependencies lead back through the whole chain to
         // unit 0, so all 2000 units run twice.
         chain.add(i ? std::vector<size_t>{i - 1} : std::vector<size_t>{}, false, i == length - 1 ? 1 : 0);
         order.push_back(i);
      }
      ExecutionPlan plan = chain.plan(order);
      Trace trace;
      // Runs the units without the hooks, so the trace has no init or cleanup entries and holds
      // exactly 4000 names. The second round begins at index 2000.
      plan.run(&trace, resources);
      ASSERT_EQ(trace.size(), 2 * length);
      EXPECT_EQ(trace[length], "unit 0");

      // The two units wait for each other, so following their dependencies never reaches an end.
      // The stack check stops it while the plan is being built, before any unit runs.
      NativeUnits cycle;
      cycle.add({1});
      cycle.add({0});
      try {
         cycle.plan({0, 1});
         ADD_FAILURE() << "a cycle was accepted";
      } catch (const RuntimeException& e) {
         EXPECT_EQ(toString(e.state), "54001");
         EXPECT_STREQ(e.message.original(), "statement too complex, stack depth limit exceeded");
      }
   });
}

// The record's members in order, with the numbers and flags that do not vary from run to run.
struct LoggedPipeline {
   std::vector<std::string> keys;
   int64_t id;
   std::string name;
   bool parallel;
};

// Collects the keys by walking the sibling list, which keeps the order in which they were written.
// Values that vary between runs are only checked for being plausible: numbers other than the id
// must not be negative, and the peak memory must not be below the current one.
LoggedPipeline readPipelineRecord(const JSONNode& record) {
   const JSONNode& value = record.findChild("v");
   LoggedPipeline logged{{}, value.findChild("pipeline-id").readInt(), value.findChild("pipeline-name").readString(),
                         value.findChild("parallel").readBool()};
   for (const JSONNode* member = value.firstChild.get(); member; member = member->nextSibling.get()) {
      logged.keys.push_back(member->key);
      if (member->type == JSONNode::Number && member->key != "pipeline-id") {
         EXPECT_GE(member->readDouble(), 0.0) << member->key;
      }
   }
   EXPECT_GE(value.findChild("peak-transaction-memory-mb").readDouble(), value.findChild("current-transaction-memory-mb").readDouble());
   return logged;
}

TEST_F(ExecutionPlanTest, PipelinesAreLoggedWithTheirMemoryAndScriptPipelinesOnlyWhenAsked) {
   norda::test::LogCapture capture;
   norda::test::ScopedSetting<bool> logged(logPipelines, true);
   for (bool scripts : {false, true}) {
      SCOPED_TRACE(scripts);
      // The optional keeps the setting in force until the end of this round; declared inside the
      // if, it would be undone before the plan is built.
      std::optional<norda::test::ScopedSetting<bool>> withScripts;
      if (scripts) withScripts.emplace(logScriptPipelines, true);
      // The capture also holds the records of the round before, so the new ones are found by their
      // distance from this count.
      size_t beginsBefore = capture.records("pipeline-begin").size();
      size_t endsBefore = capture.records("pipeline-end").size();
      NativeUnits units;
      units.add();
      // The flag marks unit 1 as a script pipeline, the one that is logged only in the second
      // round.
      units.add({0}, true);
      units.add({1});
      // Built after the settings are in place, because a plan fixes at build time whether it logs.
      ExecutionPlan plan = units.plan({0, 1, 2});
      StateHooks hooks;
      EXPECT_EQ(execute(plan, hooks), executionOf({"unit 0", "unit 1", "unit 2"}));

      auto begins = capture.records("pipeline-begin");
      auto ends = capture.records("pipeline-end");
      // The ids are 100 plus the unit number, so 101 is the script pipeline and is missing when
      // scripts are not asked for.
      std::vector<int64_t> expectedIds = scripts ? std::vector<int64_t>{100, 101, 102} : std::vector<int64_t>{100, 102};
      ASSERT_EQ(begins.size() - beginsBefore, expectedIds.size());
      ASSERT_EQ(ends.size() - endsBefore, expectedIds.size());
      for (size_t i = 0; i < expectedIds.size(); ++i) {
         SCOPED_TRACE(i);
         LoggedPipeline begin = readPipelineRecord(*begins[beginsBefore + i]);
         LoggedPipeline end = readPipelineRecord(*ends[endsBefore + i]);
         EXPECT_EQ(begin.keys, (std::vector<std::string>{"pipeline-id", "pipeline-name", "parallel", "peak-transaction-memory-mb",
                                                         "current-transaction-memory-mb"}));
         // The end record has the keys of the begin record and, in addition, the elapsed time
         // behind the parallel flag.
         EXPECT_EQ(end.keys, (std::vector<std::string>{"pipeline-id", "pipeline-name", "parallel", "elapsed", "peak-transaction-memory-mb",
                                                       "current-transaction-memory-mb"}));
         for (const LoggedPipeline* record : {&begin, &end}) {
            EXPECT_EQ(record->id, expectedIds[i]);
            EXPECT_EQ(record->name, "unit " + std::to_string(expectedIds[i] - 100));
            // Units with odd numbers are parallel, which here is unit 1 alone.
            EXPECT_EQ(record->parallel, expectedIds[i] == 101);
         }
         // Trace records without a log context.
         EXPECT_EQ(begins[beginsBefore + i]->findChild("sev").readString(), "trace");
         EXPECT_EQ(ends[endsBefore + i]->findChild("sess").readString(), "-");
      }
   }
}

TEST_F(ExecutionPlanTest, TheSessionsSettingAtBuildTimeDecidesTheLogging) {
   norda::test::LogCapture capture;
   // Runs the plan and returns how many pipelines it logged, counting only the end records that
   // this execution added.
   auto loggedUnits = [&](const ExecutionPlan& plan) {
      size_t before = capture.records("pipeline-end").size();
      StateHooks hooks;
      execute(plan, hooks);
      return capture.records("pipeline-end").size() - before;
   };
   auto onePipeline = [](NativeUnits& units) {
      units.add();
      return units.plan({0});
   };
   // Each plan gets its own units, declared before the plans so that they outlive them.
   NativeUnits first, second, third, fourth;
   // Held in an optional so that the test can end the current transaction halfway through.
   std::optional<norda::test::CurrentTransaction> current(std::in_place, transaction);
   ExecutionPlan builtBefore = onePipeline(first);
   session.setGlobalSettingOverride(logPipelines, "true");
   ExecutionPlan builtAfter = onePipeline(second);
   // This plan runs after the setting was switched on but was built before, so it stays silent.
   // The other one keeps logging in the same way after the setting is switched off again.
   EXPECT_EQ(loggedUnits(builtBefore), 0u);
   EXPECT_EQ(loggedUnits(builtAfter), 1u);
   session.setGlobalSettingOverride(logPipelines, "false");
   EXPECT_EQ(loggedUnits(builtAfter), 1u);
   // The session's own value goes before the global one; without a current transaction the global one counts.
   norda::test::ScopedSetting<bool> global(logPipelines, true);
   ExecutionPlan inSession = onePipeline(third);
   // The session still says false while the global value is true, and the session's value wins.
   EXPECT_EQ(loggedUnits(inSession), 0u);
   // From here on no session can be found through a current transaction, so the next plan is built
   // with the global value and logs its one pipeline.
   current.reset();
   ExecutionPlan withoutSession = onePipeline(fourth);
   EXPECT_EQ(loggedUnits(withoutSession), 1u);
}

}
}
