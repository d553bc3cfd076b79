// Tests of the Multiplexer: task ids, periodic and one-shot firings, failing tasks, stopping and joining.
#include "infra/parallel/Multiplexer.hpp"

#include "ParallelTestSupport.hpp"

#include "infra/util/RuntimeException.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace norda {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Counts its firings and its destruction; answers with the given result, or throws.
class ProbeTask : public AsyncTask {
   public:
   // Kept outside the task, because the Multiplexer owns and destroys the task while the test goes
   // on reading the figures. They are atomic since network threads write them.
   struct Counters {
      std::atomic<int> runs{0};
      std::atomic<int> failures{0};
      std::atomic<int> destroyed{0};
      std::atomic<scheduler::ThreadHandle*> destroyedOn{nullptr};
   };

   ProbeTask(Counters& counters, Result result, bool throws = false, const char* name = "probe")
      : counters(counters), result(result), throws(throws), name(name) {}
   ~ProbeTask() override {
      // Stored before the count goes up, so a test that has seen the count sees the thread handle
      // as well.
      counters.destroyedOn = scheduler::currentThreadHandle();
      ++counters.destroyed;
   }

   Result run() override {
      // Counted before the throw, so a failing firing shows up as a run.
      ++counters.runs;
      if (throws) throw RuntimeException(makeSqlstate("XX000"), LocalizedString::fromText("probe failed"));
      return result;
   }
   void onFailure() override { ++counters.failures; }
   const char* getName() override { return name; }

   private:
   Counters& counters;
   Result result;
   bool throws;
   const char* name;
};

// Counts into variables of the test, which can be read after the Multiplexer that owns the
// callback is gone.
class CountingCallback : public AsioContinuationCallback {
   public:
   CountingCallback(std::atomic<int>& started, std::atomic<int>& finished) : started(started), finished(finished) {}
   void continuationStarted() override { ++started; }
   void continuationFinished() override { ++finished; }

   private:
   std::atomic<int>& started;
   std::atomic<int>& finished;
};

// Stops and joins the Multiplexer before it is destroyed, as the server does.
struct RunningMultiplexer {
   explicit RunningMultiplexer(unsigned threads, std::unique_ptr<AsioContinuationCallback> callback = nullptr) {
      multiplexer.startMultiplexerThreads(threads, std::move(callback));
   }
   // stop() has to come before join(), which waits for threads that would otherwise keep running.
   ~RunningMultiplexer() {
      multiplexer.stop();
      multiplexer.join();
   }
   Multiplexer multiplexer;
};

TEST(Multiplexer, TaskIdsCountFromOne) {
   Multiplexer multiplexer;
   ProbeTask::Counters counters;
   // No threads are started, so the test sees just the numbering: both ways of adding a task draw
   // from the same sequence.
   EXPECT_EQ(multiplexer.addTask(std::make_unique<ProbeTask>(counters, AsyncTask::Result{0ms, false}), 1h), 1u);
   EXPECT_EQ(multiplexer.addPeriodicTask([] {}, "second", 1h), 2u);
}

TEST(Multiplexer, PeriodicTaskFiresAgainAndAgain) {
   RunningMultiplexer running(2);
   std::atomic<int> runs{0};
   running.multiplexer.addPeriodicTask([&] { ++runs; }, "repeat", 1ms);
   EXPECT_TRUE(waitUntil([&] { return runs.load() >= 5; }));
}

TEST(Multiplexer, PeriodicRunsNeverOverlap) {
   // Four threads and an interval of 0 give a second run every chance to start while one is still
   // going.
   RunningMultiplexer running(4);
   std::atomic<int> inside{0};
   std::atomic<int> overlaps{0};
   std::atomic<int> runs{0};
   running.multiplexer.addPeriodicTask(
      [&] {
         // fetch_add returns the value before the increment, so anything but 0 means another run
         // is inside. The sleep that follows widens the window in which an overlap would be
         // caught.
         if (inside.fetch_add(1) != 0) ++overlaps;
         std::this_thread::sleep_for(1ms);
         --inside;
         ++runs;
      },
      "exclusive", 0ms);
   EXPECT_TRUE(waitUntil([&] { return runs.load() >= 20; }));
   EXPECT_EQ(overlaps.load(), 0);
}

