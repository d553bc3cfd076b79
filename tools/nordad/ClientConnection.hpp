// One client connection: its transport and buffers, the serial-locked continuations of its steps, message reading, the main loop and its close paths.
#pragma once

#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/statement/StatementKind.hpp"
#include "tools/nordad/BindParameters.hpp"
#include "tools/nordad/CancelInfo.hpp"
#include "tools/nordad/ConnectionSettings.hpp"
#include "tools/nordad/MessageChannel.hpp"
#include "tools/nordad/Messages.hpp"
#include "tools/nordad/QueryQueue.hpp"
#include "tools/nordad/QuerySettings.hpp"
#include "tools/nordad/SerialLock.hpp"
#include "tools/nordad/ShortQueries.hpp"
#include "infra/osdep/Timestamp.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norda {
class Communicator;
struct PreparedStatement;
class QueryInterfaceStatement;
class SqlValue;
struct CompilationOptions;
class ExecutionInputInfo;
struct UnloadDatabaseDescription;
struct Cursor;
class JSONWriter;
class Continuation;
class LocalizedString;
class MemoryRegion;
class RuntimeException;
class Statement;
class Transaction;
class TransactionBase;
}

namespace server {

class ClientConnection;
class ServerInfo;
struct LoginState;

// The implicit transaction of the running statement: a statement that starts without an open
// transaction begins one, commits it when it succeeds and destroys it when it ends.
struct StatementTransactionGuard {
   ClientConnection* connection = nullptr;
   // The statement began the connection's transaction (no transaction block is open).
   bool beganTransaction = false;
   // A statement has been started and not yet ended.
   bool active = false;

   // Ends the statement: an implicit transaction still held is destroyed.
   void end();
   // Commits the transaction when the statement began it, with the serial lock released;
   // true when it committed.
   bool commit(SerialLock& lock);
};

// The request a connection is working on, as the registry's sweeps see it.
struct RequestTracker {
   bool idle = true;
   // The text of the current request; null while idle.
   std::shared_ptr<const std::string> text;
};

// The largest start-up packet, its length field included.
constexpr uint32_t startupPacketLengthLimit = 4096;
// The largest message a client may announce before it has authenticated (password and SASL
// messages), its length field included.
constexpr uint32_t authenticationMessageLengthLimit = 8192;
// The read buffer's first part of a message body; it grows as more of the body arrives.
constexpr uint32_t firstBodyPartLength = 256 * 1024;
// A length limit that only the memory region bounds.
constexpr uint32_t noMessageLengthLimit = 0xFFFFFFFFu;
// The protocol's bounds of a message, its length field included: those that carry data (Bind, CopyData,
// CopyDone, CopyFail, FunctionCall, and Query and Parse without a max_query_size) and the others.
constexpr uint32_t largeMessageLengthLimit = 0x3FFFFFFFu;
constexpr uint32_t smallMessageLengthLimit = 10000;
// What a Query or Parse message may hold beyond max_query_size bytes of text: the rest of a Parse message, and
// text a little over the limit, which is read and refused with 53400 while the connection stays.
constexpr uint32_t queryMessageOverhead = 1024 * 1024;
// The bound of a message of the type.
uint32_t protocolMessageLengthLimit(uint8_t type);

// The server side of one client connection. Every step is a continuation that runs under the
// connection's serial lock (the registry slot's mutex, which outlives the connection); a
// continuation that outlives its connection runs nothing. No step waits for the client: each
// wait is one outstanding read or write on the communicator.
//
// The query state below is what the registry reads, under the serial lock; the protocol's
// statement steps write it. What the activity view reads of it they write under the slot's
// activity lock too, which the view takes alone. Timestamps are engine timestamps (microseconds).
class ClientConnection {
   friend struct StatementTransactionGuard;

   public:
   // A protocol step: a member run under the serial lock.
   using Step = void (ClientConnection::*)(SerialLock&);
   // Judges a message from its header alone; false when it has answered the message itself.
   using HeaderCheck = bool (ClientConnection::*)(SerialLock&);

   ClientConnection(ServerInfo& serverInfo, uint32_t slotIndex, uint32_t secret,
      std::unique_ptr<norda::Communicator> communicator, uint64_t connectionNumber, std::mutex* slotMutex);
   virtual ~ClientConnection();
   ClientConnection(const ClientConnection&) = delete;
   ClientConnection& operator=(const ClientConnection&) = delete;

