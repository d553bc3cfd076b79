// The VM computes what the IR folder folds: the same operation built from constants through the
// builder and run as a VM instruction gives the same bits, on edge values and seeded random
// inputs of every width; where the folder declines a zero divisor, the VM raises the error.
#include "IRTestSupport.hpp"
#include "VMTestSupport.hpp"
#include "test/infra/util/SeedTestSupport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace norda::codegen;
using namespace norda::codegen::test;
using norda::codegen::ir::IRCodegen;
using norda::codegen::ir::IRValue;
using norda::codegen::ir::Opcode;
using norda::codegen::ir::RecordView;
using norda::codegen::ir::Type;
using norda::codegen::ir::test::sqlstateOf;
using norda::codegen::ir::test::UnitBuilder;
using norda::codegen::ir::test::bytesOf;
using norda::codegen::ir::test::constantOf;
using norda::codegen::ir::test::kindOf;

namespace {

// Builds the operands for one type: hand-picked edge values first, then random ones. There are 49
// values for an integer type and 56 for double, so a binary check runs 2401 or 3136 pairs. The
// second value matters to checkBinary, which uses it to probe the result kind.
template <class T>
std::vector<T> valuesOf() {
   std::vector<T> values;
   // The generator starts from this seed alone, so the same seed gives the same operands and a
   // mismatch can be reproduced.
   norda::test::TestSeed seed(20261226);
   std::mt19937_64 random(seed.value);
   if constexpr (std::is_same_v<T, double>) {
      using L = std::numeric_limits<double>;
      // The ties 2.5 and 3.5 show how halves are rounded. 300.7 lies outside 8 bits, 3e9 outside
      // signed 32 bits and 1e19 outside signed 64 bits, which exercises the conversions to
      // integers beyond their range. 9007199254740993 is 2^53 + 1, which a double cannot hold, so
      // it is stored as 2^53.
      values = {0.0,  -0.0,  1.0,   -1.0,   0.5,    2.5,     -2.5,    3.5,    300.7,        -300.7,     3e9,
                -3e9, 1e10,  1e19,  -1e19,  1e308,  -1e308,  L::infinity(), -L::infinity(), L::quiet_NaN(),
                L::denorm_min(), 9007199254740993.0, 0.1, 1e-300};
      // Random bit patterns spread over the whole exponent range and may be NaN, so few of them
      // are of ordinary size. The second batch stays within a million of zero, where fractions
      // matter for rounding and the values fit 32 bits.
      for (int i = 0; i < 16; ++i) values.push_back(std::bit_cast<double>(random()));
      std::uniform_real_distribution<double> moderate(-1e6, 1e6);
      for (int i = 0; i < 16; ++i) values.push_back(moderate(random));
   } else {
      using L = std::numeric_limits<T>;
      values = {0, 1, static_cast<T>(-1), 2, static_cast<T>(-2), L::min(), L::max(), static_cast<T>(L::min() + 1),
                static_cast<T>(L::max() - 1)};
      // These values lie on and around the operand widths, mainly for use as shift counts. In a
      // narrow type some wrap into values already present: as int8_t, 255 becomes -1 and 257
      // becomes 1. The repeats do no harm.
      for (int count : {7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 255, 257})
         values.push_back(static_cast<T>(count));
      for (int i = 0; i < 24; ++i) values.push_back(static_cast<T>(random()));
   }
   return values;
}

// A one-instruction function: operands x at 16 and y at 32 (swapped when asked), the result at 64.
class Instruction {
   public:
   // The function is added before its two instructions so that it starts at the first of them.
   // Swapping exchanges only the source slots in the instruction; the caller still passes x first
   // and y second. The return opcode follows from the size of the result.
   Instruction(VMOpcode opcode, uint32_t operandBytes, uint32_t resultBytes, bool swap) : operandBytes(operandBytes) {
      function = code.addFunction(96, {{operandBytes, 16}, {operandBytes, 32}});
      code.append({opcode, 64, swap ? 32u : 16u, swap ? 16u : 32u});
      code.append({returnOf(resultBytes), 64});
   }
   // Packs the operands back to back, so a 4-byte y starts at byte 4 of the block. Only
   // operandBytes are copied from each, which lets a caller pass a wider T and have its low bytes
   // used on a little-endian host. T must have at least operandBytes bytes, and two operands of 8
   // bytes fill the block.
   template <class T>
   uint64_t run(T x, T y) const {
      uint8_t block[16] = {};
      std::memcpy(block, &x, operandBytes);
      std::memcpy(block + operandBytes, &y, operandBytes);
      // The result starts at zero, so bytes that a narrow return does not write read as zero in
      // the returned value.
      uint64_t result = 0;
      code.run(function, &result, block);
      return result;
   }

