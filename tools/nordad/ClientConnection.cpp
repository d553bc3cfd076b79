// A client connection's transport watch, its drop, termination, alive check and running-query record.
#include "tools/nordad/ClientConnection.hpp"

#include "infra/net/Communicator.hpp"
#include "infra/net/Continuation.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "tools/nordad/ServerInfo.hpp"

#include <cstring>

namespace norda {
Setting<bool> logClientAliveChecks(SettingOptions::Public | SettingOptions::Mutable, "log_client_alive_checks", "Log alive checks for clients", false);
Setting<std::chrono::milliseconds> troublesomeQueryExecutionThreshold(
   SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable, "troublesome_query_execution_threshold",
   "Minimum execution time for a query to be considered troublesome and be logged as such",
   std::chrono::milliseconds(10000));
}

namespace server {

namespace {

using norda::logging::Level;
using norda::logging::Log;

// A ParameterStatus message "alive" = "?": harmless to the client, and its write fails once the
// client is gone.
constexpr unsigned char aliveProbe[] = {'S', 0, 0, 0, 12, 'a', 'l', 'i', 'v', 'e', 0, '?', 0};

// The guard of a continuation step: the connection's serial lock, held while the step runs.
class SerialGuard final : public norda::Continuation::ContinuationGuard {
   public:
   explicit SerialGuard(std::mutex& mutex) : lock(mutex) {}
   SerialLock lock;
};

// A step of the connection, run under its serial lock.
class SerialFunction final : public norda::Continuation::ProtectedFunction {
   public:
   SerialFunction(std::mutex& mutex, std::function<void(SerialLock&)> function)
      : mutex(mutex), function(std::move(function)) {}
   void run(norda::Continuation::ContinuationGuard& guard) override {
      function(static_cast<SerialGuard&>(guard).lock);
   }
   std::unique_ptr<norda::Continuation::ContinuationGuard> createGuard() override {
      return std::make_unique<SerialGuard>(mutex);
   }

   private:
   std::mutex& mutex;
   std::function<void(SerialLock&)> function;
};

}

ClientConnection::ClientConnection(ServerInfo& serverInfo, uint32_t slotIndex, uint32_t secret,
   std::unique_ptr<norda::Communicator> communicator, uint64_t connectionNumber, std::mutex* slotMutex)
   : serverInfo(serverInfo), slotIndex(slotIndex), secret(secret), connectionNumber(connectionNumber),
     slotMutex(slotMutex), logContext(norda::logging::LogContext::none, connectionNumber, std::string()),
     communicator(std::move(communicator)) {
   connectionStart = norda::DateTimeRuntime::currentTimestamp();
   executingSince = stateChange = connectionStart;
}

ClientConnection::~ClientConnection() = default;

void ClientConnection::start(SerialLock&) {
   readNext();
}

void ClientConnection::readNext() {
   norda::Continuation continuation(
      std::make_unique<SerialFunction>(*slotMutex, [this](SerialLock&) { readNext(); }),
      std::make_unique<SerialFunction>(*slotMutex, [this](SerialLock& lock) { closed(lock); }),
      "handleStartupHeader", logContext, serverInfo.getContinuationContext());
   communicator->asyncRead(&scratch, 1, std::move(continuation));
}

void ClientConnection::closed(SerialLock& lock) {
   { Log log(Level::info, "connection-closed", std::nullopt, &logContext); }
   // Deletes this object; nothing of it may be touched afterwards.
   serverInfo.closeConnection(lock, *this);
}

void ClientConnection::scheduleDrop(SerialLock&) {
   {
      Log log(Level::info, "connection-drop-scheduled", std::nullopt, &logContext);
      if (log.active) {
         log.writer().objectEntry("source");
         log.writer().stringValue("external");
      }
   }
   stateChange = norda::DateTimeRuntime::currentTimestamp();
   try {
      communicator->requestClose();
   } catch (const std::system_error&) {
      // The transport is going away either way; its pending read ends the connection.
   }
}

void ClientConnection::terminate(SerialLock&, const norda::LocalizedString& message) {
   {
      Log log(Level::error, "connection-terminate", std::nullopt, &logContext);
      if (log.active) {
         log.writer().objectEntry("error-code");
         log.writer().stringValue(norda::toString(norda::makeSqlstate("57P02")));
         log.writer().objectEntry("error-msg");
         log.writer().stringValue(message.original());
      }
   }
   try {
      communicator->requestClose();
   } catch (const std::system_error&) {
      // Terminating must go on with the other connections.
   }
}

void ClientConnection::checkClientAlive(SerialLock&) {
   bool explicitCheckRequired = !communicator->isReadPending() && !communicator->isWritePending() &&
      !communicator->isCloseRequested() && !communicator->isExclusiveUse();
   if (norda::logClientAliveChecks.get()) {
      Log log(Level::info, "client-alive-check", std::nullopt, &logContext);
      if (log.active) {
         log.writer().objectEntry("explicit-check-required");
         log.writer().boolValue(explicitCheckRequired);
      }
   }
   if (!explicitCheckRequired) return;
   if (communicator->write(aliveProbe, sizeof(aliveProbe))) {
      // The client is gone: closing makes the statement's next transfer fail and drop the connection.
      try {
         communicator->requestClose();
      } catch (const std::system_error&) {
      }
   }
}

void ClientConnection::logQueryRunningInfo(SerialLock&) {
   if (!executing) return;
   uint64_t now = norda::DateTimeRuntime::currentTimestamp();
   uint64_t elapsed = now > executingSince ? now - executingSince : 0;
   if (elapsed < static_cast<uint64_t>(norda::troublesomeQueryExecutionThreshold.get().count()) * 1000) return;
   Log log(Level::info, "query-running-info", std::nullopt, &logContext);
   if (!log.active) return;
   auto& writer = log.writer();
   writer.objectEntry("current-elapsed");
   writer.doubleValue(static_cast<double>(elapsed) / 1e6);
   // The figures are collected only when the statement started with CPU logging on.
   if (!currentTransaction || !currentTransaction->statistics.collectCpu) return;
   const norda::QueryStatistics& statistics = currentTransaction->statistics;
   writer.objectEntry("exec-threads");
   auto state = writer.beginObject(norda::JSONWriter::Style::SingleLine);
   writer.objectEntry("total-time");
   writer.doubleValue(static_cast<double>(statistics.taskTime.load() / 1000000) / 1000.0);
   writer.objectEntry("cpu-time");
   writer.doubleValue(static_cast<double>(statistics.cpuTime.load() / 1000000) / 1000.0);
   writer.objectEntry("wait-time");
   writer.doubleValue(static_cast<double>(currentTransaction->waitTime.load()) / 1e6);
   writer.endObject(state);
   writer.objectEntry("peak-transaction-memory-mb");
   writer.doubleValue(static_cast<double>(statistics.memoryPeak.load()) / (1024.0 * 1024.0));
}

uint64_t ClientConnection::getUsedMemory() const {
   uint64_t used = 0;
   if (currentTransaction && currentTransaction->statistics.allocationContext)
      used += currentTransaction->statistics.allocationContext->memoryTracker->current.load();
   if (memoryRegion) used += memoryRegion->currentUsage();
   if (writeBufferRegion) used += writeBufferRegion->currentUsage();
   return used;
}

std::string ClientConnection::getApplicationName() const {
   std::lock_guard guard(applicationNameLock);
   return applicationName;
}

void ClientConnection::setApplicationName(std::string name) {
   std::lock_guard guard(applicationNameLock);
   applicationName = std::move(name);
}

}
