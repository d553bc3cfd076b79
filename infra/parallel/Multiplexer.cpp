// The Multiplexer: network threads over one I/O context, and background tasks on monotonic timers.
#include "infra/parallel/Multiplexer.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace norda {

using std::chrono::milliseconds;

Setting<milliseconds> asyncTaskSlowThreshold(SettingOptions::Public | SettingOptions::Mutable, "async_task_slow_threshold",
   "Logs when an async task on the multiplexer takes longer than the specified time", milliseconds(300));

namespace {

// The name every firing reports as its source.
constexpr const char* continuationName = "background-scheduler-task";

class PeriodicTask final : public AsyncTask {
   public:
   PeriodicTask(std::function<void()> work, std::string name, milliseconds period)
      : work(std::move(work)), name(std::move(name)), period(period) {}

   Result run() override {
      work();
      return {period, true};
   }
   const char* getName() override { return name.c_str(); }

   private:
   std::function<void()> work;
   std::string name;
   milliseconds period;
};

// Tells the continuation callback, when there is one, that a continuation runs.
class ContinuationAccounting {
   public:
   explicit ContinuationAccounting(AsioContinuationCallback* callback) : callback(callback) {
      if (callback) callback->continuationStarted();
   }
   ContinuationAccounting(const ContinuationAccounting&) = delete;
   ContinuationAccounting& operator=(const ContinuationAccounting&) = delete;
   ~ContinuationAccounting() {
      if (callback) callback->continuationFinished();
   }

   private:
   AsioContinuationCallback* callback;
};

// The loop the calling network thread runs, and the Multiplexer it belongs to.
thread_local boost::asio::io_context* currentLoop = nullptr;
thread_local const void* currentOwner = nullptr;

void writeException(logging::Log& log, std::exception_ptr error) {
   try {
      std::rethrow_exception(error);
   } catch (const RuntimeException& exception) {
      log << exception;
   } catch (const std::exception& exception) {
      log << exception;
   } catch (...) {
      log.writer().objectEntry("exception");
      log.writer().stringValue("unknown exception");
   }
}

}

class Multiplexer::Impl {
   public:
   struct TaskDescriptor {
      TaskDescriptor(std::unique_ptr<AsyncTask> task, boost::asio::io_context& context, uint32_t id)
         : task(std::move(task)), timer(context), id(id) {}

      std::unique_ptr<AsyncTask> task;
      // Monotonic, so that a change of the system clock does not move firings.
      boost::asio::steady_timer timer;
      uint32_t id;
   };

   Impl() : ioContext(1), workGuard(boost::asio::make_work_guard(ioContext)) {}

   ~Impl() {
      stop();
      // No handler may still run when the tasks and the I/O context go away.
      networkThreads.joinAll();
   }

   void startMultiplexerThreads(unsigned count, std::unique_ptr<AsioContinuationCallback> newCallback) {
      callback = std::move(newCallback);
      // Made before the first thread runs and never changed after: getConnectionContext reads them unlocked.
      for (unsigned i = 1; i < count; ++i) {
         // One thread runs each loop: it completes what it finds without waking another thread for it.
         auto& context = connectionContexts.emplace_back(1);
         connectionGuards.push_back(boost::asio::make_work_guard(context));
         // The loop's descriptors are made now, with its first timer, and not by the first socket given to it:
         // an accept while the process is out of descriptors must fail alone, not take the server down.
         boost::asio::steady_timer opening(context);
      }
      if (!guardHeld.load()) stopConnectionContexts();
      auto runLoop = [this](boost::asio::io_context& context) {
         return [this, &context] {
            currentLoop = &context;
            currentOwner = this;
            context.run();
         };
      };
      networkThreads.spawnThread(scheduler::ThreadInformation::Type::Multiplexer, runLoop(ioContext));
      for (auto& context : connectionContexts)
         networkThreads.spawnThread(scheduler::ThreadInformation::Type::Multiplexer, runLoop(context));
   }

   boost::asio::io_context& getPostingContext() {
      if (currentOwner == this && currentLoop) return *currentLoop;
      return getConnectionContext();
   }

   boost::asio::io_context& getConnectionContext() {
      if (connectionContexts.empty()) return ioContext;
      return connectionContexts[nextConnection.fetch_add(1, std::memory_order_relaxed) % connectionContexts.size()];
   }

   void stop() {
      if (guardHeld.exchange(false)) {
         workGuard.reset();
         stopConnectionContexts();
      }
      ioContext.stop();
      for (auto& context : connectionContexts) context.stop();
   }

   void stopConnectionContexts() {
      for (auto& guard : connectionGuards) guard.reset();
      for (auto& context : connectionContexts) context.stop();
   }

   uint32_t addTask(std::unique_ptr<AsyncTask> task, milliseconds firstDelay) {
      std::lock_guard guard(tableLock);
      uint32_t id = ++lastTaskId;
      {
         logging::Log log(logging::Level::info, "async-task-registered");
         if (log.active) {
            log.writer().objectEntry("name");
            log.writer().stringValue(task->getName());
            log.writer().objectEntry("task-id");
            log.writer().uintValue(id);
            log.writer().objectEntry("delay");
            log.writer().intValue(firstDelay.count());
         }
      }
      auto [entry, inserted] = tasks.try_emplace(id, std::move(task), ioContext, id);
      try {
         enqueueTask(entry->second, firstDelay);
      } catch (...) {
         tasks.erase(entry);
         throw;
      }
      return id;
   }

