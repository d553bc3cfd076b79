// Counted handles on one value per key, and construction and destruction racing with acquisitions.
#include "rts/cluster/SingletonRegistry.hpp"

#include "test/infra/util/WaitTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace norda {
namespace {

// Opened once; waiting on it gives up after the test deadline, so a fault fails instead of hanging.
class Gate {
   public:
   void open() {
      std::lock_guard lock(mutex);
      isOpen = true;
      changed.notify_all();
   }
   bool wait() {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, test::progressTimeout, [&] { return isOpen; });
   }

   private:
   std::mutex mutex;
   std::condition_variable changed;
   bool isOpen = false;
};

// Joins on every way out of the test.
class Worker {
   public:
   template <typename F>
   explicit Worker(F&& f) : thread(std::forward<F>(f)) {}
   ~Worker() {
      if (thread.joinable()) thread.join();
   }
   void join() { thread.join(); }

   private:
   std::thread thread;
};

struct Events {
   std::atomic<int> constructed{0};
   std::atomic<int> destroyed{0};
   // Destructors that have begun.
   std::atomic<int> destroying{0};
   Gate* constructionGate = nullptr;
   Gate* destructionGate = nullptr;
   std::atomic<bool> failConstruction{false};
};

class Probe {
   public:
   Probe(Events& events, int generation) : events(events), generation(generation) {
      if (events.failConstruction) throw std::runtime_error("construction failed");
      if (events.constructionGate) {
         EXPECT_TRUE(events.constructionGate->wait());
      }
      ++events.constructed;
   }
   ~Probe() {
      ++events.destroying;
      if (events.destructionGate) {
         EXPECT_TRUE(events.destructionGate->wait());
      }
      ++events.destroyed;
   }
   Events& events;
   int generation;
};

using Registry = SingletonRegistry<std::string, Probe>;

TEST(SingletonRegistry, OneValuePerKeyLivesAsLongAsItsHandles) {
   Registry registry;
   Events events;
   Registry::Handle first = registry.acquire("a", events, 1);
   Registry::Handle second = registry.acquire("a", events, 2);
   Registry::Handle copy = first;
   EXPECT_EQ(first->generation, 1);
   EXPECT_EQ(&*second, &*first);
   EXPECT_TRUE(copy == first);
   EXPECT_EQ(copy.key(), "a");
   EXPECT_EQ(registry.countHandles("a"), 3u);
   EXPECT_EQ(events.constructed, 1);

   first.release();
   second = Registry::Handle();
   EXPECT_TRUE(first.empty());
   EXPECT_EQ(registry.countHandles("a"), 1u);
   EXPECT_EQ(events.destroyed, 0);
   copy.release();
   EXPECT_EQ(events.destroyed, 1);
   EXPECT_EQ(registry.countHandles("a"), 0u);

   // A fresh slot and a fresh value.
   Registry::Handle again = registry.acquire("a", events, 3);
   EXPECT_EQ(again->generation, 3);
   EXPECT_EQ(events.constructed, 2);
}

TEST(SingletonRegistry, ConcurrentAcquirersShareOneConstruction) {
   Registry registry;
   Events events;
   Gate gate;
   events.constructionGate = &gate;
   Registry::Handle inWorker;
   Worker worker([&] { inWorker = registry.acquire("a", events, 1); });
   // The worker is building; a second acquirer counts itself and waits for it.
   ASSERT_TRUE(test::waitUntil([&] { return registry.countHandles("a") == 1; }));
   Worker second([&] {
      Registry::Handle handle = registry.acquire("a", events, 2);
      EXPECT_EQ(handle->generation, 1);
   });
   ASSERT_TRUE(test::waitUntil([&] { return registry.countHandles("a") == 2; }));
   gate.open();
   worker.join();
   second.join();
   EXPECT_EQ(events.constructed, 1);
   EXPECT_EQ(registry.countHandles("a"), 1u);
}

TEST(SingletonRegistry, AnAcquirerDuringTheLastReleaseBuildsAnew) {
   Registry registry;
   Events events;
   Gate gate;
   Registry::Handle last = registry.acquire("a", events, 1);
   events.destructionGate = &gate;
   Worker releaser([&] { last.release(); });
   ASSERT_TRUE(test::waitUntil([&] { return events.destroying == 1; }));
   Registry::Handle fresh;
   Worker acquirer([&] { fresh = registry.acquire("a", events, 2); });
   ASSERT_TRUE(test::waitUntil([&] { return registry.countHandles("a") == 2; }));
   EXPECT_EQ(events.constructed, 1);
   gate.open();
   releaser.join();
   acquirer.join();
   EXPECT_EQ(events.destroyed, 1);
   EXPECT_EQ(events.constructed, 2);
   EXPECT_EQ(fresh->generation, 2);
   EXPECT_EQ(registry.countHandles("a"), 1u);
}

TEST(SingletonRegistry, DestructionsOfDifferentKeysRunSideBySide) {
   Registry registry;
   Events eventsA, eventsB;
   Gate gateA, gateB;
   Registry::Handle a = registry.acquire("a", eventsA, 1);
   Registry::Handle b = registry.acquire("b", eventsB, 1);
   eventsA.destructionGate = &gateA;
   eventsB.destructionGate = &gateB;
   Worker releaseA([&] { a.release(); });
   Worker releaseB([&] { b.release(); });
   // Both destructors wait at their gates at once, and neither holds the registry's mutex.
   ASSERT_TRUE(test::waitUntil([&] { return eventsA.destroying == 1 && eventsB.destroying == 1; }));
   Registry::Handle c = registry.acquire("c", eventsA, 7);
   EXPECT_EQ(c->generation, 7);
   gateA.open();
   gateB.open();
   releaseA.join();
   releaseB.join();
   EXPECT_EQ(eventsA.destroyed, 1);
   EXPECT_EQ(eventsB.destroyed, 1);
}

TEST(SingletonRegistry, AFailedConstructionLeavesNoSlot) {
   Registry registry;
   Events events;
   events.failConstruction = true;
   EXPECT_THROW(registry.acquire("a", events, 1), std::runtime_error);
   EXPECT_EQ(registry.countHandles("a"), 0u);
   events.failConstruction = false;
   Registry::Handle handle = registry.acquire("a", events, 2);
   EXPECT_EQ(handle->generation, 2);
   EXPECT_EQ(registry.countHandles("a"), 1u);
}

}
}