   // The registry's open step, under the serial lock: starts reading the first start-up packet.
   virtual void start(SerialLock& lock);

   // Fatal error: logs it, answers it with an ErrorResponse and closes once that is written.
   virtual void handleConnectionError(SerialLock& lock, const norda::RuntimeException& error);
   // Reads the next message of the main loop and dispatches it by its type byte.
   virtual void handleMain(SerialLock& lock);
   // Runs a continuation on a scheduler worker thread.
   virtual void runOnWorker(norda::Continuation&& continuation);
   // Closes the connection without an answer; it leaves the registry once its output is done.
   virtual void drop(SerialLock& lock);
   // The client's Terminate message: records the request, then drops the connection.
   void dropOnTerminate(SerialLock& lock);
   // Reads the 4-byte length of the next start-up packet.
   virtual void handleStartupHeader(SerialLock& lock);

   // Runs a continuation on a network thread, never inside the call.
   void postToNetwork(norda::Continuation&& continuation);
   // A continuation of this connection named after its step; both functions run under the
   // serial lock, and neither runs once the connection is gone.
   norda::Continuation makeContinuation(const char* name, std::function<void(SerialLock&)> work,
      std::function<void(SerialLock&)> failure);
   // The same for members; the failure is drop.
   norda::Continuation toContinuation(const char* name, Step work);

   // Reads one regular message (type byte, length, body) and runs handler with it in a
   // continuation named name. A message announcing more than lengthLimit bytes or than its type's
   // protocolMessageLengthLimit (its length field included) is refused with 08P01 before its body
   // is read, and so is one that headerCheck (when given) refuses.
   void readMessage(SerialLock& lock, Step handler, const char* name, uint32_t lengthLimit = noMessageLengthLimit,
      HeaderCheck headerCheck = nullptr);
   // The message read last: its type byte (0 for a start-up packet), its announced length and its body.
   uint8_t currentMessageType() const { return channel.header[0]; }
   uint32_t currentMessageLength() const { return channel.messageLength(); }
   const norda::byte_t* currentMessageBody() const { return channel.readBuffer.data(); }
   uint32_t currentMessageBodyLength() const { return bodyLength; }

   // The end-of-query step: ReadyForQuery, then the next message once the output is written.
   void startMainLoop(SerialLock& lock);
   // Before ReadyForQuery: a ParameterStatus for every reported parameter whose value differs from
   // the one the client was told last (a SET, a RESET, a ROLLBACK that gave a value back).
   void reportChangedParameters(SerialLock& lock);

   // ----- start-up: negotiation, authentication, session preparation, completion -----
   // Authenticates the login state's user by the method its authenticator names.
   void authenticate(SerialLock& lock);
   // Routing, resource pool, workspace and migration checks, then the start-up settings.
   void afterAuthentication(SerialLock& lock);
   // True when the start-up must stop here: a redirect was sent, or the routing failed and
   // its error has been answered.
   bool routeConnection(SerialLock& lock, bool force);
   // The session's user, application name and start-up options, then the databases.
   void applyStartupSettings(SerialLock& lock);
   // Attaches the databases already loaded; a load that has to wait goes to a worker.
   void loadAndAttachDatabases(SerialLock& lock);
   // AuthenticationOk, the ParameterStatus set, BackendKeyData and ReadyForQuery, then the main loop.
   void finishStartup(SerialLock& lock);
   // What the start-up asked for; null once the start-up has completed.
   const LoginState* getLoginState() const { return loginState.get(); }

