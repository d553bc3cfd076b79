// to_char of numbers: the digit patterns 9 and 0, the decimal point (. or D), group separators (, or G), the signs
// S, MI, PL and SG (an implicit sign position before the digits without them), angle brackets around a negative
// value (PR), the ordinal suffix (TH, th), the fill mode FM, the currency symbol (L, a blank in the C locale), the
// shift V (the value times 10 to the digits after it), scientific notation (EEEE) and Roman numerals (RN, rn), and
// quoted and other literal text. The value is rounded to the pattern's fraction digits (a double to at most 15
// significant digits); one with more integer digits than the pattern holds prints every digit position as #.
#pragma once

#include "infra/util/Data128.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace norda {

class StringAllocator;

#define NORDA_EXPORT [[gnu::visibility("default")]]

class NumberFormatting {
   public:
   // The text of a number given as its sign and its decimal digits before and after the point (no leading zeros
   // before it; as many after it as the caller chose); fractionDigits tells the pattern's count to the caller.
   // With endsAtPoint the text ends before the pattern's point, as for the name of a double that is no number. Of
   // the digit positions after the point only the first fractionLimit are written, and without any the point
   // only where the digits do not fit. 42601 for PR before a digit or beside another sign element.
   static std::string format(std::string_view pattern, bool negative, std::string_view integerDigits, std::string_view fractionDigits,
      bool endsAtPoint = false, uint32_t fractionLimit = UINT32_MAX);
   // The number of digit positions after the pattern's decimal point.
   static uint32_t fractionDigits(std::string_view pattern);

   // to_char of a bigint, of an integer (or smallint, passed sign-extended), of a numeric (its scaled value in the low word, and its
   // scale) and of a double. The integer's differs from the bigint's as PostgreSQL's do: its EEEE rounds as its
   // double (ties to even), its V wraps in 32 bits.
   NORDA_EXPORT static RuntimeString integerToChar(StringAllocator& allocator, int64_t value, RuntimeString pattern, bool temporary);
   NORDA_EXPORT static RuntimeString integer32ToChar(StringAllocator& allocator, int64_t value, RuntimeString pattern, bool temporary);
   NORDA_EXPORT static RuntimeString numericToChar(StringAllocator& allocator, data128_t value, int32_t scale, RuntimeString pattern, bool temporary);
   NORDA_EXPORT static RuntimeString doubleToChar(StringAllocator& allocator, RuntimeString pattern, double value, bool temporary);
};

#undef NORDA_EXPORT

}
