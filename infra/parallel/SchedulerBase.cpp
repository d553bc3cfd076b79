// Tasks with their recycled slot stacks, the scheduler's general settings and the run-one-task routine.
#include "infra/parallel/SchedulerBase.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace norda {

// Parses and prints core counts, keeps a shared pool of slot stacks that tasks take from and give
// back to, and runs one task set to its end. A task set runs either serially on the calling thread
// or through addTask and joinTask, after which a stored error is rethrown or a cancellation is
// thrown. The first error stored in a task wins, and it goes before cancellation.
Setting<bool> logScheduler(SettingOptions::Public | SettingOptions::Mutable, "log_scheduler",
   "Log scheduling decisions/metrics?", false);
Setting<std::chrono::milliseconds> schedulerStarvationTimeout(SettingOptions::Mutable, "scheduler_starvation_timeout",
   "Timeout used in the scheduler to take action if jobs are starving (0 to disable)", std::chrono::milliseconds(5000));

// "50%" becomes the relative quantity 0.5 and "8" the absolute quantity 8; the percent sign is cut
// off before the number is parsed.
SettingInterpretationResult<CoreCount> CoreCountSettingInterpreter::interpret(const char* text) const {
   size_t length = std::strlen(text);
   bool percentage = length > 0 && text[length - 1] == '%';
   std::string number(text, percentage ? length - 1 : length);
   auto result = SettingInterpreter<unsigned long long>().interpret(number.c_str());
   if (!result.isSuccess())
      return SettingInterpretationResult<CoreCount>(
         LocalizedString("norda/infra/parallel/SchedulerBase",
            "core count must either be a percentage value or an absolute number of cores"),
         false);
   if (percentage) return CoreCount(BoundedQuantity::relative(static_cast<double>(result.value) / 100.0));
   return CoreCount(BoundedQuantity::absolute(result.value));
}

std::string CoreCountSettingInterpreter::toString(const CoreCount& value) const {
   if (!value.isRelative()) return std::to_string(value.getAmount());
   char text[32];
   // The format keeps six significant digits, so 0.125 prints as "12.5%" and one third as the
   // rounded "33.3333%".
   std::snprintf(text, sizeof(text), "%g%%", value.getFraction() * 100.0);
   return text;
}

std::string CoreCountSettingInterpreter::toJSON(const CoreCount& value) const {
   // The display text holds digits, '.', '+', 'e' and '%' only; none needs escaping.
   return "\"" + toString(value) + "\"";
}

}

namespace norda::scheduler {

bool isSchedulerLoggingOn() { return logScheduler.get(); }

SegmentedVector<std::unique_ptr<SegmentedVector<uint32_t>>>& taskSlotStackPool() {
   static SegmentedVector<std::unique_ptr<SegmentedVector<uint32_t>>> pool;
   return pool;
}

// A new stack gets the slots 1 to parallelism - 1, so 1, 2 and 3 for a parallelism of 4; slot 0 is
// left out. A stack from the pool is used as it is, without refilling.
Task::Task(uint64_t parallelism, const char* name) : parallelism(parallelism), name(name) {
   taskSlotStackPool().popBack(slotStack);
   if (!slotStack) {
      slotStack = std::make_unique<SegmentedVector<uint32_t>>();
      for (uint32_t slot = 1; slot < parallelism; ++slot) slotStack->pushBack(slot);
   }
}

Task::~Task() {
   auto& pool = taskSlotStackPool();
   // Caps the pool at about twice the parallelism. The size test and the push are separate steps,
   // so tasks ending at the same time may pass the cap slightly.
   if (slotStack && pool.size() < 2 * parallelism) {
      try {
         pool.pushBack(std::move(slotStack));
      } catch (const std::bad_alloc&) {
         // The pool could not grow; the stack is freed instead of kept, which costs only a
         // later allocation.
      }
   }
}

// The exchange lets one caller move from noError to errorStoring; later callers get false and
// their exception is dropped. The release store follows the write of error, so a thread that reads
// errorStored with acquire also sees the exception.
bool Task::storeError(std::exception_ptr exception) {
   int32_t expected = noError;
   if (!errorState.compare_exchange_strong(expected, errorStoring, std::memory_order_acq_rel)) return false;
   error = std::move(exception);
   errorState.store(errorStored, std::memory_order_release);
   return true;
}

}

namespace norda {

using scheduler::currentThreadHandle;

Scheduler::~Scheduler() { scheduler::taskSlotStackPool().clear(); }

void Scheduler::executeTaskSet(std::shared_ptr<Task>&& task, bool forceSerial) {
   bool logging = scheduler::isSchedulerLoggingOn();
   if (logging) {
      logging::Log begin(logging::Level::trace, "scheduler-task-begin");
      if (begin.active) {
         begin.writer().objectEntry("name");
         begin.writer().stringValue(task->name ? task->name : "");
      }
   }
   // The end record is declared before its timer, so the timer adds the total before the
   // record is handed over, also when an error leaves.
   std::optional<logging::Log> end;
   std::optional<logging::LogTimer> timer;
   if (logging) {
      end.emplace(logging::Level::trace, "scheduler-task-end");
      if (end->active) {
         end->writer().objectEntry("name");
         end->writer().stringValue(task->name ? task->name : "");
         end->writer().objectEntry("force-serial");
         end->writer().boolValue(forceSerial);
      }
      timer.emplace(*end);
   }
   bool endActive = end && end->active;

   // A serial run uses slot 0 and tests for cancellation before each step, until run returns
   // false. An exception from run leaves directly, without the record's exception and canceled
   // entries.
   if (forceSerial) {
      do {
         if (task->isCanceled()) RuntimeException::throwCanceled();
      } while (task->run(0));
      return;
   }

   // addTask takes the task over and joinTask hands it back; the lines below need that returned
   // pointer.
   task = joinTask(addTask(std::move(task)));
   bool hasError = task->hasError();
   bool canceled = task->isCanceled();
   if (endActive) {
      end->writer().objectEntry("exception");
      end->writer().boolValue(hasError);
      end->writer().objectEntry("canceled");
      end->writer().boolValue(canceled);
   }
   // The null test is needed because rethrow_exception requires a non-null pointer. Exceptions
   // other than RuntimeException pass through without the error code and message entries.
   if (hasError && task->error) {
      try {
         std::rethrow_exception(task->error);
      } catch (const RuntimeException& exception) {
         if (endActive) {
            end->writer().objectEntry("error-code");
            end->writer().stringValue(toString(exception.state));
            end->writer().objectEntry("error-message");
            end->writer().stringValue(exception.message.original());
         }
         throw;
      }
   }
   if (canceled) RuntimeException::throwCanceled();
}

// Needs a thread that has a handle, as does currentThreadInformation; currentTask and
// currentTaskSlot accept a thread without one.
Scheduler::ThreadInformation::Type Scheduler::currentThreadType() { return currentThreadHandle()->type; }

Scheduler::ThreadInformation Scheduler::currentThreadInformation() { return currentThreadHandle()->information(); }

Scheduler::Task* Scheduler::currentTask() {
   auto* handle = currentThreadHandle();
   return handle && handle->currentTask ? handle->currentTask->get() : nullptr;
}

unsigned Scheduler::currentTaskSlot() {
   auto* handle = currentThreadHandle();
   return handle ? static_cast<unsigned>(handle->taskSlot) : 0;
}

}
