// Field packing one field at a time; a field may straddle two words.
#include "rts/rvx/data/BitPacking.hpp"

#include "rts/rvx/data/InvalidArgument.hpp"

#include <cstring>
#include <vector>

namespace norda::rvx {

namespace {

// The index counts 32-bit words, not bytes; memcpy keeps the load valid at an unaligned address.
uint32_t loadWord(const uint8_t* words, uint64_t index) {
   uint32_t word;
   std::memcpy(&word, words + 4 * index, 4);
   return word;
}

void storeWord(uint8_t* words, uint64_t index, uint32_t word) { std::memcpy(words + 4 * index, &word, 4); }

}

// Three fields of 11 bits take 33 bits: (33 + 31) / 32 = 2 words, so 8 bytes.
uint64_t packedBytes(uint32_t bits, uint64_t count) { return (count * bits + 31) / 32 * 4; }

void checkPackWidth(uint32_t bits) {
   if (bits < 1 || bits > 24) throw RVX_InvalidArgument(40676, "pack_func_ulng_col_ulng_col");
}

void packFields(uint32_t bits, uint64_t count, const uint32_t* codes, uint8_t* words) {
   checkPackWidth(bits);
   // Fields are ORed in below, so old bits in the buffer would mix with the codes.
   std::memset(words, 0, packedBytes(bits, count));
   uint64_t mask = (1ull << bits) - 1;
   for (uint64_t k = 0; k < count; ++k) {
      uint64_t bit = k * bits;
      uint64_t word = bit / 32;
      // The shift is done in 64 bits so that no high bits are lost: with 12-bit fields, field 2
      // starts at bit 24, puts 8 bits in word 0 and its upper 4 in word 1.
      uint64_t value = (codes[k] & mask) << (bit % 32);
      storeWord(words, word, loadWord(words, word) | static_cast<uint32_t>(value));
      if ((bit % 32) + bits > 32) storeWord(words, word + 1, loadWord(words, word + 1) | static_cast<uint32_t>(value >> 32));
   }
}

void unpackFields(uint32_t bits, uint64_t count, const uint8_t* words, uint32_t* fields) {
   uint64_t mask = (1ull << bits) - 1;
   for (uint64_t k = 0; k < count; ++k) {
      uint64_t bit = k * bits;
      uint64_t word = bit / 32;
      uint64_t pair = loadWord(words, word);
      // The second word is read only for a straddling field, which keeps the last field from
      // reading past packedBytes.
      if ((bit % 32) + bits > 32) pair |= static_cast<uint64_t>(loadWord(words, word + 1)) << 32;
      fields[k] = static_cast<uint32_t>((pair >> (bit % 32)) & mask);
   }
}

}
