// norda_parse_numeric: exact decimal text to a scaled 64-bit integer.
#include "api/Boundary.hpp"

#include <array>

namespace {

constexpr std::array<uint64_t, 19> powersOfTen = [] {
   std::array<uint64_t, 19> powers{};
   uint64_t value = 1;
   for (auto& power : powers) {
      power = value;
      value *= 10;
   }
   return powers;
}();

bool isSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void fail(const char* sqlstate, const char* message, uint32_t contextId) {
   throw nordaapi::Error(sqlstate, message, contextId);
}
[[noreturn]] void failEmpty() { fail("42601", "invalid number format: input string is empty", 0x3d605416); }
[[noreturn]] void failCharacter() {
   fail("42601", "invalid number format: invalid character in numeric string", 0x38c394ab);
}
[[noreturn]] void failExponent() { fail("42601", "invalid number format: invalid exponent value", 0xb44e1dd0); }

// Reads [*cursor, end); *cursor follows every byte examined so that a failure points at its cause.
int64_t parseNumeric(const char** cursor, const char* end, uint32_t precision, uint32_t scale) {
   const char*& p = *cursor;
   while (p < end && isSpace(*p)) ++p;
   while (end > p && isSpace(end[-1])) --end;
   if (p == end) failEmpty();
   bool negative = false;
   if (*p == '-') {
      negative = true;
      ++p;
   } else if (*p == '+') {
      ++p;
   } else if (*p == '(' && end[-1] == ')' && end - p >= 2) {
      negative = true;
      ++p;
      --end;
   }
   if (p == end) failEmpty();
   while (p < end && *p == '0') ++p;
   uint64_t value = 0;
   uint32_t integerDigits = 0, fractionDigits = 0;
   auto exponent = [&] {
      // p is just past the 'e'.
      if (end - p < 1 || end - p > 6) failExponent();
      const char* last = end;
      bool negativeExponent = false;
      if (*p == '-') {
         negativeExponent = true;
         ++p;
      } else if (*p == '+') {
         ++p;
      } else if (*p == '(' && last[-1] == ')') {
         negativeExponent = true;
         ++p;
         --last;
      }
      if (p >= last) failExponent();
      uint32_t n = 0;
      for (; p < last; ++p) {
         if (!isDigit(*p)) failExponent();
         n = n * 10 + static_cast<uint32_t>(*p - '0');
         if (n > 18) failExponent();
      }
      p = end;
      if (negativeExponent) {
         fractionDigits += n;
         integerDigits = integerDigits > n ? integerDigits - n : 0;
      } else if (fractionDigits >= n) {
         fractionDigits -= n;
         integerDigits += n;
      } else {
         value *= powersOfTen[n - fractionDigits];
         fractionDigits = 0;
         integerDigits += n;
      }
   };
   bool done = false;
   while (!done && p < end) {
      char c = *p;
      if (isDigit(c)) {
         // Digits beyond 19 cannot pass the range test; stop accumulating so the value cannot wrap.
         if (integerDigits < 19) value = value * 10 + static_cast<uint64_t>(c - '0');
         ++integerDigits;
         ++p;
      } else if (c == '.') {
         ++p;
         const char* run = p;
         while (p < end && isDigit(*p)) ++p;
         const char* significant = p;
         while (significant > run && significant[-1] == '0') --significant;
         for (const char* d = run; d < significant; ++d) {
            if (integerDigits + fractionDigits < 19) value = value * 10 + static_cast<uint64_t>(*d - '0');
            ++fractionDigits;
         }
         if (p == end) {
            done = true;
         } else if (*p == 'e' || *p == 'E') {
            ++p;
            exponent();
            done = true;
         } else {
            failCharacter();
         }
      } else if (c == 'e' || c == 'E') {
         ++p;
         exponent();
         done = true;
      } else {
         failCharacter();
      }
   }
   p = end;
   if (fractionDigits > scale || integerDigits + scale > precision || precision > 18)
      fail("22003", "numeric overflow", 0x1850391f);
   auto scaled = static_cast<int64_t>(value * powersOfTen[scale - fractionDigits]);
   return negative ? -scaled : scaled;
}

}

extern "C" norda_error_t* norda_parse_numeric(const char** cursor, const char* end, uint32_t precision, uint32_t scale,
   int64_t* result) {
   return nordaapi::guardExport(0x15ebbae1, [&] {
      nordaapi::requireArgument(cursor, "cursor", 0x15ebbae1);
      nordaapi::requireArgument(*cursor, "*cursor", 0x15ebbae1);
      nordaapi::requireArgument(end, "end", 0x15ebbae1);
      nordaapi::requireArgument(result, "result", 0x15ebbae1);
      *result = parseNumeric(cursor, end, precision, scale);
   });
}