TEST(Multiplexer, OneShotTaskIsDestroyedOnANetworkThreadAfterItsFiring) {
   RunningMultiplexer running(1);
   ProbeTask::Counters counters;
   running.multiplexer.addTask(std::make_unique<ProbeTask>(counters, AsyncTask::Result{0ms, false}), 0ms);
   // Destruction is the last step of a one-shot task, so once it is counted the run count and the
   // thread handle are settled.
   ASSERT_TRUE(waitUntil([&] { return counters.destroyed.load() == 1; }));
   EXPECT_EQ(counters.runs.load(), 1);
   ASSERT_NE(counters.destroyedOn.load(), nullptr);
   EXPECT_EQ(counters.destroyedOn.load()->type, scheduler::ThreadInformation::Type::Multiplexer);
}

TEST(Multiplexer, RepeatingTaskUsesTheDelayItReturns) {
   RunningMultiplexer running(1);
   ProbeTask::Counters counters;
   // The 0 ms passed to addTask delays the first firing alone; the later ones follow the 1 ms in
   // the result. The same object fires again and again, hence no destruction is counted.
   running.multiplexer.addTask(std::make_unique<ProbeTask>(counters, AsyncTask::Result{1ms, true}), 0ms);
   EXPECT_TRUE(waitUntil([&] { return counters.runs.load() >= 3; }));
   EXPECT_EQ(counters.destroyed.load(), 0);
}

TEST(Multiplexer, ThrowingTaskIsDroppedAndTheLoopGoesOn) {
   test::LogCapture capture;
   RunningMultiplexer running(1);
   ProbeTask::Counters thrower;
   // The result asks for a repeat, but run() throws before returning it, so the task must be
   // dropped after a single run.
   running.multiplexer.addTask(std::make_unique<ProbeTask>(thrower, AsyncTask::Result{1ms, true}, true), 0ms);
   ASSERT_TRUE(waitUntil([&] { return thrower.destroyed.load() == 1; }));
   EXPECT_EQ(thrower.runs.load(), 1);

   // The only network thread still runs tasks.
   std::atomic<int> runs{0};
   // There is one network thread, so these firings prove that the exception did not end its loop.
   running.multiplexer.addPeriodicTask([&] { ++runs; }, "after", 1ms);
   EXPECT_TRUE(waitUntil([&] { return runs.load() >= 3; }));

   auto record = capture.only("async-task-error");
   const JSONNode* value = record->tryFindChild("v");
   ASSERT_NE(value, nullptr);
   EXPECT_EQ(value->tryFindChild("name")->readString(), "probe");
   // The first task added to this Multiplexer, hence id 1.
   EXPECT_EQ(value->tryFindChild("task-id")->readInt(), 1);
   EXPECT_NE(value->tryFindChild("exception"), nullptr);
}

TEST(Multiplexer, ThrowingWorkOfAPeriodicTaskEndsOnlyThatTask) {
   RunningMultiplexer running(1);
   std::atomic<int> failing{0};
   std::atomic<int> healthy{0};
   running.multiplexer.addPeriodicTask(
      [&] {
         // Counted before the throw, so a final count of 1 means that the work was not called
         // again.
         ++failing;
         throw std::runtime_error("periodic failure");
      },
      "failing", 1ms);
   running.multiplexer.addPeriodicTask([&] { ++healthy; }, "healthy", 1ms);
   // Five firings of the healthy task at the same interval leave the failing one time to fire
   // again if it were still registered.
   EXPECT_TRUE(waitUntil([&] { return healthy.load() >= 5; }));
   EXPECT_EQ(failing.load(), 1);
}

