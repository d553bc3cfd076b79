// Tests of lambda progress tracking: record layout and slots, unit bookkeeping, mode changes, summaries, buffers, logging.
#include "rts/runtime/query/LambdaProgressTracking.hpp"

#include "FakeAdaptiveBackendSupport.hpp"
#include "PlainBackendSupport.hpp"
#include "QueryTestSupport.hpp"
#include "SessionTestSupport.hpp"

#include "infra/parallel/Transaction.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "test/infra/parallel/CurrentTransaction.hpp"
#include "test/infra/parallel/ParallelTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace norda {
namespace {

using test::QueryEnvironment;
using test::SmallQueryResources;
using test::CurrentTransaction;
using Tracking = LambdaProgressTracking;
using Mode = codegen::CompilationMode;

using test::FakeAdaptiveBackend;
using test::PlainBackend;

// Drives lambdas through progress tracking and checks what is left in the record, the transaction,
// the log and the backend. A guard from trackST, trackMT or trackInBuffer owns the tracking; units
// started on it add work, calls and microseconds to one slot. When a slot changes mode or the
// guard ends, the slot's time is charged in milliseconds to the transaction's counter for that
// mode. The tests share the fixture's fake backend, whose mode they switch between units, and some
// overwrite slot durations so that the charges are exact.
class LambdaProgressTrackingTest : public ::testing::Test {
   protected:
   // Four task slots.
   QueryEnvironment environment{4, 3};
   CurrentTransaction current{environment.transaction};
   SmallQueryResources resources{environment.transaction};
   FakeAdaptiveBackend adaptive{environment.infrastructure.getScheduler()};
   // The lambda points to its holder and the holder to its backend, so the three are declared in
   // that order and destroyed in reverse.
   LambdaHolder adaptiveHolder{nullptr, nullptr, &adaptive};
   Lambda adaptiveLambda{&adaptiveHolder};
   PlainBackend plain;
   LambdaHolder plainHolder{nullptr, nullptr, &plain};
   Lambda plainLambda{&plainHolder};

   // The index is the compilation mode: 0 for VMCode, 1 for CheapMachineCode, 2 for
   // OptimizedMachineCode. The values are whole milliseconds, while the slots count microseconds.
   uint64_t executionTime(int mode) { return environment.transaction.executionTime[mode].load(); }

