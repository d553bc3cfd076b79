// The folded radix tree key components of variable-size, 16-byte and double values, and long key blocks.
#include "rts/runtime/numeric/RadixKeyFolding.hpp"

#include "infra/osdep/Memory.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"

#include <cstring>

namespace norda {

// Builds the byte-wise comparable parts of radix tree keys and provides the blocks for long keys.
// The fold functions write straight to out and return the bytes written, so the caller must have
// room for them. foldedLength computes the same sizes beforehand, and allocateKey and releaseKey
// pair up around such a block.
uint32_t RadixKeyFolding::foldText(uint8_t* out, RuntimeString value, bool isNull) {
   if (isNull || value.length() == 0) {
      out[0] = 0;
      out[1] = isNull ? 0 : 1;
      return 2;
   }
   uint32_t length = value.length();
   std::memcpy(out, value.data(), length);
   out[length] = 0;
   return length + 1;
}

uint32_t RadixKeyFolding::foldBytes(uint8_t* out, RuntimeString value, bool isNull) {
   if (isNull) return 0;
   // Most significant byte first, so byte-wise comparison orders by length before content: "b"
   // sorts before "aa".
   uint32_t length = value.length(), prefix = __builtin_bswap32(length);
   std::memcpy(out, &prefix, 4);
   std::memcpy(out + 4, value.data(), length);
   return 4 + length;
}

uint32_t RadixKeyFolding::foldFixed128(uint8_t* out, data128_t value, bool isNull) {
   if (isNull) return 0;
   std::memcpy(out, &value, 16);
   return 16;
}

uint64_t RadixKeyFolding::foldedLength(RuntimeString value, uint64_t form) {
   bool isNull = form & nullForm;
   // The sum is taken in 64 bits so it cannot wrap. "abc" needs 4 bytes as text and 1 + 4 + 3 = 8
   // in the nullable form.
   if (form & textForm) return isNull || value.length() == 0 ? 2 : uint64_t{value.length()} + 1;
   uint64_t flag = (form & nullableForm) ? 1 : 0;
   return isNull ? flag : flag + 4 + value.length();
}

uint64_t RadixKeyFolding::doubleImage(double value) {
   return NumericRuntime::fold64Double(value);
}

uint8_t* RadixKeyFolding::allocateKey(uint64_t length) {
   if (length > 0xFFFFFFFFu) RuntimeException::throwTupleTooLargeException();
   return static_cast<uint8_t*>(allocateMemory(length));
}

void RadixKeyFolding::releaseKey(uint8_t* key) noexcept {
   freeMemory(key);
}

}
