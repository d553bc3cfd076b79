// Roles and role memberships changed through DDL records.
#include "cts/compiler/RoleStatements.hpp"

#include "cts/infra/CatalogJSON.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {

namespace {

// Writes role changes to DDL records, reads them back and applies them to the catalog. Each io
// method serves both directions, and those that carry a password replace its text with a verifier
// before writing. AlterRole and GrantRevokeRole lock and check what they need, publish the record,
// and only then stamp and change the roles, refreshing their session view last. CreateRole and
// DropRole pass the work on to Schema. A statement on several roles takes the catalog of its first
// one, which relies on the compiler having kept them all in one database.
const Schema* catalogOfFirst(const std::vector<QualifiedSchemaObjectId<13>>& roles) {
   return roles.empty() ? nullptr : schemaOf(roles.front().catalog);
}

// The cast is unchecked, so it may be used only on an io whose context is a DdlRecordContext.
Transaction& transactionOf(json::IO& io) { return static_cast<DdlRecordContext*>(io.getContext())->transaction; }

// Keeps the set sorted and free of duplicates; erasing rebuilds it without the id.
void eraseRoleId(Role::RoleIds& ids, uint32_t id) {
   Role::RoleIds kept;
   for (uint32_t other : ids)
      if (other != id) kept.insert(other);
   ids = std::move(kept);
}

// A change flag written only when set, then its value, which is then required.
void mapChange(json::IO& io, const char* flagKey, const char* valueKey, AlterRole::Change& change) {
   if (io.isReading()) {
      // The reset makes a missing flag read as not asked, even if the object held a value before.
      // NOLOGIN writes changeLogin true and login false, while an ALTER ROLE that does not mention
      // login writes neither key.
      change = {};
      io.field(flagKey, change.asked, json::Optional);
      if (change.asked) io.field(valueKey, change.value);
   } else if (change.asked) {
      io.field(flagKey, change.asked);
      io.field(valueKey, change.value);
   }
}

void mapFlag(json::IO& io, const char* key, bool& flag) {
   if (io.isReading()) {
      // A false flag is never written, so its absence has to read as false.
      flag = false;
      io.field(key, flag, json::Optional);
   } else if (flag) {
      io.field(key, flag);
   }
}

PasswordEncryption passwordMethodOf(json::IO& io) {
   // A record can be written without a session, in which case there is no setting to ask and MD5
   // is used.
   const Session* session = transactionOf(io).tryGetSession();
   return session ? session->getPasswordEncryption() : PasswordEncryption::MD5;
}

}

void AlterRole::io(json::IO& io) {
   // Replaces the member before any field is written, so the record gets the verifier and not the
   // text the user typed. The role's name goes into the call, so it is looked up by id first.
   if (!io.isReading() && changePassword && hasPassword) {
      RoleInfo verified;
      verified.setPassword(schemaOf(role.catalog)->getRoles()[role.id].name, password, passwordMethodOf(io));
      password = verified.password;
   }
   io.field("currentUser", currentUser);
   mapObjectReference(io, "role", role);
   mapFlag(io, "changePassword", changePassword);
   // The flag is mapped first, so the same test decides on writing and on reading whether the two
   // fields follow.
   if (changePassword) {
      io.field("password", password);
      io.field("hasPassword", hasPassword);
   }
   mapFlag(io, "changeValidUntil", changeValidUntil);
   if (changeValidUntil) io.field("validUntil", validUntil);
   mapChange(io, "changeSuperuser", "superuser", superuser);
   mapChange(io, "changeCreateRole", "createRole", createRole);
   mapChange(io, "changeCreateDb", "createDb", createDb);
   mapChange(io, "changeLogin", "login", login);
   mapChange(io, "changeEncryptedPassword", "encryptedPassword", encryptedPassword);
   mapChange(io, "changeInherit", "inherit", inherit);
   readVisibility(io, visibility);
}

