// GRANT and REVOKE of privileges on catalog objects as DDL records.
#pragma once

#include "cts/infra/Schema.hpp"
#include "cts/compiler/DdlStatement.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace norda {

class GrantRevoke final : public DdlStatementOf<GrantRevoke> {
   public:
   DdlOperation getDdlOperation() const override {
      return revoke ? DdlOperation::RevokePermission : DdlOperation::GrantPermission;
   }
   void io(json::IO& io) override;
   // Objects of the kind carry privileges; GRANT and REVOKE pass over the others.
   static bool carriesPrivileges(SchemaEntryKind kind);
   // Adds (removes) each object's bits for each role, in the grants its grantor made; objects of a
   // kind without privileges are skipped. An object without its own list first gets the default
   // one: the default role 0 and the owner with every bit of the kind. A grant left without bits
   // leaves the list. Grant options a grantee loses take the grants it made with them along
   // (with cascade; without, "dependent privileges exist").
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override { return objects.empty() ? nullptr : objects.front().schema; }

   uint32_t currentUser = 0;
   uint32_t privileges = 0;
   bool revoke = false;
   bool cascade = false;
   // Per object, in the order of objects: the grantor of the grants it changes
   // (RolePermissions::ownerGrantor for the owner) and the bits it grants or revokes, which the
   // grantor's grant options bound. Empty in records written before grantors were kept: every
   // object changed the owner's grants by privileges.
   std::vector<uint32_t> grantors;
   std::vector<uint32_t> objectPrivileges;
   std::vector<RuntimeQualifiedSchemaObjectId> objects;
   std::vector<QualifiedSchemaObjectId<13>> roles;
   // The catalog visibility the statement was compiled at, when it names a target; everything
   // once read from a record that names one.
   std::optional<uint64_t> visibility;
};

}
