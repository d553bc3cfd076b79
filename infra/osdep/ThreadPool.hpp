// Pools of long-lived worker threads, each with a handle that never moves and that its thread can reach.
#pragma once

#include "infra/osdep/Thread.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace boost {
class thread;
}

namespace norda::scheduler {

class Task;

// What one pool thread is and does at the moment.
struct ThreadInformation {
   enum class Type : int32_t { Task = 0, Job = 1, Multiplexer = 2 };
   enum class State : int32_t { Inactive = 0, Idle = 1, Busy = 2, LastJob = 3 };

   uint32_t slot = 0;
   Type type = Type::Job;
   State state = State::Inactive;

   // "task", "job", "multiplexer".
   static const char* typeName(Type type);
   // "inactive", "idle", "busy", "last-job".
   static const char* stateName(State state);
};

// One pool thread. A cache line each, so that the state and interrupt flags of different
// threads never share one.
struct alignas(64) ThreadHandle {
   // The running (or finished, not yet joined) thread, or null.
   std::unique_ptr<boost::thread> thread;
   // The scheduler turns job threads into task workers and back; others read it when they
   // list the threads.
   std::atomic<ThreadInformation::Type> type;
   std::atomic<ThreadInformation::State> state{ThreadInformation::State::Inactive};
   // Position in the pool, in order of creation.
   uint32_t slot;
   // Worker slot inside the current task; -1 for none.
   int32_t taskSlot = -1;
   // The task the thread works on (owned by the scheduler's caller), or null.
   const std::shared_ptr<Task>* currentTask = nullptr;
   // Set by the scheduler to make the thread re-examine its work.
   std::atomic<uint8_t> interrupt{0};

   ThreadHandle(ThreadInformation::Type type, uint32_t slot);
   ThreadHandle(const ThreadHandle&) = delete;
   ThreadHandle& operator=(const ThreadHandle&) = delete;
   ~ThreadHandle();

   // Starts the handle's thread with an 8 MiB stack; the thread marks its stack base, takes
   // its name ("<type> worker <slot>"), makes this its current handle and is placed by the
   // normalizer before it runs work. A thread that cannot be started raises the thread
   // library's resource error and leaves the handle idle without a thread.
   void initThread(std::function<void()>&& work, ThreadNormalizer& normalizer);

   ThreadInformation information() const;
};

// Makes a handle the calling thread's current handle for the guard's lifetime.
class CurrentThreadHandleGuard {
   public:
   explicit CurrentThreadHandleGuard(ThreadHandle& handle);
   CurrentThreadHandleGuard(const CurrentThreadHandleGuard&) = delete;
   CurrentThreadHandleGuard& operator=(const CurrentThreadHandleGuard&) = delete;
   ~CurrentThreadHandleGuard();
};

// The calling thread's handle, or null.
ThreadHandle* currentThreadHandle();

}

namespace norda {

class ThreadPool {
   public:
   ThreadPool();
   ThreadPool(const ThreadPool&) = delete;
   ThreadPool& operator=(const ThreadPool&) = delete;
   // Joins every thread.
   ~ThreadPool();

   // Appends a handle and starts its thread. Takes no lock: only for use while no other
   // thread uses the pool.
   scheduler::ThreadHandle* spawnThread(scheduler::ThreadInformation::Type type, std::function<void()>&& work);
   // Restarts the first inactive handle (keeping its slot and type), else appends one of the
   // given type; joins the handle's previous thread first.
   scheduler::ThreadHandle* spawnOrReuseThread(scheduler::ThreadInformation::Type type, std::function<void()>&& work);
   // Joins every thread and empties the pool. Takes no lock: nothing may spawn meanwhile.
   // Joining from a pool thread raises the thread library's resource-deadlock error.
   void joinAll();
   // Visits every handle in slot order under the pool's lock.
   void forEachThread(const std::function<void(scheduler::ThreadHandle&)>& visit);
   std::vector<scheduler::ThreadInformation> enumerateThreads();

   ThreadNormalizer& getNormalizer() { return normalizer; }

   private:
   static constexpr uint32_t blockSize = 32;
   struct Block;

   uint64_t handleCount() const;
   scheduler::ThreadHandle& handleAt(uint64_t index) const;
   scheduler::ThreadHandle* append(scheduler::ThreadInformation::Type type);
   void clear();

   std::mutex lock;
   std::vector<Block*> blocks;
   // Index of the last used handle of the last block; 31 also for no block and a full block.
   uint32_t lastIndex = blockSize - 1;
   ThreadNormalizer normalizer;
};

}
