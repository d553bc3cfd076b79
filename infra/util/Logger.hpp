// The process-wide logger: a queue of entries written to the listeners by the "log pump" thread.
#pragma once

#include "infra/util/LogConfig.hpp"
#include "infra/util/LogEntry.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norda::logging {

class Formatter;
class Listener;

// Returns the calling thread's current context.
using LogContextProvider = std::function<const LogContext&()>;

struct Logger {
   // A provider that always yields the empty context.
   static LogContextProvider emptyLogContextProvider();
};

// Takes entries from any thread and lets the pump thread hand them, in submission order, to the
// listeners of the current configuration.
class LoggerImpl {
   public:
   // Starts the pump; the new logger has no listeners.
   explicit LoggerImpl(LogContextProvider contextProvider);
   // The pump must have been stopped by shutdown().
   ~LoggerImpl();
   LoggerImpl(const LoggerImpl&) = delete;
   LoggerImpl& operator=(const LoggerImpl&) = delete;

   // Follows the setting (none: stop following) and configures the listeners from its value.
   void subscribe(Setting<LogConfig>* setting);
   // Replaces all listeners by those of the configuration.
   void configure(const LogConfig& config);
   // Queues the entry unless the queue lock cannot be had within the timeout.
   bool enqueue(LogEntry&& entry, std::chrono::milliseconds timeout);
   // True when everything queued before was written and flushed within the timeout.
   bool flush(std::chrono::milliseconds timeout);
   // The paths of every file opened so far by the JSON-format file listeners.
   std::vector<std::string> getLogFiles() const;
   // The position in the current JSON log file, answered after what is queued before.
   LogPosition getLogPosition();
   // Writes what can still be written, stops the pump and closes the listeners.
   void shutdown();

   // The context of records that carry none.
   const LogContext& currentContext() const { return contextProvider(); }
   // Whether a record of the level would be written by at least one listener.
   bool accepts(Level level) const { return enabled && ((levelMask.load(std::memory_order_relaxed) >> static_cast<unsigned>(level)) & 1u); }

   private:
   void pump();
   void dispatch(LogEntry& entry);
   // Dispatches the entries in order, handing each listener the lines of a stretch of records at once.
   void dispatchBatch(std::vector<LogEntry>& batch);
   // Writes one record of the logger itself straight to the listeners (pump, listeners locked).
   void dispatchOwnRecord(LogEntry&& entry);
   void removeAllListeners();
   void addOrUpdateListener(const ListenerConfig& config, bool update);
   void setLevelMask(uint32_t mask);
   const Formatter& formatterFor(ListenerConfig::Format format) const;

   LogContextProvider contextProvider;
   std::thread pumpThread;
   // Taken with a deadline by every submitter.
   std::mutex queueMutex;
   std::condition_variable queueCondition;
   std::atomic<bool> stopRequested{false};
   std::atomic<uint64_t> droppedCount{0};
   std::deque<LogEntry> queue;
   // Under queueMutex: the pump waits for a notification (else it lingers and takes what comes), and a flush
   // or position request is queued that must not wait for the linger's end.
   bool pumpAsleep = false;
   bool requestQueued = false;
   mutable std::mutex listenersMutex;
   std::vector<std::unique_ptr<Listener>> listeners;
   // Indexed by ListenerConfig::Format: the string and the JSON formatter.
   std::unique_ptr<Formatter> formatters[2];
   bool enabled = true;
   LogConfigSettingListener configListener;
   std::atomic<uint32_t> levelMask{0};
};

// Creates and publishes the process-wide logger; aborts when one exists already.
void startLogging(LogContextProvider contextProvider);
// Shuts the logger down, unpublishes and destroys it; aborts when there is none.
void stopLogging();
// Lets the logger follow the log configuration setting.
void subscribeLogConfig(Setting<LogConfig>& setting);
// Waits until everything queued before is written; false without a logger or on timeout.
bool flushLogger(std::chrono::milliseconds timeout);
// Every file opened by the JSON-format file listeners; empty without a logger.
std::vector<std::string> getLogFiles();
// The position in the current JSON log file; empty without a logger or when the request
// could not be queued.
LogPosition getLogPosition();

namespace detail {
// The published logger; null while none runs.
extern std::atomic<LoggerImpl*> globalLogger;
}

}
