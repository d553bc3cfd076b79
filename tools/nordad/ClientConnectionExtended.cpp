// The extended query protocol of a client connection: Parse, Bind, Describe, Execute, Close, Sync and Flush, and the recovery after an error up to Sync.
#include "tools/nordad/ClientConnection.hpp"
#include "tools/nordad/StatementTimeLimit.hpp"

#include "cts/algebra/SqlValue.hpp"
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/ExecuteCompiler.hpp"
#include "cts/compiler/KnownQueryText.hpp"
#include "cts/compiler/PreparedStatementCompiler.hpp"
#include "cts/compiler/QueryInterfaceStatement.hpp"
#include "cts/compiler/TransactionControlCompiler.hpp"
#include "infra/net/Communicator.hpp"
#include "infra/net/Continuation.hpp"
#include "infra/parallel/Transaction.hpp"
#include "rts/transaction/Transaction.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/datetime/DateTimeLiteral.hpp"
#include "rts/runtime/session/PreparedStatement.hpp"
#include "rts/statement/ExecuteStatement.hpp"
#include "rts/statement/Statement.hpp"
#include "rts/statement/TransactionControlStatement.hpp"
#include "tools/nordad/BindParameters.hpp"
#include "tools/nordad/CommandTag.hpp"
#include "tools/nordad/ConnectionSettings.hpp"
#include "tools/nordad/ExtendedMessages.hpp"
#include "tools/nordad/LibpqConsumer.hpp"
#include "tools/nordad/LibpqExecutionInputInfo.hpp"
#include "tools/nordad/QueryDescription.hpp"
#include "tools/nordad/QueryText.hpp"

#include <algorithm>
#include <new>

namespace server {

namespace {

using norda::logging::Level;
using norda::logging::Log;

constexpr const char* modulePath = "tools/nordad/ClientConnection";

norda::RuntimeException makeError(norda::Sqlstate state, norda::LocalizedString&& message) {
   return norda::RuntimeException(state, std::move(message));
}

// The statement that delivers the prepared statement's rows, also through an EXECUTE; null for
// statements without rows.
const norda::QueryInterfaceStatement* queryStatementOf(const norda::PreparedStatement* prepared, norda::Session& session) {
   return prepared ? describedQueryOf(prepared->statement.get(), session) : nullptr;
}

// While alive, the query output handed to the write buffer is kept in the sink (null: none).
class OutputCapture {
   public:
   OutputCapture(WriteBuffer& buffer, SerialLock& lock, std::string* sink) : buffer(buffer), lock(lock), active(sink) {
      if (active) buffer.captureQueryOutput(lock, sink);
   }
   ~OutputCapture() {
      if (active) buffer.captureQueryOutput(lock, nullptr);
   }
   OutputCapture(const OutputCapture&) = delete;
   OutputCapture& operator=(const OutputCapture&) = delete;

