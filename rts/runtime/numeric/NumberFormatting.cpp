// to_char of numbers: the pattern is read into its elements once per call, the value becomes its decimal digits
// rounded to the pattern's fraction digits (half away from zero for exact numbers; doubles as their shortest
// correctly rounded decimal digits), and the elements are written left to right.
#include "rts/runtime/numeric/NumberFormatting.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/numeric/NumberPattern.hpp"
#include "rts/runtime/numeric/NumberText.hpp"
#include "rts/runtime/query/RuntimeStringBuilder.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/runtime/NumberFormatting";

using numberpattern::Element;
using numberpattern::isDigit;
using numberpattern::Shape;
using numberpattern::Token;

// The ordinal suffix of a whole number's digits (none for zero): st, nd and rd after 1, 2 and 3 but in 11 to 13.
std::string ordinalOf(std::string_view digits, bool upper) {
   const char last = digits.empty() ? '0' : digits.back();
   const bool teen = digits.size() >= 2 && digits[digits.size() - 2] == '1';
   const char* suffix = teen ? "th" : last == '1' ? "st" : last == '2' ? "nd" : last == '3' ? "rd" : "th";
   std::string text(suffix);
   if (upper)
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
   return text;
}

// The digits of an exact value at a scale, rounded half away from zero to the places (padded with zeros).
void splitDigits(std::string digits, uint32_t scale, uint32_t places, std::string& integer, std::string& fraction) {
   if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
   integer = digits.substr(0, digits.size() - scale);
   fraction = digits.substr(digits.size() - scale);
   if (fraction.size() > places) {
      bool up = fraction[places] >= '5';
      fraction.resize(places);
      if (up) {
         std::string all = integer + fraction;
         size_t i = all.size();
         while (i > 0 && all[i - 1] == '9') all[--i] = '0';
         if (i == 0)
            all.insert(0, 1, '1');
         else
            ++all[i - 1];
         integer = all.substr(0, all.size() - places);
         fraction = all.substr(all.size() - places);
      }
   }
   fraction.append(places - fraction.size(), '0');
   size_t first = integer.find_first_not_of('0');
   integer = first == std::string::npos ? std::string() : integer.substr(first);
}

std::string decimalOf(unsigned __int128 value) {
   std::string digits;
   do digits.insert(0, 1, static_cast<char>('0' + static_cast<int>(value % 10)));
   while ((value /= 10) != 0);
   return digits;
}

RuntimeString copyOf(StringAllocator& allocator, const std::string& text, bool temporary) {
   RuntimeStringBuilder builder(allocator, text.size(), temporary);
   std::memcpy(builder.data(), text.data(), text.size());
   return builder.finish();
}

// The bytes of an inline string lie in the object itself: the view is of the caller's object.
std::string_view viewOf(const RuntimeString& text) { return {text.data(), text.length()}; }

