// ARRAY_AGG states: one-dimensional arrays in the making. Their three header words hold the
// count, the slot capacity and the buffer's byte length instead of the dimension count, lower
// bound and length, so finishing rewrites the header and closes the gaps in place.
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/runtime/ArrayRuntime";
constexpr uint64_t stateLimit = uint64_t{1} << 32;

template <typename T>
T load(const char* at) {
   T value;
   std::memcpy(&value, at, sizeof(T));
   return value;
}

void store(char* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

uint64_t bitmapBytes(uint64_t values) { return (values + 7) / 8; }
bool isBitSet(const char* bitmap, uint64_t i) { return (static_cast<uint8_t>(bitmap[i / 8]) >> (i % 8)) & 1; }

[[noreturn]] void overflow() { throw RuntimeException(makeSqlstate("54S01"), LocalizedString(modulePath, "array overflow")); }

uint32_t countOf(const char* buffer) { return load<uint32_t>(buffer); }
uint32_t capacityOf(const char* buffer) { return load<uint32_t>(buffer + 4); }
uint32_t byteLengthOf(const char* buffer) { return load<uint32_t>(buffer + 8); }
// Where the value bytes of a variable-size state of that capacity start.
uint64_t dataStartOf(uint64_t capacity) { return 12 + 4 * capacity + bitmapBytes(capacity); }
uint32_t slotOf(const char* buffer, uint64_t i) { return load<uint32_t>(buffer + 12 + 4 * i); }

// The state that has seen an array without elements: count 0, capacity 0, byte length 12, inline.
RuntimeString stateWithoutValues() {
   char header[12];
   store(header, 0);
   store(header + 4, 0);
   store(header + 8, 12);
   return RuntimeString(header, sizeof header);
}

// The capacity that holds the values, growing by one slot below 16 and by an eighth from then on.
uint64_t capacityFor(uint64_t capacity, uint64_t values) {
   if (values > std::numeric_limits<uint32_t>::max()) overflow();
   while (capacity < values) capacity = std::max(capacity + 1, capacity + capacity / 8);
   return capacity;
}

// Values to add, from an array or from a partial state: slot i, its NULL bit and, for variable-size
// values, the end offset in slot i from base with value 0 starting at firstStart.
struct Values {
   const char* base = nullptr;
   const char* slots = nullptr;
   const char* nulls = nullptr;
   const char* firstStart = nullptr;
   uint64_t count = 0;

   bool isNull(uint64_t i) const { return isBitSet(nulls, i); }
   const char* start(uint64_t i) const { return i ? base + load<uint32_t>(slots + 4 * (i - 1)) : firstStart; }
   const char* end(uint64_t i) const { return base + load<uint32_t>(slots + 4 * i); }
};

// The elements of an array in storage order; none for the length-0 value.
Values elementsOf(const RuntimeString& array, uint32_t slotSize) {
   Values values;
   if (!array.length()) return values;
   values.base = array.data();
   const uint32_t dimensions = load<uint32_t>(values.base);
   values.count = ArrayRuntime::elementCount(array);
   values.slots = values.base + 4 + 8 * uint64_t{dimensions};
   values.nulls = values.slots + values.count * slotSize;
   values.firstStart = values.nulls + bitmapBytes(values.count);
   return values;
}

// The values of a partial state.
Values valuesOf(const RuntimeString& state, uint32_t slotSize) {
   Values values;
   values.base = state.data();
   values.count = countOf(values.base);
   const uint64_t capacity = capacityOf(values.base);
   values.slots = values.base + 12;
   values.nulls = values.slots + capacity * slotSize;
   values.firstStart = values.nulls + bitmapBytes(capacity);
   return values;
}

// A state or array over its buffer, with the buffer's first word as prefix and the temporary flag clear.
RuntimeString over(char* buffer) { return RuntimeString::view(buffer, byteLengthOf(buffer)); }

// Replaces the state by a buffer of its own with room for the values, giving the old one back;
// nothing is changed when that fails.
char* reserveFixed(StringAllocator& allocator, RuntimeString& state, uint64_t values, uint32_t slotSize) {
   const char* old = state.data();
   const uint32_t count = countOf(old), capacity = capacityOf(old);
   if (values <= capacity) return const_cast<char*>(old);
   const uint64_t grown = capacityFor(capacity, values);
   const uint64_t length = 12 + grown * slotSize + bitmapBytes(grown);
   if (length >= stateLimit) overflow();
   char* buffer = allocator.allocate(static_cast<uint32_t>(length), StringLifetime::Query);
   store(buffer, count);
   store(buffer + 4, static_cast<uint32_t>(grown));
   store(buffer + 8, static_cast<uint32_t>(length));
   std::memcpy(buffer + 12, old + 12, uint64_t{count} * slotSize);
   std::memcpy(buffer + 12 + grown * slotSize, old + 12 + uint64_t{capacity} * slotSize, bitmapBytes(count));
   // The state without values lives in the RuntimeString itself.
   if (!state.isInline()) allocator.deallocate(const_cast<char*>(old), byteLengthOf(old));
   state = over(buffer);
   return buffer;
}

// Writes the next value of a state that has room for it; a null address for NULL.
void putFixed(char* buffer, const char* value, uint32_t slotSize) {
   const uint32_t count = countOf(buffer);
   char* bitmap = buffer + 12 + uint64_t{capacityOf(buffer)} * slotSize;
   // A byte taken into use may hold bits of a move.
   if (count % 8 == 0) bitmap[count / 8] = 0;
   char* slot = buffer + 12 + uint64_t{count} * slotSize;
   if (value) {
      std::memcpy(slot, value, slotSize);
   } else {
      std::memset(slot, 0, slotSize);
      bitmap[count / 8] |= static_cast<char>(1u << (count % 8));
   }
   store(buffer, count + 1);
}

RuntimeString addFixed(StringAllocator& allocator, RuntimeString state, const unsigned char* value, uint32_t slotSize) {
   char* buffer = reserveFixed(allocator, state, uint64_t{countOf(state.data())} + 1, slotSize);
   putFixed(buffer, reinterpret_cast<const char*>(value), slotSize);
   return over(buffer);
}

RuntimeString addFixedValues(StringAllocator& allocator, RuntimeString state, const Values& values, uint32_t slotSize) {
   if (!values.count) return state;
   char* buffer = reserveFixed(allocator, state, countOf(state.data()) + values.count, slotSize);
   for (uint64_t i = 0; i < values.count; ++i) putFixed(buffer, values.isNull(i) ? nullptr : values.slots + i * slotSize, slotSize);
   return over(buffer);
}

// As reserveFixed for a variable-size state, with room for bytes more value bytes; the value
// bytes get an eighth more room when they move.
char* reserveString(StringAllocator& allocator, RuntimeString& state, uint64_t values, uint64_t bytes) {
   const char* old = state.data();
   const uint32_t count = countOf(old), capacity = capacityOf(old);
   const uint64_t dataStart = dataStartOf(capacity);
   const uint64_t used = count ? slotOf(old, count - 1) : dataStart;
   const uint64_t grown = capacityFor(capacity, values);
   if (grown == capacity && byteLengthOf(old) - used >= bytes) return const_cast<char*>(old);
   const uint64_t newDataStart = dataStartOf(grown);
   const uint64_t dataBytes = bytes + (used - dataStart);
   const uint64_t length = newDataStart + dataBytes + dataBytes / 8;
   if (length >= stateLimit) overflow();
   char* buffer = allocator.allocate(static_cast<uint32_t>(length), StringLifetime::Query);
   store(buffer, count);
   store(buffer + 4, static_cast<uint32_t>(grown));
   store(buffer + 8, static_cast<uint32_t>(length));
   const uint64_t shift = newDataStart - dataStart;
   for (uint64_t i = 0; i < count; ++i) store(buffer + 12 + 4 * i, static_cast<uint32_t>(slotOf(old, i) + shift));
   std::memcpy(buffer + 12 + 4 * grown, old + 12 + 4 * uint64_t{capacity}, bitmapBytes(count));
   std::memcpy(buffer + newDataStart, old + dataStart, used - dataStart);
   if (!state.isInline()) allocator.deallocate(const_cast<char*>(old), byteLengthOf(old));
   state = over(buffer);
   return buffer;
}

// Writes the next value of a variable-size state that has room for it.
void putString(char* buffer, bool isNull, const char* bytes, uint64_t length) {
   const uint32_t count = countOf(buffer), capacity = capacityOf(buffer);
   char* bitmap = buffer + 12 + 4 * uint64_t{capacity};
   const uint64_t used = count ? slotOf(buffer, count - 1) : dataStartOf(capacity);
   if (count % 8 == 0) bitmap[count / 8] = 0;
   if (isNull) {
      bitmap[count / 8] |= static_cast<char>(1u << (count % 8));
   } else if (length) {
      std::memcpy(buffer + used, bytes, length);
   }
   store(buffer + 12 + 4 * uint64_t{count}, static_cast<uint32_t>(used + (isNull ? 0 : length)));
   store(buffer, count + 1);
}

RuntimeString addString(StringAllocator& allocator, RuntimeString state, RuntimeString value) {
   const bool isNull = value.isNullMarker();
   const uint32_t length = isNull ? 0 : value.length();
   char* buffer = reserveString(allocator, state, uint64_t{countOf(state.data())} + 1, length);
   putString(buffer, isNull, value.data(), length);
   return over(buffer);
}

RuntimeString addStringValues(StringAllocator& allocator, RuntimeString state, const Values& values) {
   if (!values.count) return state;
   const uint64_t bytes = static_cast<uint64_t>(values.end(values.count - 1) - values.firstStart);
   char* buffer = reserveString(allocator, state, countOf(state.data()) + values.count, bytes);
   for (uint64_t i = 0; i < values.count; ++i) {
      const char* start = values.start(i);
      putString(buffer, values.isNull(i), start, static_cast<uint64_t>(values.end(i) - start));
   }
   return over(buffer);
}

// Finishes a state in its buffer: NULL for one that saw no row, the empty array for one without
// values, else the one-dimensional array that compact leaves, given the buffer and the count and
// giving the array's length. A grouping read by several consumers finishes each state once per
// reader: a state whose buffer already holds its array (the header's third word, the length, then
// no longer matches the state's byte length) gives that array again, its length by finishedLength.
template <class Compact, class FinishedLength>
RuntimeString finishState(RuntimeString state, bool& isNull, Compact compact, FinishedLength finishedLength) {
   if (ArrayRuntime::isEmpty(state)) {
      isNull = true;
      return RuntimeString();
   }
   char* buffer = const_cast<char*>(state.data());
   uint64_t length;
   if (!state.isInline() && byteLengthOf(buffer) != state.length()) {
      length = finishedLength(buffer, byteLengthOf(buffer));
   } else {
      const uint32_t count = countOf(buffer);
      if (!count) return ArrayRuntime::getEmptyArrayRepresentation();
      length = compact(buffer, count);
      store(buffer, 1);
      store(buffer + 4, 1);
      store(buffer + 8, count);
   }
   RuntimeString array = RuntimeString::view(buffer, static_cast<uint32_t>(length));
   array.words[1] |= state.words[1] & RuntimeString::temporaryBit;
   return array;
}

}

