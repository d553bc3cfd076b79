// Equality and order of two stored strings by their bytes, as the scan kernels compare strings without a collation
// and byte strings. Internal to the kernels' sources.
#pragma once

#include "rts/types/RuntimeString.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace norda::scankernels {

// Most pairs differ in their first word (length and first four bytes); inline strings are equal exactly when their
// second words are, the bytes behind an inline string's length being zero.
inline bool bytesEqual(const RuntimeString& a, const RuntimeString& b) {
   if (a.words[0] != b.words[0]) return false;
   if (a.words[1] == b.words[1]) return true;
   if (a.isInline()) return false;
   return std::memcmp(a.data(), b.data(), a.length()) == 0;
}

// Byte by byte, unsigned, a proper prefix first: '\x00ff' < '\x50' as SQL orders byte strings.
inline int bytesOrder(const RuntimeString& a, const RuntimeString& b) {
   const uint32_t common = std::min(a.length(), b.length());
   if (const int order = common ? std::memcmp(a.data(), b.data(), common) : 0) return (order > 0) - (order < 0);
   return (a.length() > b.length()) - (a.length() < b.length());
}

}
