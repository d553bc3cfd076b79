// The session of one client connection: its identifier, log context with the running request id, and its own setting values.
#pragma once

#include "infra/util/Log.hpp"
#include "rts/runtime/Session.hpp"

#include <any>
#include <cstdint>
#include <unordered_map>

namespace norda {

// Built by the connection with it; used under the connection's serial lock.
class ClientSession final : public Session {
   public:
   ClientSession(GlobalInfrastructure& infrastructure, uint64_t sessionId);

   GlobalInfrastructure& getGlobalInfrastructure() override { return infrastructure; }
   uint64_t getSessionId() const override { return sessionId; }
   // The session's own value when it holds one, else the global value.
   std::any getSettingValue(const SettingBase& setting) const override;
   const logging::LogContext& getLogContext() const override { return logContext; }

   // Gives the session its own value of a session-scoped setting; the value must have the
   // setting's type. A setting without session scope is refused (55P02).
   void setSettingValue(const SettingBase& setting, std::any value);
   // Starts a new request: the next request number becomes the log context's request id.
   void beginRequest();

   private:
   GlobalInfrastructure& infrastructure;
   uint64_t sessionId;
   uint64_t requestCounter = 0;
   logging::LogContext logContext;
   std::unordered_map<const SettingBase*, std::any> settingValues;
};

}