   void enqueueTask(TaskDescriptor& descriptor, milliseconds delay) {
      // The timer adds the delay in nanoseconds to the clock: a longer one would wrap around
      // into the past and fire at once, over and over.
      constexpr milliseconds longest = std::chrono::duration_cast<milliseconds>(std::chrono::nanoseconds::max() / 2);
      try {
         descriptor.timer.expires_after(std::min(delay, longest));
      } catch (const boost::system::system_error& error) {
         throw std::system_error(std::error_code(error.code()), "expires_from_now");
      }
      descriptor.timer.async_wait([this, &descriptor](const boost::system::error_code& error) { complete(descriptor, error); });
   }

   // The completion of a task's timer, on a network thread.
   void complete(TaskDescriptor& descriptor, const boost::system::error_code& error) {
      ContinuationAccounting accounting(callback.get());
      uint32_t id = descriptor.id;
      const char* name = descriptor.task->getName();
      try {
         if (error) {
            logTimerFailure(error);
            descriptor.task->onFailure();
            remove(id);
         } else {
            fire(descriptor);
         }
      } catch (...) {
         // A failing task must not end the I/O loop of its thread: it is reported and dropped.
         logging::Log log(logging::Level::error, "async-task-error");
         if (log.active) {
            log.writer().objectEntry("name");
            log.writer().stringValue(name);
            log.writer().objectEntry("task-id");
            log.writer().uintValue(id);
            writeException(log, std::current_exception());
         }
         remove(id);
      }
   }

   void fire(TaskDescriptor& descriptor) {
      logging::Log log(logging::Level::warning, "async-task-slow");
      logging::LogThresholdTimer timer(log, asyncTaskSlowThreshold.get());
      if (log.active) {
         log.writer().objectEntry("name");
         log.writer().stringValue(descriptor.task->getName());
      }
      AsyncTask::Result result = descriptor.task->run();
      timer.endPhase("elapsed-dispatch");
      if (result.repeat) {
         enqueueTask(descriptor, result.nextDelay);
         timer.endPhase("elapsed-re-enqueue");
      } else {
         remove(descriptor.id);
         timer.endPhase("elapsed-remove-from-map");
      }
   }

   // Destroys the task and its timer.
   void remove(uint32_t id) {
      std::lock_guard guard(tableLock);
      tasks.erase(id);
   }

   static void logTimerFailure(const boost::system::error_code& error) {
      logging::Log log(logging::Level::error, "connection-communication-failure");
      if (log.active) {
         log << std::system_error(std::error_code(error));
         log.writer().objectEntry("source");
         log.writer().stringValue(continuationName);
      }
   }

   // Declared first so that it is destroyed last; the destructor has joined it already.
   ThreadPool networkThreads;
   boost::asio::io_context ioContext;
   boost::asio::executor_work_guard<boost::asio::io_context::executor_type> workGuard;
   std::atomic<bool> guardHeld{true};
   // The loops of the network threads after the first; a deque, whose elements keep their addresses.
   std::deque<boost::asio::io_context> connectionContexts;
   std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> connectionGuards;
   std::atomic<size_t> nextConnection{0};
   std::unique_ptr<AsioContinuationCallback> callback;
   // Elements keep their addresses when the table grows.
   std::unordered_map<uint32_t, TaskDescriptor> tasks;
   uint32_t lastTaskId = 0;
   std::mutex tableLock;
};

Multiplexer::Multiplexer() : impl(std::make_unique<Impl>()) {}

Multiplexer::~Multiplexer() = default;

boost::asio::io_context& Multiplexer::getIOContext() { return impl->ioContext; }

boost::asio::io_context& Multiplexer::getConnectionContext() { return impl->getConnectionContext(); }

boost::asio::io_context& Multiplexer::getPostingContext() { return impl->getPostingContext(); }

std::unique_ptr<AsioContinuationCallback>& Multiplexer::getContinuationCallback() { return impl->callback; }

void Multiplexer::startMultiplexerThreads(unsigned count, std::unique_ptr<AsioContinuationCallback> callback) {
   impl->startMultiplexerThreads(count, std::move(callback));
}

void Multiplexer::join() { impl->networkThreads.joinAll(); }

void Multiplexer::stop() { impl->stop(); }

uint32_t Multiplexer::addTask(std::unique_ptr<AsyncTask> task, milliseconds firstDelay) {
   return impl->addTask(std::move(task), firstDelay);
}

uint32_t Multiplexer::addPeriodicTask(std::function<void()> work, std::string name, milliseconds period) {
   return addTask(std::make_unique<PeriodicTask>(std::move(work), std::move(name), period), period);
}

std::vector<scheduler::ThreadInformation> Multiplexer::enumerateThreads() {
   return impl->networkThreads.enumerateThreads();
}

}
