// The scanners that readers of date/time text share: the tokenizer that splits a literal into at most 28 typed
// tokens (numbers, dates, times of day, words and signed numbers), and the reader of one signed 32-bit integer.
#pragma once

#include <cstdint>

namespace norda {

class Locale;

struct DateTimeToken {
   enum Kind : uint32_t { Number = 0, Date = 1, Time = 2, Word = 3, Signed = 4 };
   const char* begin = nullptr;
   const char* end = nullptr;
   uint32_t kind = Number;
};

struct DateTimeTokens {
   static constexpr uint32_t capacity = 28;
   DateTimeToken tokens[capacity];
   uint32_t count = 0;
};

// Fills the list with the tokens of [begin, end) in text order; false for a character no token or separator may
// hold and for more than 28 tokens. Words are delimited by the date/time words of the locale; "@" is a word of its
// own, the noise word of interval literals. A sign at the end of the text is refused. An empty or all-white text
// gives no token.
bool tokenizeDateTime(DateTimeTokens& list, const char* begin, const char* end, const Locale& locale);

// Reads one integer at cursor, which is left on the first byte not used: white space, a sign (or a "(" that a ")"
// ending the range makes a minus sign), digits. False beyond the signed 32-bit range; no digit at all reads 0.
bool readInt32(const char*& cursor, const char* end, int32_t& value);

}
