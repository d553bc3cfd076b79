// The lexical steps that the integer, numeric and double text readers share: white space at both ends,
// the three sign forms and the run of decimal digits.
#pragma once

#include <cstdint>

namespace norda::numbertext {

// White space is exactly the bytes 9 to 13 and the space.
inline bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The text without white space at either end, as [begin, end).
struct Trimmed {
   const char* begin;
   const char* end;
};

inline Trimmed trim(const char* bytes, unsigned length) {
   const char* begin = bytes;
   const char* end = bytes + length;
   while (begin < end && isSpace(static_cast<unsigned char>(*begin))) ++begin;
   while (end > begin && isSpace(static_cast<unsigned char>(end[-1]))) --end;
   return {begin, end};
}

// Reads "-", "+", or "(" with ")" as the last byte, moving the bounds past it; true for a negative sign.
inline bool readSign(const char*& at, const char*& end) {
   if (at == end) return false;
   if (*at == '-') {
      ++at;
      return true;
   }
   if (*at == '+') {
      ++at;
      return false;
   }
   if (*at == '(' && end - at >= 2 && end[-1] == ')') {
      ++at;
      --end;
      return true;
   }
   return false;
}

// Reads digits into value while fewer than maxDigits significant ones have been read (value starts
// after the leading zeros); returns the number read. The caller looks at the byte it stopped at.
inline unsigned readDigits(const char*& at, const char* end, uint64_t& value, unsigned maxDigits) {
   unsigned count = 0;
   while (at < end && count < maxDigits && isDigit(static_cast<unsigned char>(*at))) {
      value = value * 10 + static_cast<unsigned>(*at - '0');
      ++at;
      ++count;
   }
   return count;
}

// The powers of ten that fit a signed 64-bit integer, 10^0 to 10^18.
inline constexpr int64_t powersOfTen[19] = {1,
                                            10,
                                            100,
                                            1000,
                                            10000,
                                            100000,
                                            1000000,
                                            10000000,
                                            100000000,
                                            1000000000,
                                            10000000000,
                                            100000000000,
                                            1000000000000,
                                            10000000000000,
                                            100000000000000,
                                            1000000000000000,
                                            10000000000000000,
                                            100000000000000000,
                                            1000000000000000000};

}
