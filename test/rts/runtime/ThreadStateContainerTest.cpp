// Tests of the per-worker state slots of a query: their layout in the region, the slot of the calling
// worker, and the initialisation of a slot through a callback.
#include "rts/runtime/query/ThreadStateContainer.hpp"

#include "QueryTestSupport.hpp"

#include "rts/runtime/query/QueryTask.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

namespace norda {
namespace {

using test::QueryEnvironment;
using test::SmallQueryResources;

// Releases a container on every exit path.
struct ContainerGuard {
   QueryResources& resources;
   ThreadStateContainer* container;
   ~ContainerGuard() { ThreadStateContainer::destroy(resources, container); }
};

// Every worker, on each of its steps, checks that its own state is the one of its slot.
class SlotCheckTask final : public QueryTask {
   public:
   SlotCheckTask(QueryResources& resources, ThreadStateContainer* container) : QueryTask(resources, "slot-check"), container(container) {}

   bool run(unsigned slot) override {
      if (next.fetch_add(1) >= 2000) return false;
      if (ThreadStateContainer::getCurrentThreadStateSlot() != slot) mismatches.fetch_add(1);
      if (ThreadStateContainer::accessStateOfCurrentThread(container) != ThreadStateContainer::accessThreadState(container, slot))
         mismatches.fetch_add(1);
      ++*static_cast<uint64_t*>(ThreadStateContainer::accessStateOfCurrentThread(container));
      return true;
   }

   std::atomic<uint64_t> next{0};
   std::atomic<int> mismatches{0};

