// Relation visibility and role names for the catalog functions of generated code, read in the catalog of the
// calling thread's session and transaction.
#include "cts/infra/CatalogFunctions.hpp"

#include "cts/infra/LockedSchemaEntries.hpp"
#include "cts/infra/OidTypes.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/infra/VirtualTable.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/OidRuntime.hpp"
#include "rts/runtime/RuntimeStringBuilder.hpp"
#include "rts/runtime/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <cstring>
#include <optional>

namespace norda {

namespace {

constexpr const char* modulePath = "cts/infra/CatalogFunctions";

Transaction& currentTransaction() {
   Transaction* transaction = Transaction::getCurrentTransaction();
   if (!transaction)
      throw RuntimeException(makeSqlstate("25P01"), LocalizedString(modulePath, "catalog functions need a current transaction"));
   return *transaction;
}

// The catalog of identifiers without bit 31: the first attached database's, else the built-in system catalog.
const Schema& mainCatalog(Session& session) {
   const auto& attached = session.getAttachedDatabases();
   if (attached.empty() || !attached.front().catalog) return Schema::getBuiltinSystemSchema();
   return static_cast<const Schema&>(*attached.front().catalog);
}

const Schema& catalogOf(Session& session, uint32_t oid) {
   return (oid & sessionOidBit) ? static_cast<const Schema&>(session.getSessionSchema()) : mainCatalog(session);
}

// The entry kind of a relation-like OID directory slot; none for the other kinds.
std::optional<SchemaEntryKind> relationKind(OidType type) {
   switch (type) {
      case OidType::Relation: return SchemaEntryKind::Table;
      case OidType::View: return SchemaEntryKind::View;
      case OidType::ExternalTable: return SchemaEntryKind::ExternalTable;
      default: return std::nullopt;
   }
}

// The identifier of the entry a lookup found, as the SQL surface shows it; none for a kind without one.
std::optional<uint32_t> identifierOf(const SchemaLookupResult& found, uint64_t visibility) {
   const auto* catalog = static_cast<const Schema*>(found.ns.catalog);
   const LatchableDroppableSchemaEntry* entry = catalog ? catalog->findLatchableEntry(found.entry.kind, static_cast<SchemaObjectId>(found.entry.id)) : nullptr;
   if (!entry || !entry->isVisible(visibility)) return std::nullopt;
   return OidRuntime::createQualifiedOId(catalog->isTransient(), entry->oid);
}

[[noreturn]] void throwMissing(TypeTag tag, const std::string& name) {
   switch (tag) {
      case TypeTag::RegClass: throw RuntimeException(makeSqlstate("42P01"), LocalizedString(modulePath, "table {0} does not exist", name));
      case TypeTag::RegType: throw RuntimeException(makeSqlstate("42704"), LocalizedString(modulePath, "type {0} does not exist", name));
      default: throw RuntimeException(makeSqlstate("42883"), LocalizedString(modulePath, "function {0} does not exist", name));
   }
}

}

uint32_t CatalogFunctions::resolveName(TypeTag tag, const std::string& namespaceName, const std::string& objectName) {
   Transaction& transaction = currentTransaction();
   SchemaSearchPath path(transaction.getSession());
   QualifiedNamespaceId ns = noQualifiedNamespace;
   if (!namespaceName.empty()) {
      ns = path.resolveNamespace({}, namespaceName);
      if (ns.id == noSchemaObjectId)
         throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "unknown schema '{0}'", namespaceName));
   }
   const NameClass names = tag == TypeTag::RegClass ? NameClass::Relation : tag == TypeTag::RegType ? NameClass::Type : NameClass::Function;
   const SchemaLookupResult found = path.lookup(ns, objectName, names);
   if (!found.found()) throwMissing(tag, objectName);
   switch (found.entry.kind) {
      case SchemaEntryKind::VirtualTable:
      case SchemaEntryKind::BuiltinFunction: return static_cast<uint32_t>(found.entry.id);
      case SchemaEntryKind::BuiltinType: return Type(static_cast<TypeTag>(found.entry.id), true).getPGType().oid;
      default: break;
   }
   const auto* catalog = static_cast<const Schema*>(found.ns.catalog);
   if (std::optional<uint32_t> oid = identifierOf(found, catalog ? catalog->getVisibility(transaction) : ~uint64_t{0})) return *oid;
   throwMissing(tag, objectName);
}

