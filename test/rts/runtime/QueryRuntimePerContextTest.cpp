// Tests of the run of a function once for every worker state: every slot of the container exactly once with the
// one query state, whether its thread ever initialised it or not, a single slot on the calling thread and many on
// the workers of a task; the function's error reaches the caller.
#include "rts/runtime/query/QueryRuntime.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "test/rts/runtime/PlainBackendSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norda {
namespace {

using test::QueryEnvironment;
using test::SmallQueryResources;

// What the function saw: the states it was handed and the threads that ran it; the query state is the recorder
// itself. With failAt set, the call for that state raises.
struct Recorder {
   std::mutex mutex;
   std::map<void*, int> calls;
   std::vector<std::thread::id> threads;
   void* failAt = nullptr;

   static void work(void* queryState, void* threadState, const LambdaHolder*) {
      auto& self = *static_cast<Recorder*>(queryState);
      {
         std::lock_guard lock(self.mutex);
         ++self.calls[threadState];
         self.threads.push_back(std::this_thread::get_id());
      }
      if (threadState == self.failAt) throw RuntimeException(makeSqlstate("22012"), LocalizedString::fromText("the merge fails"));
   }
};

class QueryRuntimePerContextTest : public testing::Test {
   protected:
   QueryRuntimePerContextTest() {
      holder.entry.store(reinterpret_cast<const void*>(&Recorder::work));
      holder.owner = &backend;
   }

   static constexpr uint64_t stateSize = 16;
   using States = std::unique_ptr<ThreadStateContainer, std::function<void(ThreadStateContainer*)>>;
   // A container of 16-byte states, one per scheduler slot when perWorker; the slots listed are initialised.
   States makeStates(bool perWorker, const std::vector<uint64_t>& initialised) {
      States states(ThreadStateContainer::create(resources, stateSize, perWorker, ThreadStateContainer::Initializer()),
                    [&](ThreadStateContainer* container) { ThreadStateContainer::destroy(resources, container); });
      // A slot's "initialised" byte follows its state.
      for (uint64_t slot : initialised) static_cast<char*>(ThreadStateContainer::accessThreadState(states.get(), slot))[stateSize] = 1;
      return states;
   }

   void run(Recorder& recorder, ThreadStateContainer* states) {
      QueryRuntime::executePerContext(resources, &recorder, states, "test-per-context", QueryRuntime::PerContextWorker(Lambda(&holder)));
   }

   QueryEnvironment environment{4, 4};
   SmallQueryResources resources{environment.transaction};
   test::PlainBackend backend;
   LambdaHolder holder;
};

TEST_F(QueryRuntimePerContextTest, EverySlotRunsOnceWhetherInitialisedOrNot) {
   struct Case {
      bool perWorker;
      std::vector<uint64_t> initialised;
   };
   const Case cases[] = {{false, {}}, {false, {0}}, {true, {}}, {true, {0}}, {true, {1, 2}}};
   for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.perWorker ? "per worker, " : "one slot, ") + std::to_string(c.initialised.size()) + " initialised");
      States states = makeStates(c.perWorker, c.initialised);
      const uint64_t slots = states->getSlotCount();
      if (c.perWorker) {
         ASSERT_GT(slots, 1u);
      } else {
         ASSERT_EQ(slots, 1u);
      }
      Recorder recorder;
      run(recorder, states.get());
      std::map<void*, int> expected;
      for (uint64_t slot = 0; slot < slots; ++slot) expected[ThreadStateContainer::accessThreadState(states.get(), slot)] = 1;
      EXPECT_EQ(recorder.calls, expected);
      // A single slot is one call on the calling thread; the run leaves the slots' flags as they were.
      if (slots == 1) {
         EXPECT_EQ(recorder.threads, std::vector<std::thread::id>{std::this_thread::get_id()});
      }
      for (uint64_t slot = 0; slot < slots; ++slot)
         EXPECT_EQ(ThreadStateContainer::isThreadStateInitialized(states.get(), slot),
                   std::find(c.initialised.begin(), c.initialised.end(), slot) != c.initialised.end());
   }
}

TEST_F(QueryRuntimePerContextTest, TheFunctionsErrorReachesTheCaller) {
   for (bool perWorker : {false, true}) {
      SCOPED_TRACE(perWorker ? "per worker" : "one slot");
      States states = makeStates(perWorker, {});
      Recorder recorder;
      recorder.failAt = ThreadStateContainer::accessThreadState(states.get(), states->getSlotCount() - 1);
      try {
         run(recorder, states.get());
         ADD_FAILURE() << "the function's failure was not raised";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("22012"));
      }
      // No slot ran twice.
      for (const auto& [state, count] : recorder.calls) EXPECT_EQ(count, 1);
   }
}

}
}
