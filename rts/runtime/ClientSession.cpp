// A client session's request counter and its session-scoped setting values.
#include "rts/runtime/ClientSession.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"

namespace norda {

ClientSession::ClientSession(GlobalInfrastructure& infrastructure, uint64_t sessionId)
   : infrastructure(infrastructure), sessionId(sessionId), logContext(sessionId, logging::LogContext::none, {}) {}

std::any ClientSession::getSettingValue(const SettingBase& setting) const {
   auto found = settingValues.find(&setting);
   return found != settingValues.end() ? found->second : setting.getAnyValue();
}

void ClientSession::setSettingValue(const SettingBase& setting, std::any value) {
   if (!setting.getOptions().has(SettingOptions::Session))
      throw RuntimeException(makeSqlstate("55P02"),
         LocalizedString("rts/runtime/Session", "setting '{0}' cannot be set for a session", std::string(setting.getName())));
   settingValues[&setting] = std::move(value);
}

void ClientSession::beginRequest() {
   logContext.requestId = ++requestCounter;
}

}
