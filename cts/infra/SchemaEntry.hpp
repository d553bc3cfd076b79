// The bases of every catalog entry: identity, dependencies, grants, the dropped mark with the
// version stamp that decide visibility, the latch and the parent namespace.
#pragma once

#include "cts/infra/SchemaTypes.hpp"
#include "infra/util/SharedMutex.hpp"
#include "infra/util/SmallSet.hpp"
#include "infra/util/Spinlock.hpp"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace norda {

// Entries live by value in their catalog's slots; they are used through a base only to be
// destroyed. Move assignment is how a slot gets new contents: the catalog builds an entry in a
// temporary and moves it in, and dropping moves a default-constructed entry in.
class SchemaEntry {
   public:
   // The blank entry of a slot being read or of a dropped slot: id, oid and owner all ones.
   SchemaEntry() noexcept = default;
   SchemaEntry(SchemaObjectId id, OId oid, uint32_t owner, std::string name);
   SchemaEntry(const SchemaEntry&) = delete;
   // Moves every field but the reverse-dependency lock, which stays the slot's.
   SchemaEntry& operator=(SchemaEntry&& other) noexcept;
   virtual ~SchemaEntry();

   // Record that the entry dependent depends on this one, or no longer does; each holds the
   // reverse-dependency lock for the one change and nothing else.
   void addReverseDependency(SchemaDependency dependent);
   void removeReverseDependency(SchemaDependency dependent);
   // The dependents, ordered by kind, then id, read under the lock.
   std::vector<SchemaDependency> getReverseDependencies() const;

   SchemaObjectId id = noSchemaObjectId;
   OId oid = ~OId{0};
   // The owning role's id; a role itself has owner 0.
   uint32_t owner = ~uint32_t{0};
   // The entry has a permission list of its own; until then its kind's default privileges apply.
   bool permissionsSet = false;
   std::string name;
   // The entries this one depends on.
   SmallSet<SchemaDependency, 4> dependencies;
   std::vector<RolePermissions> permissions;

   private:
   mutable Spinlock reverseDependenciesLock;
   std::set<SchemaDependency> reverseDependencies;
};

class DroppableSchemaEntry : public SchemaEntry {
   public:
   using SchemaEntry::SchemaEntry;
   DroppableSchemaEntry() noexcept = default;
   // The dropped mark and the version are stored by atomic exchanges.
   DroppableSchemaEntry& operator=(DroppableSchemaEntry&& other) noexcept;
   ~DroppableSchemaEntry() override;

   // Visibility all ones sees everything, dropped or not; any other visibility sees an entry
   // that is not dropped and whose version is at most the visibility.
   bool isVisible(uint64_t visibility) const noexcept {
      if (visibility == ~uint64_t{0}) return true;
      if (dropped.load(std::memory_order_acquire)) return false;
      return visibility >= version.load(std::memory_order_acquire);
   }

   // Makes a new entry visible from catalog version newVersion on: the version is stored before
   // the dropped mark is cleared, so the entry is never seen with a stale version.
   void publish(uint64_t newVersion) noexcept {
      version.exchange(newVersion, std::memory_order_acq_rel);
      dropped.exchange(false, std::memory_order_acq_rel);
   }
   // Stamps an entry changed in place; older visibilities no longer see it.
   void stamp(uint64_t newVersion) noexcept { version.exchange(newVersion, std::memory_order_acq_rel); }

   // A new entry is dropped until its catalog publishes it.
   std::atomic<bool> dropped{true};
   // The catalog version at which the entry became visible in its current form.
   std::atomic<uint64_t> version{0};
};

class LatchableDroppableSchemaEntry : public DroppableSchemaEntry {
   public:
   using DroppableSchemaEntry::DroppableSchemaEntry;
   LatchableDroppableSchemaEntry() noexcept = default;
   // The latch is not moved: it belongs to the slot, and whoever drops the entry holds it.
   LatchableDroppableSchemaEntry& operator=(LatchableDroppableSchemaEntry&& other) noexcept;
   ~LatchableDroppableSchemaEntry() override;

   // Shared for reading the entry, exclusive for changing it; held for a whole statement.
   shared_timed_mutex latch;
};

class ScopedLatchableDroppableSchemaEntry : public LatchableDroppableSchemaEntry {
   public:
   ScopedLatchableDroppableSchemaEntry() noexcept = default;
   ScopedLatchableDroppableSchemaEntry(SchemaObjectId id, OId oid, uint32_t owner, std::string name, uint32_t parent);
   ScopedLatchableDroppableSchemaEntry& operator=(ScopedLatchableDroppableSchemaEntry&& other) noexcept;
   ~ScopedLatchableDroppableSchemaEntry() override;

   // The id of the namespace that holds the entry.
   uint32_t parent = ~uint32_t{0};
};

}
