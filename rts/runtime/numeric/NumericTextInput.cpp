// Reading numeric(p, s) values from their decimal text into the scaled 64-bit integer: an optional sign,
// integer digits, a fraction and an exponent. A value with more fraction digits than the scale is rounded half
// away from zero to it; one that then needs more integer digits than p - s is out of range.
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/numeric/NumberText.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"

#include <algorithm>

namespace norda {

namespace {

using namespace numbertext;

constexpr const char* parserModule = "norda/infra/util/Parser";

struct NumericReading {
   enum class Outcome : uint8_t { Valid, Empty, InvalidCharacter, InvalidExponent, Overflow } outcome = Outcome::Valid;
   int64_t value = 0;
   const char* numberEnd = nullptr;
   const char* mark = nullptr;
};

// The plain form [-]digits[.digits] with at most 18 digits and at most scale fraction digits, which needs
// neither trimming, exponent nor the significant-digit bookkeeping; false for any other text, and for a
// value outside numeric(precision, scale), both of which the general reading handles.
bool readPlainNumeric(const char* bytes, unsigned length, unsigned precision, unsigned scale, NumericReading& r) {
   const char* at = bytes;
   const char* end = bytes + length;
   bool negative = at < end && *at == '-';
   if (negative) ++at;
   if (at == end || end - at > 19 || !isDigit(static_cast<unsigned char>(*at))) return false;
   uint64_t value = 0;
   unsigned integerDigits = 0, fractionDigits = 0;
   for (; at < end && isDigit(static_cast<unsigned char>(*at)); ++at) {
      value = value * 10 + static_cast<unsigned>(*at - '0');
      if (value != 0) ++integerDigits;
   }
   if (at < end) {
      if (*at != '.' || ++at == end) return false;
      for (; at < end && isDigit(static_cast<unsigned char>(*at)); ++at, ++fractionDigits) value = value * 10 + static_cast<unsigned>(*at - '0');
      if (at < end) return false;
   }
   if (precision == 0) precision = 18;
   if (fractionDigits > scale || integerDigits + scale > precision || integerDigits + fractionDigits > 18) return false;
   uint64_t scaled = value * static_cast<uint64_t>(powersOfTen[scale - fractionDigits]);
   r.value = static_cast<int64_t>(negative ? 0 - scaled : scaled);
   r.numberEnd = end;
   return true;
}

// The digits of the text, integer part then fraction, as one run: digit i (of count) is the 10^(power + count - 1 - i)
// place of the number.
struct DigitRuns {
   const char* integerBegin;
   const char* integerEnd;
   const char* fractionBegin;
   const char* fractionEnd;
   int64_t count() const { return (integerEnd - integerBegin) + (fractionEnd - fractionBegin); }
   unsigned digit(int64_t i) const {
      const int64_t integers = integerEnd - integerBegin;
      return static_cast<unsigned>((i < integers ? integerBegin[i] : fractionBegin[i - integers]) - '0');
   }
};

// The number rounded half away from zero to the scale, as the scaled integer: the digits past the scale are dropped
// and the first of them rounds up from 5. False when the magnitude reaches 10^precision (the value needs more than
// precision - scale integer digits), and without rounding (exact) when a dropped digit is not 0.
bool scaleDigits(const DigitRuns& digits, int64_t power, unsigned precision, unsigned scale, bool exact, uint64_t& scaled) {
   const int64_t count = digits.count();
   // The places of the scaled integer start at digit `kept`; digits before it are its integer, the one at it rounds.
   const int64_t shift = power + static_cast<int64_t>(scale);
   const int64_t kept = shift < 0 ? count + shift : count;
   const uint64_t limit = static_cast<uint64_t>(powersOfTen[precision]);
   uint64_t value = 0;
   for (int64_t i = 0; i < kept; ++i) {
      value = value * 10 + digits.digit(i);
      if (value >= limit) return false;
   }
   if (exact)
      for (int64_t i = std::max<int64_t>(kept, 0); i < count; ++i)
         if (digits.digit(i) != 0) return false;
   if (shift < 0 && kept >= 0 && kept < count && digits.digit(kept) >= 5) ++value;
   for (int64_t i = 0; i < shift && value != 0; ++i) {
      if (value >= limit / 10) return false;
      value *= 10;
   }
   if (value >= limit) return false;
   scaled = value;
   return true;
}

// The text as the scaled integer of numeric(precision, scale), rounded half away from zero to the scale as the clients
// of PostgreSQL expect ('1.005' is 1.01 in numeric(3,2)). Without checks (KnownSafe) the value is formed all the same.
NumericReading readNumeric(const char* bytes, unsigned length, unsigned precision, unsigned scale, bool checked, bool exact = false) {
   NumericReading r;
   if (readPlainNumeric(bytes, length, precision, scale, r)) return r;
   Trimmed text = trim(bytes, length);
   const char* at = text.begin;
   const char* end = text.end;
   auto fail = [&](NumericReading::Outcome outcome, const char* mark) {
      r.outcome = outcome;
      r.numberEnd = end;
      r.mark = mark;
      return r;
   };
   if (at == end) return fail(NumericReading::Outcome::Empty, end);
   bool negative = readSign(at, end);
   if (at == end) return fail(NumericReading::Outcome::Empty, end);
   DigitRuns digits{at, at, at, at};
   while (at < end && isDigit(static_cast<unsigned char>(*at))) ++at;
   digits.integerEnd = digits.fractionBegin = digits.fractionEnd = at;
   if (at < end && *at == '.') {
      digits.fractionBegin = ++at;
      while (at < end && isDigit(static_cast<unsigned char>(*at))) ++at;
      digits.fractionEnd = at;
   }
   // A point or an exponent without any digit is no number.
   if (digits.count() == 0) return fail(NumericReading::Outcome::InvalidCharacter, at < end ? at : text.begin);
   int64_t exponent = 0;
   if (at < end && (*at == 'e' || *at == 'E')) {
      const char* exponentBegin = ++at;
      const char* exponentEnd = end;
      if (exponentEnd - exponentBegin < 1 || exponentEnd - exponentBegin > 6) return fail(NumericReading::Outcome::InvalidExponent, exponentBegin);
      bool exponentNegative = false;
      if (*at == '+' || *at == '-') {
         exponentNegative = *at == '-';
         ++at;
      } else if (*at == '(' && exponentEnd[-1] == ')') {
         exponentNegative = true;
         ++at;
         --exponentEnd;
      }
      if (at == exponentEnd) return fail(NumericReading::Outcome::InvalidExponent, at);
      int64_t magnitude = 0;
      for (; at < exponentEnd; ++at) {
         if (!isDigit(static_cast<unsigned char>(*at))) return fail(NumericReading::Outcome::InvalidExponent, at);
         magnitude = magnitude * 10 + (*at - '0');
      }
      if (magnitude >= 19) return fail(NumericReading::Outcome::InvalidExponent, exponentBegin);
      exponent = exponentNegative ? -magnitude : magnitude;
      at = end;
   }
   if (at < end) return fail(NumericReading::Outcome::InvalidCharacter, at);
   r.numberEnd = end;
   // The last digit is the 10^power place.
   const int64_t power = exponent - (digits.fractionEnd - digits.fractionBegin);
   uint64_t scaled = 0;
   // Without a precision, or beyond it, the scaled integer holds 18 digits.
   if (!scaleDigits(digits, power, precision == 0 || precision > 18 ? 18 : precision, scale, exact, scaled)) {
      if (checked) return fail(NumericReading::Outcome::Overflow, end);
      scaled = 0;
   }
   r.value = static_cast<int64_t>(negative ? 0 - scaled : scaled);
   return r;
}

[[noreturn]] void raise(const char* bytes, unsigned length, const NumericReading& r) {
   const char* textEnd = bytes + length;
   const char* markEnd = r.mark < textEnd ? r.mark + 1 : r.mark;
   switch (r.outcome) {
      case NumericReading::Outcome::Overflow: RuntimeException::throwOverflowWithExcerpt(bytes, textEnd, r.numberEnd, r.numberEnd);
      case NumericReading::Outcome::Empty:
         throw RuntimeException(makeSqlstate("22P02"), LocalizedString(parserModule, "invalid number format: input string is empty"));
      case NumericReading::Outcome::InvalidExponent: {
         RuntimeException error(makeSqlstate("22P02"), LocalizedString(parserModule, "invalid number format: invalid exponent value"));
         LocalizedString excerpt = RuntimeException::buildExcerpt(bytes, textEnd, r.mark, r.numberEnd > r.mark ? r.numberEnd : markEnd);
         error.addExcerpt(excerpt);
         throw error;
      }
      default: {
         RuntimeException error(makeSqlstate("22P02"), LocalizedString(parserModule, "invalid number format: invalid character in numeric string"));
         LocalizedString excerpt = RuntimeException::buildExcerpt(bytes, textEnd, r.mark, markEnd);
         error.addExcerpt(excerpt);
         throw error;
      }
   }
}

int64_t parseRaw(const Type& type, const char* bytes, unsigned length, bool exact = false) {
   NumericReading r = readNumeric(bytes, length, type.getFirstModifier(), type.getSecondModifier(), true, exact);
   if (r.outcome != NumericReading::Outcome::Valid) raise(bytes, length, r);
   return r.value;
}

}

int64_t NumericRuntime::parseNumeric(const Type& type, RuntimeString text) { return parseRaw(type, text.data(), text.length()); }

int64_t NumericRuntime::parseNumericExact(const Type& type, RuntimeString text) { return parseRaw(type, text.data(), text.length(), true); }

int64_t NumericRuntime::inputNumeric(StringAllocator&, const Type& type, RuntimeString text) { return parseRaw(type, text.data(), text.length()); }

int64_t NumericRuntime::inputNumericMask(StringAllocator&, const Type& type, RuntimeString text, bool& failed) {
   NumericReading r = readNumeric(text.data(), text.length(), type.getFirstModifier(), type.getSecondModifier(), true);
   if (r.outcome != NumericReading::Outcome::Valid) failed = true;
   return r.value;
}

int64_t NumericRuntime::inputNumericKnownSafe(StringAllocator&, const Type& type, RuntimeString text) {
   return readNumeric(text.data(), text.length(), type.getFirstModifier(), type.getSecondModifier(), false).value;
}

int64_t NumericRuntime::inputNumericRaw(StringAllocator&, const Type& type, const char* bytes, unsigned length) { return parseRaw(type, bytes, length); }

}