TEST(Multiplexer, TaskAddedBeforeTheThreadsFiresOnceTheyRun) {
   Multiplexer multiplexer;
   std::atomic<int> runs{0};
   multiplexer.addPeriodicTask([&] { ++runs; }, "early", 1ms);
   std::this_thread::yield();
   // Nothing can have fired, however long the interval has passed: tasks run on network threads,
   // and none exists yet.
   EXPECT_EQ(runs.load(), 0);
   multiplexer.startMultiplexerThreads(1, nullptr);
   EXPECT_TRUE(waitUntil([&] { return runs.load() >= 1; }));
   multiplexer.stop();
   multiplexer.join();
}

TEST(Multiplexer, StopBeforeStartLetsTheThreadsEndAtOnce) {
   Multiplexer multiplexer;
   multiplexer.stop();
   // The earlier stop() must be remembered. If starting the threads cleared it, the join() below
   // would never return.
   multiplexer.startMultiplexerThreads(3, nullptr);
   multiplexer.join();
   EXPECT_TRUE(multiplexer.enumerateThreads().empty());
   // Both are idempotent.
   multiplexer.stop();
   multiplexer.join();
}

TEST(Multiplexer, StopFromATaskReleasesJoin) {
   Multiplexer multiplexer;
   // Here stop() runs on a network thread while the test's thread waits in join(). It therefore
   // must not wait for the threads itself, or the caller would wait for its own end.
   multiplexer.addPeriodicTask([&] { multiplexer.stop(); }, "graceful-shutdown", 1ms);
   multiplexer.startMultiplexerThreads(2, nullptr);
   multiplexer.join();
   EXPECT_TRUE(multiplexer.enumerateThreads().empty());
}

TEST(Multiplexer, NetworkThreadsAreListedAsMultiplexerThreads) {
   RunningMultiplexer running(3);
   // The list follows the order of the slots, which count from 0.
   auto threads = running.multiplexer.enumerateThreads();
   ASSERT_EQ(threads.size(), 3u);
   for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(threads[i].slot, i);
      EXPECT_EQ(threads[i].type, scheduler::ThreadInformation::Type::Multiplexer);
   }
}

TEST(Multiplexer, EveryFiringIsAccountedWithTheCallback) {
   std::atomic<int> started{0};
   std::atomic<int> finished{0};
   std::atomic<int> runs{0};
   {
      RunningMultiplexer running(2, std::make_unique<CountingCallback>(started, finished));
      EXPECT_NE(running.multiplexer.getContinuationCallback(), nullptr);
      running.multiplexer.addPeriodicTask([&] { ++runs; }, "accounted", 1ms);
      ASSERT_TRUE(waitUntil([&] { return runs.load() >= 3; }));
   }
   EXPECT_GE(started.load(), 3);
   // Holds only after the scope above has joined the threads. During a firing the started count is
   // one ahead.
   EXPECT_EQ(started.load(), finished.load());
}

TEST(Multiplexer, DestructionDestroysEveryTaskOnceWithoutRunningIt) {
   ProbeTask::Counters first;
   ProbeTask::Counters second;
   {
      Multiplexer multiplexer;
      // This task is due at once and the next in an hour, but without threads neither runs. The
      // destructor must release both, and that is no failure, so onFailure() is not called.
      multiplexer.addTask(std::make_unique<ProbeTask>(first, AsyncTask::Result{0ms, true}), 0ms);
      multiplexer.addTask(std::make_unique<ProbeTask>(second, AsyncTask::Result{0ms, true}), 1h);
   }
   EXPECT_EQ(first.destroyed.load(), 1);
   EXPECT_EQ(second.destroyed.load(), 1);
   EXPECT_EQ(first.runs.load() + second.runs.load(), 0);
   EXPECT_EQ(first.failures.load() + second.failures.load(), 0);
}