   // One unit that lasts a little, so that its duration is not zero.
   void runUnit(const Tracking::WorkTrackingGuard& guard, uint32_t slot, uint64_t units) {
      // The unit has to start before the sleep and finishes when it goes out of scope after it, so
      // each call adds at least 2000 microseconds. The lower bounds in the tests rest on this.
      auto unit = Tracking::startWorkUnit(guard, slot, units);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
   }
};

TEST_F(LambdaProgressTrackingTest, RecordHasOneSlotSingleThreadedAndOnePerTaskSlotOtherwise) {
   // The slot counts and buffer sizes expected below follow from this number, so the test stops
   // here if the environment changes.
   ASSERT_EQ(environment.infrastructure.getScheduler().getTaskSlotCount(), 4u);
   auto single = Tracking::trackST(resources, adaptiveLambda, 100, "tablesample-st");
   auto multi = Tracking::trackMT(resources, adaptiveLambda, std::nullopt, "scan");
   ASSERT_NE(single.getRecord(), nullptr);
   ASSERT_NE(multi.getRecord(), nullptr);
   EXPECT_EQ(single.getRecord()->slotCount, 1u);
   EXPECT_EQ(multi.getRecord()->slotCount, 4u);
   EXPECT_EQ(single.getRecord()->totalWork, 100u);
   // An unknown total is stored as 0; summarize turns it back into an empty value.
   EXPECT_EQ(multi.getRecord()->totalWork, 0u);
   EXPECT_EQ(reinterpret_cast<uintptr_t>(multi.getRecord()) % 64, 0u);
   // The capacity is 64 bytes per slot plus a fixed 192, here 448.
   EXPECT_EQ(multi.getBuffer()->capacity, 4u * 64 + 192);
   // Compared by pointer and length, so the check does not rely on a terminating zero.
   EXPECT_EQ(std::string_view(multi.getRecord()->lambdaName, multi.getRecord()->lambdaNameLength), "pipeline_7");
   EXPECT_STREQ(single.getRecord()->callSite, "tablesample-st");
   EXPECT_EQ(multi.getRecord()->backend, &adaptive);
}

TEST_F(LambdaProgressTrackingTest, NothingIsTrackedWhenNeitherLoggingNorTheBackendWantsIt) {
   // With the backend declining and logging off by default, neither lambda has a reason to be
   // tracked.
   adaptive.wanted = false;
   for (const Lambda* lambda : {&plainLambda, &adaptiveLambda}) {
      auto guard = Tracking::trackMT(resources, *lambda, 10, "scan");
      EXPECT_EQ(guard.getRecord(), nullptr);
      EXPECT_EQ(guard.getBuffer()->memory, nullptr);
      // A guard without a record still hands out units that do nothing, so callers can start work
      // without asking whether tracking is on.
      auto unit = Tracking::startWorkUnit(guard, 0, 5);
      EXPECT_FALSE(unit.isTracked());
   }
   Tracking::WorkTrackingGuard inert;
   EXPECT_FALSE(Tracking::startWorkUnit(inert, 0, 1).isTracked());
   // Checked after the guards and units above are gone, so an untracked unit does not notify the
   // backend when it ends either.
   EXPECT_EQ(adaptive.finished.load(), 0);
}

TEST_F(LambdaProgressTrackingTest, LoggingTracksAPlainLambdaWithOneSlotPerTaskSlot) {
   test::LogCapture capture;
   // Logging alone is enough to track this lambda: its backend wants nothing, and the record's
   // backend pointer stays null.
   test::ScopedSetting<bool> logging(logLambdaWork, true);
   {
      auto guard = Tracking::trackMT(resources, plainLambda, 30, "window");
      ASSERT_NE(guard.getRecord(), nullptr);
      EXPECT_EQ(guard.getRecord()->slotCount, 4u);
      EXPECT_EQ(guard.getRecord()->backend, nullptr);
      runUnit(guard, 2, 30);
      EXPECT_EQ(guard.getRecord()->slot(2).localWork, 30u);
   }
   // The guard has ended with the block above, so the registration, the unit and the completion
   // have been logged by now.
   auto registration = capture.only("lambda-work-registration");
   auto& value = registration->findChild("v");
   EXPECT_EQ(value.findChild("lambda-func").readString(), "");
   EXPECT_EQ(value.findChild("call-site").readString(), "window");
   EXPECT_NE(value.tryFindChild("started-at"), nullptr);
   EXPECT_EQ(value.findChild("work").readInt(), 30);

   auto unit = capture.only("lambda-local-work-completion");
   auto& unitValue = unit->findChild("v");
   EXPECT_EQ(unitValue.findChild("compilation-mode").readString(), "VMCode");
   EXPECT_GE(unitValue.findChild("elapsed").readDouble(), 2.0);
   // With one unit in one slot and one mode the three sums coincide at 30.
   for (const char* key : {"finished-work", "local-work", "local-mode-work"})
      EXPECT_EQ(unitValue.findChild(key).readInt(), 30) << key;
   EXPECT_EQ(unitValue.findChild("local-mode-calls").readInt(), 1);
   EXPECT_GE(unitValue.findChild("local-mode-duration").readDouble(), 2.0);

   auto completion = capture.only("lambda-work-completion");
   EXPECT_EQ(completion->findChild("v").findChild("total-work").readInt(), 30);
   EXPECT_GT(completion->findChild("v").findChild("elapsed").readDouble(), 0.0);
}

TEST_F(LambdaProgressTrackingTest, UnitsAccumulateInTheirSlotAndNotifyTheBackend) {
   auto guard = Tracking::trackMT(resources, adaptiveLambda, 60, "scan");
   auto* record = guard.getRecord();
   ASSERT_NE(record, nullptr);
   for (uint64_t units : {10, 20, 30}) runUnit(guard, 1, units);
   const auto& slot = record->slot(1);
   EXPECT_EQ(slot.localWork, 60u);
   EXPECT_EQ(slot.modeWork.load(), 60u);
   EXPECT_EQ(slot.modeCalls.load(), 3u);
   // Three units of at least 2000 microseconds each.
   EXPECT_GE(slot.modeDuration.load(), 6000u);
   EXPECT_EQ(record->slot(0).modeCalls.load(), 0u);
   EXPECT_EQ(adaptive.finished.load(), 3);
   EXPECT_EQ(adaptive.lastRecord, record);
}

// A single-threaded record has slot 0 alone. Slot 1 yields an untracked unit instead of a write
// behind the record.
TEST_F(LambdaProgressTrackingTest, ASlotOutsideTheRecordMakesAnUntrackedUnit) {
   auto guard = Tracking::trackST(resources, adaptiveLambda, 1, "scan");
   EXPECT_TRUE(Tracking::startWorkUnit(guard, 0, 1).isTracked());
   EXPECT_FALSE(Tracking::startWorkUnit(guard, 1, 1).isTracked());
}

TEST_F(LambdaProgressTrackingTest, ModeChangeChargesTheOldModeAndRestartsTheSlotCounters) {
   auto guard = Tracking::trackMT(resources, adaptiveLambda, std::nullopt, "scan");
   auto& slot = guard.getRecord()->slot(1);
   runUnit(guard, 1, 5);
   runUnit(guard, 1, 5);
   // Read before the next unit starts, because that start resets the slot's duration.
   uint64_t duration = slot.modeDuration.load();
   // Changing the backend's mode has no effect on the record by itself; a slot notices when it
   // starts its next unit.
   adaptive.mode = Mode::CheapMachineCode;
   {
      auto unit = Tracking::startWorkUnit(guard, 1, 7);
      // The start of the unit, not its end, charges the old mode and clears the counters, so the
      // time of the unit now running goes to the new mode.
      EXPECT_EQ(executionTime(0), duration / 1000);
      EXPECT_EQ(slot.mode.load(), 1);
      EXPECT_EQ(slot.modeCalls.load(), 0u);
      EXPECT_EQ(slot.modeDuration.load(), 0u);
   }
   EXPECT_EQ(slot.modeCalls.load(), 1u);
   EXPECT_EQ(slot.modeWork.load(), 7u);
   // The work of the slot runs on across modes, 5 + 5 + 7, while modeWork restarted and holds just
   // the 7.
   EXPECT_EQ(slot.localWork, 17u);
   // Slots that ran nothing keep their mode until they start a unit.
   EXPECT_EQ(guard.getRecord()->slot(0).mode.load(), 0);
}

TEST_F(LambdaProgressTrackingTest, MilliSecondChargesAreTruncatedAtEveryModeChange) {
   auto guard = Tracking::trackMT(resources, adaptiveLambda, std::nullopt, "scan");
   auto& slot = guard.getRecord()->slot(0);
   // Two units of 999 microseconds, the mode changing after each.
   slot.modeDuration = 999;
   adaptive.mode = Mode::CheapMachineCode;
   // Starting charges the 999 microseconds to mode 0 as 999 / 1000 = 0 and resets the slot.
   // Finishing then adds the real time of this unit, so the duration is set to 999 again before
   // the next change.
   Tracking::startWorkUnit(guard, 0, 1).finish();
   slot.modeDuration = 999;
   adaptive.mode = Mode::VMCode;
   auto unit = Tracking::startWorkUnit(guard, 0, 1);
   EXPECT_EQ(executionTime(0), 0u);
   EXPECT_EQ(executionTime(1), 0u);
}

TEST_F(LambdaProgressTrackingTest, EndChargesEverySlotByItsModeAndIdlesTheBuffer) {
   LambdaProgressTracking::WorkRecord::Buffer buffer(&resources.memory);
   {
      // False asks for a slot per task slot, true for a single one.
      auto guard = Tracking::trackInBuffer(false, &buffer, adaptiveLambda, 4, "merge");
      auto* record = guard.getRecord();
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->slotCount, 4u);
      adaptive.mode = Mode::OptimizedMachineCode;
      Tracking::startWorkUnit(guard, 2, 1).finish();
      // Set after slot 2 has run its unit in the optimized mode, so that measured time cannot
      // disturb the sums. Slots 0 and 3 ran nothing and are still in mode 0.
      record->slot(0).modeDuration = 5999;
      record->slot(2).modeDuration = 7000;
      record->slot(3).modeDuration = 999;
   }
   EXPECT_EQ(buffer.record, nullptr);
   EXPECT_NE(buffer.memory, nullptr);
   // Each slot is cut to milliseconds before adding: 5999 gives 5 and 999 gives 0. Adding first
   // would make 6998 microseconds and charge 6.
   EXPECT_EQ(executionTime(0), 5u);
   EXPECT_EQ(executionTime(1), 0u);
   EXPECT_EQ(executionTime(2), 7u);
   // The backend sees the ended drive once, with the slots as they finished.
   EXPECT_EQ(adaptive.endedDrives, 1);
   // The backend gets the microseconds uncut, 13998 in total.
   EXPECT_EQ(adaptive.endedDriveMicros, 5999u + 7000u + 999u);
}

