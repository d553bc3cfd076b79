// The hash word of an array of doubles or intervals, whose equal values (-0.0 and 0.0, NaNs of any bits, 1 day and
// 24 hours) differ in their bytes.
#include "rts/runtime/ArrayReader.hpp"
#include "rts/runtime/ArrayRuntime.hpp"
#include "rts/runtime/RuntimeFunctions.hpp"

#include "infra/util/DateTimeRuntime.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace norda {

// Copies the array's bytes, rewrites each slot in the copy to one canonical form for its value,
// and hashes the whole copy, so header and null bitmap count as they stand. The caller's array
// stays unchanged. An empty value hashes to 0.
uint64_t ArrayRuntime::hashWordOfArray(RuntimeString array, const Type& arrayType) {
   if (!array.length()) return 0;
   std::string bytes(array.data(), array.length());
   const Type elementType = elementTypeOf(arrayType);
   const ArrayReader reader(array, elementType);
   char* slots = bytes.data() + (reader.slots - reader.bytes);
   for (uint64_t e = 0; e < reader.count; ++e) {
      if (elementType.getTag() == TypeTag::Interval) {
         data128_t value;
         std::memcpy(&value, slots + reader.slotBytes * e, sizeof value);
         // Intervals are replaced by their length, which makes 1 day and 24 hours the same bytes.
         value = DateTimeRuntime::intervalLength(value);
         std::memcpy(slots + reader.slotBytes * e, &value, sizeof value);
         continue;
      }
      double value;
      std::memcpy(&value, slots + reader.slotBytes * e, sizeof value);
      // Not a no-op: -0.0 compares equal to 0.0, so this clears its sign bit.
      if (value == 0.0) value = 0.0;
      if (std::isnan(value)) value = std::numeric_limits<double>::quiet_NaN();
      std::memcpy(slots + reader.slotBytes * e, &value, sizeof value);
   }
   return RuntimeFunctions::hash64crcString(RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
}

}
