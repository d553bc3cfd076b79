// How transactions reach catalog entries: through the map of the entries their statement has
// latched, latching alone what no enclosing scope covers, always in reference order.
#include "cts/infra/Schema.hpp"

#include "rts/transaction/Transaction.hpp"

namespace norda {

namespace {

// Resolves references to catalog entries and latches them, either one at a time for a lookup or as
// a whole set for a scope. A lookup first consults the statement's map of latched entries and
// takes a shared latch itself only when the map has no match. Set requests go through latchAll,
// whose fixed order keeps statements that want the same entries from deadlocking.
constexpr SchemaObjectId unlatchedIdBit = SchemaObjectId{1} << 31;

LatchableDroppableSchemaEntry& locate(const QualifiedSchemaEntryReference& reference) {
   LatchableDroppableSchemaEntry* entry =
      reference.getSchema() ? reference.getSchema()->findLatchableEntry(reference.getKind(), reference.getId()) : nullptr;
   // An entry that no slot holds is as gone as a dropped one.
   if (!entry) throwSchemaObjectInvisible();
   return *entry;
}

// Every request in reference order; ids with the unlatched bit are only visibility-checked.
LockedSchemaEntries latchAll(const Schema::LatchRequests& requests) {
   LockedSchemaEntries own;
   for (const LatchRequest& request : requests) {
      LatchableDroppableSchemaEntry& entry = locate(request.reference);
      // Bit 31 lies above the 30 bits that SchemaEntryStorage uses to pick a slot, so id
      // 2147483653 (2^31 + 5) still selects slot 5. The temporary checks visibility and is
      // discarded, leaving nothing recorded in own.
      if (request.reference.getId() & unlatchedIdBit) {
         LockedSchemaEntry<LatchableDroppableSchemaEntry> checked(entry, LatchMode::None, request.visibility);
         continue;
      }
      own.latch(request.reference, entry, request.mode, request.visibility);
   }
   return own;
}

// Latches a catalog hands out for its tables.
class HeldTableLatches final : public TableLatches {
   public:
   explicit HeldTableLatches(LockedSchemaEntries held) : held(std::move(held)) {}

   private:
   // Holding the set as a member ties the latches to the lifetime of the object the caller
   // receives.
   LockedSchemaEntries held;
};

}

LockedSchemaEntryRef<LatchableDroppableSchemaEntry> Schema::getLockedSchemaEntry(LockedSchemaEntries*& latched,
   const QualifiedSchemaEntryReference& reference, uint64_t visibility) {
   LatchableDroppableSchemaEntry& entry = locate(reference);
   if (reference.getId() & unlatchedIdBit) {
      LockedSchemaEntry<LatchableDroppableSchemaEntry> checked(entry, LatchMode::None, visibility);
      return LockedSchemaEntryRef<LatchableDroppableSchemaEntry>(entry);
   }
   if (latched && !latched->empty()) {
      // A scope that latched entries latched everything it reaches.
      if (const LockedSchemaEntries::Entry* recorded = latched->find(reference))
         return LockedSchemaEntryRef<LatchableDroppableSchemaEntry>(*recorded->getEntry());
   }
   LockedSchemaEntries own;
   // Always shared, so a caller that will change the entry must have latched it exclusively
   // through a scope beforehand.
   own.latch(reference, entry, LatchMode::Shared, visibility);
   return LockedSchemaEntryRef<LatchableDroppableSchemaEntry>(entry, std::move(own), latched);
}

LockedSchemaEntryRef<LatchableDroppableSchemaEntry> Schema::getLockedSchemaEntry(Transaction& transaction,
   const QualifiedSchemaEntryReference& reference) {
   // Without a schema this value is never used, because locate throws first.
   uint64_t visibility = reference.getSchema() ? reference.getSchema()->getVisibility(transaction)
                                               : Transaction::seesEverythingVisibility;
   return getLockedSchemaEntry(transaction.latched, reference, visibility);
}

bool Schema::hasLockedSchemaEntry(const Transaction& transaction, const QualifiedSchemaEntryReference& reference) {
   return transaction.latched && transaction.latched->find(reference);
}

LatchedEntriesScope Schema::latchSchemaEntries(LockedSchemaEntries*& latched, const LatchRequests& requests) {
   // With entries already latched, the requests are ignored and an empty scope comes back, even if
   // some of them are not in the map.
   if (latched && !latched->empty()) return {};
   return LatchedEntriesScope(latchAll(requests), latched);
}

LatchedEntriesScope Schema::latchRelationsForTransactionManagement(LockedSchemaEntries*& latched,
   const TableIds& tables, uint64_t visibility) {
   LatchRequests requests;
   for (const QualifiedSchemaObjectId<2>& table : tables)
      requests.insert({{SchemaEntryKind::Table, table.id, static_cast<const Schema*>(table.catalog)}, LatchMode::Exclusive,
         visibility});
   return latchSchemaEntries(latched, requests);
}

std::unique_ptr<TableLatches> Schema::latchTables(LockedSchemaEntries*& latched,
   std::span<const QualifiedSchemaObjectId<2>> tables, bool exclusive, uint64_t visibility) {
   LatchRequests requests;
   for (const QualifiedSchemaObjectId<2>& table : tables) {
      QualifiedSchemaEntryReference reference{SchemaEntryKind::Table, table.id, this};
      // A table the statement already holds is left out, as latching it a second time could make
      // the thread wait for itself.
      if (latched && latched->find(reference)) continue;
      requests.insert({reference, exclusive ? LatchMode::Exclusive : LatchMode::Shared, visibility});
   }
   // These latches are not entered in latched, so later lookups through that map will not find
   // them; they last as long as the returned object.
   return std::make_unique<HeldTableLatches>(latchAll(requests));
}

}
