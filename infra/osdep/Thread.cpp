// Thread primitives on Linux.
#include "infra/osdep/Thread.hpp"

#include "infra/osdep/CpuInfo.hpp"
#include "infra/util/Setting.hpp"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace norda {

namespace {

// Usable stack budget: nine tenths of the 8 MiB stack every pool thread gets.
constexpr uint64_t stackBudget = 0x733333;
// Linux keeps 15 characters of a thread name plus the terminating NUL.
constexpr size_t maxThreadNameLength = 15;

thread_local uintptr_t stackBase = 0;
thread_local int32_t cachedThreadID = 0;
// The thread that forks continues as a new thread of the child, which must not keep its
// parent's identifier.
const int forkHandlerRegistered = ::pthread_atfork(nullptr, nullptr, [] { cachedThreadID = 0; });
thread_local bool loggingSuppressed = false;

Setting<unsigned> overrideUsableCoreCount(0, "override_usable_core_count",
   "Override the number of reported CPU cores. 0 disabled the override.", 0);

// The processors this process may run on; 0 when the kernel does not say.
uint32_t affinityCoreCount() {
   cpu_set_t set;
   CPU_ZERO(&set);
   if (::sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
   return static_cast<uint32_t>(CPU_COUNT(&set));
}

}

uint64_t Thread::cpuTime() {
   timespec now{};
   if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0;
   return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

int32_t Thread::threadID() {
   if (!cachedThreadID) cachedThreadID = static_cast<int32_t>(::gettid());
   return cachedThreadID;
}

void Thread::yield() { ::sched_yield(); }

void Thread::yield(unsigned attempt) {
   if (attempt < 4) return;
   if (attempt < 16) {
      __builtin_ia32_pause();
      return;
   }
   if (attempt < 32) {
      ::sched_yield();
      return;
   }
   std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Thread::yieldToFinishing(unsigned attempt) {
   if (attempt < 32) {
      yield(attempt);
      return;
   }
   std::this_thread::sleep_for(std::chrono::microseconds(50));
}

bool Thread::setFPUPrecision(FPUPrecision) { return true; }

void Thread::setThreadName(const char* name) {
   char shortName[maxThreadNameLength + 1] = {};
   std::strncpy(shortName, name, maxThreadNameLength);
   // Naming is a debugging aid; a refusal changes nothing else.
   ::pthread_setname_np(::pthread_self(), shortName);
}

[[gnu::noinline]] void Thread::markStackBase() { stackBase = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

[[gnu::noinline]] bool Thread::isStackOverflowImminent(size_t extraBytes) {
   uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
   // A frame above the recorded base means the frame that recorded it has returned (the base
   // was marked deeper down the same stack); measure from here rather than read the
   // difference as a full stack.
   if (stackBase && here > stackBase) stackBase = here;
   return static_cast<uint64_t>(stackBase - here) + extraBytes > stackBudget;
}

bool Thread::hasStackBase() { return stackBase != 0; }

uint32_t Thread::useableCoreCount() {
   if (overrideUsableCoreCount.isExplicitlySet()) {
      if (unsigned value = overrideUsableCoreCount.get()) return value;
   }
   // A process confined to some processors (taskset, cgroup cpusets) must not size its pools
   // for the whole machine.
   uint32_t count = affinityCoreCount();
   if (!count) count = CpuInfo().logicalCoreCount();
   return count ? count : 1;
}

bool Thread::isLoggingSuppressed() { return loggingSuppressed; }

void Thread::setLoggingSuppressed(bool suppressed) { loggingSuppressed = suppressed; }

}