TEST(Multiplexer, IOContextRunsOtherHandlersToo) {
   RunningMultiplexer running(1);
   std::atomic<bool> ran{false};
   // A handler posted straight to the loop is no task of the Multiplexer, yet the same threads
   // must run it.
   boost::asio::post(running.multiplexer.getIOContext(), [&] { ran = true; });
   EXPECT_TRUE(waitUntil([&] { return ran.load(); }));
}

TEST(Multiplexer, ConnectionsTakeTheLoopsOfTheThreadsAfterTheFirstInTurn) {
   {
      // Without threads after the first, connections share its loop.
      RunningMultiplexer single(1);
      EXPECT_EQ(&single.multiplexer.getConnectionContext(), &single.multiplexer.getIOContext());
   }
   // Three threads mean one first loop and two for connections. The calls below therefore return
   // the two connection loops and then the first of them again.
   RunningMultiplexer running(3);
   Multiplexer& multiplexer = running.multiplexer;
   boost::asio::io_context* first = &multiplexer.getConnectionContext();
   boost::asio::io_context* second = &multiplexer.getConnectionContext();
   EXPECT_NE(first, &multiplexer.getIOContext());
   EXPECT_NE(second, &multiplexer.getIOContext());
   EXPECT_NE(first, second);
   EXPECT_EQ(&multiplexer.getConnectionContext(), first);
   // Each loop runs on a network thread of its own, and work posted there stays on that loop.
   std::atomic<std::thread::id> threads[2];
   std::atomic<boost::asio::io_context*> posting[2] = {nullptr, nullptr};
   boost::asio::io_context* loops[2] = {first, second};
   for (int i = 0; i < 2; ++i)
      boost::asio::post(*loops[i], [&, i] {
         // The thread id is stored before the loop's address, so waiting for both addresses is
         // enough to read both ids.
         threads[i] = std::this_thread::get_id();
         posting[i] = &multiplexer.getPostingContext();
      });
   ASSERT_TRUE(waitUntil([&] { return posting[0].load() && posting[1].load(); }));
   EXPECT_NE(threads[0].load(), threads[1].load());
   EXPECT_EQ(posting[0].load(), first);
   EXPECT_EQ(posting[1].load(), second);
   // Off the network threads, posted work goes to the connection loops in turn.
   boost::asio::io_context* elsewhere = &multiplexer.getPostingContext();
   // Either loop will do, as the test does not rely on whose turn it is.
   EXPECT_TRUE(elsewhere == first || elsewhere == second);
}

TEST(Multiplexer, StopEndsTheThreadsOfEveryLoop) {
   Multiplexer multiplexer;
   multiplexer.startMultiplexerThreads(3, nullptr);
   std::atomic<int> ran{0};
   // Two calls in turn reach both connection loops, so both are known to be running before stop()
   // is called.
   for (int i = 0; i < 2; ++i) boost::asio::post(multiplexer.getConnectionContext(), [&] { ++ran; });
   ASSERT_TRUE(waitUntil([&] { return ran.load() == 2; }));
   multiplexer.stop();
   // Returns only once the threads of all three loops have ended.
   multiplexer.join();
   EXPECT_TRUE(multiplexer.enumerateThreads().empty());
}

// The work time is compared with the threshold, both in milliseconds. The repeat flag decides
// whether the task is queued again or removed, and with it which timing the record carries.
struct SlowTaskCase {
   const char* name;
   int64_t thresholdMs;
   int64_t workMs;
   bool repeat;
   bool logged;
};

void PrintTo(const SlowTaskCase& c, std::ostream* out) { *out << c.name; }

class SlowTaskRecord : public testing::TestWithParam<SlowTaskCase> {};

