// The pattern of to_char for numbers read into its elements: each keyword in its upper- or lower-case form (a
// mixed-case one is literal text), quoted text, and single bytes. Reading checks the combinations PostgreSQL
// refuses, in its order, and tells the shape the value takes: the fraction digits, the digits a V shifts in, and
// whether the number is written in scientific notation (EEEE) or as a Roman numeral (RN).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norda::numberpattern {

enum class Element : uint8_t {
   Nine, Zero, Point, Group, Sign, Minus, Plus, SignBoth, Brackets, Ordinal, OrdinalLower, FillMode, Literal,
   Exponent, Roman, RomanLower, Shift, Currency,
   // B (blank) and, as C and SP, a keyword that writes nothing.
   Blank, Silent
};

struct Token {
   Element element;
   std::string text;
};

struct Shape {
   std::vector<Token> tokens;
   // The digit positions after the point, and the 9s after a V (the value is multiplied by 10 to their count).
   uint32_t fractionDigits = 0, shiftDigits = 0;
   // The digit positions before the point, those after a V among them.
   uint32_t integerDigits = 0;
   bool scientific = false, roman = false, fill = false;
};

// The elements of the pattern and their shape; 42601 for the combinations PostgreSQL refuses.
Shape read(std::string_view pattern);

inline bool isDigit(Element element) { return element == Element::Nine || element == Element::Zero; }

}
