// The common fields of catalog entries: their moves and the reverse-dependency records.
#include "cts/infra/SchemaEntry.hpp"

#include <mutex>
#include <utility>

namespace norda {

// Moves catalog entries between objects layer by layer: each derived move assignment runs its
// base's first, then transfers its own fields. The set of reverse dependencies sits behind a
// spinlock of its own, which the accessors and the base move take briefly.
SchemaEntry::SchemaEntry(SchemaObjectId id, OId oid, uint32_t owner, std::string name)
   : id(id), oid(oid), owner(owner), name(std::move(name)) {}

SchemaEntry& SchemaEntry::operator=(SchemaEntry&& other) noexcept {
   // Moving name and the containers onto themselves could leave them empty, so a self-move stops
   // here.
   if (this == &other) return *this;
   id = other.id;
   oid = other.oid;
   owner = other.owner;
   permissionsSet = other.permissionsSet;
   name = std::move(other.name);
   dependencies = std::move(other.dependencies);
   permissions = std::move(other.permissions);
   // The set travels through this local so that the two spinlocks are held one after the other;
   // two moves in opposite directions cannot deadlock.
   std::set<SchemaDependency> moved;
   {
      std::lock_guard guard(other.reverseDependenciesLock);
      moved.swap(other.reverseDependencies);
   }
   std::lock_guard guard(reverseDependenciesLock);
   // The old dependents end up in moved, which is destroyed after guard, so they are freed once
   // the lock is released.
   reverseDependencies.swap(moved);
   return *this;
}

SchemaEntry::~SchemaEntry() = default;

void SchemaEntry::addReverseDependency(SchemaDependency dependent) {
   std::lock_guard guard(reverseDependenciesLock);
   reverseDependencies.insert(dependent);
}

void SchemaEntry::removeReverseDependency(SchemaDependency dependent) {
   std::lock_guard guard(reverseDependenciesLock);
   reverseDependencies.erase(dependent);
}

std::vector<SchemaDependency> SchemaEntry::getReverseDependencies() const {
   std::lock_guard guard(reverseDependenciesLock);
   // The copy is complete before guard unlocks, so callers iterate over a snapshot that later
   // changes do not touch.
   return {reverseDependencies.begin(), reverseDependencies.end()};
}

DroppableSchemaEntry& DroppableSchemaEntry::operator=(DroppableSchemaEntry&& other) noexcept {
   SchemaEntry::operator=(std::move(other));
   // Atomics cannot be moved, so the values are copied; a default-constructed source brings
   // dropped = true and version 0.
   dropped.exchange(other.dropped.load(std::memory_order_acquire), std::memory_order_acq_rel);
   version.exchange(other.version.load(std::memory_order_acquire), std::memory_order_acq_rel);
   return *this;
}

DroppableSchemaEntry::~DroppableSchemaEntry() = default;

LatchableDroppableSchemaEntry& LatchableDroppableSchemaEntry::operator=(LatchableDroppableSchemaEntry&& other) noexcept {
   DroppableSchemaEntry::operator=(std::move(other));
   return *this;
}

LatchableDroppableSchemaEntry::~LatchableDroppableSchemaEntry() = default;

ScopedLatchableDroppableSchemaEntry::ScopedLatchableDroppableSchemaEntry(SchemaObjectId id, OId oid, uint32_t owner,
   std::string name, uint32_t parent)
   : LatchableDroppableSchemaEntry(id, oid, owner, std::move(name)), parent(parent) {}

ScopedLatchableDroppableSchemaEntry& ScopedLatchableDroppableSchemaEntry::operator=(
   ScopedLatchableDroppableSchemaEntry&& other) noexcept {
   LatchableDroppableSchemaEntry::operator=(std::move(other));
   // The base move touched base fields only, so other.parent is still intact.
   parent = other.parent;
   return *this;
}

ScopedLatchableDroppableSchemaEntry::~ScopedLatchableDroppableSchemaEntry() = default;

}