std::string formatShape(const Shape& shape, bool negative, std::string_view integerDigits, std::string_view fractionDigits, bool endsAtPoint,
   uint32_t fractionLimit) {
   const std::vector<Token>& tokens = shape.tokens;
   bool fill = false, explicitSign = false, seenPoint = false, brackets = false, positions = false;
   size_t before = 0;
   for (const Token& token : tokens) {
      positions = positions || token.element == Element::Point || isDigit(token.element);
      fill = fill || token.element == Element::FillMode;
      // PL shows only a plus: the implicit position of a minus stays.
      explicitSign = explicitSign || token.element == Element::Sign || token.element == Element::Minus || token.element == Element::SignBoth;
      brackets = brackets || token.element == Element::Brackets;
      if (token.element == Element::Point) seenPoint = true;
      if (!seenPoint && isDigit(token.element)) ++before;
   }
   // An S ahead of the point with no integer digit after it stands at the end of the number: it is written right
   // after the last digit ('S.99' writes .50+ and, too wide, .##+).
   // An S after the point, even among its digits, does so too ('9.9S9' writes 1.50-).
   bool trailingSign = false, pastPoint = false, hasPoint = false;
   for (const Token& token : tokens) {
      if (token.element == Element::Point) pastPoint = hasPoint = true;
      if (token.element == Element::Sign) trailingSign = true;
      if (isDigit(token.element) && !pastPoint) trailingSign = false;
   }
   const Token* lastDigit = nullptr;
   for (const Token& token : tokens)
      if (isDigit(token.element)) lastDigit = &token;
   // Digits that a V shifts in stand after any S: its sign then leads the number.
   if (lastDigit == nullptr || shape.shiftDigits > 0) trailingSign = false;
   bool trailingWritten = false;
   // Without a digit or a point the value has no place: neither its sign nor its brackets are written, only the
   // elements that stand on their own ('MI', 'SG', text).
   if (!positions) brackets = false;
   std::string integer(integerDigits);
   if (integer.empty() && fractionDigits.empty()) integer = "0";
   // A pattern without integer positions holds no value at all.
   bool overflow = integer.size() > before || before == 0;
   size_t integerStart = overflow ? 0 : before - integer.size();
   // A value written without fraction digits ends at the point, but for the #s: the point and all after it,
   // signs and text too, are not written ('9.MI' writes -5 as 5), nor is a sign S would write at its end.
   const bool cut = !overflow && hasPoint && std::min(shape.fractionDigits, fractionLimit) == 0;
   const bool signDropped = cut && trailingSign;
   if (cut) trailingSign = false;
   // The sign that stands right before the first digit or point: an implicit one without a sign element (with PR
   // the opening angle bracket of a negative value), or S ahead of the digits.
   std::string anchored = negative ? (brackets ? "<" : "-") : fill ? "" : " ";
   bool anchoring = !explicitSign && positions, placed = false;
   std::string out;
   // Where the first digit or point went, for an S that follows it.
   size_t anchorAt = 0;
   auto place = [&] {
      if (!placed) anchorAt = out.size();
      if (anchoring && !placed) out += anchored;
      placed = true;
   };
   // The positions of the fraction's digits, each with whether a 9 (which the fill mode may drop) wrote it.
   std::vector<std::pair<size_t, bool>> fractionPositions;
   bool zeroFill = false, started = false, afterPoint = false, fractionWritten = false;
   size_t digit = 0, fractionDigit = 0, point = std::string::npos;
   for (const Token& token : tokens) {
      if ((endsAtPoint || cut) && token.element == Element::Point && !overflow) break;
      switch (token.element) {
         case Element::Nine:
         case Element::Zero:
            if (afterPoint && fractionDigit >= fractionLimit) {
               ++fractionDigit;
            } else if (afterPoint) {
               out += overflow ? '#' : fractionDigit < fractionDigits.size() ? fractionDigits[fractionDigit] : '0';
               if (!overflow) fractionPositions.emplace_back(out.size() - 1, token.element == Element::Nine);
               fractionWritten = true;
               ++fractionDigit;
            } else if (overflow) {
               // Groups between the #s stay.
               place();
               out += '#';
               started = true;
            } else if (digit < integerStart) {
               if (token.element == Element::Zero || zeroFill) {
                  zeroFill = true;
                  place();
                  out += '0';
                  started = true;
               } else if (!fill) {
                  out += ' ';
               }
            } else {
               place();
               out += integer[digit - integerStart];
               started = true;
            }
            if (!afterPoint) ++digit;
            if (trailingSign && &token == lastDigit) {
               out += negative ? '-' : '+';
               trailingWritten = true;
            }
            break;
         case Element::Point:
            place();
            point = out.size();
            out += '.';
            afterPoint = true;
            break;
         case Element::Group:
            if (afterPoint ? fractionWritten : started)
               out += ',';
            else if (!fill)
               out += ' ';
            break;
         case Element::Sign:
            if (!positions || trailingSign || signDropped) break;
            // Among the integer digits it still leads the number ('9S9' writes -12): before the first digit
            // written, or the point.
            if (!placed) {
               anchoring = true;
               anchored = negative ? "-" : "+";
            } else {
               out.insert(anchorAt, 1, negative ? '-' : '+');
            }
            break;
         case Element::Minus: out += negative ? "-" : fill ? "" : " "; break;
         case Element::Plus: out += negative ? (fill ? "" : " ") : "+"; break;
         case Element::SignBoth: out += negative ? '-' : '+'; break;
         case Element::Brackets:
            if (brackets) out += negative ? ">" : fill ? "" : " ";
            break;
         // The suffix of the whole value, written where it stands; none for negative values, a pattern with a
         // point or one whose digits do not fit.
         case Element::Ordinal:
         case Element::OrdinalLower:
            // Without integer positions or a point, the number the suffix follows is a lone point.
            if (before == 0 && !seenPoint && !negative)
               throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "\".\" is not a number"));
            if (!negative && !seenPoint && !overflow) {
               // A double that is no number stands as its name, which takes no suffix.
               if (!integer.empty() && !std::isdigit(static_cast<unsigned char>(integer.back())))
                  throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "\"{0}\" is not a number", integer));
               out += ordinalOf(integer, token.element == Element::Ordinal);
            }
            break;
         // The currency symbol of the C locale is none: a blank stands for it.
         case Element::Currency: out += ' '; break;
         case Element::Literal: out += token.text; break;
         // The caller has shifted the value, and the patterns of the other notations do not come here.
         case Element::FillMode:
         case Element::Shift:
         case Element::Blank:
         case Element::Silent:
         case Element::Exponent:
         case Element::Roman:
         case Element::RomanLower: break;
      }
   }
   // Where the digits end at the point, the sign still ends the number.
   if (trailingSign && !trailingWritten) out += negative ? '-' : '+';
   if (anchoring && !placed) out.insert(0, anchored);
   // The fill mode drops the zeros that 9s give at the end of the fraction, also before a sign or text that
   // follows it ('FM9.99MI' writes 1.5-).
   if (fill) {
      while (!fractionPositions.empty() && fractionPositions.back().second && out[fractionPositions.back().first] == '0') {
         out.erase(fractionPositions.back().first, 1);
         fractionPositions.pop_back();
      }
      // A zero whose digits all went shows one before the point.
      if (!overflow && !started && point != std::string::npos && fractionPositions.empty()) out.insert(point, 1, '0');
   }
   return out;
}

