// A client connection's steps: serial-locked continuations, start-up packet and message reading, the main-loop dispatcher, the close paths, alive checks.
#include "tools/nordad/ClientConnection.hpp"

#include "infra/net/Communicator.hpp"
#include "infra/net/Continuation.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/runtime/zone/ZoneInfo.hpp"
#include "rts/transaction/Transaction.hpp"
#include "tools/nordad/ConnectionSettings.hpp"
#include "tools/nordad/ExtendedMessages.hpp"
#include "tools/nordad/LoginState.hpp"
#include "tools/nordad/Messages.hpp"
#include "tools/nordad/QueryText.hpp"
#include "tools/nordad/ServerInfo.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace server {

namespace {

using norda::logging::Level;
using norda::logging::Log;

constexpr const char* modulePath = "tools/nordad/ClientConnection";

// The guard of a continuation step: the connection's serial lock, held while the step runs.
class SerialGuard final : public norda::Continuation::ContinuationGuard {
   public:
   // Takes the mutex at construction and holds it as a SerialLock, so that the step receives the
   // lock itself and can release it around long work and take it again.
   explicit SerialGuard(std::mutex& mutex) : lock(mutex) {}
   SerialLock lock;
};

// Turns whatever a step throws into the connection's fatal error, so that nothing leaves the
// thread that runs the step.
void runGuarded(ClientConnection& connection, SerialLock& lock, const std::function<void(SerialLock&)>& function) {
   // Each catch clause turns its exception into one call of handleConnectionError. When that call
   // throws as well, the empty inner handler lets control fall to the last resort at the end. The
   // bad_alloc clause has to stand before the std::exception one, which would otherwise catch it
   // as its base class.
   try {
      function(lock);
      return;
   } catch (const norda::RuntimeException& error) {
      try {
         connection.handleConnectionError(lock, error);
         return;
      } catch (...) {
      }
   } catch (const std::bad_alloc&) {
      try {
         connection.handleConnectionError(lock, norda::RuntimeException::makeUnableToAllocateMemoryException());
         return;
      } catch (...) {
      }
   } catch (const std::exception& error) {
      try {
         connection.handleConnectionError(lock, norda::RuntimeException(norda::makeSqlstate("XX000"),
            norda::LocalizedString(modulePath, "internal error: {0}", std::string(error.what()))));
         return;
      } catch (...) {
      }
   }
   // Even the error answer failed: closing the transport makes the outstanding transfer drop.
   try {
      { Log log(Level::error, "connection-error-unanswered", std::nullopt, &connection.getLogContext()); }
      // No drop is called here. A transfer still in flight fails on the closed transport, and its
      // failure function then drops the connection under a fresh guard.
      connection.getCommunicator().requestClose();
   } catch (...) {
   }
}

// A step of one connection. The slot and the connection number tell whether the connection
// is still the one the step was made for: once it is gone, the step does nothing.
class SerialFunction final : public norda::Continuation::ProtectedFunction {
   public:
   // The number is copied while the connection is certainly alive, since run may be called after
   // the object has been deleted.
   SerialFunction(ServerInfo::ConnectionSlot& slot, ClientConnection& connection,
      std::function<void(SerialLock&)> function)
      : slot(slot), connection(&connection), connectionNumber(connection.getConnectionNumber()),
        function(std::move(function)) {}

   void run(norda::Continuation::ContinuationGuard& guard) override {
      SerialLock& lock = static_cast<SerialGuard&>(guard).lock;
      // The order of the two tests matters: the stored pointer may dangle, so it is dereferenced
      // only after the slot has shown that it still holds an object at that address. The number
      // then catches a newer connection that was allocated at the same address. The slot cannot
      // change in between, because the guard already holds its mutex.
      if (slot.connection.get() != connection || connection->getConnectionNumber() != connectionNumber) return;
      runGuarded(*connection, lock, function);
   }
   std::unique_ptr<norda::Continuation::ContinuationGuard> createGuard() override {
      // The lock is the slot's mutex, not a member of the connection, because a step may delete
      // the connection while the guard is still held and unlocks afterwards.
      return std::make_unique<SerialGuard>(slot.mutex);
   }

