// The byte addresses and prefetches of the native struct handles.
#include "cts/codegen/builder/NativeStruct.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen::values {

// The pointer is retyped to bytes first, so the offset counts bytes whatever it pointed to: a
// record at 32 with a field at 8 arrives here as 40.
Ptr<UInt8> bytesAt(RawValue pointer, uint64_t offset, std::string_view name) {
   return Ptr<UInt8>(pointer).offsetBy(Int64::constant(*pointer.codegen, static_cast<int64_t>(offset)), name);
}

Ptr<UInt8> pointerFromInteger(UInt64 address, std::string_view name) {
   return {address.codegen, address.codegen->getIRBuilder().int2ptr(address.value, name)};
}

void prefetch(RawValue address) { address.codegen->getIRBuilder().callIntrinsic(ir::Intrinsic::Prefetch, {&address.value, 1}); }

}