   private:
   WriteBuffer& buffer;
   SerialLock& lock;
   bool active;
};

// Runs work and turns what it throws into the error it reports.
template <class Work, class OnError>
void runReporting(Work&& work, OnError&& onError) {
   try {
      work();
   } catch (const norda::RuntimeException& error) {
      onError(error);
   } catch (const std::bad_alloc&) {
      onError(norda::RuntimeException::makeUnableToAllocateMemoryException());
   }
}

}

// ----- reading in extended mode -----

void ClientConnection::startExtendedQueryHelper(SerialLock& lock) {
   // A client sends the messages up to its Sync together: while the next one has arrived, the answers so far
   // wait for the write of the Sync's (or a Flush's) answer instead of leaving in a write each, as the
   // protocol lets a server combine them. A client that waits for an answer has sent nothing more, and gets it.
   WriteBuffer& buffer = getWriteBuffer();
   if (buffer.canHoldMore(lock) && getCommunicator().hasInputWaiting()) {
      buffer.markAnswered(lock);
      buffer.holdUntilFlush(lock);
      handleExtended(lock);
      return;
   }
   buffer.flush(lock, toContinuation("startExtendedQueryHelper", &ClientConnection::handleExtended),
      WriteBuffer::ThreadType::Multiplexer);
}

void ClientConnection::handleExtended(SerialLock& lock) {
   readMessage(lock, &ClientConnection::dispatchExtended, "handleExtended");
}

void ClientConnection::dispatchExtended(SerialLock& lock) {
   uint8_t type = currentMessageType();
   if (norda::Session::getBoolSetting(&session, norda::logConnection)) {
      Log log(Level::info, "connection-handle-extended", std::nullopt, &getLogContext());
      if (log.active) {
         log.writer().objectEntry("tag");
         log.writer().uintValue(type);
      }
   }
   canceledByUser = false;
   beginMessage();
   switch (type) {
      case 'P': handleParse(lock); return;
      case 'B': handleBind(lock); return;
      case 'D': handleDescribe(lock); return;
      case 'E': handleExecute(lock); return;
      case 'C': handleClose(lock); return;
      case 'S': handleSync(lock); return;
      case 'H': startExtendedQuery(lock, true); return;
      case 'c':
      case 'd':
      case 'f': handleExtended(lock); return;
      case 'X': dropOnTerminate(lock); return;
      // A simple query among unsynced messages (drivers send their savepoints so) runs as in the main loop and
      // answers ReadyForQuery; the implicit transaction of the messages before it ends with it, committed or,
      // when it fails, rolled back. After an error it is discarded up to the Sync like any other message.
      case 'Q': handleQuery(lock); return;
      case 'F': {
         norda::RuntimeException error = makeError(norda::makeSqlstate("0A000"),
            norda::LocalizedString(modulePath, "Norda does not support the function call interface."));
         error.hint = norda::LocalizedString(modulePath, "Use EXECUTE.");
         startExtendedError(lock, error, nullptr);
         return;
      }
      case 'p':
         startExtendedError(lock, makeError(norda::makeSqlstate("08P01"), norda::LocalizedString(modulePath, "unexpected password data")), nullptr);
         return;
      default:
         startExtendedError(lock, makeError(norda::makeSqlstate("08P01"), norda::LocalizedString(modulePath, "unexpected protocol package")), nullptr);
         return;
   }
}

void ClientConnection::startExtendedQuery(SerialLock& lock, bool extended) {
   if (currentMessageLength() != 4) {
      reportMalformedMessage(lock);
      return;
   }
   if (extended)
      getWriteBuffer().flush(lock, toContinuation("startExtendedQuery", &ClientConnection::startExtendedQueryHelper),
         WriteBuffer::ThreadType::Multiplexer);
   else
      getWriteBuffer().flush(lock, toContinuation("startMainLoop", &ClientConnection::handleMain),
         WriteBuffer::ThreadType::Multiplexer);
}

// ----- Parse -----

void ClientConnection::handleParse(SerialLock& lock) {
   std::optional<ParseMessage> message = decodeParse(currentMessageBody(), currentMessageBodyLength());
   if (!message) {
      reportMalformedMessage(lock);
      return;
   }
   uint64_t limit = norda::maxQuerySize.get();
   if (limit != 0 && message->queryText.size() > limit) {
      startExtendedError(lock, makeError(norda::makeSqlstate("53400"), norda::LocalizedString(modulePath,
         "The query text exceeded the `max_query_size` configuration limit of {0} bytes.", limit)), nullptr);
      return;
   }
   emptyStatement = message->queryText.empty() && message->statementName.empty();
   if (norda::Session::getBoolSetting(&session, norda::logConnection) && !norda::connectionObfuscatePassword.get()) {
      Log log(Level::info, "connection-handle-parse", std::nullopt, &getLogContext());
      if (log.active) {
         log.writer().objectEntry("statement");
         log.writer().stringValue(message->statementName);
         log.writer().objectEntry("query");
         log.writer().stringValue(message->queryText);
      }
   }
   std::shared_ptr<Query> record = parseShortText(message->queryText);
   if (record && preparesConstant(*record)) {
      handleParseInner(lock, std::string(message->statementName), *record, message->parameterTypeOids);
      return;
   }
   if (!record) record = std::make_shared<Query>(std::string(message->queryText));
   runOnWorker(makeContinuation(
      "handleParseInner",
      [this, name = std::string(message->statementName), record = std::move(record),
         oids = std::move(message->parameterTypeOids)](SerialLock& held) { handleParseInner(held, name, *record, oids); },
      [this](SerialLock& held) { drop(held); }));
}

void ClientConnection::handleParseInner(SerialLock& lock, const std::string& name, Query& record,
   const std::vector<uint32_t>& parameterTypeOids) {
   if (!emptyStatement) {
      const std::string& text = *record.queryText;
      record.isPrepare = true;
      record.scheduled = norda::Timestamp::now();
      if (!record.start) record.start = record.scheduled;
      bool opened = transaction != nullptr;
      bool failed = false;
      runReporting(
         [&] {
            if (splitQueryText(text).size() > 1)
               throw makeError(norda::makeSqlstate("42601"), norda::LocalizedString(modulePath,
                  "cannot insert multiple commands into a prepared statement"));
            parseQuery(lock, record);
            // A failed block prepares no statement but one that ends it: nothing else is looked at there.
            const norda::sqlparser::Node* tree = record.getParsedStatement();
            if (opened && transaction->isCanceled() && tree && !norda::endsFailedBlock(*tree)) throw transactionAbortedError();
            if (norda::Session::getBoolSetting(&session, norda::logConnection) && norda::connectionObfuscatePassword.get()) {
               Log log(Level::info, "connection-handle-parse", std::nullopt, &getLogContext());
               if (log.active) {
                  log.writer().objectEntry("statement");
                  log.writer().stringValue(name);
                  log.writer().objectEntry("query");
                  writeQueryText(log.writer(), record, false);
               }
            }
            if (!opened) beginPipelineTransaction();
            statementTimestamp = opened ? norda::DateTimeRuntime::currentTimestamp() : transactionTimestamp;
            if (const norda::PreparedStatement* previous = reparsedUnnamedStatement(name, text, parameterTypeOids)) {
               // Replaced by its copy, it loses its portals as any unnamed statement a Parse replaces.
               norda::PreparedStatement again = *previous;
               again.attachedCursors.clear();
               again.compilationTime = again.compileLatchWait = again.executionTime = 0;
               record.columnCount = 0;
               session.addPreparedStatement(std::move(again));
               record.end = norda::Timestamp::now();
               logQueryEnd(lock, record);
               return;
            }
            norda::PreparedStatement prepared;
            prepared.name = name;
            prepared.text = text;
            prepared.parameterTypeIds = parameterTypeOids;
            // A text without a statement is prepared as the empty statement.
            if (record.getParsedStatement()) {
               norda::CompilationOptions options(session.getGlobalInfrastructure().getPlanCache(),
                  norda::CompilationOptions::AllowStdin | norda::CompilationOptions::AllowStdout);
               options.consumer = std::make_unique<LibpqConsumer>();
               for (uint32_t oid : parameterTypeOids) {
                  options.declaredParameterTypes.push_back(declaredParameterType(oid, *transaction));
                  options.numericDeclaredParameters.push_back(declaresNumeric(oid));
               }
               // Compiled once, reading its values when it runs, where it can; else each Bind compiles
               // the text again with its values.
               options.bindLater = true;
               // A portal with a row limit fills its cursor with the rows and reads them from there.
               options.cursorForm = norda::CompilationOptions::CursorForm::Prepared;
               const uint64_t clockReadings = norda::TimestampLiteral::clockReadings();
               compileQuery(lock, record, options);
               {
                  Relock relock(lock);
                  prepared.fetchStatement = norda::compileFetchStatementFor(transaction.get(), record.statement.get(), options);
               }
               prepared.compilerContext = norda::keepCompilerContext(*transaction, options);
               prepared.compiledPerBind = options.usesParameters && !options.runTimeParameters;
               // Statements other than queries take the declared types alone.
               prepared.parameterTypes = options.parameterTypes.empty() ? options.declaredParameterTypes : options.parameterTypes;
               prepared.describedParameterTypes = options.describedParameterTypes;
               prepared.parameterComparisons = options.parameterComparisons;
               prepared.statement = std::move(record.statement);
               // A literal that read the transaction's time ('now') holds it: such a text is compiled at each Parse.
               if (!transaction->dirty() && norda::TimestampLiteral::clockReadings() == clockReadings) {
                  prepared.catalogSnapshots = norda::KnownQueryText::catalogSnapshotsOf(*transaction);
                  prepared.analysisInputs = session.getAnalysisInputsKey();
               }
               prepared.compilationTime = record.getCompilationTime().value_or(0);
               prepared.compileLatchWait = record.waitTimeCompileDbLock.value_or(0);
            }
            record.columnCount = 0;
            session.addPreparedStatement(std::move(prepared));
            record.end = norda::Timestamp::now();
            logQueryEnd(lock, record);
            // A statement tells what it skips as it runs; its compilation here told nothing to keep for the Execute.
            transaction->takeNoteRecords();
         },
         [&](const norda::RuntimeException& error) {
            // What the message began is rolled back before the error is reported.
            if (!opened) destroyTransaction();
            record.end = norda::Timestamp::now();
            startExtendedError(lock, error, &record);
            failed = true;
         });
      if (failed) return;
      forgetLateCancel();
   }
   appendParseComplete(lock, getWriteBuffer());
   startExtendedQueryHelper(lock);
}

const norda::PreparedStatement* ClientConnection::reparsedUnnamedStatement(std::string_view name, std::string_view text,
   const std::vector<uint32_t>& parameterTypeOids) const {
   // Drivers parse each statement into the unnamed one before they bind it, mostly the same few texts:
   // compiling them again would give what the unnamed statement holds, as for a named statement bound again.
   if (!name.empty() || !transaction || transaction->isCanceled() || transaction->dirty()) return nullptr;
   const norda::PreparedStatement* prepared = session.findPreparedStatement(name);
   // Only queries and data changes (not catalog changes, settings or transaction control) compile to what
   // can run again, and one compiled again at each Bind is checked for changes only there. A catalog change
   // committed since may give the names another meaning (a table that takes a name's place in the search path);
   // commits that changed rows only, in this session or another, leave it as it was.
   if (!prepared || prepared->text != text || prepared->parameterTypeIds != parameterTypeOids || prepared->compiledPerBind ||
      prepared->catalogSnapshots.empty() || !dynamic_cast<const norda::QueryInterfaceStatement*>(prepared->statement.get()) ||
      !norda::KnownQueryText::catalogsUnchangedSince(*transaction, prepared->catalogSnapshots) ||
      prepared->analysisInputs != session.getAnalysisInputsKey())
      return nullptr;
   return norda::needsRecompilation(*prepared, session) ? nullptr : prepared;
}

// ----- Bind -----

void ClientConnection::handleBind(SerialLock& lock) {
   // Converting and packing a few values costs less than the hop to a worker.
   if (bindCompilesNothing()) {
      handleBindInner(lock);
      return;
   }
   runOnWorker(makeContinuation(
      "handleBindInner", [this](SerialLock& held) { handleBindInner(held); }, [this](SerialLock& held) { drop(held); }));
}

bool ClientConnection::bindCompilesNothing() {
   // Large values take long enough to convert to keep the other connections of the thread waiting.
   constexpr size_t largestAnsweredAtOnce = 8192;
   if (currentMessageBodyLength() > largestAnsweredAtOnce) return false;
   std::optional<BindMessage> message = decodeBind(currentMessageBody(), currentMessageBodyLength());
   if (!message) return false;
   const norda::PreparedStatement* prepared = session.findPreparedStatement(message->statementName);
   return prepared && prepared->statement && !prepared->compiledPerBind && !norda::needsRecompilation(*prepared, session) &&
      !norda::compiledForEachRun(*prepared);
}

void ClientConnection::handleBindInner(SerialLock& lock) {
   std::optional<BindMessage> message = decodeBind(currentMessageBody(), currentMessageBodyLength());
   if (!message) {
      reportMalformedMessage(lock);
      return;
   }
   if (norda::Session::getBoolSetting(&session, norda::logConnection)) {
      Log log(Level::info, "connection-handle-bind", std::nullopt, &getLogContext());
      if (log.active) {
         log.writer().objectEntry("portal");
         log.writer().stringValue(message->portalName);
         log.writer().objectEntry("statement");
         log.writer().stringValue(message->statementName);
      }
   }
   if (emptyStatement && message->statementName.empty()) {
      if (transaction && transaction->isCanceled()) {
         startExtendedError(lock, transactionAbortedError(), nullptr);
         return;
      }
      appendBindComplete(lock, getWriteBuffer());
      startExtendedQueryHelper(lock);
      return;
   }
   bool opened = transaction != nullptr;
   bool failed = false;
   runReporting(
      [&] {
         for (const auto* codes : {&message->parameterFormatCodes, &message->resultFormatCodes})
            for (uint16_t code : *codes)
               if (code >= 3)
                  throw makeError(norda::makeSqlstate("08P01"), norda::LocalizedString(modulePath, "unexpected format code: {0}", uint64_t{code}));
         norda::PreparedStatement* prepared = session.findPreparedStatement(message->statementName);
         if (!prepared)
            throw makeError(norda::makeSqlstate("42601"), norda::LocalizedString(modulePath, "unknown prepared statement '{0}'",
               std::string(message->statementName)));
         if (message->parameterValues.size() != prepared->getParameterCount())
            throw makeError(norda::makeSqlstate("42601"), norda::LocalizedString(modulePath, "wrong number of parameters"));
         // A failed block takes no portal but one that ends the block or goes back to a savepoint.
         if (transaction && transaction->isCanceled() && !endsFailedBlock(*prepared)) throw transactionAbortedError();
         // Data changes of the Executes before this one wait for the Sync, but a catalog change could share no
         // transaction with them: committing them first would keep them when the change fails. It is refused as
         // PostgreSQL refuses a statement that cannot run in a transaction there, and the Sync rolls all back.
         if (pipelineHoldsChanges() && prepared->statement) {
            norda::StatementKind kind = executedStatementOf(*prepared->statement).getKindCode();
            if (changesCatalogAsItRuns(kind) || changesDatabaseFiles(kind))
               throw makeError(norda::makeSqlstate("25001"),
                  norda::LocalizedString(modulePath, "{0} cannot be executed within a pipeline", statementNameOf(kind)));
         }
         norda::Cursor* existing = session.findCursorByName(message->portalName);
         if (existing && !message->portalName.empty())
            throw makeError(norda::makeSqlstate("42601"), norda::LocalizedString(modulePath, "portal already exists"));
         if (existing) session.closeCursor(existing->id, existing->cookie, true);
         if (!opened) beginPipelineTransaction();
         statementTimestamp = opened ? norda::DateTimeRuntime::currentTimestamp() : transactionTimestamp;
         // A bad value fails the Bind before any portal exists.
         BoundParameters bound = convertBindParameters(*message, prepared->parameterTypes, prepared->parameterTypeIds, prepared->parameterComparisons, *transaction);
         if (!bound.values.empty() && norda::outputsRegClass(*prepared)) bound.valuesCompiledIn = true;
         std::shared_ptr<norda::Statement> fetch;
         std::shared_ptr<norda::Statement> execute =
            compileBindExecute(lock, *prepared, std::move(bound), std::string(message->portalName), fetch);
         const norda::QueryInterfaceStatement* query = queryStatementOf(prepared, session);
         bool rows = query && query->getResultDescription().returnsRows;
         norda::Cursor& cursor = session.openCursor(std::string(message->portalName), prepared, message->resultFormatCodes, rows, true);
         cursor.executeStatement = std::move(execute);
         cursor.fetchStatement = std::move(fetch);
         // A statement compiled for its run tells what it skips when it runs, not here.
         transaction->takeNoteRecords();
      },
      [&](const norda::RuntimeException& error) {
         // What the message began is rolled back before the error is reported.
         if (!opened) destroyTransaction();
         startExtendedError(lock, error, nullptr);
         failed = true;
      });
   if (failed) return;
   forgetLateCancel();
   appendBindComplete(lock, getWriteBuffer());
   startExtendedQueryHelper(lock);
}

bool ClientConnection::endsFailedBlock(const norda::PreparedStatement& prepared) {
   auto* control = dynamic_cast<const norda::TransactionControlStatement*>(prepared.statement.get());
   if (!control || prepared.getParameterCount() != 0) return false;
   using Kind = norda::TransactionControlStatement::Kind;
   return control->getKind() == Kind::Commit || control->getKind() == Kind::Rollback || control->getKind() == Kind::RollbackToSavepoint;
}

std::shared_ptr<norda::Statement> ClientConnection::compileBindExecute(SerialLock& lock, norda::PreparedStatement& prepared,
   BoundParameters bound, std::string portalName, std::shared_ptr<norda::Statement>& fetch) {
   norda::CompilationOptions options(session.getGlobalInfrastructure().getPlanCache(), compilationFlags());
   options.consumer = std::make_unique<LibpqConsumer>();
   Relock relock(lock);
   StatementTimeLimit limit(session, *transaction);
   try {
      std::unique_ptr<norda::ExecuteStatement> execute =
         norda::compileProtocolExecute(transaction.get(), prepared, std::move(bound.values), std::move(portalName), options, bound.valuesCompiledIn,
            bound.valueDigits);
      fetch = norda::compilePortalFetch(transaction.get(), *execute, options);
      return execute;
   } catch (const norda::RuntimeException& error) {
      limit.rethrowAsTimeout(error);
      throw;
   }
}

// ----- Describe -----

void ClientConnection::describeResult(SerialLock& lock, const norda::QueryInterfaceStatement* query, const std::vector<uint16_t>* formats) {
   std::vector<RowDescriptionField> fields;
   if (query && query->getResultDescription().returnsRows)
      fields = rowDescriptionOf(*query);
   else {
      appendNoData(lock, getWriteBuffer());
      return;
   }
   // A portal's columns go in the formats of its Bind: one code for all of them, or one each.
   if (formats && !formats->empty())
      for (size_t i = 0; i < fields.size(); ++i)
         fields[i].formatCode = static_cast<int16_t>(formats->size() == 1 ? (*formats)[0] : i < formats->size() ? (*formats)[i] : 0);
   appendRowDescription(lock, getWriteBuffer(), fields);
}

void ClientConnection::handleDescribe(SerialLock& lock) {
   std::optional<TargetMessage> message = decodeTarget(currentMessageBody(), currentMessageBodyLength());
   if (!message) {
      reportMalformedMessage(lock);
      return;
   }
   if (emptyStatement && message->name.empty()) {
      appendNoData(lock, getWriteBuffer());
      startExtendedQueryHelper(lock);
      return;
   }
   // A failed block describes no rows, as their description may need the catalog; parameters it describes, so that
   // a client that describes whatever it runs can still end the block.
   auto refusesRows = [&](const norda::QueryInterfaceStatement* query) {
      if (!transaction || !transaction->isCanceled() || !query || !query->getResultDescription().returnsRows) return false;
      startExtendedError(lock, transactionAbortedError(), nullptr);
      return true;
   };
   if (message->kind == 'P') {
      norda::Cursor* cursor = session.findCursorByName(message->name);
      if (!cursor) {
         startExtendedError(lock, makeError(norda::makeSqlstate("42601"), norda::LocalizedString(modulePath, "unknown portal 1 '{0}'",
            std::string(message->name))), nullptr);
         return;
      }
      // A cursor of DECLARE has no prepared statement: its query describes its rows. A portal compiled with its
      // values describes the columns they led to (a numeric with the places of a value).
      const norda::QueryInterfaceStatement* bound = cursor->executeStatement && cursor->preparedStatement
         ? describedQueryOf(cursor->executeStatement.get(), session)
         : nullptr;
      const norda::QueryInterfaceStatement* query = cursor->declaredQuery
         ? dynamic_cast<const norda::QueryInterfaceStatement*>(cursor->declaredQuery.get())
         : bound ? bound : queryStatementOf(cursor->preparedStatement, session);
      if (refusesRows(query)) return;
      describeResult(lock, query, &cursor->resultFormatCodes);
   } else {
      norda::PreparedStatement* prepared = session.findPreparedStatement(message->name);
      if (!prepared) {
         startExtendedError(lock, makeError(norda::makeSqlstate("42601"), norda::LocalizedString(modulePath, "unknown statement '{0}'",
            std::string(message->name))), nullptr);
         return;
      }
      const norda::QueryInterfaceStatement* query = queryStatementOf(prepared, session);
      if (refusesRows(query)) return;
      // The OIDs the client declared, else those of the types the parameters were given: a declared 0
      // leaves the type unspecified, and the client reads here the one deduced for it, if any.
      std::vector<uint32_t> oids = prepared->parameterTypeIds;
      oids.resize(std::max(oids.size(), prepared->parameterTypes.size()), 0);
      for (size_t i = 0; i < prepared->parameterTypes.size(); ++i) {
         norda::Type type = prepared->parameterTypes[i];
         if (i < prepared->describedParameterTypes.size() && prepared->describedParameterTypes[i].getTag() != norda::TypeTag::Unknown)
            type = prepared->describedParameterTypes[i];
         if (oids[i] == 0 && type.getTag() != norda::TypeTag::Unknown) oids[i] = type.getPGType().oid;
      }
      appendParameterDescription(lock, getWriteBuffer(), oids);
      describeResult(lock, query, nullptr);
   }
   startExtendedQueryHelper(lock);
}

// ----- Execute -----

void ClientConnection::handleExecute(SerialLock& lock) {
   std::optional<ExecuteMessage> message = decodeExecute(currentMessageBody(), currentMessageBodyLength());
   if (!message) {
      reportMalformedMessage(lock);
      return;
   }
   if (norda::Session::getBoolSetting(&session, norda::logConnection)) {
      Log log(Level::info, "connection-handle-execute", std::nullopt, &getLogContext());
      if (log.active) {
         log.writer().objectEntry("portal");
         log.writer().stringValue(message->portalName);
         log.writer().objectEntry("limit");
         log.writer().uintValue(message->maximumRowCount);
      }
   }
   if (emptyStatement && message->portalName.empty()) {
      appendEmptyQueryResponse(lock, getWriteBuffer());
      startExtendedQueryHelper(lock);
      return;
   }
   norda::Cursor* cursor = session.findCursorByName(message->portalName);
   if (!cursor) {
      startExtendedError(lock, makeError(norda::makeSqlstate("42601"), norda::LocalizedString(modulePath, "unknown portal '{0}'",
         std::string(message->portalName))), nullptr);
      return;
   }
   // The rows of a cursor of DECLARE wait in the cursor for FETCH; an Execute has no statement of it to run, and
   // answering none would pass for an empty result.
   if (cursor->declaredQuery) {
      startExtendedError(lock, makeError(norda::makeSqlstate("0A000"), norda::LocalizedString(modulePath,
         "cursor \"{0}\" was declared in SQL: read it with FETCH", cursor->name)), nullptr);
      return;
   }
   norda::Timestamp received = norda::Timestamp::now();
   uint32_t limit = message->maximumRowCount;
   if (runsConstantResult(*cursor)) {
      handleExecuteInner(lock, *cursor, limit, received);
      return;
   }
   if (runsShortPortal(*cursor)) {
      ShortQueries::ThreadSlot slot(session);
      if (slot.taken()) {
         handleExecuteInner(lock, *cursor, limit, received);
         return;
      }
   }
   // The cursor stays valid: no further message is read before this one is answered.
   runOnWorker(makeContinuation(
      "handleExecuteInner",
      [this, cursor, limit, received](SerialLock& held) { handleExecuteInner(held, *cursor, limit, received); },
      [this](SerialLock& held) { drop(held); }));
}

bool ClientConnection::runsConstantResult(const norda::Cursor& cursor) {
   auto* execute = dynamic_cast<const norda::ExecuteStatement*>(cursor.executeStatement.get());
   const norda::PreparedStatement* prepared = cursor.preparedStatement;
   return execute && !execute->getBound() && prepared && prepared->statement && LibpqConsumer::isConstantResult(*prepared->statement);
}

void ClientConnection::handleExecuteInner(SerialLock& lock, norda::Cursor& cursor, uint32_t maximumRowCount,
   norda::Timestamp received) {
   // The portal and its prepared statement outlive a DEALLOCATE the portal runs itself.
   norda::Session::PortalRun run(session);
   // A small result leaves with its CommandComplete in the one write of the step's flush.
   getWriteBuffer().holdUntilFlush(lock);
   PreparedQuery record("Portal name: " + cursor.name + " with limit: " + std::to_string(maximumRowCount));
   record.received = received;
   record.scheduled = record.start = norda::Timestamp::now();
   norda::PreparedStatement* prepared = cursor.preparedStatement;
   if (prepared) {
      // The text of an executed prepared statement is recorded masked whatever the setting says.
      record.queryText = std::make_shared<const std::string>(maskPasswordLiterals(prepared->text));
      record.compilationTime = prepared->compilationTime;
      record.waitTimeCompileDbLock = prepared->compileLatchWait;
      record.planCacheStatus = 0;
      record.planCacheHitCount = 0;
   }
   logQueryBegin(record);
   logQueryRunning();
   // No codes, one code for every column, or one per column.
   const norda::QueryInterfaceStatement* query = queryStatementOf(prepared, session);
   size_t columnCount = query ? query->getResultDescription().columnNames.size() : 0;
   std::vector<uint16_t>& codes = cursor.resultFormatCodes;
   if (codes.size() == 1 && codes[0] != 0 && columnCount > 1) codes.resize(columnCount, codes[0]);
   if (codes.size() > 1 && codes.size() != columnCount) {
      startExtendedError(lock, makeError(norda::makeSqlstate("42601"), norda::LocalizedString(modulePath, "wrong number of result format codes")),
         &record);
      return;
   }
   if (!prepared || !prepared->statement) {
      record.end = norda::Timestamp::now();
      logQueryEnd(lock, record);
      appendEmptyQueryResponse(lock, getWriteBuffer());
      startExtendedQueryHelper(lock);
      return;
   }
   // The Execute joins the implicit transaction of the messages, which ends at the Sync.
   StatementTransactionGuard guard;
   guard.connection = this;
   const bool opened = transaction != nullptr;
   beginPipelineTransaction();
   guard.active = true;
   statementTimestamp = opened ? norda::DateTimeRuntime::currentTimestamp() : transactionTimestamp;
   enum class Outcome { Completed, Answered, Failed } outcome = Outcome::Failed;
   runReporting(
      [&] {
         if (dynamic_cast<norda::TransactionControlStatement*>(prepared->statement.get())) {
            // The connection runs it itself; the call writes the query-end record.
            record.setStatement(prepared->statement.get());
            record.executionTime = prepared->executionTime;
            outcome = executeTransactionControl(lock, record, guard) ? Outcome::Completed : Outcome::Answered;
            prepared->executionTime += record.QueryBase::getExecutionTime().value_or(0);
            return;
         }
         // One code per column after the extension above, or none when a single 0 or no code was sent.
         bool passCodes = !(codes.empty() || (codes.size() == 1 && codes[0] == 0));
         // The portal's EXECUTE runs the prepared statement with the Bind's values.
         record.setStatement(cursor.executeStatement.get());
         LibpqExecutionInputInfo input(getWriteBuffer(), passCodes ? reinterpret_cast<const int16_t*>(codes.data()) : nullptr,
            *this, record);
         // A run that fails or does not end leaves its statement's portals to the workers.
         const std::optional<std::string> shape = portalShapeOf(*prepared);
         if (shape) shortQueries.note(*shape, false);
         // The cursor is gone once a commit has ended its transaction: nothing reads it after.
         outcome = executePortal(lock, record, cursor, maximumRowCount, input) ? Outcome::Completed : Outcome::Answered;
         if (shape) shortQueries.note(*shape, outcome == Outcome::Completed && ranShort(record));
         prepared->executionTime += record.QueryBase::getExecutionTime().value_or(0);
      },
      [&](const norda::RuntimeException& error) {
         guard.end();
         record.clearStatement();
         record.end = norda::Timestamp::now();
         startExtendedError(lock, error, &record);
      });
   if (outcome == Outcome::Failed) return;
   guard.end();
   if (outcome == Outcome::Completed)
      startExtendedQueryHelper(lock);
   else
      // The transaction check has answered the error: messages up to Sync are discarded.
      startExtendedErrorHelper(lock);
}

bool ClientConnection::executePortal(SerialLock& lock, PreparedQuery& record, norda::Cursor& cursor, uint32_t maximumRowCount,
   norda::ExecutionInputInfo& input) {
   if (checkTransactionState(lock, record)) return false;
   // A statement without rows runs once: its portal holds nothing more to send.
   if (cursor.hasBeenMaterialized() && !cursor.hasRowDescription)
      throw makeError(norda::makeSqlstate("55000"), norda::LocalizedString(modulePath, "portal \"{0}\" cannot be run", cursor.name));
   uint64_t count = 0;
   bool streamed = false;
   // The Execute that fills the portal's cursor sends the rows of its limit as they are made.
   bool filled = false;
   if (!cursor.hasBeenMaterialized()) {
      auto* execute = dynamic_cast<norda::ExecuteStatement*>(cursor.executeStatement.get());
      // A DDL change since the Bind may have compiled the prepared statement again, and its
      // cursors are then read by its new fetch statement.
      if (norda::PreparedStatement* source = execute && cursor.fetchStatement ? norda::fetchSourceOf(*execute, session) : nullptr)
         cursor.fetchStatement = source->fetchStatement;
      // With a row limit the rows beyond it go into the portal's cursor, to be sent in parts; without
      // one they all go out as made. Rows of a statement that fills no cursor (a FETCH, a constant row) are
      // kept as the DataRows it sends.
      bool filling = maximumRowCount != 0 && cursor.fetchStatement;
      bool capturing = maximumRowCount != 0 && !cursor.fetchStatement && cursor.hasRowDescription;
      if (filling) storeExecuteInputs(input, cursor, maximumRowCount);
      std::string kept;
      {
         OutputCapture capture(getWriteBuffer(), lock, capturing ? &kept : nullptr);
         executeStatement(lock, record, input);
      }
      if (capturing) {
         cursor.materializedRows = splitMessages(kept);
      } else if (filling && cursor.hasBeenMaterialized()) {
         filled = true;
         if (record.executionStatistics) count = static_cast<uint64_t>(record.executionStatistics->rowCount);
      } else if (!cursor.hasBeenMaterialized()) {
         // A statement that fills no cursor (no rows, no row limit, or not in cursor form) has sent
         // what it delivers.
         streamed = true;
         if (record.executionStatistics) count = static_cast<uint64_t>(record.executionStatistics->rowCount);
      }
      cursor.materialized = true;
      if (streamed) cursor.position = cursor.getRowCount();
   }
   if (!streamed) {
      if (!cursor.fetchStatement) {
         int64_t first = -1, last = -1;
         int64_t sending = maximumRowCount == 0 ? cursor.moveCursor(norda::Cursor::ForwardAll, 0, first, last)
                                                : cursor.moveCursor(norda::Cursor::ForwardCount, maximumRowCount, first, last);
         for (int64_t i = 0; i < sending; ++i) appendMessage(lock, getWriteBuffer(), cursor.materializedRows[static_cast<size_t>(first + i)]);
         count = static_cast<uint64_t>(sending);
      } else if (!filled) {
         count = fetchPortalRows(lock, record, cursor, maximumRowCount, input);
      }
      if (!cursor.hasFetchedAllRows()) {
         // The portal, which holds the rest of the rows, lives in the implicit transaction until the Sync.
         appendPortalSuspended(lock, getWriteBuffer());
         return true;
      }
   }
   // An EXECUTE has run its prepared statement by now, also when an earlier Execute ran it.
   const norda::Statement& executed = executedStatementOf(*record.getStatement());
   CommandTagKind tag = getCompletedCommandTagKind(executed);
   // Outside a block the changes commit at the Sync, with those of the Executes after this one: a batch that
   // fails in a later Execute leaves none of its rows behind. A catalog change has committed as it ran: what
   // it wrote besides (the rows of CREATE TABLE AS) commits now too, so that the catalog changes after it can run.
   const norda::StatementKind kind = executed.getKindCode();
   if (transaction && !transaction->explicitBlock && pipelineTransaction && (changesCatalogAsItRuns(kind) || changesDatabaseFiles(kind))) {
      // The portals live until the Sync, where they may be run again or closed.
      transaction->portalsOutliveCommit = true;
      record.commitStart = norda::Timestamp::now();
      {
         norda::TransactionBase& committing = *transaction;
         Relock relock(lock);
         committing.commit();
      }
      if (transaction) transaction->portalsOutliveCommit = false;
      record.commitEnd = norda::Timestamp::now();
   }
   if (record.executionStatistics)
      record.executionStatistics->rowCount = static_cast<int64_t>(count);
   else
      record.executionStatistics = ExecutionStatistics{static_cast<int64_t>(count), 0, 0, 0};
   finishStatement(lock, record, tag);
   return true;
}

uint64_t ClientConnection::fetchPortalRows(SerialLock& lock, PreparedQuery& record, norda::Cursor& cursor, uint32_t maximumRowCount,
   norda::ExecutionInputInfo& input) {
   storeExecuteInputs(input, cursor, maximumRowCount);
   // The record keeps the portal's EXECUTE, whose statement names the command tag.
   struct Swap {
      PreparedQuery& record;
      norda::Statement* kept;
      ~Swap() { record.setStatement(kept); }
   } swap{record, record.getStatement()};
   record.setStatement(cursor.fetchStatement.get());
   executeStatement(lock, record, input);
   return record.executionStatistics ? static_cast<uint64_t>(record.executionStatistics->rowCount) : 0;
}

// ----- Close -----

void ClientConnection::handleClose(SerialLock& lock) {
   std::optional<TargetMessage> message = decodeTarget(currentMessageBody(), currentMessageBodyLength());
   if (!message) {
      reportMalformedMessage(lock);
      return;
   }
   if (norda::Session::getBoolSetting(&session, norda::logConnection)) {
      Log log(Level::info, "connection-handle-close", std::nullopt, &getLogContext());
      if (log.active) {
         log.writer().objectEntry("name");
         log.writer().stringValue(message->name);
      }
   }
   bool failed = false;
   // A Close that fails is answered, so that the client can go on.
   runReporting(
      [&] {
         if (message->kind == 'P') {
            if (norda::Cursor* cursor = session.findCursorByName(message->name))
               session.closeCursor(cursor->id, cursor->cookie, true);
         } else {
            if (session.findPreparedStatement(message->name)) session.deallocatePreparedStatement(std::string(message->name));
         }
      },
      [&](const norda::RuntimeException& error) {
         startExtendedError(lock, error, nullptr);
         failed = true;
      });
   if (failed) return;
   appendCloseComplete(lock, getWriteBuffer());
   startExtendedQueryHelper(lock);
}

// ----- Sync and errors -----

void ClientConnection::handleSync(SerialLock& lock) {
   if (norda::Session::getBoolSetting(&session, norda::logConnection)) {
      Log log(Level::info, "connection-handle-sync", std::nullopt, &getLogContext());
      if (log.active) {
         log.writer().objectEntry("entry");
         log.writer().stringValue("handleSync");
      }
   }
   endImplicitTransaction(lock);
   // A failed transaction block stays failed after the Sync: only ROLLBACK (or a COMMIT that
   // rolls back) ends it, so that no partial work gets committed.
   reportChangedParameters(lock);
   appendReadyForQueryPublished(lock);
   getWriteBuffer().flush(lock, toContinuation("startMainLoop", &ClientConnection::handleMain),
      WriteBuffer::ThreadType::Multiplexer);
}

void ClientConnection::endImplicitTransaction(SerialLock& lock) {
   bool implicit = pipelineTransaction && transaction && !transaction->explicitBlock;
   pipelineTransaction = false;
   // A BEGIN among the messages has made the transaction a block, which goes on.
   if (implicit) {
      if (transaction->isCanceled()) {
         transaction->rollback();
      } else {
         runReporting(
            [&] {
               norda::TransactionBase& committing = *transaction;
               Relock relock(lock);
               committing.commit();
            },
            [&](const norda::RuntimeException& error) {
               transaction->rollback();
               appendErrorResponse(lock, getWriteBuffer(), error);
            });
      }
      destroyTransaction();
   }
   // Outside a transaction block the implicit transaction of the messages ends here, and its portals end
   // with it: none outlives it, so a later Bind may take their names again.
   if (!transaction) session.closeCursors(true);
}

void ClientConnection::startExtendedError(SerialLock& lock, const norda::RuntimeException& error, QueryBase* record) {
   // The answers of the messages before the failing one stay.
   getWriteBuffer().dropUnanswered(lock);
   interruptExecution(lock, 3);
   if (transaction) transaction->restoreParameters(0);
   std::optional<Query> standIn;
   if (!record) {
      standIn.emplace(std::string());
      standIn->start = standIn->end = norda::Timestamp::now();
      record = &*standIn;
   }
   record->setError(error);
   logQueryEnd(lock, *record);
   appendErrorResponse(lock, getWriteBuffer(), error);
   getWriteBuffer().messages.signalAddedEndForQueries(queryQueue.size() - queryQueue.getSentCount());
   queryQueue.skipToEnd();
   getWriteBuffer().flush(lock, toContinuation("startExtendedError", &ClientConnection::startExtendedErrorHelper),
      WriteBuffer::ThreadType::Multiplexer);
}

void ClientConnection::startExtendedErrorHelper(SerialLock& lock) {
   getWriteBuffer().flush(lock, toContinuation("startExtendedErrorHelper", &ClientConnection::handleExtendedError),
      WriteBuffer::ThreadType::Multiplexer);
}

void ClientConnection::handleExtendedError(SerialLock& lock) {
   readMessage(lock, &ClientConnection::dispatchExtendedError, "handleExtendedError");
}

void ClientConnection::dispatchExtendedError(SerialLock& lock) {
   if (currentMessageType() == 'S') {
      beginMessage();
      handleSync(lock);
      return;
   }
   startExtendedErrorHelper(lock);
}

}
