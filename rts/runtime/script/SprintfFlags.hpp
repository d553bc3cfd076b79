// The flag word of one sprintf piece, as the pattern sets it and the sprintf run-time functions read it.
#pragma once

#include <cstdint>

namespace norda {

enum SprintfFlag : uint32_t {
   // A piece of literal text in a parsed pattern; the run-time functions never see it.
   SprintfLiteral = 0x0001,
   // Left-justified or centred when only one of the two is set, else right-justified.
   SprintfAlignLeft = 0x0002,
   SprintfAlignCenter = 0x0004,
   // A plus sign or a blank before a number that is not negative, when only one of the two is set.
   SprintfShowPlus = 0x0008,
   SprintfShowSpace = 0x0010,
   // The fill is zeros instead of blanks.
   SprintfZeroPad = 0x0020,
   SprintfHasWidth = 0x0040,
   SprintfHasPrecision = 0x0080,
   // Hexadecimal or octal integers when only one of the two is set.
   SprintfHex = 0x0100,
   SprintfOctal = 0x0200,
   // The exponent and fixed forms a pattern names; doubles show their one text whatever they say.
   SprintfScientific = 0x0400,
   SprintfFixed = 0x0800,
   SprintfUppercase = 0x1000,
   // The precision limits the characters taken from the value.
   SprintfAsText = 0x2000,
};

// The pattern refuses a larger width or precision.
constexpr uint32_t sprintfFieldLimit = 0xFFFF;

}
