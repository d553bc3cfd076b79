// The IU correspondence between two operators that deduplication found equivalent.
#include "cts/algebra/EquivalenceInfo.hpp"

#include "cts/algebra/PlanWalk.hpp"

#include <unordered_set>

namespace norda::algebra {

namespace {

// Each target back to its source; of several sources of one target the first in order wins.
IUMapping inverseKeepingFirst(const IUMapping& mapping) {
   IUMapping result;
   result.reserve(mapping.size());
   for (auto& [from, to] : mapping)
      if (!result.find(to)) result.set(to, from);
   return result;
}

}

std::optional<IUMapping> getIUMapping(const EquivalenceInfo& info, const Operator* a, const Operator* b) {
   const EquivalenceInfo::Entry* entryA = info.find(a);
   const EquivalenceInfo::Entry* entryB = info.find(b);
   const Operator* representativeA = entryA ? entryA->representative : a;
   const Operator* representativeB = entryB ? entryB->representative : b;
   if (representativeA != representativeB) return std::nullopt;
   // Only an operator compared with itself has no entry on either side: every IU is its own partner.
   if (!entryA && !entryB) return IUMapping();
   if (!entryA) return inverseKeepingFirst(entryB->mapping);
   if (!entryB) return entryA->mapping;
   IUMapping inverse = inverseKeepingFirst(entryB->mapping);
   IUMapping result;
   for (auto& [from, representativeIU] : entryA->mapping)
      if (const IU* target = inverse.find(representativeIU)) result.set(from, target);
   return result;
}

void EquivalenceInfo::patchIUMappingsForSubtree(Operator& root, const IUMapping& mapping) {
   std::unordered_set<const Operator*> subtree;
   enumerateOnceImpl(root, [&](Operator& op) {
      subtree.insert(&op);
      return EnumerationMode::Continue;
   });
   for (auto& [op, entry] : entries) {
      bool keysInside = subtree.count(op);
      bool targetsInside = subtree.count(entry.representative);
      if (!keysInside && !targetsInside) continue;
      IUMapping patched;
      patched.reserve(entry.mapping.size());
      for (auto& [from, to] : entry.mapping) {
         const IU* key = keysInside ? mapIU(mapping, from) : from;
         // An entry moved onto a key that the mapping keeps is dropped, the existing entry stays; of entries moved
         // onto one key, the first does.
         if (key != from && ((entry.mapping.find(key) && mapIU(mapping, key) == key) || patched.find(key))) continue;
         patched.set(key, targetsInside ? mapIU(mapping, to) : to);
      }
      entry.mapping = std::move(patched);
   }
}

}