// The Roman numeral of 1 to 3999, 15 #s for any other value.
std::string romanOf(int64_t value) {
   if (value < 1 || value > 3999) return std::string(15, '#');
   static constexpr const char* thousands[] = {"", "M", "MM", "MMM"};
   static constexpr const char* hundreds[] = {"", "C", "CC", "CCC", "CD", "D", "DC", "DCC", "DCCC", "CM"};
   static constexpr const char* tens[] = {"", "X", "XX", "XXX", "XL", "L", "LX", "LXX", "LXXX", "XC"};
   static constexpr const char* ones[] = {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"};
   return std::string(thousands[value / 1000]) + hundreds[value / 100 % 10] + tens[value / 10 % 10] + ones[value % 10];
}

// A pattern with RN writes only the numeral (right-aligned in 15 places but in the fill mode) and the text: the
// value has no digits, no sign and no point. MI, PL and groups keep their blank, and SG, whose sign is none, ends
// the text.
std::string romanText(const Shape& shape, int64_t value) {
   const std::string numeral = romanOf(value);
   std::string out;
   for (const Token& token : shape.tokens) {
      switch (token.element) {
         case Element::Roman:
         case Element::RomanLower: {
            std::string text = shape.fill || numeral.size() >= 15 ? numeral : std::string(15 - numeral.size(), ' ') + numeral;
            if (token.element == Element::RomanLower)
               for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            out += text;
            break;
         }
         case Element::Minus:
         case Element::Plus:
         case Element::Group:
            if (!shape.fill) out += ' ';
            break;
         case Element::Currency: out += ' '; break;
         case Element::SignBoth: return out;
         case Element::Literal: out += token.text; break;
         default: break;
      }
   }
   return out;
}

// Scientific notation of an exact value given by its decimal digits at a scale: one digit before the point and
// places after it, rounded half away from zero (a significand that rounds up to 10 stays so, as 10.0e+00), and a
// signed exponent of at least two digits; a blank stands for the sign of a value that is not negative.
std::string scientificOf(bool negative, std::string digits, int32_t scale, uint32_t places) {
   size_t first = digits.find_first_not_of('0');
   int64_t exponent = 0;
   if (first == std::string::npos) {
      digits = "0";
      negative = false;
   } else {
      digits.erase(0, first);
      exponent = static_cast<int64_t>(digits.size()) - 1 - scale;
   }
   std::string integer, fraction;
   splitDigits(digits, static_cast<uint32_t>(digits.size() - 1), places, integer, fraction);
   if (integer.empty()) integer = "0";
   std::string text = negative ? "-" : " ";
   text += integer;
   if (places > 0) text += "." + fraction;
   char tail[24];
   std::snprintf(tail, sizeof(tail), "e%+03lld", static_cast<long long>(exponent));
   return text + tail;
}

// Scientific notation of a double as C writes it (the binary value correctly rounded), a blank for the plus; for
// one that is no number, #s as wide as the pattern's digits, the point and an exponent of two digits.
std::string scientificOf(double value, const Shape& shape) {
   if (!std::isfinite(value)) {
      std::string text(shape.integerDigits + shape.fractionDigits + 6, '#');
      text[0] = ' ';
      text[shape.integerDigits + 1] = '.';
      return text;
   }
   std::vector<char> text(static_cast<size_t>(std::snprintf(nullptr, 0, "%+.*e", static_cast<int>(shape.fractionDigits), value)) + 1);
   std::snprintf(text.data(), text.size(), "%+.*e", static_cast<int>(shape.fractionDigits), value);
   if (text[0] == '+') text[0] = ' ';
   return text.data();
}

// The text of an exact value given by its digits at a scale under a pattern without EEEE or RN.
// The digits not yet shifted move the point to the right (the numeric's V).
std::string exactText(const Shape& shape, bool negative, const std::string& digits, int32_t scale, uint32_t shift) {
   std::string integer, fraction;
   std::string shifted = digits;
   int32_t shiftedScale = scale - static_cast<int32_t>(shift);
   if (shiftedScale < 0) {
      shifted.append(static_cast<size_t>(-shiftedScale), '0');
      shiftedScale = 0;
   }
   splitDigits(shifted, static_cast<uint32_t>(shiftedScale), shape.fractionDigits, integer, fraction);
   // A value that rounds to zero has no sign.
   negative = negative && (!integer.empty() || fraction.find_first_not_of('0') != std::string::npos);
   return formatShape(shape, negative, integer, fraction, false, UINT32_MAX);
}

// The integer an exact value rounds to (half away from zero) for a Roman numeral; 22003 beyond an integer's range.
int64_t romanValueOf(bool negative, const std::string& digits, int32_t scale) {
   std::string integer, fraction;
   splitDigits(digits, static_cast<uint32_t>(scale), 0, integer, fraction);
   if (integer.size() > 10) RuntimeException::throwIntegerOutOfRange(4);
   int64_t value = integer.empty() ? 0 : std::stoll(integer);
   value = negative ? -value : value;
   if (value < INT32_MIN || value > INT32_MAX) RuntimeException::throwIntegerOutOfRange(4);
   return value;
}

unsigned __int128 magnitudeOf(int64_t value) {
   return value < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(value)) : static_cast<unsigned __int128>(value);
}

}

