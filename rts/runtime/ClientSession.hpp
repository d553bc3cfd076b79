// The session of one client connection: its identifier and log context with the running request id.
#pragma once

#include "infra/util/Log.hpp"
#include "rts/runtime/Session.hpp"

#include <cstdint>

namespace norda {

// Built by the connection with it; used under the connection's serial lock.
class ClientSession final : public Session {
   public:
   ClientSession(GlobalInfrastructure& infrastructure, uint64_t sessionId);

   GlobalInfrastructure& getGlobalInfrastructure() override { return infrastructure; }
   uint64_t getSessionId() const override { return sessionId; }
   const logging::LogContext& getLogContext() const override { return logContext; }

   // Starts a new request: the next request number becomes the log context's request id.
   void beginRequest();

   private:
   GlobalInfrastructure& infrastructure;
   uint64_t sessionId;
   uint64_t requestCounter = 0;
   logging::LogContext logContext;
};

}
