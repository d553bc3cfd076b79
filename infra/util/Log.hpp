// Structured log records: a level, an event key and one compact JSON object, handed to the logger when the record ends.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

namespace boost::filesystem {
class path;
}

namespace norda {
class JSONWriter;
class LocalizedString;
class RuntimeException;
enum class Sqlstate : uint32_t;
}

namespace norda::security {
class SecretString;
}

namespace norda::logging {

// Severity of a record; there is no debug level.
enum class Level : uint8_t { trace = 0, info = 1, warning = 2, error = 3, fatal = 4 };

inline constexpr unsigned levelCount = 5;

// Who a record is about: the session, the request and a JSON text describing the context.
struct LogContext {
   // An identifier with all bits set stands for none.
   static constexpr uint64_t none = ~uint64_t{0};

   uint64_t sessionId = none;
   uint64_t requestId = none;
   // A JSON value (usually an object), or empty.
   std::string text;

   LogContext() = default;
   LogContext(uint64_t sessionId, uint64_t requestId, std::string text);

   LogContext clone() const;
};

// Streamed into a record, makes an info or trace line carry the context as well.
struct LogFullContext {};

struct LogEntry;
class Log;

LogEntry makeLogEntry(Log& log);

namespace detail {
// The levels the running logger admits, bit n for level n; 0 while no logger runs or it is
// disabled. Maintained by the logger, read by every record before anything is built.
extern std::atomic<uint32_t> admittedLevels;
}

// True when a record of this level would be built.
inline bool isLevelAdmitted(Level level) {
   return (detail::admittedLevels.load(std::memory_order_relaxed) >> static_cast<unsigned>(level)) & 1u;
}

// One structured record, living on the stack of the code that logs. Usual shape:
//
//    Log log(Level::info, "cache-evicted");
//    if (log.active) {
//       log.writer().objectEntry("bytes");
//       log.writer().uintValue(n);
//    }
//
// A record that the logger would not take is inactive from the start and costs one test per
// write; callers guard every writer() call and every nested container with `active`.
class Log {
   public:
   using Timeout = std::optional<std::chrono::milliseconds>;

   // Open and will be handed to the logger when the record ends.
   bool active;

   Log(Level level, const char* key, Timeout enqueueTimeout = std::nullopt, const LogContext* context = nullptr)
      : active(isLevelAdmitted(level)) {
      if (active) construct(level, key, enqueueTimeout, context);
   }
   // Built only when wanted is true as well, such as the answer of a RateLimiter.
   Log(bool wanted, Level level, const char* key, Timeout enqueueTimeout = std::nullopt, const LogContext* context = nullptr)
      : active(wanted && isLevelAdmitted(level)) {
      if (active) construct(level, key, enqueueTimeout, context);
   }
   // Opens the record and, when it is active, lets fill write its first entries. For
   // functions that return a record still open: a record cannot be moved, so such functions
   // return it as `return Log(level, key, timeout, context, [&](Log& log) { ... });`. When fill
   // throws, the record is handed over before the exception leaves.
   template <typename Fill>
      requires std::is_invocable_v<Fill, Log&>
   Log(Level level, const char* key, Timeout enqueueTimeout, const LogContext* context, Fill&& fill)
      : Log(level, key, enqueueTimeout, context) {
      if (active) std::forward<Fill>(fill)(*this);
   }

   Log(const Log&) = delete;
   Log& operator=(const Log&) = delete;

   ~Log() {
      if (active) destruct();
   }

   // Drops the record without handing it over.
   void discard();

   // The writer of the record's value object; only valid while active.
   JSONWriter& writer() { return *valueWriter; }

   // The value of log_default_enqueue_timeout.
   static std::chrono::milliseconds getDefaultEnqueueTimeout();

   // An error record with "reason" (the untranslated message), the error as "exception" and
   // the call stack as "frames"; returned open so that the caller may add entries.
   static Log logSystemError(const char* key, const LocalizedString& message, const std::system_error& error);

   // Writes the calling thread's call stack as the entry "frames".
   void logStackTrace();

   // The entry "exception" describing the exception.
   Log& operator<<(const std::exception& exception);
   // The entry "exception" with the state and the untranslated message.
   Log& operator<<(const RuntimeException& exception);
   // A string value: the path in UTF-8.
   Log& operator<<(const boost::filesystem::path& path);
   // A string value: "0x" and 16 lowercase hexadecimal digits.
   Log& operator<<(const void* pointer);
   // An object value with "req", "sess" and, when there is a text, "ctx".
   Log& operator<<(const LogContext& context);
   Log& operator<<(LogFullContext);
   // The string value "****", whatever the secret.
   Log& operator<<(const security::SecretString& secret);
   // A string value: the state's five characters.
   Log& writeSqlstate(Sqlstate state);

   struct Data;

   protected:
   Data& data();

   private:
   friend LogEntry makeLogEntry(Log& log);
   friend void beginObject(Log& log);
   friend void endObject(Log& log);
   friend void beginArray(Log& log);
   friend void endArray(Log& log);

   void construct(Level level, const char* key, Timeout enqueueTimeout, const LogContext* context);
   void destruct();
   // Destroys the data of an active record and makes it inactive.
   void release();

   static constexpr size_t storageSize = 768;

   JSONWriter* valueWriter = nullptr;
   // Holds Data while active; it is built in place so that an inactive record allocates and
   // initialises nothing.
   alignas(16) std::byte storage[storageSize];
};

// Nested containers of a record's value; callers call them on active records only and close
// every container they open before the record ends.
void beginObject(Log& log);
void endObject(Log& log);
void beginArray(Log& log);
void endArray(Log& log);

// Throttles a repetitive event to maxEvents per interval; the first suppressed event of an
// interval is reported once as "log-rate-limit-reached". Safe to share between threads.
class RateLimiter {
   public:
   RateLimiter(uint64_t maxEvents, int64_t intervalSeconds);

   // True when the caller may log the event; use it as the wanted flag of the record.
   bool check(const char* key, const LogContext* context = nullptr);

   private:
   std::atomic<uint64_t> count;
   // Steady-clock nanoseconds.
   std::atomic<int64_t> intervalStart;
   uint64_t maxEvents;
   int64_t intervalSeconds;
};

}
