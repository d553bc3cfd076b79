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

}

bool CatalogFunctions::tableIsVisible(uint32_t oid) {
   Transaction& transaction = currentTransaction();
   Session& session = transaction.getSession();
   SchemaSearchPath path(session);
   if (oid < firstCatalogOid) {
      const char* name = VirtualTable::getTableName(oid);
      if (!name) return false;
      return path.lookupAlongPath(name, NameClass::Relation).entry.kind == SchemaEntryKind::VirtualTable;
   }
   const Schema& catalog = catalogOf(session, oid);
   const OidReference reference = catalog.resolveOid(oid);
   const std::optional<SchemaEntryKind> kind = relationKind(reference.type);
   if (!kind) return false;
   const QualifiedSchemaEntryReference entry{*kind, reference.id, &catalog};
   // Only an entry the statement holds is read: its name cannot change meanwhile.
   if (!Schema::hasLockedSchemaEntry(transaction, entry)) return false;
   const std::string name = Schema::getLockedSchemaEntry(transaction, entry)->name;
   const SchemaLookupResult found = path.lookupAlongPath(name, NameClass::Relation);
   return found.found() && found.ns.catalog == &catalog && found.entry.kind == *kind &&
          static_cast<SchemaObjectId>(found.entry.id) == reference.id;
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
