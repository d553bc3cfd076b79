// Rows added value by value, encoded into a data chunk and handed to an inserter in chunks of about 16 MiB.
#include "api/Boundary.hpp"
#include "api/DataChunk.hpp"
#include "api/Inserter.hpp"

#include <cstring>
#include <limits>

namespace nordaapi {

// Gathers values in column order in one memory chunk, behind space for the 19-byte COPY header,
// and hands the chunk to the inserter when a finished row brings it to the threshold. The first
// hand-over settles the path: a chunk that reached the threshold starts the bulk insert, while a
// smaller one sent by flush stays with the plain COPY. The inserter is held by reference and must
// outlive the buffer. Destroying the buffer sends nothing, so the caller has to flush the last
// rows first.
class InserterBuffer {
   public:
   // The threshold is taken from the starting capacity and stays fixed when the chunk grows:
   // 16777216 bytes would give 16776192. It relies on chunk being declared, and so initialized,
   // before threshold.
   InserterBuffer(Inserter& inserter, const TableDefinition& definition, std::string selectList)
      : inserter(inserter), tableDefinition(definition), columnCount(definition.columns.size()),
        threshold(chunk.capacity() - 1024), selectList(std::move(selectList)) {
      for (const auto& column : definition.columns) nullable.push_back(column.nullable ? 1 : 0);
   }

   // A null is the marker byte 1 with neither length nor value bytes. The current column must be
   // nullable, as the others have no marker byte.
   void addNull() {
      uint8_t marker = 1;
      append(nullptr, 0, &marker, 1);
   }

   // A fixed-size value of its little-endian bytes, or a variable one with its 4-byte length.
   void addFixed(const void* bytes, uint64_t length) { appendValue(nullptr, 0, bytes, length); }
   void addBinary(const void* bytes, uint64_t length) {
      // The cast loses nothing, because the export has already refused lengths above UINT32_MAX.
      auto length32 = static_cast<uint32_t>(length);
      appendValue(&length32, 4, bytes, length);
   }

   void flush() {
      // Fewer than 20 bytes means that there is nothing behind the header.
      if (size < 20) return;
      if (!bulkStarted && size >= threshold) inserter.InitBulkInsert(tableDefinition, selectList);
      inserter.InsertChunk(chunk.data(), size);
      size = NORDA_COPY_HEADER_SIZE;
      // Set after a plain first chunk too. Otherwise a later full chunk would call InitBulkInsert
      // and switch connections while the plain COPY is still open.
      bulkStarted = true;
   }

   private:
   void appendValue(const void* prefix, uint64_t prefixLength, const void* bytes, uint64_t length) {
      bool marked = column < columnCount && nullable[column];
      uint8_t marker = 0;
      if (marked) {
         // Room for the marker and a length of up to four bytes. The value "abc" in a nullable
         // column becomes 0, 3 0 0 0, then the three letters on a little-endian machine; in a NOT
         // NULL column the leading 0 is missing.
         uint8_t header[5] = {marker};
         if (prefixLength) std::memcpy(header + 1, prefix, prefixLength);
         append(bytes, length, header, prefixLength + 1);
      } else {
         append(bytes, length, prefix, prefixLength);
      }
   }

   // Writes the head bytes, then the value bytes, as one value.
   void append(const void* bytes, uint64_t length, const void* head, uint64_t headLength) {
      uint64_t n = headLength + length;
      // The first test catches a wrapped sum of head and value, the second a wrap when that sum is
      // added to the bytes already held.
      if (n < length || size > std::numeric_limits<uint64_t>::max() - n)
         throw Error("54S01", "The given value is too large.", 0x995a946a);
      // Grows by a fifth or to what the value needs, whichever is more: from 16777216 bytes to at
      // least 20132659.
      if (size + n > chunk.capacity()) chunk.grow(std::max(size + n, chunk.capacity() + chunk.capacity() / 5));
      // The length tests keep memcpy away from null pointers, which it does not allow even for
      // zero bytes.
      if (headLength) std::memcpy(chunk.data() + size, head, headLength);
      if (length) std::memcpy(chunk.data() + size + headLength, bytes, length);
      endValue(n);
   }

   void endValue(uint64_t n) {
      size += n;
      column += 1;
      // Chunks are handed over at row ends, so a row is not split here. With three columns the
      // counter runs 1, 2, then back to 0.
      if (column != columnCount) return;
      column = 0;
      if (size < threshold || size < 20) return;
      if (!bulkStarted) inserter.InitBulkInsert(tableDefinition, selectList);
      inserter.InsertChunk(chunk.data(), size);
      // The header bytes at the front are kept and serve the next chunk as well.
      size = NORDA_COPY_HEADER_SIZE;
      bulkStarted = true;
   }

