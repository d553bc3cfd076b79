// to_char of numbers: the pattern is read into its elements once per call, the value becomes its decimal digits
// rounded to the pattern's fraction digits (half away from zero for exact numbers; doubles as their shortest
// correctly rounded decimal digits), and the elements are written left to right.
#include "rts/runtime/NumberFormatting.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/RuntimeStringBuilder.hpp"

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

enum class Element : uint8_t { Nine, Zero, Point, Group, Sign, Minus, Plus, SignBoth, Brackets, Ordinal, OrdinalLower, FillMode, Literal };

struct Token {
   Element element;
   std::string text;
};

bool startsWith(std::string_view pattern, size_t at, std::string_view keyword) {
   if (pattern.size() - at < keyword.size()) return false;
   for (size_t i = 0; i < keyword.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(pattern[at + i])) != keyword[i]) return false;
   return true;
}

std::vector<Token> tokensOf(std::string_view pattern) {
   static constexpr std::string_view unsupported[] = {"EEEE", "RN", "V", "L"};
   std::vector<Token> tokens;
   for (size_t at = 0; at < pattern.size();) {
      char c = pattern[at];
      auto keyword = [&](std::string_view word, Element element) {
         if (!startsWith(pattern, at, word)) return false;
         tokens.push_back({element, {}});
         at += word.size();
         return true;
      };
      if (c == '9' || c == '0' || c == '.' || c == ',') {
         tokens.push_back({c == '9' ? Element::Nine : c == '0' ? Element::Zero : c == '.' ? Element::Point : Element::Group, {}});
         ++at;
         continue;
      }
      if (keyword("FM", Element::FillMode) || keyword("SG", Element::SignBoth) || keyword("MI", Element::Minus) || keyword("PL", Element::Plus) ||
          keyword("PR", Element::Brackets) || keyword("S", Element::Sign) || keyword("D", Element::Point) || keyword("G", Element::Group) ||
          keyword("TH", c == 't' ? Element::OrdinalLower : Element::Ordinal))
         continue;
      for (std::string_view word : unsupported)
         if (startsWith(pattern, at, word))
            throw RuntimeException(makeSqlstate("0A000"),
               LocalizedString(modulePath, "the to_char pattern element \"{0}\" is not supported for numbers", std::string(pattern.substr(at, word.size()))));
      if (c == '"') {
         // Quoted text is copied without its quotes; a backslash takes the next character as it is.
         std::string text;
         for (++at; at < pattern.size() && pattern[at] != '"'; ++at) {
            if (pattern[at] == '\\' && at + 1 < pattern.size()) ++at;
            text += pattern[at];
         }
         if (at < pattern.size()) ++at;
         tokens.push_back({Element::Literal, std::move(text)});
         continue;
      }
      if (c == '\\' && at + 1 < pattern.size()) ++at;
      tokens.push_back({Element::Literal, std::string(1, pattern[at])});
      ++at;
   }
   return tokens;
}

bool isDigit(Element element) { return element == Element::Nine || element == Element::Zero; }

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

[[noreturn]] void refusePattern(const char* message) { throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, message)); }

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

}

uint32_t NumberFormatting::fractionDigits(std::string_view pattern) {
   uint32_t count = 0;
   bool afterPoint = false;
   for (const Token& token : tokensOf(pattern)) {
      if (token.element == Element::Point) afterPoint = true;
      if (afterPoint && isDigit(token.element)) ++count;
   }
   return count;
}

