// The role statements' catalog work: CREATE ROLE with its rights checks, memberships and
// password verifier, renaming a role by name, and the checks and drops of DROP ROLE.
#include "cts/infra/Schema.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {

namespace {

// Handles role statements by checking first and changing last: names are resolved to ids and
// conditions tested before the overloads that take ids, or dropRole, alter the catalog. A refused
// statement thus leaves the roles as they were. Memberships are stored on the member's side, so
// creating a role can also edit existing roles, whose session views must then be refreshed.
constexpr const char* modulePath = "cts/infra/Schema";
constexpr const char* dropModulePath = "rts/statement/DropRole";

[[noreturn]] void throwPermissionDenied(const char* message, const std::string& roleName, const char* module) {
   throw RuntimeException(makeSqlstate("42501"), LocalizedString(module, message, roleName));
}

[[noreturn]] void throwMissingRole(const std::string& roleName) {
   throw RuntimeException(makeSqlstate("42704"), LocalizedString(modulePath, "role '{0}' does not exist", roleName));
}

// The live role of the id, or null.
const Role* findLiveRole(const SchemaEntryStorage<Role>& roles, SchemaObjectId id) {
   // The index part of the id is checked before roles is accessed, so an id past the end of the
   // storage gives null, just like a dropped role.
   if ((id & schemaObjectIndexMask) >= roles.size()) return nullptr;
   const Role& role = roles[id];
   return role.dropped.load(std::memory_order_acquire) ? nullptr : &role;
}

}

RoleInfo Schema::withPasswordVerifier(const Transaction& transaction, const std::string& roleName,
   const RoleInfo& info) {
   RoleInfo verified = info;
   if (!info.hasPassword) {
      // Without hasPassword, any text left in the record is dropped and not carried along.
      verified.password.clear();
      return verified;
   }
   // A plain password never reaches the catalog or its stored document.
   const Session* session = transaction.tryGetSession();
   // With no session to name a method, MD5 is used. Text already shaped like a verifier is kept as
   // it is, whichever method applies.
   verified.setPassword(roleName, info.password, session ? session->getPasswordEncryption() : PasswordEncryption::MD5);
   return verified;
}

Role& Schema::addRole(Transaction& transaction, const std::string& roleName, SchemaObjectId creator, RoleInfo& info,
   const std::vector<std::string>& members, const std::vector<std::string>& adminMembers,
   const std::vector<std::string>& addRoleTo) {
   const Role* creatorRole = findLiveRole(roles, creator);
   bool superuser = creatorRole && creatorRole->superuser;
   // A superuser may create any role, a CREATEROLE holder only one that is not superuser, and a
   // missing or dropped creator none. Past this check creatorRole is not null, which the adminOf
   // test below relies on.
   if (!superuser && !(creatorRole && creatorRole->createrole && !info.superuser))
      throwPermissionDenied("permission denied to create role '{0}'", roleName, modulePath);

   auto resolve = [&](const std::vector<std::string>& names) {
      std::vector<SchemaObjectId> ids;
      for (const std::string& listed : names) {
         SchemaObjectId id = roleIds.get(listed);
         if (id == noSchemaObjectId) throwMissingRole(listed);
         ids.push_back(id);
      }
      return ids;
   };
   // All three lists are resolved before the role is added, so an unknown name in any of them
   // raises 42704 with nothing created.
   std::vector<SchemaObjectId> memberIds = resolve(members);
   std::vector<SchemaObjectId> adminIds = resolve(adminMembers);
   std::vector<SchemaObjectId> joinedIds = resolve(addRoleTo);
   // Joining a role hands its rights to the new role: without superuser the creator must
   // administer every role the new one joins, or CREATEROLE would reach any role's rights.
   if (!superuser)
      for (size_t i = 0; i < joinedIds.size(); ++i)
         if (!creatorRole->adminOf.contains(joinedIds[i]))
            throwPermissionDenied("permission denied to grant role '{0}'", addRoleTo[i], modulePath);

   Role::RoleIds memberOf;
   for (SchemaObjectId id : joinedIds) memberOf.insert(id);
   SchemaObjectId id = addRole(transaction, roleName, info, std::move(memberOf), {});
   // The new id exists only now. If it is 12, each listed member gets 12 in memberOf, and each
   // admin member gets it in adminOf as well.
   for (SchemaObjectId member : memberIds) roles[member].memberOf.insert(id);
   for (SchemaObjectId admin : adminIds) {
      roles[admin].memberOf.insert(id);
      roles[admin].adminOf.insert(id);
   }
   for (SchemaObjectId member : memberIds) roles[member].refreshSessionView();
   for (SchemaObjectId admin : adminIds) roles[admin].refreshSessionView();
   // info belongs to the caller, whose password text is emptied once the role exists; after an
   // earlier exception it is still there.
   info.password.clear();
   return roles[id];
}

void Schema::renameRole(Transaction& transaction, const std::string& oldName, const std::string& newName) {
   // Must come before the duplicate check, which would otherwise find the role itself under the
   // new name and raise 42710.
   if (oldName == newName) return;
   SchemaObjectId id = roleIds.get(oldName);
   if (id == noSchemaObjectId) RuntimeException::throwVisibilityException(LocalizedString(modulePath, "role"));
   if (roleIds.get(newName) != noSchemaObjectId)
      throw RuntimeException(makeSqlstate("42710"), LocalizedString(modulePath, "role '{0}' already exists", newName));
   renameRole(transaction, id, newName);
}

void Schema::dropRoles(Transaction& transaction, SchemaObjectId currentRole, const std::vector<std::string>& roleNames) {
   const Role* current = findLiveRole(roles, currentRole);
   // Ids are only collected in this loop: if the third name fails, the first two roles have not
   // been dropped.
   std::vector<SchemaObjectId> ids;
   for (const std::string& roleName : roleNames) {
      SchemaObjectId id = roleIds.get(roleName);
      if (id == noSchemaObjectId) throwMissingRole(roleName);
      const Role& role = roles[id];
      // The current role can't drop itself, and without a live current role nothing is allowed.
      // CREATEROLE suffices only for targets that are not superusers.
      bool allowed = id != currentRole && current &&
         (current->superuser || (current->createrole && !role.superuser));
      if (!allowed) throwPermissionDenied("permission denied to drop role '{0}'", roleName, dropModulePath);
      if (!couldDropRole(id))
         throw RuntimeException(makeSqlstate("2BP01"), LocalizedString(dropModulePath, "role '{0}' is still referenced", roleName));
      ids.push_back(id);
   }
   // Every role passed: the record is written before the first goes.
   transaction.publishDDLRecord(*this);
   for (SchemaObjectId id : ids) dropRole(transaction, id);
}

}
