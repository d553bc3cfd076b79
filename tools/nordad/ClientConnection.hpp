// One client connection: its transport and buffers, the serial-locked continuations of its steps, message reading, the main loop and its close paths.
#pragma once

#include "infra/util/Log.hpp"
#include "infra/util/Spinlock.hpp"
#include "rts/runtime/ClientSession.hpp"
#include "tools/nordad/ConnectionSettings.hpp"
#include "tools/nordad/MessageChannel.hpp"
#include "tools/nordad/SerialLock.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace norda {
class Communicator;
class Continuation;
class LocalizedString;
class MemoryRegion;
class RuntimeException;
class Transaction;
}

namespace server {

class ServerInfo;
struct CancelInfo;
struct LoginState;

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
// A length limit that only the memory region bounds.
constexpr uint32_t noMessageLengthLimit = 0xFFFFFFFFu;

// The server side of one client connection. Every step is a continuation that runs under the
// connection's serial lock (the registry slot's mutex, which outlives the connection); a
// continuation that outlives its connection runs nothing. No step waits for the client: each
// wait is one outstanding read or write on the communicator.
//
// The query state below is what the registry reads, always under the serial lock; the
// protocol's statement steps write it. Timestamps are engine timestamps (microseconds).
class ClientConnection {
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
   // continuation named name. A message announcing more than lengthLimit bytes (its length
   // field included) is refused with 08P01 before its body is read, and so is one that
   // headerCheck (when given) refuses.
   void readMessage(SerialLock& lock, Step handler, const char* name, uint32_t lengthLimit = noMessageLengthLimit,
      HeaderCheck headerCheck = nullptr);
   // The message read last: its type byte (0 for a start-up packet), its announced length and its body.
   uint8_t currentMessageType() const { return channel.header[0]; }
   uint32_t currentMessageLength() const { return channel.messageLength(); }
   const norda::byte_t* currentMessageBody() const { return channel.readBuffer.data(); }
   uint32_t currentMessageBodyLength() const { return bodyLength; }

   // The end-of-query step: ReadyForQuery, then the next message once the output is written.
   void startMainLoop(SerialLock& lock);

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
   // Logs "client-alive-check" when log_client_alive_checks is on; when no transfer is in
   // flight and the transport is not closing, sends a probe so that a vanished client shows.
   void checkClientAlive(SerialLock& lock);
   // "query-running-info" for a query running at least troublesome_query_execution_threshold.
   void logQueryRunningInfo(SerialLock& lock);

   uint32_t getSlotIndex() const { return slotIndex; }
   uint32_t getSecret() const { return secret; }
   uint64_t getConnectionNumber() const { return connectionNumber; }
   // The session number is the connection number.
   uint64_t getSessionId() const { return connectionNumber; }
   norda::Communicator& getCommunicator() { return *channel.communicator; }
   WriteBuffer& getWriteBuffer() { return channel.writeBuffer; }
   norda::ClientSession& getSession() { return session; }
   const norda::logging::LogContext& getLogContext() const { return session.getLogContext(); }
   std::mutex& getSerialMutex() { return *slotMutex; }
   ServerInfo& getServerInfo() { return serverInfo; }

   bool isExecuting() const { return executing; }
   uint64_t getExecutingSince() const { return executingSince; }
   norda::Transaction* getCurrentTransaction() const { return currentTransaction; }
   uint64_t getCurrentRequestId() const { return currentRequestId; }
   const RequestTracker& getRequestTracker() const { return requestTracker; }
   // Bytes held by the running transaction, the connection's memory region and its write buffer's.
   uint64_t getUsedMemory() const;
   std::string getApplicationName() const;
   uint64_t getConnectionStart() const { return connectionStart; }
   uint64_t getTransactionStart() const { return transactionStart; }
   uint64_t getStateChange() const { return stateChange; }

   protected:
   void setApplicationName(std::string name);
   // The start-up packet that was read: answered here until the start-up negotiation takes it over.
   virtual void handleStartup(SerialLock& lock);
   // The main loop's dispatcher.
   void dispatchMain(SerialLock& lock);
   // A type byte the main loop does not know is refused before its body is read, so that a
   // length field of junk costs nothing.
   bool checkMainHeader(SerialLock& lock);

   bool executing = false;
   // Start of the running statement, or of the last state change.
   uint64_t executingSince = 0;
   norda::Transaction* currentTransaction = nullptr;
   uint64_t currentRequestId = 0;
   RequestTracker requestTracker;
   const norda::MemoryRegion* memoryRegion = nullptr;
   const norda::MemoryRegion* writeBufferRegion = nullptr;
   uint64_t connectionStart = 0;
   uint64_t transactionStart = 0;
   uint64_t stateChange = 0;
   // Set by a cancel or an external drop; cleared when the main loop dispatches a message.
   bool canceledByUser = false;

   private:
   // Bookkeeping when a header has arrived: a new request unless COPY data goes on, and its record.
   void noteMessageHeader(uint32_t length, uint8_t type);
   void checkStartupLength(SerialLock& lock);
   void readMessageBody(SerialLock& lock, uint32_t length, Step handler, const char* name);
   void runBody(SerialLock& lock, Step handler);
   void finishDrop(SerialLock& lock);
   // Start-up steps.
   void answerEncryptionRequest(SerialLock& lock, char answer, norda::Continuation&& next);
   void startSSL(SerialLock& lock);
   void handleCancel(SerialLock& lock, const CancelInfo& cancel);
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
   norda::ClientSession session;
   norda::SessionId sessionIdentifier;
   MessageChannel channel;
   uint32_t bodyLength = 0;
   std::unique_ptr<LoginState> loginState;
   mutable norda::Spinlock applicationNameLock;
   std::string applicationName;
};

}
