// The run-time state of a bulk insert into a stored table: the insert's null-count reporting and the
// scratch buffer into which generated code writes each row before the table takes it.
#pragma once

#include "rts/operator/Insert.hpp"

#include <cstdint>

namespace norda {

class QueryResources;

// Lives by value in the query state; generated code constructs it with initBulk and ends it with destroyBulk.
class [[gnu::visibility("default")]] BulkInsert {
   public:
   static void initBulk(BulkInsert& insert, QueryResources& resources, Transaction& transaction, const DatabaseCatalog& schema,
                        uint32_t relationId);
   static void destroyBulk(BulkInsert& insert);
   // Room for a row of size bytes, valid until the next call; the buffer is reused while it is large enough.
   uint8_t* storeInputTuple(uint64_t size);

   // First, so that the insert's functions take the state's address.
   Insert insert;

   private:
   uint8_t* buffer;
   uint64_t capacity;
};

}
