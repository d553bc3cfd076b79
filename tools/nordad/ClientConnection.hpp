// One accepted client connection as the registry holds it: its transport, slot, secret and log context.
#pragma once

#include "infra/util/Log.hpp"
#include "tools/nordad/SerialLock.hpp"

#include <cstdint>
#include <memory>
#include <mutex>

namespace norda {
class Communicator;
class LocalizedString;
}

namespace server {

class ServerInfo;

// The wire protocol builds on this object. Until it exists a connection only watches its
// transport: bytes the client sends are read and dropped, and the connection closes itself,
// leaving the registry, when the transport ends or the registry drops it. It stays in start-up
// (never activated), since no start-up exchange completes.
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

   uint32_t getSlotIndex() const { return slotIndex; }
   uint32_t getSecret() const { return secret; }
   uint64_t getConnectionNumber() const { return connectionNumber; }
   // The session number is the connection number.
   uint64_t getSessionId() const { return connectionNumber; }
   norda::Communicator& getCommunicator() { return *communicator; }
   const norda::logging::LogContext& getLogContext() const { return logContext; }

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
};

}
