// Reading numeric(p, s) values from their decimal text into the scaled 64-bit integer: an optional sign,
// integer digits, a fraction and an exponent. Nothing is rounded: a value that needs more fraction digits
// than the scale, or more significant integer digits than p - s, is out of range.
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/numeric/NumberText.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"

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

// The text as value x 10^exponent where value holds the significant digits without trailing zeros.
NumericReading readNumeric(const char* bytes, unsigned length, unsigned precision, unsigned scale, bool checked) {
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
   // Digits are gathered as value x 10^(pendingZeros - fractionDigits): zeros wait in pendingZeros until a
   // later non-zero digit needs them, so that trailing zeros never count as significant.
   uint64_t value = 0;
   unsigned significant = 0;
   int64_t pendingZeros = 0, fractionDigits = 0;
   bool anyDigit = false, tooManyDigits = false;
   auto appendDigit = [&](unsigned digit) {
      anyDigit = true;
      if (digit == 0) {
         if (value != 0) ++pendingZeros;
         return;
      }
      if (value == 0) {
         value = digit;
         significant = 1;
         pendingZeros = 0;
         return;
      }
      if (significant + pendingZeros + 1 > 18) {
         tooManyDigits = true;
         return;
      }
      value = value * static_cast<uint64_t>(powersOfTen[pendingZeros + 1]) + digit;
      significant += static_cast<unsigned>(pendingZeros) + 1;
      pendingZeros = 0;
   };
   for (; at < end && isDigit(static_cast<unsigned char>(*at)); ++at) appendDigit(static_cast<unsigned>(*at - '0'));
   if (at < end && *at == '.') {
      // Each fraction digit moves the point one place.
      for (++at; at < end && isDigit(static_cast<unsigned char>(*at)); ++at) {
         ++fractionDigits;
         appendDigit(static_cast<unsigned>(*at - '0'));
      }
   }
   // A point or an exponent without any digit is no number.
   if (!anyDigit) return fail(NumericReading::Outcome::InvalidCharacter, at < end ? at : text.begin);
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
   if (value == 0 && !tooManyDigits) return r;
   // The number is value x 10^power; the scaled integer is value x 10^(power + scale).
   int64_t power = pendingZeros - fractionDigits + exponent;
   int64_t integerDigits = static_cast<int64_t>(significant) + power;
   if (precision == 0) precision = 18;
   if (checked && (tooManyDigits || power + static_cast<int64_t>(scale) < 0 || integerDigits > static_cast<int64_t>(precision) - scale))
      return fail(NumericReading::Outcome::Overflow, end);
   int64_t shift = power + static_cast<int64_t>(scale);
   // Unchecked reading keeps the table index in range whatever the text was.
   if (shift < 0) shift = 0;
   if (shift > 18) shift = 18;
   uint64_t scaled = value * static_cast<uint64_t>(powersOfTen[shift]);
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

int64_t parseRaw(const Type& type, const char* bytes, unsigned length) {
   NumericReading r = readNumeric(bytes, length, type.getFirstModifier(), type.getSecondModifier(), true);
   if (r.outcome != NumericReading::Outcome::Valid) raise(bytes, length, r);
   return r.value;
}

}

int64_t NumericRuntime::parseNumeric(const Type& type, RuntimeString text) { return parseRaw(type, text.data(), text.length()); }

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
