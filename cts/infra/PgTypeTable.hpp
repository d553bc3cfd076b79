// The types the pg_type system table lists: one per PostgreSQL type identifier of the engine's basic types.
#pragma once

#include <cstdint>

namespace norda {

// Whether pg_type has a row of the identifier.
bool isListedTypeOid(uint32_t oid);

}
