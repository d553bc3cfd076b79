// The process signal handler, the signal set on the I/O loop and the task that waits for the connections to go.
#include "infra/net/ServerShutdownHandler.hpp"

#include "infra/net/ConnectionRegistry.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Logger.hpp"
#include "infra/util/Setting.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

namespace norda {

std::atomic<bool> shutdownRequested{false};

Setting<std::chrono::milliseconds> shutdownDrainingIdleTimeout(SettingOptions::Public, "shutdown_draining_idle_timeout",
   "Excludes connections that are idle for longer than the configured duration", std::chrono::milliseconds(4294967295LL));
Setting<std::chrono::milliseconds> shutdownConnectionGracePeriod(SettingOptions::Mutable, "shutdown_connection_grace_period",
   "The time the termination handler waits on the connections to close themselves before continuing with the shutdown",
   std::chrono::milliseconds(5000));
Setting<std::chrono::milliseconds> shutdownDrainingPeriodLimit(SettingOptions::Public, "shutdown_draining_period_limit",
   "The time the termination handler waits on the connections to close themselves while still allowing queries on "
   "existing connections before continuing with the shutdown",
   std::chrono::milliseconds(20000));

}

namespace server {

using norda::Timestamp;
using norda::logging::Level;
using norda::logging::Log;

std::atomic<int> recordedSignal{-1};

namespace {

constexpr std::chrono::milliseconds pollingPeriod(100);
constexpr std::chrono::milliseconds logFlushTimeout(5000);
constexpr const char* shutdownMessage = "Received SIGINT or SIGTERM, shutting down...";

// Waits for the connections to close after they were told to. Until drainLimit their running
// statements may finish; then they are cancelled, and the loop stops when every connection has
// gone or when the grace period after the draining limit has passed.
class GracefulShutdownTask final : public norda::AsyncTask {
   public:
   GracefulShutdownTask(Timestamp start, std::chrono::milliseconds drainLimit, std::chrono::milliseconds timeout,
      norda::Multiplexer* multiplexer, ConnectionRegistry* registry)
      : start(start), drainLimit(drainLimit), timeout(timeout), multiplexer(multiplexer), registry(registry) {}

   Result run() override {
      double elapsed = Timestamp::now().delta(start);
      double drainEnd = static_cast<double>(drainLimit.count());
      if (!cancelled && elapsed >= drainEnd) {
         cancelled = true;
         {
            Log log(Level::warning, "shutdown-draining-period-limit-reached");
            if (log.active) {
               log.writer().objectEntry("limit-milliseconds");
               log.writer().intValue(drainLimit.count());
            }
         }
         registry->cancelRunningStatements();
      }
      if (elapsed > drainEnd + static_cast<double>(timeout.count())) {
         {
            Log log(Level::warning, "server-drop-all-connections-timeout");
            if (log.active) {
               log.writer().objectEntry("timeout-milliseconds");
               log.writer().intValue(timeout.count());
               log.writer().objectEntry("elapsed-since-start");
               log.writer().doubleValue(elapsed);
            }
         }
         forcefulShutdown();
         return {std::chrono::milliseconds(0), false};
      }
      if (registry->hasOpenConnections()) return {nextPoll(elapsed, drainEnd), true};
      multiplexer->stop();
      return {std::chrono::milliseconds(0), false};
   }

   void onFailure() override {
      { Log log(Level::warning, "server-drop-all-connections-error"); }
      forcefulShutdown();
   }

   const char* getName() override { return "graceful-shutdown"; }

   // Names the connections still open and stops the loop; the connections go when the server is torn down.
   void forcefulShutdown() noexcept {
      try {
         registry->tryForEachConnection([](uint64_t sessionId) {
            Log log(Level::warning, "shutdown-with-open-connection");
            if (log.active) {
               log.writer().objectEntry("session");
               log.writer().uintValue(sessionId);
            }
         });
      } catch (const std::exception& e) {
         // The loop must stop all the same; the failure is reported with the error record.
         Log log(Level::warning, "server-drop-all-connections-error");
         if (log.active) log << e;
      }
      norda::logging::flushLogger(logFlushTimeout);
      multiplexer->stop();
   }

   private:
   // The polling period, shortened so that the draining limit is met on time.
   std::chrono::milliseconds nextPoll(double elapsed, double drainEnd) const {
      if (cancelled || elapsed + static_cast<double>(pollingPeriod.count()) <= drainEnd) return pollingPeriod;
      return std::chrono::milliseconds(static_cast<int64_t>(drainEnd - elapsed) + 1);
   }