   // Cancels the running statement at the level (1 user, 2 system, 3 aborted) and wakes the
   // write buffer's waiting producers.
   void interruptExecution(SerialLock& lock, uint8_t level);
   // Logs "connection-drop-scheduled" {"source": "external"}, shuts the transport down and
   // cancels the running statement; the outstanding transfer then fails and drops.
   void scheduleDrop(SerialLock& lock);
   // Drops what is unsent and answers 57P02 with the message; the connection stays until the
   // registry closes it. Skipped while the write buffer's memory is being worked on.
   void terminate(SerialLock& lock, const norda::LocalizedString& message);
   // The server shuts down: the client gets FATAL 57P01 "terminating connection due to
   // administrator command" and the connection closes: at once when idle; a running statement may
   // finish first, and the message follows when the connection would read its next message.
   void endForShutdown(SerialLock& lock);
   // The draining limit has passed: a statement still running is canceled and answered as
   // canceled, then the connection ends as endForShutdown says.
   void cancelForShutdown(SerialLock& lock);
   // Logs "client-alive-check" when log_client_alive_checks is on; when no transfer is in
   // flight and the transport is not closing, sends a probe so that a vanished client shows.
   void checkClientAlive(SerialLock& lock);
   // "query-running-info" for a query running at least troublesome_query_execution_threshold.
   void logQueryRunningInfo(SerialLock& lock);
   // A CancelRequest that arrived on this connection: acts on the connection it names, when
   // its process id and secret match, then drops this one without an answer.
   void handleCancel(SerialLock& lock, const CancelInfo& request);
   // The write buffer handed n more query ends to the network.
   void noteQueriesSent(SerialLock&, uint32_t n) { queryQueue.addSent(n); }

   uint32_t getSlotIndex() const { return slotIndex; }
   uint32_t getSecret() const { return secret; }
   uint64_t getConnectionNumber() const { return connectionNumber; }
   // The session number is the connection number.
   uint64_t getSessionId() const { return connectionNumber; }
   norda::Communicator& getCommunicator() { return *channel.communicator; }
   WriteBuffer& getWriteBuffer() { return channel.writeBuffer; }
   norda::Session& getSession() { return session; }
   const norda::logging::LogContext& getLogContext() const { return session.getLogContext(); }
   std::mutex& getSerialMutex() { return *slotMutex; }
   ServerInfo& getServerInfo() { return serverInfo; }

   bool isExecuting() const { return executing; }
   uint64_t getExecutingSince() const { return executingSince; }
   norda::TransactionBase* getCurrentTransaction() const { return currentTransaction; }
   uint64_t getCurrentRequestId() const { return currentRequestId; }
   const RequestTracker& getRequestTracker() const { return requestTracker; }
   // Bytes held by the running transaction, the connection's memory region and its write buffer's.
   uint64_t getUsedMemory() const;
   // The session's application name, which other threads may read.
   std::string getApplicationName() const { return session.getApplicationName(); }
   uint64_t getConnectionStart() const { return connectionStart; }
   uint64_t getTransactionStart() const { return transactionStart; }
   uint64_t getStateChange() const { return stateChange; }
   // The transaction status of the last ReadyForQuery (as transactionStatus), what the session waits in when
   // it runs nothing.
   uint8_t getReadyStatus() const { return readyStatus; }

   protected:
   // Held while a step changes what the activity view reads.
   std::unique_lock<std::mutex> lockActivity() { return std::unique_lock<std::mutex>(*activityMutex); }

