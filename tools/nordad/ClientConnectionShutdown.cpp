// The end of a connection when the server shuts down: its running statement canceled, FATAL 57P01 sent, the
// transport closed.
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
   if (isBetweenStatements()) {
      sendShutdownAndDrop(lock);
      return;
   }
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
