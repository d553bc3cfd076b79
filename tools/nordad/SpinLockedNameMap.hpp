// A name-to-id map under a spin lock, as the catalog keeps its role names.
#pragma once

#include "infra/util/Spinlock.hpp"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace norda {

class SpinLockedNameMap {
   public:
   // The id listed under exactly this name (no case folding), or defaultId.
   uint32_t get(const std::string& name, uint32_t defaultId) const {
      std::lock_guard guard(lock);
      auto entry = map.find(name);
      return entry == map.end() ? defaultId : entry->second;
   }
   // Enters or replaces the name.
   void set(const std::string& name, uint32_t id) {
      std::lock_guard guard(lock);
      map.insert_or_assign(name, id);
   }

   private:
   mutable Spinlock lock;
   std::unordered_map<std::string, uint32_t> map;
};

}