RuntimeString ArrayRuntime::arrayAggBase(StringAllocator& allocator, const unsigned char* value, uint32_t slotSize) {
   return addFixed(allocator, stateWithoutValues(), value, slotSize);
}

RuntimeString ArrayRuntime::arrayAggMergeValue(StringAllocator& allocator, RuntimeString state, const unsigned char* value,
   uint32_t slotSize) {
   if (isEmpty(state)) return arrayAggBase(allocator, value, slotSize);
   return addFixed(allocator, state, value, slotSize);
}

RuntimeString ArrayRuntime::arrayAggBaseArray(StringAllocator& allocator, RuntimeString array, uint32_t slotSize) {
   return addFixedValues(allocator, stateWithoutValues(), elementsOf(array, slotSize), slotSize);
}

RuntimeString ArrayRuntime::arrayAggMergeValueArray(StringAllocator& allocator, RuntimeString state, RuntimeString array,
   uint32_t slotSize) {
   if (isEmpty(state)) return arrayAggBaseArray(allocator, array, slotSize);
   return addFixedValues(allocator, state, elementsOf(array, slotSize), slotSize);
}

RuntimeString ArrayRuntime::arrayAggMerge(StringAllocator& allocator, RuntimeString first, RuntimeString second, uint32_t slotSize) {
   if (isEmpty(first)) return second;
   if (isEmpty(second)) return first;
   return addFixedValues(allocator, first, valuesOf(second, slotSize), slotSize);
}