   // ----- the simple query path -----
   // The Query message: checks, splits and registers its statements and runs them.
   void handleQuery(SerialLock& lock);
   // Compiles and runs the queued statements one after the other, on a scheduler worker; a record
   // that answerConstantQuery compiled already is only run.
   virtual void handleQueryWorker(SerialLock& lock);
   // The message's one statement when it is a SELECT of constants: compiled on the calling network
   // thread and, when its result needs no generated code, run there and the message ended (true).
   // False leaves the record to the worker, compiled or not.
   bool answerConstantQuery(SerialLock& lock, Query& record);
   // The message's one statement when its shape ran short before (see ShortQueries): compiled on the calling
   // network thread and, when that found code of the plan cache that runs on one thread, run there and the
   // message ended (true). False leaves the record to the worker, compiled or not.
   bool answerShortQuery(SerialLock& lock, Query& record);
   // Compiles the record on the calling network thread and, when runsHere says so of the compiled record, runs it
   // there and ends the message (true); else leaves it compiled to the worker (false). A failure ends the message.
   bool answerOnNetworkThread(SerialLock& lock, Query& record, const std::function<bool(const Query&)>& runsHere);
   // Records how the run of the query of shortQueryShape went, ended or not, for answerShortQuery's next look at it.
   void noteShortQueryRun(const Query& record, bool ended);
   // The record of a Parse's short text, parsed on the network thread that read it, so that whoever
   // prepares it parses it no more; null for a longer text or one that does not parse (the worker parses
   // it again and reports the error).
   static std::shared_ptr<Query> parseShortText(std::string_view text);
   // Whether the parsed record is a SELECT of constants, which a Parse prepares on the network thread that
   // read it: its compilation takes less than the hop to a worker and back.
   static bool preparesConstant(const QueryBase& record);
   // The unnamed statement that a Parse of its text and declared types into the unnamed statement, in the open
   // transaction, takes again, or null: a compiled query for which nothing has committed to its databases since
   // and the session's inputs are those it was compiled under.
   const norda::PreparedStatement* reparsedUnnamedStatement(std::string_view name, std::string_view text,
      const std::vector<uint32_t>& parameterTypeOids) const;
   // Ends the message with the error of its current statement, then ReadyForQuery.
   void answerMessageError(SerialLock& lock, const norda::RuntimeException& error);
   // 08P01 "malformed protocol package": the connection answers and closes.
   void reportMalformedMessage(SerialLock& lock);
   // Parses the record's text unless it was parsed already; writes "query-begin" once, also when parsing fails.
   void parseQuery(SerialLock& lock, QueryBase& record);
   // AllowStdin and AllowStdout, and OnlyTransactionControl while the open transaction has
   // failed or was canceled.
   uint8_t compilationFlags() const;
   // Compiles the parsed statement into the record under the options, with the serial lock
   // released; the plan cache's outcome goes into the record.
   void compileQuery(SerialLock& lock, Query& record, norda::CompilationOptions& options);
   // The RowDescription of the record's statement when it delivers rows.
   void sendRowDescription(SerialLock& lock, QueryBase& record);
   // The statement start of the guard: ends the previous statement, begins an implicit
   // transaction when none is open and sets the statement timestamp.
   void startStatement();
   // Runs the compiled statement, commits an implicit transaction and completes the
   // statement; true when it succeeded and the next statement may run.
   virtual bool executeQuery(SerialLock& lock, Query& record);
   // 53200, 53S02 and 53S03: the errors after which a statement may run again with spooling.
   static bool isMemoryShortage(const norda::RuntimeException& error);
   // use_spooling_fallback on, use_spooling_operators off in the session, the statement allows
   // spooling and no result row can have been sent.
   bool shouldUseSpoolingFallback(const norda::Statement& statement);
   // Compiles and runs the record's statement once more with use_spooling_operators on.
   bool runWithSpoolingFallback(SerialLock& lock, Query& record);
   // A catalog change commits as it runs (CREATE TABLE AS creates its table as a catalog change of its own
   // before it fills it), so that a rollback of a transaction it shared could not take it back.
   static bool changesCatalogAsItRuns(norda::StatementKind kind);
   // Database files are made, re-keyed and removed at once, which a rollback could not undo either.
   static bool changesDatabaseFiles(norda::StatementKind kind);
   // The execution proper, with the serial lock released; the figures go into the record.
   void executeStatement(SerialLock& lock, QueryBase& record, norda::ExecutionInputInfo& input);
   // CommandComplete and the query-end record; the queue moves on.
   void finishStatement(SerialLock& lock, QueryBase& record, CommandTagKind tag);
   // ErrorResponse and the query-end record; the transaction fails and the rest of the
   // message is skipped.
   void finishStatementWithError(SerialLock& lock, QueryBase& record, const norda::RuntimeException& error);
   // 57014 "canceled" for the record.
   void sendCanceledError(SerialLock& lock, QueryBase& record);
   // The end-of-query steps before ReadyForQuery: query settings restored, the statement ended.
   void endQuery();
   // The per-message state the main loop resets before it dispatches a message.
   void beginMessage();
   // UNLOAD DATABASE and UNLOAD RELEASE as the first part of a message, run on the network
   // thread; false for any other statement. What it throws ends the first record.
   bool executeInlineStatement(SerialLock& lock, Query& first);
   // Starts the unload of one of the session's attached databases; the continuation
   // "unloadFinished" completes the record once the registry is done.
   void executeUnloadDatabaseCommand(SerialLock& lock, norda::UnloadDatabaseDescription&& description, Query& record);
   void unloadFinished(SerialLock& lock, std::unique_ptr<norda::RuntimeException> error);
   // Detaches the session's one database once it has been unloaded and completes the record.
   void executeUnloadReleaseCommand(SerialLock& lock, Query& record);

