// The privilege and ownership checks of catalog objects.
#include "cts/semana/CatalogPrivileges.hpp"

#include "cts/infra/LockedSchemaEntries.hpp"
#include "cts/infra/Namespace.hpp"
#include "cts/infra/Schema.hpp"
#include "rts/runtime/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <vector>

namespace norda {

namespace {

// Grant options sit 16 bits above their privileges, so a privilege bit must fit in the low half:
// 0x2 has its option at 0x20000. A caller asks for the right to grant by setting the upper bit in
// its request.
constexpr uint32_t grantOptions(uint32_t privileges) { return privileges << 16; }
constexpr uint32_t full(uint32_t privileges) { return privileges | grantOptions(privileges); }

constexpr uint32_t tablePrivileges = InsertPrivilege | SelectPrivilege | UpdatePrivilege | DeletePrivilege |
   TruncatePrivilege | ReferencesPrivilege | TriggerPrivilege;
constexpr uint32_t databasePrivileges = CreatePrivilege | TemporaryPrivilege | ConnectPrivilege;
constexpr uint32_t namespacePrivileges = UsagePrivilege | CreatePrivilege;

// What the kind's owner and grants can give; zero for the kinds without an owner.
uint32_t kindPrivileges(SchemaEntryKind kind) {
   // The zero for other kinds is also a test: readOwnership then looks up no entry and isOwner
   // denies everyone but superusers. A kind added here must therefore have a schema entry that
   // readOwnership can fetch.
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
// from the catalog's own tables).
struct Ownership {
   // Stays -1 when no entry was read, which holdsRightsOf turns into "not the owner".
   int32_t owner = -1;
   // False means the kind's default rights apply. True with an empty list means that nothing is
   // granted beyond the owner's grant options.
   bool permissionsSet = false;
   // Must be sorted by role, as hasPrivileges searches it by bisection.
   std::vector<RolePermissions> permissions;
};

// Copies the fields out, so the result stays usable after the latched entry goes out of scope at
// return.
Ownership readOwnership(Transaction& transaction, CatalogObject object) {
   Ownership result;
   auto take = [&](const SchemaEntry& entry) {
      result.owner = static_cast<int32_t>(entry.owner);
      result.permissionsSet = entry.permissionsSet;
      result.permissions = entry.permissions;
   };
   switch (object.kind) {
      case SchemaEntryKind::Database: take(object.catalog->getLogicalDatabase()); return result;
      case SchemaEntryKind::Namespace:
         // An id past the end leaves the result without an owner or permissions.
         if (object.id < object.catalog->getNamespaces().size())
            take(object.catalog->getNamespaces()[object.id]);
         return result;
      default: break;
   }
   // Ids that are negative as signed numbers are not looked up; hasPrivileges and isOwner handle
   // such tables before they come here.
   if (kindPrivileges(object.kind) == 0 || static_cast<int32_t>(object.id) < 0) return result;
   // An index is owned through the table that holds it.
   SchemaEntryKind kind = object.kind == SchemaEntryKind::Index ? SchemaEntryKind::Table : object.kind;
   // The id is passed on unchanged, so for an index it is looked up as a table's id.
   auto latched = Schema::getLockedSchemaEntry(transaction, {kind, object.id, object.catalog});
   // When no entry is found the result keeps its defaults, and nobody but a superuser counts as
   // owner.
   if (latched.get()) take(*latched.get());
   return result;
}

bool holdsRightsOf(Transaction& transaction, const Schema& catalog, int32_t role) {
   return role >= 0 && transaction.getSession().hasRole(catalog, role, transaction);
}

}

// Collects everything the session may do with the object into one mask, then requires all
// requested bits to be in it.
bool hasPrivileges(Transaction& transaction, CatalogObject object, uint32_t requested) {
   uint32_t granted = 0;
   switch (object.kind) {
      case SchemaEntryKind::VirtualTable: granted = SelectPrivilege; break;
      case SchemaEntryKind::BuiltinFunction: granted = ExecutePrivilege; break;
      case SchemaEntryKind::BuiltinType: granted = UsagePrivilege; break;
      default: {
         // Tested before the superuser check, so on these tables even a superuser gets no grant
         // options.
         if (object.kind == SchemaEntryKind::Table && static_cast<int32_t>(object.id) < 0) {
            granted = tablePrivileges;
            break;
         }
         uint32_t privileges = kindPrivileges(object.kind);
         Session& session = transaction.getSession();
         // Superusers are answered without reading, and so without latching, the entry.
         if (session.isSuperuser(*object.catalog)) {
            granted = full(privileges);
            break;
         }
         Ownership ownership = readOwnership(transaction, object);
         bool owner = holdsRightsOf(transaction, *object.catalog, ownership.owner);
         // Without explicit permissions the owner gets everything. Others may connect to a
         // database and create temporary objects in it, or execute a function; on other kinds they
         // get nothing.
         if (!ownership.permissionsSet) {
            if (owner) granted = full(privileges);
            else if (object.kind == SchemaEntryKind::Database) granted = TemporaryPrivilege | ConnectPrivilege;
            else if (privileges == ExecutePrivilege) granted = ExecutePrivilege;
            if (owner && privileges == ExecutePrivilege) granted = full(ExecutePrivilege);
            break;
         }
         // Once permissions are set, ownership alone gives just the grant options. An owner whose
         // own SELECT is not in the list cannot read the table but can still grant SELECT.
         if (owner) granted = grantOptions(privileges);
         // Rights add up over the session's roles: SELECT through one and INSERT through another
         // satisfy a request for both.
         for (int32_t role : session.getRoleMemberships(transaction, *object.catalog)) {
            auto grant = std::lower_bound(ownership.permissions.begin(), ownership.permissions.end(),
               static_cast<uint32_t>(role), [](const RolePermissions& entry, uint32_t id) { return entry.role < id; });
            // The search stops at the first role not below the one sought. With entries for 3 and
            // 7, role 5 lands on 7, which must not count.
            if (grant != ownership.permissions.end() && grant->role == static_cast<uint32_t>(role))
               granted |= grant->permissions;
         }
      }
   }
   return (requested & granted) == requested;
}

bool isOwner(Transaction& transaction, CatalogObject object) {
   // These tables belong to nobody, not even to a superuser, so this test must come first.
   if (object.kind == SchemaEntryKind::Table && static_cast<int32_t>(object.id) < 0) return false;
   // Comes before the kind test, so a superuser also passes for kinds that have no owner.
   if (transaction.getSession().isSuperuser(*object.catalog)) return true;
   if (kindPrivileges(object.kind) == 0) return false;
   return holdsRightsOf(transaction, *object.catalog, readOwnership(transaction, object).owner);
}

}
