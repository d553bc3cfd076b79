// One set of compiled collation tables: the element data every locale record of the set points into, and
// the locale records, the root first and a record without name last.
#pragma once

#include "rts/runtime/locale/Collator.hpp"

#include <string_view>

namespace norda {

struct CollationVersion {
   // Entries whose low byte is this are references to a special record at index (entry >> 8).
   static constexpr uint32_t referenceMark = 0xFF;
   // A block-index entry meaning that the block has no characters.
   static constexpr uint32_t noBlock = 0xFFFFFFFF;

   const char* name;
   // Block indexes, blocks of 128 entries, expansions (count, elements) and contractions ((pairs << 16 |
   // defaults), the pairs (code point, entry) sorted by code point, the default elements).
   const uint32_t* ceData;
   const Collator* locales;
   // The ASCII weight tables of the locales, 128 bytes each: for a byte whose character is one element with a
   // primary weight, the rank of the primary in the locale's order (1 to 127), the two cases of a letter sharing
   // one; 0 for the other bytes. The top bit marks the rank of a character that starts contractions with
   // non-ASCII characters only: it holds where an ASCII character or the end follows.
   const uint8_t* asciiWeights;
   // The folding blocks of the collated hashes: 128 fold bytes, one per code point of the block (0 cannot be
   // folded, 1 ignorable, 2 to 0x7F that byte, from 0x80 a byte sequence), then the u16 little-endian offsets
   // from the block start of its sequences, each ending with a 0.
   const uint8_t* foldData;
   // Byte offsets into foldData of the blocks, addressed by a collator's fold ranges.
   const uint32_t* foldIndex;
   // Tables of the ASCII characters' elements under one mask: a count n, the n elements ascending, then the n
   // bytes each element folds to.
   const uint32_t* foldAscii;

   const Collator& root() const { return locales[0]; }
   // The locale record of a name, ASCII letters compared without regard to case; null when there is none.
   const Collator* findLocale(std::string_view name) const;
};

// How the collated hashes code an element that is no ASCII character's: a lead byte 0x02 to 0x06 telling how many
// 7-bit groups follow, high to low, each with the top bit set, so that no code holds the bytes 0 and 1.
template <typename Append>
void appendElementCode(uint32_t element, Append&& append) {
   int groups = 1;
   while (groups < 5 && element >> (7 * groups)) ++groups;
   append(static_cast<uint8_t>(1 + groups));
   for (int group = groups - 1; group >= 0; --group) append(static_cast<uint8_t>(0x80 | ((element >> (7 * group)) & 0x7F)));
}

// The tables generated from ICU 72's collation data, the only set compiled in.
extern const CollationVersion icu72Collations;

// The ASCII weight table of a collator; that of the root for a collator without data version.
inline const uint8_t* asciiWeightsOf(const Collator& collator) {
   return collator.version ? collator.version->asciiWeights + collator.asciiTable : icu72Collations.asciiWeights;
}

}
