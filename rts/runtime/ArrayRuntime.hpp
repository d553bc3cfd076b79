// Builders of array values from data the engine already holds. An array value is the number of
// dimensions, per dimension its lower bound and length, one slot per element, a null bitmap
// and, for texts, the element bytes; slots of texts hold the end offset of their element from
// the value's first byte. The builders make no NULL elements.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norda {

class ArrayRuntime {
   public:
   // One dimension with lower bound 1; no values give the empty array. 54000 when the value
   // would pass 4 GiB (its offsets have 32 bits).
   static std::string constructStringArray(const std::vector<std::string>& values);
   // As many dimensions as lengths, dimension k with lowerBounds[k] and lengths[k]; the values
   // in row-major order. XX000 when the lower bounds are fewer than the lengths or the lengths
   // do not multiply to the number of values.
   static std::vector<uint8_t> constructArray(const std::vector<int16_t>& values, const std::vector<int32_t>& lowerBounds,
      const std::vector<uint32_t>& lengths);
};

}
