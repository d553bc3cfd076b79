// Shortest round-trip double text, decimal and hexadecimal integer text.
#include "infra/util/NumberFormat.hpp"

#include <boost/container/small_vector.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace norda {

namespace {

void append(CharBuffer& out, const char* text, size_t length) { out.insert(out.end(), text, text + length); }

// Rounds the digit string (no leading or trailing zeros) to at most precision digits, half to
// even, and drops trailing zeros. A carry out of the first digit raises the exponent.
void roundDigits(char* digits, unsigned& count, int& exponent, unsigned precision) {
   if (count > precision) {
      bool up;
      if (digits[precision] != '5') {
         up = digits[precision] > '5';
      } else {
         // The shortest digits have no trailing zero, so "5" as the last digit is an exact half.
         bool exactHalf = precision + 1 == count;
         up = !exactHalf || ((digits[precision - 1] - '0') & 1);
      }
      count = precision;
      if (up) {
         unsigned i = count;
         while (i > 0 && digits[i - 1] == '9') --i;
         if (i == 0) {
            digits[0] = '1';
            count = 1;
            ++exponent;
         } else {
            ++digits[i - 1];
            count = i;
         }
      }
   }
   while (count > 1 && digits[count - 1] == '0') --count;
}

}

void formatShortestDouble(CharBuffer& out, double value, int precision, bool exactFallback) {
   if (std::isnan(value)) return append(out, "nan", 3);
   if (std::isinf(value)) return value < 0 ? append(out, "-inf", 4) : append(out, "inf", 3);
   if (value == 0) return std::signbit(value) ? append(out, "-0", 2) : append(out, "0", 1);
   unsigned p = precision < 1 ? 1 : static_cast<unsigned>(precision);

   // Shortest round-trip digits in scientific form, such as "-1.2345e+20".
   char scientific[40];
   auto result = std::to_chars(scientific, scientific + sizeof(scientific), value, std::chars_format::scientific);
   const char* s = scientific;
   const char* end = result.ptr;
   bool negative = *s == '-';
   if (negative) ++s;
   char digits[24];
   unsigned count = 0;
   while (s < end && *s != 'e') {
      if (*s != '.') digits[count++] = *s;
      ++s;
   }
   int exponent = 0;
   std::from_chars(s + 1 + (s[1] == '+'), end, exponent);

   // Rounding the shortest digits can only differ from rounding the exact value when the dropped
   // part is exactly one half. Digits no longer than the precision are the exact rounding too,
   // except where the precision exceeds what a double holds for certain (above 15 digits, and for
   // subnormals), as 0.1 shows with 17 digits.
   bool mayDiffer = count > p ? count == p + 1 && digits[p] == '5' : p > 15 || !std::isnormal(value);
   if (exactFallback && mayDiffer) {
      char text[64];
      int length = std::snprintf(text, sizeof(text), "%.*g", precision, value);
      if (static_cast<size_t>(length) < sizeof(text)) return append(out, text, static_cast<size_t>(length));
      // A large precision pads the digits with zeros; format straight into the buffer instead.
      size_t start = out.size();
      out.resize(start + static_cast<size_t>(length) + 1);
      std::snprintf(out.data() + start, static_cast<size_t>(length) + 1, "%.*g", precision, value);
      out.pop_back();
      return;
   }
   roundDigits(digits, count, exponent, p);

   char text[400];
   char* t = text;
   if (negative) *t++ = '-';
   if (exponent >= -4 && exponent < static_cast<int>(p)) {
      if (exponent < 0) {
         *t++ = '0';
         *t++ = '.';
         for (int i = -1; i > exponent; --i) *t++ = '0';
         std::memcpy(t, digits, count);
         t += count;
      } else {
         unsigned integerDigits = static_cast<unsigned>(exponent) + 1;
         for (unsigned i = 0; i < integerDigits; ++i) *t++ = i < count ? digits[i] : '0';
         if (count > integerDigits) {
            *t++ = '.';
            std::memcpy(t, digits + integerDigits, count - integerDigits);
            t += count - integerDigits;
         }
      }
   } else {
      *t++ = digits[0];
      if (count > 1) {
         *t++ = '.';
         std::memcpy(t, digits + 1, count - 1);
         t += count - 1;
      }
      *t++ = 'e';
      *t++ = exponent < 0 ? '-' : '+';
      unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
      if (magnitude < 10) *t++ = '0';
      t = std::to_chars(t, text + sizeof(text), magnitude).ptr;
   }
   append(out, text, static_cast<size_t>(t - text));
}

void formatUnsignedDecimal(CharBuffer& out, uint64_t value) {
   char text[20];
   auto result = std::to_chars(text, text + sizeof(text), value);
   append(out, text, static_cast<size_t>(result.ptr - text));
}

void formatSignedDecimal(CharBuffer& out, int64_t value) {
   char text[20];
   auto result = std::to_chars(text, text + sizeof(text), value);
   append(out, text, static_cast<size_t>(result.ptr - text));
}

void formatHex(CharBuffer& out, uint64_t value, unsigned minDigits) {
   char text[16];
   auto result = std::to_chars(text, text + sizeof(text), value, 16);
   size_t length = static_cast<size_t>(result.ptr - text);
   if (minDigits > length) out.insert(out.end(), minDigits - length, '0');
   append(out, text, length);
}

}
