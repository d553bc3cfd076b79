// The order of array values: element by element in storage order, a NULL element after every value, then the
// element count, the number of dimensions and the dimensions' bounds decide; numerics of two scales compare by
// their values and records field by field; numeric arrays brought to another scale; and the sorting of one
// array's elements by that order of elements, strings under a collation where one is asked for.
#include "rts/runtime/value/ArrayReader.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/value/StructRuntime.hpp"
#include "rts/runtime/uuid/UUIDRuntime.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace norda {

namespace {

template <typename T>
int order(T a, T b) {
   return a < b ? -1 : a > b ? 1 : 0;
}

// NaN after every number, as the comparisons of double precision order it.
int orderDoubles(double a, double b) {
   if (std::isnan(a) || std::isnan(b)) return order(std::isnan(a), std::isnan(b));
   return order(a, b);
}

int orderBytes(const char* a, uint32_t aLength, const char* b, uint32_t bLength) {
   int bytes = std::memcmp(a, b, std::min(aLength, bLength));
   return bytes ? (bytes < 0 ? -1 : 1) : order(aLength, bLength);
}

int orderElements(const ArrayReader& left, uint64_t l, const ArrayReader& right, uint64_t r, const Collator* collator = nullptr) {
   const char* a = left.slots + l * left.slotBytes;
   const char* b = right.slots + r * right.slotBytes;
   using R = ArrayReader;
   switch (left.elementType.getBasicType()) {
      case BasicType::Bool: return order(R::load<uint8_t>(a), R::load<uint8_t>(b));
      case BasicType::Int16: return order(R::load<int16_t>(a), R::load<int16_t>(b));
      case BasicType::UInt32: return order(R::load<uint32_t>(a), R::load<uint32_t>(b));
      case BasicType::Int32: return order(R::load<int32_t>(a), R::load<int32_t>(b));
      case BasicType::UInt64: return order(R::load<uint64_t>(a), R::load<uint64_t>(b));
      case BasicType::Int64: return order(R::load<int64_t>(a), R::load<int64_t>(b));
      case BasicType::Double: return orderDoubles(R::load<double>(a), R::load<double>(b));
      case BasicType::Varlen: {
         const RuntimeString x = left.stringOf(l), y = right.stringOf(r);
         if (collator && left.elementType.isString()) return StringRuntime::cmpStringWithCollation(x, y, collator);
         // Records order field by field, NULL fields last; their bytes would put a NULL field and negative numbers first.
         if (left.elementType.getTag() == TypeTag::Struct) return StructRuntime::compareStruct(x, y, left.elementType);
         return orderBytes(x.data(), x.length(), y.data(), y.length());
      }
      case BasicType::Fixed128:
         // An interval orders by months, days and microseconds, each signed, as its comparison does.
         if (left.elementType.getTag() == TypeTag::Interval) return DateTimeRuntime::compareInterval(R::load<data128_t>(a), R::load<data128_t>(b));
         if (left.elementType.getTag() == TypeTag::UUID) return UUIDRuntime::compareUUID(R::load<data128_t>(a), R::load<data128_t>(b));
         [[fallthrough]];
      default: return orderBytes(a, left.slotBytes, b, right.slotBytes);
   }
}

// Numerics of two scales, each scaled by its own power of ten: the one with fewer places is brought to the other's
// scale in 128 bits, which hold any 64-bit value times 10^18 (numerics have at most 18 places).
int orderScaledNumerics(int64_t a, uint16_t aScale, int64_t b, uint16_t bScale) {
   __int128 x = a, y = b;
   for (uint16_t s = aScale; s < bScale; ++s) x *= 10;
   for (uint16_t s = bScale; s < aScale; ++s) y *= 10;
   return order(x, y);
}

constexpr const char* modulePath = "rts/runtime/ArrayComparison";

__int128 tenToThe(uint32_t exponent) {
   __int128 power = 1;
   for (uint32_t i = 0; i < exponent; ++i) power *= 10;
   return power;
}

// The length-0 value has no dimensions and no elements.
bool hasDimensions(RuntimeString array) { return array.length() && ArrayReader::load<uint32_t>(array.data()); }

// The order of two arrays of one element type; numerics of the left array carry leftScale places and those of the
// right one rightScale, where the two differ (1.5 is 15 in the one and 150 in the other).
int32_t compareArraysOf(RuntimeString left, RuntimeString right, const Type& arrayType, bool rescaled, uint16_t leftScale, uint16_t rightScale) {
   if (!hasDimensions(left) || !hasDimensions(right)) return order(hasDimensions(left), hasDimensions(right));
   const Type elementType = elementTypeOf(arrayType);
   const ArrayReader a(left, elementType), b(right, elementType);
   const uint64_t common = std::min(a.count, b.count);
   for (uint64_t e = 0; e < common; ++e) {
      const bool aNull = a.isNull(e), bNull = b.isNull(e);
      if (aNull || bNull) {
         if (aNull != bNull) return aNull ? 1 : -1;
         continue;
      }
      if (rescaled) {
         const int64_t x = ArrayReader::load<int64_t>(a.slots + e * a.slotBytes), y = ArrayReader::load<int64_t>(b.slots + e * b.slotBytes);
         if (int result = orderScaledNumerics(x, leftScale, y, rightScale)) return result;
         continue;
      }
      if (int result = orderElements(a, e, b, e)) return result;
   }
   if (a.count != b.count) return order(a.count, b.count);
   if (a.dimensionCount != b.dimensionCount) return order(a.dimensionCount, b.dimensionCount);
   for (uint32_t d = 0; d < a.dimensionCount; ++d) {
      if (int result = order(a.lengthOf(d), b.lengthOf(d))) return result;
      if (int result = order(a.lowerBoundOf(d), b.lowerBoundOf(d))) return result;
   }
   return 0;
}

}

