// Reading smallint, integer and bigint values, and unsigned 32-bit numbers, from their decimal text: an
// optional sign ("-", "+" or parentheses), thousands groups and a fraction of zeros are accepted.
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/numeric/NumberText.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"

#include <limits>

namespace norda {

namespace {

using namespace numbertext;

// What reading found; the positions are those of the error's excerpt.
struct IntegerReading {
   // On anything but Valid, magnitude and negative hold only what was read before the fault.
   enum class Outcome : uint8_t { Valid, Invalid, Overflow } outcome = Outcome::Valid;
   uint64_t magnitude = 0;
   bool negative = false;
   const char* numberBegin = nullptr;
   const char* numberEnd = nullptr;
   const char* mark = nullptr;
};

// Reads the text up to the first fault. limitPositive and limitNegative bound the magnitude; a check
// of the range is skipped when checkRange is false (the known-safe reading).
IntegerReading readInteger(const char* bytes, unsigned length, uint64_t limitPositive, uint64_t limitNegative, bool signAllowed, bool checkRange) {
   IntegerReading r;
   // Up to 18 plain digits, the form of nearly every value, need no trimming, sign or group handling.
   if (length != 0 && length <= 18) {
      // Eighteen digits cannot overflow 64 bits, so the range is tested once after the loop. Text
      // with another byte, or a value over the limit, falls through with r untouched and is read
      // again from the start, which settles the outcome and the positions for the error.
      uint64_t magnitude = 0;
      unsigned i = 0;
      for (; i < length && isDigit(static_cast<unsigned char>(bytes[i])); ++i) magnitude = magnitude * 10 + static_cast<unsigned>(bytes[i] - '0');
      if (i == length && (!checkRange || magnitude <= limitPositive)) {
         r.magnitude = magnitude;
         r.numberBegin = bytes;
         r.numberEnd = bytes + length;
         return r;
      }
   }
   Trimmed text = trim(bytes, length);
   const char* at = text.begin;
   const char* end = text.end;
   // The excerpt starts at the untrimmed first byte, while fail ends it at the current end.
   r.numberBegin = bytes;
   auto fail = [&](IntegerReading::Outcome outcome, const char* mark) {
      r.outcome = outcome;
      r.numberEnd = end;
      r.mark = mark;
      return r;
   };
   if (at == end) return fail(IntegerReading::Outcome::Invalid, end);
   if (signAllowed) r.negative = readSign(at, end);
   // Catches text that held nothing but its sign.
   if (at == end) return fail(IntegerReading::Outcome::Invalid, end);
   const char* body = at;
   // Chosen only once the sign is known, because the negative side reaches one further: smallint
   // allows 32767 but -32768.
   const uint64_t limit = r.negative ? limitNegative : limitPositive;
   while (at < end && *at == '0') ++at;
   // Counting starts after the leading zeros, so they use up neither the 19 digits nor the three
   // places of the first group: 0001,234 reads as 1234.
   const char* runStart = at;
   // Nineteen digits still fit in 64 unsigned bits; a twentieth is past the limit of every type
   // read here, so the check below reports overflow without adding it.
   unsigned digits = readDigits(at, end, r.magnitude, 19);
   if (checkRange) {
      if (digits == 19 && at < end && isDigit(static_cast<unsigned char>(*at))) return fail(IntegerReading::Outcome::Overflow, end);
      // Tested before the groups, so 99999,000 as a smallint is an overflow, not a format error.
      if (r.magnitude > limit) return fail(IntegerReading::Outcome::Overflow, end);
   }
   if (at < end && *at == ',') {
      // A first group of four or more digits is rejected at its comma, as in 1234,567.
      if (at - runStart > 3) return fail(IntegerReading::Outcome::Invalid, at);
      while (at < end && *at == ',') {
         const char* comma = at;
         // The length test comes first and keeps at[1] to at[3] inside the text. A fourth digit
         // after a comma, as in 1,2345, ends the loop and is rejected below as a byte that is no
         // point.
         if (end - at < 4 || !isDigit(static_cast<unsigned char>(at[1])) || !isDigit(static_cast<unsigned char>(at[2])) ||
             !isDigit(static_cast<unsigned char>(at[3])))
            return fail(IntegerReading::Outcome::Invalid, comma);
         for (int i = 1; i <= 3; ++i) {
            // Above 10^18 another digit would pass the largest limit, 2^63; at or below it the
            // multiplication cannot wrap. The type's own limit is applied after the last group.
            if (checkRange && r.magnitude > 1000000000000000000ULL) return fail(IntegerReading::Outcome::Overflow, end);
            r.magnitude = r.magnitude * 10 + static_cast<unsigned>(at[i] - '0');
         }
         at += 4;
      }
      if (checkRange && r.magnitude > limit) return fail(IntegerReading::Outcome::Overflow, end);
   }
   if (at < end) {
      // A body of one byte that is no digit: a lone point is no number.
      if (end - body == 1) return fail(IntegerReading::Outcome::Invalid, at);
      // Only a point and zeros may remain: 12.00 and 12. both read as 12, while 12.05 fails with
      // the mark on the first byte after the point, not on the 5.
      if (*at != '.') return fail(IntegerReading::Outcome::Invalid, at);
      const char* point = at;
      for (++at; at < end; ++at)
         if (*at != '0') return fail(IntegerReading::Outcome::Invalid, point + 1);
   }
   r.numberEnd = end;
   return r;
}

[[noreturn]] void raise(const IntegerReading& r) {
   if (r.outcome == IntegerReading::Outcome::Overflow) RuntimeException::throwOverflowWithExcerpt(r.numberBegin, r.numberEnd, r.numberBegin, r.numberEnd);
   // An invalid byte is marked alone; when the text ended too early the mark is an empty range at
   // its end, so it never runs past the excerpt.
   const char* markEnd = r.mark < r.numberEnd ? r.mark + 1 : r.mark;
   RuntimeException::throwInvalidInputStringWithExcerpt(r.numberBegin, r.numberEnd, r.mark, markEnd);
}

template <typename T>
T valueOf(const IntegerReading& r) {
   // Negated in unsigned arithmetic, so that the most negative value is reached too.
   uint64_t bits = r.negative ? 0 - r.magnitude : r.magnitude;
   // Narrowing keeps the low bits: for smallint, magnitude 32768 negated ends in 0x8000, which is
   // -32768.
   return static_cast<T>(bits);
}

template <typename T>
constexpr uint64_t negativeLimit() {
   // One more than the maximum, as two's complement has. An unsigned type gets 0, which goes
   // unused because its reading takes no sign.
   if constexpr (std::numeric_limits<T>::is_signed) return static_cast<uint64_t>(std::numeric_limits<T>::max()) + 1;
   return 0;
}

template <typename T>
T readChecked(const char* bytes, unsigned length) {
   // The type's own limits make one reader serve all widths; raise does not return, so valueOf
   // sees only valid readings.
   IntegerReading r = readInteger(bytes, length, std::numeric_limits<T>::max(), negativeLimit<T>(), std::numeric_limits<T>::is_signed, true);
   if (r.outcome != IntegerReading::Outcome::Valid) raise(r);
   return valueOf<T>(r);
}

template <typename T>
T readMasked(const char* bytes, unsigned length, bool& failed) {
   // Never throws for bad text itself. failed is only ever set, not cleared, so the caller
   // initialises it and can gather several reads in one flag; the value returned beside a failure
   // is a leftover of the partial reading and means nothing.
   IntegerReading r = readInteger(bytes, length, std::numeric_limits<T>::max(), negativeLimit<T>(), std::numeric_limits<T>::is_signed, true);
   if (r.outcome != IntegerReading::Outcome::Valid) failed = true;
   return valueOf<T>(r);
}

template <typename T>
T readKnownSafe(const char* bytes, unsigned length) {
   // The outcome is not looked at, so the text must already be known to be valid and in range for
   // T. With the range check off the two limits are not consulted.
   return valueOf<T>(readInteger(bytes, length, ~uint64_t{0}, ~uint64_t{0}, true, false));
}

}

// Each signed type has the same four entries: the plain and Raw ones throw on bad text, Mask
// reports through failed, and KnownSafe checks nothing.
int16_t NumericRuntime::inputSmallInt(StringAllocator&, const Type&, RuntimeString text) { return readChecked<int16_t>(text.data(), text.length()); }
int16_t NumericRuntime::inputSmallIntMask(StringAllocator&, const Type&, RuntimeString text, bool& failed) {
   return readMasked<int16_t>(text.data(), text.length(), failed);
}
int16_t NumericRuntime::inputSmallIntKnownSafe(StringAllocator&, const Type&, RuntimeString text) {
   return readKnownSafe<int16_t>(text.data(), text.length());
}
int16_t NumericRuntime::inputSmallIntRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   return readChecked<int16_t>(bytes, length);
}

