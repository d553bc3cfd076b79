// The single-producer single-consumer queue of the rowset prefetcher, and the output capture's bounded buffers.
#include "api/ConcurrentQueue.hpp"
#include "api/OutputCapture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

TEST(ConcurrentQueueTest, SizeMustBePowerOfTwoAndBounded) {
   // 0 and 1 are listed beside 3 and 6 because the usual bit test for powers of two, n & (n - 1),
   // lets both through.
   for (uint64_t size : {0, 1, 3, 6}) {
      try {
         nordaapi::ConcurrentQueue<int> queue(size, {});
         FAIL() << size;
      } catch (const std::invalid_argument& error) {
         EXPECT_STREQ(error.what(), "size must be greater than 1 and a power of 2");
      }
   }
   try {
      // 2^61 is itself a power of two, so it gets past the first check and meets the upper limit.
      nordaapi::ConcurrentQueue<int> queue(uint64_t{1} << 61, {});
      FAIL();
   } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "size too large");
   }
}

TEST(ConcurrentQueueTest, SizeTwoHoldsOneItemAndStopEndsWaitingPush) {
   std::atomic<bool> stop{false};
   nordaapi::ConcurrentQueue<std::unique_ptr<int>> queue(2, [&] { return stop.load(); });
   EXPECT_TRUE(queue.push(std::make_unique<int>(1)));
   // The one item already fills the queue, and nothing is popped before the join, so this push
   // fails whether stop is set before or during its wait. Popping earlier could free the slot and
   // let it succeed.
   std::thread producer([&] { EXPECT_FALSE(queue.push(std::make_unique<int>(2))); });
   stop = true;
   producer.join();
   std::unique_ptr<int> item;
   // Stopping does not discard what was queued: the item still comes out, and the next pop on the
   // empty queue returns false instead of waiting.
   EXPECT_TRUE(queue.tryPop(item));
   EXPECT_EQ(*item, 1);
   EXPECT_FALSE(queue.pop(item));
}

TEST(ConcurrentQueueTest, ItemsArriveInOrderAcrossThreads) {
   nordaapi::ConcurrentQueue<std::unique_ptr<int>> queue(4, {});
   std::thread producer([&] {
      for (int i = 0; i < 10000; ++i) queue.push(std::make_unique<int>(i));
      // A null pointer marks the end, since pop itself returns true for it and the loop stops on
      // the empty item.
      queue.push(nullptr);
   });
   std::unique_ptr<int> item;
   int expected = 0;
   while (queue.pop(item) && item) EXPECT_EQ(*item, expected++);
   producer.join();
   EXPECT_EQ(expected, 10000);
}

TEST(OutputCaptureTest, KeepsTheLastBytesOfEachStream) {
   nordaapi::OutputCapture capture;
   EXPECT_EQ(capture.text(), "");
   std::string written(20000, 'a');
   // The period of 26 makes a wrong cut visible: the kept tail starts at 20000 - 16384 = 3616,
   // which is the letter 'c'.
   for (size_t i = 0; i < written.size(); ++i) written[i] = static_cast<char>('a' + i % 26);
   ASSERT_EQ(::write(capture.stderrWriteEnd(), written.data(), written.size()), static_cast<ssize_t>(written.size()));
   capture.closeWriteEnds();
   std::string expected = "Child process' stderr:\n" + written.substr(20000 - 16384) + "\n";
   // The reader drains the pipe on its own thread; wait for it with a deadline.
   auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
   while (capture.text() != expected && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
   EXPECT_EQ(capture.text(), expected);
}

}
