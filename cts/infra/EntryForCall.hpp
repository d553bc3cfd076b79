// An entry of a catalog read for one call of a catalog function, from analysis or from a running query.
#pragma once

#include "cts/infra/LockedSchemaEntries.hpp"
#include "cts/infra/Schema.hpp"
#include "rts/transaction/Transaction.hpp"

#include <optional>

namespace norda {

// An entry read for one call. The statement's latch covers an entry it holds, and a compilation (mayLatch) latches
// one for the call through the transaction's map. A running query, whose worker threads share that map, tries a
// shared latch on the entry itself and reads nothing while a writer holds it: it never waits on a latch outside
// the statement's order. So the names of identifiers a query computes (x::regclass of any oid) are read too.
class EntryForCall {
   public:
   EntryForCall(Transaction& transaction, const QualifiedSchemaEntryReference& reference, bool mayLatch) {
      const Schema& catalog = *reference.getSchema();
      if (Schema::hasLockedSchemaEntry(transaction, reference)) {
         held.emplace(Schema::getLockedSchemaEntry(transaction, reference));
         entry = held->get();
         return;
      }
      LatchableDroppableSchemaEntry* seen = catalog.findLatchableEntry(reference.getKind(), reference.getId());
      if (!seen) return;
      if (mayLatch) {
         if (!seen->isVisible(catalog.getVisibility(transaction))) return;
         held.emplace(Schema::getLockedSchemaEntry(transaction, reference));
         entry = held->get();
         return;
      }
      if (!seen->latch.try_lock_shared()) return;
      tried = seen;
      if (seen->isVisible(catalog.getVisibility(transaction))) entry = seen;
   }
   EntryForCall(const EntryForCall&) = delete;
   EntryForCall& operator=(const EntryForCall&) = delete;
   ~EntryForCall() {
      if (tried) tried->latch.unlock_shared();
   }

   // Null when the call may not read the entry.
   const LatchableDroppableSchemaEntry* get() const noexcept { return entry; }

   private:
   std::optional<LockedSchemaEntryRef<LatchableDroppableSchemaEntry>> held;
   LatchableDroppableSchemaEntry* tried = nullptr;
   const LatchableDroppableSchemaEntry* entry = nullptr;
};

}
