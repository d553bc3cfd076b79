// What a new catalog starts with besides its namespaces and roles: its own database entry with
// the first OID, and the names the system namespaces offer (system tables, built-in functions,
// built-in types and the information schema's views).
#include "cts/infra/Schema.hpp"

#include "cts/infra/VirtualTable.hpp"
#include "cts/infra/VirtualTableBase.hpp"
#include "ir/BuiltinFunctionNames.hpp"

namespace norda {

namespace {

void addBuiltinFunctions(Namespace& ns, const BuiltinFunctionTable& table) {
   for (const auto& [functionName, code] : table)
      ns.functionNames.insert(functionName, {SchemaEntryKind::BuiltinFunction, static_cast<int32_t>(code)});
}

void addVirtualTables(Namespace& ns, VirtualTableBase::Home home) {
   for (const VirtualTableBase* table = VirtualTableBase::first(); table; table = table->getNext())
      if (table->getHome() == home)
         ns.relationNames.insert(table->getName(), {SchemaEntryKind::VirtualTable, static_cast<int32_t>(table->getId())});
}

}

void Schema::createOwnEntry() {
   // The entry stays dropped: the database is not an object any namespace names.
   logicalDatabase.oid = acquireOid(OidType::Other, 0);
   logicalDatabase.id = 0;
   logicalDatabase.owner = 0;
}

void Schema::buildPgCatalogNamespace(Namespace& ns) const {
   addVirtualTables(ns, VirtualTableBase::Home::PgCatalog);
   addBuiltinFunctions(ns, pgCatalogFunctionNames());
   for (const auto& [typeName, tag] : getBuiltinTypeNames())
      ns.typeNames.insert(std::string(typeName), {SchemaEntryKind::BuiltinType, static_cast<int32_t>(tag)});
}

void Schema::buildKorvaneNamespace(Namespace& ns) { addBuiltinFunctions(ns, calculationDialectFunctionNames()); }

void Schema::buildInformationSchemaNamespace(Namespace& ns) { addVirtualTables(ns, VirtualTableBase::Home::InformationSchema); }

}
