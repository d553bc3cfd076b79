// One side of many comparisons under a collator, such as a range's bound tested against every row of a scan: the
// primary ranks of the bound's ASCII start are read from the locale's weight table once, so that a value is ordered
// against it by the ranks of its own bytes alone wherever the primaries differ, and by the full comparison otherwise.
#pragma once

#include "rts/types/RuntimeString.hpp"

#include <cstdint>
#include <string_view>

namespace norda {

struct Collator;

class CollatedBound {
   public:
   // The bytes of the characters whose ranks are kept at most; a bound's later bytes are compared in full.
   static constexpr uint32_t keptBytes = 32;

   // The bound and the collator must outlive the object; without a collator, or at the byte-wise strength, every
   // comparison is the full one.
   CollatedBound(const RuntimeString& bound, const Collator* collator);

   // StringRuntime::cmpStringWithCollation(value, bound, collator) of the value's bytes: -1, 0 or 1.
   int compare(std::string_view value) const {
      if (weights)
         if (const int order = byPrimaries(reinterpret_cast<const unsigned char*>(value.data()), static_cast<uint32_t>(value.size()))) return order;
      return compareFully(value);
   }

   // The rank by which a value's first byte orders it against the bound alone, 0 where it does not: the byte must be
   // a character of one primary element whatever follows it, and a value of another first rank than firstRank()
   // orders as the ranks do. Both are 0 without a first rank of the bound.
   uint8_t firstRankOf(unsigned char byte) const {
      if (!weights || !ranked || byte >= 0x80) return 0;
      const uint8_t weight = weights[byte];
      return weight & 0x80 ? 0 : weight;
   }
   uint8_t firstRank() const { return ranked ? ranks[0] : 0; }

   private:
   // The rank of the byte at position i of a text of the length, 0 when its character is not one primary element
   // there: a rank with the top bit holds only where an ASCII character or the end follows.
   uint8_t rankAt(const unsigned char* text, uint32_t length, uint32_t i) const {
      const unsigned char byte = text[i];
      if (byte >= 0x80) return 0;
      const uint8_t weight = weights[byte];
      if ((weight & 0x80) && i + 1 < length && text[i + 1] >= 0x80) return 0;
      return weight & 0x7F;
   }
   // The order by the primaries of the ASCII starts, 0 when they do not decide.
   int byPrimaries(const unsigned char* text, uint32_t length) const {
      const uint32_t shorter = length < ranked ? length : ranked;
      for (uint32_t i = 0; i < shorter; ++i) {
         const uint8_t rank = rankAt(text, length, i);
         if (!rank) return 0;
         if (rank != ranks[i]) return rank < ranks[i] ? -1 : 1;
      }
      // The same ranks as far as one text goes: the stream that goes on with a primary is the greater, as a longer
      // word after its prefix.
      if (length < ranked) return -1;
      if (ranked == bound.length() && length > ranked && rankAt(text, length, ranked)) return 1;
      return 0;
   }
   int compareFully(std::string_view value) const;

   RuntimeString bound;
   const Collator* collator;
   // The locale's weight table, null when the ranks are not used.
   const uint8_t* weights = nullptr;
   // How many of the bound's first bytes are characters of one primary element each, and their ranks.
   uint32_t ranked = 0;
   uint8_t ranks[keptBytes] = {};
};

}
