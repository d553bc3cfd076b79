// The choice of the server build and the path it is started from.
#include "tools/nordadstarter/ServerBuild.hpp"

#include <cpuid.h>

namespace norda::starter {

namespace {

// SSE3 (bit 0), SSSE3 (9), SSE4.1 (19), SSE4.2 (20) and POPCNT (23) of leaf 1 ECX.
constexpr unsigned sse42BuildEcxBits = 0x980201;

}

const char* serverFileName(InstructionSet set) { return set == InstructionSet::SSE42 ? "nordad" : "nordad_sse2"; }

bool processorSuitsSse42Build() {
   unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
   if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
   return (ecx & sse42BuildEcxBits) == sse42BuildEcxBits;
}

std::optional<InstructionSet> parseForcedInstructionSet(std::string_view value) {
   if (value == "SSE42") return InstructionSet::SSE42;
   if (value == "SSE2") return InstructionSet::SSE2;
   return std::nullopt;
}

std::string directoryOf(std::string_view programPath) {
   auto slash = programPath.rfind('/');
   if (slash == std::string_view::npos) return "";
   if (slash == 0) return "/";
   return std::string(programPath.substr(0, slash));
}

std::string joinPath(std::string_view directory, std::string_view fileName) {
   std::string path(directory);
   if (!path.empty() && path.back() != '/') path += '/';
   path += fileName;
   return path;
}

}