namespace {

// Whether the entry of the identifier's directory slot is the one its name finds along the path.
bool isFoundByName(Transaction& transaction, const Schema& catalog, OidReference reference, SchemaEntryKind kind, NameClass names) {
   const QualifiedSchemaEntryReference entry{kind, reference.id, &catalog};
   // Only an entry the statement holds is read: its name cannot change meanwhile.
   if (!Schema::hasLockedSchemaEntry(transaction, entry)) return false;
   const std::string name = Schema::getLockedSchemaEntry(transaction, entry)->name;
   const SchemaLookupResult found = SchemaSearchPath(transaction.getSession()).lookupAlongPath(name, names);
   return found.found() && found.ns.catalog == &catalog && found.entry.kind == kind && static_cast<SchemaObjectId>(found.entry.id) == reference.id;
}

// The name of the index with the identifier when the statement holds its table; none otherwise.
std::optional<std::string> indexNameOf(Transaction& transaction, const Schema& catalog, OidReference reference, uint32_t oid) {
   const QualifiedSchemaEntryReference entry{SchemaEntryKind::Table, reference.id, &catalog};
   if (!Schema::hasLockedSchemaEntry(transaction, entry)) return std::nullopt;
   const auto& table = static_cast<const Relation&>(*Schema::getLockedSchemaEntry(transaction, entry));
   const OId stored = oid & ~sessionOidBit;
   if (table.hasPrimaryKey() && table.primaryKey.oid == stored) return table.primaryKey.name;
   for (const Relation::Index& index : table.secondaryIndexes)
      if (index.oid == stored) return index.name;
   return std::nullopt;
}

// Whether an index's name finds its table's index along the path: index names are unique per namespace.
bool isIndexFoundByName(Transaction& transaction, const Schema& catalog, OidReference reference, uint32_t oid) {
   const std::optional<std::string> name = indexNameOf(transaction, catalog, reference, oid);
   if (!name) return false;
   const SchemaLookupResult found = SchemaSearchPath(transaction.getSession()).lookupAlongPath(*name, NameClass::Index);
   return found.found() && found.ns.catalog == &catalog && found.entry.kind == SchemaEntryKind::Index &&
      static_cast<SchemaObjectId>(found.entry.id) == reference.id;
}

}

namespace {

std::string quotedIfNeeded(const std::string& name) {
   bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
   for (char c : name) plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
   if (plain) return name;
   std::string quoted = "\"";
   for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
   return quoted + "\"";
}

}

std::string CatalogFunctions::writeName(TypeTag, uint32_t oid) {
   Transaction* transaction = Transaction::getCurrentTransaction();
   if (!transaction) return {};
   if (oid < firstCatalogOid) {
      const char* name = VirtualTable::getTableName(oid);
      return name ? quotedIfNeeded(name) : std::string();
   }
   const Schema& catalog = catalogOf(transaction->getSession(), oid);
   const OidReference reference = catalog.resolveOid(oid);
   const std::optional<SchemaEntryKind> kind = relationKind(reference.type);
   if (!kind) return {};
   const QualifiedSchemaEntryReference entry{*kind, reference.id, &catalog};
   if (!Schema::hasLockedSchemaEntry(*transaction, entry)) return {};
   const auto& relation = static_cast<const ScopedLatchableDroppableSchemaEntry&>(*Schema::getLockedSchemaEntry(*transaction, entry));
   const std::string name = quotedIfNeeded(relation.name);
   if (isFoundByName(*transaction, catalog, reference, *kind, NameClass::Relation)) return name;
   const auto& namespaces = catalog.getNamespaces();
   if (relation.parent >= namespaces.size()) return name;
   return quotedIfNeeded(namespaces[static_cast<SchemaObjectId>(relation.parent)].name) + "." + name;
}

bool CatalogFunctions::functionIsVisible(uint32_t oid) {
   if (oid < firstCatalogOid) return true;
   Transaction& transaction = currentTransaction();
   const Schema& catalog = catalogOf(transaction.getSession(), oid);
   const OidReference reference = catalog.resolveOid(oid);
   return reference.type == OidType::Function && isFoundByName(transaction, catalog, reference, SchemaEntryKind::Function, NameClass::Function);
}

bool CatalogFunctions::tableIsVisible(uint32_t oid) {
   Transaction& transaction = currentTransaction();
   Session& session = transaction.getSession();
   if (oid < firstCatalogOid) {
      const char* name = VirtualTable::getTableName(oid);
      if (!name) return false;
      return SchemaSearchPath(session).lookupAlongPath(name, NameClass::Relation).entry.kind == SchemaEntryKind::VirtualTable;
   }
   const Schema& catalog = catalogOf(session, oid);
   const OidReference reference = catalog.resolveOid(oid);
   if (reference.type == OidType::Index) return isIndexFoundByName(transaction, catalog, reference, oid);
   const std::optional<SchemaEntryKind> kind = relationKind(reference.type);
   return kind && isFoundByName(transaction, catalog, reference, *kind, NameClass::Relation);
}

RuntimeString CatalogFunctions::getUserById(StringAllocator* allocator, uint32_t oid, bool temporary) {
   Transaction& transaction = currentTransaction();
   Session& session = transaction.getSession();
   const Schema& catalog = mainCatalog(session);
   const OidReference reference = catalog.resolveOid(oid);
   if (reference.type != OidType::Role) return RuntimeString();
   const RoleEntry* role = catalog.findRole(static_cast<int32_t>(reference.id), &transaction);
   if (!role || role->name.empty()) return RuntimeString();
   RuntimeStringBuilder text(*allocator, role->name.size(), temporary);
   std::memcpy(text.data(), role->name.data(), role->name.size());
   return text.finish();
}

}