uint32_t NumberFormatting::fractionDigits(std::string_view pattern) { return numberpattern::read(pattern).fractionDigits; }

std::string NumberFormatting::format(std::string_view pattern, bool negative, std::string_view integerDigits, std::string_view fractionDigits,
   bool endsAtPoint, uint32_t fractionLimit) {
   return formatShape(numberpattern::read(pattern), negative, integerDigits, fractionDigits, endsAtPoint, fractionLimit);
}

RuntimeString NumberFormatting::integerToChar(StringAllocator& allocator, int64_t value, RuntimeString pattern, bool temporary) {
   const Shape shape = numberpattern::read(viewOf(pattern));
   // A bigint is exact in every notation: its numeral must fit an integer, and V multiplies it as a bigint.
   if (shape.roman) return copyOf(allocator, romanText(shape, romanValueOf(value < 0, decimalOf(magnitudeOf(value)), 0)), temporary);
   if (shape.scientific) return copyOf(allocator, scientificOf(value < 0, decimalOf(magnitudeOf(value)), 0, shape.fractionDigits), temporary);
   if (shape.shiftDigits > 0) {
      if (shape.shiftDigits > 18) RuntimeException::throwIntegerOutOfRange(8);
      int64_t shifted = 0;
      if (__builtin_mul_overflow(value, numbertext::powersOfTen[shape.shiftDigits], &shifted)) RuntimeException::throwIntegerOutOfRange(8);
      value = shifted;
   }
   return copyOf(allocator, exactText(shape, value < 0, decimalOf(magnitudeOf(value)), 0, 0), temporary);
}

