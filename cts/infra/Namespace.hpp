// A namespace of a database catalog: its four name maps, which take a name to the kind and id of
// the entry of that name in the namespace, and whether it is a system namespace.
#pragma once

#include "cts/infra/SchemaEntry.hpp"
#include "infra/util/Spinlock.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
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
   // Calls visit with every name and its entry, all under the lock; visit must not touch the map.
   void forEach(const std::function<void(const std::string&, NamespaceEntryRef)>& visit) const;
   // Runs body with the inner map under the lock, for writers that test and insert in one step.
   template <typename Body>
   decltype(auto) withLock(Body&& body) {
      std::lock_guard guard(lock);
      return body(names);
   }
   // Takes the names of other, leaving it empty; both locks are held for the exchange.
   void takeFrom(NamespaceNameMap& other);

   private:
   mutable Spinlock lock;
   std::unordered_map<std::string, NamespaceEntryRef> names;
};

class Namespace : public LatchableDroppableSchemaEntry {
   public:
   // The blank namespace of a new or dropped slot: not a system namespace, no names.
   Namespace() noexcept = default;
   // Dropped and unstamped until its catalog publishes it; all four maps empty.
   Namespace(SchemaObjectId id, OId oid, uint32_t owner, const std::string& name, bool isSystem);
   // Moves the entry fields, the system flag and the names of all four maps.
   Namespace& operator=(Namespace&& other) noexcept;
   ~Namespace() override;

   NamespaceNameMap& names(NameClass nameClass) noexcept;
   const NamespaceNameMap& names(NameClass nameClass) const noexcept;
   // Searches the one map of nameClass; see NamespaceNameMap::lookup.
   NamespaceEntryRef lookup(const std::string& name, NameClass nameClass) const {
      return names(nameClass).lookup(name);
   }

   // The catalog refuses to add to or change a system namespace.
   bool isSystem = false;
   // Tables, views, sequences, external tables and streams, built-in system tables.
   NamespaceNameMap relationNames;
   NamespaceNameMap indexNames;
   // Functions, built-in functions and aggregates.
   NamespaceNameMap functionNames;
   // User-defined and built-in types.
   NamespaceNameMap typeNames;
};

}
