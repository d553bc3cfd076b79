/*
 * Translates between values and the tokens that stand for them, over a byte stream of entries.
 * Reading turns a token into a byte range and checks it against the stream's size. Adding tries
 * the cheapest answer first: the null value, then bytes already inside the resident window, then
 * the accelerator, and only then an append. The accelerator hangs on the stream, so heaps over the
 * same stream share it.
 */
#include "rts/rvx/data/ValueHeap.hpp"

#include "rts/rvx/data/EncodedHeader.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/ValueAccelerator.hpp"

#include "infra/util/RuntimeException.hpp"

#include <cstring>

namespace norda::rvx {

// The width depends on the declared size, not on the lengths present: 255 gives 1 byte, 256 gives
// 2, 65536 gives 4. Heaps over the same stream must agree on it to find the entries.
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
   // This needs the type, which only the constructor taking a usrtype sets.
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
   // Tokens of a variable-width heap are byte offsets, so the size in bytes is their bound; not
   // every token below it starts an entry.
   if (!fixed) return bytes;
   // A size of 0 has no entries; the reserved entry 0 is no token.
   if (size == 0 || bytes / size == 0) return 0;
   // With entries of 8 bytes, a stream of 40 bytes holds 5, of which the first is reserved,
   // leaving tokens 0 to 3.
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
      // With a 1-byte prefix, a first value of 254 bytes ends at 255 and another entry can start
      // there; one of 255 bytes covers offset 255, so the token names nothing.
      if (!first || first->size() + prefixWidth >= 256) return std::nullopt;
   }
   return readEntry(token);
}

std::optional<std::vector<uint8_t>> ValueHeap::readEntry(uint64_t offset) const {
   uint64_t bytes = stream->GetSize();
   // The offset is compared before the subtraction, which would otherwise wrap around for an
   // offset past the end.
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

namespace norda::rvx {

// Callers make sure that there is a stream. The first use reads through the whole heap to build
// the index; later calls reuse it.
usraccel& ValueHeap::accelerator() const {
   if (!stream->GetAccelerator()) {
      stream->SetAccelerator(std::make_unique<hashaccel>(type, stream));
      stream->GetAccelerator()->build();
   }
   return *stream->GetAccelerator();
}

uint64_t ValueHeap::FindToken(const typed_value& value) const {
   if (!stream || !value.data) return nullToken;
   // nullToken and the accelerator's noId are the same number, so a miss passes through unchanged.
   // Unlike GetToken, nothing is converted here.
   return accelerator().lookup(value);
}

// Derives the id from the address alone, without hashing. For fixed entries of 8 bytes, data at
// stream offset 24 is id 2, and an offset below 8 lies in the reserved entry. With a 1-byte
// prefix, data at offset 7 belongs to the entry at 6.
uint64_t ValueHeap::residentId(const typed_value& value) const {
   uint64_t resident = stream->GetResidentLength();
   if (!resident || !value.data) return nullToken;
   const uint8_t* window = stream->GetInputUnchecked(0);
   if (value.data < window || value.data >= window + resident) return nullToken;
   uint64_t offset = stream->GetPosition() + static_cast<uint64_t>(value.data - window);
   uint64_t id;
   if (fixed) {
      if (!size || offset % size || offset < size) return nullToken;
      id = offset / size - 1;
   } else {
      if (offset < prefixWidth) return nullToken;
      id = offset - prefixWidth;
   }
   // Only bytes that are exactly an entry name it.
   typed_value entry;
   ReadValue(id, entry);
   return entry.data && entry.length == value.length && type->compare(entry, value) == 0 ? id : nullToken;
}

uint64_t ValueHeap::GetToken(const typed_value& value) {
   typed_value null;
   type->null_value(null);
   // Comparing with the type's null value also catches types whose null is an ordinary bit pattern
   // rather than absent data.
   if (type->compare(value, null) == 0) return nullToken;
   if (!stream) {
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString("rts/rvx/data/ValueHeap", "a value cannot be added to a heap without a stream"));
   }
   if (uint64_t id = residentId(value); id != nullToken) return id;
   if (value.type != type && !type->accepts(value)) {
      typed_value converted;
      type->convert(converted, value);
      return GetToken(converted);
   }
   // This is the token the value gets if it is appended, so it must be taken before the stream
   // grows. Getting it back from insert means that the value is new and its bytes have to follow.
   uint64_t offered = fixed ? GetCount() : stream->GetSize();
   uint64_t id = accelerator().insert(value, offered);
   if (id != offered) return id;
   if (fixed) {
      // An entry of another length would shift every later entry away from its computed offset.
      if (value.length != size) brokenContract("ValueHeap::GetToken");
      // Entry 0 of a fixed-width heap is the null value.
      if (stream->GetSize() == 0) {
         std::vector<uint8_t> entry(size, 0);
         if (null.data && null.length == size) std::memcpy(entry.data(), null.data, size);
         stream->Append(entry.data(), size);
      }
      stream->Append(value.data, size);
   } else {
      // The 8-byte prefix is handled apart because shifting by 64 bits is undefined; a 2-byte
      // prefix allows 65535.
      uint64_t largest = prefixWidth == 8 ? ~0ull : (1ull << (8 * prefixWidth)) - 1;
      if (value.length > largest) {
         throw RuntimeException(makeSqlstate("22001"),
            LocalizedString("rts/rvx/data/ValueHeap", "a value of {0} bytes is too long for its heap", std::to_string(value.length)));
      }
      uint8_t prefix[8];
      storeLittleEndian(prefix, prefixWidth, value.length);
      // The prefix goes first, since the token is the prefix's offset.
      stream->Append(prefix, prefixWidth);
      stream->Append(value.data, value.length);
   }
   return offered;
}

}
