// A role of a database catalog: its attributes, its password verifier and the roles it belongs to
// and administers.
#pragma once

#include "cts/infra/RoleInfo.hpp"
#include "cts/infra/SchemaEntry.hpp"
#include "infra/util/SmallSet.hpp"
#include "rts/runtime/session/RoleCatalog.hpp"

#include <cstdint>
#include <string>

namespace norda {

class Role : public LatchableDroppableSchemaEntry {
   public:
   using RoleIds = SmallSet<uint32_t, 4>;

   // The blank role of a new or dropped slot: inherit and encrypted set, every other flag clear.
   Role() noexcept;
   // Dropped until its catalog publishes it; a role's owner is always 0.
   Role(SchemaObjectId id, OId oid, std::string name, const RoleInfo& info, RoleIds memberOf, RoleIds adminOf);
   Role& operator=(Role&& other) noexcept;
   ~Role() override;

   RoleInfo getInfo() const;
   // The record sessions read (see RoleCatalog); rebuilt by every change through the catalog.
   const RoleEntry& getSessionView() const noexcept { return sessionView; }
   void refreshSessionView();

   bool superuser = false;
   bool createdb = false;
   bool createrole = false;
   bool inherit = true;
   bool login = false;
   bool hasPassword = false;
   bool encrypted = true;
   // VALID UNTIL: the point in time (an engine timestamp in universal time) from which the password no longer
   // admits a log-in; 0 for none.
   int64_t validUntil = 0;
   // A verifier when encrypted is set; never written to a log record or a message.
   std::string password;
   RoleIds memberOf;
   RoleIds adminOf;

   private:
   RoleEntry sessionView;
};

}
