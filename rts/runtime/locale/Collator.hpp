// A collation record: a locale of a collation data version (its element tables, case mapping and order
// flags) and, once resolved from a name, the strength it compares at. A null collator is the byte order.
#pragma once

#include <cstdint>

namespace norda {

struct CollationVersion;

// Blocks of 128 code points: block b (c >> 7) lies in the range when b - firstBlock < blockCount, and its
// entry in the owning array is read at offset + (b - firstBlock).
struct CollationBlockRange {
   uint32_t firstBlock;
   uint32_t blockCount;
   uint32_t offset;
};

// The script order of a locale that puts some scripts before others: the lead bytes of primary weights move as
// whole scripts do. leads gives a lead byte's new value, or 0 where the byte is shared by scripts that move
// apart; then the last of the ranges (16-bit primary prefix << 8 | new lead byte, ascending) at or below the
// element's primary prefix gives it.
struct CollationReordering {
   uint8_t leads[256];
   const uint32_t* ranges;
   uint32_t rangeCount;
};

struct Collator {
   // Equality is byte equality and the order falls back to the bytes.
   static constexpr uint32_t byteWiseStrength = 4;

   // The locale identifier: "root", "de", "ja_JP", ...
   const char* name;
   // The strength (0 to 4) and the element mask it compares with; a locale record compares at strength 3, and
   // resolution copies it for the others.
   uint32_t strength = byteWiseStrength;
   uint32_t mask = 0;
   // The data version the record belongs to.
   const CollationVersion* version = nullptr;
   // The locale's own blocks, then the root's.
   CollationBlockRange ceRanges[2] = {};
   // 0 none, 1 Lithuanian, 2 Turkish, 3 Azerbaijani case mapping.
   uint32_t caseVariant = 0;
   // Upper case sorts before lower case.
   uint8_t upperFirst = 0;
   // Secondary weights compare from the end of the text.
   uint8_t frenchSecondary = 0;
   // The locale's script order; null for the root's.
   const CollationReordering* reordering = nullptr;
   // Not 0 when ASCII text compares a word at a time: printable ASCII characters are single elements whose
   // primaries differ unless they are the two cases of a letter, no contraction starts with one, and a
   // non-ASCII character may combine with the asciiContext bytes before it.
   uint32_t asciiContext = 0;
   // Where the locale's table starts in the version's ASCII weight tables.
   uint32_t asciiTable = 0;
   // Resolved collators only: texts equal at every level order hiragana before katakana (JIS order), at
   // strength 3 only.
   uint8_t jis = 0;
   // Per strength 0 to 3, the folding tables the hashes read: blocks of the version's fold index, the locale's
   // own, then the root's.
   CollationBlockRange foldRanges[4][2] = {};
   // Per strength, where the codes of the ASCII characters' elements start in the version's foldAscii.
   uint32_t foldAscii[4] = {};
   // Bit s set: at strength s every printable ASCII character folds to itself (to its lower case at strengths 0
   // and 1), so that the hashes take ASCII text 8 bytes at a time.
   uint8_t rawAscii = 0;
   // The locale's script order moves two primaries onto one: the hashes take the reordered elements of the whole
   // text in pairs instead of folding it.
   uint8_t hashesReordered = 0;
};

// Whether text under the collator compares by its bytes: without collator or at the byte-wise strength.
inline bool comparesBytes(const Collator* collator) { return !collator || collator->strength == Collator::byteWiseStrength; }

}
