// What a catalog's object identifiers name: the kind of object an OID stands for and the pair
// {kind, id} its directory slot holds.
#pragma once

#include "cts/infra/SchemaTypes.hpp"

#include <cstdint>

namespace norda {

// OIDs below this are built-in; a catalog hands out OIDs from it on.
inline constexpr OId firstCatalogOid = 10000;
// Set on the OIDs a session catalog shows; cleared before an OID is resolved or released.
inline constexpr OId sessionOidBit = OId{1} << 31;
// pg_class lists the system tables that present themselves as views under their id plus this offset. New
// objects never take those OIDs, so no two rows of pg_class share one; a stored catalog that holds one keeps it.
inline constexpr OId systemViewOidOffset = 9000;
constexpr bool isReservedForSystemViews(OId oid) { return oid >= 17001 && oid <= 17099; }

enum class OidType : uint8_t {
   Relation = 0,
   ExternalTable = 1,
   View = 2,
   Function = 3,
   Aggregate = 4,
   Role = 5,
   // Types, namespaces, the database, and every key and constraint (id 0).
   Other = 6,
   // Only the answer for an OID below 10000.
   Builtin = 7,
   // A directory slot that names nothing; also the answer beyond the directory.
   Free = 8,
   ExternalStream = 9,
   Sequence = 10,
   // An index of a table: the primary key's or a secondary one; the id is the table's.
   Index = 11,
};

#pragma pack(push, 1)
struct OidReference {
   OidType type = OidType::Free;
   SchemaObjectId id = 0;

   friend bool operator==(const OidReference&, const OidReference&) = default;
};
#pragma pack(pop)
static_assert(sizeof(OidReference) == 5);

}