   private:
   ServerInfo::ConnectionSlot& slot;
   ClientConnection* connection;
   uint64_t connectionNumber;
   std::function<void(SerialLock&)> function;
};

// Two digits for each byte, the high half first: 0x4F becomes "4F". The result is twice as long as
// the input, and empty for a length of 0.
std::string hexEncode(const norda::byte_t* begin, size_t length) {
   static constexpr char digits[] = "0123456789ABCDEF";
   std::string text(2 * length, '0');
   for (size_t i = 0; i < length; ++i) {
      text[2 * i] = digits[begin[i] >> 4];
      text[2 * i + 1] = digits[begin[i] & 0xF];
   }
   return text;
}

// 08P01 is the SQLSTATE of a protocol violation. This only builds the error; the callers pass it
// to handleConnectionError, which ends the connection.
norda::RuntimeException protocolViolation(const char* message) {
   return norda::RuntimeException(norda::makeSqlstate("08P01"), norda::LocalizedString(modulePath, message));
}

}

// Members are initialized in the order of their declaration, so the session and its identifier
// exist before the channel that is given the identifier. The channel also receives this object
// while it is still under construction. The connection number serves as the session number too.
ClientConnection::ClientConnection(ServerInfo& serverInfo, uint32_t slotIndex, uint32_t secret,
   std::unique_ptr<norda::Communicator> communicator, uint64_t connectionNumber, std::mutex* slotMutex)
   : serverInfo(serverInfo), slotIndex(slotIndex), secret(secret), connectionNumber(connectionNumber),
     slotMutex(slotMutex), activityMutex(&serverInfo.getSlot(slotIndex).activityMutex), session(serverInfo.getInfrastructure(), norda::SessionId{connectionNumber}),
     sessionIdentifier{connectionNumber}, channel(std::move(communicator), *this, serverInfo.getInfrastructure(), sessionIdentifier) {
   // These two pointers lead into the channel, a member, so they stay valid as long as the
   // connection does. getUsedMemory reads the usage through them.
   memoryRegion = &channel.region;
   writeBufferRegion = &channel.writeBuffer.region;
   connectionStart = norda::DateTimeRuntime::currentTimestamp();
   executingSince = stateChange = connectionStart;
   // The secret stays out of the log.
   { Log log(Level::info, "create-client-connection", std::nullopt, &getLogContext()); }
}

// The transaction gives its records back to the session's databases, so it goes before the session.
ClientConnection::~ClientConnection() { destroyTransaction(); }

// ----- continuations -----

norda::Continuation ClientConnection::makeContinuation(const char* name, std::function<void(SerialLock&)> work,
   std::function<void(SerialLock&)> failure) {
   // Work and failure are wrapped separately, so whichever of them runs takes the slot's lock,
   // checks that the connection still exists and has its exceptions turned into a connection
   // error.
   ServerInfo::ConnectionSlot& slot = serverInfo.getSlot(slotIndex);
   return norda::Continuation(std::make_unique<SerialFunction>(slot, *this, std::move(work)),
      std::make_unique<SerialFunction>(slot, *this, std::move(failure)), name, getLogContext(),
      serverInfo.getContinuationContext());
}

norda::Continuation ClientConnection::toContinuation(const char* name, Step work) {
   // With drop as the failure function, a failed read or write ends the connection without any
   // further handling in the step that started it.
   return makeContinuation(
      name, [this, work](SerialLock& lock) { (this->*work)(lock); }, [this](SerialLock& lock) { drop(lock); });
}

void ClientConnection::postToNetwork(norda::Continuation&& continuation) {
   serverInfo.getContinuationRunner()(std::move(continuation));
}

void ClientConnection::runOnWorker(norda::Continuation&& continuation) {
   norda::Scheduler& scheduler = session.getGlobalInfrastructure().getScheduler();
   auto job = scheduler.allocateJob();
   // The continuation moves into the job and so lives until the worker has run it. It takes the
   // serial lock there, not in this call.
   job->emplaceWorker([continuation = std::move(continuation)]() mutable { continuation(); });
   scheduler.scheduleJob(std::move(job));
}