RuntimeString ArrayRuntime::arrayAggFinish(RuntimeString state, uint32_t slotSize, bool& isNull) {
   const auto arrayLength = [slotSize](char*, uint32_t count) { return 12 + uint64_t{count} * slotSize + bitmapBytes(count); };
   const auto compact = [slotSize, arrayLength](char* buffer, uint32_t count) {
      const uint32_t capacity = capacityOf(buffer);
      if (capacity > count)
         std::memmove(buffer + 12 + uint64_t{count} * slotSize, buffer + 12 + uint64_t{capacity} * slotSize, bitmapBytes(count));
      return arrayLength(buffer, count);
   };
   return finishState(state, isNull, compact, arrayLength);
}

RuntimeString ArrayRuntime::arrayAggBaseString(StringAllocator& allocator, RuntimeString value) {
   const bool isNull = value.isNullMarker();
   const uint64_t size = 17 + uint64_t{isNull ? 0 : value.length()};
   if (size >= stateLimit) overflow();
   char* buffer = allocator.allocate(static_cast<uint32_t>(size), StringLifetime::Query);
   store(buffer, 1);
   store(buffer + 4, 1);
   store(buffer + 8, static_cast<uint32_t>(size));
   store(buffer + 12, static_cast<uint32_t>(size));
   buffer[16] = isNull ? 1 : 0;
   if (size > 17) std::memcpy(buffer + 17, value.data(), size - 17);
   return over(buffer);
}

