// A name-to-id map behind a spin lock: the catalog's maps of namespace and role names.
#pragma once

#include "cts/infra/SchemaTypes.hpp"
#include "infra/util/Spinlock.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace norda {

// Every operation holds the lock; the callbacks of erase and replaceKey run under it and must
// not wait for a latch.
class SyncedUnorderedMap {
   public:
   SchemaObjectId get(const std::string& name, SchemaObjectId fallback = noSchemaObjectId) const {
      std::lock_guard guard(lock);
      auto found = names.find(name);
      return found == names.end() ? fallback : found->second;
   }
   // False, changing nothing, when the name is taken.
   bool insert(const std::string& name, SchemaObjectId id) {
      std::lock_guard guard(lock);
      return names.try_emplace(name, id).second;
   }
   // Moves the id of oldName to newName; false, changing nothing, when oldName is absent or
   // newName is taken. Otherwise runs changing first, under the lock and before the key moves:
   // an error of changing leaves the map as it was.
   bool replaceKey(const std::string& oldName, const std::string& newName, const std::function<void()>& changing = {}) {
      std::lock_guard guard(lock);
      auto found = names.find(oldName);
      if (found == names.end() || names.contains(newName)) return false;
      if (changing) changing();
      SchemaObjectId id = found->second;
      names.erase(found);
      names.emplace(newName, id);
      return true;
   }
   // Returns the number removed; runs removed under the lock when it is not 0.
   size_t erase(const std::string& name, const std::function<void()>& removed = {}) {
      std::lock_guard guard(lock);
      size_t count = names.erase(name);
      if (count && removed) removed();
      return count;
   }
   size_t size() const {
      std::lock_guard guard(lock);
      return names.size();
   }
   // Runs body with the inner map under the lock, for writers that test and insert in one step.
   template <typename Body>
   decltype(auto) withLock(Body&& body) {
      std::lock_guard guard(lock);
      return body(names);
   }
   void clear() {
      std::lock_guard guard(lock);
      names.clear();
   }

   private:
   mutable Spinlock lock;
   std::unordered_map<std::string, SchemaObjectId> names;
};

}
