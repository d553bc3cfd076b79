// Which server build the starter runs: the one suiting the processor, or the one FORCE_INSTRUCTIONSET names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norda::starter {

enum class InstructionSet { SSE42, SSE2 };

// "nordad" for SSE42, "nordad_sse2" for SSE2.
const char* serverFileName(InstructionSet set);

// Whether CPUID leaf 1 reports SSE3, SSSE3, SSE4.1, SSE4.2 and POPCNT (ECX bits 0, 9, 19, 20, 23).
bool processorSuitsSse42Build();

// The set a FORCE_INSTRUCTIONSET value names: exactly "SSE42" or "SSE2"; nothing for any other text.
std::optional<InstructionSet> parseForcedInstructionSet(std::string_view value);

// The directory of a program path: everything before its last '/', or "/" for a program in the root.
std::string directoryOf(std::string_view programPath);

// The directory and the file name joined with one '/' (none added after an empty directory or a trailing '/').
std::string joinPath(std::string_view directory, std::string_view fileName);

}
