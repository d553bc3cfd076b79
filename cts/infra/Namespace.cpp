// The name maps of a namespace and their lookups.
#include "cts/infra/Namespace.hpp"

#include <cassert>
#include <mutex>
#include <utility>

namespace norda {

// Keeps the names of a namespace in four separate maps and answers lookups in them. A NameClass
// selects the map, and each map guards its table with its own spin lock, taken anew by each
// operation here. Lookups return the entry by value, so nothing refers into the table once the
// lock is released. No lock spans the four maps.
NamespaceEntryRef NamespaceNameMap::lookup(const std::string& name) const {
   std::lock_guard guard(lock);
   auto entry = names.find(name);
   return entry == names.end() ? NamespaceEntryRef{} : entry->second;
}

bool NamespaceNameMap::insert(const std::string& name, NamespaceEntryRef entry) {
   std::lock_guard guard(lock);
   // try_emplace leaves an existing entry as it is and reports false in second.
   return names.try_emplace(name, entry).second;
}

bool NamespaceNameMap::erase(const std::string& name) {
   std::lock_guard guard(lock);
   return names.erase(name) != 0;
}

bool NamespaceNameMap::empty() const {
   std::lock_guard guard(lock);
   return names.empty();
}

void NamespaceNameMap::forEach(const std::function<void(const std::string&, NamespaceEntryRef)>& visit) const {
   std::lock_guard guard(lock);
   for (const auto& [name, entry] : names) visit(name, entry);
}

// The two locks are taken one after the other, never together, so two maps taking from each other
// cannot deadlock. In between, the names are in neither map.
void NamespaceNameMap::takeFrom(NamespaceNameMap& other) {
   if (this == &other) return;
   std::unordered_map<std::string, NamespaceEntryRef> moved;
   {
      std::lock_guard guard(other.lock);
      moved.swap(other.names);
   }
   std::lock_guard guard(lock);
   // The swap puts the old names into moved, which is declared before the guard and so is
   // destroyed after the lock is released.
   names.swap(moved);
}

Namespace::Namespace(SchemaObjectId id, OId oid, uint32_t owner, const std::string& name, bool isSystem)
   : LatchableDroppableSchemaEntry(id, oid, owner, name), isSystem(isSystem) {}

Namespace& Namespace::operator=(Namespace&& other) noexcept {
   LatchableDroppableSchemaEntry::operator=(std::move(other));
   isSystem = other.isSystem;
   relationNames.takeFrom(other.relationNames);
   indexNames.takeFrom(other.indexNames);
   functionNames.takeFrom(other.functionNames);
   typeNames.takeFrom(other.typeNames);
   return *this;
}

Namespace::~Namespace() = default;

NamespaceNameMap& Namespace::names(NameClass nameClass) noexcept {
   return const_cast<NamespaceNameMap&>(static_cast<const Namespace&>(*this).names(nameClass));
}

const NamespaceNameMap& Namespace::names(NameClass nameClass) const noexcept {
   switch (nameClass) {
      case NameClass::Relation: return relationNames;
      case NameClass::Index: return indexNames;
      case NameClass::Function: return functionNames;
      case NameClass::Type: return typeNames;
   }
   // With assertions compiled out, an unknown class falls back to the relation map.
   assert(false && "no such name class");
   return relationNames;
}

}
