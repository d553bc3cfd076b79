// The roles of one database's catalog as a session reads them for its identities and privilege checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

class TransactionBase;

// A role entry: its name, object identifier, superuser and inherit flags and the roles it is a
// member of.
struct RoleEntry {
   std::string name;
   uint32_t oid = 0;
   bool superuser = false;
   bool inherit = false;
   std::vector<int32_t> memberOf;
};

// The catalog lies above the run time; every database catalog provides this view of its roles.
// A role id is the role's number in the catalog's role table.
class RoleCatalog {
   public:
   // The id of the role of that name in the catalog's role-name index (compared exactly), or -1.
   // The index has its own lock.
   virtual int32_t findRoleId(std::string_view name) const = 0;
   // The role of that id (its low 30 bits select the entry); null when there is none. Without a
   // transaction the entry is read without a visibility check.
   virtual const RoleEntry* findRole(int32_t roleId, const TransactionBase* transaction) const = 0;

   protected:
   ~RoleCatalog() = default;
};

}
