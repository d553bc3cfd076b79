// The registry of the server's live client connections and listeners.
#pragma once

#include "infra/net/ConnectionRegistry.hpp"
#include "infra/net/SRMGuard.hpp"
#include "infra/parallel/SegmentedVector.hpp"
#include "cts/infra/PgStatActivityTable.hpp"
#include "tools/nordad/SerialLock.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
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
template <class T>
class Setting;
namespace distributed {
class CompatibilityCheck;
class ConnectionRouter;
}

extern Setting<unsigned> clientAliveCheckFrequencyMs;                // client_alive_check_frequency_ms
extern Setting<std::chrono::milliseconds> connectionLoggingFrequency; // connection_logging_frequency
extern Setting<std::chrono::milliseconds> srmCleanUpGracePeriod;      // srm_clean_up_grace_period
}

namespace server {

class Authenticator;
class ClientConnection;

// A query marked canceled by the registry, with what identifies its request.
struct CanceledQueryInfo {
   uint32_t slotIndex = 0;
   // Null when the connection's request tracker was idle.
   std::shared_ptr<const std::string> queryText;
   uint64_t sessionId = 0;
   uint64_t requestId = 0;
   bool canceledInTime = false;
   // Elapsed milliseconds or bytes used, as measured when marking.
   uint64_t measuredValue = 0;
};

// Owns every connection, every acceptor and the TLS context. A connection is identified in
// cancel requests by its slot index and its secret. Every operation on a connection runs under
// its serial lock (the slot's mutex); walks hold one serial lock at a time and no other lock.
class alignas(64) ServerInfo : public ConnectionRegistry, public QueryCanceller {
   public:
   enum class SRMCancelationCriteria : uint8_t { LongRunning = 0, MemoryIntensive = 1 };

   using ContinuationRunner = std::function<void(norda::Continuation&&)>;
   using ConnectionFunction = std::function<void(ClientConnection&, SerialLock&)>;

   struct ConnectionSlot {
      std::unique_ptr<ClientConnection> connection;
      // False while the connection starts up.
      std::atomic<bool> active{false};
      std::mutex mutex;
      // Guards what the activity view reads of the connection (its query state and its lifetime), beside
      // the serial lock: the view takes only this one, so a step that holds the serial lock for long (a
      // compilation) does not hold up the view. Taken after the serial lock, never before it.
      std::mutex activityMutex;
      // The peer as read when the connection became active; the port is -1 when it could not be read.
      std::string clientAddr;
      int32_t clientPort = -1;

      // Calls fn under the lock when the slot's connection is active; waits for the lock.
      void runLocked(const ConnectionFunction& fn);
      // The same, skipping the slot when its lock is held elsewhere.
      void tryRunLocked(const ConnectionFunction& fn);
   };

   // Installs the pg_stat_activity
   // provider and adds the periodic tasks "clientAliveCheck" and "connectionInfoLogging".
   ServerInfo(norda::ServerInfrastructure& infrastructure, Authenticator& authenticator,
      norda::distributed::ConnectionRouter& router, norda::distributed::CompatibilityCheck& compatibilityCheck,
      const norda::Whitelist* whitelist, std::unique_ptr<boost::asio::ssl::context> tlsContext,
      ContinuationRunner&& continuationRunner);
   // Removes the pg_stat_activity provider, then the acceptors, then the remaining connections.
   // Only after the network threads have ended.
   ~ServerInfo() override;
   ServerInfo(const ServerInfo&) = delete;
   ServerInfo& operator=(const ServerInfo&) = delete;

   virtual std::unique_ptr<ClientConnection> createConnection(uint32_t slotIndex, uint32_t secret,
      std::unique_ptr<norda::Communicator> communicator, uint64_t connectionNumber, std::mutex* slotMutex);

   // Null when no longer accepting or when the connection could not be created; the
   // communicator is destroyed then. The connection's cancel secret comes from the
   // cryptographic random source (std::system_error "RAND_bytes()" when it fails).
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
   void cancelRunningStatements() override;
   bool hasOpenConnections() override;
   void tryForEachConnection(const std::function<void(uint64_t sessionId)>& visit) override;
   void tryTerminateAllConnections(const norda::LocalizedString& message) override;

   // Mark the running queries over the limit canceled, wait up to srm_clean_up_grace_period for
   // them to stop, and log every query and a summary. Run on the caller's thread.
   unsigned cancelLongRunningQueries(std::chrono::milliseconds limit) override;
   MemoryCancellation cancelMemoryIntensiveQueries(uint64_t limitBytes) override;

   // The periodic sweeps over the active connections; the alive checks also drop late start-ups.
   void checkClientsAlive();
   // The periodic sweep over the connections still starting up: one that has not completed its
   // start-up within authentication_timeout is dropped.
   void dropLateStartups();
   void logRunningQueries();
   // One pg_stat_activity record per active connection whose transport is open, read under each slot's
   // activity lock and never its serial lock. Query texts are shown to a superuser and to the connection's own user, with passwords masked.
   void collectActivities(const norda::PgStatActivityTable::Viewer& viewer,
      std::vector<norda::PgStatActivityTable::Activity>& activities);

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

   protected:
   // Under LongRunning the limit is in milliseconds, under MemoryIntensive in bytes; the number of
   // queries that stopped in time and the sum of their measured values.
   std::pair<uint32_t, uint64_t> cancelQueries(SRMCancelationCriteria criterion, uint64_t limit);

   private:
   // Connections open now, those still starting up included.
   uint64_t openConnectionCount() const;
   // fn on every active connection under its serial lock, one slot after the other.
   void forEachActiveConnection(const ConnectionFunction& fn);
   // Visits slots 0 .. count-1 as they are at the call.
   void forEachSlot(const std::function<void(ConnectionSlot&)>& visit);
   // Each connection slot's connection: an active one ended by end, one still starting up dropped.
   void endEveryConnection(void (ClientConnection::*end)(SerialLock&));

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
   std::unique_ptr<boost::asio::ssl::context> tlsContext;
   std::atomic<bool> accepting{true};
   std::unique_ptr<norda::AsioContinuationCallback>* continuationContext = nullptr;
};

}
