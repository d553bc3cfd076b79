// The process-wide logger, its queue and the "log pump" thread that writes to the listeners.
#include "infra/util/Logger.hpp"

#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LogFormat.hpp"
#include "infra/util/LogListener.hpp"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>

namespace norda::logging {

std::atomic<LoggerImpl*> detail::globalLogger{nullptr};

namespace {

// Entries the pump moves out of the queue under one lock.
constexpr size_t batchSize = 32;
// How long the pump, once it has written what was queued, waits for more before it sleeps: a busy server
// logs a few records per statement, and waking the pump for each would cost its thread a system call each.
constexpr std::chrono::milliseconds linger{2};

const LogContext& emptyContext() {
   static const LogContext context;
   return context;
}

bool isJSONFileListener(const Listener& listener) {
   auto& config = listener.getConfig();
   return config.target == ListenerConfig::Target::file && config.format == ListenerConfig::Format::json;
}

}

LogContextProvider Logger::emptyLogContextProvider() {
   return []() -> const LogContext& { return emptyContext(); };
}

LoggerImpl::LoggerImpl(LogContextProvider contextProvider)
   : contextProvider(std::move(contextProvider)), configListener([this](LogConfig& config) { configure(config); }) {
   formatters[static_cast<unsigned>(ListenerConfig::Format::string)] = std::make_unique<StringFormatter>(logServiceName.get());
   formatters[static_cast<unsigned>(ListenerConfig::Format::json)] = std::make_unique<JSONFormatter>();
   pumpThread = std::thread([this] { pump(); });
}

LoggerImpl::~LoggerImpl() {
   configListener.unregister();
   // A pump still running here ends the process (std::thread's destructor terminates).
}

const Formatter& LoggerImpl::formatterFor(ListenerConfig::Format format) const {
   return *formatters[static_cast<unsigned>(format)];
}

void LoggerImpl::setLevelMask(uint32_t mask) {
   levelMask.store(mask, std::memory_order_relaxed);
   if (detail::globalLogger.load(std::memory_order_acquire) == this)
      detail::admittedLevels.store(enabled ? mask : 0, std::memory_order_relaxed);
}

bool LoggerImpl::enqueue(LogEntry&& entry, std::chrono::milliseconds timeout) {
   if (!entry.isControl() && logDebug.get()) {
      auto line = formatterFor(ListenerConfig::Format::string).format(entry);
      std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
   }
   // The pump holds the lock only to move a few entries, so waiting for it backs off like a
   // spin lock; unlike a timed lock this is understood by the thread sanitizer.
   auto deadline = std::chrono::steady_clock::now() + timeout;
   std::unique_lock lock(queueMutex, std::try_to_lock);
   for (unsigned attempt = 0; !lock.owns_lock(); ++attempt) {
      if (std::chrono::steady_clock::now() >= deadline) {
         droppedCount.fetch_add(1, std::memory_order_relaxed);
         return false;
      }
      Thread::yield(attempt);
      lock.try_lock();
   }
   // Only a sleeping pump is woken, and one lingering for a request; otherwise the pump takes the entry
   // with those around it and a notification would only cost a system call. The lock is given back first,
   // so that the woken pump does not block on it at once.
   bool request = entry.isControl();
   bool wake = pumpAsleep || request;
   pumpAsleep = false;
   requestQueued |= request;
   queue.push_back(std::move(entry));
   lock.unlock();
   if (wake) queueCondition.notify_one();
   return true;
}

void LoggerImpl::pump() {
   Thread::setThreadName("log pump");
   std::unique_lock queueLock(queueMutex);
   uint64_t sample = droppedCount.load(std::memory_order_relaxed);
   std::vector<LogEntry> batch;
   batch.reserve(batchSize);
   while (true) {
      if (queue.empty() && !stopRequested.load()) {
         pumpAsleep = true;
         queueCondition.wait(queueLock, [&] { return stopRequested.load() || !queue.empty(); });
         pumpAsleep = false;
      }
      if (stopRequested.load()) break;
      requestQueued = false;
      while (!queue.empty() && batch.size() < batchSize) {
         batch.push_back(std::move(queue.front()));
         queue.pop_front();
      }
      queueLock.unlock();
      {
         std::lock_guard listenersLock(listenersMutex);
         dispatchBatch(batch);
         batch.clear();
         if (sample != 0 && accepts(Level::warning)) {
            Log log(Level::warning, "logger-dropped-events");
            if (log.active) {
               log.writer().objectEntry("events");
               log.writer().uintValue(sample);
               dispatchOwnRecord(makeLogEntry(log));
            }
         }
         sample = droppedCount.exchange(0, std::memory_order_relaxed);
      }
      queueLock.lock();
      if (queue.empty()) queueCondition.wait_for(queueLock, linger, [&] { return stopRequested.load() || requestQueued; });
   }
   if (size_t remaining = queue.size()) {
      std::lock_guard listenersLock(listenersMutex);
      if (accepts(Level::warning)) {
         Log log(Level::warning, "logging-terminated");
         if (log.active) {
            log.writer().objectEntry("unlogged-events-remaining");
            log.writer().uintValue(remaining);
            dispatchOwnRecord(makeLogEntry(log));
         }
      }
   }
   // Unlocked first: a listener that closes may submit records of its own, and they must not
   // wait for a lock held by this very thread.
   queueLock.unlock();
   for (auto& listener : listeners) {
      try {
         listener->close();
      } catch (...) {
         // Closing the others matters more than the failure of one.
      }
   }
}

void LoggerImpl::dispatchOwnRecord(LogEntry&& entry) { dispatch(entry); }

void LoggerImpl::dispatchBatch(std::vector<LogEntry>& batch) {
   size_t count = listeners.size();
   // Stable addresses: the lines are handed over by pointer.
   std::deque<std::string> formatted;
   std::vector<std::vector<const LogEntry*>> entries(count);
   std::vector<std::vector<const std::string*>> lines(count);
   auto writeGathered = [&] {
      for (size_t i = 0; i < count; ++i) {
         if (lines[i].empty()) continue;
         try {
            listeners[i]->writeLines(entries[i], lines[i]);
         } catch (...) {
            // Lines that cannot be written must not stop the pump.
         }
         entries[i].clear();
         lines[i].clear();
      }
      formatted.clear();
   };
   for (auto& entry : batch) {
      // A request is answered after everything queued before it has been written.
      if (entry.flushRequest || entry.positionRequest) {
         writeGathered();
         dispatch(entry);
         continue;
      }
      if (!accepts(entry.level)) continue;
      const std::string* byFormat[2] = {nullptr, nullptr};
      for (size_t i = 0; i < count; ++i) {
         auto& config = listeners[i]->getConfig();
         if (!filterAccepts(config.filter, entry.level)) continue;
         const std::string*& line = byFormat[static_cast<unsigned>(config.format)];
         try {
            if (!line) line = &formatted.emplace_back(formatterFor(config.format).format(entry));
         } catch (...) {
            // A record that cannot be formatted is left out.
            continue;
         }
         entries[i].push_back(&entry);
         lines[i].push_back(line);
      }
   }
   writeGathered();
}

void LoggerImpl::dispatch(LogEntry& entry) {
   if (entry.flushRequest) {
      for (auto& listener : listeners) {
         try {
            listener->flush();
         } catch (...) {
            // Flush failures are reported by the listeners themselves.
         }
      }
      entry.flushRequest->set_value();
      return;
   }
   if (entry.positionRequest) {
      LogPosition position;
      for (auto& listener : listeners) {
         if (!isJSONFileListener(*listener)) continue;
         auto candidate = static_cast<FileListener&>(*listener).getPosition();
         if (!candidate.path.empty()) {
            position = std::move(candidate);
            break;
         }
      }
      entry.positionRequest->set_value(std::move(position));
      return;
   }
   if (!accepts(entry.level)) return;
   std::optional<std::string> lines[2];
   for (auto& listener : listeners) {
      auto& config = listener->getConfig();
      if (!filterAccepts(config.filter, entry.level)) continue;
      auto& line = lines[static_cast<unsigned>(config.format)];
      try {
         if (!line) line = formatterFor(config.format).format(entry);
         if (!listener->inErrorState()) listener->write(entry, *line);
      } catch (...) {
         // A line that cannot be formatted or written must not stop the pump.
      }
   }
}

void LoggerImpl::removeAllListeners() {
   std::lock_guard listenersLock(listenersMutex);
   for (auto& listener : listeners) {
      // Closing is clean-up: a failing close must not keep the other listeners open.
      try {
         listener->close();
      } catch (const std::exception& error) {
         std::fprintf(stderr, "Could not close a log listener: %s\n", error.what());
      }
   }
   listeners.clear();
   setLevelMask(0);
}

void LoggerImpl::addOrUpdateListener(const ListenerConfig& config, bool update) {
   for (auto& listener : listeners) {
      if (!listener->getConfig().sameListener(config)) continue;
      if (!update) return;
      listener->configure(config, formatterFor(config.format));
      uint32_t mask = 0;
      for (auto& other : listeners) mask |= other->getConfig().filter.bits;
      setLevelMask(mask);
      return;
   }
   std::unique_ptr<Listener> listener;
   switch (config.target) {
      case ListenerConfig::Target::cout:
      case ListenerConfig::Target::cerr: listener = std::make_unique<StdStreamListener>(config); break;
      case ListenerConfig::Target::syslog: listener = std::make_unique<SysLogListener>(config); break;
      case ListenerConfig::Target::file: listener = std::make_unique<FileListener>(config, formatterFor(config.format)); break;
   }
   auto& added = *listeners.emplace_back(std::move(listener));
   setLevelMask(levelMask.load(std::memory_order_relaxed) | config.filter.bits);
   added.open();
}

void LoggerImpl::configure(const LogConfig& config) {
   removeAllListeners();
   std::lock_guard listenersLock(listenersMutex);
   for (auto& listenerConfig : config.listeners) addOrUpdateListener(listenerConfig, true);
}

void LoggerImpl::subscribe(Setting<LogConfig>* setting) {
   configListener.unregister();
   if (!setting) return;
   setting->registerListener(configListener, SettingBase::SettingListener::InvocationTime::After);
   try {
      configure(setting->get());
   } catch (const LogException&) {
      configListener.unregister();
      throw;
   }
}

bool LoggerImpl::flush(std::chrono::milliseconds timeout) {
   auto start = std::chrono::steady_clock::now();
   LogEntry request;
   request.flushRequest = std::make_unique<std::promise<void>>();
   auto done = request.flushRequest->get_future();
   if (!enqueue(std::move(request), timeout)) return false;
   auto remaining = start + timeout - std::chrono::steady_clock::now();
   if (remaining < std::chrono::steady_clock::duration::zero()) return false;
   return done.wait_for(remaining) == std::future_status::ready;
}

std::vector<std::string> LoggerImpl::getLogFiles() const {
   std::vector<std::string> files;
   std::lock_guard listenersLock(listenersMutex);
   for (auto& listener : listeners) {
      if (!isJSONFileListener(*listener)) continue;
      for (auto& path : static_cast<const FileListener&>(*listener).getLogFiles()) files.push_back(path.string());
   }
   return files;
}

LogPosition LoggerImpl::getLogPosition() {
   LogEntry request;
   request.positionRequest = std::make_unique<std::promise<LogPosition>>();
   auto answer = request.positionRequest->get_future();
   // A request that was not queued is never answered.
   if (!enqueue(std::move(request), Log::getDefaultEnqueueTimeout())) return {};
   try {
      return answer.get();
   } catch (const std::future_error&) {
      // The pump stopped before it came to the request.
      return {};
   }
}

void LoggerImpl::shutdown() {
   {
      Log log(Level::info, "logging-end");
   }
   flush(std::chrono::milliseconds(5000));
   {
      std::lock_guard queueLock(queueMutex);
      if (!queue.empty()) std::cerr << "Shutdown called, log events left: " << queue.size() << '\n' << std::flush;
      stopRequested = true;
      queueCondition.notify_all();
   }
   pumpThread.join();
   removeAllListeners();
   stopRequested = false;
}

void startLogging(LogContextProvider contextProvider) {
   auto* logger = new LoggerImpl(std::move(contextProvider));
   LoggerImpl* expected = nullptr;
   if (!detail::globalLogger.compare_exchange_strong(expected, logger)) std::abort();
}

void stopLogging() {
   auto* logger = detail::globalLogger.load(std::memory_order_acquire);
   if (!logger) std::abort();
   try {
      logger->shutdown();
   } catch (...) {
      // The logger goes away regardless.
   }
   detail::admittedLevels.store(0, std::memory_order_relaxed);
   detail::globalLogger.store(nullptr, std::memory_order_release);
   delete logger;
}

void subscribeLogConfig(Setting<LogConfig>& setting) {
   if (auto* logger = detail::globalLogger.load(std::memory_order_acquire)) logger->subscribe(&setting);
}

bool flushLogger(std::chrono::milliseconds timeout) {
   auto* logger = detail::globalLogger.load(std::memory_order_acquire);
   return logger && logger->flush(timeout);
}

std::vector<std::string> getLogFiles() {
   auto* logger = detail::globalLogger.load(std::memory_order_acquire);
   return logger ? logger->getLogFiles() : std::vector<std::string>{};
}

LogPosition getLogPosition() {
   auto* logger = detail::globalLogger.load(std::memory_order_acquire);
   return logger ? logger->getLogPosition() : LogPosition{};
}

}
