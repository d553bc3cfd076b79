// Adding, joining and error reporting of parallel task sets.
#include "infra/parallel/ParallelTaskSet.hpp"

#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <exception>
#include <utility>

namespace norda {

namespace {

void logAdd(const scheduler::Task& task) {
   if (!scheduler::isSchedulerLoggingOn()) return;
   logging::Log log(logging::Level::trace, "scheduler-taskset-add");
   if (!log.active) return;
   log.writer().objectEntry("name");
   log.writer().stringValue(task.name ? task.name : "");
}

}

ParallelTaskSet::~ParallelTaskSet() {
   try {
      join();
   } catch (const RuntimeException& exception) {
      if (exception.state != makeSqlstate("57014")) {
         logging::Log log(logging::Level::error, "scheduler-exception-swallowed");
         if (log.active) {
            log.writer().objectEntry("error-source");
            log.writer().stringValue("ParallelTaskSet::~ParallelTaskSet");
            log.writer().objectEntry("error-code");
            log.writer().stringValue(toString(exception.state));
            log.writer().objectEntry("error-msg");
            log.writer().stringValue(exception.message.original());
         }
      }
   } catch (const std::exception& exception) {
      // Any other task error (a failed allocation, say) has nobody left to receive it either.
      logging::Log log(logging::Level::error, "scheduler-exception-swallowed");
      if (log.active) {
         log.writer().objectEntry("error-source");
         log.writer().stringValue("ParallelTaskSet::~ParallelTaskSet");
         log << exception;
      }
   }
   tasks.clear();
}

void ParallelTaskSet::add(std::unique_ptr<scheduler::Task> task) {
   logAdd(*task);
   std::shared_ptr<scheduler::Task> shared(std::move(task));
   tasks.pushBack(scheduler.addTask(std::move(shared)));
}

void ParallelTaskSet::addAndJoin(std::unique_ptr<scheduler::Task> task) {
   logAdd(*task);
   std::shared_ptr<scheduler::Task> shared(std::move(task));
   tasks.pushBack(scheduler.joinTask(std::move(shared)));
}

void ParallelTaskSet::rethrowFirstError() {
   uint64_t count = tasks.size();
   for (uint64_t i = 0; i < count; ++i) {
      auto& task = tasks[i];
      if (task && task->hasError() && task->error) std::rethrow_exception(task->error);
   }
}

void ParallelTaskSet::join() {
   std::exception_ptr firstError;
   for (uint64_t i = 0; i < tasks.size(); ++i) {
      tasks[i] = scheduler.joinTask(std::move(tasks[i]));
      scheduler::Task& task = *tasks[i];
      bool failed = task.hasError();
      bool canceled = task.isCanceled();
      if (scheduler::isSchedulerLoggingOn()) {
         logging::Log log(logging::Level::trace, "scheduler-taskset-join");
         if (log.active) {
            log.writer().objectEntry("name");
            log.writer().stringValue(task.name ? task.name : "");
            log.writer().objectEntry("exception");
            log.writer().boolValue(failed);
            log.writer().objectEntry("canceled");
            log.writer().boolValue(canceled);
         }
      }
      if (firstError) continue;
      if (failed && task.error)
         firstError = task.error;
      else if (canceled)
         firstError = std::make_exception_ptr(RuntimeException(makeSqlstate("57014"),
            LocalizedString("norda/infra/parallel/SchedulerBase", "canceled")));
   }
   if (firstError) std::rethrow_exception(firstError);
}

}
