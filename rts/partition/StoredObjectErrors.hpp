// The errors of a partition's stored objects: a damaged record inside an object names that object.
#pragma once

#include "infra/util/RuntimeException.hpp"
#include "rts/database/storage/ObjectStoreId.hpp"

namespace norda {

// The error raised while the object was read, naming the object when its message does not already (the
// object store's checksum errors do); errors other than XX001 are returned as they are.
RuntimeException namingStoredObject(const ObjectStoreId& id, const RuntimeException& error);

}
