// The run-time state of an insert into a stored table: the transaction, the table's catalog and id, through
// which generated code reports the NULLs it wrote into the table's nullable columns.
#pragma once

#include <cstdint>

namespace norda {

class DatabaseCatalog;
class Transaction;

// Lives by value in the query state; generated code constructs it with init and ends it with destroy.
class [[gnu::visibility("default")]] Insert {
   public:
   // Keeps the three for the rest of the execution.
   static void init(Insert& insert, Transaction& transaction, const DatabaseCatalog& schema, uint32_t relationId);
   // Nothing to release: the object owns nothing.
   static void destroy(Insert& insert);
   // Adds count NULLs to the column's null count as the transaction sees it.
   void updateNullCountRaw(uint32_t column, uint64_t count);

   private:
   Transaction* transaction;
   const DatabaseCatalog* schema;
   uint32_t relationId;
};

}