int32_t NumericRuntime::inputInteger(StringAllocator&, const Type&, RuntimeString text) { return readChecked<int32_t>(text.data(), text.length()); }
int32_t NumericRuntime::inputIntegerMask(StringAllocator&, const Type&, RuntimeString text, bool& failed) {
   return readMasked<int32_t>(text.data(), text.length(), failed);
}
int32_t NumericRuntime::inputIntegerKnownSafe(StringAllocator&, const Type&, RuntimeString text) {
   return readKnownSafe<int32_t>(text.data(), text.length());
}
int32_t NumericRuntime::inputIntegerRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   return readChecked<int32_t>(bytes, length);
}

int64_t NumericRuntime::inputBigInt(StringAllocator&, const Type&, RuntimeString text) { return readChecked<int64_t>(text.data(), text.length()); }
int64_t NumericRuntime::inputBigIntMask(StringAllocator&, const Type&, RuntimeString text, bool& failed) {
   return readMasked<int64_t>(text.data(), text.length(), failed);
}
int64_t NumericRuntime::inputBigIntKnownSafe(StringAllocator&, const Type&, RuntimeString text) {
   return readKnownSafe<int64_t>(text.data(), text.length());
}
int64_t NumericRuntime::inputBigIntRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   return readChecked<int64_t>(bytes, length);
}

// The range is that of the tagged type even though the result is widened to 64 bits: 40000 throws
// for SmallInt but passes for Integer. Any other tag is read as a bigint.
int64_t NumericRuntime::parseInteger(const Type& type, RuntimeString text) {
   switch (type.getTag()) {
      case TypeTag::SmallInt: return readChecked<int16_t>(text.data(), text.length());
      case TypeTag::Integer: return readChecked<int32_t>(text.data(), text.length());
      default: return readChecked<int64_t>(text.data(), text.length());
   }
}

// No sign is accepted, so -1 and +1 are both invalid input rather than out of range; the largest
// value is 4294967295.
uint32_t NumericRuntime::inputUnsignedIntegerRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   return readChecked<uint32_t>(bytes, length);
}

}
