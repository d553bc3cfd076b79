// Array slices a[l1:u1]...: the slices whose result is the array itself or the empty array.
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/ArrayRuntime.hpp"

#include <algorithm>
#include <cstring>

namespace norda {

namespace {

// Clamps each requested bound pair to its dimension and answers from the outcome: the empty array
// once a range is empty, the input itself when all of it is selected, otherwise 0A000.
constexpr const char* modulePath = "rts/runtime/ArrayRuntime";

template <typename T>
T load(const char* at) {
   T value;
   std::memcpy(&value, at, sizeof(T));
   return value;
}

}

RuntimeString ArrayRuntime::sliceArray(RuntimeString array, uint32_t /*slotSize*/, uint32_t boundCount, const int* bounds) {
   if (boundCount % 2)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString(modulePath, "array slice bounds come in pairs, not {0} values", boundCount));
   const uint32_t sliced = boundCount / 2;
   const uint32_t dimensions = array.length() ? load<uint32_t>(array.data()) : 0;
   if (!dimensions || sliced > dimensions) return getEmptyArrayRepresentation();
   const char* bytes = array.data();
   bool whole = true;
   for (uint32_t d = 0; d < dimensions; ++d) {
      // Held in 64 bits so that lower + length - 1 cannot overflow; a length of 0 puts upper below
      // lower, hence an empty range.
      const int64_t lower = load<int32_t>(bytes + 4 + 8 * uint64_t{d});
      const int64_t upper = lower + load<uint32_t>(bytes + 8 + 8 * uint64_t{d}) - 1;
      // Dimensions without a pair keep their full range. For bounds 1 to 3, 0:5 clamps to 1:3
      // (whole), 2:3 is partial and 4:5 is empty.
      const int64_t from = d < sliced ? std::max<int64_t>(bounds[2 * d], lower) : lower;
      const int64_t to = d < sliced ? std::min<int64_t>(bounds[2 * d + 1], upper) : upper;
      if (from > to) return getEmptyArrayRepresentation();
      // A partial range does not throw yet, because a later dimension may still make the result
      // empty.
      whole &= from == lower && to == upper && lower == 1;
   }
   if (!whole)
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString(modulePath, "array slices are supported only when they select no element or every element of an array with lower bounds 1"));
   return array;
}

}
