// Derivation of native call signatures from the IR and the checked registry lookups.
#include "ir/CallSignatureLookup.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/TrampolineRegistry.hpp"

namespace norda::codegen {

namespace {
// Derives signatures from function declarations and call instructions and turns signatures into
// registry entries for the VM translation. Signatures of run-time functions keep the signedness of
// narrow kinds, while both sides of a Lambda call leave it out so that they agree on one code.
// Each lookup returns at once on a hit; on a miss it logs the printed signature first and then
// throws.
constexpr char modulePath[] = "ir/CallSignatureLookup";

using ir::Type;

// Signedness separates only the 8- and 16-bit codes; a signed Int32 and an unsigned one both give
// i32.
CallTypeCode codeOf(uint8_t kind, bool isSigned) {
   switch (kind) {
      case Type::Void: return CallTypeCode::V;
      case Type::Int1: return CallTypeCode::I1;
      case Type::Int8: return isSigned ? CallTypeCode::S8 : CallTypeCode::I8;
      case Type::Int16: return isSigned ? CallTypeCode::S16 : CallTypeCode::I16;
      case Type::Int32: return CallTypeCode::I32;
      case Type::Int64: return CallTypeCode::I64;
      case Type::Float64: return CallTypeCode::F64;
      case Type::Data128: return CallTypeCode::D128;
      case Type::Ptr: return CallTypeCode::P;
      default: return CallTypeCode::I1;
   }
}

// Being noreturn lets the lookups end on this call without a return value; what fills {0} of the
// message and the printed signature {1}.
[[noreturn]] void raiseMissing(CallSignature signature, const char* what) {
   throw RuntimeException(makeSqlstate("XX000"),
                          LocalizedString(modulePath, "The VM supports no {0} of the signature {1}.", what,
                                          printSignature(signature, "C")));
}
}

CallSignature getFunctionSignature(const ir::FunctionInfo& function) {
   CallSignature signature;
   uint32_t position = 1;
   size_t firstParameter = 0;
   if (function.resultKind == Type::Data128 && function.resultPointerIndex != 0) {
      // The p at position 1 already stands for parameter 0, so copying resumes with parameter 1 at
      // position 3: parameters (Ptr, Int32) give msret,p,msret,i32.
      signature = CallSignature::of({CallTypeCode::MsRet, CallTypeCode::P, CallTypeCode::MsRet});
      position = 3;
      firstParameter = 1;
   } else {
      signature.set(0, codeOf(function.resultKind, function.resultSigned));
   }
   for (size_t i = firstParameter; i < function.parameters.size(); ++i, ++position)
      signature.set(position, codeOf(function.parameters[i].kind, function.parameters[i].isSigned));
   return signature;
}

// Must code kinds exactly as getLambdaCallSignature does. A signed Int8 result is i8 here but s8
// in getFunctionSignature, and a Data128 result stays d128 at position 0, with no msret form.
CallSignature getLambdaEntrySignature(const ir::FunctionInfo& function) {
   CallSignature signature;
   signature.set(0, codeOf(function.resultKind, false));
   for (size_t i = 0; i < function.parameters.size(); ++i)
      signature.set(static_cast<uint32_t>(i + 1), codeOf(function.parameters[i].kind, false));
   return signature;
}

// Argument i lands at position i + 1, behind the result, which is the layout of the entry
// signature.
CallSignature getLambdaCallSignature(const ir::IRContainer& container, ir::IRValue instruction) {
   ir::RecordView call = container.record(instruction);
   CallSignature signature;
   signature.set(0, codeOf(call.kind(), false));
   for (uint32_t i = 0; i < call.argumentCount(); ++i) signature.set(i + 1, codeOf(container.kindOf(call.argument(i)), false));
   return signature;
}

const void* requireLambdaEntryThunk(CallSignature functionSignature) {
   if (const void* thunk = findLambdaEntryThunk(functionSignature)) return thunk;
   {
      // The inner block ends the log's lifetime before raiseMissing throws.
      logging::Log log(logging::Level::fatal, "vm-backend-lambda-signature-missing");
      if (log.active) {
         log.writer().objectEntry("signature");
         log.writer().stringValue(printSignature(functionSignature, "C"));
      }
   }
   raiseMissing(functionSignature, "function");
}

VMOpcode requireExternalCallOpcode(const ir::FunctionInfo& callee) {
   CallSignature signature = getFunctionSignature(callee);
   if (auto opcode = findExternalCallOpcode(signature)) return *opcode;
   {
      logging::Log log(logging::Level::error, "vm-backend-ext-call-signature-missing");
      if (log.active) {
         // The exception text carries only the signature, so the callee's name is recorded here.
         log.writer().objectEntry("func-name");
         log.writer().stringValue(callee.name);
         log.writer().objectEntry("signature");
         log.writer().stringValue(printSignature(signature, "C"));
      }
   }
   raiseMissing(signature, "call of a run-time function");
}

VMOpcode requireLambdaCallOpcode(CallSignature callSignature) {
   if (auto opcode = findLambdaCallOpcode(callSignature)) return *opcode;
   {
      logging::Log log(logging::Level::error, "vm-backend-lambda-call-signature-missing");
      if (log.active) {
         log.writer().objectEntry("signature");
         log.writer().stringValue(printSignature(callSignature, "C"));
      }
   }
   raiseMissing(callSignature, "Lambda call");
}

}
