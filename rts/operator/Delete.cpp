// The row-id list of deletes: growth in the query's memory, sorting and the null-count reporting.
#include "rts/operator/Delete.hpp"

#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <cstring>

namespace norda {

namespace {

// Gathers row ids in one growing array: consume appends at last, sort orders and dedupes in place,
// and begin and end expose what is there, so sort has to follow the final consume.
constexpr uint64_t initialCapacity = 1024;

}

void Delete::init(Delete& state, QueryResources& resources, Transaction& transaction, const DatabaseCatalog* schema, uint32_t relationId) {
   state.region = &resources.memory;
   // With all three null, last equals capacityEnd, so the first consume allocates.
   state.first = state.last = state.capacityEnd = nullptr;
   state.schema = schema;
   state.relationId = relationId;
   state.transaction = &transaction;
}

void Delete::destroy(Delete& state) {
   // The size is the full capacity in bytes, not the part in use.
   state.region->deallocate(state.first, static_cast<uint64_t>(state.capacityEnd - state.first) * sizeof(uint64_t));
   state.first = state.last = state.capacityEnd = nullptr;
}

void Delete::consume(uint64_t rowId) {
   if (last == capacityEnd) {
      uint64_t count = static_cast<uint64_t>(last - first);
      // Capacities run 1024, 2048, 4096; the third allocate argument is true from 2048 on.
      uint64_t capacity = first ? 2 * static_cast<uint64_t>(capacityEnd - first) : initialCapacity;
      auto* grown = static_cast<uint64_t*>(region->allocate(capacity * sizeof(uint64_t), false, capacity > initialCapacity));
      // On the first growth first is null, which memcpy must not be given even for zero bytes.
      if (count) std::memcpy(grown, first, count * sizeof(uint64_t));
      region->deallocate(first, static_cast<uint64_t>(capacityEnd - first) * sizeof(uint64_t));
      first = grown;
      last = grown + count;
      capacityEnd = grown + capacity;
   }
   *last++ = rowId;
}

void Delete::reset() { last = first; }

void Delete::sort() {
   std::sort(first, last);
   // std::unique drops only adjacent equals, hence the sort before it: 7, 3, 7 becomes 3, 7, 7,
   // then 3, 7.
   last = std::unique(first, last);
}

void Delete::updateNullCountRaw(uint32_t column, int64_t delta) {
   if (!schema) RuntimeException::throwAssertionFailed("null counts of a table variable were changed");
   transaction->adjustVisibleNullCount({schema, relationId}, column, delta);
}

}