   // ----- the extended query protocol -----
   // Reads the next message of extended mode, after the output so far has been handed on.
   void startExtendedQueryHelper(SerialLock& lock);
   void handleExtended(SerialLock& lock);
   void dispatchExtended(SerialLock& lock);
   // Flush: hands the output on and goes on reading in the current mode.
   void startExtendedQuery(SerialLock& lock, bool extended);
   void handleParse(SerialLock& lock);
   void handleParseInner(SerialLock& lock, const std::string& name, Query& record,
      const std::vector<uint32_t>& parameterTypeOids);
   void handleBind(SerialLock& lock);
   void handleBindInner(SerialLock& lock);
   // Whether the Bind being read is small and binds a statement compiled once that need not be
   // compiled again: it then compiles nothing and is answered on the network thread.
   bool bindCompilesNothing();
   // The EXECUTE of the prepared statement with the Bind's values that the portal runs, and into
   // fetch the query that reads the portal's cursor (null where none is filled), compiled with the
   // serial lock released.
   std::shared_ptr<norda::Statement> compileBindExecute(SerialLock& lock, norda::PreparedStatement& prepared,
      BoundParameters bound, std::string portalName, std::shared_ptr<norda::Statement>& fetch);
   void handleDescribe(SerialLock& lock);
   // RowDescription of the query's result, with the format codes of a portal's Bind when they are
   // given, or NoData without a query or for one without rows.
   void describeResult(SerialLock& lock, const norda::QueryInterfaceStatement* query, const std::vector<uint16_t>* formats);
   // Runs a portal: its first Execute runs the statement, streaming its rows when there is no
   // row limit and storing them in the portal's cursor otherwise (as DataRows where the statement
   // is not in cursor form: SHOW, FETCH, a constant row);
   // each Execute then sends up to maximumRowCount of the stored rows not yet sent (0: all of them)
   // through the portal's fetch statement, PortalSuspended while rows are left, else the completion.
   // A portal that has completed is not run again: its Execute completes with no rows. False when
   // the transaction state has answered instead.
   bool executePortal(SerialLock& lock, PreparedQuery& record, norda::Cursor& cursor,
      uint32_t maximumRowCount, norda::ExecutionInputInfo& input);
   // Sends up to maximumRowCount rows (0: all) of the portal's filled cursor through its fetch
   // statement; their number.
   uint64_t fetchPortalRows(SerialLock& lock, PreparedQuery& record, norda::Cursor& cursor, uint32_t maximumRowCount,
      norda::ExecutionInputInfo& input);
   void handleExecute(SerialLock& lock);
   // Whether the portal runs a constant result, which needs no generated code: its Execute is then
   // answered on the network thread.
   static bool runsConstantResult(const norda::Cursor& cursor);
   // Whether the portal's statement, compiled at its Parse, reads with code that runs on one thread and ran short
   // in its last Execute, so that the Execute runs on the network thread that read it.
   bool runsShortPortal(const norda::Cursor& cursor) const;
   // The key under which the Executes of the prepared statement are noted in shortQueries: none for a statement
   // compiled at each Bind or run, one that writes, and one whose code spreads over the workers.
   static std::optional<std::string> portalShapeOf(const norda::PreparedStatement& prepared);
   // Whether the run's execution took less than a short run may.
   static bool ranShort(const QueryBase& record);
   void handleExecuteInner(SerialLock& lock, norda::Cursor& cursor, uint32_t maximumRowCount, norda::Timestamp received);
   void handleClose(SerialLock& lock);
   // ReadyForQuery, then main mode.
   void handleSync(SerialLock& lock);
   // Drops the failing message's unsent output, fails the transaction, logs and answers the
   // error, then discards every message up to Sync.
   void startExtendedError(SerialLock& lock, const norda::RuntimeException& error, QueryBase* record);
   // Discards messages up to Sync, once the output so far has been handed on.
   void startExtendedErrorHelper(SerialLock& lock);
   void handleExtendedError(SerialLock& lock);
   void dispatchExtendedError(SerialLock& lock);
   // Set by every Parse: it had an empty text for the unnamed statement.
   bool emptyStatement = false;

