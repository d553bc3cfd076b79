// Extract values: ownership of their bytes, null detection and the character count of strings.
#include "rts/rvx/data/TypedValue.hpp"

#include "rts/rvx/data/Unicode.hpp"

#include <utility>
#include <cstring>

namespace norda::rvx {

namespace {
// Its address is what matters: borrows() compares data with it to tell an owned empty string from
// a borrowed one.
const uint8_t emptyBytes[1] = {0};
}

const uint8_t* typed_value::emptyData() noexcept {
   return emptyBytes;
}

typed_value::typed_value(const typed_value& other) {
   assign(other.type, other.data, other.length, other.borrows());
}

typed_value& typed_value::assign(const typed_value& other) {
   // Without this check an owning value would copy from the very vector it is overwriting.
   if (this == &other) return *this;
   return assign(other.type, other.data, other.length, other.borrows());
}

typed_value::typed_value(const usrtype* type, const void* data, uint64_t length, bool borrow) {
   assign(type, data, length, borrow);
}

// The moved-from value still holds the pointer to storage that has left it, so it needs a new
// assignment before it is read again.
typed_value::typed_value(typed_value&& other) noexcept
   : type(other.type), data(other.data), length(other.length), owned(std::move(other.owned)) {}

typed_value& typed_value::operator=(typed_value&& other) noexcept {
   if (this == &other) return *this;
   type = other.type;
   data = other.data;
   length = other.length;
   // The vector's storage moves with it, so data stays valid when it points there.
   owned = std::move(other.owned);
   return *this;
}

typed_value& typed_value::assign(const usrtype* newType, const void* newData, uint64_t newLength, bool borrow) {
   type = newType;
   length = newLength;
   // A null pointer takes this branch even when a copy is asked for, so the null value owns
   // nothing.
   if (borrow || !newData) {
      owned.clear();
      owned.shrink_to_fit();
      data = static_cast<const uint8_t*>(newData);
   } else {
      auto* bytes = static_cast<const uint8_t*>(newData);
      owned.assign(bytes, bytes + newLength);
      // An empty vector may give a null data(), which would turn the empty string into the null
      // value.
      data = owned.empty() ? emptyBytes : owned.data();
   }
   return *this;
}

bool typed_value::isNull() const noexcept {
   if (!data) return true;
   // Without a type only the data pointer can mark a null, so bytes of an untyped value count as
   // present.
   if (!type) return false;
   // The type's null value is built afresh and compared, which lets a type keep its null as a
   // reserved value with bytes. A compare that called isNull would recurse without end.
   typed_value null;
   type->null_value(null);
   return type->compare(*this, null) == 0;
}

int64_t typed_value::charLength() const {
   if (!data) return -1;
   int32_t width = type ? type->width : 1;
   if (width <= 0) width = 1;
   switch (width) {
      case 4: return static_cast<int64_t>(length / 4);
      // The division drops an odd last byte: 5 bytes of width 2 are counted as 2 units.
      case 2: return static_cast<int64_t>(utf16_char_count(data, length / 2));
      case 1: return static_cast<int64_t>(utf8_char_count(data, length));
      default: return -1;
   }
}

uint64_t utf8_char_count(const uint8_t* bytes, uint64_t length) {
   uint64_t characters = 0;
   // Each step moves at least one byte on, so the loop ends on malformed text too. The bytes 41 C3
   // A9 take i from 0 to 1 to 3 and count 2.
   for (uint64_t i = 0; i < length; ++characters) unicode::forwardUTF8(bytes, &i, length);
   return characters;
}

namespace {

uint16_t unitAt(const uint8_t* bytes, uint64_t index) {
   uint16_t unit;
   // Copied bytewise because the text may start at an odd address, where reading a uint16_t
   // directly is undefined.
   std::memcpy(&unit, bytes + index * 2, 2);
   return unit;
}

// Past the character at index i of count units: a lead surrogate takes a trail one after it.
uint64_t forwardUTF16Unaligned(const uint8_t* bytes, uint64_t i, uint64_t count) {
   uint16_t unit = unitAt(bytes, i++);
   // The test of i against count comes before the next unit is read, so a lead surrogate at the
   // very end stands alone.
   if (unit >= 0xD800 && unit <= 0xDBFF && i < count) {
      uint16_t next = unitAt(bytes, i);
      if (next >= 0xDC00 && next <= 0xDFFF) ++i;
   }
   return i;
}

}

uint64_t utf16_char_count(const void* units, uint64_t count) {
   auto* bytes = static_cast<const uint8_t*>(units);
   uint64_t characters = 0;
   for (uint64_t i = 0; i < count; ++characters) i = forwardUTF16Unaligned(bytes, i, count);
   return characters;
}

uint64_t utf8_char_offset(const uint8_t* bytes, uint64_t length, uint64_t n) {
   uint64_t i = 0;
   for (uint64_t characters = 0; characters < n && i < length; ++characters) unicode::forwardUTF8(bytes, &i, length);
   return i;
}

uint64_t utf16_char_offset(const void* units, uint64_t count, uint64_t n) {
   auto* bytes = static_cast<const uint8_t*>(units);
   uint64_t i = 0;
   // For the units D83D DE00 0041 and n = 1 the result is 2, since the pair is stepped over whole;
   // n = 5 stops at 3.
   for (uint64_t characters = 0; characters < n && i < count; ++characters) i = forwardUTF16Unaligned(bytes, i, count);
   return i;
}

}
