// The run-time state of a delete from a stored table: the row ids of the rows to delete, collected from the
// query's input, then sorted and freed of duplicates for the generated code that removes them.
#pragma once

#include <cstdint>

namespace norda {

class DatabaseCatalog;
class MemoryRegion;
class QueryResources;
class Transaction;

// Lives by value in the query state; generated code constructs it with init and ends it with destroy. One
// thread collects: the region is used without its lock.
class [[gnu::visibility("default")]] Delete {
   public:
   // The catalog is null for a script's table variable, which keeps no null counts.
   static void init(Delete& state, QueryResources& resources, Transaction& transaction, const DatabaseCatalog* schema, uint32_t relationId);
   // Gives the row ids' storage back to the query's memory.
   static void destroy(Delete& state);

   void consume(uint64_t rowId);
   // Empties the list; its storage stays for the next rows.
   void reset();
   // Ascending, each row id once.
   void sort();
   const uint64_t* begin() const { return first; }
   const uint64_t* end() const { return last; }
   // Adds delta (negative for the NULLs of deleted rows) to the column's null count as the transaction sees it.
   void updateNullCountRaw(uint32_t column, int64_t delta);

   private:
   MemoryRegion* region;
   uint64_t* first;
   uint64_t* last;
   uint64_t* capacityEnd;
   const DatabaseCatalog* schema;
   uint32_t relationId;
   Transaction* transaction;
};

}
