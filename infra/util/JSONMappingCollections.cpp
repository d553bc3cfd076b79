// Errors of the collection mappings.
#include "infra/util/JSONMappingCollections.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/LocalizedString.hpp"

namespace norda::json {

// Raises the error for a repeated key while a collection is read. It names the key if the node has
// one, so an array element gets the plain message.
void throwDuplicateEntry(const JSONNode& entry) {
   constexpr const char* modulePath = "norda/infra/util/JSONMappingCollections";
   if (!entry.key.empty()) throw JSONException(LocalizedString(modulePath, "duplicate entry with key '{0}'", entry.key));
   throw JSONException(LocalizedString(modulePath, "duplicate entry"));
}

}
