// The three signature tables of the VM's native calls, built from the generated signature table.
#include "ir/TrampolineRegistry.hpp"

#include "infra/util/RuntimeException.hpp"
#include "ir/VMNativeCallThunks.hpp"

#include <iterator>
#include <span>

namespace norda::codegen {

namespace {
constexpr char modulePath[] = "ir/TrampolineRegistry";

using enum CallTypeCode;

constexpr CallSignature nativeCallSignatures[] = {
#define NORDA_VM_NATIVE_CALL(opcode, family, signature, ...) CallSignature::of({__VA_ARGS__}),
#include "ir/VMCallSignatures.inc"
#undef NORDA_VM_NATIVE_CALL
};
static_assert(std::size(nativeCallSignatures) == vmOpcodeCount - vmFirstNativeCallOpcode);

// The powers-of-two bucket counts and the load factor of 1 keep lookups cheap and predictable.
template <class Value>
void prepare(CallSignatureTable<Value>& table, size_t entries) {
   table.max_load_factor(1.0f);
   table.reserve(entries);
}

CallSignatureTable<uint32_t> buildOpcodeTable(uint32_t first, uint32_t end) {
   CallSignatureTable<uint32_t> table;
   prepare(table, end - first);
   for (uint32_t opcode = first; opcode < end; ++opcode)
      table.emplace(nativeCallSignatures[opcode - vmFirstNativeCallOpcode], opcode);
   return table;
}
}

const CallSignatureTable<const void*>& lambdaEntryThunks() {
   static const CallSignatureTable<const void*> table = [] {
      CallSignatureTable<const void*> built;
      std::span<const void* const> thunks = vm::getEntryThunks();
      prepare(built, thunks.size());
      for (uint32_t i = 0; i < thunks.size(); ++i)
         built.emplace(nativeCallSignatures[vmFirstLambdaCallOpcode - vmFirstNativeCallOpcode + i], thunks[i]);
      return built;
   }();
   return table;
}

const CallSignatureTable<uint32_t>& externalCallOpcodes() {
   static const CallSignatureTable<uint32_t> table = buildOpcodeTable(vmFirstNativeCallOpcode, vmFirstLambdaCallOpcode);
   return table;
}

const CallSignatureTable<uint32_t>& lambdaCallOpcodes() {
   static const CallSignatureTable<uint32_t> table = buildOpcodeTable(vmFirstLambdaCallOpcode, vmOpcodeCount);
   return table;
}

const void* findLambdaEntryThunk(CallSignature signature) {
   auto found = lambdaEntryThunks().find(signature);
   return found == lambdaEntryThunks().end() ? nullptr : found->second;
}

std::optional<VMOpcode> findExternalCallOpcode(CallSignature signature) {
   auto found = externalCallOpcodes().find(signature);
   if (found == externalCallOpcodes().end()) return std::nullopt;
   return static_cast<VMOpcode>(found->second);
}

std::optional<VMOpcode> findLambdaCallOpcode(CallSignature signature) {
   auto found = lambdaCallOpcodes().find(signature);
   if (found == lambdaCallOpcodes().end()) return std::nullopt;
   return static_cast<VMOpcode>(found->second);
}

const void* getLambdaEntryThunk(CallSignature signature) {
   if (const void* thunk = findLambdaEntryThunk(signature)) return thunk;
   throw RuntimeException(makeSqlstate("XX000"),
                          LocalizedString(modulePath, "The VM has no entry thunk for the signature {0}.",
                                          printSignature(signature, "C")));
}

CallSignature getNativeCallSignature(VMOpcode opcode) {
   if (!isNativeCallOpcode(opcode))
      throw RuntimeException(makeSqlstate("XX000"),
                             LocalizedString(modulePath, "The VM instruction {0} is not a native call.", getVMOpcodeName(static_cast<uint32_t>(opcode))));
   return nativeCallSignatures[static_cast<uint32_t>(opcode) - vmFirstNativeCallOpcode];
}

}
