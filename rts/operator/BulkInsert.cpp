// The scratch row of bulk inserts.
#include "rts/operator/BulkInsert.hpp"

#include "infra/osdep/Memory.hpp"

namespace norda {

void BulkInsert::initBulk(BulkInsert& bulk, QueryResources&, Transaction& transaction, const DatabaseCatalog& schema,
                          uint32_t relationId) {
   Insert::init(bulk.insert, transaction, schema, relationId);
   bulk.buffer = nullptr;
   bulk.capacity = 0;
}

void BulkInsert::destroyBulk(BulkInsert& bulk) {
   freeMemory(bulk.buffer);
   bulk.buffer = nullptr;
   bulk.capacity = 0;
}

uint8_t* BulkInsert::storeInputTuple(uint64_t size) {
   if (size <= capacity && buffer) return buffer;
   // Grows by 1.4 so that rows of slowly rising sizes do not reallocate each time.
   uint64_t wanted = buffer ? static_cast<uint64_t>(static_cast<double>(size) * 1.4) : size;
   wanted = wanted < 128 ? 128 : (wanted + 7) & ~uint64_t{7};
   auto* fresh = static_cast<uint8_t*>(allocateMemory(wanted));
   freeMemory(buffer);
   buffer = fresh;
   capacity = wanted;
   return buffer;
}

}
