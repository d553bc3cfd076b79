// Processor identification read with CPUID, and the check that the processor suits this build.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

class CpuInfo {
   public:
   // Leaf 1 EAX, EBX, ECX, EDX, then leaf 7 sub-leaf 0 EBX, ECX, EDX (0 when leaf 7 is missing);
   // each register value in the low half of its word.
   uint64_t featureWords[7] = {};

   private:
   uint32_t physicalCores = 0;
   uint32_t logicalCores = 0;

   public:
   char vendor[12] = {};
   uint32_t stepping = 0;
   uint32_t model = 0;
   uint32_t family = 0;
   uint32_t processorType = 0;
   uint32_t extendedModel = 0;
   uint32_t extendedFamily = 0;

   CpuInfo();

   // Counts are computed on first use and kept.
   uint32_t physicalCoreCount();
   uint32_t logicalCoreCount();
   // The feature words as 32 binary digits each, most significant first, joined by "|".
   std::string featureFlagsText() const;
   // The 56 bytes of the feature words in standard base64.
   std::string toBase64() const;

   // True when the processor has SSE3, SSSE3, SSE4.1 and SSE4.2.
   static bool hasRequiredFeatures();
   // True when the processor and the system offer AVX2, for the loops that take eight lanes where they can;
   // asked once and kept.
   static bool hasAvx2();
   // True when the processor and the system offer AVX-512 with its byte permutes (F, BW, VL and VBMI), for the
   // lookups of small tables held in 512-bit registers; asked once and kept.
   static bool hasAvx512BytePermutes();
};

// The instruction sets this build is made for.
std::vector<std::string_view> getBuildCpuFeatures();
// Writes the "cpu-info" record.
void logCpuInfo();

}
