// A client connection's transport watch, its drop and its termination.
#include "tools/nordad/ClientConnection.hpp"

#include "infra/net/Communicator.hpp"
#include "infra/net/Continuation.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "tools/nordad/ServerInfo.hpp"

namespace server {

namespace {

using norda::logging::Level;
using norda::logging::Log;

// The guard of a continuation step: the connection's serial lock, held while the step runs.
class SerialGuard final : public norda::Continuation::ContinuationGuard {
   public:
   explicit SerialGuard(std::mutex& mutex) : lock(mutex) {}
   SerialLock lock;
};

// A step of the connection, run under its serial lock.
class SerialFunction final : public norda::Continuation::ProtectedFunction {
   public:
   SerialFunction(std::mutex& mutex, std::function<void(SerialLock&)> function)
      : mutex(mutex), function(std::move(function)) {}
   void run(norda::Continuation::ContinuationGuard& guard) override {
      function(static_cast<SerialGuard&>(guard).lock);
   }
   std::unique_ptr<norda::Continuation::ContinuationGuard> createGuard() override {
      return std::make_unique<SerialGuard>(mutex);
   }

   private:
   std::mutex& mutex;
   std::function<void(SerialLock&)> function;
};

}

ClientConnection::ClientConnection(ServerInfo& serverInfo, uint32_t slotIndex, uint32_t secret,
   std::unique_ptr<norda::Communicator> communicator, uint64_t connectionNumber, std::mutex* slotMutex)
   : serverInfo(serverInfo), slotIndex(slotIndex), secret(secret), connectionNumber(connectionNumber),
     slotMutex(slotMutex), logContext(norda::logging::LogContext::none, connectionNumber, std::string()),
     communicator(std::move(communicator)) {}

ClientConnection::~ClientConnection() = default;

void ClientConnection::start(SerialLock&) {
   readNext();
}

void ClientConnection::readNext() {
   norda::Continuation continuation(
      std::make_unique<SerialFunction>(*slotMutex, [this](SerialLock&) { readNext(); }),
      std::make_unique<SerialFunction>(*slotMutex, [this](SerialLock& lock) { closed(lock); }),
      "handleStartupHeader", logContext, serverInfo.getContinuationContext());
   communicator->asyncRead(&scratch, 1, std::move(continuation));
}

void ClientConnection::closed(SerialLock& lock) {
   { Log log(Level::info, "connection-closed", std::nullopt, &logContext); }
   // Deletes this object; nothing of it may be touched afterwards.
   serverInfo.closeConnection(lock, *this);
}

void ClientConnection::scheduleDrop(SerialLock&) {
   {
      Log log(Level::info, "connection-drop-scheduled", std::nullopt, &logContext);
      if (log.active) {
         log.writer().objectEntry("source");
         log.writer().stringValue("external");
      }
   }
   try {
      communicator->requestClose();
   } catch (const std::system_error&) {
      // The transport is going away either way; its pending read ends the connection.
   }
}

void ClientConnection::terminate(SerialLock&, const norda::LocalizedString& message) {
   {
      Log log(Level::error, "connection-terminate", std::nullopt, &logContext);
      if (log.active) {
         log.writer().objectEntry("error-code");
         log.writer().stringValue(norda::toString(norda::makeSqlstate("57P02")));
         log.writer().objectEntry("error-msg");
         log.writer().stringValue(message.original());
      }
   }
   try {
      communicator->requestClose();
   } catch (const std::system_error&) {
      // Terminating must go on with the other connections.
   }
}

}
