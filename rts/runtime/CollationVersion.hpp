// One set of compiled collation tables: the element data every locale record of the set points into, and
// the locale records, the root first and a record without name last.
#pragma once

#include "rts/runtime/Collator.hpp"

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

   const Collator& root() const { return locales[0]; }
   // The locale record of a name, ASCII letters compared without regard to case; null when there is none.
   const Collator* findLocale(std::string_view name) const;
};

// The tables generated from ICU 72's collation data, the only set compiled in.
extern const CollationVersion icu72Collations;

}