   private:
   ThreadStateContainer* container;
};

// An initialiser as native code: it stores the caller's pointer into the state and counts its calls.
std::atomic<int> initializerCalls{0};
void initializeWithCaller(void* caller, void* state, const LambdaHolder*) {
   initializerCalls.fetch_add(1);
   *static_cast<void**>(state) = caller;
}

class ThreadStateContainerTest : public testing::Test {
   protected:
   QueryEnvironment environment{4, 3};
   SmallQueryResources resources{environment.transaction};
};

TEST_F(ThreadStateContainerTest, WorkerContainersHaveAZeroedStatePerSlotBehindTheHeader) {
   unsigned slots = resources.getScheduler().getTaskSlotCount();
   ContainerGuard perWorker{resources, ThreadStateContainer::create(resources, 24, true, {})};
   ContainerGuard single{resources, ThreadStateContainer::create(resources, 24, false, {})};
   ASSERT_EQ(perWorker.container->getSlotCount(), slots);
   EXPECT_EQ(single.container->getSlotCount(), 1u);
   // Generated code reads the slot count and the slot distance from the header's first two words.
   uint64_t header[2];
   std::memcpy(header, perWorker.container, sizeof header);
   EXPECT_EQ(header[0], slots);
   EXPECT_EQ(header[1], 64u);
   const auto* first = reinterpret_cast<const uint8_t*>(perWorker.container) + 64;
   for (unsigned slot = 0; slot < slots; ++slot) {
      auto* state = static_cast<const uint8_t*>(ThreadStateContainer::accessThreadState(perWorker.container, slot));
      EXPECT_EQ(state, first + 64 * slot);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(state) % 16, 0u) << slot;
      for (int i = 0; i < 25; ++i) EXPECT_EQ(state[i], 0) << slot;
      EXPECT_FALSE(ThreadStateContainer::isThreadStateInitialized(perWorker.container, slot));
   }
   // A state of a whole cache line leaves its initialised byte to the next one.
   ContainerGuard wide{resources, ThreadStateContainer::create(resources, 64, true, {})};
   std::memcpy(header, wide.container, sizeof header);
   EXPECT_EQ(header[1], 128u);
   // Outside the scheduler's workers the caller has slot 0; a single-slot container has no other.
   EXPECT_EQ(ThreadStateContainer::getCurrentThreadStateSlot(), 0u);
   EXPECT_EQ(ThreadStateContainer::accessStateOfCurrentThread(single.container),
             ThreadStateContainer::accessThreadState(single.container, 0));
}

TEST_F(ThreadStateContainerTest, EachWorkerReachesTheStateOfItsOwnSlot) {
   ContainerGuard guard{resources, ThreadStateContainer::create(resources, sizeof(uint64_t), true, {})};
   auto task = std::make_shared<SlotCheckTask>(resources, guard.container);
   SlotCheckTask& check = *task;
   std::shared_ptr<scheduler::Task> scheduled = std::move(task);
   environment.infrastructure.getScheduler().executeTaskSet(std::move(scheduled), false);
   EXPECT_EQ(check.mismatches.load(), 0);
   uint64_t steps = 0;
   for (uint64_t slot = 0; slot < guard.container->getSlotCount(); ++slot)
      steps += *static_cast<uint64_t*>(ThreadStateContainer::accessThreadState(guard.container, slot));
   EXPECT_EQ(steps, 2000u);
}

TEST_F(ThreadStateContainerTest, EveryCallRunsTheInitialiserWithTheCallersPointerAndAnswersTheState) {
   LambdaHolder holder;
   holder.entry = reinterpret_cast<const void*>(&initializeWithCaller);
   initializerCalls = 0;
   ContainerGuard guard{resources, ThreadStateContainer::create(resources, sizeof(void*), true,
                                                                ThreadStateContainer::Initializer(Lambda(&holder)))};
   int caller = 0, other = 0;
   void* state = ThreadStateContainer::accessThreadState(guard.container, 1);
   EXPECT_EQ(ThreadStateContainer::initializeThreadState(guard.container, 1, &caller), state);
   EXPECT_EQ(*static_cast<void**>(state), &caller);
   // Setting a slot up once is the initialiser's part (the generated one tests and sets the flag behind the
   // state): the run time calls it each time and leaves the flag to it.
   EXPECT_EQ(ThreadStateContainer::initializeThreadState(guard.container, 1, &other), state);
   EXPECT_EQ(initializerCalls.load(), 2);
   EXPECT_EQ(*static_cast<void**>(state), &other);
   EXPECT_FALSE(ThreadStateContainer::isThreadStateInitialized(guard.container, 1));
   EXPECT_EQ(*static_cast<void**>(ThreadStateContainer::accessThreadState(guard.container, 0)), nullptr);

   // Without an initialiser a state is only marked; the initialised byte lies right behind it.
   ContainerGuard plain{resources, ThreadStateContainer::create(resources, sizeof(void*), false, {})};
   void* only = ThreadStateContainer::initializeThreadState(plain.container, 0, &caller);
   EXPECT_EQ(only, ThreadStateContainer::accessThreadState(plain.container, 0));
   EXPECT_TRUE(ThreadStateContainer::isThreadStateInitialized(plain.container, 0));
   EXPECT_EQ(static_cast<const char*>(only)[sizeof(void*)], 1);
   EXPECT_EQ(initializerCalls.load(), 2);
   // A pipeline without worker state has no container and no state.
   EXPECT_EQ(ThreadStateContainer::initializeThreadState(nullptr, 0, &caller), nullptr);
}

TEST_F(ThreadStateContainerTest, DestroyGivesTheBlockBackAndIgnoresNull) {
   uint64_t before = resources.memory.currentUsage();
   // Large enough for a block of its own, which the region counts at once and maps back at once.
   ThreadStateContainer* container = ThreadStateContainer::create(resources, MemoryRegion::maxSmallSize, true, {});
   EXPECT_GT(resources.memory.currentUsage(), before);
   ThreadStateContainer::destroy(resources, container);
   EXPECT_EQ(resources.memory.currentUsage(), before);
   ThreadStateContainer::destroy(resources, nullptr);
}

TEST_F(ThreadStateContainerTest, ANullContainerGivesNullStates) {
   EXPECT_EQ(ThreadStateContainer::accessStateOfCurrentThread(nullptr), nullptr);
   EXPECT_EQ(ThreadStateContainer::accessThreadState(nullptr, 0), nullptr);
}

}
}
