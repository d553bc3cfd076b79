// Role entries: construction from their attribute record, moves and the view sessions read.
#include "cts/infra/Role.hpp"

#include <utility>

namespace norda {

// Builds and moves role entries and keeps in each a second record, sessionView, that repeats some
// of the fields for sessions. The full constructor fills it as its last step. Later changes to the
// name, oid, superuser, inherit or memberOf show there only after refreshSessionView has run.
Role::Role() noexcept = default;

Role::Role(SchemaObjectId id, OId oid, std::string name, const RoleInfo& info, RoleIds memberOf, RoleIds adminOf)
   : LatchableDroppableSchemaEntry(id, oid, 0, std::move(name)), superuser(info.superuser), createdb(info.createdb),
     createrole(info.createrole), inherit(info.inherit), login(info.login), hasPassword(info.hasPassword),
     encrypted(info.encrypted), validUntil(info.validUntil), password(info.password), memberOf(std::move(memberOf)),
     adminOf(std::move(adminOf)) {
   refreshSessionView();
}

Role& Role::operator=(Role&& other) noexcept {
   // The base assignment takes only the base part of other, so the members read below still hold
   // their values.
   LatchableDroppableSchemaEntry::operator=(std::move(other));
   superuser = other.superuser;
   createdb = other.createdb;
   createrole = other.createrole;
   inherit = other.inherit;
   login = other.login;
   hasPassword = other.hasPassword;
   encrypted = other.encrypted;
   validUntil = other.validUntil;
   password = std::move(other.password);
   memberOf = std::move(other.memberOf);
   adminOf = std::move(other.adminOf);
   sessionView = std::move(other.sessionView);
   return *this;
}

Role::~Role() = default;

RoleInfo Role::getInfo() const {
   RoleInfo info;
   info.superuser = superuser;
   info.createdb = createdb;
   info.createrole = createrole;
   info.inherit = inherit;
   info.login = login;
   info.hasPassword = hasPassword;
   info.encrypted = encrypted;
   info.validUntil = validUntil;
   info.password = password;
   return info;
}

void Role::refreshSessionView() {
   sessionView.name = name;
   sessionView.oid = oid;
   sessionView.superuser = superuser;
   sessionView.inherit = inherit;
   // assign replaces the previous list, so roles left since the last refresh disappear and
   // repeated calls add no duplicates.
   sessionView.memberOf.assign(memberOf.begin(), memberOf.end());
}

}