   Inserter& inserter;
   TableDefinition tableDefinition;
   DataChunk chunk;
   // Bytes in use, header included; also the position of the next value.
   uint64_t size = NORDA_COPY_HEADER_SIZE;
   uint64_t column = 0;
   std::vector<uint8_t> nullable;
   uint64_t columnCount;
   uint64_t threshold;
   // True once a chunk has been handed over by either path, not just the bulk one.
   bool bulkStarted = false;
   std::string selectList;
};

}

struct norda_inserter_buffer : nordaapi::InserterBuffer {
   using nordaapi::InserterBuffer::InserterBuffer;
};

namespace {

// Puts the null check inside the guard for the exports that work on an existing buffer.
template <class Body>
norda_error_t* onBuffer(norda_inserter_buffer_t* buffer, uint32_t contextId, Body&& body) {
   return nordaapi::guardExport(contextId, [&] {
      nordaapi::requireArgument(buffer, "buffer", contextId);
      body(*buffer);
   });
}

}

extern "C" {

norda_error_t* norda_create_inserter_buffer(norda_inserter_t* inserter, const norda_table_definition_t* definition,
   const char* select_list, norda_inserter_buffer_t** out) {
   // Done outside the guard, so that a failed call leaves null behind and not an old pointer.
   if (out) *out = nullptr;
   return nordaapi::guardExport(0x4dc57d81, [&] {
      nordaapi::requireArgument(inserter, "inserter", 0x4dc57d81);
      nordaapi::requireArgument(definition, "definition", 0x4dc57d81);
      nordaapi::requireArgument(select_list, "select_list", 0x4dc57d81);
      nordaapi::requireArgument(out, "out", 0x4dc57d81);
      *out = new norda_inserter_buffer(*inserter->object, *definition, select_list);
   });
}

norda_error_t* norda_inserter_buffer_add_null(norda_inserter_buffer_t* buffer) {
   return onBuffer(buffer, 0xfbd625c1, [](auto& b) { b.addNull(); });
}

norda_error_t* norda_inserter_buffer_add_bool(norda_inserter_buffer_t* buffer, bool value) {
   uint8_t byte = value ? 1 : 0;
   return onBuffer(buffer, 0x49991404, [&](auto& b) { b.addFixed(&byte, 1); });
}

norda_error_t* norda_inserter_buffer_add_int16(norda_inserter_buffer_t* buffer, int16_t value) {
   return onBuffer(buffer, 0xcca41ee3, [&](auto& b) { b.addFixed(&value, 2); });
}

norda_error_t* norda_inserter_buffer_add_int32(norda_inserter_buffer_t* buffer, int32_t value) {
   return onBuffer(buffer, 0xb4aba42c, [&](auto& b) { b.addFixed(&value, 4); });
}

norda_error_t* norda_inserter_buffer_add_int64(norda_inserter_buffer_t* buffer, int64_t value) {
   return onBuffer(buffer, 0x9d8ae374, [&](auto& b) { b.addFixed(&value, 8); });
}

norda_error_t* norda_inserter_buffer_add_double(norda_inserter_buffer_t* buffer, double value) {
   return onBuffer(buffer, 0x43f16c1c, [&](auto& b) { b.addFixed(&value, 8); });
}

norda_error_t* norda_inserter_buffer_add_date(norda_inserter_buffer_t* buffer, int32_t year, int16_t month, int16_t day) {
   norda_date_t date = norda_encode_date({year, month, day});
   return onBuffer(buffer, 0x1c926860, [&](auto& b) { b.addFixed(&date, 4); });
}

norda_error_t* norda_inserter_buffer_add_binary(norda_inserter_buffer_t* buffer, const uint8_t* data, uint64_t length) {
   return onBuffer(buffer, 0xf046fdc8, [&](auto& b) {
      if (length) nordaapi::requireArgument(data, "data", 0xf046fdc8);
      // The length prefix has four bytes: 4294967296 would be stored as 0.
      if (length > UINT32_MAX) throw nordaapi::Error("54000", "A binary value holds at most 4294967295 bytes.", 0xf046fdc9);
      b.addBinary(data, length);
   });
}

norda_error_t* norda_inserter_buffer_add_raw(norda_inserter_buffer_t* buffer, const uint8_t* data, uint64_t length) {
   // The bytes go in without a length prefix, so the caller must supply the column's finished
   // encoding. A nullable column still gets its marker in front, and the call counts as one value.
   return onBuffer(buffer, 0x1e1d01cb, [&](auto& b) {
      if (length) nordaapi::requireArgument(data, "data", 0x1e1d01cb);
      b.addFixed(data, length);
   });
}

norda_error_t* norda_inserter_buffer_flush(norda_inserter_buffer_t* buffer) {
   return onBuffer(buffer, 0x1df54819, [](auto& b) { b.flush(); });
}

void norda_inserter_buffer_destroy(norda_inserter_buffer_t* buffer) { delete buffer; }

}
