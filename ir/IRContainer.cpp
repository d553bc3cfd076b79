// Decoding of IR records by family: operands, successors, names, lengths and constant values.
#include "ir/IRContainer.hpp"

#include "ir/RecordLayout.hpp"

#include <algorithm>

namespace norda::codegen::ir {

using F = InstructionFamily;

std::string BlockInfo::getLabel() const { return name + "_" + std::to_string(label); }

// Counts value operands only. Block ids, the callee of a direct call and the intrinsic id are not
// included, while the callee value of a CallLambda is.
uint32_t RecordView::operandCount() const {
   switch (family()) {
      case F::ExtractHalf:
      case F::Unary: return 1;
      case F::Binary:
      case F::BinaryBranch: return 2;
      case F::Ternary:
      case F::TernaryBranch:
      case F::CompareExchange: return 3;
      case F::Phi: return phiCount();
      case F::Access: return 1 + indexCount();
      case F::Store: return 2 + indexCount();
      case F::Call:
      case F::CallIntrinsic: return argumentCount();
      case F::CallLambda: return 1 + argumentCount();
      case F::Switch: return static_cast<uint32_t>(1 + caseCount());
      case F::CondJump: return 1;
      default: return 0;
   }
}

// The index is not checked against operandCount(). Families that reach the default store their
// operands right after the 6-byte header of number, opcode and kind.
IRValue RecordView::operand(uint32_t i) const {
   switch (family()) {
      case F::Phi: return phiValue(i);
      case F::Access:
      case F::Store: return valueAt(11 + 4 * i);
      case F::Call: return valueAt(11 + 4 * i);
      // Offset 7 holds the callee, so operand 0 is the callee and the arguments start at operand
      // 1.
      case F::CallLambda: return valueAt(7 + 4 * i);
      case F::CallIntrinsic: return valueAt(8 + 4 * i);
      case F::Switch: return valueAt(14 + 4 * i);
      default: return valueAt(6 + 4 * i);
   }
}

bool RecordView::isTerminator() const {
   switch (family()) {
      case F::NoOperand:
      case F::TernaryBranch:
      case F::BinaryBranch:
      case F::Switch:
      case F::Jump:
      case F::CondJump: return true;
      // Ret is told by its opcode because its family is not among those above.
      default: return opcode() == Opcode::Ret;
   }
}

uint32_t RecordView::successorCount() const {
   switch (family()) {
      case F::TernaryBranch:
      case F::BinaryBranch:
      case F::CondJump: return 2;
      case F::Jump: return 1;
      case F::Switch: return static_cast<uint32_t>(caseCount() + 1);
      default: return 0;
   }
}

// Successor ids follow the operands, so a TernaryBranch has them at 6 + 3 * 4 = 18.
uint32_t RecordView::successorOffset(uint32_t i) const {
   switch (family()) {
      case F::TernaryBranch: return 18 + 4 * i;
      case F::BinaryBranch: return 14 + 4 * i;
      case F::CondJump: return 10 + 4 * i;
      // With two cases the values lie at 18 and 22, the case blocks at 26 and 30, and the default
      // block, i = 2, at 34.
      case F::Switch: return static_cast<uint32_t>(18 + 4 * caseCount() + 4 * i);
      default: return 6;
   }
}

BlockId RecordView::successor(uint32_t i) const { return u32(successorOffset(i)); }

// The name is the last field, so this offset must agree with the operand and successor layouts
// above.
uint32_t RecordView::nameOffset() const {
   switch (family()) {
      case F::Constant: return 6 + constantWidth(opcode(), kind());
      case F::GlobalData: return static_cast<uint32_t>(16 + dataLength());
      case F::Phi: return 11 + 8 * phiCount();
      case F::Access: return 15 + 4 * indexCount();
      case F::Store: return 19 + 4 * indexCount();
      case F::Call:
      // Both prefixes take 11 bytes: a Call has a 4-byte function id and a count byte, a
      // CallLambda a count byte and a 4-byte callee.
      case F::CallLambda: return 11 + 4 * argumentCount();
      case F::CallIntrinsic: return 8 + 4 * argumentCount();
      case F::Switch: return static_cast<uint32_t>(22 + 8 * caseCount());
      default: return fixedNameOffset(family());
   }
}

// A phi with two entries named "x" has its name at 27 and is 27 + 1 + 1 = 29 bytes long.
uint32_t RecordView::length() const {
   uint32_t offset = nameOffset();
   return offset + static_cast<uint32_t>(std::strlen(name())) + 1;
}

uint64_t RecordView::constantBits() const {
   switch (constantWidth(opcode(), kind())) {
      case 1: return bytes[6];
      case 2: return read<uint16_t>(6);
      case 4: return u32(6);
      // A 16-byte constant yields only its first eight bytes here.
      default: return u64(6);
   }
}

// An Int8 byte of 0xFF gives -1 here but 255 from constantBits().
int64_t RecordView::constantSigned() const {
   switch (kind()) {
      case Type::Int1: return bytes[6] ? -1 : 0;
      case Type::Int8: return read<int8_t>(6);
      case Type::Int16: return read<int16_t>(6);
      case Type::Int32: return read<int32_t>(6);
      default: return read<int64_t>(6);
   }
}

IRValue RecordView::phiValueFor(BlockId block) const {
   uint32_t count = phiCount();
   uint32_t blocksAt = 11 + 4 * count;
   if (phiSorted()) {
      // Sorted by block, then value: the first entry of the block is found by bisection.
      uint32_t low = 0, high = count;
      while (low < high) {
         uint32_t middle = low + (high - low) / 2;
         // Equal blocks move high down, so duplicates resolve to the first: for blocks 2, 5, 5, 9
         // and block 5, low ends at 1.
         if (u32(blocksAt + 4 * middle) < block)
            low = middle + 1;
         else
            high = middle;
      }
      // low equals count when the phi is empty or its blocks are all smaller, so the bound is
      // tested before the read.
      return low < count && u32(blocksAt + 4 * low) == block ? phiValue(low) : IRValue::None;
   }
   for (uint32_t i = 0; i < count; ++i)
      if (u32(blocksAt + 4 * i) == block) return phiValue(i);
   return IRValue::None;
}

uint32_t RecordView::argumentCount() const {
   switch (family()) {
      case F::Call: return bytes[10];
      case F::CallLambda: return bytes[6];
      default: return bytes[7];
   }
}

// For a CallLambda, argument(i) is operand(i + 1), as the callee is skipped.
IRValue RecordView::argument(uint32_t i) const {
   switch (family()) {
      case F::Call: return valueAt(11 + 4 * i);
      case F::CallLambda: return valueAt(11 + 4 * i);
      default: return valueAt(8 + 4 * i);
   }
}

}
