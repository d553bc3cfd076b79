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
      const Operator* representative;
      // From each IU of the key operator to the corresponding IU of the representative.
      IUMapping mapping;
   };

   void record(const Operator* op, const Operator* representative, IUMapping mapping) { entries[op] = Entry{representative, std::move(mapping)}; }
   // Null for an operator that is its own representative.
   const Entry* find(const Operator* op) const {
      auto it = entries.find(op);
      return it == entries.end() ? nullptr : &it->second;
   }

   private:
   std::unordered_map<const Operator*, Entry> entries;
};

// The correspondence of the IUs of a to those of b when both have the same representative; no value otherwise.
// The two operators differ.
std::optional<IUMapping> getIUMapping(const EquivalenceInfo& info, const Operator* a, const Operator* b);

}
