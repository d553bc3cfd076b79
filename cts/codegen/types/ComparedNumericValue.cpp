// A decimal text read exactly into its digits and decimal exponent, then placed against the numerics of one scale.
#include "cts/codegen/types/ComparedNumericValue.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>

namespace norda {

namespace {

constexpr int64_t largest = std::numeric_limits<int64_t>::max();
// Exponents beyond this put every digit far outside the 64-bit range or below the last place.
constexpr int64_t exponentBound = 1'000'000;

bool equalsIgnoringCase(std::string_view text, std::string_view word) {
   return text.size() == word.size() &&
      std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// The text's value as sign x digits x 10^exponent, digits without leading zeros (empty for zero).
struct Decimal {
   bool negative = false;
   bool infinite = false;
   std::string digits;
   int64_t exponent = 0;
};

std::optional<Decimal> readDecimal(std::string_view text) {
   auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
   while (!text.empty() && blank(text.front())) text.remove_prefix(1);
   while (!text.empty() && blank(text.back())) text.remove_suffix(1);
   Decimal decimal;
   if (equalsIgnoringCase(text, "nan")) {
      decimal.infinite = true;
      return decimal;
   }
   if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
      decimal.negative = text.front() == '-';
      text.remove_prefix(1);
   }
   if (equalsIgnoringCase(text, "inf") || equalsIgnoringCase(text, "infinity")) {
      decimal.infinite = true;
      return decimal;
   }
   size_t i = 0, places = 0;
   bool anyDigit = false, point = false;
   for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '.' && !point) {
         point = true;
         continue;
      }
      if (c < '0' || c > '9') break;
      anyDigit = true;
      if (point) ++places;
      if (!decimal.digits.empty() || c != '0') decimal.digits += c;
   }
   if (!anyDigit) return std::nullopt;
   int64_t exponent = 0;
   if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      bool negativeExponent = false;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
      if (i == text.size()) return std::nullopt;
      for (; i < text.size(); ++i) {
         if (text[i] < '0' || text[i] > '9') return std::nullopt;
         exponent = std::min(exponentBound, exponent * 10 + (text[i] - '0'));
      }
      if (negativeExponent) exponent = -exponent;
   }
   if (i != text.size()) return std::nullopt;
   // Leading zeros of the places were dropped from the digits, but they still count as places.
   decimal.exponent = exponent - static_cast<int64_t>(places);
   return decimal;
}

}

std::optional<int64_t> comparedNumericValue(std::string_view text, uint16_t scale, ParameterComparison comparison) {
   using Comparison = ParameterComparison;
   if (comparison == Comparison::None) return std::nullopt;
   std::optional<Decimal> decimal = readDecimal(text);
   if (!decimal) return std::nullopt;
   const int64_t signedLargest = decimal->negative ? -largest : largest;
   if (decimal->infinite) return signedLargest;
   if (decimal->digits.empty()) return 0;
   // value x 10^scale = digits x 10^shift: the integer part and whether places below it are not zero.
   const int64_t shift = decimal->exponent + scale;
   const int64_t length = static_cast<int64_t>(decimal->digits.size());
   const int64_t integerLength = std::max<int64_t>(0, length + std::min<int64_t>(shift, 0));
   if (integerLength + std::max<int64_t>(shift, 0) > 19) return signedLargest;
   uint64_t integer = 0;
   for (int64_t k = 0; k < integerLength; ++k) integer = integer * 10 + static_cast<uint64_t>(decimal->digits[static_cast<size_t>(k)] - '0');
   for (int64_t k = 0; k < shift; ++k) integer *= 10;
   const bool inexact = decimal->digits.find_first_not_of('0', static_cast<size_t>(integerLength)) != std::string::npos;
   // One below the largest leaves room for the next value up.
   if (integer >= static_cast<uint64_t>(largest) - 1) return signedLargest;
   if (!inexact) return decimal->negative ? -static_cast<int64_t>(integer) : static_cast<int64_t>(integer);
   // Inexact: floor is the largest value of the scale below the exact one, and v < x holds for v <= floor.
   const int64_t floor = decimal->negative ? -static_cast<int64_t>(integer) - 1 : static_cast<int64_t>(integer);
   switch (comparison) {
      case Comparison::Less:
      case Comparison::GreaterOrEqual: return floor + 1;
      case Comparison::LessOrEqual:
      case Comparison::Greater: return floor;
      default: return largest;
   }
}

