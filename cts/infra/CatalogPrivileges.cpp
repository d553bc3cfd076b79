// The privilege and ownership checks of catalog objects.
#include "cts/infra/CatalogPrivileges.hpp"

#include "cts/infra/EntryForCall.hpp"
#include "cts/infra/LockedSchemaEntries.hpp"
#include "cts/infra/Namespace.hpp"
#include "cts/infra/Schema.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <vector>

namespace norda {

namespace {

constexpr uint32_t grantOptions(uint32_t privileges) { return privileges << 16; }
constexpr uint32_t full(uint32_t privileges) { return privileges | grantOptions(privileges); }

constexpr uint32_t tablePrivileges = InsertPrivilege | SelectPrivilege | UpdatePrivilege | DeletePrivilege |
   TruncatePrivilege | ReferencesPrivilege | TriggerPrivilege;
constexpr uint32_t databasePrivileges = CreatePrivilege | TemporaryPrivilege | ConnectPrivilege;
constexpr uint32_t namespacePrivileges = UsagePrivilege | CreatePrivilege;

// What the kind's owner and grants can give; zero for the kinds without an owner.
uint32_t kindPrivileges(SchemaEntryKind kind) {
   switch (kind) {
      case SchemaEntryKind::Database: return databasePrivileges;
      case SchemaEntryKind::Namespace: return namespacePrivileges;
      case SchemaEntryKind::Function:
      case SchemaEntryKind::UserDefinedAggregate: return ExecutePrivilege;
      case SchemaEntryKind::Table:
      case SchemaEntryKind::ExternalStream:
      case SchemaEntryKind::ExternalTable:
      case SchemaEntryKind::View:
      case SchemaEntryKind::Index:
      case SchemaEntryKind::Sequence: return tablePrivileges;
      default: return 0;
   }
}

// The owner and grants of an entry, read while it is latched (databases and namespaces are read
// from the catalog's own tables). Without mayLatch (the threads of a running query) an entry the statement does
// not hold is read under a latch tried for the call, and has no owner or grants while a writer holds it.
struct Ownership {
   int32_t owner = -1;
   bool permissionsSet = false;
   std::vector<RolePermissions> permissions;
};

Ownership readOwnership(Transaction& transaction, CatalogObject object, bool mayLatch = true) {
   Ownership result;
   auto take = [&](const SchemaEntry& entry) {
      result.owner = static_cast<int32_t>(entry.owner);
      result.permissionsSet = entry.permissionsSet;
      result.permissions = entry.permissions;
   };
   switch (object.kind) {
      case SchemaEntryKind::Database: take(object.catalog->getLogicalDatabase()); return result;
      case SchemaEntryKind::Namespace:
         if (object.id < object.catalog->getNamespaces().size())
            take(object.catalog->getNamespaces()[object.id]);
         return result;
      default: break;
   }
   if (kindPrivileges(object.kind) == 0 || static_cast<int32_t>(object.id) < 0) return result;
   // An index is owned through the table that holds it.
   SchemaEntryKind kind = object.kind == SchemaEntryKind::Index ? SchemaEntryKind::Table : object.kind;
   if (!mayLatch) {
      const EntryForCall entry(transaction, {kind, object.id, object.catalog}, false);
      if (entry.get()) take(*entry.get());
      return result;
   }
   auto latched = Schema::getLockedSchemaEntry(transaction, {kind, object.id, object.catalog});
   if (latched.get()) take(*latched.get());
   return result;
}

// Whose rights a check weighs: the superuser flag and the sorted roles the holder acts as.
struct Holder {
   bool superuser = false;
   DatabaseAttachment::RoleSet memberships;

   bool actsAs(int32_t role) const { return role >= 0 && std::binary_search(memberships.begin(), memberships.end(), role); }
};

Holder currentHolder(Transaction& transaction, const Schema& catalog) {
   Session& session = transaction.getSession();
   if (session.isSuperuser(catalog)) return {true, {}};
   return {false, session.getRoleMemberships(transaction, catalog)};
}

uint32_t grantedTo(Transaction& transaction, CatalogObject object, const Holder& holder, bool mayLatch = true) {
   switch (object.kind) {
      case SchemaEntryKind::VirtualTable: return SelectPrivilege;
      case SchemaEntryKind::BuiltinFunction: return ExecutePrivilege;
      case SchemaEntryKind::BuiltinType: return UsagePrivilege;
      default: break;
   }
   if (object.kind == SchemaEntryKind::Table && static_cast<int32_t>(object.id) < 0) return tablePrivileges;
   const uint32_t privileges = kindPrivileges(object.kind);
   if (holder.superuser) return full(privileges);
   Ownership ownership = readOwnership(transaction, object, mayLatch);
   const bool owner = holder.actsAs(ownership.owner);
   if (!ownership.permissionsSet) {
      if (owner) return full(privileges);
      if (object.kind == SchemaEntryKind::Database) return TemporaryPrivilege | ConnectPrivilege;
      if (privileges == ExecutePrivilege) return ExecutePrivilege;
      return 0;
   }
   uint32_t granted = owner ? grantOptions(privileges) : 0;
   // A role holds one grant per grantor.
   for (const RolePermissions& grant : ownership.permissions)
      if (holder.actsAs(static_cast<int32_t>(grant.role))) granted |= grant.permissions;
   return granted;
}

}

uint32_t heldPrivileges(Transaction& transaction, CatalogObject object) {
   return object.catalog ? grantedTo(transaction, object, currentHolder(transaction, *object.catalog))
                         : grantedTo(transaction, object, Holder{});
}

bool hasPrivileges(Transaction& transaction, CatalogObject object, uint32_t requested) {
   return (requested & heldPrivileges(transaction, object)) == requested;
}

bool hasPrivilegesSharingSession(Transaction& transaction, CatalogObject object, uint32_t requested) {
   Holder holder;
   if (object.catalog) {
      Session& session = transaction.getSession();
      holder.superuser = session.isSuperuser(*object.catalog);
      const int32_t role = session.getCurrentRoleId(*object.catalog);
      // A catalog the session has not attached gives no role at all, as the session's own memberships do.
      if (!holder.superuser && role >= 0) holder.memberships = DatabaseAttachment::collectRoleMemberships(object.catalog, role, transaction);
   }
   return (requested & grantedTo(transaction, object, holder, false)) == requested;
}

bool roleHasPrivileges(Transaction& transaction, CatalogObject object, int32_t roleId, uint32_t requested, bool mayLatch) {
   Holder holder;
   if (object.catalog) {
      const RoleEntry* role = roleId >= 0 ? object.catalog->findRole(roleId, &transaction) : nullptr;
      holder.superuser = role && role->superuser;
      holder.memberships = DatabaseAttachment::collectRoleMemberships(object.catalog, roleId, transaction);
   }
   return (requested & grantedTo(transaction, object, holder, mayLatch)) == requested;
}

bool isOwner(Transaction& transaction, CatalogObject object) {
   if (object.kind == SchemaEntryKind::Table && static_cast<int32_t>(object.id) < 0) return false;
   if (transaction.getSession().isSuperuser(*object.catalog)) return true;
   if (kindPrivileges(object.kind) == 0) return false;
   const int32_t owner = readOwnership(transaction, object).owner;
   return owner >= 0 && transaction.getSession().hasRole(*object.catalog, owner, transaction);
}

}
