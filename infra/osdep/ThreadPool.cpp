// Thread pools: chunked handle storage, thread start-up with names and placement, joining.
#include "infra/osdep/ThreadPool.hpp"

#include "infra/osdep/CrashHandler.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

#include <boost/thread/thread.hpp>

#include <new>
#include <string>
#include <system_error>

namespace norda::scheduler {

namespace {

// Keeps worker threads in handles built in place inside fixed blocks, so a handle's address stays
// the same while the pool grows. Spawning picks or appends a handle, whose new thread waits until
// its thread object is stored, sets itself up and then runs the given work. A thread-local pointer
// leads from running code back to its handle. Threads are joined before the handles are destroyed,
// since they use them and the pool's normalizer.
constexpr size_t threadStackSize = 8 * 1024 * 1024;

thread_local ThreadHandle* current = nullptr;

}

const char* ThreadInformation::typeName(Type type) {
   switch (type) {
      case Type::Task: return "task";
      case Type::Job: return "job";
      case Type::Multiplexer: return "multiplexer";
   }
   return "unknown";
}

const char* ThreadInformation::stateName(State state) {
   switch (state) {
      case State::Inactive: return "inactive";
      case State::Idle: return "idle";
      case State::Busy: return "busy";
      case State::LastJob: return "last-job";
   }
   return "unknown";
}

ThreadHandle::ThreadHandle(ThreadInformation::Type type, uint32_t slot) : type(type), slot(slot) {}

ThreadHandle::~ThreadHandle() = default;

// The fields are read one by one, so a concurrent change of type and state can show as a mix.
ThreadInformation ThreadHandle::information() const {
   return ThreadInformation{slot, type.load(std::memory_order_relaxed), state.load(std::memory_order_acquire)};
}

void ThreadHandle::initThread(std::function<void()>&& work, ThreadNormalizer& normalizer) {
   if (type != ThreadInformation::Type::Task) taskSlot = 0;
   // Set before the thread exists, so that a later search for an inactive handle passes this one
   // over.
   state.store(ThreadInformation::State::Idle, std::memory_order_release);
   // Shared ownership, because the new thread may still read the flag after this method has
   // returned.
   auto started = std::make_shared<std::atomic<bool>>(false);
   boost::thread::attributes attributes;
   attributes.set_stack_size(threadStackSize);
   auto body = [this, work = std::move(work), &normalizer, started]() {
      std::string name = ThreadInformation::typeName(type);
      name += " worker ";
      name += std::to_string(slot);
      // The spawning thread stores the thread object before anything may look at it.
      while (!started->load(std::memory_order_acquire)) {
      }
      Thread::markStackBase();
      // The 15-character limit leaves "task worker 12" whole but cuts "multiplexer worker 3" to
      // "multiplexer wor".
      Thread::setThreadName(name.c_str());
      // Crash signals run on an alternate stack, so a stack overflow can still be reported.
      try {
         installAlternateSignalStack();
      } catch (const std::system_error& error) {
         logging::Log log(logging::Level::error, "thread-alternate-stack-error");
         if (log.active) log << error;
      }
      if (!Thread::setFPUPrecision(Thread::FPUPrecision::Extended)) {
         logging::Log log(logging::Level::error, "scheduler-fpu-precision-error");
         if (log.active) {
            log.writer().objectEntry("dev-msg");
            log.writer().stringValue("Could not set FPU precision of the thread");
         }
      }
      current = this;
      normalizer.assignCurrentThread();
      work();
      current = nullptr;
   };
   auto newThread = std::make_unique<boost::thread>(attributes, std::move(body));
   if (thread) thread->detach();
   thread = std::move(newThread);
   // Pairs with the acquire load in the body, which makes the stored thread pointer visible to the
   // new thread.
   started->store(true, std::memory_order_release);
}

CurrentThreadHandleGuard::CurrentThreadHandleGuard(ThreadHandle& handle) { current = &handle; }

// Sets null rather than the handle that was current before, so guards do not nest.
CurrentThreadHandleGuard::~CurrentThreadHandleGuard() { current = nullptr; }

ThreadHandle* currentThreadHandle() { return current; }

}

