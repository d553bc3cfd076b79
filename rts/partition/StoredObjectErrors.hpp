// The errors of a partition's stored objects: a damaged record inside an object names that object.
#pragma once

#include "infra/util/RuntimeException.hpp"
#include "rts/database/storage/ObjectStoreId.hpp"

#include <cstdint>

namespace norda {

class PartitionObjectStore;

// The error raised while the object was read, naming the object when its message does not already (the
// object store's checksum errors do); errors other than XX001 are returned as they are.
RuntimeException namingStoredObject(const ObjectStoreId& id, const RuntimeException& error);

// The error met reading attribute j of a compressed block, whose column object is id: it names the attribute, the
// object and the owning table, which also fills its schema and table fields.
RuntimeException namingBlockColumn(const PartitionObjectStore& store, const ObjectStoreId& id, uint32_t j, const RuntimeException& error);

}
