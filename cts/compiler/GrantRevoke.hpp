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
   // Adds (removes) the privilege bits for each role on each object of a kind that holds
   // privileges; objects of other kinds are skipped. An object without its own list first gets
   // the default one: the default role 0 and the owner with every bit of the kind. A grantee
   // left without bits leaves the list.
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override { return objects.empty() ? nullptr : objects.front().schema; }

   uint32_t currentUser = 0;
   uint32_t privileges = 0;
   bool revoke = false;
   std::vector<RuntimeQualifiedSchemaObjectId> objects;
   std::vector<QualifiedSchemaObjectId<13>> roles;
   // The catalog visibility the statement was compiled at, when it names a target; everything
   // once read from a record that names one.
   std::optional<uint64_t> visibility;
};

}
