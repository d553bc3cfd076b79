// The extract engine's ICU pass-throughs and its code-point steps.
#include "rts/rvx/data/Unicode.hpp"

#include <unicode/ustring.h>

namespace norda::rvx::unicode {

char* toUTF8(char* destination, int32_t capacity, int32_t* length, const UChar* source, int32_t sourceLength,
   UErrorCode* error) {
   // When the result fills the capacity exactly, ICU leaves out the terminator and sets a warning
   // below zero, so callers must test with U_FAILURE and go by length.
   return u_strToUTF8(destination, capacity, length, source, sourceLength, error);
}

UChar* fromUTF8(UChar* destination, int32_t capacity, int32_t* length, const char* source, int32_t sourceLength,
   UErrorCode* error) {
   return u_strFromUTF8(destination, capacity, length, source, sourceLength, error);
}

UChar32* toUTF32(UChar32* destination, int32_t capacity, int32_t* length, const UChar* source, int32_t sourceLength,
   UErrorCode* error) {
   // An unpaired surrogate in the source is an invalid sequence here, unlike in forwardUTF16,
   // which steps over it as one unit.
   return u_strToUTF32(destination, capacity, length, source, sourceLength, error);
}

UChar* fromUTF32(UChar* destination, int32_t capacity, int32_t* length, const UChar32* source, int32_t sourceLength,
   UErrorCode* error) {
   // Surrogate values and values above 0x10FFFF are invalid as UTF-32 units and fail the
   // conversion.
   return u_strFromUTF32(destination, capacity, length, source, sourceLength, error);
}

const UNormalizer2* getNormalizer(const char* packageName, const char* name, UNormalization2Mode mode, UErrorCode* error) {
   return unorm2_getInstance(packageName, name, mode, error);
}

UNormalizationCheckResult quickCheck(const UNormalizer2* normalizer, const UChar* source, int32_t sourceLength,
   UErrorCode* error) {
   // The answer may be UNORM_MAYBE, in which case only normalising and comparing settles the
   // question.
   return unorm2_quickCheck(normalizer, source, sourceLength, error);
}

int32_t normalize(const UNormalizer2* normalizer, const UChar* source, int32_t sourceLength, UChar* destination,
   int32_t capacity, UErrorCode* error) {
   // ICU does not normalise in place: source and destination must be different buffers.
   return unorm2_normalize(normalizer, source, sourceLength, destination, capacity, error);
}

void forwardUTF8(const uint8_t* text, uint64_t* position, uint64_t length) {
   uint64_t i = *position;
   uint8_t lead = text[i++];
   // Continuation bytes 80 to BF and the bytes FE and FF announce nothing, so each is stepped over
   // as a single byte.
   uint64_t trail = lead >= 0xC0 && lead <= 0xDF ? 1
      : lead >= 0xE0 && lead <= 0xEF             ? 2
      : lead >= 0xF0 && lead <= 0xF7             ? 3
      : lead >= 0xF8 && lead <= 0xFB             ? 4
      : lead >= 0xFC && lead <= 0xFD             ? 5
                                                 : 0;
   // Keeps the loop below inside the text. For E2 82 with length 2, i is 1 and the trail of 2 is
   // cut to 1, so position ends at 2.
   if (i + trail > length) trail = length - i;
   while (trail > 0 && text[i] >= 0x80 && text[i] <= 0xBF) {
      ++i;
      --trail;
   }
   *position = i;
}

void forwardUTF16(const char16_t* text, uint64_t* position, uint64_t length) {
   uint64_t i = *position;
   char16_t unit = text[i++];
   // The bound is tested first, so text[i] is not read when the lead surrogate is the last unit.
   if (i < length && unit >= 0xD800 && unit <= 0xDBFF && text[i] >= 0xDC00 && text[i] <= 0xDFFF) ++i;
   *position = i;
}

}
