// The end of a connection when the server shuts down: its running statement allowed to finish (or canceled
// at the draining limit), FATAL 57P01 sent, the transport closed.
#include "tools/nordad/ClientConnection.hpp"

#include "infra/net/Continuation.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace server {

namespace {

constexpr const char* modulePath = "tools/nordad/ClientConnection";

}

void ClientConnection::endForShutdown(SerialLock& lock) {
   if (endingForShutdown) return;
   endingForShutdown = true;
   // A running statement goes on; once its answer is sent, handleMain ends the connection.
   if (isBetweenStatements()) sendShutdownAndDrop(lock);
}

void ClientConnection::cancelForShutdown(SerialLock& lock) {
   endForShutdown(lock);
   // Between statements the connection has been told already, or handleMain is about to tell it.
   if (canceledForShutdown || isBetweenStatements()) return;
   canceledForShutdown = true;
   // The statement fails at its next cancellation check; its answer leads back to handleMain.
   interruptExecution(lock, 1);
   if (!transaction) cutFlushShort();
}

void ClientConnection::sendShutdownAndDrop(SerialLock& lock) {
   norda::RuntimeException error(norda::makeSqlstate("57P01"),
      norda::LocalizedString(modulePath, "terminating connection due to administrator command"));
   error.severity = norda::ErrorSeverity::Fatal;
   appendErrorResponse(lock, getWriteBuffer(), error);
   auto end = [this](SerialLock& held) { drop(held); };
   getWriteBuffer().flush(lock, makeContinuation("shutdown-end", end, end), WriteBuffer::ThreadType::Multiplexer);
}

}
