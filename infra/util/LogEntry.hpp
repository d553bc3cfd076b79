// A log record as it travels through the logger's queue, owning all its data.
#pragma once

#include "infra/util/Log.hpp"

#include <cstdint>
#include <future>
#include <memory>
#include <string>

namespace norda::logging {

// A place in a JSON log file: its path in UTF-8 and a byte offset. Empty: no path, offset 0.
struct LogPosition {
   std::string path;
   uint64_t offset = 0;
};

// One submitted record, or a control entry (a flush or position request) that no formatter
// ever sees. Moved, never copied.
struct LogEntry {
   // Wall-clock time of submission in 100-ns ticks since 1970-01-01 UTC.
   int64_t timestamp = 0;
   uint32_t processId = 0;
   int64_t threadId = 0;
   Level level = Level::info;
   // -1 when the record has no session or request.
   int64_t sessionId = -1;
   int64_t requestId = -1;
   // JSON text of the record's context; may be empty.
   std::string context;
   // The event key; a string with static storage.
   const char* key = "";
   // JSON text of the record's value object.
   std::string value;
   // Fulfilled once everything queued before is written and flushed.
   std::unique_ptr<std::promise<void>> flushRequest;
   std::unique_ptr<std::promise<LogPosition>> positionRequest;
   // Write the context into the line.
   bool withContext = false;

   LogEntry() = default;
   LogEntry(LogEntry&&) = default;
   LogEntry& operator=(LogEntry&&) = default;
   LogEntry(const LogEntry&) = delete;
   LogEntry& operator=(const LogEntry&) = delete;

   bool isControl() const { return flushRequest || positionRequest; }
};

}