   private:
   VMCodeObject code;
   uint32_t function;
   uint32_t operandBytes;
};

// The folded constant's bits, zero-extended; a double's bit pattern.
uint64_t foldedBits(const IRCodegen& ir, IRValue value) {
   RecordView view = ir.record(value);
   uint64_t bits = view.constantBits();
   // sameResult compares whole bytes, so a 1-bit constant is cut down to 0 or 1 here. Otherwise
   // extra bits in the stored constant would count as a difference.
   if (view.kind() == Type::Int1) bits &= 1;
   return bits;
}

// Two NaNs count as equal whatever their sign and payload. Other doubles are compared by their
// bits, so 0.0 and -0.0 are different results.
bool sameResult(uint64_t vm, uint64_t folded, uint8_t kind) {
   if (kind == Type::Float64 && std::isnan(std::bit_cast<double>(vm)) && std::isnan(std::bit_cast<double>(folded)))
      return true;
   // A shift by 64 is undefined in C++, so the 8-byte mask is written out. For 2 bytes the formula
   // gives 2^16 - 1, or 0xFFFF.
   uint64_t mask = bytesOf(kind) == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytesOf(kind))) - 1;
   return (vm & mask) == (folded & mask);
}

using BinaryEmitter = std::function<IRValue(IRCodegen&, IRValue, IRValue)>;
using UnaryEmitter = std::function<IRValue(IRCodegen&, IRValue)>;

// Every pair of values through the folder and through the VM instruction.
template <class T>
void checkBinary(const char* name, const BinaryEmitter& emit, VMOpcode opcode, bool swap = false) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   std::vector<T> values = valuesOf<T>();
   // One trial operation tells the kind of the result, which differs from the operand kind for
   // comparisons, and the return instruction needs its size. For integers the value at index 1 is
   // 1, so a division is probed with a divisor other than zero.
   IRValue probe = emit(ir, constantOf(ir, values[1]), constantOf(ir, values[1]));
   uint8_t resultKind = ir.kindOf(probe);
   Instruction instruction(opcode, bytesOf(kindOf<T>()), bytesOf(resultKind), swap);
   int mismatches = 0;
   for (T x : values)
      for (T y : values) {
         IRValue folded = emit(ir, constantOf(ir, x), constantOf(ir, y));
         // The expectation on y limits what the folder may decline. If it also declined the
         // smallest value divided by -1, this would fail, so such a quotient has to fold and match
         // the VM. SQLSTATE 22012 is division by zero.
         if (!ir.isConstant(folded)) {
            // Only a zero divisor is left to the run time, which raises the division error.
            EXPECT_EQ(y, T{0}) << name;
            // The unary plus promotes an int8_t to int, so the message shows a number and not a
            // character.
            EXPECT_EQ(sqlstateOf([&] { instruction.run(x, y); }), "22012") << name << " " << +x;
            continue;
         }
         uint64_t vm = instruction.run(x, y);
         // The counter goes up only when the results differ, since && evaluates its right side
         // only then. The first five mismatches are reported, and the remaining pairs still run
         // without flooding the log.
         if (!sameResult(vm, foldedBits(ir, folded), resultKind) && ++mismatches <= 5)
            ADD_FAILURE() << name << "(" << +x << ", " << +y << "): VM " << vm << ", folded " << foldedBits(ir, folded);
      }
}

// The caller states the result kind here instead of having it probed. For a conversion it differs
// from the kind of T, and it sets both the return size and the mask used to compare.
template <class T>
void checkUnary(const char* name, const UnaryEmitter& emit, VMOpcode opcode, uint8_t resultKind) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   Instruction instruction(opcode, sizeof(T) == 8 || std::is_same_v<T, double> ? 8 : bytesOf(kindOf<T>()),
                           bytesOf(resultKind), false);
   int mismatches = 0;
   for (T x : valuesOf<T>()) {
      IRValue folded = emit(ir, constantOf(ir, x));
      // No unary operation has an input that the folder may decline, so a result that is not
      // constant ends the check at once.
      ASSERT_TRUE(ir.isConstant(folded)) << name;
      // The second operand is filler: the frame of two arguments is shared with the binary checks.
      uint64_t vm = instruction.run(x, T{});
      if (!sameResult(vm, foldedBits(ir, folded), resultKind) && ++mismatches <= 5)
         ADD_FAILURE() << name << "(" << +x << "): VM " << vm << ", folded " << foldedBits(ir, folded);
   }
}

