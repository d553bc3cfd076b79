// Reading double precision values from their text: NaN and the infinities by name, a sign, integer digits
// with thousands groups, a fraction, an exponent and a trailing percent sign; the nearest double to all the
// digits, and 22003 for a value beyond the range of double precision or so small that it reads as zero.
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/numeric/NumberText.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

namespace norda {

namespace {

using namespace numbertext;

// Turns text into a double in one pass that reports failure as data instead of throwing.
// readDouble gathers the significant digits in a string and tracks a separate power of ten, then
// has std::from_chars round the two together once. Its DoubleReading carries either the value or
// an outcome with pointers into the caller's bytes, so those bytes must outlive it. The
// NumericRuntime entry points differ only in what they do with that outcome: raise an error, set a
// flag or ignore it.
struct DoubleReading {
   enum class Outcome : uint8_t { Valid, Invalid, Overflow } outcome = Outcome::Valid;
   // Stays 0 on every failing path, because readDouble assigns it only just before a valid return.
   double value = 0;
   // The excerpt's text and mark.
   const char* excerptBegin = nullptr;
   const char* excerptEnd = nullptr;
   // The place where reading stopped making sense; null, like the excerpt bounds, when the outcome
   // is Valid.
   const char* mark = nullptr;
};

// word must be in lower case, since only the input's ASCII letters are folded. The lengths must
// match, so "info" does not pass as "inf".
bool equalsIgnoringCase(const char* at, const char* end, const char* word) {
   size_t length = std::strlen(word);
   if (static_cast<size_t>(end - at) != length) return false;
   for (size_t i = 0; i < length; ++i) {
      char c = at[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i]) return false;
   }
   return true;
}

DoubleReading readDouble(const char* bytes, unsigned length) {
   DoubleReading r;
   const char* textEnd = bytes + length;
   Trimmed text = trim(bytes, length);
   const char* at = text.begin;
   const char* end = text.end;
   auto fail = [&](DoubleReading::Outcome outcome, const char* excerptBegin, const char* excerptEnd, const char* mark) {
      r.outcome = outcome;
      r.excerptBegin = excerptBegin;
      r.excerptEnd = excerptEnd;
      r.mark = mark;
      return r;
   };
   bool negative = readSign(at, end);
   // The names are compared before a percent sign is stripped, so "inf%" is not an infinity and
   // fails later for lack of digits. The sign has no effect on NaN.
   if (equalsIgnoringCase(at, end, "nan")) {
      r.value = std::bit_cast<double>(uint64_t{0x7FF8000000000000});
      return r;
   }
   if (equalsIgnoringCase(at, end, "inf") || equalsIgnoringCase(at, end, "infinity")) {
      r.value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
      return r;
   }
   if (at == end) return fail(DoubleReading::Outcome::Invalid, bytes, textEnd, end);
   // A trailing percent sign divides by a hundred; white space may stand before it.
   int64_t decimalExponent = 0;
   // Needs a character before the sign, so a lone "%" stays in place and is rejected for having no
   // digit.
   if (end - at >= 2 && end[-1] == '%') {
      --end;
      while (end > at && isSpace(static_cast<unsigned char>(end[-1]))) --end;
      decimalExponent -= 2;
   }
   const char* body = at;
   // The value is digits x 10^decimalExponent; digits has no leading zeros.
   std::string digits;
   bool anyDigit = false;
   auto integerDigit = [&](char c) {
      anyDigit = true;
      // Leading zeros count as digits seen but are not stored, so "000" is valid and leaves digits
      // empty.
      if (!digits.empty() || c != '0') digits.push_back(c);
   };
   while (at < end && *at == '0') integerDigit(*at++);
   // Taken after the leading zeros, so they don't count towards the three digits allowed before
   // the first comma: "0001,234" reads as 1234.
   const char* significantStart = at;
   while (at < end && isDigit(static_cast<unsigned char>(*at))) integerDigit(*at++);
   if (at < end && *at == ',') {
      if (at - significantStart > 3) return fail(DoubleReading::Outcome::Invalid, body, text.end, at);
      while (at < end && *at == ',') {
         // The length test comes first and keeps at[1] to at[3] inside the text.
         if (end - at < 4 || !isDigit(static_cast<unsigned char>(at[1])) || !isDigit(static_cast<unsigned char>(at[2])) ||
             !isDigit(static_cast<unsigned char>(at[3])))
            return fail(DoubleReading::Outcome::Invalid, body, text.end, at);
         for (int i = 1; i <= 3; ++i) integerDigit(at[i]);
         at += 4;
      }
   }
   if (at < end && *at == '.') {
      for (++at; at < end && isDigit(static_cast<unsigned char>(*at)); ++at) {
         anyDigit = true;
         --decimalExponent;
         // A zero right after the point is dropped, yet the exponent has already moved: "0.005"
         // gives digits "5" and exponent -3.
         if (!digits.empty() || *at != '0') digits.push_back(*at);
      }
   }
   // Accepts "5." and ".5" but not "." alone.
   if (!anyDigit) return fail(DoubleReading::Outcome::Invalid, bytes, textEnd, at);
   if (at < end && (*at == 'e' || *at == 'E')) {
      const char* exponentText = ++at;
      const char* exponentEnd = end;
      bool exponentNegative = false;
      if (at < exponentEnd && (*at == '+' || *at == '-')) {
         exponentNegative = *at == '-';
         ++at;
      } else if (at < exponentEnd && *at == '(' && exponentEnd[-1] == ')' && exponentEnd - at >= 2) {
         exponentNegative = true;
         ++at;
         --exponentEnd;
      }
      if (at == exponentEnd || !isDigit(static_cast<unsigned char>(*at))) return fail(DoubleReading::Outcome::Invalid, exponentText, textEnd, at);
      while (at < exponentEnd && *at == '0') ++at;
      uint64_t magnitude = 0;
      unsigned digits = 0;
      for (; at < exponentEnd && isDigit(static_cast<unsigned char>(*at)); ++at, ++digits) {
         // Accumulation stops after 11 digits so that magnitude cannot wrap, while the count goes
         // on and exposes the excess below.
         if (digits < 11) magnitude = magnitude * 10 + static_cast<unsigned>(*at - '0');
      }
      if (digits > 10 || magnitude > (exponentNegative ? uint64_t{2147483648} : uint64_t{2147483647}))
         return fail(DoubleReading::Outcome::Overflow, exponentText, textEnd, exponentText);
      if (at < exponentEnd) return fail(DoubleReading::Outcome::Invalid, bytes, textEnd, at);
      // Also steps over the closing parenthesis, which exponentEnd left out.
      at = end;
      decimalExponent += exponentNegative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
   }
   if (at < end) return fail(DoubleReading::Outcome::Invalid, bytes, textEnd, at);
   // Zero is settled here, as the range check below relies on a nonzero leading digit.
   if (digits.empty()) {
      r.value = negative ? -0.0 : 0.0;
      return r;
   }
   // The decimal exponent of the leading digit: far outside the doubles' range the value is infinite or zero.
   const int64_t leading = decimalExponent + static_cast<int64_t>(digits.size()) - 1;
   // For "1,234.5%", digits is "12345" and decimalExponent -3, so leading is 1 (1.2345e1). The
   // bound is wider than the range of doubles; from_chars decides the cases near the limits.
   if (leading > 400 || leading < -400) return fail(DoubleReading::Outcome::Overflow, bytes, textEnd, bytes);
   digits += 'e';
   digits += std::to_string(decimalExponent);
   double value = 0;
   // Correctly rounded over all the digits.
   auto [next, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::scientific);
   // digits starts with a nonzero digit, so a result of 0 can only mean underflow.
   if (error != std::errc() || value == 0 || value == std::numeric_limits<double>::infinity()) return fail(DoubleReading::Outcome::Overflow, bytes, textEnd, bytes);
   r.value = negative ? -value : value;
   return r;
}

[[noreturn]] void raise(const DoubleReading& r) {
   // Marks one character, or nothing when the mark is at the excerpt's end. An overflow marks the
   // whole excerpt instead.
   const char* markEnd = r.mark < r.excerptEnd ? r.mark + 1 : r.mark;
   if (r.outcome == DoubleReading::Outcome::Overflow) RuntimeException::throwOverflowWithExcerpt(r.excerptBegin, r.excerptEnd, r.excerptBegin, r.excerptEnd);
   RuntimeException::throwInvalidInputStringWithExcerpt(r.excerptBegin, r.excerptEnd, r.mark, markEnd);
}

double readChecked(const char* bytes, unsigned length) {
   DoubleReading r = readDouble(bytes, length);
   if (r.outcome != DoubleReading::Outcome::Valid) raise(r);
   return r.value;
}

}

double NumericRuntime::parseDouble(RuntimeString text) { return readChecked(text.data(), text.length()); }

double NumericRuntime::inputDouble(StringAllocator&, const Type&, RuntimeString text) { return readChecked(text.data(), text.length()); }

// Only ever sets failed, never clears it, so the caller must initialise it and may share one flag
// across several calls. A failed reading returns 0.
double NumericRuntime::inputDoubleMask(StringAllocator&, const Type&, RuntimeString text, bool& failed) {
   DoubleReading r = readDouble(text.data(), text.length());
   if (r.outcome != DoubleReading::Outcome::Valid) failed = true;
   return r.value;
}

// Drops the outcome, so text that does not parse comes back as 0 with no error; the caller must
// already know that the text is valid.
double NumericRuntime::inputDoubleKnownSafe(StringAllocator&, const Type&, RuntimeString text) { return readDouble(text.data(), text.length()).value; }

double NumericRuntime::inputDoubleRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) { return readChecked(bytes, length); }

}
