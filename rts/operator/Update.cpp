// The entries of updates: their arena in the query's memory, the order by tuple id and the null-count reporting.
#include "rts/operator/Update.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace norda {

// Collects entries of a tuple id and a payload in an arena and keeps their addresses in a separate
// vector, so that sorting and dropping repeated ids moves only pointers. The caller fills the
// payload at the address store returns, and sorts once all entries are stored. Entry addresses
// hold until reset or destruction.
Update::Update(QueryResources& resources, Transaction& transaction, const DatabaseCatalog* schema, uint32_t relationId)
   : arena(RegionAllocatorTS<uint8_t>(&resources.memory)), entries(RegionAllocatorTS<uint64_t*>(&resources.memory)), schema(schema),
     relationId(relationId), transaction(&transaction) {}

void Update::init(Update& state, QueryResources& resources, Transaction& transaction, const DatabaseCatalog* schema, uint32_t relationId) {
   new (&state) Update(resources, transaction, schema, relationId);
}

void Update::destroy(Update& state) noexcept { state.~Update(); }

uint8_t* Update::store(uint64_t tupleId, uint64_t size) {
   uint8_t* entry = arena.allocate(sizeof(uint64_t) + size);
   // Copied bytewise, here and when sorting, so that the entry's address needs no particular
   // alignment.
   std::memcpy(entry, &tupleId, sizeof(tupleId));
   entries.push_back(reinterpret_cast<uint64_t*>(entry));
   return entry + sizeof(uint64_t);
}

void Update::reset() noexcept {
   // The addresses point into the arena, so they are dropped before its memory goes.
   entries.clear();
   arena.release();
}

void Update::sort() {
   auto tupleIdOf = [](const uint64_t* entry) {
      uint64_t tupleId;
      std::memcpy(&tupleId, entry, sizeof(tupleId));
      return tupleId;
   };
   // Stable, so that of repeated tuple ids the first stored entry is the one kept.
   std::stable_sort(entries.begin(), entries.end(), [&](const uint64_t* a, const uint64_t* b) { return tupleIdOf(a) < tupleIdOf(b); });
   // Compares only neighbours and therefore needs the sort before it: ids 7, 3, 7 become 3, 7, 7
   // and then 3, 7.
   entries.erase(std::unique(entries.begin(), entries.end(), [&](const uint64_t* a, const uint64_t* b) { return tupleIdOf(a) == tupleIdOf(b); }),
                 entries.end());
}

void Update::updateNullCountRaw(uint32_t column, int64_t delta) {
   if (!schema) RuntimeException::throwAssertionFailed("null counts of a table variable were changed");
   transaction->adjustVisibleNullCount({schema, relationId}, column, delta);
}

}