// Gives the step from the 8-bit member of an opcode family, so Int32 gives 2. Other kinds, such as
// Int64, fall through to 3.
constexpr uint32_t memberOf(uint8_t kind) { return kind == Type::Int8 ? 0 : kind == Type::Int16 ? 1 : kind == Type::Int32 ? 2 : 3; }

// Checks one integer width against its member of each opcode family. T is signed, but the unsigned
// operations read the same bits as unsigned: for int8_t, -1 divided by 2 is 127 with udiv, from
// 255, and 0 with sdiv.
template <class T>
void checkIntegerWidth() {
   constexpr uint32_t w = memberOf(kindOf<T>());
   checkBinary<T>("add", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.add(a, b); }, familyMember(VMOpcode::Add8, w));
   checkBinary<T>("sub", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.sub(a, b); }, familyMember(VMOpcode::Sub8, w));
   checkBinary<T>("mul", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.mul(a, b); }, familyMember(VMOpcode::Mul8, w));
   checkBinary<T>("udiv", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.udiv(a, b); }, familyMember(VMOpcode::UDiv8, w));
   checkBinary<T>("sdiv", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.sdiv(a, b); }, familyMember(VMOpcode::SDiv8, w));
   checkBinary<T>("urem", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.urem(a, b); }, familyMember(VMOpcode::URem8, w));
   checkBinary<T>("srem", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.srem(a, b); }, familyMember(VMOpcode::SRem8, w));
   // The counts include negative ones and ones at or above the width, such as 8 for an 8-bit
   // operand. The folder and the VM must agree on those too, although C++ leaves such shifts
   // undefined.
   checkBinary<T>("shl", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.shl(a, b); }, familyMember(VMOpcode::Shl8, w));
   // The two right shifts differ on negative values: for 8 bits, 0x80 shifted by 1 is 0xC0 here
   // and 0x40 with lshr.
   checkBinary<T>("ashr", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.ashr(a, b); }, familyMember(VMOpcode::AShr8, w));
   checkBinary<T>("lshr", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.lshr(a, b); }, familyMember(VMOpcode::LShr8, w));
   checkBinary<T>("and", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.bitAnd(a, b); }, familyMember(VMOpcode::And8, w));
   checkBinary<T>("or", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.bitOr(a, b); }, familyMember(VMOpcode::Or8, w));
   checkBinary<T>("xor", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.bitXor(a, b); }, familyMember(VMOpcode::Xor8, w));
   // The comparisons start at 1 bit (eq, ne, ult, ule) or at 8 bits (slt, sle); greater-than
   // comparisons exchange the operands.
   checkBinary<T>("eq", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.eq(a, b); }, familyMember(VMOpcode::ICmpEq1, w + 1));
   checkBinary<T>("neq", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.neq(a, b); }, familyMember(VMOpcode::ICmpNe1, w + 1));
   checkBinary<T>("ult", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.ult(a, b); }, familyMember(VMOpcode::ICmpUlt1, w + 1));
   checkBinary<T>("ule", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.ule(a, b); }, familyMember(VMOpcode::ICmpUle1, w + 1));
   // There is no opcode for greater-than, so ugt(5, 3) runs the less-than instruction with its
   // sources swapped, as 3 < 5. The folder gets the operands in their original order.
   checkBinary<T>("ugt", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.ugt(a, b); }, familyMember(VMOpcode::ICmpUlt1, w + 1), true);
   checkBinary<T>("uge", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.uge(a, b); }, familyMember(VMOpcode::ICmpUle1, w + 1), true);
   // The signed comparisons have no 1-bit member, so the step is w and not w + 1. With w + 1 the
   // narrow widths would run the opcode of the next wider one.
   checkBinary<T>("slt", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.slt(a, b); }, familyMember(VMOpcode::ICmpSlt8, w));
   checkBinary<T>("sle", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.sle(a, b); }, familyMember(VMOpcode::ICmpSle8, w));
   checkBinary<T>("sgt", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.sgt(a, b); }, familyMember(VMOpcode::ICmpSlt8, w), true);
   checkBinary<T>("sge", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.sge(a, b); }, familyMember(VMOpcode::ICmpSle8, w), true);
   checkUnary<T>("neg", [](IRCodegen& ir, IRValue a) { return ir.neg(a); }, familyMember(VMOpcode::Neg8, w), kindOf<T>());
   // This family also starts at 1 bit, hence the step of w + 1.
   checkUnary<T>("bitnot", [](IRCodegen& ir, IRValue a) { return ir.bitNot(a); }, familyMember(VMOpcode::BitNot1, w + 1),
                 kindOf<T>());
   // The result is a double whatever the operand width, so all 8 bytes are compared.
   checkUnary<T>("sint2fp", [](IRCodegen& ir, IRValue a) { return ir.sint2fp(a); }, familyMember(VMOpcode::SI8ToF64, w),
                 Type::Float64);
}

