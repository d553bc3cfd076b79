// Tests of the thread pool: handle slots and addresses, thread start-up, reuse of inactive handles, joining.
#include "infra/osdep/ThreadPool.hpp"

#include "infra/osdep/Thread.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace norda {
namespace {

using scheduler::ThreadHandle;
using scheduler::ThreadInformation;
using Type = ThreadInformation::Type;
using State = ThreadInformation::State;

// Polls every millisecond and gives up after 60 seconds with false, so that the caller can assert
// on the result instead of hanging. The steady clock keeps the deadline unaffected by changes to
// the system time.
bool waitUntil(const std::function<bool()>& condition) {
   auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
   while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   }
   return true;
}

TEST(ThreadPool, EmptyPoolHasNoThreadsAndJoinsAtOnce) {
   ThreadPool pool;
   EXPECT_TRUE(pool.enumerateThreads().empty());
   pool.joinAll();
   // Joining an empty pool must leave it usable, with numbering still at slot 0.
   ThreadHandle* first = pool.spawnThread(Type::Job, [] {});
   EXPECT_EQ(first->slot, 0u);
}

TEST(ThreadPool, ThreadSeesItsHandleAndRunsOnALargeStack) {
   ThreadPool pool;
   std::atomic<ThreadHandle*> seen{nullptr};
   std::atomic<size_t> stackSize{0};
   std::atomic<bool> guardFree{false};
   ThreadHandle* handle = pool.spawnThread(Type::Multiplexer, [&] {
      pthread_attr_t attributes;
      // This reads the attributes of the running thread, not the ones requested for it. If the
      // call fails, stackSize stays 0 and the size check below fails.
      if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
         size_t size = 0;
         pthread_attr_getstacksize(&attributes, &size);
         pthread_attr_destroy(&attributes);
         stackSize = size;
      }
      // The pool marked the stack base before the work began.
      guardFree = !Thread::isStackOverflowImminent(0);
      seen = scheduler::currentThreadHandle();
   });
   // The work writes to locals captured by reference, so it has to be finished before they are
   // read.
   pool.joinAll();
   // Only the address is compared, as joinAll has already emptied the pool.
   EXPECT_EQ(seen.load(), handle);
   EXPECT_GE(stackSize.load(), size_t{8} * 1024 * 1024);
   EXPECT_TRUE(guardFree.load());
   // The test's own thread was not started by the pool and therefore has no handle, even after
   // spawning one.
   EXPECT_EQ(scheduler::currentThreadHandle(), nullptr);
}

TEST(ThreadPool, ThreadIsNamedAfterTypeAndSlot) {
   ThreadPool pool;
   // This thread takes slot 0, so the next one must carry the number 1 in its name.
   pool.spawnThread(Type::Job, [] {});
   std::string name;
   pool.spawnThread(Type::Job, [&] {
      char buffer[32] = {};
      pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
      // A plain string is enough here: joining the thread orders this write before the read below.
      name = buffer;
   });
   pool.joinAll();
   EXPECT_EQ(name, "job worker 1");
}

TEST(ThreadPool, TaskSlotDependsOnTheType) {
   struct Case {
      Type type;
      int32_t taskSlot;
   };
   // Each case gets a fresh pool, so that exactly one thread is listed and it is the one just
   // spawned.
   for (Case c : {Case{Type::Task, -1}, Case{Type::Job, 0}, Case{Type::Multiplexer, 0}}) {
      ThreadPool pool;
      ThreadHandle* handle = pool.spawnThread(c.type, [] {});
      EXPECT_EQ(handle->taskSlot, c.taskSlot) << ThreadInformation::typeName(c.type);
      auto threads = pool.enumerateThreads();
      ASSERT_EQ(threads.size(), 1u);
      EXPECT_EQ(threads[0].type, c.type);
      // Work that does not change it leaves the thread idle.
      EXPECT_EQ(threads[0].state, State::Idle);
   }
}