std::optional<IntegerPlacement> placeAmongIntegers(std::string_view text) {
   using Kind = IntegerPlacement::Kind;
   std::optional<Decimal> decimal = readDecimal(text);
   if (!decimal) return std::nullopt;
   const Kind beyond = decimal->negative ? Kind::Below : Kind::Above;
   if (decimal->infinite) return IntegerPlacement{beyond};
   if (decimal->digits.empty()) return IntegerPlacement{Kind::Exact, 0};
   const int64_t length = static_cast<int64_t>(decimal->digits.size());
   const int64_t integerLength = std::max<int64_t>(0, length + std::min<int64_t>(decimal->exponent, 0));
   const int64_t shift = std::max<int64_t>(decimal->exponent, 0);
   if (integerLength + shift > 19) return IntegerPlacement{beyond};
   // At most 19 digits: below 10^19, within 64 unsigned bits.
   uint64_t integer = 0;
   for (int64_t k = 0; k < integerLength; ++k) integer = integer * 10 + static_cast<uint64_t>(decimal->digits[static_cast<size_t>(k)] - '0');
   for (int64_t k = 0; k < shift; ++k) integer *= 10;
   const bool inexact = decimal->digits.find_first_not_of('0', static_cast<size_t>(integerLength)) != std::string::npos;
   // The largest magnitude on each side: 2^63 - 1 above, 2^63 below, and below that when a fraction follows it.
   const uint64_t limit = decimal->negative ? uint64_t{1} << 63 : static_cast<uint64_t>(largest);
   if (integer > limit) return IntegerPlacement{beyond};
   // The first place is a digit of the text only where no zeros stand between the point and the digits.
   const bool half = inexact && length + decimal->exponent >= 0 && decimal->digits[static_cast<size_t>(integerLength)] >= '5';
   // Below the smallest integer by less than one, and so by less than half when it does not round down.
   if (inexact && decimal->negative && integer == limit) return IntegerPlacement{Kind::Below, 0, !half};
   const int64_t whole = decimal->negative ? static_cast<int64_t>(0 - integer) : static_cast<int64_t>(integer);
   if (!inexact) return IntegerPlacement{Kind::Exact, whole};
   if (decimal->negative) return IntegerPlacement{Kind::Between, whole - 1, !half};
   return IntegerPlacement{Kind::Between, whole, half};
}

std::optional<int64_t> IntegerPlacement::rounded() const {
   switch (kind) {
      case Kind::Exact: return floor;
      case Kind::Between:
         if (roundsUp && floor == largest) return std::nullopt;
         return roundsUp ? floor + 1 : floor;
      case Kind::Below:
         if (roundsUp) return std::numeric_limits<int64_t>::min();
         return std::nullopt;
      default: return std::nullopt;
   }
}

std::optional<int64_t> IntegerPlacement::comparedValue(ParameterComparison comparison) const {
   using Comparison = ParameterComparison;
   constexpr int64_t smallest = std::numeric_limits<int64_t>::min();
   // v < x holds for v <= floor, so floor + 1 stands for x where v is tested below it, floor where it is tested above.
   auto upper = [&]() -> std::optional<int64_t> { return floor == largest ? std::nullopt : std::optional<int64_t>(floor + 1); };
   switch (kind) {
      case Kind::Exact: return floor;
      case Kind::Between:
         switch (comparison) {
            case Comparison::Less:
            case Comparison::GreaterOrEqual: return upper();
            case Comparison::LessOrEqual:
            case Comparison::Greater: return floor;
            default: return std::nullopt;
         }
      case Kind::Above:
         if (comparison == Comparison::LessOrEqual || comparison == Comparison::Greater) return largest;
         return std::nullopt;
      case Kind::Below:
         if (comparison == Comparison::Less || comparison == Comparison::GreaterOrEqual) return smallest;
         return std::nullopt;
   }
   return std::nullopt;
}

}
