// The decimal text of binary numerics and numeric arrays sent for parameters declared numeric.
#include "tools/nordad/NumericParameterText.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace server {

namespace {

constexpr const char* modulePath = "tools/nordad/ClientConnection";
constexpr uint32_t numericOid = 1700;
// As many dimensions as an array value may have.
constexpr uint32_t maxDimensions = 10;

[[noreturn]] void invalidArray() {
   throw norda::RuntimeException(norda::makeSqlstate("22P03"), norda::LocalizedString(modulePath, "invalid array representation"));
}

// Reads the big-endian words and element slices of a binary array, refusing to read past its end.
class ArrayBytes {
   public:
   explicit ArrayBytes(std::string_view bytes) : rest(bytes) {}

   uint32_t word() {
      if (rest.size() < 4) invalidArray();
      uint32_t value = 0;
      for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(rest[i]);
      rest.remove_prefix(4);
      return value;
   }
   // The next element's bytes, or none for a NULL element (a count of -1).
   bool element(std::string_view& bytes) {
      const auto length = static_cast<int32_t>(word());
      if (length == -1) return false;
      if (length < 0 || static_cast<uint32_t>(length) > rest.size()) invalidArray();
      bytes = rest.substr(0, static_cast<size_t>(length));
      rest.remove_prefix(static_cast<size_t>(length));
      return true;
   }
   bool atEnd() const { return rest.empty(); }

   private:
   std::string_view rest;
};

}

std::string numericTextOfPGBinary(std::string_view bytes) {
   const norda::NumericRuntime::PGBinaryNumeric numeric =
      norda::NumericRuntime::checkPGBinaryNumeric(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
   const int weight = numeric.weight;
   const int scale = numeric.displayScale;
   switch (numeric.sign) {
      case 0xC000: return "NaN";
      case 0xD000: return "Infinity";
      case 0xF000: return "-Infinity";
      default: break;
   }
   // The four decimal places of the base-10000 digit of that weight, 0000 outside the digits sent.
   auto group = [&](int digitWeight) {
      int index = weight - digitWeight;
      std::string digits = index < 0 || index >= numeric.digitCount ? "0" : std::to_string(numeric.digit(index));
      return std::string(4 - digits.size(), '0') + digits;
   };
   std::string text;
   for (int w = std::max(weight, 0); w >= 0; --w) text += group(w);
   text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
   if (scale > 0) {
      std::string fraction;
      for (int w = -1; static_cast<int>(fraction.size()) < scale; --w) fraction += group(w);
      text += "." + fraction.substr(0, static_cast<size_t>(scale));
   }
   bool negative = numeric.sign == 0x4000 && text.find_first_not_of("0.") != std::string::npos;
   return negative ? "-" + text : text;
}

std::string numericArrayTextOfPGBinary(std::string_view bytes) {
   ArrayBytes in(bytes);
   const uint32_t dimensions = in.word();
   if (dimensions > maxDimensions) invalidArray();
   if (in.word() > 1)
      throw norda::RuntimeException(norda::makeSqlstate("22P03"), norda::LocalizedString(modulePath, "invalid array flags"));
   if (in.word() != numericOid)
      throw norda::RuntimeException(norda::makeSqlstate("42804"), norda::LocalizedString(modulePath, "wrong element type"));
   std::vector<uint64_t> lengths;
   std::string bounds;
   uint64_t count = dimensions ? 1 : 0;
   bool shifted = false;
   for (uint32_t d = 0; d < dimensions; ++d) {
      const uint32_t length = in.word();
      const auto lower = static_cast<int32_t>(in.word());
      // Every element takes at least its 4-byte count, which bounds the product before any text is made.
      count *= length;
      if (count > bytes.size() / 4) invalidArray();
      if (length && int64_t{lower} + length - 1 > INT32_MAX)
         throw norda::RuntimeException(norda::makeSqlstate("22003"), norda::LocalizedString(modulePath, "integer out of range"));
      lengths.push_back(length);
      shifted |= lower != 1;
      bounds += "[" + std::to_string(lower) + ":" + std::to_string(int64_t{lower} + length - 1) + "]";
   }
   std::string text = shifted && count ? bounds + "=" : "";
   if (!count) {
      if (!in.atEnd()) invalidArray();
      return text + "{}";
   }
   // Braces open where an element starts a run of the inner dimensions and close where it ends one.
   for (uint64_t e = 0; e < count; ++e) {
      uint64_t span = 1;
      std::string closing;
      for (size_t d = lengths.size(); d-- > 0;) {
         span *= lengths[d];
         if (e % span == 0) text += "{";
         if ((e + 1) % span == 0) closing += "}";
      }
      std::string_view element;
      text += in.element(element) ? numericTextOfPGBinary(element) : "NULL";
      text += closing;
      if (e + 1 < count) text += ",";
   }
   if (!in.atEnd()) invalidArray();
   return text;
}

}