   Timestamp start;
   std::chrono::milliseconds drainLimit;
   std::chrono::milliseconds timeout;
   bool cancelled = false;
   norda::Multiplexer* multiplexer;
   ConnectionRegistry* registry;
};

void writeShutdownMessage() { std::cerr << shutdownMessage << std::endl; }

// The start-up watch: none, watching, taken over (by the shutdown handler or finish), or ending
// the process on a signal.
enum class WatchPhase : int { None = 0, Watching = 1, TakenOver = 2, Ending = 3 };
std::atomic<WatchPhase> watchPhase{WatchPhase::None};
static_assert(std::atomic<WatchPhase>::is_always_lock_free);
// Posted by onProcessSignal (sem_post is safe in a signal handler). Set up once, never destroyed,
// so that a late signal never posts to a destroyed semaphore.
sem_t watchWakeUp;
std::atomic<bool> watchWakeUpReady{false};
std::once_flag watchWakeUpOnce;

void recordedSignalLog(int signalNumber) {
   Log log(Level::fatal, "server-shutdown-signal");
   if (log.active) {
      log.writer().objectEntry("signal-number");
      log.writer().intValue(signalNumber);
   }
}

// The thread that ends the process on a signal is doing so; this one waits for the end.
[[noreturn]] void awaitProcessEnd() {
   for (;;) ::pause();
}

// Ends the watch for the caller: false when a signal is ending the process instead.
bool takeOverFromWatch() {
   WatchPhase expected = WatchPhase::Watching;
   watchPhase.compare_exchange_strong(expected, WatchPhase::TakenOver);
   return expected != WatchPhase::Ending;
}

// "signal-handler-triggered"; false when the wait was cancelled rather than completed by a signal.
bool noteSignalWait(const boost::system::error_code& error, int signalNumber) {
   {
      Log log(Level::info, "signal-handler-triggered");
      if (log.active) {
         log.writer().objectEntry("error-code");
         log.writer().intValue(error.value());
         log.writer().objectEntry("signal-number");
         log.writer().intValue(signalNumber);
      }
   }
   return error != boost::asio::error::operation_aborted;
}

}

struct ServerShutdownHandler::SignalSet {
   explicit SignalSet(boost::asio::io_context& context) : set(context) {}
   boost::asio::signal_set set;
};

void enableCtrlCHandling() {
   std::signal(SIGINT, onProcessSignal);
   std::signal(SIGTERM, onProcessSignal);
}

void onProcessSignal(int signalNumber) {
   recordedSignal.store(signalNumber);
   norda::shutdownRequested.exchange(true);
   if (watchWakeUpReady.load()) ::sem_post(&watchWakeUp);
}

struct StartupSignalWatch::Watcher {
   std::thread thread;
};

StartupSignalWatch::StartupSignalWatch() : watcher(std::make_unique<Watcher>()) {
   std::call_once(watchWakeUpOnce, [] {
      ::sem_init(&watchWakeUp, 0, 0);
      watchWakeUpReady.store(true);
   });
   watchPhase.store(WatchPhase::Watching);
   watcher->thread = std::thread([] {
      for (;;) {
         while (::sem_wait(&watchWakeUp) != 0 && errno == EINTR) {}
         if (watchPhase.load() != WatchPhase::Watching) return;
         int signalNumber = recordedSignal.load();
         if (signalNumber < 0) continue;
         WatchPhase expected = WatchPhase::Watching;
         if (!watchPhase.compare_exchange_strong(expected, WatchPhase::Ending)) return;
         writeShutdownMessage();
         recordedSignalLog(signalNumber);
         norda::logging::flushLogger(logFlushTimeout);
         std::_Exit(1);
      }
   });
   // A signal recorded before the watch began is acted on at once.
   if (recordedSignal.load() >= 0) ::sem_post(&watchWakeUp);
}

StartupSignalWatch::~StartupSignalWatch() { finish(); }

void StartupSignalWatch::finish() {
   if (!watcher->thread.joinable()) return;
   if (!takeOverFromWatch()) awaitProcessEnd();
   ::sem_post(&watchWakeUp);
   watcher->thread.join();
   watchPhase.store(WatchPhase::None);
}

void ignoreSignal(int) {}

ServerShutdownHandler::ServerShutdownHandler(norda::Multiplexer& multiplexer, ConnectionRegistry& registry,
   const Timestamp& startTime, Timestamp& shutdownTime, std::function<void()> flushTelemetry)
   : multiplexer(multiplexer), registry(registry), startTime(startTime), shutdownTime(shutdownTime),
     flushTelemetry(std::move(flushTelemetry)), signalSet(std::make_unique<SignalSet>(multiplexer.getIOContext())) {
   signalSet->set.add(SIGINT);
   signalSet->set.add(SIGTERM);
   // The only wait ever started: later signals are counted by the set and start nothing. A
   // cancelled wait may complete after this object is gone, so it touches nothing of it.
   signalSet->set.async_wait([this](const boost::system::error_code& error, int signalNumber) {
      if (noteSignalWait(error, signalNumber)) handleSignal(signalNumber);
   });
   if (!takeOverFromWatch()) awaitProcessEnd();
   int early = recordedSignal.load();
   if (early >= 0) {
      writeShutdownMessage();
      recordedSignalLog(early);
      throw ExitCode{1};
   }
}

ServerShutdownHandler::~ServerShutdownHandler() {
   boost::system::error_code error;
   signalSet->set.clear(error);
   if (error) std::cerr << "Couldn't clear signal set, failed with error " << error.category().name() << ":" << error.value() << std::endl;
   std::signal(SIGINT, ignoreSignal);
   std::signal(SIGTERM, ignoreSignal);
}

void ServerShutdownHandler::handleSignal(int signalNumber) {
   norda::shutdownRequested.exchange(true);
   try {
      writeShutdownMessage();
      Timestamp now = Timestamp::now();
      shutdownTime = now;
      {
         Log log(Level::fatal, "server-shutdown-signal");
         if (log.active) {
            log.writer().objectEntry("start-time-delta");
            log.writer().doubleValue(now.delta(startTime) / 1000.0);
            log.writer().objectEntry("signal-number");
            log.writer().intValue(signalNumber);
         }
      }
      norda::logging::flushLogger(logFlushTimeout);
   } catch (...) {
      // Reporting the signal must not keep the server from shutting down.
   }
   initiateShutdown();
}

void ServerShutdownHandler::initiateShutdown() {
   if (flushTelemetry) flushTelemetry();
   registry.dropAllConnections();
   norda::shutdownRequested.exchange(true);
   std::chrono::milliseconds drainLimit = norda::shutdownDrainingPeriodLimit.get();
   std::chrono::milliseconds gracePeriod = norda::shutdownConnectionGracePeriod.get();
   multiplexer.addTask(
      std::make_unique<GracefulShutdownTask>(Timestamp::now(), drainLimit, gracePeriod, &multiplexer, &registry),
      std::chrono::milliseconds(0));
}

}
