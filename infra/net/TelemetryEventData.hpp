// The JSON text of telemetry events: property keys, an event's properties, the envelope and the time text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace norda::telemetry {

// The description of one property name, a global constant of the unit that uses it.
struct PropertyKey {
   std::string name;
   // Only keys of kind 0 take string values; every key of the system is of kind 0.
   int32_t kind = 0;
   // A string value must be shorter than this many bytes.
   uint64_t maxLength = 64;
};

// The properties of one event under construction: members separated by a comma and a line feed,
// without the enclosing braces. Every add returns true when the member was written; a refused or
// failed add leaves the properties as they were.
class EventData {
   public:
   virtual ~EventData() = default;

   // Refused when the key is not of kind 0 or the value is not shorter than its maxLength.
   bool addString(const PropertyKey& key, const std::string& value);
   bool addCString(const PropertyKey& key, const char* value);
   bool addInt(const std::string& name, int32_t value);
   // Six digits after the point, locale-independent; NaN and the infinities become null, so
   // that the text stays valid JSON.
   bool addDouble(const std::string& name, double value);

   const std::string& getProperties() const { return properties; }

   private:
   bool appendMember(const std::string& name, const std::string& valueText);

   std::string properties;
};

// The whole event: type, service_name, pod, host_name, host_timestamp when given, and
// properties, one member per line. Empty when memory runs out.
std::string makeEventText(const char* eventType, const char* serviceName, const char* pod, const char* hostName,
                          const EventData& data, std::optional<const char*> hostTimestamp);

// "YYYY-MM-DD hh:mm:ss,mmm +0000" of an engine timestamp (universal time).
std::string formatTelemetryTimestamp(uint64_t timestamp);

}
