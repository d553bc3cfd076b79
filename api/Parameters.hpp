// The ordered name/value set that carries instance and connection parameters.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace nordaapi {

class Parameters {
   public:
   using Map = std::map<std::string, std::string>;

   // The validating set: names without '-' or capital letters, an "endpoint" of parsable
   // descriptors, the one supported result format and log configuration. Throws nordaapi::Error
   // and leaves the set unchanged on failure.
   void set(const std::string& name, const std::string& value);
   // Empty when absent.
   std::string get(const std::string& name) const;
   bool contains(const std::string& name) const { return entries.count(name) != 0; }
   void erase(const std::string& name) { entries.erase(name); }
   const Map& all() const { return entries; }

   static Parameters instanceDefaults();
   static Parameters connectionDefaults(const std::optional<std::string>& endpoint);

   private:
   Map entries;
};

// The instance parameters the library consumes itself and never passes to the server.
enum class ClientSideParameter { DomainSocketDir = 0, CaptureOutputStreams = 1, UseTcpPort = 2 };
const std::string& clientSideParameterName(ClientSideParameter which);
bool isClientSideParameter(const std::string& name);

// The default log configuration, the only non-empty value "log_config" accepts.
extern const char* const defaultLogConfig;

}

// The C handle owns exactly one set.
struct norda_parameters {
   nordaapi::Parameters parameters;
};