TEST_F(LambdaProgressTrackingTest, AReusedBufferGrowsButNeverShrinks) {
   LambdaProgressTracking::WorkRecord::Buffer buffer(&resources.memory);
   char* memory = nullptr;
   {
      auto guard = Tracking::trackInBuffer(false, &buffer, adaptiveLambda, 1, "scan");
      memory = buffer.memory;
      EXPECT_EQ(buffer.capacity, 4u * 64 + 192);
   }
   {
      // One slot needs less room than the buffer has, so the memory from the first tracking is
      // used again and the capacity stays at four slots' worth.
      auto guard = Tracking::trackInBuffer(true, &buffer, adaptiveLambda, 1, "scan");
      EXPECT_EQ(buffer.memory, memory);
      EXPECT_EQ(buffer.capacity, 4u * 64 + 192);
      EXPECT_EQ(guard.getRecord()->slotCount, 1u);
   }
   // Nine slots exceed the capacity, so the buffer has to grow to 9 * 64 + 192 = 768 bytes. No
   // guard is involved here, which is why the test ends the record itself with destructRecord.
   buffer.startTracking(adaptiveLambda, 9, 9, &adaptive, "scan");
   EXPECT_EQ(buffer.capacity, 9u * 64 + 192);
   ASSERT_NE(buffer.record, nullptr);
   EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.record) % 64, 0u);
   EXPECT_EQ(buffer.record->slotCount, 9u);
   for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(buffer.record->slot(i).modeCalls.load(), 0u);
   buffer.destructRecord();
}

