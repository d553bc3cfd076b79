// The 16-byte string value of generated code: empty, inline up to 12 bytes, or length, prefix and pointer.
#pragma once

#include <cstdint>
#include <cstring>

namespace norda {

struct RuntimeString {
   static constexpr uint32_t maxInlineLength = 12;
   // Set in word 1 of the pointer form when the bytes live only until the bump allocator is reset.
   static constexpr uint64_t temporaryBit = uint64_t{1} << 63;
   // The longest value a function may build: 1 GiB less one byte, as PostgreSQL holds in one field. A value
   // near the 32-bit length would take several times its size on its way to the client.
   static constexpr uint64_t maxLength = (uint64_t{1} << 30) - 1;

   // Empty: both words 0.
   constexpr RuntimeString() = default;
   // The inline form of at most maxInlineLength bytes: word 0 = length | first four bytes << 32,
   // word 1 = the remaining bytes, zero-padded. The words come from loads within the bytes, which
   // overlap where the length lies between two load sizes: no copy of variable length, and no buffer
   // whose stores the loads of the words would wait on.
   RuntimeString(const char* data, uint32_t length) {
      uint64_t prefix = 0, rest = 0;
      if (length >= 8) {
         uint64_t head = load<uint64_t>(data), tail = load<uint64_t>(data + length - 8);
         prefix = head & 0xFFFFFFFFu;
         // Shifted, tail's bytes fall behind head's; where both hold a byte, they hold the same one.
         rest = (head >> 32) | (tail >> (8 * (maxInlineLength - length)));
      } else if (length) {
         uint64_t word = paddedWord(data, length);
         prefix = word & 0xFFFFFFFFu;
         rest = word >> 32;
      }
      words[0] = length | (prefix << 32);
      words[1] = rest;
   }

   // The 1 to 7 bytes as a little-endian word, zero-padded, from loads within them only.
   static uint64_t paddedWord(const char* data, uint32_t length) {
      if (length >= 4) {
         // Shifted, the last four bytes fall behind the first four; where both hold a byte, they hold the same one.
         return uint64_t{load<uint32_t>(data)} | uint64_t{load<uint32_t>(data + length - 4)} << (8 * (length - 4));
      }
      uint32_t middle = length >> 1;
      return uint64_t{static_cast<unsigned char>(data[0])} | uint64_t{static_cast<unsigned char>(data[middle])} << (8 * middle) |
         uint64_t{static_cast<unsigned char>(data[length - 1])} << (8 * (length - 1));
   }

   // The string of bytes that stay where they are and outlive it: inline up to maxInlineLength
   // bytes, else the pointer form over the bytes themselves.
   static RuntimeString view(const char* data, uint32_t length) {
      if (length <= maxInlineLength) return length ? RuntimeString(data, length) : RuntimeString();
      uint32_t prefix;
      std::memcpy(&prefix, data, 4);
      RuntimeString result;
      result.words[0] = length | (uint64_t{prefix} << 32);
      result.words[1] = reinterpret_cast<uint64_t>(data);
      return result;
   }

   // The result of a function whose SQL result is NULL: length 0 with prefix bytes 0xFF; an
   // empty string (word 0 zero) is a value.
   static constexpr uint64_t nullMarkerWord = 0xFFFFFFFF00000000u;
   static RuntimeString nullMarker() {
      RuntimeString marker;
      marker.words[0] = nullMarkerWord;
      return marker;
   }
   bool isNullMarker() const { return words[0] == nullMarkerWord; }

   uint32_t length() const { return static_cast<uint32_t>(words[0]); }
   bool isInline() const { return length() <= maxInlineLength; }
   // The bytes of either form.
   const char* data() const {
      if (isInline()) return reinterpret_cast<const char*>(words) + 4;
      return reinterpret_cast<const char*>(words[1] & ~temporaryBit);
   }

   uint64_t words[2] = {0, 0};

   private:
   template <class Word>
   static Word load(const char* bytes) {
      Word word;
      std::memcpy(&word, bytes, sizeof(Word));
      return word;
   }
};

static_assert(sizeof(RuntimeString) == 16);

}
