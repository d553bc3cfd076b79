// The IR's opcodes, the record families that fix their fields, and their mnemonics.
#pragma once

#include <cstdint>

namespace norda::codegen::ir {

enum class Opcode : uint8_t {
   Add = 0,
   Sub = 1,
   Mul = 2,
   LongMulDiv = 3,
   SDiv = 4,
   UDiv = 5,
   SRem = 6,
   URem = 7,
   Crc32 = 8,
   Const = 9,
   GlobalData = 10,
   HdrPtr = 11,
   FunctionRef = 12,
   Argument = 13,
   Alloca = 14,
   SAddOf = 15,
   UAddOf = 16,
   SSubOf = 17,
   USubOf = 18,
   SMulOf = 19,
   UMulOf = 20,
   Overflow = 21,
   SAddBr = 22,
   UAddBr = 23,
   SSubBr = 24,
   USubBr = 25,
   SMulBr = 26,
   UMulBr = 27,
   LongMulDivBr = 28,
   Eq = 29,
   Neq = 30,
   Slt = 31,
   Sle = 32,
   Sgt = 33,
   Sge = 34,
   Ult = 35,
   Ule = 36,
   Ugt = 37,
   Uge = 38,
   FNeg = 39,
   FAdd = 40,
   FSub = 41,
   FMul = 42,
   FDiv = 43,
   FRem = 44,
   FExp = 45,
   FLog = 46,
   FSqrt = 47,
   FFloor = 48,
   FCeil = 49,
   FTrunc = 50,
   FNearbyInt = 51,
   FCos = 52,
   FSin = 53,
   FCmpOeq = 54,
   FCmpUneq = 55,
   FCmpOlt = 56,
   FCmpUlt = 57,
   FCmpOle = 58,
   FCmpOgt = 59,
   FCmpOge = 60,
   IsNan = 61,
   LShl = 62,
   LShr = 63,
   AShr = 64,
   BitAnd = 65,
   BitOr = 66,
   BitNot = 67,
   BitXor = 68,
   BSwap = 69,
   Ctlz = 70,
   IsZero = 71,
   IsNotZero = 72,
   Neg = 73,
   Gep = 74,
   Load = 75,
   Store = 76,
   LoadAtomic = 77,
   StoreAtomic = 78,
   ExtractD128 = 79,
   ConstructD128 = 80,
   AtomicXchg = 81,
   AtomicAdd = 82,
   AtomicCmpXchg = 83,
   Switch = 84,
   Select = 85,
   Br = 86,
   CondBr = 87,
   Call = 88,
   CallLambda = 89,
   CallIntrinsic = 90,
   Phi = 91,
   Ret = 92,
   RetVoid = 93,
   Unreachable = 94,
   ZExt = 95,
   SExt = 96,
   Trunc = 97,
   FpBitcast = 98,
   Fp2SInt = 99,
   SInt2Fp = 100,
   Ptr2Int = 101,
   Int2Ptr = 102
};

inline constexpr uint32_t opcodeCount = 103;

// The record layout of an opcode; the comments give the fields from byte 6 on.
enum class InstructionFamily : uint8_t {
   Constant = 0,         // the value, width by kind (HdrPtr: word, pointer value widened to 8 bytes)
   GlobalData = 1,       // element kind u8, length u64, alignment u8, the bytes
   FunctionRef = 2,      // function id u32
   ExtractHalf = 3,      // operand, half u8
   NoOperand = 4,        // none; a terminator
   Unary = 5,            // operand (Ret: a terminator)
   Binary = 6,           // left, right
   Ternary = 7,          // three operands
   TernaryBranch = 8,    // three operands, continue block, overflow block
   BinaryBranch = 9,     // left, right, continue block, overflow block
   Argument = 10,        // parameter position u32
   Alloca = 11,          // type index u32, element count u32, alignment u8
   Phi = 12,             // n u32, sorted u8, n values, n blocks
   Access = 13,          // type index u32, n u8, base, n indices
   Store = 14,           // type index u32, n u8, base, value, n indices
   CompareExchange = 15, // pointer, expected, desired
   Call = 16,            // callee function id u32, n u8, n arguments
   CallLambda = 17,      // n u8, callee, n arguments
   CallIntrinsic = 18,   // intrinsic u8, n u8, n arguments
   Overflow = 19,        // none; reads the instruction before it
   Switch = 20,          // n u64, condition, n case values, n case blocks, default block
   Jump = 21,            // block
   CondJump = 22         // condition, block when true, block when false
};

// Prefetch takes one address and reads it ahead into the caches; it has no other effect.
enum class Intrinsic : uint8_t { Memcpy = 0, Memset = 1, Prefetch = 2 };

InstructionFamily getFamily(Opcode opcode) noexcept;
// The printed mnemonic; opcodes 9 to 14 and codes above 102 have none (empty text).
const char* getOpcodeName(uint8_t opcode) noexcept;

}