TEST_F(LambdaProgressTrackingTest, TrackingInABufferWithoutTransactionUsesOneSlot) {
   // With no current transaction, even the request for a multi-threaded record ends up with one
   // slot. Logging is on because the plain lambda would not be tracked otherwise.
   TransactionBase::setCurrentTransaction(nullptr);
   test::ScopedSetting<bool> logging(logLambdaWork, true);
   LambdaProgressTracking::WorkRecord::Buffer buffer(&resources.memory);
   auto guard = Tracking::trackInBuffer(false, &buffer, plainLambda, 1, "scan");
   ASSERT_NE(guard.getRecord(), nullptr);
   EXPECT_EQ(guard.getRecord()->slotCount, 1u);
   // Put back before the guard goes out of scope, so the tracking ends with the transaction
   // current again.
   TransactionBase::setCurrentTransaction(&environment.transaction);
}

TEST_F(LambdaProgressTrackingTest, SummaryCountsTheSlotsOfTheModeWithEnoughCalls) {
   auto guard = Tracking::trackMT(resources, adaptiveLambda, 1000, "scan");
   auto& record = *guard.getRecord();
   // The arguments are the mode and the fewest calls a slot needs to count. Nothing has run yet,
   // so the summary is unusable, though the total is already known.
   auto empty = record.summarize(0, 2);
   EXPECT_FALSE(empty.isUsable());
   ASSERT_TRUE(empty.totalWork.has_value());
   EXPECT_EQ(*empty.totalWork, 1000u);

   runUnit(guard, 0, 10);
   runUnit(guard, 0, 10);
   runUnit(guard, 1, 100);
   adaptive.mode = Mode::CheapMachineCode;
   runUnit(guard, 2, 50);
   runUnit(guard, 2, 50);

   auto vm = record.summarize(0, 2);
   EXPECT_TRUE(vm.isUsable());
   // Finished work covers the slots of both modes: 20 + 100 + 100. The mode's own figures come
   // from slot 0 alone, because slot 1 has one call where two are asked for and slot 2 has moved
   // to the other mode.
   EXPECT_EQ(vm.finishedWork, 220u);
   EXPECT_EQ(vm.modeWork, 20u);
   EXPECT_EQ(vm.modeCalls, 2u);
   EXPECT_DOUBLE_EQ(vm.modeDuration, static_cast<double>(record.slot(0).modeDuration.load()) / 1000.0);

   auto cheap = record.summarize(1, 1);
   EXPECT_EQ(cheap.modeWork, 100u);
   EXPECT_EQ(cheap.modeCalls, 2u);
   EXPECT_FALSE(record.summarize(2, 1).isUsable());
}

