// The operand forms of native-call instructions.
#include "ir/VMNativeCallWriter.hpp"

#include "infra/util/RuntimeException.hpp"
#include "ir/TrampolineRegistry.hpp"

#include <vector>

namespace norda::codegen {

namespace {
constexpr char modulePath[] = "ir/VMNativeCallWriter";

// Fills A and B (and the operand list) of a call instruction; C and D are the caller's.
VMInstruction callOperands(VMCodeObject& code, VMOpcode opcode, uint32_t resultSlot, std::span<const uint32_t> argumentSlots) {
   CallSignature signature = getNativeCallSignature(opcode);
   bool hasResult = signature.at(0) != CallTypeCode::V;
   size_t expected = 0;
   for (uint32_t position = 1; signature.at(position) != CallTypeCode::End; ++position)
      expected += signature.at(position) != CallTypeCode::MsRet;
   if (argumentSlots.size() != expected)
      throw RuntimeException(makeSqlstate("XX000"),
                             LocalizedString(modulePath, "The VM instruction {0} takes {1} arguments, not {2}.",
                                             getVMOpcodeName(static_cast<uint32_t>(opcode)), expected, argumentSlots.size()));
   // One list entry per argument position; the msret position's entry is never read.
   std::vector<uint32_t> positions;
   const uint32_t* next = argumentSlots.data();
   for (uint32_t position = 1; signature.at(position) != CallTypeCode::End; ++position)
      positions.push_back(signature.at(position) == CallTypeCode::MsRet ? 0 : *next++);
   VMInstruction instruction{opcode};
   std::vector<uint32_t> values;
   if (hasResult) values.push_back(resultSlot);
   values.insert(values.end(), argumentSlots.begin(), argumentSlots.end());
   if (values.size() <= 2) {
      if (values.size() > 0) instruction.a = values[0];
      if (values.size() > 1) instruction.b = values[1];
   } else {
      uint32_t list = code.addOperandList(positions);
      if (hasResult) {
         instruction.a = resultSlot;
         instruction.b = list;
      } else {
         instruction.a = list;
      }
   }
   return instruction;
}

void requireFamily(VMOpcode opcode, bool lambda) {
   if (isNativeCallOpcode(opcode) && isLambdaCallOpcode(opcode) == lambda) return;
   throw RuntimeException(makeSqlstate("XX000"),
                          LocalizedString(modulePath, "The VM instruction {0} is not a {1}.",
                                          getVMOpcodeName(static_cast<uint32_t>(opcode)), lambda ? "Lambda call" : "native call"));
}
}

uint32_t appendExternalCall(VMCodeObject& code, VMOpcode opcode, uint32_t resultSlot, std::span<const uint32_t> argumentSlots,
                            const void* callee) {
   requireFamily(opcode, false);
   VMInstruction instruction = callOperands(code, opcode, resultSlot, argumentSlots);
   auto address = reinterpret_cast<uintptr_t>(callee);
   instruction.c = static_cast<uint32_t>(address);
   instruction.d = static_cast<uint32_t>(address >> 32);
   return code.append(instruction);
}

uint32_t appendLambdaCall(VMCodeObject& code, VMOpcode opcode, uint32_t resultSlot, std::span<const uint32_t> argumentSlots,
                          uint32_t lambdaSlot) {
   requireFamily(opcode, true);
   VMInstruction instruction = callOperands(code, opcode, resultSlot, argumentSlots);
   instruction.c = lambdaSlot;
   return code.append(instruction);
}

}
