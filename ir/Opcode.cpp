// The family and mnemonic of every IR opcode.
#include "ir/Opcode.hpp"

namespace norda::codegen::ir {

namespace {

struct OpcodeInfo {
   const char* name;
   InstructionFamily family;
};

using F = InstructionFamily;

constexpr OpcodeInfo opcodeInfos[opcodeCount] = {
   {"add", F::Binary}, // 0
   {"sub", F::Binary}, // 1
   {"mul", F::Binary}, // 2
   {"longmuldiv", F::Ternary}, // 3
   {"sdiv", F::Binary}, // 4
   {"udiv", F::Binary}, // 5
   {"srem", F::Binary}, // 6
   {"urem", F::Binary}, // 7
   {"crc32", F::Binary}, // 8
   {"", F::Constant}, // 9
   {"", F::GlobalData}, // 10
   {"", F::Constant}, // 11
   {"", F::FunctionRef}, // 12
   {"", F::Argument}, // 13
   {"", F::Alloca}, // 14
   {"saddof", F::Binary}, // 15
   {"uaddof", F::Binary}, // 16
   {"ssubof", F::Binary}, // 17
   {"usubof", F::Binary}, // 18
   {"smulof", F::Binary}, // 19
   {"umulof", F::Binary}, // 20
   {"overflow", F::Overflow}, // 21
   {"saddbr", F::BinaryBranch}, // 22
   {"uaddbr", F::BinaryBranch}, // 23
   {"ssubbr", F::BinaryBranch}, // 24
   {"usubbr", F::BinaryBranch}, // 25
   {"smulbr", F::BinaryBranch}, // 26
   {"umulbr", F::BinaryBranch}, // 27
   {"longmuldivbr", F::TernaryBranch}, // 28
   {"eq", F::Binary}, // 29
   {"neq", F::Binary}, // 30
   {"slt", F::Binary}, // 31
   {"sle", F::Binary}, // 32
   {"sgt", F::Binary}, // 33
   {"sge", F::Binary}, // 34
   {"ult", F::Binary}, // 35
   {"ule", F::Binary}, // 36
   {"ugt", F::Binary}, // 37
   {"uge", F::Binary}, // 38
   {"fneg", F::Unary}, // 39
   {"fadd", F::Binary}, // 40
   {"fsub", F::Binary}, // 41
   {"fmul", F::Binary}, // 42
   {"fdiv", F::Binary}, // 43
   {"frem", F::Binary}, // 44
   {"fexp", F::Unary}, // 45
   {"flog", F::Unary}, // 46
   {"fsqrt", F::Unary}, // 47
   {"ffloor", F::Unary}, // 48
   {"fceil", F::Unary}, // 49
   {"ftrunc", F::Unary}, // 50
   {"fnearbyint", F::Unary}, // 51
   {"fcos", F::Unary}, // 52
   {"fsin", F::Unary}, // 53
   {"fcmpoeq", F::Binary}, // 54
   {"fcmpuneq", F::Binary}, // 55
   {"fcmpolt", F::Binary}, // 56
   {"fcmpult", F::Binary}, // 57
   {"fcmpole", F::Binary}, // 58
   {"fcmpogt", F::Binary}, // 59
   {"fcmpoge", F::Binary}, // 60
   {"isnan", F::Unary}, // 61
   {"lshl", F::Binary}, // 62
   {"lshr", F::Binary}, // 63
   {"ashr", F::Binary}, // 64
   {"bitand", F::Binary}, // 65
   {"bitor", F::Binary}, // 66
   {"bitnot", F::Unary}, // 67
   {"bitxor", F::Binary}, // 68
   {"bswap", F::Unary}, // 69
   {"ctlz", F::Unary}, // 70
   {"iszero", F::Unary}, // 71
   {"isnotzero", F::Unary}, // 72
   {"neg", F::Unary}, // 73
   {"gep", F::Access}, // 74
   {"load", F::Access}, // 75
   {"store", F::Store}, // 76
   {"load atomic", F::Access}, // 77
   {"store atomic", F::Store}, // 78
   {"extract.d128", F::ExtractHalf}, // 79
   {"construct.d128", F::Binary}, // 80
   {"atomic xchg", F::Binary}, // 81
   {"atomic add", F::Binary}, // 82
   {"atomic cmp xchg", F::CompareExchange}, // 83
   {"switch", F::Switch}, // 84
   {"select", F::Ternary}, // 85
   {"br", F::Jump}, // 86
   {"br", F::CondJump}, // 87
   {"call", F::Call}, // 88
   {"calllambda", F::CallLambda}, // 89
   {"callintrinsic", F::CallIntrinsic}, // 90
   {"phi", F::Phi}, // 91
   {"ret", F::Unary}, // 92
   {"ret", F::NoOperand}, // 93
   {"unreachable", F::NoOperand}, // 94
   {"zext", F::Unary}, // 95
   {"sext", F::Unary}, // 96
   {"trunc", F::Unary}, // 97
   {"fpbitcast", F::Unary}, // 98
   {"fp2sint", F::Unary}, // 99
   {"sint2fp", F::Unary}, // 100
   {"ptr2int", F::Unary}, // 101
   {"int2ptr", F::Unary}, // 102
};

}

InstructionFamily getFamily(Opcode opcode) noexcept { return opcodeInfos[static_cast<uint8_t>(opcode)].family; }

const char* getOpcodeName(uint8_t opcode) noexcept { return opcode < opcodeCount ? opcodeInfos[opcode].name : ""; }

}
