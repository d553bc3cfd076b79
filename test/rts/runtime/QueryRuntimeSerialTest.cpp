// Tests of the tracked launch of a serial pipeline's worker: one call on the calling thread with the state of
// its slot (null without a container) whose result comes back, reported to the adaptive backend as one unit of
// a single-slot drive, so that the VM time of earlier runs can pay for compiling it.
#include "rts/runtime/QueryRuntime.hpp"

#include "rts/runtime/Lambda.hpp"
#include "rts/runtime/ThreadStateContainer.hpp"
#include "test/infra/parallel/CurrentTransaction.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace norda {
namespace {

using test::QueryEnvironment;
using test::SmallQueryResources;
using Mode = codegen::CompilationMode;

// What the worker saw and what it answers.
struct Calls {
   std::vector<void*> states;
   std::vector<std::thread::id> threads;
   bool result = true;

   // Appends without a lock, since a serial launch stays on the calling thread. The signature
   // carries no row range, so the number of entries is the number of launches.
   static bool work(void* queryState, void* threadState, const LambdaHolder*) {
      auto& self = *static_cast<Calls*>(queryState);
      self.states.push_back(threadState);
      self.threads.push_back(std::this_thread::get_id());
      return self.result;
   }
};

// An adaptive backend that compiles nothing and counts the finished units and drives, with their slots.
class CountingAdaptiveBackend final : public codegen::AdaptiveBackend {
   public:
   explicit CountingAdaptiveBackend(Scheduler& scheduler) : scheduler(scheduler) {}

   bool wantsProgressTracking(const Lambda&) override { return true; }
   Mode getCompilationMode(const Lambda&) override { return Mode::VMCode; }
   std::string_view getFunctionName(const Lambda&) override { return "pipeline_3_serialWorker"; }
   Scheduler& getScheduler() override { return scheduler; }
   void compile(const codegen::ir::IRContainer&, const std::vector<codegen::ir::IRFunction>&, std::string*) override {}
   Lambda getFunction(codegen::ir::IRFunction) override { return Lambda(); }
   uint64_t getMemoryFootprint() const override { return 0; }
   std::optional<uint64_t> getMaxStackSize() const override { return std::nullopt; }
   void upgradeUsingThreshold(const Lambda&, double, double, double) override {}
   // Copies plain numbers out of the record, so that the test can check them after executeSerial
   // has returned. The unit count adds up over the calls, while the slot count and total work are
   // those of the last unit.
   void onWorkUnitFinished(LambdaProgressTracking::WorkRecord& record, Timestamp) noexcept override {
      ++units;
      unitSlotCount = record.slotCount;
      unitTotalWork = record.totalWork;
   }
   void onTrackingFinished(const LambdaProgressTracking::WorkRecord& record) noexcept override {
      ++drives;
      // With a single slot, the calls of slot 0 are the calls of the whole drive.
      driveCalls = record.slot(0).modeCalls.load();
   }

   int units = 0, drives = 0;
   uint32_t unitSlotCount = 0;
   uint64_t unitTotalWork = 0, driveCalls = 0;

   private:
   Scheduler& scheduler;
};

class QueryRuntimeSerialTest : public testing::Test {
   protected:
   // The order of these members matters: the later ones take references to the environment's
   // transaction and scheduler, and the holder points to the backend, so each is built after what
   // it refers to and destroyed before it.
   QueryEnvironment environment{4, 4};
   test::CurrentTransaction current{environment.transaction};
   SmallQueryResources resources{environment.transaction};
   CountingAdaptiveBackend backend{environment.infrastructure.getScheduler()};
   // The cast hides the worker's signature from the compiler, so Calls::work must keep the
   // parameters that a SerialWorker is called with.
   LambdaHolder holder{reinterpret_cast<const void*>(&Calls::work), nullptr, &backend};
};

TEST_F(QueryRuntimeSerialTest, TheWorkerRunsOnceOnTheCallingThreadWithItsSlotsStateAndAnswers) {
   struct Case {
      bool container;
      bool result;
   };
   // All four pairs run, so that an answer taken from the presence of a container instead of from
   // the worker would show.
   for (Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
      SCOPED_TRACE(testing::Message() << (c.container ? "container" : "no container") << ", worker answers " << c.result);
      std::unique_ptr<ThreadStateContainer, std::function<void(ThreadStateContainer*)>> states(
         c.container ? ThreadStateContainer::create(resources, 16, false, ThreadStateContainer::Initializer()) : nullptr,
         [&](ThreadStateContainer* container) {
            if (container) ThreadStateContainer::destroy(resources, container);
         });
      Calls calls;
      calls.result = c.result;
      bool answer = QueryRuntime::executeSerial(resources, &calls, states.get(), QueryRuntime::SerialWorker(Lambda(&holder)));
      EXPECT_EQ(answer, c.result);
      ASSERT_EQ(calls.states.size(), 1u);
      // A container made for serial use is read at slot 0; without one the worker must get null,
      // not a made-up state.
      EXPECT_EQ(calls.states[0], c.container ? ThreadStateContainer::accessThreadState(states.get(), 0) : nullptr);
      EXPECT_EQ(calls.threads[0], std::this_thread::get_id());
   }
}

TEST_F(QueryRuntimeSerialTest, TheCallIsOneTrackedUnitOfASingleSlotDrive) {
   Calls calls;
   // A worker that answers false is still a finished unit, so both rounds must count.
   for (bool result : {true, false}) {
      calls.result = result;
      QueryRuntime::executeSerial(resources, &calls, nullptr, QueryRuntime::SerialWorker(Lambda(&holder)));
   }
   EXPECT_EQ(backend.units, 2);
   EXPECT_EQ(backend.drives, 2);
   // These hold the values of the second call alone. One call in slot 0, not two, shows that the
   // count starts anew with each launch although both share the lambda holder and the backend.
   EXPECT_EQ(backend.unitSlotCount, 1u);
   EXPECT_EQ(backend.unitTotalWork, 1u);
   EXPECT_EQ(backend.driveCalls, 1u);
}

}
}
