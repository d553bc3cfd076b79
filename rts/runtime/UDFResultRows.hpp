// The rows a call of a table-generating user-defined function yields, collected for the calling query:
// each yielded row is copied as it is (its strings already live in the query's memory), and the query
// reads the rows back once the call has returned.
#pragma once

#include <cstdint>

namespace norda {

class QueryResources;
struct LambdaHolder;

struct [[gnu::visibility("default")]] UDFResultRows {
   QueryResources* resources;
   uint64_t rowSize;
   uint64_t count;
   uint64_t capacity;
   uint8_t* rows;

   // An empty collection of rows of rowSize bytes, in the query's memory.
   static void initialize(UDFResultRows* rows, QueryResources* resources, uint64_t rowSize);
   // The consumer a table-generating function calls per row: (query state, thread state, row), with the
   // collection as the thread state. Always answers true: the function goes on.
   static const LambdaHolder* getConsumer();
   static uint64_t getCount(const UDFResultRows* rows);
   static const void* getRow(const UDFResultRows* rows, uint64_t index);
   // Gives the memory back; the collection is empty afterwards.
   static void release(UDFResultRows* rows);
};

}
