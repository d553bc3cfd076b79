// The comparison of two byte strings as if the shorter were filled up with blanks.
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <algorithm>
#include <cstring>

namespace norda {

int32_t RuntimeFunctions::strncmp(const char* a, uint32_t aLength, const char* b, uint32_t bLength) {
   const uint32_t common = std::min(aLength, bLength);
   if (const int order = common ? std::memcmp(a, b, common) : 0; order != 0) return order < 0 ? -1 : 1;
   const char* rest = aLength > bLength ? a : b;
   for (uint32_t i = common; i < std::max(aLength, bLength); ++i)
      if (rest[i] != ' ') return aLength > bLength ? 1 : -1;
   return 0;
}

}
