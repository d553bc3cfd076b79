// A namespace of a database catalog: its four name maps, which take a name to the kind and id of
// the entry of that name in the namespace, and whether it is a system namespace.
#pragma once

#include "cts/infra/SchemaEntry.hpp"
#include "infra/util/Spinlock.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace norda {

// What a name in a namespace refers to; five bytes. An id of -1 means no entry.
#pragma pack(push, 1)
struct NamespaceEntryRef {
   SchemaEntryKind kind = SchemaEntryKind::Table;
   int32_t id = -1;

   bool found() const noexcept { return id != -1; }
   friend bool operator==(const NamespaceEntryRef&, const NamespaceEntryRef&) = default;
};
#pragma pack(pop)
static_assert(sizeof(NamespaceEntryRef) == 5);

// The name classes of a namespace, one map each; a name is unique only within its class.
enum class NameClass : uint8_t { Relation = 0, Index = 1, Function = 2, Type = 3 };

// Names compared byte by byte (no case folding), under a spin lock held for one hash probe or
// one change, so that lookups may run on any thread while the catalog changes the map.
class NamespaceNameMap {
   public:
   NamespaceNameMap() = default;
   NamespaceNameMap(const NamespaceNameMap&) = delete;
   NamespaceNameMap& operator=(const NamespaceNameMap&) = delete;

   // The entry of exactly this name, or kind table with id -1. Allocates nothing.
   NamespaceEntryRef lookup(const std::string& name) const;
   // False, changing nothing, when the name is taken already.
   bool insert(const std::string& name, NamespaceEntryRef entry);
   // False when the name was not there.
   bool erase(const std::string& name);
   bool empty() const;

   private:
   mutable Spinlock lock;
   std::unordered_map<std::string, NamespaceEntryRef> names;
};

class Namespace : public LatchableDroppableSchemaEntry {
   public:
   // Dropped and unstamped until its catalog publishes it; all four maps empty.
   Namespace(SchemaObjectId id, OId oid, uint32_t owner, const std::string& name, bool isSystem);
   ~Namespace() override;

   NamespaceNameMap& names(NameClass nameClass) noexcept;
   const NamespaceNameMap& names(NameClass nameClass) const noexcept;
   // Searches the one map of nameClass; see NamespaceNameMap::lookup.
   NamespaceEntryRef lookup(const std::string& name, NameClass nameClass) const {
      return names(nameClass).lookup(name);
   }

   // The catalog refuses to add to or change a system namespace.
   const bool isSystem;
   // Tables, views, sequences, external tables and streams, built-in system tables.
   NamespaceNameMap relationNames;
   NamespaceNameMap indexNames;
   // Functions, built-in functions and aggregates.
   NamespaceNameMap functionNames;
   // User-defined and built-in types.
   NamespaceNameMap typeNames;
};

}