int32_t ArrayRuntime::compareArrays(RuntimeString left, RuntimeString right, const Type& arrayType) {
   return compareArraysOf(left, right, arrayType, false, 0, 0);
}

int32_t ArrayRuntime::compareNumericArrays(RuntimeString left, RuntimeString right, int32_t leftScale, int32_t rightScale, const Type& arrayType) {
   return compareArraysOf(left, right, arrayType, leftScale != rightScale, static_cast<uint16_t>(leftScale), static_cast<uint16_t>(rightScale));
}

namespace {

// The rescaled copy, or the empty string with failed set where an element leaves the target's precision.
RuntimeString rescaled(StringAllocator& allocator, const Type& targetType, RuntimeString array, int32_t fromScale, bool& failed) {
   if (!hasDimensions(array)) return array;
   const Type elementType = elementTypeOf(targetType);
   const int32_t toScale = elementType.getSecondModifier();
   const uint32_t precision = elementType.getFirstModifier();
   if (fromScale == toScale && (precision == 0 || precision >= 19)) return array;
   const ArrayReader reader(array, elementType);
   char* value = allocator.allocate(array.length(), StringLifetime::Query);
   std::memcpy(value, reader.bytes, array.length());
   char* slots = value + (reader.slots - reader.bytes);
   // Within the precision's digits, or within 64 bits where the precision does not bound the value more tightly.
   const bool bounded = precision && precision < 19;
   const __int128 highest = bounded ? tenToThe(precision) - 1 : std::numeric_limits<int64_t>::max();
   const __int128 lowest = bounded ? -highest : std::numeric_limits<int64_t>::min();
   for (uint64_t e = 0; e < reader.count; ++e) {
      if (reader.isNull(e)) continue;
      __int128 x = ArrayReader::load<int64_t>(slots + e * reader.slotBytes);
      for (int32_t s = fromScale; s < toScale; ++s) x *= 10;
      if (fromScale > toScale) {
         const __int128 divisor = tenToThe(static_cast<uint32_t>(fromScale - toScale));
         const __int128 quotient = x / divisor, remainder = x % divisor;
         x = quotient + (2 * (remainder < 0 ? -remainder : remainder) >= divisor ? (x < 0 ? -1 : 1) : 0);
      }
      if (x > highest || x < lowest) {
         failed = true;
         allocator.deallocate(value, array.length());
         return RuntimeString();
      }
      const auto element = static_cast<int64_t>(x);
      std::memcpy(slots + e * reader.slotBytes, &element, sizeof element);
   }
   RuntimeString result = RuntimeString::view(value, array.length());
   if (result.isInline()) allocator.deallocate(value, array.length());
   return result;
}

}

