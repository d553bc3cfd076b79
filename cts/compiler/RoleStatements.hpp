// CREATE ROLE, DROP ROLE and GRANT/REVOKE of role memberships as DDL records.
#pragma once

#include "cts/infra/RoleInfo.hpp"
#include "cts/infra/SchemaEntry.hpp"
#include "cts/compiler/DdlStatement.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norda {

class AlterRole final : public DdlStatementOf<AlterRole> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::AlterRole; }
   // Writing turns a new plain password into its verifier first (see CreateRole).
   void io(json::IO& io) override;
   // 42501 "permission denied to alter role '{0}'" unless currentUser is superuser or has
   // createrole, and a changed superuser attribute needs a superuser acting on another role.
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override;

   // One attribute change: whether it is asked and the new value.
   struct Change {
      bool asked = false;
      bool value = false;
   };

   uint32_t currentUser = 0;
   QualifiedSchemaObjectId<13> role{nullptr, noSchemaObjectId};
   bool changePassword = false;
   std::string password;
   // False removes the password.
   bool hasPassword = false;
   bool changeValidUntil = false;
   int64_t validUntil = 0;
   Change superuser;
   Change createRole;
   Change createDb;
   Change login;
   Change encryptedPassword;
   Change inherit;
   // The catalog visibility the statement was compiled at; everything once read from a record.
   uint64_t visibility = 0;
};

class CreateRole final : public DdlStatementOf<CreateRole> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::CreateRole; }
   // Writing turns a plain password into the verifier of the session's password_encryption
   // first, so that no record holds a password in clear.
   void io(json::IO& io) override;
   // The checks and changes of the catalog's CREATE ROLE, with currentUser as the creator.
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override;

   QualifiedSchemaObjectId<0> database{nullptr, noSchemaObjectId};
   uint32_t currentUser = 0;
   std::string name;
   RoleInfo info;
   std::vector<std::string> members;
   std::vector<std::string> adminMembers;
   std::vector<std::string> addRoleTo;
};

class DropRole final : public DdlStatementOf<DropRole> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::DropRole; }
   void io(json::IO& io) override;
   // Every role is checked before any is dropped (the catalog's DROP ROLE).
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override;

   uint32_t currentUser = 0;
   std::vector<QualifiedSchemaObjectId<13>> roles;
   bool ifExists = false;
   // The catalog visibility the statement was compiled at, when it names a target; everything
   // once read from a record that names one.
   std::optional<uint64_t> visibility;
};

class GrantRevokeRole final : public DdlStatementOf<GrantRevokeRole> {
   public:
   DdlOperation getDdlOperation() const override {
      return revoke ? DdlOperation::RevokeRole : DdlOperation::GrantRole;
   }
   void io(json::IO& io) override;
   // Each role of roles other than the target joins (leaves) each target; with admin also its
   // admin set, and revoking with admin only takes the admin option away.
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override;

   uint32_t currentUser = 0;
   // Recorded; the change does not depend on it.
   uint32_t grantor = 0;
   bool revoke = false;
   bool admin = false;
   std::vector<QualifiedSchemaObjectId<13>> targets;
   std::vector<QualifiedSchemaObjectId<13>> roles;
   // The catalog visibility the statement was compiled at, when it names a target; everything
   // once read from a record that names one.
   std::optional<uint64_t> visibility;
};

}
