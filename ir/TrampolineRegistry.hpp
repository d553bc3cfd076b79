// The closed set of native call signatures the VM supports: signature to entry thunk, to
// external-call opcode and to Lambda-call opcode, built once and read-only afterwards.
#pragma once

#include "ir/CallSignature.hpp"
#include "ir/VMOpcode.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace norda::codegen {

template <class Value>
using CallSignatureTable = std::unordered_map<CallSignature, Value, CallSignatureHash>;

// Signature to the native function that runs a VM function of that signature (105 entries).
const CallSignatureTable<const void*>& lambdaEntryThunks();
// Signature to the opcode (327 to 1201) that calls a native function of that signature.
const CallSignatureTable<uint32_t>& externalCallOpcodes();
// Signature to the opcode (1202 to 1306) that calls through a Lambda of that signature.
const CallSignatureTable<uint32_t>& lambdaCallOpcodes();

// Lookups that report absence; no neighbouring signature is ever substituted.
const void* findLambdaEntryThunk(CallSignature signature);
std::optional<VMOpcode> findExternalCallOpcode(CallSignature signature);
std::optional<VMOpcode> findLambdaCallOpcode(CallSignature signature);

// The thunk of a signature that compilation has already checked; an absent one is an internal
// error (XX000).
const void* getLambdaEntryThunk(CallSignature signature);

// The signature of a native-call opcode (327 to 1306).
CallSignature getNativeCallSignature(VMOpcode opcode);
inline bool isNativeCallOpcode(VMOpcode opcode) {
   auto number = static_cast<uint32_t>(opcode);
   return number >= vmFirstNativeCallOpcode && number < vmOpcodeCount;
}
inline bool isLambdaCallOpcode(VMOpcode opcode) {
   auto number = static_cast<uint32_t>(opcode);
   return number >= vmFirstLambdaCallOpcode && number < vmOpcodeCount;
}

}