RuntimeString ArrayRuntime::rescaleNumericArray(StringAllocator& allocator, const void* rescale, RuntimeString array) {
   bool failed = false;
   RuntimeString result = rescaleNumericArrayMask(allocator, rescale, array, failed);
   if (failed) throw RuntimeException(makeSqlstate("22003"), LocalizedString(modulePath, "numeric field overflow"));
   return result;
}

RuntimeString ArrayRuntime::rescaleNumericArrayMask(StringAllocator& allocator, const void* rescale, RuntimeString array, bool& failed) {
   const auto& to = *static_cast<const NumericArrayRescale*>(rescale);
   return rescaled(allocator, to.targetType, array, to.fromScale, failed);
}

RuntimeString ArrayRuntime::rescaleNumericArrayKnownSafe(StringAllocator& allocator, const void* rescale, RuntimeString array) {
   return rescaleNumericArray(allocator, rescale, array);
}

RuntimeString ArrayRuntime::sortArray(StringAllocator& allocator, RuntimeString array, const ArrayElementOrder& elementOrder, uint32_t flags) {
   if (!hasDimensions(array) || ArrayReader::load<uint32_t>(array.data()) != 1) return array;
   const bool descending = flags & 1, nullsFirst = flags & 2;
   const Collator* collator = elementOrder.collator;
   const Type elementType = elementTypeOf(elementOrder.arrayType);
   const ArrayReader reader(array, elementType);
   std::vector<uint64_t> order(reader.count);
   std::iota(order.begin(), order.end(), uint64_t{0});
   std::stable_sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) {
      const bool aNull = reader.isNull(a), bNull = reader.isNull(b);
      if (aNull || bNull) return aNull != bNull && aNull == nullsFirst;
      const int result = orderElements(reader, a, reader, b, collator);
      return descending ? result > 0 : result < 0;
   });
   // The sorted copy: the same header and lengths, the slots, NULL bits and element bytes in the new order.
   char* value = allocator.allocate(array.length(), StringLifetime::Query);
   std::memset(value, 0, array.length());
   const uint64_t header = static_cast<uint64_t>(reader.slots - reader.bytes);
   std::memcpy(value, reader.bytes, header);
   const uint64_t nullsAt = static_cast<uint64_t>(reader.nulls - reader.bytes);
   uint64_t offset = static_cast<uint64_t>(reader.strings - reader.bytes);
   const bool variable = elementType.getBasicType() == BasicType::Varlen;
   for (uint64_t e = 0; e < reader.count; ++e) {
      const uint64_t source = order[e];
      if (reader.isNull(source)) value[nullsAt + e / 8] |= static_cast<char>(1u << (e % 8));
      if (!variable) {
         std::memcpy(value + header + e * reader.slotBytes, reader.slots + source * reader.slotBytes, reader.slotBytes);
         continue;
      }
      const RuntimeString text = reader.stringOf(source);
      if (text.length()) std::memcpy(value + offset, text.data(), text.length());
      offset += text.length();
      const auto end = static_cast<uint32_t>(offset);
      std::memcpy(value + header + 4 * e, &end, 4);
   }
   RuntimeString result = RuntimeString::view(value, array.length());
   if (result.isInline()) allocator.deallocate(value, array.length());
   return result;
}

}
