// The typed handlers of all native-call opcodes, one instantiation per signature of the table.
#include "ir/VMNativeCall.hpp"

#include "ir/VMNativeCallMarshalling.hpp"

namespace norda::codegen::vm {

using enum CallTypeCode;

#define NORDA_VM_NATIVE_CALL(opcode, family, signature, ...) template struct NativeCall<VMCallFamily::family, __VA_ARGS__>;
#include "ir/VMCallSignatures.inc"
#undef NORDA_VM_NATIVE_CALL

}
