// One accepted client connection as the registry holds it: its transport, slot, secret and log context.
#pragma once

#include "infra/util/Log.hpp"
#include "infra/util/Spinlock.hpp"
#include "tools/nordad/SerialLock.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace norda {
class Communicator;
class LocalizedString;
class MemoryRegion;
class Transaction;
template <class T>
class Setting;

extern Setting<bool> logClientAliveChecks;                                   // log_client_alive_checks
extern Setting<std::chrono::milliseconds> troublesomeQueryExecutionThreshold; // troublesome_query_execution_threshold
}

namespace server {

class ServerInfo;

// The request a connection is working on, as the registry's sweeps see it.
struct RequestTracker {
   bool idle = true;
   // The text of the current request; null while idle.
   std::shared_ptr<const std::string> text;
};

// The wire protocol builds on this object. Until it exists a connection only watches its
// transport: bytes the client sends are read and dropped, and the connection closes itself,
// leaving the registry, when the transport ends or the registry drops it. It stays in start-up
// (never activated), since no start-up exchange completes.
//
// The query state below is what the registry reads, always under the serial lock; the
// protocol's statement steps write it. Timestamps are engine timestamps (microseconds).
class ClientConnection {
   public:
   ClientConnection(ServerInfo& serverInfo, uint32_t slotIndex, uint32_t secret,
      std::unique_ptr<norda::Communicator> communicator, uint64_t connectionNumber, std::mutex* slotMutex);
   virtual ~ClientConnection();
   ClientConnection(const ClientConnection&) = delete;
   ClientConnection& operator=(const ClientConnection&) = delete;

   // Posts the first continuation ("handleStartupHeader").
   virtual void start(SerialLock& lock);
   // Logs "connection-drop-scheduled" {"source": "external"} and closes the transport; the
   // pending read then ends and the connection closes.
   void scheduleDrop(SerialLock& lock);
   // Logs "connection-terminate" and closes the transport.
   void terminate(SerialLock& lock, const norda::LocalizedString& message);
   // Logs "client-alive-check" when log_client_alive_checks is on; when no transfer is in
   // flight and the transport is not closing, sends a probe so that a vanished client shows.
   void checkClientAlive(SerialLock& lock);
   // "query-running-info" for a query running at least troublesome_query_execution_threshold.
   void logQueryRunningInfo(SerialLock& lock);

   uint32_t getSlotIndex() const { return slotIndex; }
   uint32_t getSecret() const { return secret; }
   uint64_t getConnectionNumber() const { return connectionNumber; }
   // The session number is the connection number.
   uint64_t getSessionId() const { return connectionNumber; }
   norda::Communicator& getCommunicator() { return *communicator; }
   const norda::logging::LogContext& getLogContext() const { return logContext; }

   bool isExecuting() const { return executing; }
   uint64_t getExecutingSince() const { return executingSince; }
   norda::Transaction* getCurrentTransaction() const { return currentTransaction; }
   uint64_t getCurrentRequestId() const { return currentRequestId; }
   const RequestTracker& getRequestTracker() const { return requestTracker; }
   // Bytes held by the running transaction, the connection's memory region and its write buffer's.
   uint64_t getUsedMemory() const;
   std::string getApplicationName() const;
   uint64_t getConnectionStart() const { return connectionStart; }
   uint64_t getTransactionStart() const { return transactionStart; }
   uint64_t getStateChange() const { return stateChange; }

   protected:
   void setApplicationName(std::string name);

   bool executing = false;
   // Start of the running statement, or of the last state change.
   uint64_t executingSince = 0;
   norda::Transaction* currentTransaction = nullptr;
   uint64_t currentRequestId = 0;
   RequestTracker requestTracker;
   const norda::MemoryRegion* memoryRegion = nullptr;
   const norda::MemoryRegion* writeBufferRegion = nullptr;
   uint64_t connectionStart = 0;
   uint64_t transactionStart = 0;
   uint64_t stateChange = 0;

   private:
   void readNext();
   void closed(SerialLock& lock);

   ServerInfo& serverInfo;
   uint32_t slotIndex;
   uint32_t secret;
   uint64_t connectionNumber;
   std::mutex* slotMutex;
   norda::logging::LogContext logContext;
   std::unique_ptr<norda::Communicator> communicator;
   unsigned char scratch = 0;
   mutable norda::Spinlock applicationNameLock;
   std::string applicationName;
};

}
