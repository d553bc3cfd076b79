// Name resolution shared by the DDL compile routines.
#include "cts/compiler/CompilerNames.hpp"

#include "cts/infra/Schema.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

#include <algorithm>
#include <tuple>

namespace norda {

// Turns the names written in DDL statements into catalog ids and keeps lists of roles in one
// canonical order. A namespace or role counts as resolved only with both a catalog and an id other
// than noSchemaObjectId. What a miss means differs: object and role lookups return an empty result
// for the caller to judge, while resolveNamespaces throws.
SchemaLookupResult lookupSchemaObject(const SchemaSearchPath& path, const QualifiedName& name, NameClass nameClass) {
   QualifiedNamespaceId explicitNamespace = noQualifiedNamespace;
   if (!name.database.empty() || !name.schema.empty()) {
      explicitNamespace = path.resolveNamespace(name.database, name.schema);
      if (!explicitNamespace.catalog || explicitNamespace.id == noSchemaObjectId) return {};
   }
   return path.lookup(explicitNamespace, name.name, nameClass);
}

std::vector<QualifiedNamespaceId> resolveNamespaces(const SchemaSearchPath& path, const std::vector<QualifiedName>& names) {
   std::vector<QualifiedNamespaceId> resolved;
   for (const QualifiedName& name : names) {
      QualifiedNamespaceId ns = path.resolveNamespace(name.database, name.schema);
      // The first name that fails ends the call, so a returned list matches names entry by entry,
      // duplicates included.
      if (!ns.catalog || ns.id == noSchemaObjectId) RuntimeException::throwSchemaDoesNotExistException(name.toString());
      resolved.push_back(ns);
   }
   return resolved;
}

QualifiedSchemaObjectId<13> resolveRole(const SchemaSearchPath& path, const QualifiedName& name) {
   QualifiedRoleId role = path.resolveRole(name.database, name.name);
   if (!role.schema || role.id == noSchemaObjectId) return {nullptr, noSchemaObjectId};
   return {role.schema, role.id};
}

void refusePublicRole(const QualifiedSchemaObjectId<13>& role, const char* statement) {
   // The catalog test keeps a role that was not found out of this refusal; the caller has to
   // handle that case.
   if (role.catalog && role.id == 0)
      throw RuntimeException(makeSqlstate("42939"), LocalizedString("cts/compiler/Compiler", "cannot use the PUBLIC pseudo-role in {0}", statement));
}

void sortRoleReferences(std::vector<QualifiedSchemaObjectId<13>>& roles) {
   // The order follows catalog addresses, so it holds within one process but not from one run to
   // the next.
   auto key = [](const QualifiedSchemaObjectId<13>& role) { return std::make_tuple(reinterpret_cast<uintptr_t>(role.catalog), role.id); };
   std::sort(roles.begin(), roles.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
   // std::unique drops only adjacent equals and therefore needs the sort above: ids 7, 3, 7 of one
   // catalog become 3, 7.
   roles.erase(std::unique(roles.begin(), roles.end(), [&](const auto& a, const auto& b) { return key(a) == key(b); }),
      roles.end());
}

void throwGrantAcrossDatabases() {
   ASTHelper::throwFeatureNotSupported(
      LocalizedString("cts/compiler/Compiler", "GRANT/REVOKE statements across multiple databases are not supported."));
}

}
