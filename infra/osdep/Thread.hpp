// Primitives of the calling thread: identity, spin back-off, stack-depth guard, name, CPU time and core count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norda {

class Thread {
   public:
   // x87 precision-control encodings. Arithmetic on this platform runs on SSE, whose
   // precision is fixed, so nothing is applied.
   enum class FPUPrecision : uint8_t { Single = 0, Double = 2, Extended = 3 };

   // The operating system's identifier of the calling thread.
   static int32_t threadID();
   // Gives up the rest of the time slice.
   static void yield();
   // One back-off step of a spin loop after `attempt` failed attempts (0 on the first retry):
   // nothing below 4, a pause instruction below 16, a zero-length sleep below 32, else 1 ms.
   static void yield(unsigned attempt);
   // One back-off step of a wait for threads that are running and about to let go (the workers
   // leaving a joined task, the holder of a hash table's slot lock): as yield(attempt) below 32,
   // then a sleep of 50 us rather than 1 ms, so that the waiter resumes within a fraction of a
   // millisecond of their end.
   static void yieldToFinishing(unsigned attempt);
   static bool setFPUPrecision(FPUPrecision precision);
   // Names the calling thread for debuggers; names longer than the system allows are cut.
   static void setThreadName(const char* name);
   // Records the calling thread's stack base; called first thing on every thread that runs
   // recursive work.
   static void markStackBase();
   // True when the stack in use since the recorded base plus extraBytes exceeds 90 % of
   // an 8 MiB stack; always true on a thread that never recorded its base. A base recorded in
   // a frame that has since returned moves up to the calling frame.
   static bool isStackOverflowImminent(size_t extraBytes);
   // Whether the calling thread recorded its stack base, so that its stack use can be measured.
   static bool hasStackBase();
   // The calling thread's CPU time, user plus system, in nanoseconds; 0 when it cannot be read.
   static uint64_t cpuTime();
   // The number of cores the scheduler sizes itself for.
   static uint32_t useableCoreCount();

   // The calling thread's flag that keeps expected errors out of the log.
   static bool isLoggingSuppressed();
   static void setLoggingSuppressed(bool suppressed);
};

// Spreads the threads of a pool over processor groups. Linux has no processor groups and
// its scheduler already uses every permitted core, so threads stay where the system puts them.
class ThreadNormalizer {
   public:
   void assignCurrentThread() {}
};

}