TEST(VMFoldingAgreementTest, IntegerArithmeticBitOperationsAndComparisons) {
   // The VM's functions have to be called on a VM thread, so each test does its whole work inside
   // this call.
   runOnVMThread([] {
      checkIntegerWidth<int8_t>();
      checkIntegerWidth<int16_t>();
      checkIntegerWidth<int32_t>();
      checkIntegerWidth<int64_t>();
      // This operation is checked on 64-bit operands alone, so it stands outside the check that is
      // repeated for each width.
      checkBinary<int64_t>("crc32", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.crc32(a, b); }, VMOpcode::Crc32);
   });
}

TEST(VMFoldingAgreementTest, OneBitOperations) {
   runOnVMThread([] {
      // One-bit values have no C++ integer type that valuesOf could build, so they get a table and
      // a loop of their own. With two values for each operand, the four pairs cover every input.
      const std::pair<const char*, std::pair<BinaryEmitter, VMOpcode>> cases[] = {
         {"and", {[](IRCodegen& ir, IRValue a, IRValue b) { return ir.bitAnd(a, b); }, VMOpcode::And1}},
         {"or", {[](IRCodegen& ir, IRValue a, IRValue b) { return ir.bitOr(a, b); }, VMOpcode::Or1}},
         {"xor", {[](IRCodegen& ir, IRValue a, IRValue b) { return ir.bitXor(a, b); }, VMOpcode::Xor1}},
         {"eq", {[](IRCodegen& ir, IRValue a, IRValue b) { return ir.eq(a, b); }, VMOpcode::ICmpEq1}},
         {"neq", {[](IRCodegen& ir, IRValue a, IRValue b) { return ir.neq(a, b); }, VMOpcode::ICmpNe1}},
         {"ult", {[](IRCodegen& ir, IRValue a, IRValue b) { return ir.ult(a, b); }, VMOpcode::ICmpUlt1}},
         {"ule", {[](IRCodegen& ir, IRValue a, IRValue b) { return ir.ule(a, b); }, VMOpcode::ICmpUle1}},
      };
      for (const auto& [name, operation] : cases) {
         UnitBuilder unit;
         Instruction instruction(operation.second, 1, 1, false);
         for (bool x : {false, true})
            for (bool y : {false, true}) {
               IRValue folded = operation.first(unit.ir, unit.ir.constInt1(x), unit.ir.constInt1(y));
               ASSERT_TRUE(unit.ir.isConstant(folded)) << name;
               // The raw 64-bit result is compared without a mask. The VM therefore has to deliver
               // exactly 0 or 1, and any higher bit it left set would fail.
               EXPECT_EQ(instruction.run<uint8_t>(x, y), foldedBits(unit.ir, folded)) << name << x << y;
            }
      }
      UnitBuilder unit;
      Instruction bitNot(VMOpcode::BitNot1, 1, 1, false);
      // Inverting a whole byte would turn 0 into 0xFF. The folded side is cut to one bit, so the
      // instruction must return 1 for false and 0 for true.
      for (bool x : {false, true})
         EXPECT_EQ(bitNot.run<uint8_t>(x, 0), foldedBits(unit.ir, unit.ir.bitNot(unit.ir.constInt1(x))));
   });
}

