// What the run-time services need of the server's registry of live client connections.
#pragma once

#include <cstdint>
#include <functional>

namespace norda {
class LocalizedString;
}

namespace server {

// Implemented by the server's connection registry; called from network threads and, for the
// termination report, from any thread.
class ConnectionRegistry {
   public:
   virtual ~ConnectionRegistry() = default;

   // Refuses new connections from now on and ends every live connection (the client told why,
   // its transport closed): an idle one at once, one running a statement once its answer is
   // sent. Waits for each connection's lock; returns without waiting for the connections to end.
   virtual void dropAllConnections() = 0;
   // After dropAllConnections: the statements still running are cancelled, so that their
   // connections end too.
   virtual void cancelRunningStatements() = 0;
   // True while at least one connection slot is in use; takes no lock.
   virtual bool hasOpenConnections() = 0;
   // Calls visit with the session identifier of each live connection whose serial lock can be
   // taken without waiting, in slot order, holding that lock during the call; busy connections
   // are skipped. A locking failure other than a busy lock throws std::system_error.
   virtual void tryForEachConnection(const std::function<void(uint64_t sessionId)>& visit) = 0;
   // Every connection whose lock is free drops its unsent output and receives an error response
   // with SQLSTATE 57P02 carrying the message; busy connections are skipped.
   virtual void tryTerminateAllConnections(const norda::LocalizedString& message) = 0;
};

}
