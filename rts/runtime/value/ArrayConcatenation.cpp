// Joining one-dimensional arrays: appending and prepending one element, and concatenating two
// arrays, each built with one allocation.
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <cstring>
#include <limits>
#include <string_view>

namespace norda {

namespace {

// Builds a new one-dimensional array value from two sides and never writes to its inputs. A Side
// gives an existing array and a lone element the same shape, so one join serves append, prepend
// and concat. A value is laid out as the dimension count, lower bound and length in 12 bytes, then
// the slots, the null bitmap and the bytes of variable-size elements. A Side only points into its
// source, which has to outlive the join.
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

// The elements of one side of a join: a one-dimensional array, or a single element given by address.
class Side {
   public:
   // Takes the string by reference because short values keep their bytes inside the string object,
   // and the side's pointers would dangle if they pointed into a local copy.
   static Side ofArray(RuntimeString& array, uint32_t slotSize) {
      const char* bytes = array.data();
      if (!array.length() || load<uint32_t>(bytes) != 1)
         throw RuntimeException(makeSqlstate("42804"), LocalizedString(modulePath, "The argument must be a one-dimensional array."));
      Side side;
      side.lowerBound = load<int32_t>(bytes + 4);
      side.length = load<uint32_t>(bytes + 8);
      side.base = bytes;
      side.slots = bytes + 12;
      // The length is widened to 64 bits first, so that large lengths times the slot size do not
      // wrap.
      side.nulls = side.slots + uint64_t{side.length} * slotSize;
      side.strings = side.nulls + (uint64_t{side.length} + 7) / 8;
      side.stringBytes = static_cast<uint64_t>(bytes + array.length() - side.strings);
      return side;
   }
   // A fixed-size element is read through its address even when it is NULL, so element has to
   // point to slotSize readable bytes in both cases. The null base marks the side as a single
   // element for text().
   static Side ofElement(bool isNull, bool isVariableSize, const void* element) {
      Side side;
      side.length = 1;
      side.singleNull = isNull;
      if (isVariableSize) {
         const auto* text = static_cast<const RuntimeString*>(element);
         side.strings = text->data();
         side.stringBytes = text->length();
      } else {
         side.slots = static_cast<const char*>(element);
      }
      return side;
   }

   // A set bit means NULL: element 10 is bit 2 of byte 1. A single element has no bitmap and
   // answers with its flag.
   bool isNull(uint64_t e) const { return nulls ? (static_cast<uint8_t>(nulls[e / 8]) >> (e % 8)) & 1 : singleNull; }
   // The bytes of variable-size element e.
   std::string_view text(uint64_t e) const {
      if (!base) return {strings, stringBytes};
      // A slot holds the offset, from the start of the value, at which its element ends. An
      // element therefore starts where the previous one ended, and element 0 right after the
      // bitmap.
      const char* start = e ? base + load<uint32_t>(slots + 4 * (e - 1)) : strings;
      return {start, static_cast<size_t>(base + load<uint32_t>(slots + 4 * e) - start)};
   }

