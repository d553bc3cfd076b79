// The name of a database file: its path and the storage provider that holds it.
#pragma once

#include <string>

namespace norda {

namespace logging {
class Log;
}

struct StorageIdentifier {
   // Both UTF-8.
   std::string path;
   std::string providerName;

   // "provider:path", or empty when both are empty.
   std::string toString() const;
   bool operator==(const StorageIdentifier&) const = default;
};

// Writes {"provider": ..., "path": ...} as the value of the entry just opened in an active record.
void writeStorageIdentifier(logging::Log& log, const StorageIdentifier& identifier);

}
