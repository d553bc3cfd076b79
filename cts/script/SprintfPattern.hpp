// The pattern of the script language's sprintf, parsed when the function is compiled: literal pieces
// and directives, each directive naming its value by position with its flags, width and precision.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norda::script {

struct SprintfDirective {
   // A literal's position in the literal list, or a value's zero-based argument position.
   uint32_t index = 0;
   uint32_t width = 0;
   uint32_t precision = 0;
   // SprintfFlag bits (rts/runtime/script/SprintfFlags.hpp).
   uint32_t flags = 0;

   friend bool operator==(const SprintfDirective&, const SprintfDirective&) = default;
};

struct SprintfPattern {
   std::vector<SprintfDirective> directives;
   std::vector<std::string> literals;
};

// Parses pattern for valueCount values: "%%" is one percent sign, "%n$" and "%n%" name the value by
// position, a directive without one takes the value after the previous directive's; a directive
// without a known conversion stays literal text. 42601 "referenced argument does not exist in
// sprintf" for a position 0 or beyond the values; a width or precision above 65535 is refused.
SprintfPattern parseSprintfPattern(std::string_view pattern, uint32_t valueCount);

}
