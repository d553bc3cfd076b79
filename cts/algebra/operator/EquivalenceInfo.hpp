// What deduplication knows of equivalent operators: each one's representative and the IU correspondence to it.
#pragma once

#include "cts/algebra/IUMapping.hpp"

#include <optional>
#include <unordered_map>

namespace norda::algebra {

class Operator;

class EquivalenceInfo {
   public:
   struct Entry {
      // The operator whose result the equivalent ones reuse.
      const Operator* representative = nullptr;
      // From each IU of the key operator to the corresponding IU of the representative.
      IUMapping mapping;
   };

   // Records op as equivalent to representative, replacing an earlier record of op; the mapping (engaged) is moved from.
   void addEquivalence(const Operator* op, const Operator* representative, std::optional<IUMapping>&& mapping);
   // Null for an operator that is its own representative.
   const Entry* find(const Operator* op) const {
      auto it = entries.find(op);
      return it == entries.end() ? nullptr : &it->second;
   }

   // The class representative of op; op itself when it has none.
   const Operator* getRepresentative(const Operator* op) const {
      const Entry* entry = find(op);
      return entry ? entry->representative : op;
   }
   bool empty() const { return entries.empty(); }
   // After the subplan below root got new IU objects (old to new in patch): the stored IUs of its
   // operators, and the representative IUs that name them, are re-pointed to the new objects.
   void patchIUMappingsForSubtree(const Operator& root, const IUMapping& patch);

   private:
   std::unordered_map<const Operator*, Entry> entries;
};

// The correspondence of the IUs of a to those of b when both have the same representative; no value otherwise.
// The two operators differ.
std::optional<IUMapping> getIUMapping(const EquivalenceInfo& info, const Operator* a, const Operator* b);

}
