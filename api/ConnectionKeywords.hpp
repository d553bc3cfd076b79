// Translating a connection parameter set into the protocol client's keywords and start-up options.
#pragma once

#include "api/Parameters.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace nordaapi {

// Owns keyword and value texts and the two null-terminated pointer arrays into them.
class ConnectionKeywords {
   public:
   explicit ConnectionKeywords(std::vector<std::pair<std::string, std::string>> pairs);
   ConnectionKeywords(ConnectionKeywords&&) = default;
   ConnectionKeywords& operator=(ConnectionKeywords&&) = default;

   const char* const* keywords() const { return keywordPointers.data(); }
   const char* const* values() const { return valuePointers.data(); }
   const std::vector<std::pair<std::string, std::string>>& pairs() const { return texts; }

   private:
   // Moving a vector keeps its elements' addresses, so the pointers stay valid.
   std::vector<std::pair<std::string, std::string>> texts;
   std::vector<const char*> keywordPointers;
   std::vector<const char*> valuePointers;
};

// "endpoint" becomes "host" and "port", a database path a JSON database list, and every name that
// is no protocol keyword an item of "options" under its server name. The set is not changed.
ConnectionKeywords toConnectionKeywords(const Parameters& parameters);
// The host and port lists of a comma-separated list of descriptors, one item per descriptor.
std::pair<std::string, std::string> endpointHostsAndPorts(const std::string& endpoint);
// Pairs of an options string; values stay as written (quotes and escapes kept).
std::map<std::string, std::string> parseOptionsString(const std::string& options);
// The alias of a database file: the file name without its last extension (a leading '.' is none).
std::string databaseAliasOf(const std::string& path);
// The set as JSON for the log, passwords and encryption keys masked.
std::string sanitizedParametersJson(const Parameters& parameters);

}
