// Building text arrays and arrays of 2-byte values.
#include "rts/runtime/value/ArrayRuntime.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

#include <cstring>
#include <limits>

namespace norda {

namespace {

// Both builders work the same way: they compute the size of the whole value, raise their error
// before anything is allocated, and then fill one zeroed buffer through unaligned stores. The
// order in the buffer is header, slots, null bitmap and, for texts, the element bytes. The bitmap
// is never written, so its zero bits mark every element as not NULL.
constexpr const char* modulePath = "rts/runtime/ArrayRuntime";

template <typename T>
void store(uint8_t* at, T value) {
   std::memcpy(at, &value, sizeof(T));
}

uint64_t bitmapBytes(uint64_t elements) { return (elements + 7) / 8; }

}

std::string ArrayRuntime::constructStringArray(const std::vector<std::string>& values) {
   const uint64_t count = values.size();
   // The sum is kept in 64 bits so that the limit is checked before any offset is narrowed to 32
   // bits.
   uint64_t size = 4 + 8 + 4 * count + bitmapBytes(count);
   for (const std::string& value : values) size += value.size();
   if (size > std::numeric_limits<uint32_t>::max())
      throw RuntimeException(makeSqlstate("54000"), LocalizedString(modulePath, "array size exceeds the maximum allowed (4 GiB)"));
   std::string result(size, '\0');
   auto* bytes = reinterpret_cast<uint8_t*>(result.data());
   store(bytes, uint32_t{1});
   store(bytes + 4, int32_t{1});
   store(bytes + 8, static_cast<uint32_t>(count));
   // Element bytes start behind the bitmap. For "ab" and "c" that is 12 + 8 + 1 = 21, and the
   // stored end offsets are 23 and 24.
   uint64_t offset = 12 + 4 * count + bitmapBytes(count);
   for (uint64_t i = 0; i < count; ++i) {
      std::memcpy(bytes + offset, values[i].data(), values[i].size());
      offset += values[i].size();
      store(bytes + 12 + 4 * i, static_cast<uint32_t>(offset));
   }
   return result;
}

std::vector<uint8_t> ArrayRuntime::constructArray(const std::vector<int16_t>& values, const std::vector<int32_t>& lowerBounds,
   const std::vector<uint32_t>& lengths) {
   // A shape that disagrees with the values would make readers index past the value.
   uint64_t elements = 1;
   bool overflow = false;
   // The flag stays set once a product wraps, since a wrapped product could match the number of
   // values by chance. No lengths leave the product at 1, so that shape needs exactly one value.
   for (uint32_t length : lengths) overflow |= __builtin_mul_overflow(elements, uint64_t{length}, &elements);
   if (lowerBounds.size() < lengths.size() || overflow || elements != values.size())
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString(modulePath, "array shape of {0} dimensions does not hold {1} elements", lengths.size(), values.size()));
   const uint64_t header = 4 + 8 * uint64_t{lengths.size()};
   std::vector<uint8_t> result(header + 2 * uint64_t{values.size()} + bitmapBytes(values.size()), 0);
   store(result.data(), static_cast<uint32_t>(lengths.size()));
   for (size_t k = 0; k < lengths.size(); ++k) {
      store(result.data() + 4 + 8 * k, lowerBounds[k]);
      store(result.data() + 8 + 8 * k, lengths[k]);
   }
   for (size_t i = 0; i < values.size(); ++i) store(result.data() + header + 2 * i, values[i]);
   return result;
}

}
