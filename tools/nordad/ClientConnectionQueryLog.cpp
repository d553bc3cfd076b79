// The log records of a connection's queries: query-begin, query-running and the query-end record with its figures, passwords masked.
#include "tools/nordad/ClientConnection.hpp"

#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/Compiler.hpp"
#include "infra/net/Metrics.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/parallel/IoStatistics.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/parallel/Transaction.hpp"
#include "rts/transaction/Transaction.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "tools/nordad/ConnectionSettings.hpp"
#include "tools/nordad/QueryText.hpp"
#include "tools/nordad/ServerInfo.hpp"

namespace server {

namespace {

using norda::logging::Level;
using norda::logging::Log;

// Longest query text in the query-end record, counted in bytes and not in characters.
constexpr size_t truncatedTextLength = 7000;
// Binary megabytes: 3145728 bytes are written as 3.0.
constexpr double megabyte = 1024.0 * 1024.0;

// Without a value the key itself is left out, so that a reader of the log can tell a phase that
// was not measured from one that took 0. The value comes in milliseconds: 1500 is written as 1.5.
void writeSeconds(norda::JSONWriter& writer, const char* key, std::optional<double> milliseconds) {
   if (!milliseconds) return;
   writer.objectEntry(key);
   writer.doubleValue(*milliseconds / 1000.0);
}

// As with writeSeconds, a missing count leaves no key behind, while a count of zero is written as
// 0.
void writeUnsigned(norda::JSONWriter& writer, const char* key, std::optional<uint64_t> value) {
   if (!value) return;
   writer.objectEntry(key);
   writer.uintValue(*value);
}

// "access-time", "access-count" and "access-bytes" when something was read; the same for "write-".
void writeIoCounters(norda::JSONWriter& writer, const norda::IoCounters& access, const norda::IoCounters& write) {
   // One loop serves both directions, and the count alone decides whether a direction appears. If
   // neither has a count, the object the caller opened stays empty.
   for (auto [prefix, counters] : {std::pair<std::string, const norda::IoCounters*>{"access-", &access}, {"write-", &write}}) {
      if (!counters->count.load()) continue;
      writer.objectEntry(prefix + "time");
      // Nanoseconds to seconds: 2500000000 becomes 2.5.
      writer.doubleValue(static_cast<double>(counters->nanoseconds.load()) / 1e9);
      writer.objectEntry(prefix + "count");
      writer.uintValue(counters->count.load());
      writer.objectEntry(prefix + "bytes");
      writer.uintValue(counters->bytes.load());
   }
}

}

// Writes just the value, so the caller must have written the key with objectEntry before. The text
// pointer is dereferenced unchecked, so the record must carry a query text.
void ClientConnection::writeQueryText(norda::JSONWriter& writer, const QueryBase& record, bool truncate) const {
   const std::string& original = *record.queryText;
   std::string masked;
   const std::string* text = &original;
   // Masked over the tokens, so that a text that did not parse keeps its passwords out of the log too.
   if (norda::connectionObfuscatePassword.get()) {
      // The whole text is masked first and cut afterwards, so the masking sees complete literals.
      // The local string owns the masked copy and has to live until stringValue has run.
      masked = maskPasswordLiterals(original);
      text = &masked;
   }
   // With truncate, a text of 9000 bytes is cut to 7000 and one of 200 stays whole. The length is
   // taken from the masked text, which may differ from the original's.
   size_t length = truncate ? std::min(text->size(), truncatedTextLength) : text->size();
   writer.stringValue(std::string_view(*text).substr(0, length));
}

// Adds its entries to an object the caller has open. The query-end record and the
// spooling-fallback record share it. Both times are passed in milliseconds, and a missing one
// counts as 0 in the sums.
void ClientConnection::writeExecutionStatistics(norda::JSONWriter& writer, std::optional<double> executionTime,
   std::optional<double> cpuTime) const {
   // The figures are collected only when the statement started with log_query_cpu on.
   if (!currentTransaction || !currentTransaction->statistics.collectCpu) return;
   const norda::QueryStatistics& statistics = currentTransaction->statistics;
   writer.objectEntry("exec-threads");
   auto state = writer.beginObject(norda::JSONWriter::Style::SingleLine);
   writer.objectEntry("total-time");
   // The tasks' time is cut to whole milliseconds by the integer division before it is added. With
   // an execution time of 12.5 and a task time of 3700000 the sum is 12.5 + 3 = 15.5 milliseconds,
   // written as 0.0155.
   writer.doubleValue((executionTime.value_or(0) + static_cast<double>(statistics.taskTime.load() / 1000000)) / 1000.0);
   writer.objectEntry("cpu-time");
   writer.doubleValue((cpuTime.value_or(0) + static_cast<double>(statistics.cpuTime.load() / 1000000)) / 1000.0);
   writer.objectEntry("wait-time");
   // The scale differs from the two times above: a stored 250000 is written as 0.25.
   writer.doubleValue(static_cast<double>(currentTransaction->waitTime.load()) / 1e6);
   // A transaction without I/O statistics gets neither storage object, rather than two empty ones.
   if (const norda::IoStatistics* io = currentTransaction->ioStatistics.get()) {
      writer.objectEntry("storage");
      auto storage = writer.beginObject(norda::JSONWriter::Style::SingleLine);
      writeIoCounters(writer, io->storageAccess, io->storageWrite);
      if (uint64_t connecting = io->rvxConnectNanoseconds.load()) {
         writer.objectEntry("rvx-connect-time");
         writer.doubleValue(static_cast<double>(connecting) / 1e9);
      }
      // Closed before the cache object is opened, which makes the two siblings inside
      // exec-threads.
      writer.endObject(storage);
      writer.objectEntry("storage-cache");
      auto cache = writer.beginObject(norda::JSONWriter::Style::SingleLine);
      writeIoCounters(writer, io->storageCacheAccess, io->storageCacheWrite);
      writer.endObject(cache);
   }
   writer.endObject(state);
   writer.objectEntry("peak-transaction-memory-mb");
   // Written after exec-threads is closed, so it stands beside that object and not in it.
   writer.doubleValue(static_cast<double>(statistics.memoryPeak.load()) / megabyte);
}

// The setting is read through the session, so sessions can differ in whether they log. An inactive
// record is left before its writer is touched.
void ClientConnection::logQueryBegin(const QueryBase& record) {
   if (!norda::Session::getBoolSetting(&session, norda::logQueries)) return;
   Log log(Level::info, "query-begin", std::nullopt, &getLogContext());
   if (!log.active) return;
   auto& writer = log.writer();
   writer.objectEntry("spooling");
   writer.boolValue(session.getUseSpoolingOperators());
   writer.objectEntry("query-settings-active");
   writer.boolValue(querySettingsRestoreList.has_value());
   if (record.isPrepareStatement()) {
      writer.objectEntry("prepare-statement");
      writer.boolValue(true);
   }
   writer.objectEntry("query");
   // The whole text goes in here, while query-end carries the shortened one; a long statement can
   // be read in full from this record alone.
   writeQueryText(writer, record, false);
}

void ClientConnection::logQueryRunning() {
   if (!norda::Session::getBoolSetting(&session, norda::logQueries)) return;
   Log log(Level::info, "query-running", std::nullopt, &getLogContext());
   if (!log.active) return;
   log.writer().objectEntry("worker-slot");
   // The slot belongs to the task that makes this call, so the call has to come from the task that
   // runs the query.
   log.writer().uintValue(norda::Scheduler::currentTaskSlot());
}

// Runs in a fixed order: metrics, reading of the buffer figures, the session's request record, and
// then what depends on log_queries. An outcome of 1 is an error and 2 a cancellation; other values
// are logged as a plain query-end.
void ClientConnection::logQueryEnd(SerialLock& lock, const QueryBase& record) {
   uint8_t outcome = record.getOutcome();
   // Read once, so that the metrics and the log record agree on it.
   bool spooling = session.getUseSpoolingOperators();
   {
      norda::QueryMetricsRecord metrics;
      metrics.key = telemetryClientKey;
      // The metrics get the elapsed time here, with 0 for a missing one; the log record below
      // lists elapsed and execution time separately.
      metrics.executionTimeMs = record.getElapsedTime().value_or(0);
      if (outcome == 1) {
         // The error is dereferenced without a check, so outcome 1 requires that record.error is
         // set.
         metrics.severity = record.error->severity;
         metrics.sqlstate = record.error->state;
      } else {
         // A canceled query takes this branch too and is counted without an error state.
         metrics.severity = norda::ErrorSeverity::Debug;
      }
      metrics.spooled = spooling;
      serverInfo.getInfrastructure().getMetrics().recordQuery(metrics);
   }
   // The figures are read, and so reset, for every query, logged or not.
   double peakMemoryMb = static_cast<double>(getWriteBuffer().region.resetPeakUsage()) / megabyte;
   double peakDiskMb = static_cast<double>(getWriteBuffer().stash.takePeakDiskUsage()) / megabyte;
   // Kept in a local because it is needed twice: in the record and in the result-sent message at
   // the end. A second call would find the counter already reset.
   double resultSizeMb = static_cast<double>(getWriteBuffer().resetAccumulatedMessageSize(lock)) / megabyte;
   session.recordRequestInLogScope();
   // This return also skips the result-sent message at the end of the method.
   if (!norda::Session::getBoolSetting(&session, norda::logQueries)) return;
   {
      Level level = Level::info;
      const char* key = "query-end";
      if (outcome == 2) {
         key = "query-end-canceled";
      } else if (outcome == 1) {
         // The level is chosen from the severity and the SQLSTATE, and the key follows the level:
         // an error level gives the system-error key, a lower one the user-error key.
         level = norda::RuntimeException::pickLogLevel(record.error->severity, record.error->state);
         key = level == Level::error ? "query-end-system-error" : "query-end-user-error";
      }
      Log log(level, key, std::nullopt, &getLogContext());
      if (log.active) {
         log << norda::logging::LogFullContext{};
         auto& writer = log.writer();
         if (outcome == 2) {
            writer.objectEntry("canceled-by");
            writer.stringValue(canceledByUser ? "user" : "system");
         }
         if (outcome == 1) {
            writer.objectEntry("error-code");
            writer.stringValue(norda::toString(record.error->state));
            // A message or an excerpt of the statement may quote its secrets.
            auto writeMasked = [&](const char* key, const char* text) {
               writer.objectEntry(key);
               if (norda::connectionObfuscatePassword.get() && record.queryText)
                  writer.stringValue(maskSecretsInMessage(*record.queryText, text));
               else
                  writer.stringValue(text);
            };
            // The message is written even when empty; detail and hint are written when their first
            // character is not the terminating zero.
            writeMasked("error-message", record.error->message.original());
            if (*record.error->detail.original()) writeMasked("error-detail", record.error->detail.original());
            if (*record.error->hint.original()) writeMasked("error-hint", record.error->hint.original());
         }
         writeSeconds(writer, "elapsed", record.getElapsedTime());
         writeSeconds(writer, "parsing-time", record.getParsingTime());
         writeSeconds(writer, "compilation-time", record.getCompilationTime());
         writeSeconds(writer, "copydata-time", record.getCopyDataTime());
         writeSeconds(writer, "execution-time", record.getExecutionTime());
         // Both stamps are needed. Their difference is in nanoseconds, and writeSeconds expects
         // milliseconds: 2000000 becomes 2 and is written as 0.002.
         if (record.commitStart && record.commitEnd)
            writeSeconds(writer, "commit-time",
               static_cast<double>((*record.commitEnd - *record.commitStart).count()) / 1e6);
         writeExecutionStatistics(writer, record.getExecutionTime(), record.getCpuTime());
         if (outcome == 2) writeSeconds(writer, "cancelation-delay", record.getCancelationDelay());
         if (record.received && record.scheduled)
            writeSeconds(writer, "time-to-schedule",
               static_cast<double>((*record.scheduled - *record.received).count()) / 1e6);
         std::optional<double> lockTime = record.getLockAcquisitionTime();
         writeSeconds(writer, "lock-acquisition-time", lockTime);
         // The breakdown appears from a full second of waiting on. At 999 milliseconds the record
         // holds the total alone.
         if (lockTime && *lockTime >= 1000) {
            writeSeconds(writer, "wait-time-compile-db-lock", record.waitTimeCompileDbLock);
            if (record.executionStatistics) {
               writeSeconds(writer, "wait-time-execution-db-lock", record.executionStatistics->waitTimeExecutionDbLock);
               writeSeconds(writer, "wait-time-execution-object-locks",
                  record.executionStatistics->waitTimeExecutionObjectLocks);
            }
         }
         writer.objectEntry("peak-result-buffer-memory-mb");
         writer.doubleValue(peakMemoryMb);
         writer.objectEntry("peak-result-buffer-disk-mb");
         writer.doubleValue(peakDiskMb);
         writer.objectEntry("result-size-mb");
         writer.doubleValue(resultSizeMb);
         writer.objectEntry("spooling");
         writer.boolValue(spooling);
         writer.objectEntry("query-settings-active");
         writer.boolValue(querySettingsRestoreList.has_value());
         if (spooling) {
            writer.objectEntry("spooling-file-size");
            // Without a transaction the size is 0.0, so the key is present whenever spooling is
            // on.
            writer.doubleValue(transaction ? static_cast<double>(transaction->statistics.spooledBytes.load()) / megabyte : 0.0);
         }
         if (record.planCacheStatus) {
            writer.objectEntry("plan-cache-status");
            writer.stringValue(norda::getPlanCacheStatusName(static_cast<norda::PlanCacheStatus>(*record.planCacheStatus)));
         }
         writeUnsigned(writer, "plan-cache-hit-count", record.planCacheHitCount);
         writeUnsigned(writer, "cols", record.columnCount);
         // A statement without execution statistics has no rows entry, which differs from one that
         // returned 0 rows.
         if (record.executionStatistics)
            writeUnsigned(writer, "rows", static_cast<uint64_t>(record.executionStatistics->rowCount));
         writeUnsigned(writer, "copydata-in-size", record.copyDataInSize);
         writeUnsigned(writer, "copydata-out-size", record.copyDataOutSize);
         if (record.isPrepareStatement()) {
            writer.objectEntry("prepare-statement");
            writer.boolValue(true);
         }
         writer.objectEntry("query-trunc");
         writeQueryText(writer, record, true);
      }
   }
   // Stands outside the record's block, so it runs even if the record was inactive. It hands on
   // the size read above, as the buffer's own counter has been reset.
   getWriteBuffer().enqueueResultSentLogMessage(norda::Timestamp::now(), resultSizeMb, lock);
}

}
