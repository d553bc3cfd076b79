// Privileges granted and revoked through DDL records.
#include "cts/compiler/GrantRevoke.hpp"

#include "cts/infra/CatalogJSON.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "infra/util/JSONMapping.hpp"

#include <algorithm>

namespace norda {

namespace {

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

void changePrivileges(SchemaEntry& entry, SchemaEntryKind kind, uint32_t role, uint32_t bits, bool revoke) {
   if (!entry.permissionsSet) {
      bool functionLike = kind == SchemaEntryKind::Function || kind == SchemaEntryKind::UserDefinedAggregate;
      entry.permissions = {{0, functionLike ? functionBits : 0}, {entry.owner, allBitsOf(kind)}};
      entry.permissionsSet = true;
   }
   auto found = std::find_if(entry.permissions.begin(), entry.permissions.end(),
      [&](const RolePermissions& grant) { return grant.role == role; });
   if (!revoke) {
      if (found == entry.permissions.end()) entry.permissions.push_back({role, bits});
      else found->permissions |= bits;
      return;
   }
   if (found == entry.permissions.end()) return;
   found->permissions &= ~bits;
   // A grantee without bits would keep its role from being dropped.
   if (found->permissions == 0 && role != 0) entry.permissions.erase(found);
}

}

void GrantRevoke::io(json::IO& io) {
   io.field("currentUser", currentUser);
   io.field("privileges", privileges);
   io.field("revoke", revoke);
   mapTypedObjectReferenceList(io, "objects", objects);
   mapObjectReferenceList(io, "roles", roles);
   readVisibility(io, visibility, !objects.empty());
}

void GrantRevoke::apply(Transaction& transaction) {
   // Every object is found before the record is written, and changed only after it.
   for (const RuntimeQualifiedSchemaObjectId& object : objects)
      if (allBitsOf(object.kind) != 0) Schema::getLockedSchemaEntry(transaction, {object.kind, object.id, object.schema});
   publishRecord(transaction);
   for (const RuntimeQualifiedSchemaObjectId& object : objects) {
      if (allBitsOf(object.kind) == 0) continue;
      Schema& schema = *const_cast<Schema*>(object.schema);
      auto entry = Schema::getLockedSchemaEntry(transaction, {object.kind, object.id, &schema});
      entry->stamp(schema.modify(transaction));
      for (const auto& role : roles) changePrivileges(*entry, object.kind, role.id, privileges, revoke);
   }
}

}
