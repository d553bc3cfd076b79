// Tests of the shutdown on SIGINT and SIGTERM: the records, the draining limit, the grace period, signals during
// start-up and after teardown.
#include "infra/net/ServerShutdownHandler.hpp"

#include "infra/net/ConnectionRegistry.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/Setting.hpp"
#include "test/infra/net/NetTestSupport.hpp"

#include <boost/asio/error.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace norda::test {
namespace {

using namespace std::chrono_literals;

// A registry whose connections stay open for a given number of polls (-1: for good).
class FakeRegistry final : public server::ConnectionRegistry {
   public:
   // The sessions are independent of the polls: they are what the handler is told when it asks
   // which connections are open, even if the polls have already said there are none.
   FakeRegistry(int openPolls, std::vector<uint64_t> sessions) : openPolls(openPolls), sessions(std::move(sessions)) {}

   // Only counted. The connections stay open as far as the polls are concerned, so that a test
   // decides how long the handler has to wait.
   void dropAllConnections() override { drops.fetch_add(1); }
   // Stores the two measurements before it raises the count, so that whoever sees the count of 1
   // also sees them. A second call would overwrite them, which is why the test expects exactly
   // one.
   void cancelRunningStatements() override {
      cancelPolls.store(polls.load());
      cancelElapsed.store(Timestamp::now().delta(created));
      cancels.fetch_add(1);
   }
   // Each call counts as a poll and uses up one open answer: with 3 the answers are true, true,
   // true, false, which makes four polls. A negative start is never changed.
   bool hasOpenConnections() override {
      polls.fetch_add(1);
      if (openPolls < 0) return true;
      return openPolls-- > 0;
   }
   // Visits on the caller's thread and in the given order. The list does not change after
   // construction, so it needs no lock.
   void tryForEachConnection(const std::function<void(uint64_t)>& visit) override {
      for (uint64_t session : sessions) visit(session);
   }
   void tryTerminateAllConnections(const LocalizedString&) override {}

   // The counters are atomic because the shutdown task runs on the multiplexer's thread while the
   // test thread reads them.
   std::atomic<int> drops{0};
   std::atomic<int> polls{0};
   std::atomic<int> cancels{0};
   // The polls made, and the milliseconds since the registry was made, when the statements were cancelled.
   std::atomic<int> cancelPolls{-1};
   // -1 until the statements are cancelled, so a missing cancellation cannot pass for an early
   // one.
   std::atomic<double> cancelElapsed{-1.0};
   // Taken before a signal can be raised, so the time measured from here is at least as long as
   // the draining.
   Timestamp created = Timestamp::now();

   private:
   std::atomic<int> openPolls;
   std::vector<uint64_t> sessions;
};

// The handler's surroundings as the run-server routine builds them.
struct ShutdownFixture {
   // One thread is enough to run both the signal wait and the shutdown task, and it runs before a
   // handler is built.
   explicit ShutdownFixture(int openPolls = 0, std::vector<uint64_t> sessions = {}) : registry(openPolls, std::move(sessions)) {
      multiplexer.startMultiplexerThreads(1, nullptr);
   }
   // Needed although many tests have joined already: where no shutdown ran, nothing else stops the
   // loop and a join alone would wait for good. The thread has to be finished before the members
   // go, as the registry is destroyed before the multiplexer.
   ~ShutdownFixture() {
      multiplexer.stop();
      multiplexer.join();
   }

   // First member, so it is there before the thread starts and outlives everything that may still
   // write a record.
   LogCapture capture;
   Multiplexer multiplexer;
   FakeRegistry registry;
   Timestamp start = Timestamp::now();
   // Stays at its default value until the handler writes it when a shutdown begins; the tests
   // compare it with that default to see whether one did.
   Timestamp shutdownTime;
   std::atomic<int> telemetryFlushes{0};
   // Captures this, so the fixture must stay where it was built.
   std::function<void()> flushTelemetry = [this] { telemetryFlushes.fetch_add(1); };
};

struct SignalCase {
   const char* name;
   int signalNumber;
};
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }


