// Roles and role memberships changed through DDL records.
#include "cts/statement/RoleStatements.hpp"

#include "cts/infra/CatalogJSON.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/statement/DdlRecordJSON.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "rts/runtime/Session.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {

namespace {

// Carries role creation, removal and membership changes as DDL records: io maps a statement's
// fields in both directions, and apply makes the change in the schema found through the catalog of
// its references. Drop and grant name their target catalog from the first entry of a list, which
// gives null for an empty list. Memberships are kept on the member role as sets of role ids.
const Schema* catalogOfFirst(const std::vector<QualifiedSchemaObjectId<13>>& roles) {
   return roles.empty() ? nullptr : schemaOf(roles.front().catalog);
}

// The cast is unchecked, so the IO must have been set up with a DdlRecordContext before a role
// with a password is written.
Transaction& transactionOf(json::IO& io) { return static_cast<DdlRecordContext*>(io.getContext())->transaction; }

// Keeps the set sorted and free of duplicates; erasing rebuilds it without the id.
void eraseRoleId(Role::RoleIds& ids, uint32_t id) {
   Role::RoleIds kept;
   for (uint32_t other : ids)
      if (other != id) kept.insert(other);
   ids = std::move(kept);
}

}

void CreateRole::io(json::IO& io) {
   // Must run before the password field is mapped, so that the record carries what setPassword
   // leaves in info. Reading skips it because the record already holds that result.
   if (!io.isReading() && info.hasPassword) {
      const Session* session = transactionOf(io).tryGetSession();
      info.setPassword(name, info.password, session ? session->getPasswordEncryption() : PasswordEncryption::MD5);
   }
   mapObjectReference(io, "database", database);
   io.field("currentUser", currentUser);
   io.field("name", name);
   io.field("password", info.password);
   io.field("validuntil", info.validUntil);
   io.field("superuser", info.superuser);
   io.field("createrole", info.createrole);
   io.field("createdb", info.createdb);
   io.field("login", info.login);
   io.field("haspassword", info.hasPassword);
   io.field("encrypted", info.encrypted);
   io.field("inherit", info.inherit);
   io.field("members", members);
   io.field("adminmembers", adminMembers);
   io.field("addroleto", addRoleTo);
}

void CreateRole::apply(Transaction& transaction) {
   schemaOf(database.catalog)->addRole(transaction, name, currentUser, info, members, adminMembers, addRoleTo);
}

const Schema* CreateRole::getTargetCatalog() const { return schemaOf(database.catalog); }

void DropRole::io(json::IO& io) {
   io.field("currentUser", currentUser);
   mapObjectReferenceList(io, "roles", roles);
   io.field("ifExists", ifExists);
}

void DropRole::apply(Transaction& transaction) {
   // The front() below needs at least one entry.
   if (roles.empty()) return;
   Schema& schema = *schemaOf(roles.front().catalog);
   std::vector<std::string> names;
   // The references hold ids while dropRoles takes names, so each id is looked up first, in the
   // catalog of the first role.
   for (const auto& role : roles) names.push_back(schema.getRoles()[role.id].name);
   schema.dropRoles(transaction, currentUser, names);
}

const Schema* DropRole::getTargetCatalog() const { return catalogOfFirst(roles); }

void GrantRevokeRole::io(json::IO& io) {
   io.field("currentUser", currentUser);
   io.field("grantor", grantor);
   io.field("revoke", revoke);
   io.field("admin", admin);
   mapObjectReferenceList(io, "target", targets);
   mapObjectReferenceList(io, "roles", roles);
}

void GrantRevokeRole::apply(Transaction& transaction) {
   for (const auto& target : targets) {
      for (const auto& member : roles) {
         // A role is not made a member of itself; the pair is skipped and the others go on.
         if (member.id == target.id && member.catalog == target.catalog) continue;
         Schema& schema = *schemaOf(member.catalog);
         auto role = schema.getLocked<Role>(transaction, member.id);
         role->stamp(schema.modify(transaction));
         // A plain grant adds the membership, and one with admin adds the admin right too.
         // Revoking with admin takes only the admin right: memberOf {5, 7} and adminOf {7} become
         // {5, 7} and {} for target 7. A plain revoke clears both, so no admin right outlives its
         // membership.
         if (!revoke) {
            role->memberOf.insert(target.id);
            if (admin) role->adminOf.insert(target.id);
         } else {
            eraseRoleId(role->adminOf, target.id);
            if (!admin) eraseRoleId(role->memberOf, target.id);
         }
         role->refreshSessionView();
      }
   }
}

const Schema* GrantRevokeRole::getTargetCatalog() const { return catalogOfFirst(targets); }

}
