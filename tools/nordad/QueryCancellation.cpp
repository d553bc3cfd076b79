// The registry's cancellation of long-running and memory-intensive queries for the resource manager.
#include "tools/nordad/ClientConnection.hpp"
#include "tools/nordad/ServerInfo.hpp"

#include "infra/osdep/Timestamp.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/ResourceLogger.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/ServerInfrastructure.hpp"

#include <thread>

namespace norda {
// Cancels queries that exceed a time or memory limit, in three passes over one list of victims.
// The first visits the active connections, measures each running query and marks those over the
// limit; the second polls until the marked ones have ended or the shared grace period is spent;
// the third logs each outcome and adds up the successes. Marking only sets a state on the
// transaction, so the waiting pass is what tells whether a query really stopped. The two public
// entry points log the state of the system first and differ in criterion and unit.
Setting<std::chrono::milliseconds> srmCleanUpGracePeriod(0, "srm_clean_up_grace_period",
   "Time spent waiting for query cancelation during server resource manager clean up.", std::chrono::milliseconds(10000));
}

namespace server {

using norda::logging::Level;
using norda::logging::Log;

namespace {

using Criteria = ServerInfo::SRMCancelationCriteria;

constexpr std::chrono::milliseconds recheckPause{100};

// The values index the text arrays in recordKey: CancelFailure is 3 and picks the fourth text. A
// new value needs a text at the same position in both arrays.
enum class Record : uint8_t { MarkedCanceled, Spared, CancelSuccess, CancelFailure, Summary };

// The log keeps the key's address until the record is written, so keys are static texts.
const char* recordKey(Criteria criterion, Record record) {
   static const char* const longRunning[] = {"cancel-long-running-queries-marked-canceled",
      "cancel-long-running-queries-spared", "cancel-long-running-queries-cancel-success",
      "cancel-long-running-queries-cancel-failure", "cancel-long-running-queries"};
   static const char* const memoryIntensive[] = {"cancel-memory-intensive-queries-marked-canceled",
      "cancel-memory-intensive-queries-spared", "cancel-memory-intensive-queries-cancel-success",
      "cancel-memory-intensive-queries-cancel-failure", "cancel-memory-intensive-queries"};
   return (criterion == Criteria::LongRunning ? longRunning : memoryIntensive)[static_cast<int>(record)];
}

// Times arrive in milliseconds and are logged in seconds, so 2500 becomes 2.5; memory is logged in
// bytes.
void logQuery(Criteria criterion, Record record, const CanceledQueryInfo& query, uint64_t limit) {
   Log log(Level::info, recordKey(criterion, record));
   if (!log.active) return;
   auto& writer = log.writer();
   writer.objectEntry("canceled-session");
   writer.uintValue(query.sessionId);
   writer.objectEntry("canceled-request");
   writer.uintValue(query.requestId);
   if (criterion == Criteria::LongRunning) {
      writer.objectEntry("time-running");
      writer.doubleValue(static_cast<double>(query.measuredValue) / 1000.0);
      writer.objectEntry("time-limit");
      writer.doubleValue(static_cast<double>(limit) / 1000.0);
   } else {
      writer.objectEntry("memory-used");
      writer.uintValue(query.measuredValue);
      writer.objectEntry("memory-limit");
      writer.uintValue(limit);
   }
}

// Elapsed whole milliseconds or bytes in use; a victim when over the limit (milliseconds or bytes),
// compared in microseconds so that no fraction of the limit or of the time is lost.
std::pair<uint64_t, bool> measure(Criteria criterion, const ClientConnection& connection, uint64_t limit) {
   if (criterion == Criteria::LongRunning) {
      uint64_t now = norda::DateTimeRuntime::currentTimestamp(), start = connection.getExecutingSince();
      // A start time later than now counts as zero elapsed time; the unsigned subtraction would
      // otherwise wrap to a huge value and make the query a victim.
      uint64_t elapsedMicroseconds = now > start ? now - start : 0;
      // With a limit of 1000 ms, a query at 1000500 microseconds is over, though it is reported as
      // 1000 ms. The first test keeps limit * 1000 from overflowing; a limit too large for that
      // makes no query a victim.
      bool over = limit <= UINT64_MAX / 1000 && elapsedMicroseconds > limit * 1000;
      return {elapsedMicroseconds / 1000, over};
   }
   uint64_t used = connection.getUsedMemory();
   // Use exactly at the limit is spared.
   return {used, used > limit};
}

// The connection may have moved on to another request since the marking, so a busy connection is
// not enough: the request id and the query text must both match. A missing text is treated as an
// empty one on either side.
bool stillRunning(const ClientConnection& connection, const CanceledQueryInfo& query) {
   const RequestTracker& request = connection.getRequestTracker();
   if (request.idle || !connection.isExecuting() || connection.getCurrentRequestId() != query.requestId) return false;
   const std::string empty;
   const std::string& current = request.text ? *request.text : empty;
   const std::string& marked = query.queryText ? *query.queryText : empty;
   return current == marked;
}

}

unsigned ServerInfo::cancelLongRunningQueries(std::chrono::milliseconds limit) {
   {
      Log log(Level::info, "cancel-long-running-queries-scheduler-stats");
      norda::writeThreads(log, "scheduler-threads", infrastructure.getScheduler().enumerateThreads());
   }
   // A negative limit becomes 0; cast directly it would turn into a huge number and spare every
   // query. Only the count is returned, since the sum here adds up milliseconds.
   return cancelQueries(SRMCancelationCriteria::LongRunning, static_cast<uint64_t>(std::max<int64_t>(limit.count(), 0))).first;
}

QueryCanceller::MemoryCancellation ServerInfo::cancelMemoryIntensiveQueries(uint64_t limitBytes) {
   {
      Log log(Level::info, "cancel-memory-intensive-queries-os-memory");
      norda::writeSystemMemory(log);
   }
   {
      Log log(Level::info, "cancel-memory-intensive-queries-norda-memory");
      norda::writeTrackers(log, infrastructure.getMemoryTrackers(), infrastructure.getVolumeTrackers());
   }
   auto [count, bytes] = cancelQueries(SRMCancelationCriteria::MemoryIntensive, limitBytes);
   return {count, bytes};
}

std::pair<uint32_t, uint64_t> ServerInfo::cancelQueries(SRMCancelationCriteria criterion, uint64_t limit) {
   // Read before the marking, so the summary shows the count from before any query was cancelled.
   uint64_t connectionCount = openConnectionCount();

   std::vector<CanceledQueryInfo> victims;
   forEachActiveConnection([&](ClientConnection& connection, SerialLock&) {
      norda::TransactionBase* transaction = connection.getCurrentTransaction();
      // Without a transaction there is nothing to mark, so such a connection is neither logged nor
      // waited for.
      if (!connection.isExecuting() || !transaction) return;
      auto [measured, victim] = measure(criterion, connection, limit);
      const RequestTracker& request = connection.getRequestTracker();
      // Remembers the slot index instead of the connection, which may be gone when the waiting
      // pass looks again.
      CanceledQueryInfo query{connection.getSlotIndex(), request.idle ? nullptr : request.text,
         connection.getSessionId(), connection.getCurrentRequestId(), false, measured};
      if (victim) {
         transaction->setCanceledState(2);
         // Must come before the move below, which empties the query's record.
         logQuery(criterion, Record::MarkedCanceled, query, limit);
         victims.push_back(std::move(query));
      } else {
         logQuery(criterion, Record::Spared, query, limit);
      }
   });

   // One grace period for the whole wait: once it is spent, each remaining victim is looked at once.
   const uint64_t grace = static_cast<uint64_t>(norda::srmCleanUpGracePeriod.get().count());
   // Shared by all victims. With the default of 10000 ms, a first victim that takes 4 seconds
   // leaves about 6 for the others.
   const norda::Timestamp waitStart = norda::Timestamp::now();
   for (CanceledQueryInfo& query : victims) {
      for (;;) {
         // Stays false when the slot index is out of range or the lambda is not run, so a vanished
         // connection counts as a query that ended.
         bool running = false;
         if (query.slotIndex < slots.size())
            getSlot(query.slotIndex).runLocked([&](ClientConnection& connection, SerialLock&) {
               running = stillRunning(connection, query);
            });
         if (!running) {
            query.canceledInTime = true;
            break;
         }
         // Tested after the look, so even a grace period of 0 checks each victim once.
         if (static_cast<uint64_t>(norda::Timestamp::now().delta(waitStart)) >= grace) break;
         // Sleeps outside runLocked, so the callback is not held up during the pause. The wait can
         // overrun the grace period by about one pause.
         std::this_thread::sleep_for(recheckPause);
      }
   }

   uint32_t canceled = 0;
   uint64_t sum = 0;
   for (const CanceledQueryInfo& query : victims) {
      if (query.canceledInTime) {
         ++canceled;
         // Adds the value measured at marking time, and only for victims that ended in time: with
         // victims of 300 and 200 bytes and the second still running, the sum is 300.
         sum += query.measuredValue;
      }
      logQuery(criterion, query.canceledInTime ? Record::CancelSuccess : Record::CancelFailure, query, limit);
   }

   // Written even when there were no victims, and as a warning where the records per query are
   // informational.
   Log log(Level::warning, recordKey(criterion, Record::Summary));
   if (log.active) {
      auto& writer = log.writer();
      writer.objectEntry("connection-count");
      writer.uintValue(connectionCount);
      writer.objectEntry("marked-canceled-count");
      writer.uintValue(victims.size());
      writer.objectEntry("canceled-in-time-count");
      writer.uintValue(canceled);
      if (criterion == SRMCancelationCriteria::LongRunning) {
         writer.objectEntry("time-limit");
         writer.doubleValue(static_cast<double>(limit) / 1000.0);
      } else {
         writer.objectEntry("memory-limit");
         writer.uintValue(limit);
         writer.objectEntry("memory-freed");
         writer.uintValue(sum);
      }
   }
   return {canceled, sum};
}

}