class ShutdownSignal : public testing::TestWithParam<SignalCase> {};

// The join returns once the shutdown has stopped the loop, so the checks after it cannot race with
// the task. It stands inside the block because the handler has to outlive the task that works for
// it.
TEST_P(ShutdownSignal, WithoutConnectionsStopsTheLoopAtOnce) {
   ShutdownFixture f;
   testing::internal::CaptureStderr();
   {
      server::ServerShutdownHandler handler(f.multiplexer, f.registry, f.start, f.shutdownTime, f.flushTelemetry);
      std::raise(GetParam().signalNumber);
      f.multiplexer.join();
   }
   // The whole output is compared, so the message must appear exactly once and with nothing around
   // it.
   EXPECT_EQ(testing::internal::GetCapturedStderr(), "Received SIGINT or SIGTERM, shutting down...\n");
   EXPECT_TRUE(shutdownRequested.load());
   EXPECT_EQ(f.registry.drops.load(), 1);
   EXPECT_EQ(f.telemetryFlushes.load(), 1);
   EXPECT_LT(f.start, f.shutdownTime);
   auto triggered = f.capture.only("signal-handler-triggered");
   // 0 means that a signal ended the wait; an abandoned wait completes with an error code instead.
   EXPECT_EQ(triggered->findChild("v").findChild("error-code").readInt(), 0);
   EXPECT_EQ(triggered->findChild("v").findChild("signal-number").readInt(), GetParam().signalNumber);
   auto signal = f.capture.only("server-shutdown-signal");
   EXPECT_EQ(signal->findChild("sev").readString(), "fatal");
   EXPECT_GE(signal->findChild("v").findChild("start-time-delta").readDouble(), 0.0);
   EXPECT_EQ(signal->findChild("v").findChild("signal-number").readInt(), GetParam().signalNumber);
   EXPECT_EQ(f.capture.only("async-task-registered")->findChild("v").findChild("name").readString(), "graceful-shutdown");
   // No connection was open at the first look, so neither the draining limit nor the grace period
   // ran out.
   EXPECT_TRUE(f.capture.records("server-drop-all-connections-timeout").empty());
}

