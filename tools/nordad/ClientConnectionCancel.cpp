// Cancel requests: finding the named connection through the registry, matching its secret, interrupting its work and cutting its output short.
#include "tools/nordad/ClientConnection.hpp"

#include "infra/net/Continuation.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "tools/nordad/ServerInfo.hpp"

namespace server {

namespace {

using norda::logging::Level;
using norda::logging::Log;

constexpr const char* modulePath = "tools/nordad/ClientConnection";

// Compares without an early exit, so that the time taken tells nothing about the secret.
bool sameKey(uint32_t processId, uint32_t secret, const CancelInfo& request) {
   volatile uint32_t difference = (processId ^ request.processId) | (secret ^ request.secret);
   return difference == 0;
}

}

void ClientConnection::handleCancel(SerialLock& lock, const CancelInfo& request) {
   // The secret never reaches the log.
   {
      Log log(Level::info, "cancel-request-received", std::nullopt, &getLogContext());
      if (log.active) {
         log.writer().objectEntry("id");
         log.writer().uintValue(request.processId);
      }
   }
   if (request.processId == slotIndex) {
      {
         Log log(Level::info, "cancel-request-end", std::nullopt, &getLogContext());
         if (log.active) {
            log.writer().objectEntry("msg");
            log.writer().stringValue("Connection not found");
         }
      }
      drop(lock);
      return;
   }
   {
      Log record(Level::info, "cancel-request-end", std::nullopt, &getLogContext());
      if (request.processId < serverInfo.getSlotCount()) {
         serverInfo.getSlot(request.processId).runLocked([&](ClientConnection& target, SerialLock& targetLock) {
            if (record.active) {
               record.writer().objectEntry("found-connection");
               record.writer().boolValue(true);
            }
            if (!sameKey(target.slotIndex, target.secret, request)) return;
            target.cancelFromRequest(targetLock, record);
         });
      }
   }
   drop(lock);
}

void ClientConnection::cancelFromRequest(SerialLock& lock, Log& record) {
   if (record.active) {
      record.writer().objectEntry("cancel-transaction");
      record.writer().boolValue(transaction != nullptr);
      record.writer().objectEntry("canceled-session");
      record.writer().uintValue(getSessionId());
   }
   // Between statements nothing runs that the request could mean: like PostgreSQL, it does
   // nothing, so that a timer's late cancel cannot throw an idle block's work away unseen.
   if (isBetweenStatements()) {
      if (record.active) {
         record.writer().objectEntry("idle");
         record.writer().boolValue(true);
      }
      return;
   }
   interruptExecution(lock, 1);
   // A running query meets the canceled state at its next check and fails through its own error path.
   if (transaction) return;
   bool required = cutFlushShort();
   if (record.active) {
      record.writer().objectEntry("cancel-required");
      record.writer().boolValue(required);
   }
}

bool ClientConnection::isBetweenStatements() {
   // Inside a block whose statement has ended, a flush still running may be the last bytes the
   // client has already read (the write's completion comes later): that must not fail the block.
   return queryQueue.isExhausted() && !executing && (!getWriteBuffer().state.flushing || transaction);
}

bool ClientConnection::cutFlushShort() {
   WriteBuffer& buffer = getWriteBuffer();
   if (!buffer.state.flushing || buffer.state.error) return false;
   buffer.state.error = true;
   buffer.state.flushContinuation = std::make_unique<norda::Continuation>(makeContinuation(
      "cancel-continue", [this](SerialLock& held) { continueAfterCancel(held); },
      [this](SerialLock& held) { drop(held); }));
   return true;
}

void ClientConnection::continueAfterCancel(SerialLock& lock) {
   if (queryQueue.isExhausted() && queryQueue.allSent()) {
      handleMain(lock);
      return;
   }
   if (queryQueue.isExhausted()) {
      {
         Log log(Level::info, "query-results-discarded", std::nullopt, &getLogContext());
         if (log.active) {
            log.writer().objectEntry("reason");
            log.writer().stringValue("canceled");
         }
      }
      appendErrorResponse(lock, getWriteBuffer(),
         norda::RuntimeException(norda::makeSqlstate("57014"), norda::LocalizedString(modulePath, "canceled")));
      getWriteBuffer().messages.signalAddedEndForQueries(queryQueue.size() - std::min(queryQueue.size(), queryQueue.getSentCount()));
      startMainLoop(lock);
      return;
   }
   { Log log(Level::warning, "query-canceled-before-query-end-logging", std::nullopt, &getLogContext()); }
   sendCanceledError(lock, queryQueue.current());
   startMainLoop(lock);
}

}