   // ----- transaction control -----
   // A new transaction on the session replaces the open one.
   void instantiateTransaction();
   // Destroys the open transaction, if any, without commit or rollback.
   void destroyTransaction();
   // After COMMIT or ROLLBACK: closes the cursors that end with the transaction, then destroys it.
   void endTransactionBlock();
   // Commits the implicit transaction that the messages before the Sync share, or rolls it back when one of
   // them failed, and answers the error of a commit that fails (which rolls back); with no transaction left,
   // the portals end too.
   void endImplicitTransaction(SerialLock& lock);
   // A Parse, Bind or Execute outside a transaction block runs in the implicit transaction of the messages up
   // to the Sync, begun by the first of them: one transaction time and one snapshot for all of them.
   void beginPipelineTransaction();
   // The implicit transaction of the messages holds data changes, which a catalog change (committing as it
   // runs) cannot share.
   bool pipelineHoldsChanges() const;
   // A BEGIN has opened a transaction block.
   bool inTransactionBlock() const;
   // After a Parse or Bind that succeeded in the implicit transaction of the messages: a cancel or time limit that
   // came once its work was done ends nothing, as it did when each message had a transaction of its own; the
   // Execute's own limit still holds.
   void forgetLateCancel();
   // True when it has answered the record with 57014 or 25P02 because the transaction was
   // canceled or has failed; the statement must not run then.
   bool checkTransactionState(SerialLock& lock, QueryBase& record);
   static norda::RuntimeException transactionAbortedError();
   // A prepared COMMIT, ROLLBACK or ROLLBACK TO without parameters, which a failed block may still bind.
   static bool endsFailedBlock(const norda::PreparedStatement& prepared);
   void reportTransactionAborted(SerialLock& lock, QueryBase& record);
   // Carries out the record's transaction-control statement; false when checkTransactionState answered it.
   bool executeTransactionControl(SerialLock& lock, QueryBase& record, StatementTransactionGuard& guard);
   void sendNotice(SerialLock& lock, norda::Sqlstate state, const norda::LocalizedString& message, NoticeLevel level,
      const norda::LocalizedString& detail = {});
   // Takes the running statement's note out of its transaction, which may end before the
   // statement's completion is sent.
   void collectStatementNote();
   // Sends the note collected for the statement (collecting it first), before its completion.
   void sendStatementNote(SerialLock& lock);
   // 0 without a transaction, 1 in a transaction that is not canceled, 2 in a failed one.
   uint8_t transactionStatus() const;
   // Appends ReadyForQuery with the transaction status, which the activity view shows from then on.
   void appendReadyForQueryPublished(SerialLock& lock);

   // ----- query logging -----
   void logQueryBegin(const QueryBase& record);
   void logQueryRunning();
   void logQueryEnd(SerialLock& lock, const QueryBase& record);
   // The figures of the running statement's transaction, when its execution collected them;
   // the times in milliseconds are added to the threads' own.
   void writeExecutionStatistics(norda::JSONWriter& writer, std::optional<double> executionTime,
      std::optional<double> cpuTime) const;
   // The query text as a string value, passwords masked while connection_obfuscate_password is on.
   void writeQueryText(norda::JSONWriter& writer, const QueryBase& record, bool truncate) const;

   // The open transaction of the connection, over the session database and the attached
   // databases; currentTransaction points to it.
   std::unique_ptr<norda::Transaction> transaction;
   // Engine timestamps (microseconds): when the transaction began, the running statement's time.
   uint64_t transactionTimestamp = 0;
   uint64_t statementTimestamp = 0;
   // A transaction was open and canceled when the current message was dispatched.
   bool transactionFailedAtMessageStart = false;
   // The open transaction, when it is no block, is the implicit one of the extended messages up to the next
   // Sync: a failure before the Sync takes back what the messages before it changed.
   bool pipelineTransaction = false;
   QueryQueue queryQueue;
   ShortQueries shortQueries;
   // The shape of the message's one query, when it is a plain SELECT: noted as its run starts and ends.
   std::optional<std::string> shortQueryShape;
   StatementTransactionGuard statementTransactionGuard;
   // The session values query settings replaced during the current message.
   std::optional<QuerySettingsRestoreList> querySettingsRestoreList;
   // The key under which the start-up registered the client with the telemetry service.
   std::string telemetryClientKey;

   // The start-up packet that was read: answered here until the start-up negotiation takes it over.
   virtual void handleStartup(SerialLock& lock);
   // The main loop's dispatcher.
   void dispatchMain(SerialLock& lock);
   // A type byte the main loop does not know is refused before its body is read, so that a
   // length field of junk costs nothing.
   bool checkMainHeader(SerialLock& lock);

