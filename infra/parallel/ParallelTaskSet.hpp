// Tasks a component starts in the background and waits for later, together, reporting the first error.
#pragma once

#include "infra/parallel/SegmentedVector.hpp"

#include <memory>

namespace norda {

class Scheduler;

namespace scheduler {
class Task;
}

// Owned by one thread, which adds and joins. Every task is kept until the set is destroyed, so
// that the first error in order of addition can be reported.
class ParallelTaskSet {
   public:
   explicit ParallelTaskSet(Scheduler& scheduler) : scheduler(scheduler) {}
   ParallelTaskSet(const ParallelTaskSet&) = delete;
   ParallelTaskSet& operator=(const ParallelTaskSet&) = delete;
   // Joins every task; engine errors do not escape (one that is not a cancellation is logged).
   ~ParallelTaskSet();

   // Hands the task to the scheduler's task workers.
   void add(std::unique_ptr<scheduler::Task> task);
   // Runs the task to completion on the calling thread at once; its error is not thrown here
   // but by join or rethrowFirstError.
   void addAndJoin(std::unique_ptr<scheduler::Task> task);
   // Rethrows the stored error of the first task that has one; does not wait, ignores
   // cancellation.
   void rethrowFirstError();
   // Waits for every task, also those added meanwhile, then throws the first task's error, or
   // the canceled error when the first failing task was canceled without one.
   void join();

   private:
   Scheduler& scheduler;
   SegmentedVector<std::shared_ptr<scheduler::Task>> tasks;
};

}
