// The JSON text of telemetry events: property keys, an event's properties, the envelope and the time text.
#include "infra/net/TelemetryEventData.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/JSONWriter.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace norda::telemetry {

// Builds the JSON text of an event in two stages. The typed add methods check and format a value,
// then pass it to appendMember(), which quotes the name and adds the pair to the growing member
// list; makeEventText() finally wraps that list in the envelope. Value text given to
// appendMember() has to be valid JSON already, as it is inserted unchanged. Running out of memory
// shows as false or an empty text, not as an exception.
bool EventData::appendMember(const std::string& name, const std::string& valueText) {
   try {
      std::string member;
      if (!properties.empty()) member += ",\n";
      member += JSONWriter::quote(name);
      member += ':';
      member += valueText;
      // Appending has the strong guarantee: on failure the properties stay as they were.
      properties += member;
      return true;
   } catch (const std::bad_alloc&) {
      return false;
   }
}

bool EventData::addString(const PropertyKey& key, const std::string& value) {
   // The limit applies to the raw bytes, before quoting adds escapes: with maxLength 64, 63 bytes
   // pass and 64 are refused.
   if (key.kind != 0 || value.size() >= key.maxLength) return false;
   try {
      return appendMember(key.name, JSONWriter::quote(value));
   } catch (const std::bad_alloc&) {
      return false;
   }
}

bool EventData::addCString(const PropertyKey& key, const char* value) {
   // Checks the length before a string is allocated for the copy. The value must not be null, as
   // strlen() reads it.
   if (key.kind != 0 || std::strlen(value) >= key.maxLength) return false;
   try {
      return addString(key, std::string(value));
   } catch (const std::bad_alloc&) {
      return false;
   }
}

bool EventData::addInt(const std::string& name, int32_t value) {
   char text[16];
   // Writes no terminator, hence the string built from the range. The longest value, -2147483648,
   // takes 11 of the 16 characters.
   auto end = std::to_chars(text, text + sizeof(text), value).ptr;
   try {
      return appendMember(name, std::string(text, end));
   } catch (const std::bad_alloc&) {
      return false;
   }
}

bool EventData::addDouble(const std::string& name, double value) {
   try {
      if (!std::isfinite(value)) return appendMember(name, "null");
      // Fixed notation of a finite double has at most 309 digits before the point.
      char text[400];
      // Gives 0.5 as 0.500000. The longest text, with sign, 309 digits, point and 6 decimals, has
      // 317 characters and fits.
      auto end = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6).ptr;
      return appendMember(name, std::string(text, end));
   } catch (const std::bad_alloc&) {
      return false;
   }
}

std::string makeEventText(const char* eventType, const char* serviceName, const char* pod, const char* hostName,
                          const EventData& data, std::optional<const char*> hostTimestamp) {
   try {
      const std::string& properties = data.getProperties();
      std::string text;
      // Only an estimate to save reallocations; a longer envelope still grows the text.
      text.reserve(properties.size() + 120);
      auto member = [&](const char* name, const char* value, bool first) {
         if (!first) text += ",\n";
         text += JSONWriter::quote(name);
         text += ':';
         text += JSONWriter::quote(value);
      };
      text += '{';
      member("type", eventType, true);
      member("service_name", serviceName, false);
      member("pod", pod, false);
      member("host_name", hostName, false);
      if (hostTimestamp) member("host_timestamp", *hostTimestamp, false);
      text += ",\n";
      text += JSONWriter::quote("properties");
      text += ":{";
      // Inserted without quoting, since these are finished members already separated by commas.
      text += properties;
      text += "}}";
      return text;
   } catch (const std::bad_alloc&) {
      return std::string();
   }
}

std::string formatTelemetryTimestamp(uint64_t timestamp) {
   // Cuts the microseconds to the whole second, as the fraction is appended separately: for a
   // timestamp ending in 123456 microseconds, the remainder 123456 / 1000 gives ",123 +0000".
   std::string text = DateTimeRuntime::timestampToString(timestamp / 1000000 * 1000000);
   char milliseconds[16];
   const int length = std::snprintf(milliseconds, sizeof(milliseconds), ",%03u +0000", static_cast<unsigned>(timestamp % 1000000 / 1000));
   text.append(milliseconds, static_cast<size_t>(length));
   return text;
}

}