// Conversions between the integer kinds, and from doubles.
TEST(VMFoldingAgreementTest, Conversions) {
   // Every ordered pair of different kinds is covered, ten widening and ten narrowing.
   const uint8_t kinds[] = {Type::Int1, Type::Int8, Type::Int16, Type::Int32, Type::Int64};
   // The VM's pairs in opcode order: from 1 to 8, 16, 32, 64; from 8 to 16, 32, 64; …
   auto pairIndex = [](uint8_t from, uint8_t to) {
      // Each pair has the narrower kind first, and its position is the step from the first opcode
      // of the zext or sext family. From 8 to 32 bits is entry 5, so it lies five opcodes after
      // ZExt1_8. The order here must stay that of the opcodes.
      static const std::pair<uint8_t, uint8_t> pairs[] = {
         {Type::Int1, Type::Int8},   {Type::Int1, Type::Int16},  {Type::Int1, Type::Int32},  {Type::Int1, Type::Int64},
         {Type::Int8, Type::Int16},  {Type::Int8, Type::Int32},  {Type::Int8, Type::Int64},  {Type::Int16, Type::Int32},
         {Type::Int16, Type::Int64}, {Type::Int32, Type::Int64}};
      for (uint32_t i = 0; i < 10; ++i)
         if (pairs[i].first == from && pairs[i].second == to) return i;
      // Not reached for the calls below, since the table has all ten pairs of the five kinds and
      // the caller puts the narrower one first.
      return 0u;
   };
   runOnVMThread([&] {
      std::vector<int64_t> values = valuesOf<int64_t>();
      for (uint8_t from : kinds)
         for (uint8_t to : kinds) {
            if (from == to) continue;
            // Comparing the kinds works as a width test only while their numbers grow with their
            // width.
            bool widening = from < to;
            // A truncation is looked up with its kinds exchanged, because the table lists the
            // narrower kind first. From 32 to 8 bits gives index 5 again, which selects Trunc32_8
            // in the list below.
            uint32_t index = widening ? pairIndex(from, to) : pairIndex(to, from);
            std::vector<std::pair<const char*, VMOpcode>> opcodes;
            // Widening has two forms that differ once the top bit of the source is set: an 8-bit
            // -1 becomes 255 in 16 bits with zext and stays -1 with sext. Narrowing needs only
            // one.
            if (widening) {
               opcodes = {{"zext", familyMember(VMOpcode::ZExt1_8, index)}, {"sext", familyMember(VMOpcode::SExt1_8, index)}};
            } else {
               // The truncations in the same pair order, read from the wider side.
               static const VMOpcode truncations[] = {VMOpcode::Trunc8_1,  VMOpcode::Trunc16_1, VMOpcode::Trunc32_1,
                                                      VMOpcode::Trunc64_1, VMOpcode::Trunc16_8, VMOpcode::Trunc32_8,
                                                      VMOpcode::Trunc64_8, VMOpcode::Trunc32_16, VMOpcode::Trunc64_16,
                                                      VMOpcode::Trunc64_32};
               opcodes = {{"trunc", truncations[index]}};
            }
            for (auto [name, opcode] : opcodes) {
               UnitBuilder unit;
               IRCodegen& ir = unit.ir;
               Instruction instruction(opcode, bytesOf(from), bytesOf(to), false);
               for (int64_t value : values) {
                  IRValue source;
                  // The same 64-bit values serve every source kind, cut to its width: 257 is 1
                  // both as an 8-bit and as a 1-bit constant.
                  switch (from) {
                     case Type::Int1: source = ir.constInt1(value & 1); break;
                     case Type::Int8: source = ir.constInt8(static_cast<int8_t>(value)); break;
                     case Type::Int16: source = ir.constInt16(static_cast<int16_t>(value)); break;
                     case Type::Int32: source = ir.constInt32(static_cast<int32_t>(value)); break;
                     default: source = ir.constInt64(value);
                  }
                  std::string operation = name;
                  IRValue folded = operation == "zext"   ? ir.zext(source, to)
                                   : operation == "sext" ? ir.sext(source, to)
                                                         : ir.trunc(source, to);
                  ASSERT_TRUE(ir.isConstant(folded));
                  // A 1-bit operand still occupies a byte in the argument block, so it is reduced
                  // to 0 or 1 first. Wider kinds need no cast, as run copies only the low bytes of
                  // their size.
                  int64_t operand = from == Type::Int1 ? (value & 1) : value;
                  uint64_t vm = instruction.run<int64_t>(operand, 0);
                  // Only the bytes of the target kind are compared, so the bits above them in the
                  // returned value do not matter.
                  EXPECT_TRUE(sameResult(vm, foldedBits(ir, folded), to))
                     << name << " " << int(from) << "->" << int(to) << " of " << value << ": VM " << vm;
               }
            }
         }
      // The operands include NaN, the infinities and values far outside the target range, such as
      // 300.7 for 8 bits. C++ leaves these casts undefined, so the folder and the VM both need a
      // defined result, and it must be the same one.
      checkUnary<double>("fp2sint8", [](IRCodegen& ir, IRValue a) { return ir.fp2sint(a, Type::Int8); }, VMOpcode::F64ToSI8,
                         Type::Int8);
      checkUnary<double>("fp2sint16", [](IRCodegen& ir, IRValue a) { return ir.fp2sint(a, Type::Int16); },
                         VMOpcode::F64ToSI16, Type::Int16);
      checkUnary<double>("fp2sint32", [](IRCodegen& ir, IRValue a) { return ir.fp2sint(a, Type::Int32); },
                         VMOpcode::F64ToSI32, Type::Int32);
      checkUnary<double>("fp2sint64", [](IRCodegen& ir, IRValue a) { return ir.fp2sint(a, Type::Int64); },
                         VMOpcode::F64ToSI64, Type::Int64);
   });
}

