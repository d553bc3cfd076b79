// Transaction control of a client connection: its transaction, the checks of a failed or canceled transaction, BEGIN, COMMIT, ROLLBACK, savepoints and notices.
#include "tools/nordad/ClientConnection.hpp"

#include "infra/osdep/Timestamp.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/TransactionIsolation.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/statement/TransactionControlStatement.hpp"
#include "rts/transaction/Transaction.hpp"
#include "tools/nordad/CommandTag.hpp"
#include "tools/nordad/ConnectionSettings.hpp"
#include "tools/nordad/Messages.hpp"
#include "tools/nordad/ServerInfo.hpp"

namespace server {

namespace {

using norda::logging::Level;
using norda::logging::Log;
using Kind = norda::TransactionControlStatement::Kind;
using Mode = norda::TransactionControlStatement::Mode;

constexpr const char* modulePath = "tools/nordad/ClientConnection";

const char* noticeWord(NoticeLevel level) {
   switch (level) {
      case NoticeLevel::Warning: return "warning";
      case NoticeLevel::Notice: return "notice";
      case NoticeLevel::Debug: return "debug";
      case NoticeLevel::Info: return "info";
      case NoticeLevel::Log: return "log";
   }
   return "???";
}

// READ ONLY or READ WRITE of BEGIN or SET TRANSACTION; without either the mode stays.
void applyAccessMode(norda::TransactionBase& target, uint32_t modes) {
   if (modes & Mode::ReadOnly) target.readOnly = true;
   if (modes & Mode::ReadWrite) target.readOnly = false;
}

}

void ClientConnection::instantiateTransaction() {
   transactionTimestamp = norda::DateTimeRuntime::currentTimestamp();
   destroyTransaction();
   transaction = std::make_unique<norda::Transaction>(session);
   transaction->readOnly = session.getDefaultTransactionReadOnly();
   currentTransaction = transaction.get();
   {
      auto published = lockActivity();
      transactionStart = transactionTimestamp;
   }
   // A failing query task wakes a producer waiting for the client, so that it sees the failure.
   // The slot's mutex outlives the connection; the transaction does not outlive the connection.
   std::mutex* mutex = slotMutex;
   WriteBuffer* buffer = &getWriteBuffer();
   transaction->errorCallback = [mutex, buffer]() {
      SerialLock lock(*mutex);
      buffer->wakeProducers(lock);
   };
   if (!queryQueue.isExhausted() && queryQueue.current().canceled) transaction->setCanceledState(3);
}

void ClientConnection::destroyTransaction() {
   currentTransaction = nullptr;
   transaction.reset();
   auto published = lockActivity();
   transactionStart = 0;
}

void ClientConnection::beginPipelineTransaction() {
   if (transaction) return;
   instantiateTransaction();
   pipelineTransaction = true;
}

bool ClientConnection::pipelineHoldsChanges() const {
   return pipelineTransaction && transaction && !transaction->explicitBlock && transaction->dirty();
}

void ClientConnection::forgetLateCancel() {
   if (!pipelineTransaction || !transaction || transaction->explicitBlock) return;
   for (uint8_t late : {uint8_t{1}, uint8_t{2}}) {
      uint8_t expected = late;
      if (transaction->canceledState.compare_exchange_strong(expected, 0)) return;
   }
}

bool ClientConnection::inTransactionBlock() const {
   return transaction && transaction->explicitBlock;
}

void ClientConnection::endTransactionBlock() {
   // Portals and the cursors declared for the transaction end with it; the statements stay.
   session.closeCursors(true);
   destroyTransaction();
}

uint8_t ClientConnection::transactionStatus() const {
   if (!transaction) return 0;
   return transaction->isCanceled() ? 2 : 1;
}

void ClientConnection::appendReadyForQueryPublished(SerialLock& lock) {
   uint8_t status = transactionStatus();
   {
      auto published = lockActivity();
      if (status != readyStatus) stateChange = norda::DateTimeRuntime::currentTimestamp();
      readyStatus = status;
   }
   appendReadyForQuery(lock, getWriteBuffer(), status);
}

bool ClientConnection::checkTransactionState(SerialLock& lock, QueryBase& record) {
   if (canceledByUser) {
      sendCanceledError(lock, record);
      return true;
   }
   if (!transaction) return false;
   uint8_t state = transaction->canceledState.load();
   if (state == 0) return false;
   if (state == 3 || transactionFailedAtMessageStart) {
      reportTransactionAborted(lock, record);
      return true;
   }
   if (state == 1 || state == 2) {
      sendCanceledError(lock, record);
      return true;
   }
   return false;
}

norda::RuntimeException ClientConnection::transactionAbortedError() {
   return norda::RuntimeException(norda::makeSqlstate("25P02"),
      norda::LocalizedString(modulePath, "current transaction is aborted, commands ignored until end of transaction block"));
}

void ClientConnection::reportTransactionAborted(SerialLock& lock, QueryBase& record) {
   finishStatementWithError(lock, record, transactionAbortedError());
}

bool ClientConnection::executeTransactionControl(SerialLock& lock, QueryBase& record, StatementTransactionGuard& guard) {
   auto& statement = static_cast<norda::TransactionControlStatement&>(*record.getStatement());
   auto tagOf = [&]() { return getCommandTagKind(statement.getKindCode(), nullptr); };
   switch (statement.getKind()) {
      case Kind::Rollback: {
         // Also in the implicit transaction of extended messages, whose changes it takes back.
         if (!inTransactionBlock())
            sendNotice(lock, norda::makeSqlstate("25P01"),
               norda::LocalizedString(modulePath, "there is no transaction in progress"), NoticeLevel::Warning);
         if (transaction) {
            transaction->rollback();
            endTransactionBlock();
         }
         finishStatement(lock, record, tagOf());
         return true;
      }
      case Kind::Commit: {
         CommandTagKind tag = tagOf();
         if (transaction) {
            if (transaction->isCanceled()) {
               transaction->rollback();
               tag = getCommandTagKind(norda::StatementKind::Rollback, nullptr);
            } else {
               // A failing commit leaves the transaction open and failed: a block then needs ROLLBACK.
               record.commitStart = norda::Timestamp::now();
               transaction->commit();
               record.commitEnd = norda::Timestamp::now();
            }
            endTransactionBlock();
         }
         finishStatement(lock, record, tag);
         return true;
      }
      default: break;
   }
   if (statement.getKind() == Kind::RollbackToSavepoint && inTransactionBlock() && transaction->isCanceled() && !canceledByUser) {
      // ROLLBACK TO SAVEPOINT is what recovers a failed block: the work after the savepoint goes and the block
      // runs on. A savepoint that does not exist leaves the block failed.
      uint8_t failed = transaction->canceledState.exchange(0);
      try {
         norda::ExecutionInputInfo input;
         executeStatement(lock, record, input);
      } catch (...) {
         transaction->setCanceledState(failed);
         throw;
      }
      transactionFailedAtMessageStart = false;
      finishStatement(lock, record, tagOf());
      return true;
   }
   if (checkTransactionState(lock, record)) return false;
   switch (statement.getKind()) {
      case Kind::Begin:
         // A BEGIN among extended messages makes their implicit transaction a block, silently.
         if (inTransactionBlock())
            sendNotice(lock, norda::makeSqlstate("25001"),
               norda::LocalizedString(modulePath, "there is already a transaction in progress"), NoticeLevel::Warning);
         else
            applyAccessMode(*transaction, statement.getModes());
         guard.beganTransaction = false;
         if (!transaction) instantiateTransaction();
         transaction->explicitBlock = true;
         break;
      case Kind::SetTransaction:
         // Outside a block the statement's own transaction ends with it, or the implicit one of extended messages at
         // their Sync: PostgreSQL warns, and the mode holds until then.
         if (!inTransactionBlock())
            sendNotice(lock, norda::makeSqlstate("25P01"),
               norda::LocalizedString(modulePath, "SET TRANSACTION can only be used in transaction blocks"), NoticeLevel::Warning);
         if (transaction) applyAccessMode(*transaction, statement.getModes());
         break;
      case Kind::SetSessionCharacteristics:
         if (statement.getModes() & (Mode::ReadOnly | Mode::ReadWrite))
            session.setDefaultTransactionReadOnly((statement.getModes() & Mode::ReadOnly) != 0);
         break;
      case Kind::Savepoint:
      case Kind::ReleaseSavepoint:
      case Kind::RollbackToSavepoint: {
         if (!inTransactionBlock()) {
            const char* message = statement.getKind() == Kind::Savepoint ? "SAVEPOINT can only be used in transaction blocks"
               : statement.getKind() == Kind::ReleaseSavepoint ? "RELEASE SAVEPOINT can only be used in transaction blocks"
                                                                : "ROLLBACK to SAVEPOINT can only be used in transaction blocks";
            throw norda::RuntimeException(norda::makeSqlstate("25P01"), norda::LocalizedString(modulePath, message));
         }
         // Savepoints send no results.
         norda::ExecutionInputInfo input;
         executeStatement(lock, record, input);
         break;
      }
      default:
         // The isolation levels and DEFERRABLE are accepted without effect: every transaction runs as REPEATABLE READ.
         break;
   }
   // A level asked for that transactions do not get is not taken silently.
   if (statement.getModes() & Mode::Serializable)
      sendNotice(lock, norda::makeSqlstate("00000"), norda::serializableRunsAsRepeatableRead(), NoticeLevel::Notice);
   finishStatement(lock, record, tagOf());
   return true;
}

void ClientConnection::sendNotice(SerialLock& lock, norda::Sqlstate state, const norda::LocalizedString& message,
   NoticeLevel level, const norda::LocalizedString& detail) {
   if (norda::Session::getBoolSetting(&session, norda::logConnection)) {
      Log log(Level::info, "connection-notice", std::nullopt, &getLogContext());
      if (log.active) {
         log.writer().objectEntry("severity");
         log.writer().stringValue(noticeWord(level));
         log.writer().objectEntry("notice");
         log.writer().stringValue(message.original());
      }
   }
   appendNoticeResponse(lock, getWriteBuffer(), state, message, level, detail);
}

void ClientConnection::collectStatementNote() {
   if (!transaction) return;
   for (norda::Transaction::NoteRecord& note : transaction->takeNoteRecords())
      statementNotes.push_back(
         StatementNote{note.state, std::move(note.message), static_cast<NoticeLevel>(note.severity), std::move(note.detail)});
}

void ClientConnection::sendStatementNote(SerialLock& lock) {
   collectStatementNote();
   std::vector<StatementNote> notes = std::exchange(statementNotes, {});
   for (const StatementNote& note : notes) sendNotice(lock, note.state, note.message, note.level, note.detail);
}

}
