// The extract engine's Unicode services: conversions and NFC data of ICU passed through with ICU's
// arguments, results and error codes unchanged, and stepping over one code point of UTF-8 or UTF-16.
#pragma once

#include <unicode/unorm2.h>
#include <unicode/utypes.h>

#include <cstdint>

namespace norda::rvx::unicode {

// Pass-throughs to u_strToUTF8, u_strFromUTF8, u_strToUTF32 and u_strFromUTF32: no substitution
// characters (an invalid sequence fails with U_INVALID_CHAR_FOUND); a null destination with
// capacity 0 measures, failing with U_BUFFER_OVERFLOW_ERROR unless the result is empty; an error
// code above zero on entry returns at once and touches nothing.
char* toUTF8(char* destination, int32_t capacity, int32_t* length, const UChar* source, int32_t sourceLength,
   UErrorCode* error);
UChar* fromUTF8(UChar* destination, int32_t capacity, int32_t* length, const char* source, int32_t sourceLength,
   UErrorCode* error);
UChar32* toUTF32(UChar32* destination, int32_t capacity, int32_t* length, const UChar* source, int32_t sourceLength,
   UErrorCode* error);
UChar* fromUTF32(UChar* destination, int32_t capacity, int32_t* length, const UChar32* source, int32_t sourceLength,
   UErrorCode* error);

// Pass-throughs to unorm2_getInstance (the normaliser is ICU's and never freed by the caller),
// unorm2_quickCheck and unorm2_normalize.
const UNormalizer2* getNormalizer(const char* packageName, const char* name, UNormalization2Mode mode, UErrorCode* error);
UNormalizationCheckResult quickCheck(const UNormalizer2* normalizer, const UChar* source, int32_t sourceLength,
   UErrorCode* error);
int32_t normalize(const UNormalizer2* normalizer, const UChar* source, int32_t sourceLength, UChar* destination,
   int32_t capacity, UErrorCode* error);

// Advance position over the code point starting there (the unit at position exists), never past
// length and never past a unit that does not belong to it: a UTF-8 lead byte takes the trail bytes
// its form announces (up to five, as the early definition allowed) that follow; a UTF-16 lead
// surrogate takes a following trail surrogate.
void forwardUTF8(const uint8_t* text, uint64_t* position, uint64_t length);
void forwardUTF16(const char16_t* text, uint64_t* position, uint64_t length);

}
