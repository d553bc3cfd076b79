// The choice of the kernels' instruction set: the CPU is asked once per process, and the table of the best level
// it supports serves every call.
#include "rts/datablock/BlockKernelFrame.hpp"

namespace norda::datablock {

// Picks kernel tables by CPU level. Each level supplies its own pair of table functions, declared
// here and defined elsewhere; the level is detected on first use and kept, and the two selectors
// below map a level to its tables.
const PlainKernels* plainKernelTableSse2();
const PlainKernels* plainKernelTableAvx2();
const PlainKernels* plainKernelTableAvx512();
const PlainKernels* plainKernelTableAvx512Vbmi2();
const PackedCodeKernels& packedCodeKernelsSse2();
const PackedCodeKernels& packedCodeKernelsAvx2();
const PackedCodeKernels& packedCodeKernelsAvx512();
const PackedCodeKernels& packedCodeKernelsAvx512Vbmi2();

KernelCpuLevel kernelCpuLevel() {
   static const KernelCpuLevel level = [] {
      __builtin_cpu_init();
      // AVX2 and BMI2 are required here too; a CPU with F and BW but no VL falls through to the
      // AVX2 test.
      if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
          __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2"))
         return __builtin_cpu_supports("avx512vbmi2") ? KernelCpuLevel::Avx512Vbmi2 : KernelCpuLevel::Avx512;
      if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) return KernelCpuLevel::Avx2;
      return KernelCpuLevel::Sse2;
   }();
   return level;
}

const PlainKernels* plainKernelTable(KernelCpuLevel level) {
   // The level is taken as given, so a caller must not pass one above what kernelCpuLevel()
   // reports if it means to run the kernels.
   switch (level) {
      case KernelCpuLevel::Avx512Vbmi2: return plainKernelTableAvx512Vbmi2();
      case KernelCpuLevel::Avx512: return plainKernelTableAvx512();
      case KernelCpuLevel::Avx2: return plainKernelTableAvx2();
      case KernelCpuLevel::Sse2: break;
   }
   return plainKernelTableSse2();
}

const PackedCodeKernels& packedCodeKernels(KernelCpuLevel level) {
   switch (level) {
      case KernelCpuLevel::Avx512Vbmi2: return packedCodeKernelsAvx512Vbmi2();
      case KernelCpuLevel::Avx512: return packedCodeKernelsAvx512();
      case KernelCpuLevel::Avx2: return packedCodeKernelsAvx2();
      // Leaves the switch for the SSE2 return below, which also serves a value outside the
      // enumeration.
      case KernelCpuLevel::Sse2: break;
   }
   return packedCodeKernelsSse2();
}

}
