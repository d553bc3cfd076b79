// A map from IU to IU that iterates in insertion order; an IU without entry stands for itself where mapIU is used.
#pragma once

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norda::algebra {

class IU;

class IUMapping {
   public:
   // Replaces the image of an IU that has one, keeping its position.
   void set(const IU* from, const IU* to) {
      auto [it, inserted] = index.emplace(from, pairs.size());
      if (inserted)
         pairs.emplace_back(from, to);
      else
         pairs[it->second].second = to;
   }
   // Removes the IU's entry, keeping the order of the others; nothing when it has none.
   void erase(const IU* from) {
      auto it = index.find(from);
      if (it == index.end()) return;
      std::size_t position = it->second;
      index.erase(it);
      pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(position));
      for (auto& [iu, at] : index)
         if (at > position) --at;
   }
   // The image, or null when the IU is not a key.
   const IU* find(const IU* iu) const {
      auto it = index.find(iu);
      return it == index.end() ? nullptr : pairs[it->second].second;
   }
   bool empty() const { return pairs.empty(); }
   std::size_t size() const { return pairs.size(); }
   void reserve(std::size_t count) {
      pairs.reserve(count);
      index.reserve(count);
   }
   // Each target mapped back to its source, in the same order; empty when two sources share a target.
   std::optional<IUMapping> inverted() const {
      IUMapping result;
      result.reserve(pairs.size());
      for (auto& [from, to] : pairs) {
         if (result.find(to)) return std::nullopt;
         result.set(to, from);
      }
      return result;
   }

   auto begin() const { return pairs.begin(); }
   auto end() const { return pairs.end(); }

   private:
   std::vector<std::pair<const IU*, const IU*>> pairs;
   std::unordered_map<const IU*, std::size_t> index;
};

// The image of the IU, or the IU itself when the mapping has no entry for it.
inline const IU* mapIU(const IUMapping& mapping, const IU* iu) {
   const IU* image = mapping.find(iu);
   return image ? image : iu;
}

}
