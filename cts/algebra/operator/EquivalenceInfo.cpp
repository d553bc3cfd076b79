// The IU correspondence between two operators that deduplication found equivalent.
#include "cts/algebra/operator/EquivalenceInfo.hpp"

#include "cts/algebra/PlanWalk.hpp"
#include "infra/util/RuntimeException.hpp"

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

void EquivalenceInfo::addEquivalence(const Operator* op, const Operator* representative, std::optional<IUMapping>&& mapping) {
   if (!mapping) RuntimeException::throwAssertionFailed("an equivalence is recorded without an IU mapping");
   Entry& entry = entries[op];
   entry.representative = representative;
   entry.mapping = std::move(*mapping);
}

void EquivalenceInfo::patchIUMappingsForSubtree(const Operator& root, const IUMapping& patch) {
   std::unordered_set<const Operator*> subtree;
   enumerateOnceImpl(root, [&](const Operator& op) {
      subtree.insert(&op);
      return EnumerationMode::Continue;
   });
   for (auto& [op, entry] : entries) {
      IUMapping& mapping = entry.mapping;
      if (subtree.count(op))
         // Entry by entry of the patch: an entry moved onto a key the mapping has already is dropped, the existing one stays.
         for (auto& [from, to] : patch) {
            const IU* image = mapping.find(from);
            if (!image || from == to) continue;
            mapping.erase(from);
            if (!mapping.find(to)) mapping.set(to, image);
         }
      if (subtree.count(entry.representative)) {
         IUMapping remapped;
         remapped.reserve(mapping.size());
         for (auto& [from, to] : mapping) remapped.set(from, mapIU(patch, to));
         mapping = std::move(remapped);
      }
   }
}

}
