// The values of a heap column: the column stores tokens, the heap each value once. A fixed-width
// heap holds entries of exactly size bytes after a reserved entry 0; a variable-width heap holds
// length-prefixed entries, the token being the prefix's offset.
#pragma once

#include "rts/rvx/data/DataStream.hpp"

#include <optional>
#include <vector>

namespace norda::rvx {

class typed_value;
class usrtype;
class usraccel;

class ValueHeap {
   public:
   static constexpr uint64_t nullToken = ~0ull;

   // The prefix width of a variable-width heap whose longest value is size bytes.
   static uint32_t prefixWidthFor(uint64_t size);

   // stream may be null: a heap without entries.
   ValueHeap(std::shared_ptr<DataStream> stream, bool fixed, uint64_t size);
   // The heap of a column of type: fixed-width entries of the type's size for a fixed type,
   // length-prefixed ones otherwise.
   ValueHeap(const usrtype* type, std::shared_ptr<DataStream> stream);

   // One past the last token.
   uint64_t GetCount() const;
   // out becomes a copy of the entry of id, or of the type's null value for an id without one.
   typed_value& ReadValue(uint64_t id, typed_value& out) const;
   // The id of value, or nullToken; the stream's hash accelerator is made on first use.
   uint64_t FindToken(const typed_value& value) const;
   // The id of value, appended to the heap when it holds none; nullToken for the null value. A value
   // of another type is converted to the heap's type first.
   uint64_t GetToken(const typed_value& value);
   const usrtype* GetType() const { return type; }
   const std::shared_ptr<DataStream>& GetStream() const { return stream; }
   // The width of a variable-width entry's length prefix.
   uint32_t GetPrefixWidth() const { return prefixWidth; }
   // The entry of token; nothing (the null value) for a token at or past the end and for an
   // entry whose bytes run past the heap's end.
   std::optional<std::vector<uint8_t>> GetValue(uint64_t token) const;

   private:
   std::optional<std::vector<uint8_t>> readEntry(uint64_t offset) const;
   usraccel& accelerator() const;
   // The id of an entry whose bytes value points at inside the resident window, or nullToken.
   uint64_t residentId(const typed_value& value) const;

   const usrtype* type = nullptr;
   std::shared_ptr<DataStream> stream;
   bool fixed;
   uint64_t size;
   uint32_t prefixWidth;
};

}
