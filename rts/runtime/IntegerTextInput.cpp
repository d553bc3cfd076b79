// Reading smallint, integer and bigint values, and unsigned 32-bit numbers, from their decimal text.
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/NumericRuntime.hpp"

#include <limits>

namespace norda {

namespace {

// Turns decimal text into 16-, 32- and 64-bit integers. The entry points differ only in the target
// type and in whether a sign is accepted. They share one template, which trims white space, reads
// the sign, accumulates the digits in 64 bits and checks the result against the target's range.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

template <typename T>
T parseInteger(const char* bytes, unsigned length, bool signAllowed = true) {
   const char* end = bytes + length;
   const char* begin = bytes;
   while (begin < end && isSpace(*begin)) ++begin;
   const char* last = end;
   while (last > begin && isSpace(last[-1])) --last;
   const char* at = begin;
   const bool negative = at < last && *at == '-';
   if (signAllowed && at < last && (*at == '-' || *at == '+')) ++at;
   // Empty text, white space alone and a lone sign all end here.
   if (at == last) RuntimeException::throwInvalidInputStringWithExcerpt(bytes, end, begin, last);
   // Accumulated as a negative number, whose range holds the smallest value too.
   int64_t value = 0;
   bool overflow = false;
   for (; at < last; ++at) {
      if (*at < '0' || *at > '9') RuntimeException::throwInvalidInputStringWithExcerpt(bytes, end, begin, last);
      // The overflow is remembered, not thrown at once, so that a stray character further on is
      // still reported as invalid input.
      overflow |= __builtin_mul_overflow(value, int64_t{10}, &value) || __builtin_sub_overflow(value, int64_t{*at - '0'}, &value);
   }
   // Negating fails only for -2^63, so "9223372036854775808" overflows here while
   // "-9223372036854775808" is kept.
   if (!negative) overflow |= __builtin_mul_overflow(value, int64_t{-1}, &value);
   if (overflow || value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
      RuntimeException::throwOverflowWithExcerpt(bytes, end, begin, last);
   return static_cast<T>(value);
}

}

int16_t NumericRuntime::inputSmallIntRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   return parseInteger<int16_t>(bytes, length);
}

int32_t NumericRuntime::inputIntegerRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   return parseInteger<int32_t>(bytes, length);
}

int64_t NumericRuntime::inputBigIntRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   return parseInteger<int64_t>(bytes, length);
}

uint32_t NumericRuntime::inputUnsignedIntegerRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   // Without signs even "+5" and "-0" are invalid input, as the sign is then read as a digit.
   return parseInteger<uint32_t>(bytes, length, false);
}

}
