// Reading a number pattern of to_char: the longest keyword at each place, then the checks of the elements against
// those before them, as PostgreSQL makes them while it reads the pattern.
#include "rts/runtime/numeric/NumberPattern.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <utility>

namespace norda::numberpattern {

namespace {

constexpr const char* modulePath = "norda/rts/runtime/NumberPattern";

struct Keyword {
   std::string_view upper, lower;
   Element element, lowerElement;
};

// Longest first, so that the first keyword that matches is the longest.
constexpr Keyword keywords[] = {
   {"EEEE", "eeee", Element::Exponent, Element::Exponent}, {"FM", "fm", Element::FillMode, Element::FillMode},
   {"MI", "mi", Element::Minus, Element::Minus}, {"PL", "pl", Element::Plus, Element::Plus}, {"PR", "pr", Element::Brackets, Element::Brackets},
   {"RN", "rn", Element::Roman, Element::RomanLower}, {"SG", "sg", Element::SignBoth, Element::SignBoth},
   {"SP", "sp", Element::Silent, Element::Silent}, {"TH", "th", Element::Ordinal, Element::OrdinalLower},
   {"B", "b", Element::Blank, Element::Blank}, {"C", "c", Element::Silent, Element::Silent}, {"D", "d", Element::Point, Element::Point},
   {"G", "g", Element::Group, Element::Group}, {"L", "l", Element::Currency, Element::Currency}, {"S", "s", Element::Sign, Element::Sign},
   {"V", "v", Element::Shift, Element::Shift}, {"9", "9", Element::Nine, Element::Nine}, {"0", "0", Element::Zero, Element::Zero},
   {".", ".", Element::Point, Element::Point}, {",", ",", Element::Group, Element::Group},
};

std::vector<Token> tokensOf(std::string_view pattern) {
   std::vector<Token> tokens;
   for (size_t at = 0; at < pattern.size();) {
      std::string_view rest = pattern.substr(at);
      const Keyword* match = nullptr;
      for (const Keyword& keyword : keywords)
         if (rest.starts_with(keyword.upper) || rest.starts_with(keyword.lower)) {
            match = &keyword;
            break;
         }
      if (match != nullptr) {
         tokens.push_back({rest.starts_with(match->upper) ? match->element : match->lowerElement, {}});
         at += match->upper.size();
         continue;
      }
      if (pattern[at] == '"') {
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
      // Outside quotes a backslash escapes only a double quote; before anything else it is itself.
      if (pattern[at] == '\\' && at + 1 < pattern.size() && pattern[at + 1] == '"') ++at;
      tokens.push_back({Element::Literal, std::string(1, pattern[at])});
      ++at;
   }
   return tokens;
}

[[noreturn]] void refuse(const char* message) { throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, message)); }

}

Shape read(std::string_view pattern) {
   Shape shape;
   shape.tokens = tokensOf(pattern);
   bool point = false, blank = false, sign = false, minus = false, plus = false, brackets = false, shift = false;
   for (const Token& token : shape.tokens) {
      const Element element = token.element;
      if (element == Element::Literal) continue;
      if (shape.scientific && element != Element::Exponent) refuse("\"EEEE\" must be the last pattern used");
      switch (element) {
         case Element::Nine:
         case Element::Zero:
            if (brackets) refuse(element == Element::Nine ? "\"9\" must be ahead of \"PR\"" : "\"0\" must be ahead of \"PR\"");
            // Only a 9 after V shifts the value: a 0 there is a digit position as before V.
            if (shift && element == Element::Nine)
               ++shape.shiftDigits;
            else if (point)
               ++shape.fractionDigits;
            if (!point) ++shape.integerDigits;
            break;
         case Element::Point:
            if (point) refuse("multiple decimal points");
            if (shift) refuse("cannot use \"V\" and decimal point together");
            point = true;
            break;
         case Element::FillMode: shape.fill = true; break;
         // B before any digit position asks for blanks in place of a zero; to_char ignores it but for EEEE.
         case Element::Blank: blank = blank || (shape.integerDigits == 0 && shape.fractionDigits == 0); break;
         case Element::Sign:
            if (sign) refuse("cannot use \"S\" twice");
            if (minus || plus || brackets) refuse("cannot use \"S\" and \"PL\"/\"MI\"/\"SG\"/\"PR\" together");
            sign = true;
            break;
         case Element::Minus:
            if (sign) refuse("cannot use \"S\" and \"MI\" together");
            minus = true;
            break;
         case Element::Plus:
            if (sign) refuse("cannot use \"S\" and \"PL\" together");
            plus = true;
            break;
         case Element::SignBoth:
            if (sign) refuse("cannot use \"S\" and \"SG\" together");
            minus = plus = true;
            break;
         case Element::Brackets:
            if (sign || plus || minus) refuse("cannot use \"PR\" and \"S\"/\"PL\"/\"MI\"/\"SG\" together");
            brackets = true;
            break;
         case Element::Roman:
         case Element::RomanLower: shape.roman = true; break;
         case Element::Shift:
            if (point) refuse("cannot use \"V\" and decimal point together");
            shift = true;
            break;
         case Element::Exponent:
            if (shape.scientific) refuse("cannot use \"EEEE\" twice");
            // Only digits, points and groups may come with it: the notation has its own sign and width.
            if (shape.fill || blank || sign || brackets || minus || plus || shape.roman || shift)
{
               RuntimeException error(makeSqlstate("42601"), LocalizedString(modulePath, "\"EEEE\" is incompatible with other formats"));
               error.detail = LocalizedString(modulePath, "\"EEEE\" may only be used together with digit and decimal point patterns.");
               throw error;
            }
            shape.scientific = true;
            break;
         default: break;
      }
   }
   // A sign element after PR is not placed as PostgreSQL places it: refused rather than written differently.
   if (brackets && (sign || plus || minus)) refuse("cannot use \"PR\" and \"S\"/\"PL\"/\"MI\"/\"SG\" together");
   return shape;
}

}
