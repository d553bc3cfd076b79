// What query execution asks of a client session: its infrastructure, identifier, settings and log context.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>

namespace norda {

class GlobalInfrastructure;
class SettingBase;
template <class T>
class Setting;

namespace logging {
struct LogContext;
}

// The number of a client connection's session, unique in the process.
struct SessionId {
   uint64_t value = 0;
};

class Session {
   public:
   virtual ~Session() = default;

   virtual GlobalInfrastructure& getGlobalInfrastructure() = 0;
   virtual uint64_t getSessionId() const = 0;
   // The setting's value as the session sees it: its own override, else the global value.
   // Callers any_cast it to the setting's type.
   virtual std::any getSettingValue(const SettingBase& setting) const = 0;
   virtual const logging::LogContext& getLogContext() const = 0;

   // A setting's value as the session sees it; without a session, the global value.
   static bool getBoolSetting(const Session* session, const Setting<bool>& setting);
   static std::chrono::milliseconds getDurationSetting(const Session* session,
      const Setting<std::chrono::milliseconds>& setting);
   // The session of the calling thread's current transaction, or null.
   static Session* tryGetCurrent();
};

}
