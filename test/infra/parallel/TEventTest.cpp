// Tests of the manual-reset event with callbacks.
#include "infra/parallel/TEvent.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace norda {
namespace {

// A limit of 0 only polls: it fails at once while the event is unset. Repeated successful waits
// show that a wait does not use up the set state.
TEST(TEvent, StaysSetForEveryWaiterUntilReset) {
   TEvent event;
   EXPECT_FALSE(event.IsSet());
   EXPECT_FALSE(event.WaitFor(0));
   event.Set();
   EXPECT_TRUE(event.IsSet());
   EXPECT_TRUE(event.WaitFor(0));
   EXPECT_TRUE(event.WaitFor(0));
   EXPECT_TRUE(event.Wait());
   event.Reset();
   EXPECT_FALSE(event.IsSet());
   EXPECT_FALSE(event.WaitFor(1));
}

TEST(TEvent, CanStartSet) {
   TEvent event(true);
   EXPECT_TRUE(event.IsSet());
}

TEST(TEvent, WaitWithoutLimitEndsWhenAnotherThreadSets) {
   // 2^32 - 1 and above, and -1 (whose low 32 bits are 2^32 - 1), wait without limit.
   for (int64_t milliseconds : {int64_t(4294967295), int64_t(1) << 40, int64_t(-1)}) {
      // Set may come before or after the waiter starts to wait. Either order must end the wait
      // with true, as the event stays set.
      TEvent event;
      std::atomic<bool> result{false};
      std::thread waiter([&] { result = event.WaitFor(milliseconds); });
      event.Set();
      waiter.join();
      EXPECT_TRUE(result) << milliseconds;
   }
}

// A second callback under a key in use replaces the first instead of joining it, so only `second`
// is counted.
TEST(TEvent, AddingUnderTheSameKeyKeepsTheSecondCallback) {
   TEvent event;
   int first = 0, second = 0;
   event.AddCallback(7, [&] { ++first; });
   event.AddCallback(7, [&] { ++second; });
   event.Set();
   EXPECT_EQ(first, 0);
   EXPECT_EQ(second, 1);
}

TEST(TEvent, RemovedCallbacksAreNotCalledAndUnknownKeysAreNoError) {
   TEvent event;
   int calls = 0;
   event.AddCallback(1, [&] { ++calls; });
   event.RemoveCallback(1);
   event.RemoveCallback(99);
   event.Set();
   EXPECT_EQ(calls, 0);
   // Reset calls nothing either.
   event.AddCallback(2, [&] { ++calls; });
   event.Reset();
   EXPECT_EQ(calls, 0);
}

TEST(TEvent, CallbackMayChangeTheCallbacksOfItsEvent) {
   TEvent event;
   int selfCalls = 0, addedCalls = 0;
   // The callback goes on using its captured references after removing itself, so Set must keep
   // the running functor alive until it returns. It also must not be calling it in a way that
   // makes adding or removing callbacks block.
   event.AddCallback(1, [&] {
      ++selfCalls;
      event.RemoveCallback(1);
      event.AddCallback(3, [&] { ++addedCalls; });
   });
   event.Set();
   EXPECT_EQ(selfCalls, 1);
   // A callback added during Set runs from the next Set on.
   EXPECT_EQ(addedCalls, 0);
   event.Set();
   EXPECT_EQ(selfCalls, 1);
   EXPECT_EQ(addedCalls, 1);
}

}
}