namespace norda {

using scheduler::ThreadHandle;
using scheduler::ThreadInformation;

// Raw bytes, not handles: append builds each handle in place and clear destroys it, as deleting a
// block runs no handle destructor.
struct ThreadPool::Block {
   alignas(ThreadHandle) std::byte storage[blockSize * sizeof(ThreadHandle)];

   ThreadHandle* handle(uint32_t index) { return std::launder(reinterpret_cast<ThreadHandle*>(storage) + index); }
};

ThreadPool::ThreadPool() = default;

ThreadPool::~ThreadPool() {
   joinAll();
}

// Every block but the last is full: two blocks with lastIndex 4 hold 32 + 4 + 1 = 37 handles.
uint64_t ThreadPool::handleCount() const {
   return blocks.empty() ? 0 : (blocks.size() - 1) * blockSize + lastIndex + 1;
}

// Index 37 is place 5 of block 1; the index must be below handleCount().
ThreadHandle& ThreadPool::handleAt(uint64_t index) const {
   return *blocks[index / blockSize]->handle(static_cast<uint32_t>(index % blockSize));
}

ThreadHandle* ThreadPool::append(ThreadInformation::Type type) {
   uint32_t slot = static_cast<uint32_t>(handleCount());
   if (lastIndex == blockSize - 1) {
      // Room is made first, so push_back cannot throw and leak the new block.
      blocks.reserve(blocks.size() + 1);
      blocks.push_back(new Block);
      lastIndex = 0;
   } else {
      ++lastIndex;
   }
   return new (blocks.back()->handle(lastIndex)) ThreadHandle(type, slot);
}

ThreadHandle* ThreadPool::spawnThread(ThreadInformation::Type type, std::function<void()>&& work) {
   ThreadHandle* handle = append(type);
   handle->initThread(std::move(work), normalizer);
   return handle;
}

ThreadHandle* ThreadPool::spawnOrReuseThread(ThreadInformation::Type type, std::function<void()>&& work) {
   std::lock_guard guard(lock);
   ThreadHandle* handle = nullptr;
   for (uint64_t i = 0, n = handleCount(); i < n && !handle; ++i) {
      ThreadHandle& candidate = handleAt(i);
      if (candidate.state.load(std::memory_order_acquire) == ThreadInformation::State::Inactive) handle = &candidate;
   }
   if (!handle) handle = append(type);
   // An inactive thread may still be on its way out. This join holds the pool's lock, so such a
   // thread must no longer need it.
   if (handle->thread) {
      if (handle->thread->joinable()) handle->thread->join();
      handle->thread.reset();
   }
   handle->initThread(std::move(work), normalizer);
   if (scheduler::isSchedulerLoggingOn()) {
      logging::Log log(logging::Level::trace, "scheduler-thread-spawned");
      if (log.active) {
         log.writer().objectEntry("type");
         log.writer().stringValue(ThreadInformation::typeName(handle->type));
         log.writer().objectEntry("slot");
         log.writer().uintValue(handle->slot);
      }
   }
   return handle;
}

// Joins without the lock, since a worker may need it to finish, for instance in enumerateThreads.
void ThreadPool::joinAll() {
   for (uint64_t i = 0, n = handleCount(); i < n; ++i) {
      ThreadHandle& handle = handleAt(i);
      if (handle.thread && handle.thread->joinable()) handle.thread->join();
   }
   // Visits and enumerations from other threads may still come in.
   std::lock_guard guard(lock);
   clear();
}

// Earlier handle pointers dangle afterwards. Resetting lastIndex makes the next append open a
// block, starting again at slot 0.
void ThreadPool::clear() {
   for (uint64_t i = 0, n = handleCount(); i < n; ++i) handleAt(i).~ThreadHandle();
   for (Block* block : blocks) delete block;
   blocks.clear();
   lastIndex = blockSize - 1;
}

// The lock is not recursive, so visit must not call a pool method that takes it.
void ThreadPool::forEachThread(const std::function<void(ThreadHandle&)>& visit) {
   std::lock_guard guard(lock);
   for (uint64_t i = 0, n = handleCount(); i < n; ++i) visit(handleAt(i));
}

std::vector<ThreadInformation> ThreadPool::enumerateThreads() {
   std::lock_guard guard(lock);
   std::vector<ThreadInformation> result(handleCount());
   for (uint64_t i = 0; i < result.size(); ++i) result[i] = handleAt(i).information();
   return result;
}

}
