// Progress records of lambda calls: per-slot work and time by compilation mode, for the adaptive backend and the transaction.
#pragma once

#include "infra/osdep/Timestamp.hpp"

#include <atomic>
#include <cstdint>
#include <optional>

namespace norda {

class Lambda;
struct LambdaHolder;
class MemoryRegion;
class QueryResources;
class Scheduler;

template <class T>
class Setting;

extern Setting<bool> logLambdaWork; // log_lambda_work

namespace codegen {
class AdaptiveBackend;
}

// Tracks one drive of a lambda over many units of work. The driving thread starts and ends the
// tracking; worker threads bracket every unit with startWorkUnit and the unit handle's end.
// Without an adaptive backend that wants progress and with log_lambda_work off, nothing is
// recorded and every operation returns at its first test.
class [[gnu::visibility("default")]] LambdaProgressTracking {
   public:
   // The progress of one slot, on a cache line of its own: only the slot's thread writes it;
   // the atomics are read by the backend from other threads.
   struct alignas(64) Slot {
      // Microseconds spent in finished units since the slot's last mode change.
      std::atomic<uint64_t> modeDuration;
      // codegen::CompilationMode as last seen by this slot.
      std::atomic<int32_t> mode;
      std::atomic<uint64_t> modeWork;
      std::atomic<uint64_t> modeCalls;
      uint64_t localWork;
      uint64_t unitWork;
      Timestamp unitStart;
   };

   // What the adaptive backend weighs: all finished work, and the work and time of the slots
   // in one mode.
   struct WorkSummary {
      // None when the tracking site gave no total.
      std::optional<uint64_t> totalWork;
      uint64_t finishedWork = 0;
      uint64_t modeWork = 0;
      // Milliseconds.
      double modeDuration = 0;
      uint64_t modeCalls = 0;

      bool isUsable() const noexcept { return modeWork != 0 && modeCalls != 0 && modeDuration != 0; }
   };

   // Lives in a buffer's memory at a 64-byte boundary, followed by slotCount slots.
   struct alignas(64) WorkRecord {
      // Reusable memory for work records. Generated code keeps one in its query state and
      // declares it as an opaque structure of this size and alignment.
      struct [[gnu::visibility("default")]] Buffer {
         static void init(Buffer* buffer, MemoryRegion* region);
         static void destroy(Buffer* buffer) noexcept;

         explicit Buffer(MemoryRegion* region) noexcept { init(this, region); }
         ~Buffer() { destroy(this); }
         // The source keeps its region and is left without memory.
         Buffer(Buffer&& other) noexcept;
         Buffer& operator=(Buffer&& other) noexcept;

         // Lays a fresh record into the memory, which grows to fit slotCount slots and never
         // shrinks. Throws the region's memory-limit error.
         void startTracking(const Lambda& lambda, std::optional<uint64_t> totalWork, uint32_t slotCount,
            codegen::AdaptiveBackend* backend, const char* callSite);
         void deallocate() noexcept;
         void destructRecord() noexcept { record = nullptr; }

         MemoryRegion* region;
         uint64_t capacity;
         char* memory;
         WorkRecord* record;
      };

      Slot& slot(uint32_t index) noexcept { return reinterpret_cast<Slot*>(this + 1)[index]; }
      const Slot& slot(uint32_t index) const noexcept { return reinterpret_cast<const Slot*>(this + 1)[index]; }
      // Read without locks while the slots move.
      WorkSummary summarize(int32_t mode, uint64_t minCalls) const noexcept;

      const Lambda* lambda;
      // The lambda's holder, which its backend keeps: unlike the lambda handle it is still there when the
      // drive's guard goes.
      LambdaHolder* holder;
      const char* lambdaName;
      uint64_t lambdaNameLength;
      uint64_t totalWork;
      uint32_t slotCount;
      Timestamp start;
      Timestamp end;
      int64_t lastEvaluation;
      std::atomic<bool> evaluating;
      codegen::AdaptiveBackend* backend;
      const char* callSite;
   };

