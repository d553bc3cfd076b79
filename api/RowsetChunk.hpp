// One result of a query handed to the application, and the string lists of catalog reads.
#pragma once

#include "api/ProtocolConnection.hpp"

#include <string>
#include <vector>

namespace nordaapi {

class RowsetChunk {
   public:
   explicit RowsetChunk(Result result);

   // Fills the three arrays in row-major order.
   void fieldValues();

   const norda::pq::PGresult* get() const { return result.get(); }
   Result result;
   int32_t status;
   uint64_t columnCount;
   int64_t rowCount;
   int64_t dataSize;
   std::vector<const uint8_t*> values;
   std::vector<uint64_t> sizes;
   std::vector<uint8_t> nullFlags;
};

}

struct norda_rowset_chunk : nordaapi::RowsetChunk {
   using nordaapi::RowsetChunk::RowsetChunk;
};

struct norda_string_list {
   std::vector<std::string> strings;
};