INSTANTIATE_TEST_SUITE_P(ServerShutdownHandler, ShutdownSignal,
   testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM}),
   [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// Leaves the periods at their defaults of 20 seconds for draining and 5 for the grace period, far
// more than four polls take.
TEST(ServerShutdownHandler, WaitsForConnectionsThatCloseInTime) {
   ShutdownFixture f(3);
   testing::internal::CaptureStderr();
   {
      // The empty function stands for a server without telemetry; the handler has to get through
      // the shutdown without calling it.
      server::ServerShutdownHandler handler(f.multiplexer, f.registry, f.start, f.shutdownTime, {});
      std::raise(SIGINT);
      f.multiplexer.join();
   }
   testing::internal::GetCapturedStderr();
   // Three polls found connections, the fourth none.
   EXPECT_EQ(f.registry.polls.load(), 4);
   EXPECT_TRUE(f.capture.records("server-drop-all-connections-timeout").empty());
   // Open connections are named only when the time has run out, not while the handler waits.
   EXPECT_TRUE(f.capture.records("shutdown-with-open-connection").empty());
}

// The registry never reports its connections closed, so the grace period alone can end this
// shutdown.
TEST(ServerShutdownHandler, GracePeriodEndsWithTheOpenConnectionsNamed) {
   ShutdownFixture f(-1, {7, 9});
   // 0 leaves out the draining phase, so the task comes to dropping the connections straight away.
   ScopedSetting<std::chrono::milliseconds> drain(shutdownDrainingPeriodLimit, 0ms);
   ScopedSetting<std::chrono::milliseconds> grace(shutdownConnectionGracePeriod, 250ms);
   testing::internal::CaptureStderr();
   {
      server::ServerShutdownHandler handler(f.multiplexer, f.registry, f.start, f.shutdownTime, {});
      std::raise(SIGINT);
      // The drop proves that the task is running. Changing the setting or raising more signals
      // before this point would test a different order of events.
      ASSERT_TRUE(waitUntil([&] { return f.registry.drops.load() == 1; }));
      // Later signals change nothing, and so does the setting once the task runs.
      ScopedSetting<std::chrono::milliseconds> longer(shutdownConnectionGracePeriod, 60000ms);
      std::raise(SIGTERM);
      std::raise(SIGINT);
      f.multiplexer.join();
   }
   // Three signals were raised, yet the message is printed once, and the connections are dropped
   // and the signal recorded once as well.
   EXPECT_EQ(testing::internal::GetCapturedStderr(), "Received SIGINT or SIGTERM, shutting down...\n");
   EXPECT_EQ(f.registry.drops.load(), 1);
   EXPECT_EQ(f.capture.records("server-shutdown-signal").size(), 1u);
   auto timeout = f.capture.only("server-drop-all-connections-timeout");
   // The 250 in force when the task began, not the 60000 set while it ran.
   EXPECT_EQ(timeout->findChild("v").findChild("timeout-milliseconds").readInt(), 250);
   // Measured from the fixture's start time, which lies before the signal, so the full grace
   // period is contained in it.
   EXPECT_GT(timeout->findChild("v").findChild("elapsed-since-start").readDouble(), 250.0);
   std::vector<int64_t> sessions;
   for (auto& record : f.capture.records("shutdown-with-open-connection")) sessions.push_back(record->findChild("v").findChild("session").readInt());
   // Both sessions, in the order in which the registry visits them.
   EXPECT_EQ(sessions, (std::vector<int64_t>{7, 9}));
}

// The registry would have reported no connection at the first poll, but with both periods at 0 no
// poll is made: the time counts as run out from the start and the record gives 0 milliseconds.
TEST(ServerShutdownHandler, ZeroGracePeriodTakesTheTimeoutPath) {
   ShutdownFixture f(0);
   ScopedSetting<std::chrono::milliseconds> drain(shutdownDrainingPeriodLimit, 0ms);
   ScopedSetting<std::chrono::milliseconds> grace(shutdownConnectionGracePeriod, 0ms);
   testing::internal::CaptureStderr();
   {
      server::ServerShutdownHandler handler(f.multiplexer, f.registry, f.start, f.shutdownTime, {});
      std::raise(SIGTERM);
      f.multiplexer.join();
   }
   testing::internal::GetCapturedStderr();
   EXPECT_EQ(f.capture.only("server-drop-all-connections-timeout")->findChild("v").findChild("timeout-milliseconds").readInt(), 0);
   EXPECT_EQ(f.registry.polls.load(), 0);
}

// The connections close at the fourth poll, long before the 60 seconds are over, and that must end
// the wait at once.
TEST(ServerShutdownHandler, ConnectionsThatCloseWithinTheDrainingLimitAreNotCancelled) {
   ShutdownFixture f(3);
   ScopedSetting<std::chrono::milliseconds> drain(shutdownDrainingPeriodLimit, 60000ms);
   testing::internal::CaptureStderr();
   {
      server::ServerShutdownHandler handler(f.multiplexer, f.registry, f.start, f.shutdownTime, {});
      std::raise(SIGTERM);
      f.multiplexer.join();
   }
   testing::internal::GetCapturedStderr();
   EXPECT_EQ(f.registry.polls.load(), 4);
   // Cancelling statements belongs to the draining limit alone; a shutdown that drains in time
   // lets them finish.
   EXPECT_EQ(f.registry.cancels.load(), 0);
   EXPECT_TRUE(f.capture.records("shutdown-draining-period-limit-reached").empty());
}

// Two phases one after the other, 250ms of draining and then 300ms of grace, with different
// lengths so that each record shows which limit it means.
TEST(ServerShutdownHandler, AtTheDrainingLimitRunningStatementsAreCancelledThenTheGracePeriodRuns) {
   ShutdownFixture f(-1, {4});
   ScopedSetting<std::chrono::milliseconds> drain(shutdownDrainingPeriodLimit, 250ms);
   ScopedSetting<std::chrono::milliseconds> grace(shutdownConnectionGracePeriod, 300ms);
   testing::internal::CaptureStderr();
   {
      server::ServerShutdownHandler handler(f.multiplexer, f.registry, f.start, f.shutdownTime, {});
      std::raise(SIGTERM);
      f.multiplexer.join();
   }
   testing::internal::GetCapturedStderr();
   EXPECT_EQ(f.registry.drops.load(), 1);
   EXPECT_EQ(f.registry.cancels.load(), 1);
   // The connections were polled while they drained, and cancelled no earlier than the limit.
   EXPECT_GT(f.registry.cancelPolls.load(), 0);
   // Counted from the making of the registry, hence a lower bound only; a slow machine may take
   // longer without failing the test.
   EXPECT_GE(f.registry.cancelElapsed.load(), 250.0);
   EXPECT_EQ(f.capture.only("shutdown-draining-period-limit-reached")->findChild("v").findChild("limit-milliseconds").readInt(), 250);
   auto timeout = f.capture.only("server-drop-all-connections-timeout");
   EXPECT_EQ(timeout->findChild("v").findChild("timeout-milliseconds").readInt(), 300);
   // 250 + 300: the grace period starts after the draining has ended and does not overlap it.
   EXPECT_GT(timeout->findChild("v").findChild("elapsed-since-start").readDouble(), 550.0);
   EXPECT_EQ(f.capture.only("shutdown-with-open-connection")->findChild("v").findChild("session").readInt(), 4);
}

// The signal arrives before there is a handler. The constructor has to notice the recorded signal
// and give up with an exit code instead of starting a server that is to stop at once.
TEST(ServerShutdownHandler, SignalDuringStartUpEndsWithExitCodeOne) {
   ShutdownFixture f;
   // Called as a plain function, so the test depends on no installed signal action.
   server::onProcessSignal(SIGTERM);
   EXPECT_TRUE(shutdownRequested.load());
   testing::internal::CaptureStderr();
   try {
      server::ServerShutdownHandler handler(f.multiplexer, f.registry, f.start, f.shutdownTime, {});
      ADD_FAILURE() << "the handler was built";
   } catch (const server::ExitCode& exit) {
      EXPECT_EQ(exit.code, 1);
   }
   // The recorded signal is global to the process: left in place, it would make the next handler
   // built here throw too.
   server::recordedSignal.store(-1);
   EXPECT_EQ(testing::internal::GetCapturedStderr(), "Received SIGINT or SIGTERM, shutting down...\n");
   auto signal = f.capture.only("server-shutdown-signal");
   EXPECT_EQ(signal->findChild("v").findChild("signal-number").readInt(), SIGTERM);
   // The field is absent, not 0, as the server had not started and there is no running time to
   // give.
   EXPECT_EQ(signal->findChild("v").tryFindChild("start-time-delta"), nullptr);
   EXPECT_EQ(f.registry.drops.load(), 0);
   // Still the default value: no shutdown began, there was only a refused start.
   EXPECT_EQ(f.shutdownTime, Timestamp());
   // The abandoned wait completes cancelled and touches nothing of the handler that is gone.
   ASSERT_TRUE(waitUntil([&] { return !f.capture.records("signal-handler-triggered").empty(); }));
   // Asio's code for a cancelled wait, which tells this record from one written for a real signal.
   EXPECT_EQ(f.capture.only("signal-handler-triggered")->findChild("v").findChild("error-code").readInt(),
      boost::asio::error::operation_aborted);
}

// The handler is built and destroyed at once, without a signal in between. Afterwards both signals
// must have the ignoring action, not the default one, which would kill a process that is still
// cleaning up.
TEST(ServerShutdownHandler, BothSignalsAreIgnoredAfterTeardown) {
   ShutdownFixture f;
   { server::ServerShutdownHandler handler(f.multiplexer, f.registry, f.start, f.shutdownTime, {}); }
   for (int signalNumber : {SIGINT, SIGTERM}) {
      struct sigaction current {};
      // Passing no new action makes sigaction only report the current one.
      ASSERT_EQ(::sigaction(signalNumber, nullptr, &current), 0);
      EXPECT_EQ(current.sa_handler, &server::ignoreSignal) << signalNumber;
      // The test going on after this line is part of the check, since the default action would end
      // the process.
      std::raise(signalNumber);
   }
   EXPECT_EQ(f.registry.drops.load(), 0);
}

// Covers the plain handler that is active before a ServerShutdownHandler exists: it notes the
// signal number and sets the flag, and the process goes on.
TEST(ServerShutdownHandler, ProcessSignalHandlerRecords) {
   server::enableCtrlCHandling();
   for (int signalNumber : {SIGINT, SIGTERM}) {
      struct sigaction current {};
      ASSERT_EQ(::sigaction(signalNumber, nullptr, &current), 0);
      EXPECT_EQ(current.sa_handler, &server::onProcessSignal) << signalNumber;
   }
   // raise returns only after the handler has run on this thread, so the values can be checked
   // right away.
   std::raise(SIGINT);
   EXPECT_EQ(server::recordedSignal.load(), SIGINT);
   EXPECT_TRUE(shutdownRequested.load());
   // Puts back everything global to the process, the recorded signal and both actions, so that
   // later tests start as if no signal had come.
   server::recordedSignal.store(-1);
   std::signal(SIGINT, SIG_DFL);
   std::signal(SIGTERM, SIG_DFL);
}

// The start-up may block (a prompt, a read): the watch ends the process all the same.
TEST(StartupSignalWatchDeathTest, ASignalDuringStartUpEndsTheProcess) {
   // Exit code 1 tells the watch's own exit from death by SIGTERM, which would count as killed by
   // a signal. The watch must act from elsewhere, as the thread that raised the signal is asleep.
   EXPECT_EXIT(
      {
         server::enableCtrlCHandling();
         server::StartupSignalWatch watch;
         std::raise(SIGTERM);
         // Blocked as at a prompt; a watch that does not end the process fails with code 2.
         std::this_thread::sleep_for(120s);
         std::_Exit(2);
      },
      testing::ExitedWithCode(1), "Received SIGINT or SIGTERM, shutting down...");
}

// Once start-up is over the watch must no longer end the process, because the signal is then the
// business of the shutdown handler. Reaching the checks proves it.
TEST(StartupSignalWatch, AfterItsEndASignalIsOnlyRecorded) {
   server::enableCtrlCHandling();
   {
      server::StartupSignalWatch watch;
      watch.finish();
      // Raised while the watch object still exists, so it is finish and not the destructor that
      // has to disarm it.
      std::raise(SIGINT);
   }
   EXPECT_EQ(server::recordedSignal.load(), SIGINT);
   server::recordedSignal.store(-1);
   std::signal(SIGINT, SIG_DFL);
   std::signal(SIGTERM, SIG_DFL);
}

TEST(ServerShutdownHandler, SettingsAndTheirDefaults) {
   // The largest 32-bit unsigned number, close to 50 days in milliseconds, so by default idle
   // connections are practically not timed out.
   EXPECT_EQ(shutdownDrainingIdleTimeout.get(), 4294967295ms);
   EXPECT_EQ(shutdownConnectionGracePeriod.get(), 5000ms);
   EXPECT_EQ(shutdownDrainingPeriodLimit.get(), 20000ms);
   EXPECT_TRUE(shutdownConnectionGracePeriod.getOptions().has(SettingOptions::Mutable));
   EXPECT_TRUE(shutdownDrainingIdleTimeout.getOptions().has(SettingOptions::Public));
   EXPECT_TRUE(shutdownDrainingPeriodLimit.getOptions().has(SettingOptions::Public));
}

}
}
