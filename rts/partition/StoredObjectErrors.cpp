// The errors of a partition's stored objects.
#include "rts/partition/StoredObjectErrors.hpp"

#include "infra/util/LocalizedString.hpp"

#include <string>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/partition/Partition";

}

RuntimeException namingStoredObject(const ObjectStoreId& id, const RuntimeException& error) {
   const std::string name = id.to_string();
   if (error.state != makeSqlstate("XX001") || std::string(error.message.original()).find(name) != std::string::npos) return error;
   RuntimeException named(error.state, LocalizedString(modulePath, "object \"{0}\": {1}", name, error.message.original()));
   named.detail = error.detail;
   named.object = error.object;
   return named;
}

}
