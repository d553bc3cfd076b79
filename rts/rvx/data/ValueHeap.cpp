#include "rts/rvx/data/ValueHeap.hpp"

#include "rts/rvx/data/EncodedHeader.hpp"
#include "rts/rvx/data/TypedValue.hpp"

namespace norda::rvx {

uint32_t ValueHeap::prefixWidthFor(uint64_t size) {
   if (size < 256) return 1;
   if (size < 65536) return 2;
   if (size < 4294967296ull) return 4;
   return 8;
}

ValueHeap::ValueHeap(std::shared_ptr<DataStream> stream, bool fixed, uint64_t size)
   : stream(std::move(stream)), fixed(fixed), size(size), prefixWidth(prefixWidthFor(size)) {}

ValueHeap::ValueHeap(const usrtype* type, std::shared_ptr<DataStream> stream)
   : ValueHeap(std::move(stream), type->fixed, type->size) {
   this->type = type;
}

typed_value& ValueHeap::ReadValue(uint64_t id, typed_value& out) const {
   auto value = GetValue(id);
   if (!value) {
      typed_value null;
      type->null_value(null);
      return out.assign(null);
   }
   return out.assign(type, value->data(), value->size(), false);
}

uint64_t ValueHeap::GetCount() const {
   if (!stream) return 0;
   uint64_t bytes = stream->GetSize();
   if (!fixed) return bytes;
   // A size of 0 has no entries; the reserved entry 0 is no token.
   if (size == 0 || bytes / size == 0) return 0;
   return bytes / size - 1;
}

std::optional<std::vector<uint8_t>> ValueHeap::GetValue(uint64_t token) const {
   if (token >= GetCount()) return std::nullopt;
   if (fixed) {
      std::vector<uint8_t> value(size);
      stream->ReadAt((token + 1) * size, size, value.data());
      return value;
   }
   // Offset 255 may lie inside a long entry 0 rather than start an entry of its own.
   if (token == 255) {
      auto first = readEntry(0);
      if (!first || first->size() + prefixWidth >= 256) return std::nullopt;
   }
   return readEntry(token);
}

std::optional<std::vector<uint8_t>> ValueHeap::readEntry(uint64_t offset) const {
   uint64_t bytes = stream->GetSize();
   if (offset > bytes || bytes - offset < prefixWidth) return std::nullopt;
   uint8_t prefix[8];
   stream->ReadAt(offset, prefixWidth, prefix);
   uint64_t length = loadLittleEndian(prefix, prefixWidth);
   // Checked before anything is allocated: a damaged prefix cannot ask for more than the heap holds.
   if (bytes - offset - prefixWidth < length) return std::nullopt;
   std::vector<uint8_t> value(length);
   stream->ReadAt(offset + prefixWidth, length, value.data());
   return value;
}

}
