// Whether the session's current role holds privileges on a catalog object, or owns it: the
// owner and superuser rules, the entry's grants and the defaults of entries without grants.
#pragma once

#include "cts/infra/SchemaTypes.hpp"

#include <cstdint>

namespace norda {

class Schema;
class Transaction;

// The privilege bits; the grant option of a privilege is the same bit 16 places higher.
enum Privilege : uint32_t {
   InsertPrivilege = 1,
   SelectPrivilege = 2,
   UpdatePrivilege = 4,
   DeletePrivilege = 8,
   TruncatePrivilege = 16,
   ReferencesPrivilege = 32,
   TriggerPrivilege = 64,
   ExecutePrivilege = 128,
   UsagePrivilege = 256,
   CreatePrivilege = 512,
   TemporaryPrivilege = 1024,
   ConnectPrivilege = 2048,
};

// An object of a catalog as the checks name it; kind Database names the catalog itself.
struct CatalogObject {
   Schema* catalog = nullptr;
   SchemaObjectId id = noSchemaObjectId;
   SchemaEntryKind kind = SchemaEntryKind::Table;
};

// The bits (privileges and grant options) the current role holds on the object.
uint32_t heldPrivileges(Transaction& transaction, CatalogObject object);
// Every requested bit (privileges and grant options) is held by the current role.
bool hasPrivileges(Transaction& transaction, CatalogObject object, uint32_t requested);
// The same without the session's cache of the current role's memberships, which it reads but never fills: for
// the threads of generated code, which share the session.
bool hasPrivilegesSharingSession(Transaction& transaction, CatalogObject object, uint32_t requested);
// The same for a role of the object's catalog, with the roles it inherits from and PUBLIC's grants; without mayLatch
// for the threads of generated code.
bool roleHasPrivileges(Transaction& transaction, CatalogObject object, int32_t roleId, uint32_t requested, bool mayLatch = true);
// The current role is a superuser of the object's database, or is (a member of) its owner.
// Built-in entries have no owner.
bool isOwner(Transaction& transaction, CatalogObject object);

}
