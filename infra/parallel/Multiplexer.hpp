// The server's event loop: one I/O context, the network threads that run it, and timed background tasks.
#pragma once

#include "infra/osdep/ThreadPool.hpp"
#include "infra/util/Setting.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace norda {

extern Setting<std::chrono::milliseconds> asyncTaskSlowThreshold; // async_task_slow_threshold

// Told on the network thread immediately before and after each continuation runs.
class AsioContinuationCallback {
   public:
   virtual ~AsioContinuationCallback() = default;
   virtual void continuationStarted() = 0;
   virtual void continuationFinished() = 0;
};

// A background task of the Multiplexer. It never runs concurrently with itself.
class AsyncTask {
   public:
   struct Result {
      // With repeat the task fires again nextDelay after run returned; otherwise it is removed
      // and destroyed.
      std::chrono::milliseconds nextDelay;
      bool repeat;
   };

   virtual ~AsyncTask() = default;
   virtual Result run() = 0;
   // Called when the task's timer completes with an error instead of firing.
   virtual void onFailure() {}
   virtual const char* getName() = 0;
};

class Multiplexer {
   public:
   // Starts no thread; tasks can be added and the I/O context used at once.
   Multiplexer();
   Multiplexer(const Multiplexer&) = delete;
   Multiplexer& operator=(const Multiplexer&) = delete;
   // Stops the loop, joins the network threads, then destroys the remaining tasks unrun.
   ~Multiplexer();

   boost::asio::io_context& getIOContext();
   // The slot of the continuation callback; null until the threads are started.
   std::unique_ptr<AsioContinuationCallback>& getContinuationCallback();

   // Starts count network threads ("multiplexer worker N") running the I/O loop.
   void startMultiplexerThreads(unsigned count, std::unique_ptr<AsioContinuationCallback> callback);
   // Waits until every network thread has ended; not from a network thread.
   void join();
   // Stops the loop: each network thread returns once its current handler has finished;
   // pending handlers do not run. From any thread.
   void stop();

   // Registers the task to fire firstDelay from now; ids are 1, 2, 3, ... A task whose run or
   // onFailure throws is logged ("async-task-error") and dropped; the loop goes on.
   uint32_t addTask(std::unique_ptr<AsyncTask> task, std::chrono::milliseconds firstDelay);
   // Runs work one period after registration and then one period after each run ends.
   uint32_t addPeriodicTask(std::function<void()> work, std::string name, std::chrono::milliseconds period);

   std::vector<scheduler::ThreadInformation> enumerateThreads();

   class Impl;

   private:
   std::unique_ptr<Impl> impl;
};

}
