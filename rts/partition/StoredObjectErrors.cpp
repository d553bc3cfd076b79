// The errors of a partition's stored objects.
#include "rts/partition/StoredObjectErrors.hpp"

#include "infra/util/LocalizedString.hpp"
#include "rts/partition/PartitionObjectStore.hpp"

#include <string>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/partition/Partition";
constexpr const char* blockModulePath = "rts/runtime/BlockPartition";

}

// The search for the id in the message keeps an error that already names the object from being
// wrapped again. The new exception starts out without the old one's detail and object fields, so
// both are copied over.
RuntimeException namingStoredObject(const ObjectStoreId& id, const RuntimeException& error) {
   const std::string name = id.to_string();
   if (error.state != makeSqlstate("XX001") || std::string(error.message.original()).find(name) != std::string::npos) return error;
   RuntimeException named(error.state, LocalizedString(modulePath, "object \"{0}\": {1}", name, error.message.original()));
   named.detail = error.detail;
   named.object = error.object;
   return named;
}

// Unlike namingStoredObject, this wraps an error of whatever state and keeps that state. An empty
// table name from the store selects the message without a table. The schema and table fields come
// from the lookup, not from the caught error, and are empty when the owner is unknown.
RuntimeException namingBlockColumn(const PartitionObjectStore& store, const ObjectStoreId& id, uint32_t j, const RuntimeException& error) {
   auto [schema, table] = store.findOwningTable(id);
   RuntimeException named(error.state,
      table.empty() ? LocalizedString(blockModulePath, "Cannot access compressed block attribute {0} (object \"{1}\"): {2}", uint64_t{j},
                         id.to_string(), error.message.original())
                    : LocalizedString(blockModulePath, "Cannot access compressed block attribute {0} of table \"{1}.{2}\" (object \"{3}\"): {4}",
                         uint64_t{j}, schema, table, id.to_string(), error.message.original()));
   named.detail = error.detail;
   named.object.schema = schema;
   named.object.table = table;
   return named;
}

}