void AlterRole::apply(Transaction& transaction) {
   Schema& schema = *schemaOf(role.catalog);
   // An id beyond the role list gives no actor, and so does a dropped role below. Without an actor
   // the change is denied.
   const Role* actor = currentUser < schema.getRoles().size() ? &schema.getRoles()[currentUser] : nullptr;
   if (actor && actor->dropped.load(std::memory_order_acquire)) actor = nullptr;
   auto target = schema.getLocked<Role>(transaction, role.id);
   bool allowed = actor && (actor->superuser || actor->createrole);
   // Only a real change of the superuser attribute needs more than createrole, namely a superuser
   // who is not altering himself. NOSUPERUSER on a role that is no superuser passes under the
   // ordinary rule. Testing allowed first also keeps a null actor from being read.
   if (superuser.asked && superuser.value != target->superuser)
      allowed = allowed && actor->superuser && currentUser != role.id;
   if (!allowed)
      throw RuntimeException(makeSqlstate("42501"),
         LocalizedString("rts/statement/AlterRole", "permission denied to alter role '{0}'", target->name));
   RoleInfo verified;
   // A verifier read from the record is kept as it is.
   if (changePassword && hasPassword)
      verified.setPassword(target->name, password, transaction.tryGetSession()
            ? transaction.getSession().getPasswordEncryption() : PasswordEncryption::MD5);
   // Checked and prepared: the record is written before the role changes.
   publishRecord(transaction);
   target->stamp(schema.modify(transaction));
   // A changed encryption setting discards the old password. It has to run before the new password
   // is stored below, or ALTER ROLE with both would wipe the one just given.
   if (encryptedPassword.asked && encryptedPassword.value != target->encrypted) {
      target->encrypted = encryptedPassword.value;
      target->password.clear();
      target->hasPassword = false;
   }
   if (changePassword) {
      if (hasPassword) {
         target->password = verified.password;
         target->hasPassword = true;
      } else {
         target->password.clear();
         target->hasPassword = false;
      }
   }
   if (superuser.asked) target->superuser = superuser.value;
   if (changeValidUntil) target->validUntil = validUntil;
   if (createRole.asked) target->createrole = createRole.value;
   if (createDb.asked) target->createdb = createDb.value;
   if (login.asked) target->login = login.value;
   if (inherit.asked) target->inherit = inherit.value;
   // Comes after the last assignment, so that the view is refreshed from the finished role.
   target->refreshSessionView();
}

const Schema* AlterRole::getTargetCatalog() const { return schemaOf(role.catalog); }

void CreateRole::io(json::IO& io) {
   // Only done when writing: a record read back already holds the verifier, and info.password
   // keeps it as read.
   if (!io.isReading() && info.hasPassword) info.setPassword(name, info.password, passwordMethodOf(io));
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
   readVisibility(io, visibility, !roles.empty());
}

void DropRole::apply(Transaction& transaction) {
   // Happens when IF EXISTS skipped every name, and front() below needs at least one role.
   if (roles.empty()) return;
   Schema& schema = *schemaOf(roles.front().catalog);
   std::vector<std::string> names;
   // The record stores ids, but dropRoles takes names, so each id is turned into the role's
   // current name.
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
   readVisibility(io, visibility, !targets.empty());
}

void GrantRevokeRole::apply(Transaction& transaction) {
   // Every member role is found before the record is written, and changed only after it.
   for (const auto& member : roles) schemaOf(member.catalog)->getLocked<Role>(transaction, member.id);
   publishRecord(transaction);
   for (const auto& target : targets) {
      for (const auto& member : roles) {
         // A role cannot become its own member. GRANT a TO a, b passes over the first pair and
         // changes b only.
         if (member.id == target.id && member.catalog == target.catalog) continue;
         Schema& schema = *schemaOf(member.catalog);
         auto role = schema.getLocked<Role>(transaction, member.id);
         role->stamp(schema.modify(transaction));
         if (!revoke) {
            role->memberOf.insert(target.id);
            // A GRANT without the admin option adds nothing here and takes nothing away, so an
            // admin right held earlier remains.
            if (admin) role->adminOf.insert(target.id);
         } else {
            // Any revoke removes the admin right, and the membership goes too unless only the
            // admin option is revoked. A member holding both thus keeps memberOf after a
            // RevokeAdmin and loses both after a plain revoke.
            eraseRoleId(role->adminOf, target.id);
            if (!admin) eraseRoleId(role->memberOf, target.id);
         }
         role->refreshSessionView();
      }
   }
}

const Schema* GrantRevokeRole::getTargetCatalog() const { return catalogOfFirst(targets); }

}