   // The notes of the running statement, taken from its transaction.
   struct StatementNote {
      norda::Sqlstate state;
      norda::LocalizedString message;
      NoticeLevel level;
      norda::LocalizedString detail;
   };
   std::vector<StatementNote> statementNotes;
   // The parameters the client is kept told of, with the value it was told last.
   std::vector<std::pair<std::string, std::string>> reportedParameters;

   bool executing = false;
   // Start of the running statement, or of the last state change.
   uint64_t executingSince = 0;
   norda::TransactionBase* currentTransaction = nullptr;
   uint64_t currentRequestId = 0;
   RequestTracker requestTracker;
   const norda::MemoryRegion* memoryRegion = nullptr;
   const norda::MemoryRegion* writeBufferRegion = nullptr;
   uint64_t connectionStart = 0;
   uint64_t transactionStart = 0;
   uint64_t stateChange = 0;
   uint8_t readyStatus = 0;
   // Set by a cancel or an external drop; cleared when the main loop dispatches a message.
   bool canceledByUser = false;
   // The server shuts down: the connection ends instead of reading its next message.
   bool endingForShutdown = false;
   // The running statement was canceled because the shutdown's draining limit passed.
   bool canceledForShutdown = false;

   private:
   // Bookkeeping when a header has arrived: a new request unless COPY data goes on, and its record.
   void noteMessageHeader(uint32_t length, uint8_t type);
   void checkStartupLength(SerialLock& lock);
   void readMessageBody(SerialLock& lock, uint32_t length, Step handler, const char* name);
   // Reads the body from byte received on, in parts that at most double what has arrived.
   void readBodyPart(SerialLock& lock, uint32_t received, Step handler, const char* name);
   void runBody(SerialLock& lock, Step handler);
   void finishDrop(SerialLock& lock);
   // The target's part of a matching cancel request, under the target's serial lock.
   void cancelFromRequest(SerialLock& lock, norda::logging::Log& record);
   // No statement is queued or running, and none outside a block is sending its result.
   bool isBetweenStatements();
   // Cuts a flush of results short: the rest is discarded and "cancel-continue" ends the query.
   // False when no flush was going on.
   bool cutFlushShort();
   // FATAL 57P01, then the connection closes.
   void sendShutdownAndDrop(SerialLock& lock);
   // Ends a flush that a cancel cut short.
   void continueAfterCancel(SerialLock& lock);
   // Start-up steps.
   void answerEncryptionRequest(SerialLock& lock, char answer, norda::Continuation&& next);
   void startSSL(SerialLock& lock);
   void startLogin(SerialLock& lock, const std::string& user, std::vector<std::pair<std::string, std::string>>& parameters);
   void handlePassword(SerialLock& lock);
   void checkPassword(SerialLock& lock);
   void handleSASLClientFirst(SerialLock& lock);
   void checkSASLClientFirst(SerialLock& lock);
   void handleSASLClientSecond(SerialLock& lock);
   void checkSASLClientSecond(SerialLock& lock);
   void checkPeerCredentials(SerialLock& lock, const std::string& peerUser);
   void authenticationSucceeded(SerialLock& lock);
   // The one answer to every refusal, so that a client cannot tell an unknown user from a wrong answer.
   void authenticationFailed(SerialLock& lock, const char* reason, bool logUser);
   void loadDatabaseBlocking(SerialLock& lock);
   void failDatabaseOpening(SerialLock& lock, const char* source, const std::string& database,
      const std::string& alias, const norda::RuntimeException& error);
   // Overwrites the message read last, which may hold a password or a key.
   void wipeCurrentMessage();
   // Shuts the transport down; a system error on the way is of no consequence.
   void shutDownTransport();

   ServerInfo& serverInfo;
   uint32_t slotIndex;
   uint32_t secret;
   uint64_t connectionNumber;
   std::mutex* slotMutex;
   // The registry slot's activity lock (see ServerInfo::ConnectionSlot), which outlives the connection.
   std::mutex* activityMutex;
   norda::Session session;
   norda::SessionId sessionIdentifier;
   MessageChannel channel;
   uint32_t bodyLength = 0;
   std::unique_ptr<LoginState> loginState;
};

}