std::string NumberFormatting::format(std::string_view pattern, bool negative, std::string_view integerDigits, std::string_view fractionDigits,
   bool endsAtPoint, uint32_t fractionLimit) {
   std::vector<Token> tokens = tokensOf(pattern);
   bool fill = false, explicitSign = false, seenPoint = false, brackets = false, plus = false, positions = false, seenS = false,
        seenOtherSign = false;
   size_t before = 0;
   for (const Token& token : tokens) {
      if (token.element == Element::Point && seenPoint) refusePattern("multiple decimal points");
      positions = positions || token.element == Element::Point || isDigit(token.element);
      fill = fill || token.element == Element::FillMode;
      // PL shows only a plus: the implicit position of a minus stays.
      explicitSign = explicitSign || token.element == Element::Sign || token.element == Element::Minus || token.element == Element::SignBoth;
      plus = plus || token.element == Element::Plus;
      // S places the sign itself, once, so no element that writes one may join it.
      bool otherSign = token.element == Element::Minus || token.element == Element::Plus || token.element == Element::SignBoth;
      if (token.element == Element::Sign && seenS) refusePattern("cannot use \"S\" twice");
      if (token.element == Element::Sign && (seenOtherSign || brackets)) refusePattern("cannot use \"S\" and \"PL\"/\"MI\"/\"SG\"/\"PR\" together");
      if (otherSign && seenS) refusePattern("cannot use \"S\" and \"PL\"/\"MI\"/\"SG\" together");
      seenOtherSign = seenOtherSign || otherSign;
      seenS = seenS || token.element == Element::Sign;
      if (brackets && isDigit(token.element)) refusePattern("\"9\" must be ahead of \"PR\"");
      brackets = brackets || token.element == Element::Brackets;
      if (token.element == Element::Point) seenPoint = true;
      if (!seenPoint && isDigit(token.element)) ++before;
   }
   if (brackets && (explicitSign || plus)) refusePattern("cannot use \"PR\" and \"S\"/\"PL\"/\"MI\"/\"SG\" together");
   // An S ahead of the point with no integer digit after it stands at the end of the number: it is written right
   // after the last digit ('S.99' writes .50+ and, too wide, .##+).
   bool trailingSign = false;
   for (const Token& token : tokens) {
      if (token.element == Element::Point) break;
      if (token.element == Element::Sign) trailingSign = true;
      if (isDigit(token.element)) trailingSign = false;
   }
   const Token* lastDigit = nullptr;
   for (const Token& token : tokens)
      if (isDigit(token.element)) lastDigit = &token;
   if (lastDigit == nullptr) trailingSign = false;
   bool trailingWritten = false;
   // Without a digit or a point the value has no place: neither its sign nor its brackets are written, only the
   // elements that stand on their own ('MI', 'SG', text).
   if (!positions) brackets = false;
   std::string integer(integerDigits);
   if (integer.empty() && fractionDigits.empty()) integer = "0";
   // A pattern without integer positions holds no value at all.
   bool overflow = integer.size() > before || before == 0;
   size_t integerStart = overflow ? 0 : before - integer.size();
   // The sign that stands right before the first digit or point: an implicit one without a sign element (with PR
   // the opening angle bracket of a negative value), or S ahead of the digits.
   std::string anchored = negative ? (brackets ? "<" : "-") : fill ? "" : " ";
   bool anchoring = !explicitSign && positions, placed = false;
   std::string out;
   auto place = [&] {
      if (anchoring && !placed) out += anchored;
      placed = true;
   };
   // The positions of the fraction's digits, each with whether a 9 (which the fill mode may drop) wrote it.
   std::vector<std::pair<size_t, bool>> fractionPositions;
   bool zeroFill = false, started = false, afterPoint = false;
   size_t digit = 0, fractionDigit = 0, point = std::string::npos;
   for (const Token& token : tokens) {
      if (endsAtPoint && token.element == Element::Point && !overflow) break;
      switch (token.element) {
         case Element::Nine:
         case Element::Zero:
            if (afterPoint && fractionDigit >= fractionLimit) {
               ++fractionDigit;
            } else if (afterPoint) {
               out += overflow ? '#' : fractionDigit < fractionDigits.size() ? fractionDigits[fractionDigit] : '0';
               if (!overflow) fractionPositions.emplace_back(out.size() - 1, token.element == Element::Nine);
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
            if (fractionLimit == 0 && !overflow) {
               afterPoint = true;
               break;
            }
            place();
            point = out.size();
            out += '.';
            afterPoint = true;
            break;
         case Element::Group:
            if (started)
               out += ',';
            else if (!fill)
               out += ' ';
            break;
         case Element::Sign:
            if (!positions || trailingSign) break;
            if (digit == 0 && !afterPoint && !placed) {
               anchoring = true;
               anchored = negative ? "-" : "+";
            } else {
               out += negative ? '-' : '+';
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
            if (!negative && !seenPoint && !overflow) out += ordinalOf(integer, token.element == Element::Ordinal);
            break;
         case Element::FillMode: break;
         case Element::Literal: out += token.text; break;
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
   // A point that ends the pattern is not written ('9999.' writes 5 as a whole number), but for the #s.
   if (!overflow && !tokens.empty() && tokens.back().element == Element::Point && !out.empty() && out.back() == '.') out.pop_back();
   return out;
}

RuntimeString NumberFormatting::integerToChar(StringAllocator& allocator, int64_t value, RuntimeString pattern, bool temporary) {
   return numericToChar(allocator, data128_t{static_cast<uint64_t>(value), value < 0 ? ~uint64_t{0} : 0}, 0, pattern, temporary);
}

RuntimeString NumberFormatting::numericToChar(StringAllocator& allocator, data128_t value, int32_t scale, RuntimeString pattern, bool temporary) {
   std::string_view text = viewOf(pattern);
   auto scaled = static_cast<int64_t>(value.low);
   bool negative = scaled < 0;
   unsigned __int128 magnitude = negative ? static_cast<unsigned __int128>(-static_cast<__int128>(scaled)) : static_cast<unsigned __int128>(scaled);
   std::string integer, fraction;
   splitDigits(decimalOf(magnitude), static_cast<uint32_t>(scale), fractionDigits(text), integer, fraction);
   // A value that rounds to zero has no sign.
   negative = negative && (!integer.empty() || fraction.find_first_not_of('0') != std::string::npos);
   return copyOf(allocator, format(text, negative, integer, fraction), temporary);
}

RuntimeString NumberFormatting::doubleToChar(StringAllocator& allocator, RuntimeString pattern, double value, bool temporary) {
   std::string_view text = viewOf(pattern);
   uint32_t places = fractionDigits(text);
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
   return copyOf(allocator, format(text, negative, integer, fraction, !std::isfinite(value), places), temporary);
}

}