RuntimeString ArrayRuntime::arrayAggMergeValueString(StringAllocator& allocator, RuntimeString state, RuntimeString value) {
   if (isEmpty(state)) return arrayAggBaseString(allocator, value);
   return addString(allocator, state, value);
}

RuntimeString ArrayRuntime::arrayAggBaseStringArray(StringAllocator& allocator, RuntimeString array) {
   return addStringValues(allocator, stateWithoutValues(), elementsOf(array, 4));
}

RuntimeString ArrayRuntime::arrayAggMergeValueStringArray(StringAllocator& allocator, RuntimeString state, RuntimeString array) {
   if (isEmpty(state)) return arrayAggBaseStringArray(allocator, array);
   return addStringValues(allocator, state, elementsOf(array, 4));
}

RuntimeString ArrayRuntime::arrayAggMergeString(StringAllocator& allocator, RuntimeString first, RuntimeString second) {
   if (isEmpty(first)) return second;
   if (isEmpty(second)) return first;
   return addStringValues(allocator, first, valuesOf(second, 4));
}

RuntimeString ArrayRuntime::arrayAggFinishString(RuntimeString state, bool& isNull) {
   const auto compact = [](char* buffer, uint32_t count) {
      const uint32_t capacity = capacityOf(buffer);
      const uint64_t dataStart = dataStartOf(capacity), newDataStart = dataStartOf(count);
      const uint64_t used = slotOf(buffer, count - 1);
      if (capacity > count) {
         std::memmove(buffer + 12 + 4 * uint64_t{count}, buffer + 12 + 4 * uint64_t{capacity}, bitmapBytes(count));
         std::memmove(buffer + newDataStart, buffer + dataStart, used - dataStart);
         const uint64_t moved = dataStart - newDataStart;
         for (uint64_t i = 0; i < count; ++i) store(buffer + 12 + 4 * i, static_cast<uint32_t>(slotOf(buffer, i) - moved));
      }
      return newDataStart + (used - dataStart);
   };
   // The last slot of the array holds the end of its last value.
   const auto arrayLength = [](char* buffer, uint32_t count) { return uint64_t{slotOf(buffer, count - 1)}; };
   return finishState(state, isNull, compact, arrayLength);
}

RuntimeString ArrayRuntime::arrayAggReusePrevWindowFrame(StringAllocator& allocator, RuntimeString previous, bool& isNull) {
   if (isEmpty(previous)) {
      isNull = true;
      return RuntimeString();
   }
   // A value of at most 12 bytes holds no element.
   const uint32_t length = previous.length();
   if (length <= RuntimeString::maxInlineLength) return stateWithoutValues();
   char* buffer = allocator.allocate(length, StringLifetime::Query);
   std::memcpy(buffer, previous.data(), length);
   // The array layout behind the header is that of a full state of either family.
   const uint32_t count = load<uint32_t>(buffer + 8);
   store(buffer, count);
   store(buffer + 4, count);
   store(buffer + 8, length);
   return over(buffer);
}

}