// ----- reading -----

void ClientConnection::noteMessageHeader(uint32_t length, uint8_t type) {
   // CopyDone, CopyData and CopyFail belong to the COPY already under way and therefore begin no
   // new request. A start-up packet, which comes with type 0, does begin one.
   if (type != 'c' && type != 'd' && type != 'f') session.beginRequest();
   Log log(Level::info, "request-header-received", std::nullopt, &getLogContext());
   if (log.active) {
      log.writer().objectEntry("len");
      log.writer().uintValue(length);
      if (type != 0) {
         log.writer().objectEntry("type");
         // Visible ASCII is logged as a character and anything else as a number: 0x51 gives "Q",
         // 0x07 gives 7. Junk type bytes thus stay readable in the record.
         if (type > 0x20 && type < 0x7F)
            log.writer().stringValue(std::string(1, static_cast<char>(type)));
         else
            log.writer().uintValue(type);
      }
   }
}

void ClientConnection::start(SerialLock& lock) {
   handleStartupHeader(lock);
}

void ClientConnection::handleStartupHeader(SerialLock&) {
   // A start-up packet has no type byte. Zero stands in for it, and the length is read into the
   // four bytes behind it, so that messageLength finds it where it is in a regular message.
   // runBody later recognizes a start-up packet by this zero.
   channel.header[0] = 0;
   getCommunicator().asyncRead(channel.header + 1, 4,
      toContinuation("handleStartupHeader", &ClientConnection::checkStartupLength));
}

void ClientConnection::checkStartupLength(SerialLock& lock) {
   uint32_t length = channel.messageLength();
   noteMessageHeader(length, 0);
   // One unsigned comparison checks both ends of the range 4 to 4096. A length of 4096 gives 4092
   // < 4093 and passes, 4097 gives 4093 and is refused, and 3 wraps around to 0xFFFFFFFF and is
   // refused too.
   if (length - 4 < startupPacketLengthLimit - 3) {
      readMessageBody(lock, length, &ClientConnection::handleStartup, "handleStartup");
      return;
   }
   {
      Log log(Level::error, "connection-startup-invalid-message-length", std::nullopt, &getLogContext());
      if (log.active) {
         log.writer().objectEntry("len");
         log.writer().uintValue(length);
      }
   }
   // The client gets no ErrorResponse for a bad start-up length; the connection just closes.
   drop(lock);
}

uint32_t protocolMessageLengthLimit(uint8_t type) {
   switch (type) {
      case 'Q':
      case 'P': {
         // A max_query_size of 0 means no limit on the text, so only the protocol's own large
         // bound is left.
         const uint64_t textLimit = norda::maxQuerySize.get();
         if (textLimit == 0) return largeMessageLengthLimit;
         // The sum is formed and capped in 64 bits before it is narrowed, so a large setting
         // cannot be cut off to a small limit. A setting of 16777216 bytes, for instance, allows a
         // message of 17825792 bytes.
         return static_cast<uint32_t>(std::min<uint64_t>(textLimit + queryMessageOverhead, largeMessageLengthLimit));
      }
      // Bind, FunctionCall and the COPY messages carry data of the client's choosing and get the
      // large bound whatever max_query_size says.
      case 'B':
      case 'F':
      case 'c':
      case 'd':
      case 'f': return largeMessageLengthLimit;
      // Unknown types land here as well, so a caller that gives no header check still has them
      // held to 10000 bytes.
      default: return smallMessageLengthLimit;
   }
}

