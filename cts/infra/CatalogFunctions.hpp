// The catalog functions generated code calls for the catalog listings clients send: whether a relation is
// found under its own name through the session's search path, and a role's name by its identifier.
#pragma once

#include "rts/runtime/RuntimeString.hpp"

#include <cstdint>

namespace norda {

class StringAllocator;

struct CatalogFunctions {
   // pg_table_is_visible: an identifier with bit 31 names an object of the session's own catalog, any other one
   // of the first attached database's catalog (the built-in system catalog without one). A table, view or
   // external table is visible when the statement holds its entry latched and looking its name up along the
   // search path finds that very entry; a system table when the lookup finds a system table. Anything else,
   // and an entry the statement did not latch, is not visible.
   static bool tableIsVisible(uint32_t oid);
   // pg_get_userbyid: the name of the role of that identifier in the first attached database's catalog; the
   // empty string when it names no role.
   static RuntimeString getUserById(StringAllocator* allocator, uint32_t oid, bool temporary);
};

}
