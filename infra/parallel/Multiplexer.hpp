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

   // The loop of the first network thread: listeners, timers of the tasks and posted work.
   boost::asio::io_context& getIOContext();
   // The loop a new connection's socket belongs to, taken in turn. Every network thread runs a loop of its
   // own, so that the thread that sees a connection's input ready runs its step itself and goes back to its
   // own wait, instead of handing the step or the wait over to another thread of a shared loop. Once the
   // threads run, the connections share the loops of all threads but the first (with one thread, its loop).
   boost::asio::io_context& getConnectionContext();
   // Where work posted now runs: on a network thread its own loop, elsewhere the next connection loop.
   boost::asio::io_context& getPostingContext();
   // The slot of the continuation callback; null until the threads are started.
   std::unique_ptr<AsioContinuationCallback>& getContinuationCallback();

   // Starts count network threads ("multiplexer worker N"), each running one loop.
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
