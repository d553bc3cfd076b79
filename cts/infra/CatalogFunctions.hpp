// The catalog functions generated code calls for the catalog listings clients send: whether a relation is
// found under its own name through the session's search path, a role's name by its identifier, the
// identifiers of relations, functions and types by their names for the casts of text into regclass and its kin,
// and the privilege inquiries (has_table_privilege and its kin).
#pragma once

#include "rts/types/Type.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norda {

class StringAllocator;
class Transaction;

enum class PrivilegeObjectKind : uint8_t { Database = 0, Function = 1, Schema = 2, Table = 3 };

// A role or an object, by name or by identifier.
struct PrivilegeName {
   bool byName = false;
   std::string name;
   uint32_t oid = 0;
};

// What has_table_privilege and its kin ask.
struct PrivilegeInquiry {
   PrivilegeObjectKind kind = PrivilegeObjectKind::Table;
   // The current role when absent. A name that names no role is 42704; an identifier that names none holds
   // what PUBLIC holds.
   std::optional<PrivilegeName> role;
   // A table by its possibly qualified name (42P01), a function by its name with or without its argument list
   // (42883), a schema (3F000) or a database (3D000) by its exact name.
   PrivilegeName object;
   // Privilege names separated by commas, each with an optional WITH GRANT OPTION, in any case; 22023 for a
   // name the kind does not know.
   std::string_view privileges;
   // Whether the inquiry may latch entries the statement has not latched and fill the session's caches: at
   // analysis, not in generated code, whose workers share the statement's latches and the session.
   bool mayLatch = false;
};

// The arguments of a privilege inquiry as generated code passes them: the role and the object as text or as
// identifier, the privileges as text.
struct PrivilegeArguments {
   RuntimeString role;
   RuntimeString object;
   RuntimeString privileges;
   uint32_t roleOid;
   uint32_t objectOid;
   // A PrivilegeObjectKind.
   uint32_t kind;
   // privilegeRoleGiven, privilegeRoleByName, privilegeObjectByName.
   uint32_t flags;
};
static_assert(sizeof(PrivilegeArguments) == 64);
inline constexpr uint32_t privilegeRoleGiven = 1, privilegeRoleByName = 2, privilegeObjectByName = 4;

struct CatalogFunctions {
   // pg_table_is_visible: an identifier with bit 31 names an object of the session's own catalog, any other one
   // of the first attached database's catalog (the built-in system catalog without one). A table, view or
   // external table is visible when looking its name up along the search path finds that very entry (read under
   // the statement's latch, else under one tried for the call, see EntryForCall); a system table, also under the
   // OID pg_class lists a system view by, when the lookup finds a system table. Anything else, and an entry a
   // writer holds meanwhile, is not visible.
   static bool tableIsVisible(uint32_t oid);
   // pg_function_is_visible: a built-in function always (pg_catalog is searched first); a user function as a
   // table is, looked up among the functions.
   static bool functionIsVisible(uint32_t oid);
   // pg_type_is_visible: every built-in type pg_type lists (pg_catalog is searched first), and a user-defined type
   // or its array when the search path finds the type under its name; any other identifier is not visible.
   static bool typeIsVisible(uint32_t oid);
   // pg_tablespace_location: the engine's tablespaces (pg_default, pg_global) and a database's default (0) lie in
   // the database file, with no folder of their own: the empty text. 58P01 for an identifier of no tablespace.
   static RuntimeString tablespaceLocation(uint32_t oid);
   // The same in the given transaction; mayLatch (analysis of a constant identifier) latches the entry the
   // identifier names instead of finding it invisible.
   static bool tableIsVisibleIn(Transaction& transaction, uint32_t oid, bool mayLatch);
   static bool functionIsVisibleIn(Transaction& transaction, uint32_t oid, bool mayLatch);
   // pg_get_userbyid: the name of the role of that identifier in the first attached database's catalog; the
   // empty string when it names no role.
   static RuntimeString getUserById(StringAllocator* allocator, uint32_t oid, bool temporary);
   // pg_get_indexdef(index, column, pretty): the name of the index's key column of that position from 1, quoted
   // where an identifier needs quotes, empty for a position outside the key; the null marker for position 0 (the
   // definition, which is not kept) and an identifier of no index the call can read. The name is allocated to
   // outlive the tuple.
   static RuntimeString getIndexColumn(StringAllocator* allocator, uint32_t oid, int32_t column);
   // col_description(relation, column): the comment on the column of that number from 1 of a table, view or
   // external table the call can read; the null marker for a column without one, a number outside the
   // relation and an identifier of anything else. The text is allocated to outlive the tuple.
   static RuntimeString getColumnDescription(StringAllocator* allocator, uint32_t oid, int32_t column);
   // The identifier a name gives for regclass (a relation: a system table's id, else the entry's identifier),
   // regproc and regprocedure (a user function's identifier; a built-in function's own, 1 + its category x 256 +
   // its number, below the catalogs' identifiers) or regtype (a built-in type's PostgreSQL OID, a user-defined type's OID
   // as its values carry it on the wire: 10000 + 2 x its number; the array of either for a name with bounds, "int4[]",
   // or with an underscore, "_int4"; a modifier is dropped and names of several words are read), looked
   // up in the namespace when one is named (22P02 "unknown schema" when it does not exist), else along the search
   // path. 42P01, 42883 and 42704 when the relation, function or type does not exist. A relation is noted in the
   // thread's open ResolvedRelations, for its statement to latch.
   static uint32_t resolveName(TypeTag tag, const std::string& namespaceName, const std::string& objectName);
   // The regclass text of a relation: a system table's name (also under its pg_class OID); a table's, view's or external table's name, qualified
   // with its namespace's when the search path finds another relation under it first, each part in double quotes
   // unless it is lower-case letters, digits (not first) and underscores. Empty for anything else and for an
   // entry a writer holds meanwhile; a compilation (a ResolvedRelations open) latches the entry for the call, a
   // running query reads one its statement did not latch under a latch tried for the call.
   // The regproc text of a function's identifier: a built-in function's name (the least of the names that share
   // it), qualified with pg_catalog when the path finds another function first; a user function's, qualified as a
   // relation's is, but quoted only where regproc input would not read it back.
   // The regtype text of a user-defined type's OID (odd for its array, written with "[]"): its name, qualified
   // likewise; empty when no visible type has it.
   static std::string writeName(TypeTag tag, uint32_t oid);
   // Notes the relation of a regclass value a compilation meets as a constant (a parameter's value compiled in) in
   // the thread's open ResolvedRelations, for its statement to latch and its text to name; nothing for a system
   // table, an OID of no relation the transaction sees, or without an open collection.
   static void noteRelationOf(uint32_t oid);
   // The type a user-defined type's OID names in the transaction's catalog: its enum or composite type, the array
   // of it for an odd OID; none when no visible type has the OID.
   static std::optional<Type> userTypeOf(Transaction& transaction, uint32_t oid);
   // Whether any listed privilege is held; none where the identifier names no object of the kind that may be
   // read (SQL NULL).
   static std::optional<bool> inquirePrivilege(Transaction& transaction, const PrivilegeInquiry& inquiry);
   // The inquiry of generated code, in the calling thread's transaction: 1 held, 0 not, 2 for NULL.
   static int32_t hasPrivilege(const PrivilegeArguments* arguments);
};

}
