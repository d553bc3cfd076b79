// Rows of one row layout in the query's memory, grown by doubling: the rows of a script's table variable and
// of a query passed to a table parameter of a user-defined function. Each row is copied as it is (its
// strings already live in the query's memory).
#pragma once

#include <cstdint>

namespace norda {

class QueryResources;

struct [[gnu::visibility("default")]] UDFResultRows {
   QueryResources* resources;
   uint64_t rowSize;
   uint64_t count;
   uint64_t capacity;
   uint8_t* rows;

   // An empty collection of rows of rowSize bytes, in the query's memory.
   static void initialize(UDFResultRows* rows, QueryResources* resources, uint64_t rowSize);
   static uint64_t getCount(const UDFResultRows* rows);
   static const void* getRow(const UDFResultRows* rows, uint64_t index);
   // Copies a row of rowSize bytes to the end.
   static void append(UDFResultRows* rows, const void* row);
   // Removes the row at index (below the count): the last row moves into its place.
   static void removeRow(UDFResultRows* rows, uint64_t index);
   // Forgets the rows and keeps the memory for the next ones.
   static void clear(UDFResultRows* rows);
   // Gives the memory back; the collection is empty afterwards.
   static void release(UDFResultRows* rows);
};

}
