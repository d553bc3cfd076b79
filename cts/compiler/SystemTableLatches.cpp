// Which catalog entries the statements reading system tables latch.
#include "cts/compiler/SystemTableLatches.hpp"

#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTable.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <mutex>

namespace norda {

namespace {

using Scope = VirtualTableBase::AccessScope;

// Collects shared latch requests for the catalog entries that a system table lists, chosen by the
// table's access scope. The entry point looks the table up and hands over to a walk over roles or
// over namespaces, the latter for the given catalog and for the session's own. Each walk asks its
// catalog for the transaction's visibility and appends only entries visible at that value. Nothing
// is latched here: the requests are added to the caller's list.
void addNamespaces(Transaction& transaction, const Schema& catalog, bool withMembers, std::vector<LatchRequest>& requests) {
   const uint64_t visibility = catalog.getVisibility(transaction);
   std::vector<SchemaObjectId> visible;
   {
      // The list lock covers only the gathering of visible ids. The name maps are walked after its
      // release, so the lock is not held during the member lookups.
      std::lock_guard guard(const_cast<Schema&>(catalog).getNamespaces().getListLock());
      const SchemaEntryStorage<Namespace>& namespaces = catalog.getNamespaces();
      for (uint64_t i = 0; i < namespaces.size(); ++i) {
         const Namespace& ns = namespaces[static_cast<SchemaObjectId>(i)];
         if (ns.id != noSchemaObjectId && ns.isVisible(visibility)) visible.push_back(static_cast<SchemaObjectId>(i));
      }
   }
   for (SchemaObjectId id : visible) {
      requests.push_back({{SchemaEntryKind::Namespace, id, &catalog}, LatchMode::Shared, visibility});
      if (!withMembers) continue;
      const Namespace& ns = catalog.getNamespaces()[id];
      auto addMember = [&](const std::string&, NamespaceEntryRef member) {
         const auto memberId = static_cast<SchemaObjectId>(member.id);
         const LatchableDroppableSchemaEntry* entry = catalog.findLatchableEntry(member.kind, memberId);
         // A member for which no latchable entry is found, or whose entry is invisible to the
         // transaction, adds no request.
         if (entry && entry->isVisible(visibility)) requests.push_back({{member.kind, memberId, &catalog}, LatchMode::Shared, visibility});
      };
      for (NameClass names : {NameClass::Relation, NameClass::Function, NameClass::Type}) ns.names(names).forEach(addMember);
   }
}

void addRoles(Transaction& transaction, const Schema& catalog, std::vector<LatchRequest>& requests) {
   const uint64_t visibility = catalog.getVisibility(transaction);
   const SchemaEntryStorage<Role>& roles = catalog.getRoles();
   for (uint64_t i = 0; i < roles.size(); ++i) {
      const Role& role = roles[static_cast<SchemaObjectId>(i)];
      // The slot number doubles as the role's id in the request.
      if (role.isVisible(visibility)) requests.push_back({{SchemaEntryKind::Role, static_cast<SchemaObjectId>(i), &catalog}, LatchMode::Shared, visibility});
   }
}

}

void addSystemTableLatchRequests(Transaction& transaction, const Schema& catalog, VirtualTableBase::Id id,
   std::vector<LatchRequest>& requests) {
   const VirtualTableBase* table = VirtualTable::findTable(id);
   if (!table) return;
   switch (table->getAccessScope()) {
      case Scope::None: return;
      case Scope::Roles: return addRoles(transaction, catalog, requests);
      case Scope::Namespaces:
      case Scope::NamespacesAndRelations: {
         const bool withMembers = table->getAccessScope() == Scope::NamespacesAndRelations;
         addNamespaces(transaction, catalog, withMembers, requests);
         const auto& session = static_cast<const Schema&>(transaction.getSession().getSessionSchema());
         // When the statement already works on the session's catalog, a second walk would request
         // each of its namespaces twice.
         if (&session != &catalog) addNamespaces(transaction, session, withMembers, requests);
         return;
      }
   }
}

}
