// UTF-8 validation with an eight-byte ASCII fast path.
#include "infra/util/Utf8.hpp"

#include <bit>
#include <cstring>

namespace norda::utf8 {

namespace {

// Validation walks the text once: eight plain ASCII bytes are accepted in one step, and each
// multi-byte sequence goes to validateSequence, which uses decodeSequence to check the code point.
// NUL bytes are rejected on every path. The high code point flag is collected locally and handed
// out only on success.
constexpr uint64_t highBits = 0x8080808080808080ull;
constexpr uint64_t lowBits = 0x0101010101010101ull;

bool hasZeroByte(uint64_t word) { return ((word - lowBits) & ~word & highBits) != 0; }

// Validates the multi-byte sequence at p; returns its length, or 0 when it is
// not well formed.
unsigned validateSequence(const unsigned char* p, const unsigned char* end, bool& high) {
   unsigned char lead = *p;
   if ((lead & 0xC0) == 0x80) return 0;
   unsigned length = std::countl_one(lead);
   if (length < 2 || length > 6) return 0;
   if (static_cast<uint64_t>(end - p) < length) return 0;
   for (unsigned i = 1; i < length; ++i)
      if ((p[i] & 0xC0) != 0x80) return 0;
   // Smallest code point that needs each length, which rejects overlong forms: C0 80 decodes to 0,
   // below 0x80. Lengths 5 and 6 always fail, since their minimum exceeds 0x10FFFF.
   static constexpr uint32_t smallest[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
   uint32_t cp = decodeSequence(p, lead, length);
   if (cp > 0x10FFFF || cp < smallest[length] || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
   if (cp > 0x2FF) high = true;
   return length;
}

}

uint32_t decodeSequence(const unsigned char* lead, unsigned char leadByte, unsigned length) {
   if (length < 2 || length > 6) return 0;
   // The shifted mask keeps the payload bits of the lead byte: E2 82 AC has length 3 and mask
   // 0x0F, giving 2, then 0x82, then 0x20AC.
   uint32_t cp = leadByte & (0x7Fu >> length);
   for (unsigned i = 1; i < length; ++i) cp = (cp << 6) | (lead[i] & 0x3Fu);
   return cp;
}

bool isValid(const char* bytes, uint64_t length, bool& hasHighCodePoint) {
   hasHighCodePoint = false;
   auto p = reinterpret_cast<const unsigned char*>(bytes);
   auto end = p + length;
   bool high = false;
   while (p < end) {
      if (end - p >= 8) {
         uint64_t word;
         std::memcpy(&word, p, 8);
         if (!(word & highBits)) {
            if (hasZeroByte(word)) return false;
            p += 8;
            continue;
         }
         // Skip the ASCII bytes before the first high byte.
         while (*p < 0x80) {
            // No end check is needed here, because the word just loaded holds a byte of 0x80 or
            // above that stops the loop.
            if (!*p) return false;
            ++p;
         }
      } else if (*p < 0x80) {
         if (!*p) return false;
         ++p;
         continue;
      }
      unsigned n = validateSequence(p, end, high);
      if (!n) return false;
      p += n;
   }
   hasHighCodePoint = high;
   return true;
}

}
