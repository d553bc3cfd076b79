// Log records: opening, streaming values into, and handing over one structured record.
#include "infra/util/Log.hpp"

#include "infra/osdep/TextConversion.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/osdep/Utf8Repair.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/LogConfig.hpp"
#include "infra/util/LogEntry.hpp"
#include "infra/util/Logger.hpp"
#include "infra/util/SecretString.hpp"
#include "infra/util/Sqlstate.hpp"

#include <boost/container/small_vector.hpp>
#include <boost/filesystem/path.hpp>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <new>

namespace norda::logging {

// Builds a log record in place and hands it to the global logger when the record ends. An admitted
// record creates its data inside the Log object's own storage and opens a JSON object, which
// callers and the streaming operators fill through one writer while a stack tracks the open
// containers. At the end the object is closed, its text is combined with time, process, thread and
// context into an entry, and the data is destroyed, leaving the record inactive. Nested containers
// must be closed by then. The rate limiter tells callers whether a repeated event should get a
// record.
std::atomic<uint32_t> detail::admittedLevels{0};

// The stream has to be declared before the writer, whose constructor takes it. The key is kept as
// a pointer, so its text must stay valid until the record ends.
struct Log::Data {
   Level level;
   bool withContext;
   Timeout enqueueTimeout;
   std::optional<LogContext> context;
   const char* key;
   LeanStringStream<256> stream;
   JSONWriter writer;
   // One entry per open container of the value, the value object itself at the bottom.
   boost::container::small_vector<JSONWriter::State, 9> states;

