// What query execution asks of a client session: its infrastructure, identifier, settings and log context.
#pragma once

#include <any>
#include <cstdint>

namespace norda {

class GlobalInfrastructure;
class SettingBase;

namespace logging {
struct LogContext;
}

class Session {
   public:
   virtual ~Session() = default;

   virtual GlobalInfrastructure& getGlobalInfrastructure() = 0;
   virtual uint64_t getSessionId() const = 0;
   // The setting's value as the session sees it: its own override, else the global value.
   // Callers any_cast it to the setting's type.
   virtual std::any getSettingValue(const SettingBase& setting) const = 0;
   virtual const logging::LogContext& getLogContext() const = 0;
};

}
