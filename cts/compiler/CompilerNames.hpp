// Name resolution the DDL compile routines share: objects, namespaces and roles named in a
// statement, looked up along the session's search path.
#pragma once

#include "cts/infra/SchemaSearchPath.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"

#include <vector>

namespace norda {

struct QualifiedName;

// The object of the name in the name class: in the namespace its schema part names, else along
// the path; not found when that namespace does not exist.
SchemaLookupResult lookupSchemaObject(const SchemaSearchPath& path, const QualifiedName& name, NameClass nameClass);
// The namespaces of schema names, in order; 3F000 "schema {0} does not exist" for one that does not resolve.
std::vector<QualifiedNamespaceId> resolveNamespaces(const SchemaSearchPath& path, const std::vector<QualifiedName>& names);
// The role of a role name (database alias, name); {null, -1} when there is none.
QualifiedSchemaObjectId<13> resolveRole(const SchemaSearchPath& path, const QualifiedName& name);
// 42939 for the PUBLIC pseudo-role (role 0): every role belongs to it, so no statement alters, renames or
// drops it.
void refusePublicRole(const QualifiedSchemaObjectId<13>& role, const char* statement);
// Roles sorted by catalog and id, each once.
void sortRoleReferences(std::vector<QualifiedSchemaObjectId<13>>& roles);
// 0A000 "GRANT/REVOKE statements across multiple databases are not supported."
[[noreturn]] void throwGrantAcrossDatabases();

}