   Data(Level level, const char* key, Timeout enqueueTimeout, const LogContext* context)
      : level(level), withContext(level > Level::info), enqueueTimeout(enqueueTimeout), key(key),
        writer(stream, JSONWriter::AllowOverride::Yes, JSONWriter::Style::SingleLine) {
      // With a copy of its own, the record needs the caller's context only during construction.
      if (context) this->context.emplace(context->clone());
   }
};

// The inline capacities of stream and states count towards this size. The 768 repeats
// Log::storageSize from the header, so both have to change together.
static_assert(sizeof(Log::Data) <= 768 && alignof(Log::Data) <= 16, "Log::storage must hold Log::Data");

namespace {

// Used when a record has no context of its own and no logger is running. Its identifiers have all
// bits set, which becomes -1 in the signed fields of the entry.
const LogContext emptyContext;

// getpid is a system call on every call; a forked child, whose id differs, reads it anew.
std::atomic<uint32_t> cachedProcessId{0};

uint32_t processId() {
   uint32_t id = cachedProcessId.load(std::memory_order_relaxed);
   if (id != 0) return id;
   // Registered once, and before the first id is cached, so a child cannot inherit a cached id
   // without the handler that clears it. If registration fails, nothing is cached and each call
   // asks the system.
   static const bool resetInChildren = ::pthread_atfork(nullptr, nullptr, [] { cachedProcessId.store(0, std::memory_order_relaxed); }) == 0;
   id = static_cast<uint32_t>(::getpid());
   if (resetInChildren) cachedProcessId.store(id, std::memory_order_relaxed);
   return id;
}

// Counts units of 100 nanoseconds since the epoch of the system clock; one second is 10000000
// ticks.
int64_t wallClockTicks() {
   auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
   return std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 100;
}

}

LogContext::LogContext(uint64_t sessionId, uint64_t requestId, std::string text)
   : sessionId(sessionId), requestId(requestId), text(std::move(text)) {}

LogContext LogContext::clone() const { return LogContext(sessionId, requestId, text); }

// The storage is raw bytes, so the object built there by placement new is reached through launder.
// Valid only between construct and release.
Log::Data& Log::data() { return *std::launder(reinterpret_cast<Data*>(storage)); }

void Log::construct(Level level, const char* key, Timeout enqueueTimeout, const LogContext* context) {
   auto* data = new (storage) Data(level, key, enqueueTimeout, context);
   valueWriter = &data->writer;
   // The outermost object goes to the bottom of the stack and stays there until makeLogEntry
   // closes it.
   data->states.push_back(data->writer.beginObject(JSONWriter::Style::Compact));
}

// Clearing active keeps the destructor from handing over or destroying the data again. Callers
// must make sure the record is active, since this does not check.
void Log::release() {
   data().~Data();
   valueWriter = nullptr;
   active = false;
}

void Log::destruct() {
   try {
      if (auto* logger = detail::globalLogger.load(std::memory_order_acquire)) {
         // Has to be read before makeLogEntry runs, because that call destroys the data holding
         // the timeout.
         auto timeout = data().enqueueTimeout.value_or(getDefaultEnqueueTimeout());
         logger->enqueue(makeLogEntry(*this), timeout);
      }
   } catch (...) {
      // Handing over must never fail the caller; the record is lost.
   }
   // Still active here when no logger is running or when something threw before makeLogEntry
   // reached its release.
   if (active) release();
}

void Log::discard() {
   if (active) release();
}

// Needs an active record and leaves it inactive. Time and thread are those of the record's end,
// not of its opening.
LogEntry makeLogEntry(Log& log) {
   auto& data = log.data();
   data.writer.endObject(data.states.back());
   data.states.pop_back();

   LogEntry entry;
   entry.timestamp = wallClockTicks();
   entry.processId = processId();
   entry.threadId = Thread::threadID();
   entry.level = data.level;
   entry.withContext = data.withContext;
   // The record's own context wins, then the logger's current one, then the empty one.
   const LogContext* context = &emptyContext;
   if (data.context) {
      context = &*data.context;
   } else if (auto* logger = detail::globalLogger.load(std::memory_order_acquire)) {
      context = &logger->currentContext();
   }
   entry.sessionId = static_cast<int64_t>(context->sessionId);
   entry.requestId = static_cast<int64_t>(context->requestId);
   // The record's own copy of the context goes with it; the logger's is shared.
   if (data.context) entry.context = std::move(data.context->text);
   else entry.context = context->text;
   entry.key = data.key;
   // The view refers to the stream inside the record's data, so the text is copied out before
   // release destroys it.
   entry.value = std::string(data.stream.view());
   log.release();
   return entry;
}

std::chrono::milliseconds Log::getDefaultEnqueueTimeout() { return logDefaultEnqueueTimeout.get(); }

Log Log::logSystemError(const char* key, const LocalizedString& message, const std::system_error& error) {
   // The lambda runs inside the constructor, so the references it captures are not needed after
   // the return.
   return Log(Level::error, key, std::nullopt, nullptr, [&](Log& log) {
      log.writer().objectEntry("reason");
      log.writer().stringValue(message.original());
      // system_error derives from std::exception, so this picks that overload, which names its
      // entry itself; no objectEntry comes before it.
      log << error;
      log.logStackTrace();
   });
}

Log& Log::operator<<(const boost::filesystem::path& path) {
   // An inactive record has a null writer, so this test must come before any use of writer().
   if (!active) return *this;
   std::string text;
   try {
      text = osdep::pathToUTF8(path);
   } catch (const std::exception&) {
      // A path that is no UTF-8 is still logged, with its ill-formed bytes replaced.
      text = makeValidUtf8(path.native().data(), path.native().size());
   }
   writer().stringValue(text);
   return *this;
}

Log& Log::operator<<(const void* pointer) {
   if (active) {
      LeanStringStream<32> text;
      text << pointer;
      writer().stringValue(text.view());
   }
   return *this;
}

Log& Log::operator<<(const LogContext& context) {
   if (!active) return *this;
   auto& writer = this->writer();
   beginObject(*this);
   writer.objectEntry("req");
   writer.uintValue(context.requestId);
   writer.objectEntry("sess");
   writer.uintValue(context.sessionId);
   if (!context.text.empty()) {
      writer.objectEntry("ctx");
      writer.stringValue(context.text);
   }
   endObject(*this);
   return *this;
}

Log& Log::operator<<(LogFullContext) {
   // Matters for trace and info only; higher levels have the flag set from construction.
   if (active) data().withContext = true;
   return *this;
}

Log& Log::operator<<(const security::SecretString&) {
   if (active) writer().stringValue("****");
   return *this;
}

Log& Log::writeSqlstate(Sqlstate state) {
   if (active) writer().stringValue(toString(state));
   return *this;
}

void beginObject(Log& log) {
   auto& data = log.data();
   data.states.push_back(data.writer.beginObject(JSONWriter::Style::Compact));
}

// Closes the container opened last, so ends must mirror begins in reverse order. One call too many
// would close the record's outermost object, which makeLogEntry still expects on the stack.
void endObject(Log& log) {
   auto& data = log.data();
   data.writer.endObject(data.states.back());
   data.states.pop_back();
}

void beginArray(Log& log) {
   auto& data = log.data();
   data.states.push_back(data.writer.beginArray(JSONWriter::Style::Compact));
}

void endArray(Log& log) {
   auto& data = log.data();
   data.writer.endArray(data.states.back());
   data.states.pop_back();
}

RateLimiter::RateLimiter(uint64_t maxEvents, int64_t intervalSeconds)
   : count(0), intervalStart(0), maxEvents(maxEvents), intervalSeconds(intervalSeconds) {}

// Counts the event whether or not its level is admitted. With maxEvents 5, events 1 to 5 of an
// interval return true, the sixth returns false and writes the report, and later ones return false
// silently.
bool RateLimiter::check(const char* key, const LogContext* context) {
   int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
   int64_t elapsed = now - intervalStart.load(std::memory_order_relaxed);
   int64_t intervalNanoseconds = intervalSeconds * 1000000000;
   uint64_t n;
   if (elapsed < intervalNanoseconds) {
      // fetch_add returns the count before the addition, so adding 1 gives this event's own
      // number.
      n = count.fetch_add(1, std::memory_order_relaxed) + 1;
   } else {
      intervalStart.exchange(now, std::memory_order_relaxed);
      count.exchange(1, std::memory_order_relaxed);
      n = 1;
   }
   if (n <= maxEvents) return true;
   // Concurrent increments get distinct numbers, so testing for equality picks out a single event
   // to report.
   if (n == maxEvents + 1) {
      Log log(Level::info, "log-rate-limit-reached", std::nullopt, context);
      if (log.active) {
         auto& writer = log.writer();
         writer.objectEntry("key");
         writer.stringValue(key);
         writer.objectEntry("current-count");
         writer.uintValue(n);
         writer.objectEntry("remaining-interval-seconds");
         // Converts nanoseconds to seconds: 15 seconds into a 60-second interval this writes 45.
         writer.doubleValue(static_cast<double>(intervalNanoseconds - elapsed) / 1e9);
      }
   }
   return false;
}

}
