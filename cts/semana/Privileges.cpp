// The privilege check of catalog objects against the session's current role and its memberships.
#include "cts/semana/Privileges.hpp"

#include "cts/infra/Schema.hpp"
#include "rts/runtime/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda {

// Goes from the widest right to the narrowest: superuser, owner, the default for an entry without
// grants, and last the union of the matching grants.
bool hasPrivileges(Transaction& transaction, const RuntimeQualifiedSchemaObjectId& object, uint32_t bits) {
   Session& session = transaction.getSession();
   if (session.isSuperuser(*object.schema)) return true;
   auto entry = Schema::getLockedSchemaEntry(transaction, {object.kind, object.id, object.schema});
   int32_t currentRole = session.getCurrentRoleId(*object.schema);
   // The -1 is excluded before the cast, which would turn it into 4294967295 and compare that as
   // an owner.
   if (currentRole != -1 && entry->owner == static_cast<uint32_t>(currentRole)) return true;
   if (!entry->permissionsSet) {
      bool functionLike = object.kind == SchemaEntryKind::Function || object.kind == SchemaEntryKind::UserDefinedAggregate;
      // Asking for execute and select, 130, leaves 2 after masking and is refused.
      return functionLike && (bits & ~privilege::execute) == 0;
   }
   const auto& roles = session.getRoleMemberships(transaction, *object.schema);
   uint32_t held = 0;
   // The binary search needs the memberships in ascending order. Bits add up across grants: insert
   // from one role and select from another satisfy a request for 3.
   for (const RolePermissions& grant : entry->permissions)
      if (grant.role == 0 || std::binary_search(roles.begin(), roles.end(), static_cast<int32_t>(grant.role))) held |= grant.permissions;
   return (held & bits) == bits;
}

}
