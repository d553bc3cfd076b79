// The entries an open transaction block created: published with a commit version at its COMMIT,
// dropped without redo records at its ROLLBACK.
#include "cts/infra/Schema.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <optional>

namespace norda {

namespace {

bool isPending(const DroppableSchemaEntry& entry) {
   return entry.version.load(std::memory_order_acquire) == DatabaseCatalog::pendingVersion;
}

template <typename T>
void publishIn(SchemaEntryStorage<T>& storage, uint64_t version) {
   for (uint64_t slot = 0; slot < storage.size(); ++slot)
      if (isPending(storage[static_cast<SchemaObjectId>(slot)])) storage[static_cast<SchemaObjectId>(slot)].stamp(version);
}

template <typename T>
std::optional<SchemaDependency> findLivePending(SchemaEntryStorage<T>& storage, SchemaEntryKind kind) {
   for (uint64_t slot = 0; slot < storage.size(); ++slot) {
      const T& entry = storage[static_cast<SchemaObjectId>(slot)];
      if (isPending(entry) && !entry.dropped.load(std::memory_order_acquire))
         return SchemaDependency{kind, static_cast<SchemaObjectId>(slot)};
   }
   return std::nullopt;
}

// After a failed take-back: what is left of the block is hidden for good, so that no later COMMIT
// publishes it.
template <typename T>
void hideIn(SchemaEntryStorage<T>& storage) {
   for (uint64_t slot = 0; slot < storage.size(); ++slot) {
      T& entry = storage[static_cast<SchemaObjectId>(slot)];
      if (!isPending(entry)) continue;
      entry.dropped.store(true, std::memory_order_seq_cst);
      entry.stamp(0);
   }
}

}

// Only the kinds a block may create can be pending: tables with their data, views, sequences, types.
void Schema::publishPendingChanges(uint64_t version) {
   publishIn(relations, version);
   for (uint64_t slot = 0; slot < relations.size(); ++slot) {
      RelationData& data = relations[static_cast<SchemaObjectId>(slot)].data;
      if (isPending(data)) data.stamp(version);
   }
   publishIn(views, version);
   publishIn(sequences, version);
   publishIn(types, version);
}

std::optional<SchemaDependency> Schema::findLivePendingEntry() {
   if (auto view = findLivePending(views, SchemaEntryKind::View)) return view;
   if (auto table = findLivePending(relations, SchemaEntryKind::Table)) return table;
   if (auto sequence = findLivePending(sequences, SchemaEntryKind::Sequence)) return sequence;
   return findLivePending(types, SchemaEntryKind::Type);
}

void Schema::takeBackPendingChanges(Transaction& transaction) {
   // Each round drops one new object with everything that depends on it, dependents first, as
   // DROP ... CASCADE does; only the block's own objects can depend on one of its objects.
   auto dropRound = [&](SchemaDependency start) {
      std::vector<SchemaDependency> order = getReverseDependencies(transaction, *this, start);
      order.push_back(start);
      LatchRequests requests;
      for (const SchemaDependency& object : order)
         requests.insert({{object.kind, object.id, this}, LatchMode::Exclusive, pendingVersion});
      // What they depend on gives up their reverse dependencies, under a shared latch.
      for (const SchemaDependency& object : order)
         if (const LatchableDroppableSchemaEntry* entry = findLatchableEntry(object.kind, object.id))
            for (const SchemaDependency& dependency : entry->dependencies)
               requests.insert({{dependency.kind, dependency.id, this}, LatchMode::Shared, pendingVersion});
      LatchedEntriesScope latches = latchSchemaEntries(transaction.latched, requests);
      dropReverseDependencies(transaction, order);
   };
   try {
      while (std::optional<SchemaDependency> start = findLivePendingEntry()) {
         dropRound(*start);
         if (findLivePendingEntry() == start)
            throw RuntimeException(makeSqlstate("XX000"),
               LocalizedString("cts/infra/Schema", "a new catalog entry of the transaction could not be taken back"));
      }
   } catch (...) {
      hideIn(views);
      hideIn(relations);
      hideIn(sequences);
      hideIn(types);
      throw;
   }
}

}
