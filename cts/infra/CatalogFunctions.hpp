// The catalog functions generated code calls for the catalog listings clients send: whether a relation is
// found under its own name through the session's search path, a role's name by its identifier, and the
// identifiers of relations, functions and types by their names for the casts of text into regclass and its kin.
#pragma once

#include "cts/codegen/types/Type.hpp"
#include "rts/runtime/RuntimeString.hpp"

#include <cstdint>
#include <string>

namespace norda {

class StringAllocator;

struct CatalogFunctions {
   // pg_table_is_visible: an identifier with bit 31 names an object of the session's own catalog, any other one
   // of the first attached database's catalog (the built-in system catalog without one). A table, view or
   // external table is visible when the statement holds its entry latched and looking its name up along the
   // search path finds that very entry; a system table when the lookup finds a system table. Anything else,
   // and an entry the statement did not latch, is not visible.
   static bool tableIsVisible(uint32_t oid);
   // pg_function_is_visible: a built-in function always (pg_catalog is searched first); a user function as a
   // table is, looked up among the functions.
   static bool functionIsVisible(uint32_t oid);
   // pg_get_userbyid: the name of the role of that identifier in the first attached database's catalog; the
   // empty string when it names no role.
   static RuntimeString getUserById(StringAllocator* allocator, uint32_t oid, bool temporary);
   // The identifier a name gives for regclass (a relation: a system table's id, else the entry's identifier),
   // regproc and regprocedure (a function) or regtype (a built-in type's PostgreSQL OID, else the entry's), looked
   // up in the namespace when one is named (22P02 "unknown schema" when it does not exist), else along the search
   // path. 42P01, 42883 and 42704 when the relation, function or type does not exist.
   static uint32_t resolveName(TypeTag tag, const std::string& namespaceName, const std::string& objectName);
   // The regclass text of a relation: a system table's name; a table's, view's or external table's name, qualified
   // with its namespace's when the search path finds another relation under it first, each part in double quotes
   // unless it is lower-case letters, digits (not first) and underscores. Empty for anything else and for an
   // entry the statement did not latch.
   static std::string writeName(TypeTag tag, uint32_t oid);
};

}
