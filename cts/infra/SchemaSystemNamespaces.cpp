// The system namespaces every catalog reserves, the default roles of a database file's catalog,
// and the conversions between a session's catalog and a database file's.
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/infra/Schema.hpp"

#include "infra/util/RuntimeException.hpp"

namespace norda {

namespace {

// Fills the low namespace slots and the first roles of a catalog, and turns a catalog from one
// kind into the other in place. Namespaces start out owned by role 0, which stands for PUBLIC, and
// pass to the database owner once createDefaultRoles has set one. Both conversions keep the user
// namespace in its slot and change only its name, OID and owner, so the parent ids of its entries
// stay valid. The slot array, the name map and the OID table describe the same namespaces and have
// to change together.
constexpr const char* modulePath = "cts/infra/Schema";

// convertToTempSchema calls this before its first change, so a refused catalog stays as it was
// loaded.
[[noreturn]] void throwWrongShape(const char* message) {
   throw RuntimeException(makeSqlstate("55000"), LocalizedString(modulePath, message));
}

// Every entry of the kinds a user namespace holds whose parent is the namespace gets the owner.
template <typename T>
void setOwners(SchemaEntryStorage<T>& storage, SchemaObjectId ns, uint32_t owner) {
   // Dropped entries are not skipped; the parent id alone decides.
   for (uint64_t i = 0; i < storage.size(); ++i) {
      T& entry = storage[static_cast<SchemaObjectId>(i)];
      if (entry.parent == ns) entry.owner = owner;
   }
}

}

// The slots are grown first, before references into them are taken. Each namespace is then
// assigned, marked live and filled before its name goes into the map, so a lookup by name does not
// find a half-built one. Inserting a name that is already present changes nothing.
void Schema::createSystemNamespaces() {
   if (namespaces.size() < systemNamespaceCount) namespaces.resize(systemNamespaceCount);

   namespaces[pgCatalogNamespaceId] = Namespace(pgCatalogNamespaceId, pgCatalogOid, 0, "pg_catalog", true);
   Namespace& pgCatalog = namespaces[pgCatalogNamespaceId];
   pgCatalog.dropped.exchange(false, std::memory_order_acq_rel);
   buildPgCatalogNamespace(pgCatalog);
   namespaceIds.insert("pg_catalog", pgCatalogNamespaceId);

   namespaces[vendorNamespaceId] = Namespace(vendorNamespaceId, vendorNamespaceOid, 0, "korvane", true);
   Namespace& vendor = namespaces[vendorNamespaceId];
   vendor.dropped.exchange(false, std::memory_order_acq_rel);
   buildKorvaneNamespace(vendor);
   namespaceIds.insert("korvane", vendorNamespaceId);

   namespaces[informationSchemaNamespaceId] =
      Namespace(informationSchemaNamespaceId, informationSchemaOid, 0, "information_schema", true);
   Namespace& informationSchema = namespaces[informationSchemaNamespaceId];
   informationSchema.dropped.exchange(false, std::memory_order_acq_rel);
   buildInformationSchemaNamespace(informationSchema);
   namespaceIds.insert("information_schema", informationSchemaNamespaceId);

   // The remaining reserved slots get nameless placeholders. Their owner is all ones rather than
   // 0, so passBuiltinNamespacesToDatabaseOwner passes over them.
   for (SchemaObjectId id = informationSchemaNamespaceId + 1; id < systemNamespaceCount; ++id)
      namespaces[id] = Namespace(noSchemaObjectId, ~OId{0}, ~uint32_t{0}, {}, true);
}

void Schema::createPublicNamespace() {
   if (namespaces.size() <= userNamespaceId) namespaces.resize(userNamespaceId + 1);
   // Unlike the system namespaces with their fixed OIDs, public draws its own from the catalog's
   // OID table.
   OId oid = acquireOid(OidType::Other, userNamespaceId);
   namespaces[userNamespaceId] = Namespace(userNamespaceId, oid, 0, "public", false);
   namespaces[userNamespaceId].dropped.exchange(false, std::memory_order_acq_rel);
   namespaceIds.insert("public", userNamespaceId);
}

void Schema::createSessionNamespaces() {
   if (namespaces.size() < systemNamespaceCount) namespaces.resize(systemNamespaceCount);
   // A session's catalog has no system namespaces, but their slots stay occupied so that the user
   // namespace has the same id in both kinds of catalog.
   for (SchemaObjectId id = 0; id < systemNamespaceCount; ++id)
      namespaces[id] = Namespace(noSchemaObjectId, ~OId{0}, ~uint32_t{0}, {}, true);
   namespaces.resize(userNamespaceId + 1);
   namespaces[userNamespaceId] = Namespace(userNamespaceId, pgTempOid, 0, "pg_temp", false);
   namespaces[userNamespaceId].dropped.exchange(false, std::memory_order_acq_rel);
   namespaceIds.insert("pg_temp", userNamespaceId);
}

// Expects roles to be empty: the nameless role must land in slot 0, which the owner fields read as
// PUBLIC, and the owner role in slot 1. The literals 0 and 1 passed to acquireOid match the slots
// only then. The nameless role gets no entry in roleIds, so it cannot be found by name.
void Schema::createDefaultRoles(std::string_view ownerRoleName) {
   RoleInfo nobody;
   nobody.inherit = true;
   nobody.encrypted = true;
   OId oid = acquireOid(OidType::Role, 0);
   SchemaObjectId id = static_cast<SchemaObjectId>(roles.size());
   roles.resize(id + 1);
   roles[id] = Role(id, oid, {}, nobody, {}, {});
   roles[id].dropped.exchange(false, std::memory_order_acq_rel);

   RoleInfo owner;
   owner.superuser = true;
   owner.inherit = true;
   owner.login = true;
   owner.encrypted = true;
   oid = acquireOid(OidType::Role, 1);
   id = static_cast<SchemaObjectId>(roles.size());
   roles.resize(id + 1);
   roles[id] = Role(id, oid, std::string(ownerRoleName), owner, {}, {});
   roles[id].dropped.exchange(false, std::memory_order_acq_rel);
   roleIds.insert(std::string(ownerRoleName), id);
   // The initial user owns the database: owned by PUBLIC, every role would hold its CREATE.
   logicalDatabase.owner = id;
   passBuiltinNamespacesToDatabaseOwner();
}

// Can be repeated: a namespace whose owner is no longer 0 is left alone. Namespaces created after
// a call need another one, which is why convertToPersistedSchema calls it again after
// createDefaultRoles has done so.
void Schema::passBuiltinNamespacesToDatabaseOwner() {
   const uint32_t owner = logicalDatabase.owner;
   if (owner == 0) return;
   for (SchemaObjectId id : {pgCatalogNamespaceId, vendorNamespaceId, informationSchemaNamespaceId, userNamespaceId}) {
      if (id >= namespaces.size() || namespaces[id].owner != 0) continue;
      Namespace& ns = namespaces[id];
      ns.owner = owner;
      // Every role still uses public's objects, as it did while PUBLIC owned it; only the owner creates there.
      if (id == userNamespaceId && !ns.permissionsSet) {
         // With owner 1 this gives role 0 usage and role 1 usage and create. Permissions that were
         // set before are kept.
         ns.permissions = {{0, UsagePrivilege}, {owner, UsagePrivilege | CreatePrivilege}};
         ns.permissionsSet = true;
      }
   }
}

void Schema::convertToPersistedSchema(std::string_view ownerRoleName, std::string_view userNamespaceName) {
   modified.exchange(true, std::memory_order_acq_rel);
   kind = SchemaKind::Persisted;
   createDefaultRoles(ownerRoleName);
   createSystemNamespaces();
   SchemaObjectId ns = namespaceIds.get(std::string(userNamespaceName));
   // An unknown name yields all ones, which masks to 0x3FFFFFFF and lies past the end. The
   // conversion then ends with the roles and system namespaces in place and no namespace renamed.
   if ((ns & schemaObjectIndexMask) >= namespaces.size()) return;
   Namespace& user = namespaces[ns];
   user.name = "public";
   // If the namespace was already called public, replaceKey finds the new name taken and leaves
   // the map, which is right as it stands.
   namespaceIds.replaceKey(std::string(userNamespaceName), "public");
   user.oid = acquireOid(OidType::Other, user.id);
   uint32_t owner = roleIds.get(std::string(ownerRoleName));
   // Back to 0 so that the next call treats this namespace like the newly created system ones.
   user.owner = 0;
   passBuiltinNamespacesToDatabaseOwner();
   setOwners(relations, ns, owner);
   setOwners(views, ns, owner);
   setOwners(functions, ns, owner);
   setOwners(types, ns, owner);
   setOwners(sequences, ns, owner);
   setOwners(aggregates, ns, owner);
}

void Schema::convertToTempSchema() {
   // The names beside those of the live system namespaces are of user namespaces.
   uint64_t systemNames = 0;
   for (SchemaObjectId id = 0; id < systemNamespaceCount && id < namespaces.size(); ++id)
      if (!namespaces[id].dropped.load(std::memory_order_acquire)) ++systemNames;
   // With three live system namespaces, up to four names pass. A missing user namespace is caught
   // by the next check, where the lookup returns all ones.
   if (namespaceIds.size() > systemNames + 1) throwWrongShape("The loaded schema contains multiple user namespaces.");
   if (namespaceIds.get("public") != userNamespaceId)
      throwWrongShape("The \"public\" namespace is not at the expected position inside the loaded schema.");
   modified.exchange(true, std::memory_order_acq_rel);
   kind = SchemaKind::Session;
   // With the roles gone no role id means anything, so the owners below are set to all ones.
   roles.clear();
   roleIds.clear();
   for (SchemaObjectId id = 0; id < systemNamespaceCount && id < namespaces.size(); ++id) {
      Namespace& ns = namespaces[id];
      if (ns.dropped.load(std::memory_order_acquire)) continue;
      namespaceIds.erase(ns.name);
      // The slot is only marked dropped, not removed, so the ids after it do not shift.
      ns.dropped.exchange(true, std::memory_order_acq_rel);
   }
   SchemaObjectId ns = namespaceIds.get("public");
   Namespace& user = namespaces[ns];
   user.name = "pg_temp";
   namespaceIds.replaceKey("public", "pg_temp");
   // Must run before the OID is overwritten. Only OIDs from firstCatalogOid on have a table entry:
   // firstCatalogOid + 5 frees index 5 and can then be handed out again. The first comparison also
   // keeps the unsigned subtraction from wrapping.
   if (user.oid >= firstCatalogOid && user.oid - firstCatalogOid < oidTable.size()) {
      oidTable[user.oid - firstCatalogOid] = OidReference{OidType::Free, 0};
      freeOids.pushBack(user.oid);
   }
   user.oid = pgTempOid;
   user.owner = ~uint32_t{0};
   setOwners(relations, ns, ~uint32_t{0});
   setOwners(views, ns, ~uint32_t{0});
   setOwners(functions, ns, ~uint32_t{0});
   setOwners(types, ns, ~uint32_t{0});
   setOwners(sequences, ns, ~uint32_t{0});
   setOwners(aggregates, ns, ~uint32_t{0});
}

}