void ClientConnection::readMessage(SerialLock&, Step handler, const char* name, uint32_t givenLimit,
   HeaderCheck headerCheck) {
   // Everything is captured by value, because readMessage has returned long before the header
   // arrives.
   auto header = [this, handler, name, givenLimit, headerCheck](SerialLock& lock) {
      uint32_t length = channel.messageLength();
      noteMessageHeader(length, channel.header[0]);
      // Checked before any of the body is buffered: a length field alone claims nothing.
      auto withinLimit = [&](uint32_t lengthLimit) {
         // The limit itself is still allowed. On a refusal the error has already been answered
         // when false is returned, so the caller must simply return and start no further read.
         if (length <= lengthLimit) return true;
         handleConnectionError(lock, norda::RuntimeException(norda::makeSqlstate("08P01"),
            norda::LocalizedString(modulePath, "message length {0} exceeds the limit of {1} bytes at this point",
               uint64_t{length}, uint64_t{lengthLimit})));
         return false;
      };
      // The step's own limit comes first, so that a tight one, such as the bound before
      // authentication, holds for whatever type byte was sent. With noMessageLengthLimit this test
      // passes for every 32-bit length.
      if (!withinLimit(givenLimit)) return;
      // A type the step does not take is refused as such; the bound of a type it takes comes after.
      if (headerCheck && !(this->*headerCheck)(lock)) return;
      // A Sync that announces 20000 bytes, for example, passes the main loop's given limit and its
      // header check, then fails here against 10000.
      if (!withinLimit(protocolMessageLengthLimit(channel.header[0]))) return;
      readMessageBody(lock, length, handler, name);
   };
   // Five bytes: the type, then the length. Nothing of the body is requested until the header
   // function has accepted it.
   getCommunicator().asyncRead(channel.header, 5,
      makeContinuation(name, std::move(header), [this](SerialLock& lock) { drop(lock); }));
}

void ClientConnection::readMessageBody(SerialLock& lock, uint32_t length, Step handler, const char* name) {
   // The length counts its own four bytes, so a message without a body announces 4. Taking this
   // branch also keeps the subtraction below from wrapping around. The handler is posted rather
   // than called, so it runs as a continuation with its own guard, just as it does after a real
   // read.
   if (length < 5) {
      bodyLength = 0;
      postToNetwork(makeContinuation(
         name, [this, handler](SerialLock& held) { runBody(held, handler); }, [this](SerialLock& held) { drop(held); }));
      return;
   }
   // From here on the length field is no longer counted, unlike in messageLength.
   bodyLength = length - 4;
   readBodyPart(lock, 0, handler, name);
}

void ClientConnection::readBodyPart(SerialLock& lock, uint32_t received, Step handler, const char* name) {
   // The buffer grows with the bytes that have arrived, so that a length field alone cannot
   // claim more memory than the client sends.
   uint32_t target = static_cast<uint32_t>(
      std::min<uint64_t>(bodyLength, std::max<uint64_t>(firstBodyPartLength, 2 * uint64_t{received})));
   try {
      auto& buffer = channel.readBuffer;
      // The buffer is not shrunk here, so after a longer message it keeps that size. What belongs
      // to the current message is told by bodyLength, never by the buffer's size.
      if (buffer.size() < target) {
         // Growing by at least half of the old capacity saves reallocations: with a capacity of
         // 262144 and a target of 300000, 393216 bytes are reserved.
         if (buffer.capacity() < target)
            buffer.reserve(std::max<size_t>(target, buffer.capacity() + buffer.capacity() / 2));
         buffer.resize(target);
      }
   } catch (const std::bad_alloc&) {
      // Reported below.
   } catch (const norda::RuntimeException&) {
      // A memory limit: reported below.
   }
   // Either exception leaves the size below the target, so this one test covers both. The
   // connection is dropped without an answer while the rest of the body is still unread.
   if (channel.readBuffer.size() < target) {
      {
         Log log(Level::error, "read-buffer-allocation-failed", std::nullopt, &getLogContext());
         if (log.active) {
            log.writer().objectEntry("requested-size");
            // The size logged is the announced length of the whole message, not the part that
            // could not be allocated.
            log.writer().uintValue(uint64_t{bodyLength} + 4);
         }
      }
      drop(lock);
      return;
   }
   auto next = makeContinuation(
      name,
      [this, target, handler, name](SerialLock& held) {
         // The read completes a part, so target now equals the bytes received. Until the body is
         // complete the next part starts from a new continuation, which keeps the stack flat
         // however long the message is.
         if (target == bodyLength)
            runBody(held, handler);
         else
            readBodyPart(held, target, handler, name);
      },
      [this](SerialLock& held) { drop(held); });
   // The address is taken only after the resize above, which may have moved the buffer. Nothing
   // may resize it again until this read has finished.
   getCommunicator().asyncRead(channel.readBuffer.data() + received, target - received, std::move(next));
}

