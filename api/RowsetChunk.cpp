// Result chunks, string lists and their C exports.
#include "api/RowsetChunk.hpp"

#include "api/Boundary.hpp"

namespace nordaapi {

namespace pq = norda::pq;

// The later initializers read the member, since the parameter has been moved from by then. This
// relies on result being declared before the other fields in the class.
RowsetChunk::RowsetChunk(Result owned)
   : result(std::move(owned)), status(pq::PQresultStatus(result.get())),
     columnCount(static_cast<uint64_t>(pq::PQnfields(result.get()))), rowCount(pq::PQntuples(result.get())),
     dataSize(pq::PQresultDataSize(result.get())) {}

// The value of a field is at index row * columnCount + column: with 3 columns, row 2 and column 1
// are at 7. The arrays are emptied first, so a repeated call rebuilds them and does not append.
// The values point into the result and are not copied.
void RowsetChunk::fieldValues() {
   uint64_t count = columnCount * static_cast<uint64_t>(rowCount);
   values.clear();
   sizes.clear();
   nullFlags.clear();
   values.reserve(count);
   sizes.reserve(count);
   nullFlags.reserve(count);
   for (int64_t row = 0; row < rowCount; ++row)
      for (uint64_t column = 0; column < columnCount; ++column) {
         auto value = fieldValue(result.get(), static_cast<int>(row), static_cast<int>(column));
         values.push_back(value ? reinterpret_cast<const uint8_t*>(value->first) : nullptr);
         sizes.push_back(value ? value->second : 0);
         // NULL is stored as null pointer, size 0 and flag 1; an empty text also has size 0, but a
         // real pointer and flag 0.
         nullFlags.push_back(value ? 0 : 1);
      }
}

}

extern "C" {

uint64_t norda_rowset_chunk_row_count(const norda_rowset_chunk_t* chunk) { return static_cast<uint64_t>(chunk->rowCount); }

// A null data pointer stands for NULL. Otherwise the bytes belong to the chunk and must not be
// used after it is destroyed.
norda_value_t norda_rowset_chunk_field_value(const norda_rowset_chunk_t* chunk, int32_t row, int32_t column) {
   auto value = nordaapi::fieldValue(chunk->get(), row, column);
   if (!value) return {nullptr, 0};
   return {reinterpret_cast<const uint8_t*>(value->first), value->second};
}

const uint8_t* norda_rowset_chunk_field_value_byref(const norda_rowset_chunk_t* chunk, int32_t row, int32_t column,
   uint32_t* size) {
   auto value = nordaapi::fieldValue(chunk->get(), row, column);
   *size = value ? static_cast<uint32_t>(value->second) : 0;
   return value ? reinterpret_cast<const uint8_t*>(value->first) : nullptr;
}

bool norda_rowset_chunk_field_is_null(const norda_rowset_chunk_t* chunk, int32_t row, int32_t column) {
   return norda::pq::PQgetisnull(chunk->get(), row, column) != 0;
}

norda_error_t* norda_rowset_chunk_field_values(norda_rowset_chunk_t* chunk, uint64_t* column_count, uint64_t* row_count,
   const uint8_t* const** values, const uint64_t** sizes, const uint8_t** null_flags) {
   return nordaapi::guardExport(0xc1e7dd39, [&] {
      nordaapi::requireArgument(chunk, "chunk", 0xc1e7dd39);
      // Builds the arrays whose addresses are handed out below. They stay the chunk's property,
      // and their length is column_count times row_count, which is 0 for a result without rows.
      chunk->fieldValues();
      *column_count = chunk->columnCount;
      *row_count = static_cast<uint64_t>(chunk->rowCount);
      *values = chunk->values.data();
      *sizes = chunk->sizes.data();
      *null_flags = chunk->nullFlags.data();
   });
}

void norda_destroy_rowset_chunk(norda_rowset_chunk_t* chunk) { delete chunk; }

uint64_t norda_string_list_size(const norda_string_list_t* list) { return list->strings.size(); }

// The index must lie between 0 and size - 1. The text belongs to the list and ends with it.
const char* norda_string_list_at(const norda_string_list_t* list, int32_t index) {
   return list->strings[static_cast<size_t>(index)].c_str();
}

void norda_string_list_destroy(norda_string_list_t* list) { delete list; }

}
