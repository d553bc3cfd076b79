// A map from IU to IU; an IU without entry stands for itself where mapIU is used.
#pragma once

#include <optional>
#include <unordered_map>

namespace norda::algebra {

class IU;

class IUMapping {
   public:
   void set(const IU* from, const IU* to) { entries[from] = to; }
   // The image, or null when the IU is not a key.
   const IU* find(const IU* iu) const {
      auto it = entries.find(iu);
      return it == entries.end() ? nullptr : it->second;
   }
   bool empty() const { return entries.empty(); }
   std::size_t size() const { return entries.size(); }
   void reserve(std::size_t count) { entries.reserve(count); }
   // Each target mapped back to its source; empty when two sources share a target.
   std::optional<IUMapping> inverted() const {
      IUMapping result;
      result.reserve(entries.size());
      for (auto& [from, to] : entries)
         if (!result.entries.emplace(to, from).second) return std::nullopt;
      return result;
   }

   private:
   std::unordered_map<const IU*, const IU*> entries;
};

// The image of the IU, or the IU itself when the mapping has no entry for it.
inline const IU* mapIU(const IUMapping& mapping, const IU* iu) {
   const IU* image = mapping.find(iu);
   return image ? image : iu;
}

}
