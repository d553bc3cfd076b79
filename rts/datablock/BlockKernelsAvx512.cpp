// The plain-value kernels for CPUs with AVX-512 F, BW and VL (the policy of BlockKernelsAvx512.hpp). Built with those
// instruction sets enabled; reached only when the CPU reports them.
#include "rts/datablock/BlockKernelsAvx512.hpp"

namespace norda::datablock {

const PlainKernels* plainKernelTableAvx512() { return levelTable<Avx512>; }
const PackedCodeKernels& packedCodeKernelsAvx512() { return packedTable<Avx512>; }

}