TEST_P(SlowTaskRecord, IsWrittenOnlyWhenTheFiringReachedTheThreshold) {
   const SlowTaskCase& c = GetParam();
   test::LogCapture capture;
   // Set before the Multiplexer starts and restored after its threads have ended, so every firing
   // in between is measured against this threshold.
   test::ScopedSetting<std::chrono::milliseconds> threshold(asyncTaskSlowThreshold, std::chrono::milliseconds(c.thresholdMs));
   ProbeTask::Counters counters;
   {
      RunningMultiplexer running(1);
      class SleepingTask : public ProbeTask {
         public:
         SleepingTask(Counters& counters, Result result, int64_t workMs) : ProbeTask(counters, result), workMs(workMs) {}
         Result run() override {
            // Sleeps before the base class counts the run, so a run count of 1 means that the slow
            // part is over.
            std::this_thread::sleep_for(std::chrono::milliseconds(workMs));
            return ProbeTask::run();
         }

         private:
         int64_t workMs;
      };
      // With a delay of an hour, a repeating task fires once during the test and leaves one record
      // at most.
      running.multiplexer.addTask(
         std::make_unique<SleepingTask>(counters, AsyncTask::Result{1h, c.repeat}, c.workMs), 0ms);
      ASSERT_TRUE(waitUntil([&] { return counters.runs.load() == 1; }));
      // The record is written when the firing ends: after the removal of a one-shot task,
      // and, for a repeating one, by the time a task registered after it has fired.
      running.multiplexer.addTask(
         std::make_unique<ProbeTask>(counters, AsyncTask::Result{0ms, false}, false, "marker"), 0ms);
      // The marker is destroyed in both cases. A one-shot probe is destroyed too, which makes 2,
      // while a repeating one waits for its next firing, which leaves 1. The single network thread
      // keeps the marker behind the probe.
      ASSERT_TRUE(waitUntil([&] { return counters.destroyed.load() >= (c.repeat ? 1 : 2); }));
   }
   // Read after the threads have been joined, so no record can still be on its way.
   auto records = capture.records("async-task-slow");
   // Only the probe's firing counts; the marker may be slow on a busy machine.
   std::erase_if(records, [](const auto& record) {
      const JSONNode* value = record->tryFindChild("v");
      return !value || !value->tryFindChild("name") || value->tryFindChild("name")->readString() != "probe";
   });
   if (!c.logged) {
      EXPECT_TRUE(records.empty());
      return;
   }
   ASSERT_EQ(records.size(), 1u);
   const JSONNode* value = records[0]->tryFindChild("v");
   ASSERT_NE(value, nullptr);
   EXPECT_EQ(value->tryFindChild("name")->readString(), "probe");
   EXPECT_NE(value->tryFindChild("elapsed-dispatch"), nullptr);
   // Exactly one of the two timings is present: a repeating task is queued again, a one-shot task
   // is removed from the map.
   EXPECT_EQ(value->tryFindChild("elapsed-re-enqueue") != nullptr, c.repeat);
   EXPECT_EQ(value->tryFindChild("elapsed-remove-from-map") != nullptr, !c.repeat);
   ASSERT_NE(value->tryFindChild("elapsed"), nullptr);
   // The record gives seconds, so 60 ms of work must show as at least 0.06.
   EXPECT_GE(value->tryFindChild("elapsed")->readDouble(), static_cast<double>(c.workMs) / 1000.0);
}

// The slow cases work 60 ms against a threshold of 50 ms. The fast one does no work against a
// threshold of ten minutes, so even a heavily loaded machine should not write a record for it.
INSTANTIATE_TEST_SUITE_P(Multiplexer, SlowTaskRecord,
   testing::Values(SlowTaskCase{"SlowOneShot", 50, 60, false, true}, SlowTaskCase{"SlowRepeating", 50, 60, true, true},
      SlowTaskCase{"FastBelowThreshold", 600000, 0, false, false}),
   [](const testing::TestParamInfo<SlowTaskCase>& info) { return std::string(info.param.name); });

}
}