   // Ends the tracking when it goes: charges the slots' time to the current transaction by
   // mode and gives back the memory of its own buffer.
   class [[gnu::visibility("default")]] WorkTrackingGuard {
      public:
      WorkTrackingGuard() noexcept : ownBuffer(nullptr) {}
      WorkTrackingGuard(WorkTrackingGuard&& other) noexcept;
      WorkTrackingGuard& operator=(WorkTrackingGuard&&) = delete;
      WorkTrackingGuard(const WorkTrackingGuard&) = delete;
      ~WorkTrackingGuard();

      // Null when the guard is inert.
      WorkRecord::Buffer* getBuffer() const noexcept { return buffer; }
      WorkRecord* getRecord() const noexcept { return buffer ? buffer->record : nullptr; }

      private:
      friend class LambdaProgressTracking;

      WorkRecord::Buffer* buffer = nullptr;
      WorkRecord::Buffer ownBuffer;
      bool ownsBuffer = false;
   };

   // One unit of work in progress; finished by finish or when it goes.
   class WorkUnit {
      public:
      WorkUnit(WorkRecord* record, uint32_t slot) noexcept : record(record), slot(slot) {}
      WorkUnit(WorkUnit&& other) noexcept : record(other.record), slot(other.slot) { other.record = nullptr; }
      WorkUnit& operator=(WorkUnit&&) = delete;
      ~WorkUnit() { finish(); }

      void finish() noexcept { LambdaProgressTracking::finishWorkUnit(*this); }
      bool isTracked() const noexcept { return record != nullptr; }

      private:
      friend class LambdaProgressTracking;

      WorkRecord* record;
      uint32_t slot;
   };

   // Tracks in a buffer the caller keeps; singleThreaded makes a record of one slot. Without an
   // adaptive backend the slots follow the scheduler of the current transaction's session.
   static WorkTrackingGuard trackInBuffer(bool singleThreaded, WorkRecord::Buffer* buffer, const Lambda& lambda,
      std::optional<uint64_t> totalWork, const char* callSite);
   // Tracks in a buffer of the guard's own over the query's memory region.
   static WorkTrackingGuard track(bool singleThreaded, QueryResources& resources, const Lambda& lambda,
      std::optional<uint64_t> totalWork, const char* callSite);
   static WorkTrackingGuard trackST(QueryResources& resources, const Lambda& lambda, std::optional<uint64_t> totalWork,
      const char* callSite) {
      return track(true, resources, lambda, totalWork, callSite);
   }
   static WorkTrackingGuard trackMT(QueryResources& resources, const Lambda& lambda, std::optional<uint64_t> totalWork,
      const char* callSite) {
      return track(false, resources, lambda, totalWork, callSite);
   }

   // Starts a unit of units work on the worker slot. A slot outside the record makes an
   // untracked unit.
   static WorkUnit startWorkUnit(const WorkTrackingGuard& guard, uint32_t slot, uint64_t units) noexcept;
   static void finishWorkUnit(WorkUnit& unit) noexcept;

   private:
   // Starts the tracking in the buffer when anything needs it. A multi-threaded record has a
   // slot per task slot of the backend's scheduler, else of the given one; without either it
   // has one slot.
   static void initBuffer(bool singleThreaded, WorkRecord::Buffer& buffer, const Lambda& lambda,
      std::optional<uint64_t> totalWork, const char* callSite, Scheduler* scheduler);
};

static_assert(sizeof(LambdaProgressTracking::WorkRecord::Buffer) == 32 &&
   alignof(LambdaProgressTracking::WorkRecord::Buffer) == 8);
static_assert(sizeof(LambdaProgressTracking::WorkRecord) == 128);
static_assert(sizeof(LambdaProgressTracking::Slot) == 64);

}