void ClientConnection::runBody(SerialLock& lock, Step handler) {
   uint8_t type = channel.header[0];
   // Start-up packets, password and SASL data, Bind values and COPY data are never dumped:
   // they may carry secrets or bulk data.
   if (type != 0 && type != 'd' && type != 'p' && type != 'B' &&
      norda::Session::getBoolSetting(&session, norda::logIncomingMessagesBinary)) {
      // The limit counts bytes of the body, not hex digits. With a limit of 4, a body of 6 bytes
      // is logged as 8 digits under "body-hex-trunc".
      uint64_t limit = norda::logIncomingMessagesBinaryTruncation.get();
      const norda::byte_t* dump = channel.readBuffer.data();
      uint64_t dumpLength = bodyLength;
      // A query text may set a password.
      std::string masked;
      if (type == 'Q' && norda::connectionObfuscatePassword.get()) {
         // The masked copy is declared outside the branches because dump points into it until the
         // record is written. The read buffer itself stays unmasked for the handler.
         masked = maskPasswordLiterals(std::string_view(reinterpret_cast<const char*>(dump), bodyLength));
         dump = reinterpret_cast<const norda::byte_t*>(masked.data());
         dumpLength = masked.size();
      }
      // A Parse carries its text after the statement name; a Parse that does not decode is not dumped.
      if (type == 'P' && norda::connectionObfuscatePassword.get()) {
         // The decoded name and text are views into the read buffer, which is why the end of the
         // text can serve below as a position in the message.
         std::optional<ParseMessage> parse = decodeParse(dump, bodyLength);
         // Only the dump is left out; the handler still gets the message and judges it itself.
         if (!parse) return (this->*handler)(lock);
         // Rebuilds the body in its wire order: the name and its zero byte, the masked text and
         // its zero byte, then unchanged what follows the text's terminator. The length has to be
         // taken anew, since masking may change it.
         masked = std::string(parse->statementName) + '\0' + maskPasswordLiterals(parse->queryText) + '\0';
         masked.append(reinterpret_cast<const char*>(parse->queryText.data() + parse->queryText.size() + 1),
            reinterpret_cast<const char*>(dump + bodyLength));
         dump = reinterpret_cast<const norda::byte_t*>(masked.data());
         dumpLength = masked.size();
      }
      Log log(Level::info, "message-received", std::nullopt, &getLogContext());
      if (log.active) {
         log.writer().objectEntry(dumpLength <= limit ? "body-hex" : "body-hex-trunc");
         log.writer().stringValue(hexEncode(dump, std::min<uint64_t>(dumpLength, limit)));
      }
   }
   (this->*handler)(lock);
}

// ----- main loop -----

void ClientConnection::handleMain(SerialLock& lock) {
   // Tested before the read is started, so a statement that was running when the shutdown began
   // has delivered its result by now, and no further message is accepted.
   if (endingForShutdown) {
      sendShutdownAndDrop(lock);
      return;
   }
   // No limit is needed here, since readMessage applies the bound of the message's type once
   // checkMainHeader has let the type pass.
   readMessage(lock, &ClientConnection::dispatchMain, "handleMain", noMessageLengthLimit,
      &ClientConnection::checkMainHeader);
}

bool ClientConnection::checkMainHeader(SerialLock& lock) {
   // Accepting a type here means only that its body is read. FunctionCall and password messages
   // pass and are then refused by dispatchMain with an error of their own.
   switch (channel.header[0]) {
      case 'B':
      case 'C':
      case 'D':
      case 'E':
      case 'F':
      case 'H':
      case 'P':
      case 'Q':
      case 'S':
      case 'X':
      case 'c':
      case 'd':
      case 'f':
      case 'p': return true;
      default: handleConnectionError(lock, protocolViolation("unexpected protocol package")); return false;
   }
}

