/*
 * Converts doubles to fixed-point text and back with std::to_chars and std::from_chars. The
 * writing functions refuse non-finite values with DataError. The two leading readers share one
 * helper for blanks and sign and answer nullopt when no number in range follows, while
 * realFromText needs the whole text to be a number and throws otherwise.
 */
#include "plugins/urbanform/NumberText.h"

#include "plugins/urbanform/JsonAccess.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

namespace urbanform {

namespace {

// Moves past leading white space and at most one sign, and reports a minus through negative,
// because from_chars accepts neither blanks nor a plus.
const char* skipBlanksAndPlus(const char* begin, const char* end, bool& negative) {
   while (begin != end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
   negative = false;
   if (begin != end && (*begin == '+' || *begin == '-')) {
      negative = *begin == '-';
      ++begin;
   }
   return begin;
}

}  // namespace

std::string roundedText(double value, std::int32_t digits) {
   if (!std::isfinite(value)) throw DataError("A coordinate that is not a finite number cannot be written");
   // Enough room for any finite double in fixed notation with up to 340 digits after the point.
   char text[700];
   auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits < 0 ? 0 : std::min(digits, 340));
   if (error != std::errc()) throw DataError("A coordinate cannot be written as text");
   std::string result(text, end);
   // Zeros are stripped only when there is a point: 100 written with no decimals stays 100 instead
   // of shrinking to 1.
   if (result.find('.') != std::string::npos) {
      result.erase(result.find_last_not_of('0') + 1);
      if (result.back() == '.') result.pop_back();
   }
   return result;
}

std::string oneDecimalText(double value) {
   if (!std::isfinite(value)) throw DataError("A level of detail that is not a finite number cannot be written");
   // The largest double has 309 digits before the point; sign, point and one decimal bring it to
   // 312 characters.
   char text[400];
   auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
   if (error != std::errc()) throw DataError("A level of detail cannot be written as text");
   return std::string(text, end);
}

std::optional<std::int64_t> leadingInteger(const std::string& text) {
   bool negative = false;
   const char* end = text.data() + text.size();
   const char* begin = skipBlanksAndPlus(text.data(), end, negative);
   std::uint64_t magnitude = 0;
   auto [stop, error] = std::from_chars(begin, end, magnitude);
   // The magnitude may reach 2^63 only with a minus; subtracting it from 0 in unsigned arithmetic
   // then gives the lowest 64-bit integer without signed overflow.
   if (error != std::errc() || magnitude > (negative ? 9223372036854775808ULL : 9223372036854775807ULL)) return std::nullopt;
   return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

std::optional<double> leadingReal(const std::string& text) {
   bool negative = false;
   const char* end = text.data() + text.size();
   const char* begin = skipBlanksAndPlus(text.data(), end, negative);
   double value = 0;
   auto [stop, error] = std::from_chars(begin, end, value);
   if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
   return negative ? -value : value;
}

double realFromText(const std::string& text) {
   double value = 0;
   auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
   if (error != std::errc() || stop != text.data() + text.size()) throw DataError("'" + text + "' is not a number");
   return value;
}

}  // namespace urbanform
