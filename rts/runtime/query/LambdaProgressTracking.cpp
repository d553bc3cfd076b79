// Work records of tracked lambda calls: their buffers, the per-unit bookkeeping, the summary and the charge to the transaction.
#include "rts/runtime/query/LambdaProgressTracking.hpp"

#include "infra/parallel/SchedulerBase.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/session/Session.hpp"

#include <new>
#include <string_view>

namespace norda {

// Measures how much work a lambda call has done, and how long it took in each compilation mode,
// while several threads drive it. A guard from track or trackInBuffer lays a record with one slot
// per task slot into a buffer, but only when logging or the backend asks for it. Workers then
// bracket each unit with startWorkUnit and finishWorkUnit, which update their slot and notify the
// backend. The guard's destructor logs, charges the remaining slot times to the current
// transaction and drops the record, so all units must have finished before it runs.
Setting<bool> logLambdaWork(SettingOptions::Public | SettingOptions::Mutable, "log_lambda_work", "Log the lambda work",
   false);

namespace {

using WorkRecord = LambdaProgressTracking::WorkRecord;

// Must agree with the alignas(64) of WorkRecord and Slot, as startTracking both sizes and aligns
// the memory with it.
constexpr uint64_t lineSize = 64;
// The header's two lines plus the slack to reach a line boundary.
constexpr uint64_t recordOverhead = 3 * lineSize;

const char* modeName(int32_t mode) {
   switch (mode) {
      case 0: return "VMCode";
      case 1: return "CheapMachineCode";
      case 2: return "OptimizedMachineCode";
      default: return "unknown";
   }
}

double seconds(Timestamp timestamp) { return static_cast<double>(timestamp.nanoseconds()) / 1e9; }

// The name is kept as pointer and length; without a backend the length is 0 and an empty name is
// logged.
void writeLambdaName(logging::Log& log, const WorkRecord& record) {
   log.writer().objectEntry("lambda-func");
   log.writer().stringValue(std::string_view(record.lambdaName, record.lambdaNameLength));
}

// Adds the milliseconds (truncated) of a slot's mode-local time to the calling thread's
// transaction's counter of that mode.
void chargeExecutionTime(int32_t mode, uint64_t microseconds) noexcept {
   // The mode indexes executionTime, so a value outside 0 to 2 must not get past here.
   if (mode < 0 || mode > 2) return;
   auto* transaction = TransactionBase::getCurrentTransaction();
   // Each charge is truncated on its own: 2700 microseconds add 2, and 999 add nothing. Without a
   // current transaction the time is dropped.
   if (transaction) transaction->executionTime[mode].fetch_add(microseconds / 1000, std::memory_order_relaxed);
}

// Through the current transaction's session, for buffers that come without query resources.
Scheduler* currentScheduler() {
   // Null without a transaction, which makes initBuffer fall back to a single slot unless a
   // backend supplies the scheduler.
   auto* transaction = TransactionBase::getCurrentTransaction();
   return transaction ? &transaction->getSession().getGlobalInfrastructure().getScheduler() : nullptr;
}

}

// Overwrites the fields without reading them, so it also works on raw memory. On a buffer that
// still holds memory it would lose the pointer and leak.
void WorkRecord::Buffer::init(Buffer* buffer, MemoryRegion* region) {
   buffer->region = region;
   buffer->capacity = 0;
   buffer->memory = nullptr;
   buffer->record = nullptr;
}

// The region stays set and the memory becomes null, so a second call does nothing and the buffer
// can be used for tracking again.
void WorkRecord::Buffer::destroy(Buffer* buffer) noexcept {
   buffer->record = nullptr;
   buffer->deallocate();
}

// The record pointer can be copied as it is, because the memory it points into stays where it is
// and only changes owner.
WorkRecord::Buffer::Buffer(Buffer&& other) noexcept
   : region(other.region), capacity(other.capacity), memory(other.memory), record(other.record) {
   // The source's capacity goes with its memory: a source reused for tracking must allocate.
   other.capacity = 0;
   other.memory = nullptr;
   other.record = nullptr;
}

WorkRecord::Buffer& WorkRecord::Buffer::operator=(Buffer&& other) noexcept {
   if (this == &other) return *this;
   // Must come before the region is overwritten: the old memory has to go back to the region it
   // came from.
   destroy(this);
   region = other.region;
   capacity = other.capacity;
   memory = other.memory;
   record = other.record;
   other.capacity = 0;
   other.memory = nullptr;
   other.record = nullptr;
   return *this;
}

// Leaves the record pointer alone, so callers clear it first; it would otherwise point into
// released memory.
void WorkRecord::Buffer::deallocate() noexcept {
   if (memory) region->deallocateLocked(memory, capacity);
   memory = nullptr;
   capacity = 0;
}

void WorkRecord::Buffer::startTracking(const Lambda& lambda, std::optional<uint64_t> totalWork, uint32_t slotCount,
   codegen::AdaptiveBackend* backend, const char* callSite) {
   uint64_t needed = uint64_t{slotCount} * lineSize + recordOverhead;
   // A large enough buffer is reused as it is. Otherwise the old memory goes first, so if the
   // allocation throws, the buffer is left empty with capacity 0 and no record. For 8 slots, 8 *
   // 64 + 192 = 704 bytes are needed.
   if (capacity < needed) {
      record = nullptr;
      deallocate();
      memory = static_cast<char*>(region->allocateLocked(needed, true, false));
      capacity = needed;
   }
   auto address = reinterpret_cast<uintptr_t>(memory);
   // Rounds up to the next 64-byte boundary; the outer modulo keeps an aligned address from moving
   // by a full line. An address 16 past a boundary moves by 48, and 48 + 128 for the header + 512
   // for 8 slots = 688 still fits into 704.
   auto* placed = new (memory + ((lineSize - address % lineSize) % lineSize)) WorkRecord();
   // Without a backend the mode stays 0 for the whole drive, so all time is charged to that
   // counter.
   int32_t mode = backend ? static_cast<int32_t>(backend->getCompilationMode(lambda)) : 0;
   std::string_view name = backend ? backend->getFunctionName(lambda) : std::string_view();
   placed->lambda = &lambda;
   placed->holder = lambda.getHolder();
   // Only the pointer is stored, so the backend's name must outlive the record.
   placed->lambdaName = name.data();
   placed->lambdaNameLength = name.size();
   placed->totalWork = totalWork.value_or(0);
   placed->slotCount = slotCount;
   placed->start = Timestamp::now();
   placed->end = Timestamp();
   placed->lastEvaluation = 0;
   placed->evaluating.store(false, std::memory_order_relaxed);
   placed->backend = backend;
   placed->callSite = callSite;
   for (uint32_t i = 0; i < slotCount; ++i) {
      auto& slot = *new (&placed->slot(i)) Slot();
      slot.unitStart = Timestamp();
      slot.localWork = 0;
      slot.unitWork = 0;
      slot.modeWork.store(0, std::memory_order_relaxed);
      slot.modeCalls.store(0, std::memory_order_relaxed);
      slot.modeDuration.store(0, std::memory_order_relaxed);
      slot.mode.store(mode, std::memory_order_relaxed);
   }
   // Set last, once the header and all slots are filled.
   record = placed;
}

// Finished work counts every slot, the mode figures only slots in the given mode with at least
// minCalls calls. With mode 2 and minCalls 3, of slots with (mode 2, 5 calls), (mode 2, 2 calls)
// and (mode 0, 9 calls) only the first adds to the mode figures.
LambdaProgressTracking::WorkSummary WorkRecord::summarize(int32_t mode, uint64_t minCalls) const noexcept {
   WorkSummary summary;
   // Sites that know no total leave it at 0.
   if (totalWork != 0) summary.totalWork = totalWork;
   for (uint32_t i = 0; i < slotCount; ++i) {
      const Slot& s = slot(i);
      summary.finishedWork += s.localWork;
      if (s.mode.load(std::memory_order_relaxed) != mode) continue;
      uint64_t calls = s.modeCalls.load(std::memory_order_relaxed);
      if (calls < minCalls) continue;
      summary.modeWork += s.modeWork.load(std::memory_order_relaxed);
      // Slots count microseconds, the summary milliseconds: 2500 becomes 2.5.
      summary.modeDuration += static_cast<double>(s.modeDuration.load(std::memory_order_relaxed)) / 1000.0;
      summary.modeCalls += calls;
   }
   return summary;
}

LambdaProgressTracking::WorkTrackingGuard::WorkTrackingGuard(WorkTrackingGuard&& other) noexcept
   : ownBuffer(std::move(other.ownBuffer)), ownsBuffer(other.ownsBuffer) {
   // An own buffer has moved with the guard, so the pointer must be aimed at the new object's
   // copy; a caller's buffer stays where it is. Clearing the source's pointer keeps its destructor
   // from ending the tracking a second time.
   buffer = ownsBuffer ? &ownBuffer : other.buffer;
   other.buffer = nullptr;
   other.ownsBuffer = false;
}

LambdaProgressTracking::WorkTrackingGuard::~WorkTrackingGuard() {
   if (buffer && buffer->record) {
      WorkRecord& record = *buffer->record;
      record.end = Timestamp::now();
      if (logLambdaWork.get()) {
         logging::Log log(logging::Level::trace, "lambda-work-completion");
         if (log.active) {
            auto& writer = log.writer();
            writeLambdaName(log, record);
            writer.objectEntry("call-site");
            writer.stringValue(record.callSite ? record.callSite : "");
            writer.objectEntry("started-at");
            writer.doubleValue(seconds(record.start));
            writer.objectEntry("elapsed");
            writer.doubleValue(static_cast<double>((record.end - record.start).count()) / 1e9);
            writer.objectEntry("total-work");
            writer.uintValue(record.totalWork);
         }
      }
      // A slot's duration covers only the time since its last mode change; startWorkUnit has
      // already charged earlier time in modes 0 and 1.
      for (uint32_t i = 0; i < record.slotCount; ++i) {
         const Slot& slot = record.slot(i);
         chargeExecutionTime(slot.mode.load(std::memory_order_relaxed), slot.modeDuration.load(std::memory_order_relaxed));
      }
      // Must precede destructRecord and the release of the memory, as the backend is handed the
      // record itself.
      if (record.backend) record.backend->onTrackingFinished(record);
      buffer->destructRecord();
   }
   // A caller's buffer keeps its memory for the next drive.
   if (ownsBuffer) ownBuffer.deallocate();
   buffer = nullptr;
   ownsBuffer = false;
}

void LambdaProgressTracking::initBuffer(bool singleThreaded, WorkRecord::Buffer& buffer, const Lambda& lambda,
   std::optional<uint64_t> totalWork, const char* callSite, Scheduler* scheduler) {
   auto* backend = adaptiveBackendOf(lambda);
   bool logging = logLambdaWork.get();
   // Returning here starts no record, and no memory is allocated.
   if (!logging && !(backend && backend->wantsProgressTracking(lambda))) return;
   if (backend) scheduler = &backend->getScheduler();
   // Workers index the record by task slot, so a multi-threaded record needs one slot for each; a
   // unit on a higher slot goes untracked.
   uint32_t slotCount = singleThreaded || !scheduler ? 1 : scheduler->getTaskSlotCount();
   buffer.startTracking(lambda, totalWork, slotCount, backend, callSite);
   if (!logging) return;
   logging::Log log(logging::Level::trace, "lambda-work-registration");
   if (!log.active) return;
   auto& writer = log.writer();
   writeLambdaName(log, *buffer.record);
   writer.objectEntry("call-site");
   writer.stringValue(callSite ? callSite : "");
   writer.objectEntry("started-at");
   writer.doubleValue(seconds(buffer.record->start));
   writer.objectEntry("work");
   writer.uintValue(buffer.record->totalWork);
}

LambdaProgressTracking::WorkTrackingGuard LambdaProgressTracking::trackInBuffer(bool singleThreaded,
   WorkRecord::Buffer* buffer, const Lambda& lambda, std::optional<uint64_t> totalWork, const char* callSite) {
   WorkTrackingGuard guard;
   // The guard only borrows the buffer, which must therefore outlive it.
   guard.buffer = buffer;
   initBuffer(singleThreaded, *buffer, lambda, totalWork, callSite, singleThreaded ? nullptr : currentScheduler());
   return guard;
}

LambdaProgressTracking::WorkTrackingGuard LambdaProgressTracking::track(bool singleThreaded, QueryResources& resources,
   const Lambda& lambda, std::optional<uint64_t> totalWork, const char* callSite) {
   WorkTrackingGuard guard;
   // A default guard's buffer has no region, so it needs one before initBuffer can allocate.
   WorkRecord::Buffer::init(&guard.ownBuffer, &resources.memory);
   guard.buffer = &guard.ownBuffer;
   guard.ownsBuffer = true;
   initBuffer(singleThreaded, guard.ownBuffer, lambda, totalWork, callSite, &resources.getScheduler());
   return guard;
}

LambdaProgressTracking::WorkUnit LambdaProgressTracking::startWorkUnit(const WorkTrackingGuard& guard, uint32_t slot,
   uint64_t units) noexcept {
   WorkRecord* record = guard.getRecord();
   if (!record || slot >= record->slotCount) return WorkUnit(nullptr, 0);
   Slot& line = record->slot(slot);
   // Taken before the mode is asked for, so that lookup counts towards the unit's time.
   line.unitStart = Timestamp::now();
   line.unitWork = units;
   if (record->backend) {
      // Asked once per unit: a unit during which the mode changes counts wholly for the mode seen
      // at its start.
      auto mode = static_cast<int32_t>(record->backend->getCompilationMode(*record->lambda));
      int32_t old = line.mode.load(std::memory_order_relaxed);
      if (mode != old) {
         // Only the cheaper modes are charged here; the optimised mode is charged at the end.
         if (old == 0 || old == 1) chargeExecutionTime(old, line.modeDuration.load(std::memory_order_relaxed));
         // The mode counters restart for the new mode, while localWork runs on across all modes.
         line.modeWork.store(0, std::memory_order_relaxed);
         line.modeCalls.store(0, std::memory_order_relaxed);
         line.modeDuration.store(0, std::memory_order_relaxed);
         line.mode.store(mode, std::memory_order_relaxed);
      }
   }
   return WorkUnit(record, slot);
}

void LambdaProgressTracking::finishWorkUnit(WorkUnit& unit) noexcept {
   // An untracked unit, or one already finished by hand before its destructor runs, ends here.
   if (!unit.record) return;
   WorkRecord& record = *unit.record;
   Slot& line = record.slot(unit.slot);
   Timestamp now = Timestamp::now();
   double elapsed = now.delta(line.unitStart);
   // Milliseconds to whole microseconds: 1.2345 becomes 1234. A unit below one microsecond adds no
   // time but still counts as a call.
   line.modeDuration.fetch_add(static_cast<uint64_t>(1000.0 * elapsed), std::memory_order_relaxed);
   line.modeCalls.fetch_add(1, std::memory_order_relaxed);
   line.modeWork.fetch_add(line.unitWork, std::memory_order_relaxed);
   line.localWork += line.unitWork;
   if (logLambdaWork.get()) {
      logging::Log log(logging::Level::trace, "lambda-local-work-completion");
      if (log.active) {
         auto& writer = log.writer();
         writeLambdaName(log, record);
         writer.objectEntry("started-at");
         writer.doubleValue(seconds(line.unitStart));
         writer.objectEntry("compilation-mode");
         writer.stringValue(modeName(line.mode.load(std::memory_order_relaxed)));
         writer.objectEntry("elapsed");
         // In milliseconds, like local-mode-duration below.
         writer.doubleValue(elapsed);
         writer.objectEntry("finished-work");
         writer.uintValue(line.unitWork);
         writer.objectEntry("local-work");
         writer.uintValue(line.localWork);
         writer.objectEntry("local-mode-work");
         writer.uintValue(line.modeWork.load(std::memory_order_relaxed));
         writer.objectEntry("local-mode-calls");
         writer.uintValue(line.modeCalls.load(std::memory_order_relaxed));
         writer.objectEntry("local-mode-duration");
         writer.doubleValue(static_cast<double>(line.modeDuration.load(std::memory_order_relaxed)) / 1000.0);
      }
   }
   // Comes after the counters are updated, so a summary taken in this call includes the unit just
   // finished.
   if (record.backend) record.backend->onWorkUnitFinished(record, now);
   unit.record = nullptr;
}

}
