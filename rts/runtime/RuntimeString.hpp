// The 16-byte string value of generated code: empty, inline up to 12 bytes, or length, prefix and pointer.
#pragma once

#include <cstdint>
#include <cstring>

namespace norda {

struct RuntimeString {
   static constexpr uint32_t maxInlineLength = 12;
   // Set in word 1 of the pointer form when the bytes live only until the bump allocator is reset.
   static constexpr uint64_t temporaryBit = uint64_t{1} << 63;

   // Empty: both words 0.
   constexpr RuntimeString() = default;
   // The inline form of at most maxInlineLength bytes: word 0 = length | first four bytes << 32,
   // word 1 = the remaining bytes, zero-padded.
   RuntimeString(const char* data, uint32_t length) {
      char bytes[maxInlineLength] = {};
      std::memcpy(bytes, data, length);
      uint32_t prefix;
      std::memcpy(&prefix, bytes, 4);
      words[0] = length | (uint64_t{prefix} << 32);
      std::memcpy(&words[1], bytes + 4, 8);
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
};

static_assert(sizeof(RuntimeString) == 16);

}
