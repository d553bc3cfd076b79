// The simple query of a client connection: reading and splitting the text, query settings, the worker loop, compilation, execution and statement completion.
#include "tools/nordad/ClientConnection.hpp"

#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/QueryInterfaceStatement.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "infra/net/Continuation.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/parallel/IoStatistics.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/parallel/Transaction.hpp"
#include "rts/transaction/Transaction.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/StructuredSetting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/TransactionControlStatement.hpp"
#include "tools/nordad/CommandTag.hpp"
#include "tools/nordad/ConnectionSettings.hpp"
#include "tools/nordad/LibpqConsumer.hpp"
#include "tools/nordad/LibpqExecutionInputInfo.hpp"
#include "tools/nordad/QueryDescription.hpp"
#include "tools/nordad/QueryPlanLog.hpp"
#include "tools/nordad/QueryText.hpp"
#include "tools/nordad/StatementLogFlush.hpp"
#include "tools/nordad/StatementTimeLimit.hpp"

#include <new>
#include <optional>

namespace server {

namespace {

using norda::logging::Level;
using norda::logging::Log;

constexpr const char* modulePath = "tools/nordad/ClientConnection";
// The part of a rejected oversized text that its record keeps.
constexpr size_t rejectedTextLength = 7000;

// Pairs an SQLSTATE with a localized message. The message is taken over by move, so callers hand
// in a temporary and keep nothing.
norda::RuntimeException makeError(norda::Sqlstate state, norda::LocalizedString&& message) {
   return norda::RuntimeException(state, std::move(message));
}

// A null statement counts as no unload, so the caller can pass the parse result on without testing
// it first.
bool isUnload(const norda::sqlparser::Node* statement) {
   return statement && (statement->is(norda::astql::UnloadDatabase::kind) || statement->is(norda::astql::UnloadRelease::kind));
}

}

// ----- statement guard -----

void StatementTransactionGuard::end() {
   // Only a transaction that the statement itself began is destroyed; one that was already open
   // stays with the connection. Clearing both flags makes a second call do nothing.
   if (active && beganTransaction) connection->destroyTransaction();
   active = false;
   beganTransaction = false;
}

// Returns false without committing when the statement runs in a transaction it did not begin, so a
// statement inside an open block leaves the commit to the block. The serial lock is released for
// the commit itself. The transaction object survives it and is destroyed later by end() or the
// next startStatement.
bool StatementTransactionGuard::commit(SerialLock& lock) {
   if (!beganTransaction || !connection->transaction) return false;
   norda::TransactionBase& transaction = *connection->transaction;
   Relock relock(lock);
   transaction.commit();
   return true;
}

// ----- message -----

void ClientConnection::beginMessage() {
   // Clears what the previous message left behind. The failed state is captured now because
   // statements of this message can change it; without a transaction it is false.
   queryQueue.reset();
   shortQueryShape.reset();
   transactionFailedAtMessageStart = transaction && transaction->isCanceled();
}

void ClientConnection::endQuery() {
   // The list exists only if the message replaced some setting. It is dropped after the reset, so
   // a repeated call does not restore the same values twice.
   if (querySettingsRestoreList) {
      resetQuerySettings(session, *querySettingsRestoreList, getLogContext());
      querySettingsRestoreList.reset();
   }
   statementTransactionGuard.end();
   RequestTracker ended;
   // The lock is declared after the empty tracker and so is released before it. The swap puts the
   // old tracker into that local, and its contents are destroyed only once the activity lock is
   // free.
   auto published = lockActivity();
   std::swap(requestTracker, ended);
}

void ClientConnection::reportMalformedMessage(SerialLock& lock) {
   handleConnectionError(lock, makeError(norda::makeSqlstate("08P01"), norda::LocalizedString(modulePath, "malformed protocol package")));
}

// Reads the message and takes it as far as possible without a worker. Each early return has
// already answered the message or handed it on; only what remains goes to handleQueryWorker, with
// all parts queued and the first one parsed.
void ClientConnection::handleQuery(SerialLock& lock) {
   std::optional<std::string_view> text = readQueryText(currentMessageBody(), currentMessageBodyLength());
   if (!text) {
      reportMalformedMessage(lock);
      return;
   }
   {
      // The registry shows and logs this text.
      auto shown = std::make_shared<const std::string>(
         norda::connectionObfuscatePassword.get() ? maskPasswordLiterals(*text) : std::string(*text));
      // The string is built before this lock is taken, so only a pointer move and a few
      // assignments happen while it is held.
      auto published = lockActivity();
      requestTracker.idle = false;
      requestTracker.text = std::move(shown);
      executingSince = stateChange = norda::DateTimeRuntime::currentTimestamp();
   }

   // A limit of 0 turns the check off. With a limit of 100, a text of 100 bytes passes and one of
   // 101 is refused. The check comes before splitting, so the refused text never enters the queue
   // and its record is a local one holding just the beginning.
   uint64_t limit = norda::maxQuerySize.get();
   if (limit != 0 && text->size() > limit) {
      Query rejected(std::string(text->substr(0, rejectedTextLength)));
      rejected.start = norda::Timestamp::now();
      finishStatementWithError(lock, rejected,
         makeError(norda::makeSqlstate("53400"), norda::LocalizedString(modulePath,
            "The query text exceeded the `max_query_size` configuration limit of {0} bytes.", limit)));
      startMainLoop(lock);
      return;
   }

   try {
      // All parts are queued and their settings applied before the first is parsed, so a setting
      // given with a later part is already in force for the earlier ones. The replaced values are
      // gathered in one list for the whole message, which endQuery restores.
      std::vector<std::shared_ptr<const std::string>> parts = splitQueryText(*text);
      std::shared_ptr<const QuerySettings> settings = querySettings.get();
      for (auto& part : parts) {
         queryQueue.append(part);
         if (!settings) continue;
         QuerySettingsRestoreList replaced;
         try {
            applyQuerySettings(*settings, session, *part, {}, replaced, getLogContext());
         } catch (...) {
            // Applying can fail after some settings were already changed. Those replaced values
            // are saved before the error goes on, otherwise endQuery could not undo the partial
            // change.
            if (!replaced.empty()) {
               if (!querySettingsRestoreList) querySettingsRestoreList.emplace();
               querySettingsRestoreList->insert(querySettingsRestoreList->end(), replaced.begin(), replaced.end());
            }
            throw;
         }
         if (!replaced.empty()) {
            if (!querySettingsRestoreList) querySettingsRestoreList.emplace();
            querySettingsRestoreList->insert(querySettingsRestoreList->end(), replaced.begin(), replaced.end());
         }
      }
      // A text without any statement gets the protocol's empty query response in place of a
      // command completion, and no record is made for it.
      if (parts.empty()) {
         appendEmptyQueryResponse(lock, getWriteBuffer());
         startMainLoop(lock);
         return;
      }
      // Tested after queueing, so the error is reported against the first part and
      // finishStatementWithError then skips the others.
      if (parts.size() > 1 && !norda::multipartQueries.get())
         throw norda::multipartQueries.makeDisabledException(norda::LocalizedString());
      // The first part is parsed here and keeps its result, which tells the worker not to parse it
      // again. Its start time is set here too and so includes the wait for a worker.
      Query& first = queryQueue.current();
      first.start = norda::Timestamp::now();
      parseQuery(lock, first);
      if (executeInlineStatement(lock, first)) return;
   } catch (const norda::RuntimeException& error) {
      answerMessageError(lock, error);
      return;
   } catch (const std::bad_alloc&) {
      answerMessageError(lock, norda::RuntimeException::makeUnableToAllocateMemoryException());
      return;
   }
   queryQueue.markReceived();
   // Both attempts work on the first record, and the second runs only if the first declines. When
   // both decline, the record may nevertheless hold a compiled statement, which the worker then
   // uses as it is.
   if (answerConstantQuery(lock, queryQueue.current()) || answerShortQuery(lock, queryQueue.current())) return;
   runOnWorker(makeContinuation(
      "handleQueryWorker", [this](SerialLock& held) { handleQueryWorker(held); },
      [this](SerialLock& held) { drop(held); }));
}

// Answers an error raised before a worker took over. If the settings of the second of three parts
// fail, the queue holds two records and the current one is still the first, so the error is
// recorded there. If splitting itself fails, the queue is empty and a local record takes its
// place.
void ClientConnection::answerMessageError(SerialLock& lock, const norda::RuntimeException& error) {
   if (!queryQueue.isExhausted()) {
      finishStatementWithError(lock, queryQueue.current(), error);
   } else {
      // The message failed before its first statement was registered.
      Query standIn{std::string()};
      standIn.start = norda::Timestamp::now();
      finishStatementWithError(lock, standIn, error);
   }
   startMainLoop(lock);
}

void ClientConnection::handleQueryWorker(SerialLock& lock) {
   // A small answer leaves in one write with ReadyForQuery, as soon as startMainLoop flushes.
   getWriteBuffer().holdUntilFlush(lock);
   // The loop has no step of its own: a successful statement moves the queue on in
   // finishStatement. A step that reported success without advancing would run the same record
   // again. An error skips the rest of the queue and leaves the loop.
   while (!queryQueue.isExhausted()) {
      Query& record = queryQueue.current();
      // A statement handleQuery compiled already only waited for this worker.
      bool compiled = record.statement != nullptr;
      record.scheduled = norda::Timestamp::now();
      try {
         // A record arrives in one of three states: compiled, parsed only, or untouched. The first
         // part was parsed by handleQuery, so its start time is kept and only the running entry is
         // logged.
         if (!compiled && record.parseResult) {
            logQueryRunning();
         } else if (!compiled) {
            // A later part starts its clock when its turn comes, so the time spent on earlier
            // parts is not charged to it.
            record.start = norda::Timestamp::now();
            parseQuery(lock, record);
            logQueryRunning();
            // Only parts after the first reach this check, since the first comes already parsed.
            // The text "SELECT 1; UNLOAD DATABASE" therefore answers the SELECT and then fails
            // here.
            if (isUnload(record.getParsedStatement())) {
               finishStatementWithError(lock, record,
                  makeError(norda::makeSqlstate("42601"), norda::LocalizedString(modulePath,
                     "The UNLOAD DATABASE statement is not allowed in a multi-part query.")));
               break;
            }
         }
         // Taken before the compilation, which the parse tree goes with; answerShortQuery took it of a record compiled there.
         if (!compiled)
            shortQueryShape = queryQueue.size() == 1 && record.getParsedStatement() ? ShortQueries::shapeOf(*record.getParsedStatement())
                                                                                    : std::nullopt;
         // startStatement comes first because the compiler is given the transaction and the
         // compilation flags depend on its state.
         if (!compiled) {
            startStatement();
            norda::CompilationOptions options(session.getGlobalInfrastructure().getPlanCache(), compilationFlags());
            options.consumer = std::make_unique<LibpqConsumer>();
            compileQuery(lock, record, options);
         }
         bool goOn;
         // Transaction control is dispatched before the state check, because a failed transaction
         // must still accept the statement that ends it. For the others, a true result from
         // checkTransactionState means the statement must not run.
         if (dynamic_cast<norda::TransactionControlStatement*>(record.statement.get()))
            goOn = executeTransactionControl(lock, record, statementTransactionGuard);
         else if (checkTransactionState(lock, record))
            goOn = false;
         else {
            // The row description goes into the buffer before execution, because the protocol
            // requires it ahead of the first data row.
            sendRowDescription(lock, record);
            goOn = executeQuery(lock, record);
         }
         if (!goOn) break;
      } catch (const norda::RuntimeException& error) {
         // Parse and compile errors arrive here. executeQuery answers its own runtime and
         // allocation errors and reports them by returning false.
         finishStatementWithError(lock, record, error);
         break;
      } catch (const std::bad_alloc&) {
         finishStatementWithError(lock, record, norda::RuntimeException::makeUnableToAllocateMemoryException());
         break;
      }
   }
   startMainLoop(lock);
}

// ----- statement steps -----

void ClientConnection::parseQuery(SerialLock&, QueryBase& record) {
   bool obfuscate = norda::connectionObfuscatePassword.get();
   // With masking on, the text is logged once parsing has ended, also when it fails.
   if (!obfuscate) logQueryBegin(record);
   // A Parse's short text comes parsed by the network thread that read it.
   if (!record.parseResult) {
      record.parseResult.emplace();
      record.parseStart = norda::Timestamp::now();
      try {
         norda::Compiler::parse(*record.queryText, *record.parseResult);
      } catch (...) {
         // The end time is recorded on failure as well, so the log of a text that does not parse
         // still has both ends of the parsing time.
         record.parseEnd = norda::Timestamp::now();
         if (obfuscate) logQueryBegin(record);
         throw;
      }
      record.parseEnd = norda::Timestamp::now();
   }
   if (norda::Session::getBoolSetting(&session, norda::logTiming)) {
      Log log(Level::trace, "query-parsing-time", std::nullopt, &getLogContext());
      if (log.active) {
         log.writer().objectEntry("elapsed");
         log.writer().doubleValue(record.getParsingTime().value_or(0) / 1000.0);
      }
   }
   if (obfuscate) logQueryBegin(record);
}

// In a canceled transaction the compiler is told to accept transaction control only, so a ROLLBACK
// still compiles. Without a transaction just the two standard stream flags are set.
uint8_t ClientConnection::compilationFlags() const {
   uint8_t flags = norda::CompilationOptions::AllowStdin | norda::CompilationOptions::AllowStdout;
   if (transaction && transaction->isCanceled()) flags |= norda::CompilationOptions::OnlyTransactionControl;
   return flags;
}

void ClientConnection::compileQuery(SerialLock& lock, Query& record, norda::CompilationOptions& options) {
   {
      // The serial lock is released for the whole compilation and taken again at the end of this
      // block, so the logging below runs with it held.
      Relock relock(lock);
      norda::Compiler compiler(transaction.get(), record.getParsedStatement());
      record.compileStart = norda::Timestamp::now();
      try {
         // Compiling can run for long too (the optimizer evaluates predicates over table samples), so the
         // statement's time limit covers it.
         std::optional<StatementTimeLimit> limit;
         // The time limit needs a transaction to act on, so none is set up without one. An error
         // caused by the limit leaves as a timeout; any other is rethrown unchanged.
         if (transaction) limit.emplace(session, *transaction);
         try {
            record.statement = compiler.compile(options);
         } catch (const norda::RuntimeException& error) {
            if (limit) limit->rethrowAsTimeout(error);
            throw;
         }
         // Checked inside the try block, so a result refused for its column count is recorded as a
         // failed compilation with its end time and latch wait.
         record.columnCount = checkResultColumnCount(record.statement.get());
      } catch (...) {
         record.compileEnd = norda::Timestamp::now();
         record.waitTimeCompileDbLock = compiler.databaseLatchWait;
         throw;
      }
      record.compileEnd = norda::Timestamp::now();
      // The wait is copied on both paths before the block ends, because the compiler object that
      // holds it is destroyed there.
      record.waitTimeCompileDbLock = compiler.databaseLatchWait;
   }
   record.planCacheStatus = static_cast<uint32_t>(options.getPlanCacheStatus());
   // The hit count is meaningful only for a cache hit and is stored as 0 for any other status.
   record.planCacheHitCount = options.getPlanCacheStatus() == norda::PlanCacheStatus::Hit ? options.getPlanCacheHitCount() : 0;
   if (record.statement) logCompiledQueryPlan(session, *record.statement, getLogContext());
   if (record.statement && norda::Session::getBoolSetting(&session, norda::logTiming)) {
      Log log(Level::trace, "query-compilation-time", std::nullopt, &getLogContext());
      if (log.active) {
         log.writer().objectEntry("statement-id");
         log.writer().uintValue(record.statement->getId());
         log.writer().objectEntry("elapsed");
         log.writer().doubleValue(record.getCompilationTime().value_or(0) / 1000.0);
      }
   }
}

// Sends nothing for a statement that returns no rows. Format code 1 means binary in the PostgreSQL
// protocol, and it is set under the same condition by which executeQuery chooses the encoding of
// the rows, so the two must change together.
void ClientConnection::sendRowDescription(SerialLock& lock, QueryBase& record) {
   const norda::QueryInterfaceStatement* query = describedQueryOf(record.getStatement(), session);
   if (!query || !query->getResultDescription().returnsRows) return;
   std::vector<RowDescriptionField> fields = rowDescriptionOf(*query);
   if (query->getResultDescription().binaryInSimpleQuery)
      for (RowDescriptionField& field : fields) field.formatCode = 1;
   appendRowDescription(lock, getWriteBuffer(), fields);
}

void ClientConnection::startStatement() {
   // The previous statement of the message may have left its own committed transaction here. For
   // "SELECT 1; SELECT 2" outside a block, the second call destroys the first transaction and
   // begins a new one.
   if (statementTransactionGuard.active && statementTransactionGuard.beganTransaction) destroyTransaction();
   // The guard stays inactive until everything is set up. If starting the transaction throws,
   // end() finds nothing to destroy.
   statementTransactionGuard.active = false;
   statementTransactionGuard.connection = this;
   statementTransactionGuard.beganTransaction = !transaction;
   if (statementTransactionGuard.beganTransaction) instantiateTransaction();
   // A statement that began its transaction shares that transaction's timestamp; one inside an
   // open transaction gets a time of its own.
   statementTimestamp = statementTransactionGuard.beganTransaction ? transactionTimestamp
                                                                   : norda::DateTimeRuntime::currentTimestamp();
   statementTransactionGuard.active = true;
}

// CREATE TABLE AS is added to the kinds that changesCatalog accepts, because it makes a table
// while it runs as a query.
bool ClientConnection::changesCatalogAsItRuns(norda::StatementKind kind) {
   return norda::changesCatalog(kind) || kind == norda::StatementKind::CreateTableSelect;
}

bool ClientConnection::changesDatabaseFiles(norda::StatementKind kind) {
   return kind == norda::StatementKind::CreateDatabase || kind == norda::StatementKind::DropDatabase ||
      kind == norda::StatementKind::AlterDatabase;
}

// Requires an open transaction, which it dereferences at once. The refusals below throw before the
// connection is marked as executing, so they have no such state to undo.
void ClientConnection::executeStatement(SerialLock& lock, QueryBase& record, norda::ExecutionInputInfo& input) {
   norda::TransactionBase& running = *transaction;
   norda::Statement& statement = *record.getStatement();
   // An EXECUTE is checked as the statement it runs.
   const norda::Statement* target = executionTargetOf(&statement, session);
   // In a block, CREATE DATABASE is refused with 25001 even if the block is read-only. Another
   // catalog change is refused here only in a writable block and only if blockCatalogChangeName
   // has no name for it.
   norda::StatementKind kind = (target ? *target : statement).getKindCode();
   // A read-only block refuses a catalog change as a write (25006), as PostgreSQL does. The changes a block
   // can take back run in it; they are refused later when they would change a committed object.
   if (running.explicitBlock && (changesDatabaseFiles(kind) ||
                                   (!running.readOnly && changesCatalogAsItRuns(kind) && !norda::blockCatalogChangeName(kind))))
      throw makeError(norda::makeSqlstate("25001"),
         norda::LocalizedString(modulePath, "{0} cannot run inside a transaction block", statementNameOf(kind)));
   // The data changes of extended messages before the Sync wait in their implicit transaction, which a simple
   // query among them joins; a catalog change, which commits as it runs, can share none with them.
   if (pipelineHoldsChanges() && (changesDatabaseFiles(kind) || changesCatalogAsItRuns(kind)))
      throw makeError(norda::makeSqlstate("25001"),
         norda::LocalizedString(modulePath, "{0} cannot be executed within a pipeline", statementNameOf(kind)));
   {
      auto published = lockActivity();
      executing = true;
      executingSince = norda::DateTimeRuntime::currentTimestamp();
   }
   bool collectCpu = norda::Session::getBoolSetting(&session, norda::logQueryCpu);
   // Used on success and failure alike; a failed run passes an empty result but a real duration.
   // The elapsed nanoseconds are stored as milliseconds, so 2500000 becomes 2.5.
   auto finished = [&](const norda::Statement::ExecutionResult& result, norda::Timestamp started) {
      std::chrono::nanoseconds elapsed = norda::Timestamp::now() - started;
      record.executionStatistics = ExecutionStatistics{static_cast<int64_t>(result.rowCount), result.databaseLatchWait,
         result.objectLatchWait, static_cast<double>(elapsed.count()) / 1e6};
      if (collectCpu) record.recordCpuTimeEnd(elapsed);
   };
   try {
      Relock relock(lock);
      // One transaction can run several statements, so its counters are cleared before each.
      running.statistics.reset(collectCpu);
      // The storage figures of the statement, counted once they are logged; kept, as threads that worked for the
      // transaction may have held them.
      if (collectCpu && !running.ioStatistics) running.ioStatistics = std::make_unique<norda::IoStatistics>();
      if (collectCpu) running.ioStatistics->reset();
      if (collectCpu) record.recordCpuTimeStart();
      norda::Timestamp started = norda::Timestamp::now();
      // Made and ended while the serial lock is released: the action takes the connection's mutex.
      StatementTimeLimit limit(session, running);
      try {
         // This call performs the whole execution, not just the latching: its result carries the
         // row count as well as the time waited for latches.
         finished(statement.acquireLatches(running, input), started);
      } catch (const norda::RuntimeException& error) {
         // Statistics and note are collected before the rethrow, because rethrowAsTimeout may
         // itself throw and nothing after it would run.
         finished({}, started);
         collectStatementNote();
         limit.rethrowAsTimeout(error);
         throw;
      } catch (...) {
         finished({}, started);
         collectStatementNote();
         throw;
      }
      collectStatementNote();
   } catch (...) {
      // By now unwinding has ended the time limit and taken the serial lock again. The flag must
      // be cleared on this path too, or the connection would go on showing a statement that has
      // already failed.
      auto published = lockActivity();
      executing = false;
      executingSince = norda::DateTimeRuntime::currentTimestamp();
      throw;
   }
   {
      auto published = lockActivity();
      executing = false;
      executingSince = norda::DateTimeRuntime::currentTimestamp();
   }
   if (norda::Session::getBoolSetting(&session, norda::logTiming)) {
      Log log(Level::trace, "query-execution-time", std::nullopt, &getLogContext());
      if (log.active) {
         log.writer().objectEntry("statement-id");
         log.writer().uintValue(statement.getId());
         log.writer().objectEntry("elapsed");
         log.writer().doubleValue(record.getExecutionTime().value_or(0) / 1000.0);
      }
   }
}

bool ClientConnection::executeQuery(SerialLock& lock, Query& record) {
   session.setLastPipelineReached(false);
   try {
      // A simple query gives no result format codes; a FETCH of a BINARY cursor asks for binary.
      const norda::QueryInterfaceStatement* query = describedQueryOf(record.getStatement(), session);
      // One code per result column. The vector is declared before the input, which receives a
      // pointer into it, and so outlives it. When it stays empty, a null pointer is passed.
      std::vector<int16_t> binaryCodes;
      if (query && query->getResultDescription().binaryInSimpleQuery)
         binaryCodes.assign(query->getResultDescription().columnNames.size(), 1);
      LibpqExecutionInputInfo input(getWriteBuffer(), binaryCodes.empty() ? nullptr : binaryCodes.data(), *this, record);
      // A run that fails or does not end leaves its shape for the workers.
      noteShortQueryRun(record, false);
      executeStatement(lock, record, input);
      // The transaction may have been canceled during the run, so its state is checked again
      // before anything is committed.
      if (checkTransactionState(lock, record)) return false;
      // The commit comes before the command completion, so the client is not told of success
      // before the changes are committed; a failing commit reaches the handlers below. Inside an
      // open block nothing is committed and commitEnd stays unset.
      record.commitStart = norda::Timestamp::now();
      if (statementTransactionGuard.commit(lock)) record.commitEnd = norda::Timestamp::now();
      // Before finishStatement, which lets go of the record.
      noteShortQueryRun(record, true);
      // An EXECUTE reports the tag and the rows of the prepared statement it ran.
      const norda::Statement& ran = executedStatementOf(*record.statement);
      CommandTagKind tag = getCompletedCommandTagKind(ran);
      finishStatement(lock, record, tag);
      return true;
   } catch (const norda::RuntimeException& error) {
      // A statement that ran out of memory can get a second run through the fallback, whose result
      // then decides whether the loop goes on. Otherwise the error is answered here.
      if (isMemoryShortage(error) && shouldUseSpoolingFallback(*record.statement)) return runWithSpoolingFallback(lock, record);
      finishStatementWithError(lock, record, error);
   } catch (const std::bad_alloc&) {
      auto error = norda::RuntimeException::makeUnableToAllocateMemoryException();
      { norda::RuntimeException::logEx(error); }
      if (shouldUseSpoolingFallback(*record.statement)) return runWithSpoolingFallback(lock, record);
      finishStatementWithError(lock, record, error);
   }
   return false;
}

// Completes a successful statement: logs first, then the note, then the completion with its row
// count, which is 0 if no execution was recorded.
void ClientConnection::finishStatement(SerialLock& lock, QueryBase& record, CommandTagKind tag) {
   record.end = norda::Timestamp::now();
   logSlowQueryPlan(session, record, getLogContext());
   logQueryEnd(lock, record);
   // A requested log flush is done before the completion is written, with the serial lock released
   // meanwhile.
   if (transaction && transaction->logFlushRequested) {
      Relock relock(lock);
      honourLogFlushRequest(*transaction);
   }
   uint64_t rows = record.executionStatistics ? static_cast<uint64_t>(record.executionStatistics->rowCount) : 0;
   sendStatementNote(lock);
   appendCommandComplete(lock, getWriteBuffer(), tag, rows);
   getWriteBuffer().messages.signalAddedEndForQueries(1);
   // The address comparison keeps a record that is not the queue's current one from moving the
   // queue. Advancing lets go of the record, so it comes last.
   if (!queryQueue.isExhausted() && &queryQueue.current() == &record) queryQueue.advance();
}

void ClientConnection::finishStatementWithError(SerialLock& lock, QueryBase& record,
   const norda::RuntimeException& error) {
   record.end = norda::Timestamp::now();
   record.setError(error);
   // What is unsent holds the completions of the message's earlier statements, which the
   // client must see; the failing statement's own result chunks are its producer's to drop.
   interruptExecution(lock, 3);
   if (transaction) transaction->restoreParameters(0);
   // 57014 is the SQLSTATE of a canceled query; its plan is logged under a separate name, while
   // other failures go through the slow query check.
   if (error.state == norda::makeSqlstate("57014"))
      logTroublesomeQueryPlan("query-plan-canceled", session, record, getLogContext());
   else
      logSlowQueryPlan(session, record, getLogContext());
   logQueryEnd(lock, record);
   sendStatementNote(lock);
   appendErrorResponse(lock, getWriteBuffer(), error);
   // This ErrorResponse ends the failing record and every later one of the message; the
   // completed ones counted their own end. A record outside the queue adds none.
   getWriteBuffer().messages.signalAddedEndForQueries(queryQueue.size() - queryQueue.getPosition());
   // Must follow the count above, which depends on the position. If the second of three statements
   // fails, 3 - 1 = 2 ends are added to the one the first already counted. After the skip the
   // worker's loop finds the queue exhausted.
   queryQueue.skipToEnd();
}

// Uses the ordinary error path, so a canceled statement also ends the remaining statements of its
// message.
void ClientConnection::sendCanceledError(SerialLock& lock, QueryBase& record) {
   finishStatementWithError(lock, record, makeError(norda::makeSqlstate("57014"), norda::LocalizedString(modulePath, "canceled")));
}

}