TEST(VMFoldingAgreementTest, DoubleArithmeticFunctionsAndComparisons) {
   runOnVMThread([] {
      // The folder and the VM must agree to the last bit; there is no tolerance. The pairs include
      // infinities, subnormals and both zeros, so overflow, NaN results and the sign of zero are
      // compared as well.
      checkBinary<double>("fadd", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.fadd(a, b); }, VMOpcode::FAdd64);
      checkBinary<double>("fsub", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.fsub(a, b); }, VMOpcode::FSub64);
      checkBinary<double>("fmul", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.fmul(a, b); }, VMOpcode::FMul64);
      checkBinary<double>("fdiv", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.fdiv(a, b); }, VMOpcode::FDiv64);
      checkBinary<double>("frem", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.frem(a, b); }, VMOpcode::FRem64);
      // NaN is among the operands, which separates the ordered comparisons from the unordered
      // ones. With a NaN on either side, oeq, olt and ole are false, while uneq and ult are true.
      // The u in ult stands for unordered here, not for unsigned as in the integer comparison.
      checkBinary<double>("fcmpoeq", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.fcmpOeq(a, b); },
                          VMOpcode::FCmpOrdEq64);
      checkBinary<double>("fcmpuneq", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.fcmpUneq(a, b); },
                          VMOpcode::FCmpUnoNe64);
      checkBinary<double>("fcmpolt", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.fcmpOlt(a, b); },
                          VMOpcode::FCmpOrdLt64);
      checkBinary<double>("fcmpult", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.fcmpUlt(a, b); },
                          VMOpcode::FCmpUnoLt64);
      checkBinary<double>("fcmpole", [](IRCodegen& ir, IRValue a, IRValue b) { return ir.fcmpOle(a, b); },
                          VMOpcode::FCmpOrdLe64);
      // The results of exp, sin and cos are compared bit for bit too, so changing how the folder
      // or the VM computes one of them means changing the other as well. With the default rounding
      // mode nearbyint sends 2.5 to 2 and 3.5 to 4.
      const std::pair<const char*, std::pair<UnaryEmitter, VMOpcode>> unary[] = {
         {"fneg", {[](IRCodegen& ir, IRValue a) { return ir.fneg(a); }, VMOpcode::NegF64}},
         {"fexp", {[](IRCodegen& ir, IRValue a) { return ir.fexp(a); }, VMOpcode::Exp64}},
         {"ffloor", {[](IRCodegen& ir, IRValue a) { return ir.ffloor(a); }, VMOpcode::FloorF64}},
         {"fceil", {[](IRCodegen& ir, IRValue a) { return ir.fceil(a); }, VMOpcode::CeilF64}},
         {"ftrunc", {[](IRCodegen& ir, IRValue a) { return ir.ftrunc(a); }, VMOpcode::TruncF64}},
         {"fnearbyint", {[](IRCodegen& ir, IRValue a) { return ir.fnearbyint(a); }, VMOpcode::NearbyIntF64}},
         {"fcos", {[](IRCodegen& ir, IRValue a) { return ir.fcos(a); }, VMOpcode::CosF64}},
         {"fsin", {[](IRCodegen& ir, IRValue a) { return ir.fsin(a); }, VMOpcode::SinF64}},
      };
      for (const auto& [name, operation] : unary) checkUnary<double>(name, operation.first, operation.second, Type::Float64);
   });
}

}
