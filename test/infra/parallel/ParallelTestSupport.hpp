// Test support for the scheduler and the Multiplexer: waiting for progress, settings by text, a countable task.
#pragma once

#include "infra/parallel/PreemptionManager.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/GlobalSettings.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Logger.hpp"
#include "infra/util/Setting.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/WaitTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace norda::test {

// Sets a registered setting from its text for the lifetime of the object, then restores the default.
class ScopedSettingText {
   public:
   ScopedSettingText(const char* name, const char* text) : setting(GlobalSettings::lookupSetting(name)) {
      EXPECT_NE(setting, nullptr) << name;
      if (!setting) return;
      auto result = setting->setFromValue(SettingValue(text, SettingProvenance::Unspecified, ""));
      EXPECT_TRUE(result.isSuccess()) << name << " = " << text;
   }
   ~ScopedSettingText() {
      if (setting) setting->resetToDefault();
   }
   ScopedSettingText(const ScopedSettingText&) = delete;
   ScopedSettingText& operator=(const ScopedSettingText&) = delete;

   private:
   SettingBase* setting;
};

// A task of a fixed number of steps; step is called for each with the worker slot and the
// step number. Its pass works as a query task's does: it stops when the work is done, on
// interrupt, shutdown, cancellation or preemption, and stores the first error.
class CountingTask : public scheduler::Task {
   public:
   using Step = std::function<void(unsigned slot, uint64_t step)>;

   CountingTask(uint64_t parallelism, uint64_t steps, Step step = {}, scheduler::PreemptionManager* preemption = nullptr,
      Scheduler* scheduler = nullptr)
      : Task(parallelism, "counting-task"), steps(steps), step(std::move(step)), preemption(preemption),
        scheduler(scheduler) {}

   bool isCanceled() override { return canceled.load(); }
   void cancel() override { canceled.store(true); }

   bool run(unsigned slot) override {
      uint64_t mine = next.fetch_add(1);
      if (mine >= steps) return false;
      if (step) step(slot, mine);
      done.fetch_add(1);
      return true;
   }

   void execute(unsigned slot, scheduler::ThreadInformation::Type, std::atomic<uint8_t>* interrupt,
      const std::atomic<bool>* shuttingDown) override {
      if (preemption) preemption->registerTask(*this);
      while (!finished.load()) {
         if (shuttingDown->load() || isCanceled()) {
            finished.store(true);
            break;
         }
         if (interrupt->load()) break;
         try {
            if (!run(slot)) {
               finished.store(true);
               break;
            }
         } catch (...) {
            storeError(std::current_exception());
            finished.store(true);
            break;
         }
         if (preemption && preemption->shouldPreempt(*scheduler, *this)) break;
      }
      if (preemption) preemption->unregisterTask(*this);
      interrupt->store(0);
   }

   const logging::LogContext& getLogContext() override { return context; }

   const uint64_t steps;
   std::atomic<uint64_t> next{0};
   std::atomic<uint64_t> done{0};
   std::atomic<bool> canceled{false};

   private:
   Step step;
   scheduler::PreemptionManager* preemption;
   Scheduler* scheduler;
   logging::LogContext context;
};

// On every exit path of a test: releases what the test's jobs wait for, then joins the scheduler's workers, so that
// no job runs on after the test has failed or outlives the test's locals it uses. Declared after those locals.
class ReleaseAndJoin {
   public:
   ReleaseAndJoin(Scheduler& scheduler, std::function<void()> release) : scheduler(scheduler), release(std::move(release)) {}
   ~ReleaseAndJoin() {
      release();
      scheduler.joinWorkerThreads();
   }
   ReleaseAndJoin(const ReleaseAndJoin&) = delete;
   ReleaseAndJoin& operator=(const ReleaseAndJoin&) = delete;

   private:
   Scheduler& scheduler;
   std::function<void()> release;
};

// Builds a job from the functor and queues it.
template <class F>
void schedule(Scheduler& scheduler, F&& functor) {
   auto job = scheduler.allocateJob();
   job->emplaceWorker(std::forward<F>(functor));
   scheduler.scheduleJob(std::move(job));
}

}
