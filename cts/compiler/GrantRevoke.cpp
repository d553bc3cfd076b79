// Privileges granted and revoked through DDL records.
#include "cts/compiler/GrantRevoke.hpp"

#include "cts/infra/CatalogJSON.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>

namespace norda {

namespace {

constexpr const char* modulePath = "cts/compiler/GrantRevoke";

constexpr uint32_t functionBits = 0x80;
constexpr uint32_t namespaceBits = 0x300;
constexpr uint32_t relationBits = 0x7F;

// Every bit the owner holds on an object of the kind; 0 for kinds without privileges.
uint32_t allBitsOf(SchemaEntryKind kind) {
   switch (kind) {
      case SchemaEntryKind::Namespace: return namespaceBits;
      case SchemaEntryKind::Function:
      case SchemaEntryKind::UserDefinedAggregate: return functionBits;
      case SchemaEntryKind::Table:
      case SchemaEntryKind::ExternalStream:
      case SchemaEntryKind::ExternalTable:
      case SchemaEntryKind::View:
      case SchemaEntryKind::Sequence: return relationBits;
      default: return 0;
   }
}

// An entry's list as it stands, with the kind's default one where it has none yet.
std::vector<RolePermissions> currentList(const SchemaEntry& entry, SchemaEntryKind kind) {
   if (entry.permissionsSet) return entry.permissions;
   bool functionLike = kind == SchemaEntryKind::Function || kind == SchemaEntryKind::UserDefinedAggregate;
   return {{0, functionLike ? functionBits : 0}, {entry.owner, allBitsOf(kind)}};
}

// Changes one entry's list; the owner's grant options cannot be lost.
class ListChange {
   public:
   ListChange(std::vector<RolePermissions>& list, uint32_t owner, bool cascade) : list(list), owner(owner), cascade(cascade) {}

   void grant(uint32_t role, uint32_t grantor, uint32_t bits) {
      auto found = find(role, grantor);
      // New grants come last, as PostgreSQL lists them.
      if (found == list.end()) list.push_back({role, bits, grantor});
      else found->permissions |= bits;
   }

   void revoke(uint32_t role, uint32_t grantor, uint32_t bits) {
      auto found = find(role, grantor);
      if (found == list.end()) return;
      const uint32_t before = found->permissions;
      found->permissions &= ~bits;
      const uint32_t lostOptions = (before & ~found->permissions) >> 16;
      // A grant without bits would keep its roles from being dropped; PUBLIC's slot of the default list stays.
      if (found->permissions == 0 && !(role == 0 && grantor == RolePermissions::ownerGrantor)) list.erase(found);
      if (lostOptions) revokeDependents(role, lostOptions);
   }

   private:
   std::vector<RolePermissions>::iterator find(uint32_t role, uint32_t grantor) {
      return std::find_if(list.begin(), list.end(),
         [&](const RolePermissions& grant) { return grant.role == role && grant.grantor == grantor; });
   }

   // The grants that grantee made of privileges whose grant options it no longer holds from any grantor.
   void revokeDependents(uint32_t grantee, uint32_t lostOptions) {
      if (grantee == owner) return;
      for (const RolePermissions& grant : list)
         if (grant.role == grantee) lostOptions &= ~(grant.permissions >> 16);
      const uint32_t lost = lostOptions | (lostOptions << 16);
      if (lost == 0) return;
      for (;;) {
         auto dependent = std::find_if(list.begin(), list.end(),
            [&](const RolePermissions& grant) { return grant.grantor == grantee && (grant.permissions & lost); });
         if (dependent == list.end()) return;
         if (!cascade) {
            RuntimeException refusal(makeSqlstate("2BP01"), LocalizedString(modulePath, "dependent privileges exist"));
            refusal.hint = LocalizedString(modulePath, "Use CASCADE to revoke them too.");
            throw refusal;
         }
         revoke(dependent->role, grantee, lost);
      }
   }

   std::vector<RolePermissions>& list;
   uint32_t owner;
   bool cascade;
};

}

bool GrantRevoke::carriesPrivileges(SchemaEntryKind kind) { return allBitsOf(kind) != 0; }

void GrantRevoke::io(json::IO& io) {
   io.field("currentUser", currentUser);
   io.field("privileges", privileges);
   io.field("revoke", revoke);
   io.field("cascade", cascade, cascade ? json::Optional : json::Omitted);
   mapTypedObjectReferenceList(io, "objects", objects);
   mapObjectReferenceList(io, "roles", roles);
   io.field("grantors", grantors, grantors.empty() ? json::Omitted : json::Optional);
   io.field("objectPrivileges", objectPrivileges, objectPrivileges.empty() ? json::Omitted : json::Optional);
   if (io.isReading() && grantors.size() != objectPrivileges.size()) RuntimeException::throwMalformedDDLRecord();
   readVisibility(io, visibility, !objects.empty());
}

void GrantRevoke::apply(Transaction& transaction) {
   // Every list is changed aside before the record is written (a refused revoke changes nothing),
   // and put in place only after it.
   std::vector<std::vector<RolePermissions>> lists(objects.size());
   for (size_t i = 0; i < objects.size(); ++i) {
      const RuntimeQualifiedSchemaObjectId& object = objects[i];
      if (!carriesPrivileges(object.kind)) continue;
      auto entry = Schema::getLockedSchemaEntry(transaction, {object.kind, object.id, object.schema});
      const uint32_t grantor = grantors.empty() ? RolePermissions::ownerGrantor : grantors[i];
      const uint32_t bits = objectPrivileges.empty() ? privileges : objectPrivileges[i];
      lists[i] = currentList(*entry, object.kind);
      ListChange change(lists[i], entry->owner, cascade);
      for (const auto& role : roles) {
         if (revoke) change.revoke(role.id, grantor, bits);
         else change.grant(role.id, grantor, bits);
      }
   }
   publishRecord(transaction);
   for (size_t i = 0; i < objects.size(); ++i) {
      const RuntimeQualifiedSchemaObjectId& object = objects[i];
      if (!carriesPrivileges(object.kind)) continue;
      Schema& schema = *const_cast<Schema*>(object.schema);
      auto entry = Schema::getLockedSchemaEntry(transaction, {object.kind, object.id, &schema});
      entry->stamp(schema.modify(transaction));
      entry->permissions = std::move(lists[i]);
      entry->permissionsSet = true;
   }
}

}