void ClientConnection::dispatchMain(SerialLock& lock) {
   // A cancel that arrived after the previous message was done must not count against this one, so
   // the flag is cleared before any handler runs.
   canceledByUser = false;
   beginMessage();
   switch (channel.header[0]) {
      case 'Q': handleQuery(lock); return;
      case 'F': {
         // 0A000 means that a feature is not supported. Here it is a fatal error: the client gets
         // the message and its hint, then the connection closes.
         norda::RuntimeException error(norda::makeSqlstate("0A000"),
            norda::LocalizedString(modulePath, "Norda does not support the function call interface."));
         error.hint = norda::LocalizedString(modulePath, "Use EXECUTE.");
         handleConnectionError(lock, error);
         return;
      }
      case 'X': dropOnTerminate(lock); return;
      // COPY messages outside a COPY are skipped without an answer: a client may still be sending
      // data when its COPY has already failed. The loop just reads the next message.
      case 'c':
      case 'd':
      case 'f': handleMain(lock); return;
      case 'p': handleConnectionError(lock, protocolViolation("unexpected password data")); return;
      case 'P': handleParse(lock); return;
      case 'B': handleBind(lock); return;
      case 'D': handleDescribe(lock); return;
      case 'E': handleExecute(lock); return;
      case 'C': handleClose(lock); return;
      case 'S': handleSync(lock); return;
      // The false keeps the connection in main mode after the flush.
      case 'H': startExtendedQuery(lock, false); return;
      default: handleConnectionError(lock, protocolViolation("unexpected protocol package")); return;
   }
}

void ClientConnection::reportChangedParameters(SerialLock& lock) {
   // The second member is bound by reference, so storing the new value below updates what the next
   // comparison runs against.
   for (auto& [name, told] : reportedParameters) {
      std::string current;
      if (name == "TimeZone") {
         // SHOW reads the zone through a transaction; between statements there is none.
         const norda::ZoneInfo* zone = session.getTimeZone();
         // A session without a zone of its own reports "localtime".
         current = zone ? zone->getName() : "localtime";
      } else {
         // The values as they are, without the quoting SHOW gives names.
         std::string key = name;
         std::vector<std::string> values;
         // A parameter whose values cannot be had is passed over, and the value told last stays as
         // it was.
         if (!session.getParameterValues(key, values)) continue;
         // Several values are joined as a list: "a" and "b" give "a, b".
         for (const std::string& value : values) current += (current.empty() ? "" : ", ") + value;
      }
      if (current == told) continue;
      // After the move current is used up, so the message is built from the stored value.
      told = std::move(current);
      appendParameterStatus(lock, getWriteBuffer(), name, told);
   }
}

void ClientConnection::startMainLoop(SerialLock& lock) {
   // The order of these steps counts. The query's settings are restored first, so that their
   // temporary values are not reported to the client. The implicit transaction ends next, since a
   // rollback may give parameters their old values back. Only then are the parameters compared,
   // and ReadyForQuery comes last with the status that holds after all this.
   endQuery();
   // A simple query among extended messages ends their implicit transaction, which it has joined.
   if (pipelineTransaction) endImplicitTransaction(lock);
   reportChangedParameters(lock);
   appendReadyForQueryPublished(lock);
   // The next message is read only once this output has been written. If the write fails,
   // toContinuation's failure function drops the connection.
   getWriteBuffer().flush(lock, toContinuation("startMainLoop", &ClientConnection::handleMain),
      WriteBuffer::ThreadType::Multiplexer);
}

// ----- ending -----

void ClientConnection::shutDownTransport() {
   // A system error is swallowed so that the callers go on with their clean-up; otherwise it would
   // leave drop halfway and be handled as a new connection error.
   try {
      getCommunicator().requestClose();
   } catch (const std::system_error&) {
      // The transport is going away either way.
   }
}

