// Reading the shape of array values: emptiness, element count, dimension count, lengths and
// bounds, the dimension text and subscript access.
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

namespace norda {

namespace {

// Answers questions about an array's shape straight from its header, without decoding the whole
// value. The header is a 32-bit dimension count followed by a lower bound and a length of 4 bytes
// per dimension. The small load helpers read these fields, findDimension checks a dimension
// argument for the length and bound functions, and accessArray walks the header to locate one
// element. SQL NULL is reported through isNull, which is only ever set to true, so callers have to
// clear it first.
constexpr const char* modulePath = "rts/runtime/ArrayRuntime";

// isEmpty compares against exactly these bytes and both getters hand them out, so the functions
// have to keep sharing this one constant.
constexpr uint8_t emptyArray[12] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};

template <typename T>
T load(const char* at) {
   T value;
   std::memcpy(&value, at, sizeof(T));
   return value;
}

// A string without bytes has no header to read and counts as zero dimensions.
uint32_t dimensionCountOf(RuntimeString array) { return array.length() ? load<uint32_t>(array.data()) : 0; }
// The dimension is 0-based here: dimension 1 has its lower bound at byte 12 and its length at byte
// 16.
int32_t lowerBoundOf(const char* bytes, uint32_t dimension) { return load<int32_t>(bytes + 4 + 8 * uint64_t{dimension}); }
uint32_t lengthOf(const char* bytes, uint32_t dimension) { return load<uint32_t>(bytes + 8 + 8 * uint64_t{dimension}); }

// The 0-based dimension a 1-based dimension argument names, or false (then SQL NULL).
bool findDimension(RuntimeString array, uint32_t dimension, bool& isNull) {
   // Zero has to be refused because the callers go on to read dimension - 1, which would wrap.
   if (ArrayRuntime::isEmpty(array) || dimension == 0 || dimension > dimensionCountOf(array)) {
      isNull = true;
      return false;
   }
   return true;
}

}

RuntimeString ArrayRuntime::getEmptyArrayRepresentation() {
   return RuntimeString(reinterpret_cast<const char*>(emptyArray), sizeof emptyArray);
}

// The explicit length is needed, as a C string would end at the first zero byte.
std::string ArrayRuntime::getEmptyArrayString() { return std::string(reinterpret_cast<const char*>(emptyArray), sizeof emptyArray); }

bool ArrayRuntime::isEmpty(RuntimeString array) {
   // The length is compared first, so memcmp does not read past a shorter value.
   return array.length() == sizeof emptyArray && std::memcmp(array.data(), emptyArray, sizeof emptyArray) == 0;
}

uint64_t ArrayRuntime::elementCount(RuntimeString array) {
   const uint32_t dimensions = dimensionCountOf(array);
   uint64_t count = 1;
   // NULL elements count too, since only the lengths are multiplied: a 2 by 3 array gives 6.
   for (uint32_t d = 0; d < dimensions; ++d) count *= lengthOf(array.data(), d);
   return count;
}

uint32_t ArrayRuntime::ndims(RuntimeString array, bool& isNull) {
   if (isEmpty(array)) {
      isNull = true;
      return 0;
   }
   return dimensionCountOf(array);
}

RuntimeString ArrayRuntime::dims(StringAllocator& allocator, RuntimeString array, bool& isNull) {
   if (isEmpty(array)) {
      isNull = true;
      return RuntimeString();
   }
   std::ostringstream text;
   const uint32_t dimensions = dimensionCountOf(array);
   for (uint32_t d = 0; d < dimensions; ++d) {
      // In 64 bits the upper bound cannot overflow. Lower bounds 1 and 0 with lengths 2 and 3
      // print as [1:2][0:2].
      const int64_t lower = lowerBoundOf(array.data(), d);
      text << '[' << lower << ':' << lower + int64_t{lengthOf(array.data(), d)} - 1 << ']';
   }
   const std::string result = text.str();
   return allocator.createString(result.data(), static_cast<uint32_t>(result.size()), StringLifetime::Query);
}

uint32_t ArrayRuntime::length(RuntimeString array, uint32_t dimension, bool& isNull) {
   return findDimension(array, dimension, isNull) ? lengthOf(array.data(), dimension - 1) : 0;
}

uint32_t ArrayRuntime::lowerBound(RuntimeString array, uint32_t dimension, bool& isNull) {
   return findDimension(array, dimension, isNull) ? static_cast<uint32_t>(lowerBoundOf(array.data(), dimension - 1)) : 0;
}

uint32_t ArrayRuntime::upperBound(RuntimeString array, uint32_t dimension, bool& isNull) {
   if (!findDimension(array, dimension, isNull)) return 0;
   // Unsigned arithmetic gives the bits of the signed bound: lower bound -2 with length 2 yields
   // 4294967295, which is -1 as a 32-bit integer.
   return static_cast<uint32_t>(lowerBoundOf(array.data(), dimension - 1)) + lengthOf(array.data(), dimension - 1) - 1;
}

// Returns a pointer into the array's bytes, or null for a wrong number of subscripts, a subscript
// out of range or a NULL element. A non-null elementLength selects variable-size elements, for
// which slotSize has to be 4.
const void* ArrayRuntime::accessArray(RuntimeString array, uint32_t slotSize, uint32_t subscriptCount, const int* subscripts,
   uint32_t* elementLength) {
   if (elementLength) *elementLength = 0;
   // An inline value (at most 12 bytes) holds no element, and its bytes are this copy's.
   if (array.isInline() || subscriptCount != dimensionCountOf(array)) return nullptr;
   const char* bytes = array.data();
   uint64_t element = 0, count = 1;
   for (uint32_t d = 0; d < subscriptCount; ++d) {
      const int64_t offset = int64_t{subscripts[d]} - lowerBoundOf(bytes, d);
      const uint32_t dimensionLength = lengthOf(bytes, d);
      if (offset < 0 || offset >= dimensionLength) return nullptr;
      // The last dimension varies fastest: in a 2 by 3 array, offsets 1 and 2 give 1 * 3 + 2 = 5.
      element = element * dimensionLength + static_cast<uint64_t>(offset);
      count *= dimensionLength;
   }
   const char* slots = bytes + 4 + 8 * uint64_t{subscriptCount};
   const char* nulls = slots + count * slotSize;
   if (static_cast<uint8_t>(nulls[element / 8]) & (1u << (element % 8))) return nullptr;
   if (!elementLength) return slots + element * slotSize;
   const uint32_t end = load<uint32_t>(slots + 4 * element);
   // Element 0 has no previous end offset, so its start is computed as the first byte after the
   // null bitmap.
   const uint32_t start = element ? load<uint32_t>(slots + 4 * (element - 1)) : static_cast<uint32_t>(nulls + (count + 7) / 8 - bytes);
   *elementLength = end - start;
   return bytes + start;
}

}
