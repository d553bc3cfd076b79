// Array slices: the bounds clamped to the array's, the selected elements copied in row-major order into a new
// array with lower bounds 1, their NULL flags and, for variable-size elements, their bytes with new end offsets.
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace norda {

namespace {

// Cuts a rectangular part out of an array value. The bounds are first clamped per dimension, which
// settles the two cheap results: the empty array and the unchanged input. Otherwise the source
// index of every selected element is listed in row-major order, and that list drives both the size
// computation and the copy. Slots, null bits and string bytes are all addressed from offsets
// derived from the source's header.
constexpr const char* modulePath = "rts/runtime/ArrayRuntime";

template <typename T>
T load(const char* at) {
   T value;
   std::memcpy(&value, at, sizeof(T));
   return value;
}

template <typename T>
void store(char* at, T value) {
   std::memcpy(at, &value, sizeof(T));
}

// The selected part of one dimension: from is the zero-based distance from the dimension's lower
// bound, not a subscript.
struct Range {
   int64_t lower;
   uint64_t from;
   uint64_t length;
};

}

RuntimeString ArrayRuntime::sliceArray(StringAllocator& allocator, RuntimeString array, uint32_t boundCount, const int* bounds, bool variableSize) {
   if (boundCount % 2)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "array slice bounds come in pairs, not {0} values", boundCount));
   const uint32_t sliced = boundCount / 2;
   const uint32_t dimensions = array.length() ? load<uint32_t>(array.data()) : 0;
   if (!dimensions || sliced > dimensions) return getEmptyArrayRepresentation();
   const char* bytes = array.data();
   std::vector<Range> ranges(dimensions);
   std::vector<uint64_t> sourceLengths(dimensions);
   bool whole = true;
   uint64_t count = 1, sourceCount = 1;
   for (uint32_t d = 0; d < dimensions; ++d) {
      const int64_t lower = load<int32_t>(bytes + 4 + 8 * uint64_t{d});
      const uint64_t length = load<uint32_t>(bytes + 8 + 8 * uint64_t{d});
      // Computed in 64 bits, as a lower bound plus a length can pass the 32-bit range. For an
      // array [2:5] sliced with 1:3, upper is 5, from is 2 and to is 3, which gives offset 0 and
      // length 2.
      const int64_t upper = lower + static_cast<int64_t>(length) - 1;
      const int64_t from = d < sliced ? std::max<int64_t>(bounds[2 * d], lower) : lower;
      const int64_t to = d < sliced ? std::min<int64_t>(bounds[2 * d + 1], upper) : upper;
      // A dimension of length 0 has its upper bound below its lower one and also ends here, so the
      // divisions by sourceCount below never see 0.
      if (from > to) return getEmptyArrayRepresentation();
      // The lower bound must be 1 as well, because the result promises lower bounds of 1 and the
      // input would otherwise keep its own.
      whole &= from == lower && to == upper && lower == 1;
      ranges[d] = {lower, static_cast<uint64_t>(from - lower), static_cast<uint64_t>(to - from + 1)};
      sourceLengths[d] = length;
      count *= ranges[d].length;
      sourceCount *= length;
   }
   if (whole) return array;

   const bool variable = variableSize;
   const uint64_t header = 4 + 8 * uint64_t{dimensions};
   // Fixed-size elements fill what the header and the null bitmap leave of the value; a slice that selects
   // elements has some, so the count is never 0 here.
   const uint32_t slot = variable ? 4 : static_cast<uint32_t>((array.length() - header - (sourceCount + 7) / 8) / sourceCount);
   const char* slots = bytes + header;
   const char* nulls = slots + sourceCount * slot;
   const char* strings = nulls + (sourceCount + 7) / 8;
   // The source index of every selected element, in row-major order of the result.
   std::vector<uint64_t> sources;
   sources.reserve(count);
   std::vector<uint64_t> position(dimensions, 0);
   for (uint64_t e = 0; e < count; ++e) {
      uint64_t source = 0;
      // Row-major index of the element. For a 2 by 3 source and the slice [2:2][2:3] the offsets
      // are 1 and 1, so the sources are 1 * 3 + 1 = 4 and then 5.
      for (uint32_t d = 0; d < dimensions; ++d) source = source * sourceLengths[d] + ranges[d].from + position[d];
      sources.push_back(source);
      // Advances the position like a counter: the last dimension moves fastest, and one that
      // reaches its length returns to 0 and carries into the dimension before it.
      for (uint32_t d = dimensions; d-- > 0;) {
         if (++position[d] < ranges[d].length) break;
         position[d] = 0;
      }
   }
   auto elementBytes = [&](uint64_t source, const char*& start) {
      const uint32_t end = load<uint32_t>(slots + 4 * source);
      // A slot holds only the end of its element, so the beginning is the end of the element
      // before it, or the first byte behind the bitmap for element 0.
      const uint32_t begin = source ? load<uint32_t>(slots + 4 * (source - 1)) : static_cast<uint32_t>(strings - bytes);
      start = bytes + begin;
      return end - begin;
   };
   const uint64_t bitmap = header + count * slot;
   uint64_t total = bitmap + (count + 7) / 8;
   if (variable)
      for (uint64_t source : sources) {
         const char* start;
         total += elementBytes(source, start);
      }
   if (total > std::numeric_limits<uint32_t>::max())
      throw RuntimeException(makeSqlstate("54000"), LocalizedString(modulePath, "array size exceeds the maximum allowed (4 GiB)"));

   char* value = allocator.allocate(static_cast<uint32_t>(total), StringLifetime::Query);
   // The null bits are set by OR below, so the bitmap has to start as zeros.
   std::memset(value, 0, total);
   store(value, dimensions);
   for (uint32_t d = 0; d < dimensions; ++d) {
      store(value + 4 + 8 * d, int32_t{1});
      store(value + 8 + 8 * d, static_cast<uint32_t>(ranges[d].length));
   }
   uint64_t offset = bitmap + (count + 7) / 8;
   for (uint64_t e = 0; e < count; ++e) {
      const uint64_t source = sources[e];
      // The bit moves from the source's index to the result's, so both byte and bit position
      // usually change.
      if (static_cast<uint8_t>(nulls[source / 8]) & (1u << (source % 8))) value[bitmap + e / 8] |= static_cast<char>(1u << (e % 8));
      if (!variable) {
         std::memcpy(value + header + e * slot, slots + source * slot, slot);
         continue;
      }
      const char* start;
      const uint32_t length = elementBytes(source, start);
      if (length) std::memcpy(value + offset, start, length);
      offset += length;
      store(value + header + 4 * e, static_cast<uint32_t>(offset));
   }
   RuntimeString result = RuntimeString::view(value, static_cast<uint32_t>(total));
   // An inline result carries its bytes itself, so the buffer is given back; a longer one keeps
   // pointing at it.
   if (result.isInline()) allocator.deallocate(value, static_cast<uint32_t>(total));
   return result;
}

}
