/*
 * Turns decimal property texts into unsigned numbers, giving nothing instead of a wrapped value,
 * and limits a precision by its declared storage size.
 */
#include "rts/rvx/types/PropertyNumbers.hpp"

#include <algorithm>

namespace norda::rvx {

std::optional<uint64_t> readPropertyNumber(const std::u16string& text) {
   size_t i = 0;
   while (i < text.size() && text[i] <= u' ') ++i;
   uint64_t value = 0;
   for (; i < text.size(); ++i) {
      if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
      uint64_t digit = text[i] - u'0';
      // Tested before multiplying, so value never wraps: 1844674407370955161 may still take a 5,
      // giving 2^64 - 1, but not a 6.
      if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
   }
   return value;
}

std::optional<uint64_t> propertyNumber(const PropertyMap& properties, const char16_t* key) {
   const std::u16string* text = findProperty(properties, key);
   return text ? readPropertyNumber(*text) : std::nullopt;
}

uint64_t precisionForSize(uint64_t precision, std::optional<uint64_t> size, uint64_t bytesPerUnit) {
   constexpr uint64_t largest = 1073741823;
   if (!size) return std::min(precision, largest);
   if ((*size % bytesPerUnit == 0 && *size / bytesPerUnit == precision) || *size >= 4294967296ull) return precision;
   // With size 100, 4 bytes per unit and precision 100, the limit 255 / 4 gives 63.
   uint64_t limit = *size <= 255 ? 255 : *size <= 65535 ? 65535 : 4294967295ull;
   return std::min({precision, limit / bytesPerUnit, largest});
}

}
