// The registry of the server's live client connections and listeners.
#pragma once

#include "infra/net/ConnectionRegistry.hpp"
#include "infra/parallel/SegmentedVector.hpp"
#include "tools/nordad/SerialLock.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace boost::asio::ssl {
class context;
}

namespace norda {
class Acceptor;
class AsioContinuationCallback;
class Communicator;
class Continuation;
class LocalizedString;
class ServerInfrastructure;
class Whitelist;
namespace distributed {
class CompatibilityCheck;
class ConnectionRouter;
}
}

namespace server {

class Authenticator;
class ClientConnection;

// Owns every connection, every acceptor and the TLS context. A connection is identified in
// cancel requests by its slot index and its secret. Every operation on a connection runs under
// its serial lock (the slot's mutex); walks hold one serial lock at a time and no other lock.
class alignas(64) ServerInfo : public ConnectionRegistry {
   public:
   using ContinuationRunner = std::function<void(norda::Continuation&&)>;
   using ConnectionFunction = std::function<void(ClientConnection&, SerialLock&)>;

   struct ConnectionSlot {
      std::unique_ptr<ClientConnection> connection;
      // False while the connection starts up.
      std::atomic<bool> active{false};
      std::mutex mutex;

      // Calls fn under the lock when the slot's connection is active; waits for the lock.
      void runLocked(const ConnectionFunction& fn);
      // The same, skipping the slot when its lock is held elsewhere.
      void tryRunLocked(const ConnectionFunction& fn);
   };

   // Draws the secret seed and the first counter value from the system's cryptographic random
   // source (std::system_error "RAND_bytes()" when it fails).
   ServerInfo(norda::ServerInfrastructure& infrastructure, Authenticator& authenticator,
      norda::distributed::ConnectionRouter& router, norda::distributed::CompatibilityCheck& compatibilityCheck,
      const norda::Whitelist* whitelist, std::unique_ptr<boost::asio::ssl::context> tlsContext,
      ContinuationRunner&& continuationRunner);
   // Acceptors first, then the remaining connections. Only after the network threads have ended.
   ~ServerInfo() override;
   ServerInfo(const ServerInfo&) = delete;
   ServerInfo& operator=(const ServerInfo&) = delete;

   virtual std::unique_ptr<ClientConnection> createConnection(uint32_t slotIndex, uint32_t secret,
      std::unique_ptr<norda::Communicator> communicator, uint64_t connectionNumber, std::mutex* slotMutex);

   // Null when no longer accepting or when the connection could not be created; the
   // communicator is destroyed then.
   ClientConnection* openConnection(std::unique_ptr<norda::Communicator> communicator, uint64_t connectionNumber);
   void activateConnection(SerialLock& lock, ClientConnection& connection);
   // Deletes the connection; called by it with its serial lock held, which stays held.
   void closeConnection(SerialLock& lock, ClientConnection& connection);

   void addAcceptor(std::unique_ptr<norda::Acceptor> acceptor);
   const std::vector<std::unique_ptr<norda::Acceptor>>& getAcceptors() const { return acceptors; }
   void closeAcceptors();

   bool isWhitelisted(const std::string& address);

   // Connections still starting up are dropped too: they would otherwise keep their transport
   // open until the shutdown's grace period ends.
   void dropAllConnections() override;
   bool hasOpenConnections() override;
   void tryForEachConnection(const std::function<void(uint64_t sessionId)>& visit) override;
   void tryTerminateAllConnections(const norda::LocalizedString& message) override;

   // Derives the secret of a counter value: the low 32 bits of a seeded hash.
   static uint32_t deriveSecret(uint64_t seed, uint64_t counter);

   uint64_t getSlotCount() const { return slots.size(); }
   ConnectionSlot& getSlot(uint64_t index) { return *slots[index]; }

   Authenticator& getAuthenticator() { return authenticator; }
   norda::distributed::ConnectionRouter& getRouter() { return router; }
   norda::distributed::CompatibilityCheck& getCompatibilityCheck() { return compatibilityCheck; }
   const ContinuationRunner& getContinuationRunner() const { return continuationRunner; }
   boost::asio::ssl::context* getTlsContext() { return tlsContext.get(); }
   bool isAccepting() const { return accepting.load(); }
   std::unique_ptr<norda::AsioContinuationCallback>* getContinuationContext() const { return continuationContext; }
   norda::ServerInfrastructure& getInfrastructure() { return infrastructure; }

   private:
   // Visits slots 0 .. count-1 as they are at the call.
   void forEachSlot(const std::function<void(ConnectionSlot&)>& visit);

   char crashMarker[32];
   const norda::Whitelist* whitelist;
   norda::SegmentedVector<std::unique_ptr<ConnectionSlot>> slots;
   norda::SegmentedVector<uint32_t> freeSlots;
   Authenticator& authenticator;
   std::vector<std::unique_ptr<norda::Acceptor>> acceptors;
   norda::ServerInfrastructure& infrastructure;
   norda::distributed::ConnectionRouter& router;
   norda::distributed::CompatibilityCheck& compatibilityCheck;
   ContinuationRunner continuationRunner;
   uint64_t secretSeed = 0;
   std::unique_ptr<boost::asio::ssl::context> tlsContext;
   std::atomic<bool> accepting{true};
   std::atomic<uint64_t> connectionCounter{0};
   std::unique_ptr<norda::AsioContinuationCallback>* continuationContext = nullptr;
};

}
