// The order of latch keys, the visibility error of entries and the latching of a statement's entries.
#include "cts/infra/LockedSchemaEntries.hpp"

#include "cts/infra/Schema.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

#include <functional>

namespace norda {

// Entries of transient schemas sort first, then schema, kind and identifier decide in turn. A null
// schema counts as not transient.
bool operator<(const QualifiedSchemaEntryReference& a, const QualifiedSchemaEntryReference& b) noexcept {
   bool aTransient = a.schema && a.schema->isTransient();
   bool bTransient = b.schema && b.schema->isTransient();
   if (aTransient != bTransient) return aTransient;
   // Uses std::less because the built-in comparison of pointers to unrelated objects promises no
   // total order, which a sorted container needs.
   if (a.schema != b.schema) return std::less<const Schema*>()(a.schema, b.schema);
   if (a.entry.kind != b.entry.kind) return a.entry.kind < b.entry.kind;
   return a.entry.id < b.entry.id;
}

void throwSchemaObjectInvisible() {
   RuntimeException::throwVisibilityException(LocalizedString("infra/Schema", "schema object"));
}

// An entry already recorded here or in an enclosing set is returned as it stands, without a second
// latch; the mode and visibility passed now then have no effect.
LatchableDroppableSchemaEntry& LockedSchemaEntries::latch(const QualifiedSchemaEntryReference& reference,
   LatchableDroppableSchemaEntry& entry, LatchMode mode, uint64_t visibility) {
   if (const Entry* recorded = find(reference)) return *recorded->getEntry();
   Entry latched(entry, mode, visibility);
   // A failing insertion releases the latch with the record.
   return *entries.emplace(reference, std::move(latched)).first->second.getEntry();
}

// Searches this set first, then the enclosing ones outwards, and returns null when none holds the
// reference.
const LockedSchemaEntries::Entry* LockedSchemaEntries::find(const QualifiedSchemaEntryReference& reference) const {
   auto found = entries.find(reference);
   if (found != entries.end()) return &found->second;
   return enclosing ? enclosing->find(reference) : nullptr;
}

}
