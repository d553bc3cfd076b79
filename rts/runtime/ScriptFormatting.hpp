// The run-time side of the script language's sprintf: each directive's value formatted under its
// flags, width and precision and appended to the string built so far, and the cut at the target's
// length limit.
#pragma once

#include "rts/runtime/RuntimeString.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace norda {

class StringAllocator;

// The flags of one directive, as the pattern sets them.
enum SprintfFlag : uint32_t {
   SprintfLiteral = 0x0001,
   SprintfAlignLeft = 0x0002,
   SprintfAlignCenter = 0x0004,
   SprintfShowPlus = 0x0008,
   SprintfShowSpace = 0x0010,
   SprintfZeroPad = 0x0020,
   SprintfHasWidth = 0x0040,
   SprintfHasPrecision = 0x0080,
   SprintfHex = 0x0100,
   SprintfOctal = 0x0200,
   SprintfScientific = 0x0400,
   SprintfFixed = 0x0800,
   SprintfUppercase = 0x1000,
   SprintfAsText = 0x2000,
};

// Width and precision travel packed in one word, 16 bits each; the pattern refuses larger ones.
constexpr uint32_t sprintfFieldLimit = 0xFFFF;
constexpr int32_t packSprintfSize(uint32_t width, uint32_t precision) { return static_cast<int32_t>(width | (precision << 16)); }

class [[gnu::visibility("default")]] ScriptFormatting {
   public:
   // Each appends the formatted value, "NULL" when isNull is set, to accumulated and answers the
   // result in the query's string memory. value holds a string (appendText), an integer in its low
   // word (appendInteger) or a double's bits in its low word (appendDouble).
   static RuntimeString appendText(StringAllocator& allocator, RuntimeString accumulated, RuntimeString value, int32_t size, int32_t flags,
      bool isNull);
   static RuntimeString appendInteger(StringAllocator& allocator, RuntimeString accumulated, RuntimeString value, int32_t size,
      int32_t flags, bool isNull);
   static RuntimeString appendDouble(StringAllocator& allocator, RuntimeString accumulated, RuntimeString value, int32_t size,
      int32_t flags, bool isNull);
   // The first maxLength characters of value.
   static RuntimeString cut(StringAllocator& allocator, RuntimeString value, int32_t maxLength);

   // The formatting itself, for the tests: the text a directive gives for a value.
   static std::string formatText(std::string_view text, uint32_t width, uint32_t precision, uint32_t flags);
   static std::string formatInteger(int64_t value, uint32_t width, uint32_t precision, uint32_t flags);
   static std::string formatDouble(double value, uint32_t width, uint32_t precision, uint32_t flags);
};

}