void ClientConnection::dropOnTerminate(SerialLock& lock) {
   {
      Log log(Level::info, "connection-close-request", std::nullopt, &getLogContext());
      if (log.active) {
         log.writer().objectEntry("reason");
         log.writer().stringValue("client terminated");
      }
   }
   drop(lock);
}

void ClientConnection::drop(SerialLock& lock) {
   // Closing comes first, so that transfers in flight fail instead of waiting for the client.
   // Their failure functions call drop again, so this method has to bear repeated calls.
   shutDownTransport();
   getWriteBuffer().dropUnsent(lock);
   // The same function serves success and failure, because the flush may well fail on the closed
   // transport and the connection must still be removed. When several drops have queued a finish,
   // the first that closes the connection wins; the later ones find the slot changed in
   // SerialFunction and do nothing.
   auto finish = [this](SerialLock& held) { finishDrop(held); };
   getWriteBuffer().flush(lock, makeContinuation("drop", finish, finish), WriteBuffer::ThreadType::Job);
}

void ClientConnection::finishDrop(SerialLock& lock) {
   // A transfer still in flight fails on the closed transport and drops again; the connection
   // must outlive it.
   if (getCommunicator().isReadPending() || getCommunicator().isWritePending()) return;
   // Running out of memory for a log record must not keep the connection from being removed.
   try {
      Log log(Level::info, "connection-closed", std::nullopt, &getLogContext());
   } catch (const std::bad_alloc&) {
   }
   // Deletes this object; nothing of it may be touched afterwards.
   serverInfo.closeConnection(lock, *this);
}

void ClientConnection::handleConnectionError(SerialLock& lock, const norda::RuntimeException& error) {
   // Level 3 aborts a statement still running, and it wakes producers waiting on the write buffer,
   // before the error is appended.
   interruptExecution(lock, 3);
   {
      Log log(Level::error, "connection-error", std::nullopt, &getLogContext());
      if (log.active) {
         log.writer().objectEntry("error-code");
         log.writer().stringValue(norda::toString(error.state));
         log.writer().objectEntry("error-msg");
         log.writer().stringValue(error.message.original());
      }
   }
   appendErrorResponse(lock, getWriteBuffer(), error);
   // The drop waits for the flush, as it discards unsent output and would otherwise take the
   // ErrorResponse with it. It runs after a failed flush too.
   auto postDrop = [this](SerialLock& held) { drop(held); };
   getWriteBuffer().flush(lock, makeContinuation("postDrop", postDrop, postDrop), WriteBuffer::ThreadType::Multiplexer);
}

void ClientConnection::interruptExecution(SerialLock& lock, uint8_t level) {
   Query* front = queryQueue.isExhausted() ? nullptr : &queryQueue.current();
   // The time of the first request is kept when further cancels follow.
   if (front && !front->cancelRequested) front->cancelRequested = norda::Timestamp::now();
   if (level == 1) canceledByUser = true;
   // With a transaction the level goes into its canceled state. Without one, a level of 2 or 3
   // marks the waiting query instead, while a user cancel leaves only canceledByUser behind.
   if (currentTransaction)
      currentTransaction->setCanceledState(level);
   else if (front && level != 1)
      // The transaction that the query gets later starts aborted.
      front->canceled = true;
   // A producer waiting for room in the write buffer would not notice the cancel until the client
   // had read more.
   getWriteBuffer().wakeProducers(lock);
}

void ClientConnection::scheduleDrop(SerialLock& lock) {
   {
      Log log(Level::info, "connection-drop-scheduled", std::nullopt, &getLogContext());
      if (log.active) {
         log.writer().objectEntry("source");
         log.writer().stringValue("external");
      }
   }
   {
      // The activity lock covers just the two timestamps and is released before the transport and
      // the transaction are touched.
      auto published = lockActivity();
      executingSince = stateChange = norda::DateTimeRuntime::currentTimestamp();
   }
   shutDownTransport();
   // Level 1 treats the external drop like a user's cancel, so canceledByUser is set as well.
   interruptExecution(lock, 1);
}