TEST_F(LambdaProgressTrackingTest, ASummaryOfATrackingWithoutTotalHasNone) {
   auto guard = Tracking::trackMT(resources, adaptiveLambda, std::nullopt, "scan");
   EXPECT_FALSE(guard.getRecord()->summarize(0, 2).totalWork.has_value());
}

TEST_F(LambdaProgressTrackingTest, MovedGuardsKeepTheTrackingAndEndItOnce) {
   auto first = Tracking::trackMT(resources, adaptiveLambda, 1, "scan");
   auto* record = first.getRecord();
   // Three milliseconds to charge at the end: a second end of the same tracking would show up in
   // the counter or in endedDrives.
   record->slot(1).modeDuration = 3000;
   Tracking::WorkTrackingGuard second(std::move(first));
   EXPECT_EQ(first.getBuffer(), nullptr);
   EXPECT_EQ(second.getRecord(), record);
   // This guard's buffer is its own and moves along with it, while the record stays at its
   // address. With an external buffer, below, the guard just passes on the pointer to it.
   EXPECT_EQ(second.getBuffer()->region, &resources.memory);

   LambdaProgressTracking::WorkRecord::Buffer buffer(&resources.memory);
   auto external = Tracking::trackInBuffer(false, &buffer, adaptiveLambda, 1, "scan");
   Tracking::WorkTrackingGuard moved(std::move(external));
   EXPECT_EQ(moved.getBuffer(), &buffer);
   EXPECT_EQ(external.getBuffer(), nullptr);
   {
      Tracking::WorkTrackingGuard last(std::move(second));
   }
   EXPECT_EQ(executionTime(0), 3u);
   // The tracking in the external buffer is still held by the other guard here, so the one drive
   // counted is that of the guard that ended with the block.
   EXPECT_EQ(adaptive.endedDrives, 1);
}

TEST_F(LambdaProgressTrackingTest, MovedBufferLeavesItsSourceWithoutMemory) {
   LambdaProgressTracking::WorkRecord::Buffer source(&resources.memory);
   source.startTracking(adaptiveLambda, 1, 2, &adaptive, "scan");
   char* memory = source.memory;
   LambdaProgressTracking::WorkRecord::Buffer target(std::move(source));
   EXPECT_EQ(target.memory, memory);
   EXPECT_NE(target.record, nullptr);
   EXPECT_EQ(source.memory, nullptr);
   EXPECT_EQ(source.record, nullptr);
   // The source keeps its memory region and gives up just the memory and the record, which is what
   // allows it to allocate again below.
   EXPECT_EQ(source.region, &resources.memory);
   // A moved-from buffer can track again.
   source.startTracking(adaptiveLambda, 1, 1, &adaptive, "scan");
   EXPECT_NE(source.memory, nullptr);
   LambdaProgressTracking::WorkRecord::Buffer assigned(&resources.memory);
   assigned = std::move(source);
   EXPECT_NE(assigned.record, nullptr);
   EXPECT_EQ(source.memory, nullptr);
}

}
}
