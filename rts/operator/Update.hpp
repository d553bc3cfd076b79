// The run-time state of an update of a stored table, also used by deletes whose rows are read above them:
// per row to change its tuple id and a payload of generated-code values, collected from the query's input,
// then sorted by tuple id and freed of repeated ids for the generated code that applies them.
#pragma once

#include "infra/util/RegionAllocator.hpp"
#include "rts/operator/ChunkedArena.hpp"

#include <cstdint>
#include <vector>

namespace norda {

class DatabaseCatalog;
class QueryResources;
class Transaction;

// Lives by value in the query state; generated code constructs it with init and ends it with destroy. One
// thread at a time uses it.
class [[gnu::visibility("default")]] Update {
   public:
   using Arena = ChunkedArena<RegionAllocatorTS<uint8_t>>;

   // The catalog is null for a script's table variable, which keeps no null counts.
   Update(QueryResources& resources, Transaction& transaction, const DatabaseCatalog* schema, uint32_t relationId);
   Update(const Update&) = delete;
   Update& operator=(const Update&) = delete;

   static void init(Update& state, QueryResources& resources, Transaction& transaction, const DatabaseCatalog* schema, uint32_t relationId);
   static void destroy(Update& state) noexcept;

   // An entry of 8 + size bytes: the tuple id, then the payload, whose address is returned.
   uint8_t* store(uint64_t tupleId, uint64_t size);
   // Forgets the entries and frees their payloads, for the next run of the input.
   void reset() noexcept;
   // Ascending by tuple id; of several entries of one tuple id the first stored stays.
   void sort();
   // The entry addresses, each pointing at an entry's tuple id.
   uint64_t* const* begin() const noexcept { return entries.data(); }
   uint64_t* const* end() const noexcept { return entries.data() + entries.size(); }
   uint64_t size() const noexcept { return entries.size(); }
   // Adds delta to the column's null count as the transaction sees it.
   void updateNullCountRaw(uint32_t column, int64_t delta);

   private:
   Arena arena;
   std::vector<uint64_t*, RegionAllocatorTS<uint64_t*>> entries;
   const DatabaseCatalog* schema;
   uint32_t relationId;
   Transaction* transaction;
};

}