   int32_t lowerBound = 1;
   uint32_t length = 0;
   const char* base = nullptr;
   const char* slots = nullptr;
   const char* nulls = nullptr;
   const char* strings = nullptr;
   uint64_t stringBytes = 0;
   bool singleNull = false;
};

// The subscripts are 32-bit: a last subscript past that range would wrap in array_upper and could never be
// reached. Elements added at the end stop one below the largest subscript and those added in front may reach
// it, the limits PostgreSQL keeps.
constexpr int64_t lastSubscriptAtTheEnd = std::numeric_limits<int32_t>::max() - 1;
constexpr int64_t lastSubscriptInFront = std::numeric_limits<int32_t>::max();

// One dimension with the lower bound: the first side's elements, then the second's.
RuntimeString join(StringAllocator& allocator, int32_t lowerBound, const Side& first, const Side& second, bool isVariableSize,
   uint32_t slotSize, int64_t lastSubscriptLimit) {
   const uint64_t count = uint64_t{first.length} + second.length;
   if (count > std::numeric_limits<uint32_t>::max()) throw RuntimeException(makeSqlstate("54S01"), LocalizedString(modulePath, "array overflow"));
   // Computed in 64 bits so the sum cannot wrap. With lower bound 2147483645, three elements end
   // at subscript 2147483647, which is accepted for a prepend but refused for an append.
   if (int64_t{lowerBound} + static_cast<int64_t>(count) - 1 > lastSubscriptLimit)
      throw RuntimeException(makeSqlstate("54000"), LocalizedString(modulePath, "array lower bound is too large: {0}", lowerBound));
   const uint64_t bitmap = 12 + count * slotSize;
   const uint64_t strings = bitmap + (count + 7) / 8;
   const uint64_t total = strings + (isVariableSize ? first.stringBytes + second.stringBytes : 0);
   // Both the end offsets in the slots and the length of the value are 32-bit, so the total has to
   // fit as well.
   if (total > std::numeric_limits<uint32_t>::max())
      throw RuntimeException(makeSqlstate("54000"), LocalizedString(modulePath, "array size exceeds the maximum allowed (4 GiB)"));
   char* value = allocator.allocate(static_cast<uint32_t>(total), StringLifetime::Query);
   // The null bits are only ORed in below, so the bitmap has to start out as zeros.
   std::memset(value, 0, total);
   store(value, uint32_t{1});
   store(value + 4, lowerBound);
   store(value + 8, static_cast<uint32_t>(count));
   // Both counters run on across the two sides: after a first side of three elements, the second
   // side's element 0 sets null bit 3.
   uint64_t e = 0, offset = strings;
   for (const Side* side : {&first, &second}) {
      // Fixed-size slots hold the values themselves and move as one block; the loop below then
      // only sets null bits.
      if (!isVariableSize && side->length) std::memcpy(value + 12 + e * slotSize, side->slots, uint64_t{side->length} * slotSize);
      for (uint64_t i = 0; i < side->length; ++i, ++e) {
         if (side->isNull(i)) value[bitmap + e / 8] |= static_cast<char>(1u << (e % 8));
         if (!isVariableSize) continue;
         const std::string_view bytes = side->text(i);
         if (!bytes.empty()) std::memcpy(value + offset, bytes.data(), bytes.size());
         offset += bytes.size();
         // End offsets are written anew, as the old ones count from another value's start. For
         // 'ab' and 'c' the slots end at 20, the bitmap at 21, and the stored offsets are 23 and
         // 24.
         store(value + 12 + 4 * e, static_cast<uint32_t>(offset));
      }
   }
   return RuntimeString::view(value, static_cast<uint32_t>(total));
}

}

RuntimeString ArrayRuntime::appendElement(StringAllocator& allocator, RuntimeString array, bool isNull, bool isVariableSize,
   uint32_t slotSize, const void* element) {
   const Side old = Side::ofArray(array, slotSize);
   return join(allocator, old.lowerBound, old, Side::ofElement(isNull, isVariableSize, element), isVariableSize, slotSize,
      lastSubscriptAtTheEnd);
}

RuntimeString ArrayRuntime::prependElement(StringAllocator& allocator, RuntimeString array, bool isNull, bool isVariableSize,
   uint32_t slotSize, const void* element) {
   const Side old = Side::ofArray(array, slotSize);
   // The old lower bound stays, so the existing elements move up by one subscript: prepending to
   // [1:2] gives [1:3], with the former element 1 at 2.
   return join(allocator, old.lowerBound, Side::ofElement(isNull, isVariableSize, element), old, isVariableSize, slotSize,
      lastSubscriptInFront);
}

RuntimeString ArrayRuntime::concat(StringAllocator& allocator, RuntimeString first, RuntimeString second, uint32_t slotSize) {
   // An empty side returns the other argument as it is, before the check for one dimension, so a
   // multidimensional array passes through here.
   if (isEmpty(first)) return second;
   if (isEmpty(second)) return first;
   const bool isVariableSize = slotSize == 0;
   // A slot size of 0 stands for variable-size elements, whose slots are 4-byte end offsets.
   const uint32_t slot = isVariableSize ? 4 : slotSize;
   const Side left = Side::ofArray(first, slot), right = Side::ofArray(second, slot);
   return join(allocator, left.lowerBound, left, right, isVariableSize, slot, lastSubscriptAtTheEnd);
}

}
