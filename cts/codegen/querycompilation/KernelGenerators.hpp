// Kernels generated at run time: for a comparison, a cast, a cast-for-equality or a built-in function of one or two
// arguments, one function of the IR with the parameters of the precompiled kernel of the same operation and types,
// which evaluates the operation through the code generator's type logic as the code of a query does, compiled and
// owned by the kernel handle it is returned in.
#pragma once

#include "rts/runtime/common/KernelCatalog.hpp"

#include <cstdint>

namespace norda::codegen {

// The backend that compiles a generated kernel: the virtual machine (what lookups use) or machine code.
enum class KernelBackend : uint8_t { VirtualMachine = 0, MachineCode = 1 };

// The handles of the generated kernels; a handle without entry where the type logic has no such operation. Errors of
// the code generator pass through; nothing generated is left behind then.
KernelHandle generateComparisonFcf(ComparisonKind kind, Type left, Type right, KernelBackend backend);
KernelHandle generateCastFcf(Type source, Type target, ErrorHandling::Type mode, KernelBackend backend);
KernelHandle generateCastForEqFcf(Type source, Type target, KernelBackend backend);
KernelHandle generateUnaryOperatorFcf(uint32_t functionId, Type argument, KernelBackend backend);
KernelHandle generateBinaryOperatorFcf(uint32_t functionId, Type left, Type right, KernelBackend backend);

// The kernel of a lookup's request, by the entry point of its operation.
KernelHandle generateKernel(const KernelRequest& request, KernelBackend backend);

}