void ClientConnection::terminate(SerialLock& lock, const norda::LocalizedString& message) {
   // Work on the write buffer's memory in progress elsewhere: the next termination round comes back.
   if (!channel.writeBuffer.region.checkLock()) return;
   // Output waiting in the buffer is discarded before the error is appended, so the client need
   // not read the remaining rows to reach it.
   getWriteBuffer().dropUnsent(lock);
   interruptExecution(lock, 3);
   norda::RuntimeException error(norda::makeSqlstate("57P02"), norda::LocalizedString::fromText(message.original()));
   {
      Log log(Level::error, "connection-terminate", std::nullopt, &getLogContext());
      if (log.active) {
         log.writer().objectEntry("error-code");
         log.writer().stringValue(norda::toString(error.state));
         log.writer().objectEntry("error-msg");
         log.writer().stringValue(message.original());
      }
   }
   appendErrorResponse(lock, getWriteBuffer(), error);
   // Success does nothing on purpose: removing the connection is left to the registry. Only a
   // failed write drops it here.
   getWriteBuffer().flush(lock, makeContinuation("nop", [](SerialLock&) {}, [this](SerialLock& held) { drop(held); }),
      WriteBuffer::ThreadType::Multiplexer);
}

void ClientConnection::checkClientAlive(SerialLock& lock) {
   norda::Communicator& transport = getCommunicator();
   // A pending read or write fails by itself when the client vanishes, so a probe is needed only
   // while nothing is in flight, for instance during a long computation that sends no rows yet.
   bool explicitCheckRequired = !transport.isReadPending() && !transport.isWritePending() &&
      !transport.isCloseRequested() && !transport.isExclusiveUse();
   if (norda::logClientAliveChecks.get()) {
      Log log(Level::info, "client-alive-check", std::nullopt, &getLogContext());
      if (log.active) {
         log.writer().objectEntry("explicit-check-required");
         log.writer().boolValue(explicitCheckRequired);
      }
   }
   if (!explicitCheckRequired) return;
   // A harmless ParameterStatus; its write fails once the client is gone, and the failure drops.
   appendParameterStatus(lock, getWriteBuffer(), "alive", "?");
   getWriteBuffer().forceSending(lock);
}

void ClientConnection::logQueryRunningInfo(SerialLock&) {
   // An idle connection writes no record, although executingSince then still holds the time of its
   // last state change.
   if (!executing) return;
   uint64_t now = norda::DateTimeRuntime::currentTimestamp();
   // Clamped to 0 in case the clock reads earlier than the start; the unsigned difference would
   // otherwise wrap to a huge time and pass the threshold.
   uint64_t elapsed = now > executingSince ? now - executingSince : 0;
   // The threshold is in milliseconds and the timestamps in microseconds: 5000 becomes 5000000, so
   // a query is logged from 5 seconds on.
   if (elapsed < static_cast<uint64_t>(norda::troublesomeQueryExecutionThreshold.get().count()) * 1000) return;
   Log log(Level::info, "query-running-info", std::nullopt, &getLogContext());
   if (!log.active) return;
   auto& writer = log.writer();
   writer.objectEntry("current-elapsed");
   // Written in seconds: 7500000 microseconds appear as 7.5.
   writer.doubleValue(static_cast<double>(elapsed) / 1e6);
   // The statement is still running, so there are no final execution and CPU times to pass.
   writeExecutionStatistics(writer, std::nullopt, std::nullopt);
}

uint64_t ClientConnection::getUsedMemory() const {
   uint64_t used = 0;
   // A transaction may have no allocation context, and then adds nothing. The counters are read
   // one after the other while workers may be allocating, so the sum is a close estimate rather
   // than an exact figure.
   if (currentTransaction && currentTransaction->statistics.allocationContext)
      used += currentTransaction->statistics.allocationContext->memoryTracker->current.load();
   if (memoryRegion) used += memoryRegion->currentUsage();
   if (writeBufferRegion) used += writeBufferRegion->currentUsage();
   return used;
}

}
