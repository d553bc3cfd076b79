// The text and log forms of storage identifiers.
#include "rts/database/storage/StorageIdentifier.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

namespace norda {

// Renders an identifier as one string for messages, or as a two-field object inside a log record.
std::string StorageIdentifier::toString() const {
   // Only two empty parts give an empty string; path "a.db" without a provider yields ":a.db".
   if (path.empty() && providerName.empty()) return {};
   return providerName + ":" + path;
}

void writeStorageIdentifier(logging::Log& log, const StorageIdentifier& identifier) {
   logging::beginObject(log);
   log.writer().objectEntry("provider");
   log.writer().stringValue(identifier.providerName);
   log.writer().objectEntry("path");
   log.writer().stringValue(identifier.path);
   logging::endObject(log);
}

}