RuntimeString NumberFormatting::integer32ToChar(StringAllocator& allocator, int64_t wide, RuntimeString pattern, bool temporary) {
   auto value = static_cast<int32_t>(wide);
   const Shape shape = numberpattern::read(viewOf(pattern));
   // An integer's scientific notation is that of its double, and V multiplies it by a power of ten in 32 bits
   // that wrap (a power beyond them is the lowest integer), as PostgreSQL computes them.
   if (shape.scientific) return copyOf(allocator, scientificOf(static_cast<double>(value), shape), temporary);
   if (shape.roman) return copyOf(allocator, romanText(shape, value), temporary);
   if (shape.shiftDigits > 0) {
      const uint32_t factor = shape.shiftDigits <= 9 ? static_cast<uint32_t>(numbertext::powersOfTen[shape.shiftDigits]) : 0x80000000u;
      value = static_cast<int32_t>(static_cast<uint32_t>(value) * factor);
   }
   return copyOf(allocator, exactText(shape, value < 0, decimalOf(magnitudeOf(value)), 0, 0), temporary);
}

RuntimeString NumberFormatting::numericToChar(StringAllocator& allocator, data128_t value, int32_t scale, RuntimeString pattern, bool temporary) {
   const Shape shape = numberpattern::read(viewOf(pattern));
   auto scaled = static_cast<int64_t>(value.low);
   const bool negative = scaled < 0;
   const std::string digits = decimalOf(magnitudeOf(scaled));
   if (shape.roman) return copyOf(allocator, romanText(shape, romanValueOf(negative, digits, scale)), temporary);
   if (shape.scientific) return copyOf(allocator, scientificOf(negative, digits, scale, shape.fractionDigits), temporary);
   return copyOf(allocator, exactText(shape, negative, digits, scale, shape.shiftDigits), temporary);
}

RuntimeString NumberFormatting::doubleToChar(StringAllocator& allocator, RuntimeString pattern, double value, bool temporary) {
   const Shape shape = numberpattern::read(viewOf(pattern));
   if (shape.scientific) return copyOf(allocator, scientificOf(value, shape), temporary);
   if (shape.roman) {
      // The numeral of the nearest integer, ties to even; no number and values beyond an integer have none.
      const double rounded = std::rint(value);
      return copyOf(allocator, romanText(shape, std::isnan(rounded) || rounded < 1 || rounded > 3999 ? 0 : static_cast<int64_t>(rounded)), temporary);
   }
   // V multiplies the double itself.
   if (shape.shiftDigits > 0) value *= std::pow(10.0, static_cast<double>(shape.shiftDigits));
   uint32_t places = shape.fractionDigits;
   std::string integer, fraction;
   if (!std::isfinite(value)) {
      // The name stands in the integer positions, and the text ends at the point (#s where it does not fit).
      integer = std::isnan(value) ? "NaN" : "Infinity";
   } else {
      // A double shows at most 15 significant digits: the fraction keeps those its whole digits leave (none from 15
      // whole digits on), and the pattern's further fraction positions are not written.
      const auto wholeDigits = static_cast<uint32_t>(std::snprintf(nullptr, 0, "%.0f", std::fabs(value)));
      places = wholeDigits >= 15 ? 0 : std::min(places, 15 - wholeDigits);
      std::vector<char> digits(static_cast<size_t>(std::snprintf(nullptr, 0, "%.*f", static_cast<int>(places), std::fabs(value))) + 1);
      std::snprintf(digits.data(), digits.size(), "%.*f", static_cast<int>(places), std::fabs(value));
      std::string all(digits.data());
      size_t point = all.find('.');
      integer = all.substr(0, point);
      fraction = point == std::string::npos ? std::string() : all.substr(point + 1);
      size_t first = integer.find_first_not_of('0');
      integer = first == std::string::npos ? std::string() : integer.substr(first);
   }
   // Unlike an exact number, a negative double keeps its sign when it rounds to zero (-0.001 to '9.99' is -.00).
   bool negative = std::signbit(value) && !std::isnan(value);
   return copyOf(allocator, formatShape(shape, negative, integer, fraction, !std::isfinite(value), places), temporary);
}

}
