// Fixed sizes of IR records: the value width of constants and the name offset of each family.
#pragma once

#include "ir/Opcode.hpp"
#include "ir/Type.hpp"

#include <cstdint>

namespace norda::codegen::ir {

// Bytes of the value field of a constant record (HdrPtr: the word and the widened pointer value).
constexpr uint32_t constantWidth(Opcode opcode, uint8_t kind) {
   if (opcode == Opcode::HdrPtr) return 16;
   switch (kind) {
      case Type::Int1:
      case Type::Int8: return 1;
      case Type::Int16: return 2;
      case Type::Int32: return 4;
      case Type::Data128: return 16;
      default: return 8;
   }
}

// Where the name starts in a record of a family without variable fields (the header is 6 bytes).
constexpr uint32_t fixedNameOffset(InstructionFamily family) {
   switch (family) {
      case InstructionFamily::ExtractHalf: return 11;
      case InstructionFamily::FunctionRef:
      case InstructionFamily::Unary:
      case InstructionFamily::Argument:
      case InstructionFamily::Jump: return 10;
      case InstructionFamily::Binary: return 14;
      case InstructionFamily::Ternary:
      case InstructionFamily::CompareExchange:
      case InstructionFamily::CondJump: return 18;
      case InstructionFamily::TernaryBranch: return 26;
      case InstructionFamily::BinaryBranch: return 22;
      case InstructionFamily::Alloca: return 15;
      default: return 6;
   }
}

}
