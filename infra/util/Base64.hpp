// Base64 text of byte strings in the standard alphabet with "=" padding, and its decoding.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace norda {

// Four characters per started group of three bytes; with lineBreaks a newline follows every 76
// characters.
std::string base64Encode(std::span<const uint8_t> bytes, bool lineBreaks);
// The length of base64Encode's text for count bytes.
uint64_t base64EncodedLength(uint64_t count, bool lineBreaks);

// The byte count the text decodes to. Unless strict, blanks, tabs, carriage returns and
// newlines are not counted.
uint64_t base64DecodedLength(std::string_view text, bool strict);

enum class Base64Error : uint8_t {
   None = 0,
   // A character outside the alphabet.
   InvalidCharacter = 1,
   // An "=" in a wrong place, or data after a padding "=" in its group.
   MisplacedPadding = 2,
   // Further characters after the padded last group.
   DataAfterPadding = 3,
   // Non-zero bits left over in the last character.
   LeftoverBits = 4,
   // The text ends inside a group.
   Truncated = 5
};

struct Base64DecodeResult {
   Base64Error error;
   // Offset of the character at which decoding stopped; the text length when it succeeded.
   uint64_t position;
};

// Decodes into out, which holds base64DecodedLength(text, strict) bytes. Unless strict, blanks,
// tabs, carriage returns and newlines are skipped. The bytes written before an error stand.
Base64DecodeResult base64Decode(std::string_view text, uint8_t* out, bool strict);

}
