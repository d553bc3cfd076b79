// The identifiers, kinds, dependency records and grants shared by every catalog entry, and the
// error raised when a catalog name is taken already.
#pragma once

#include <cstdint>
#include <string_view>

namespace norda {

// An entry's slot number within its kind; the low 30 bits select the slot. All ones means none;
// read as a signed number, a negative id is never latched.
using SchemaObjectId = uint32_t;
// The object identifier clients see: below 10000 fixed for built-in objects.
using OId = uint32_t;

inline constexpr SchemaObjectId noSchemaObjectId = ~SchemaObjectId{0};
inline constexpr uint32_t schemaObjectIndexMask = 0x3FFFFFFF;

enum class SchemaEntryKind : uint8_t {
   Database = 0,
   Namespace = 1,
   Table = 2,
   TableData = 3,
   VirtualTable = 4,
   ExternalStream = 5,
   ExternalTable = 6,
   View = 7,
   Index = 8,
   Function = 9,
   BuiltinFunction = 10,
   Type = 11,
   BuiltinType = 12,
   Role = 13,
   Sequence = 14,
   UserDefinedAggregate = 15,
};

// How a statement latches an entry: any value but Exclusive and Shared takes no latch.
enum class LatchMode : uint8_t { Exclusive = 0, Shared = 1, None = 3 };

// A reference from one entry to another of the same catalog, five bytes; ordered by kind, then
// by id compared unsigned.
#pragma pack(push, 1)
struct SchemaDependency {
   SchemaEntryKind kind;
   SchemaObjectId id;

   friend bool operator==(const SchemaDependency&, const SchemaDependency&) = default;
   friend bool operator<(const SchemaDependency& a, const SchemaDependency& b) {
      return a.kind != b.kind ? a.kind < b.kind : a.id < b.id;
   }
};
#pragma pack(pop)
static_assert(sizeof(SchemaDependency) == 5);

// One grant on an entry: a role's id, its privilege bits and the role that granted them. A role holds
// one grant per grantor; the owner's grants (and the entry's default list) name the owner by
// ownerGrantor, so that they follow the entry to a new owner.
struct RolePermissions {
   static constexpr uint32_t ownerGrantor = ~uint32_t{0};

   uint32_t role = ~uint32_t{0};
   uint32_t permissions = 0;
   uint32_t grantor = ownerGrantor;

   // The grant holds the role back from being dropped.
   bool names(uint32_t other) const { return role == other || grantor == other; }

   friend bool operator==(const RolePermissions&, const RolePermissions&) = default;
};

// Raises the "already exists" error of the kind found under name (42P07, 42723 or 42710). Kinds
// 0, 1 and 13 have errors of their own elsewhere and get the table message here.
[[noreturn]] void throwEntryAlreadyExists(std::string_view name, SchemaEntryKind kind);

}