// Slots 0 to 31 fill the first block, and the handle with slot 32 is the first of the second.
TEST(ThreadPool, TheThirtyThirdHandleOpensASecondBlock) {
   ThreadPool pool;
   std::vector<ThreadHandle*> handles;
   for (int i = 0; i < 33; ++i) handles.push_back(pool.spawnThread(Type::Job, [] {}));
   EXPECT_EQ(handles.back()->slot, 32u);
   std::vector<ThreadHandle*> visited;
   pool.forEachThread([&](ThreadHandle& handle) { visited.push_back(&handle); });
   // Comparing pointers shows two things at once: the visit follows slot order, and handles given
   // out earlier keep their addresses when another block is opened.
   EXPECT_EQ(visited, handles);
   auto threads = pool.enumerateThreads();
   ASSERT_EQ(threads.size(), 33u);
   for (uint32_t i = 0; i < 33; ++i) EXPECT_EQ(threads[i].slot, i);
}

TEST(ThreadPool, ReusingSpawnRestartsTheFirstInactiveHandle) {
   ThreadPool pool;
   std::vector<ThreadHandle*> handles;
   for (int i = 0; i < 4; ++i)
      handles.push_back(pool.spawnThread(Type::Job, [i] {
         // Only the third thread marks itself inactive. The others stay idle after their work,
         // which leaves exactly one handle that can be reused.
         if (i == 2) scheduler::currentThreadHandle()->state = State::Inactive;
      }));
   // The worker sets its state in its own time. Without this wait the pool might find no inactive
   // handle yet and append slot 4 instead.
   ASSERT_TRUE(waitUntil([&] { return handles[2]->state.load() == State::Inactive; }));

   std::atomic<ThreadHandle*> rerun{nullptr};
   // The type argument only applies to a new handle.
   ThreadHandle* reused = pool.spawnOrReuseThread(Type::Task, [&] { rerun = scheduler::currentThreadHandle(); });
   EXPECT_EQ(reused, handles[2]);
   EXPECT_EQ(reused->slot, 2u);
   EXPECT_EQ(reused->type, Type::Job);
   // The count stays at 4, because reuse restarts a handle and does not add one.
   EXPECT_EQ(pool.enumerateThreads().size(), 4u);
   // Waits until the new work has run, and checks that it saw the reused handle as its own.
   ASSERT_TRUE(waitUntil([&] { return rerun.load() == handles[2]; }));

   // The rerun work does not mark itself inactive, so no handle is left to reuse. A fifth one is
   // appended, and this time the type argument takes effect.
   ThreadHandle* appended = pool.spawnOrReuseThread(Type::Task, [] {});
   EXPECT_EQ(appended->slot, 4u);
   EXPECT_EQ(appended->type, Type::Task);
}

TEST(ThreadPool, JoinAllEmptiesThePool) {
   ThreadPool pool;
   // Atomic because three threads increment it, possibly at the same time.
   std::atomic<int> ran{0};
   for (int i = 0; i < 3; ++i) pool.spawnThread(Type::Job, [&] { ++ran; });
   pool.joinAll();
   EXPECT_EQ(ran.load(), 3);
   EXPECT_TRUE(pool.enumerateThreads().empty());
   // Slot numbers start over once the pool has been emptied.
   EXPECT_EQ(pool.spawnThread(Type::Job, [] {})->slot, 0u);
}

TEST(ThreadInformation, DisplayNames) {
   // The names are C strings, so their contents are compared and not their addresses.
   EXPECT_STREQ(ThreadInformation::typeName(Type::Task), "task");
   EXPECT_STREQ(ThreadInformation::typeName(Type::Job), "job");
   EXPECT_STREQ(ThreadInformation::typeName(Type::Multiplexer), "multiplexer");
   EXPECT_STREQ(ThreadInformation::stateName(State::Inactive), "inactive");
   EXPECT_STREQ(ThreadInformation::stateName(State::Idle), "idle");
   EXPECT_STREQ(ThreadInformation::stateName(State::Busy), "busy");
   EXPECT_STREQ(ThreadInformation::stateName(State::LastJob), "last-job");
}

}
}
