// The VM's data instructions on their edge values: memory access and addresses, shifts, division,
// long multiply-divide, overflow-checked arithmetic, bit operations, comparisons, conversions,
// double operations and atomics.
#include "IRTestSupport.hpp"
#include "VMTestSupport.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace norda::codegen;
using namespace norda::codegen::test;
using norda::codegen::ir::test::sqlstateOf;
using UInt128 = unsigned __int128;

namespace {

// Comparing with == cannot recognise this value, since NaN differs from itself. The tests below
// therefore check results with isnan, with the comparison opcodes or by their bit patterns.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The low half comes first, the same order in which Construct128 takes its source slots. The cast
// must come before the shift, because shifting a 64-bit value by 64 is undefined.
UInt128 make128(uint64_t low, uint64_t high) { return static_cast<UInt128>(high) << 64 | low; }

// Runs the body on a function of the pointer p (slot 16) and the 16-byte value v (slot 32) and
// returns the 16 bytes of slot 64, which start as 0xEE bytes.
std::array<uint8_t, 16> runOn(void* p, UInt128 v, std::vector<VMInstruction> body) {
   // A fresh code object per call means the body starts at instruction 2, behind the two constant
   // loads. Slots 48 to 63 and those from 80 up stay free as scratch space for the body.
   VMCodeObject code;
   uint32_t function = code.addFunction(256, {{8, 16}, {16, 32}});
   // The marker bytes show how wide a write to slot 64 was: whatever the body leaves alone comes
   // back as 0xEE. A 4-byte result, for example, leaves bytes 4 to 15 at 0xEE.
   code.append(VMInstruction::withLiteral(VMOpcode::CLoad64, 64, 0xEEEEEEEEEEEEEEEE));
   code.append(VMInstruction::withLiteral(VMOpcode::CLoad64, 72, 0xEEEEEEEEEEEEEEEE));
   for (const VMInstruction& instruction : body) code.append(instruction);
   code.append({VMOpcode::RetD128, 64});
   // The argument block is packed without padding: 8 bytes of pointer, then 16 bytes of v from
   // offset 8. This matches the sizes in addFunction's list, not the slot distances in the frame.
   uint8_t block[24];
   uint64_t pointer = reinterpret_cast<uintptr_t>(p);
   std::memcpy(block, &pointer, 8);
   std::memcpy(block + 8, &v, 16);
   std::array<uint8_t, 16> result{};
   // The lambda refers to locals of this function, so the run has to be over before the result is
   // returned.
   runOnVMThread([&] { code.run(function, result.data(), block); });
   return result;
}

// Instruction operands are unsigned 32-bit words, so a negative displacement or scale travels as
// its two's complement, -5 as 0xFFFFFFFB. The opcode has to sign-extend it before adding it to a
// 64-bit address.
uint32_t negative(int32_t value) { return static_cast<uint32_t>(value); }

TEST(VMInstructionTest, StoresWriteTheirWidthAtPointerPlusDisplacement) {
   const std::pair<VMOpcode, size_t> stores[] = {{VMOpcode::Store1, 1},  {VMOpcode::Store8, 1},  {VMOpcode::Store16, 2},
                                                 {VMOpcode::Store32, 4}, {VMOpcode::Store64, 8}, {VMOpcode::Store128, 16}};
   for (auto [opcode, bytes] : stores)
      for (int32_t displacement : {-5, 0, 3}) {
         uint8_t memory[64];
         std::memset(memory, 0, sizeof(memory));
         // The value's bytes count up from 1 in memory order, so byte k of a store holds k + 1. A
         // misplaced, reordered or overlong write thus shows up as a wrong number.
         runOn(memory + 32, make128(0x0807060504030201, 0x100F0E0D0C0B0A09), {{opcode, 16, 32, negative(displacement)}});
         for (int i = 0; i < 64; ++i) {
            // k is the offset from the first stored byte. With displacement -5 the store begins at
            // memory[27], where k is 0 and the expected byte is 1; bytes outside the width must
            // still be 0.
            int k = i - 32 - displacement;
            EXPECT_EQ(memory[i], k >= 0 && k < static_cast<int>(bytes) ? k + 1 : 0) << opcode << " " << i;
         }
      }
}

TEST(VMInstructionTest, LoadsReadTheirWidthAndTheAtomicOneBitLoadKeepsTheLowBit) {
   uint8_t memory[32];
   // The values run from 0xF0 and wrap to 0x00 at index 16, so the 16-byte load from index 8 sees
   // bytes from both sides of the wrap.
   for (int i = 0; i < 32; ++i) memory[i] = static_cast<uint8_t>(0xF0 + i);
   // With all eight bits set, this byte separates a load that copies it whole from one that masks
   // it to the low bit.
   memory[8] = 0xFF;
   // AtomicLoad1 is absent from this table because it does not copy the byte unchanged; it has its
   // own check at the end.
   const std::pair<VMOpcode, size_t> loads[] = {{VMOpcode::Load1, 1},  {VMOpcode::Load8, 1},  {VMOpcode::Load16, 2},
                                                {VMOpcode::Load32, 4}, {VMOpcode::Load64, 8}, {VMOpcode::Load128, 16},
                                                {VMOpcode::AtomicLoad8, 1}, {VMOpcode::AtomicLoad16, 2},
                                                {VMOpcode::AtomicLoad32, 4}, {VMOpcode::AtomicLoad64, 8}};
   for (auto [opcode, bytes] : loads) {
      // The pointer is 16 bytes into the buffer and the displacement -8, so reading starts at
      // memory[8]. Beyond the width, the slot must keep its 0xEE filling.
      auto result = runOn(memory + 16, 0, {{opcode, 64, 16, negative(-8)}});
      for (size_t i = 0; i < 16; ++i) EXPECT_EQ(result[i], i < bytes ? memory[8 + i] : 0xEE) << opcode << " " << i;
   }
   // The plain one-bit load passes 0xFF through, while the atomic one reduces the same byte to 1.
   // Code that uses a Load1 result cannot count on the upper seven bits being clear.
   EXPECT_EQ(runOn(memory + 16, 0, {{VMOpcode::Load1, 64, 16, negative(-8)}})[0], 0xFF);
   EXPECT_EQ(runOn(memory + 16, 0, {{VMOpcode::AtomicLoad1, 64, 16, negative(-8)}})[0], 1);
}

TEST(VMInstructionTest, AtomicStoresWriteTheirWidth) {
   const std::pair<VMOpcode, size_t> stores[] = {{VMOpcode::AtomicStore1, 1}, {VMOpcode::AtomicStore8, 1},
                                                 {VMOpcode::AtomicStore16, 2}, {VMOpcode::AtomicStore32, 4},
                                                 {VMOpcode::AtomicStore64, 8}};
   for (auto [opcode, bytes] : stores) {
      // The alignment makes offset 8 a multiple of 8, which suits the widest atomic store in the
      // table.
      alignas(16) uint8_t memory[32] = {};
      runOn(memory, make128(0x0807060504030201, 0), {{opcode, 16, 32, 8}});
      // The stored bytes are 1, 2, 3 and so on from memory[8], hence i - 7. The zeros around them
      // show that nothing beyond the width was written.
      for (size_t i = 0; i < 32; ++i) EXPECT_EQ(memory[i], i >= 8 && i < 8 + bytes ? i - 7 : 0) << opcode << " " << i;
   }
}

// The index slot is read as a signed 32- or 64-bit value, the scale sign-extended.
TEST(VMInstructionTest, IndexedAccessesScaleASignedIndex) {
   // The pointer passed in is &memory[4], the middle of the array, so that negative offsets stay
   // inside it.
   uint64_t memory[8] = {};
   // The index -2 as both widths: 32 bits of 0xFFFFFFFE, and all 64 bits.
   UInt128 index = make128(~uint64_t{1}, 0);
   // CLoad64 takes its constant as two words, the low one first. The store then goes to &memory[4]
   // + (-2 × 8), which is memory[2].
   runOn(&memory[4], index, {{VMOpcode::CLoad64, 48, 0, 0x12345678, 0x9ABCDEF0}, {VMOpcode::Store64Ind64, 16, 48, 32, 8}});
   EXPECT_EQ(memory[2], 0x9ABCDEF012345678u);
   // Only the low 32 bits of the index slot are set. Read as a signed 32-bit value this is -1 and
   // the byte lands in memory[3]; read as 64 bits it would be 4294967295.
   runOn(&memory[4], make128(0xFFFFFFFF, 0), {{VMOpcode::CLoad8, 48, 0x5A}, {VMOpcode::Store8Ind32, 16, 48, 32, 8}});
   EXPECT_EQ(memory[3], 0x5Au);
   // A negative scale walks backwards: index 1 × scale -16.
   auto loaded = runOn(&memory[4], 1, {{VMOpcode::Load64Ind32, 64, 16, 32, negative(-16)}});
   EXPECT_EQ(slotValue<uint64_t>(loaded.data()), memory[2]);
   // Index -2 with scale 8 reaches memory[2] again, and the 16-byte load brings memory[3] along as
   // its upper half.
   loaded = runOn(&memory[4], index, {{VMOpcode::Load128Ind64, 64, 16, 32, 8}});
   EXPECT_EQ(slotValue<uint64_t>(loaded.data()), memory[2]);
   EXPECT_EQ(slotValue<uint64_t>(loaded.data() + 8), memory[3]);
}

TEST(VMInstructionTest, AddressArithmeticIsSixtyFourBitAndSignExtendsItsOperands) {
   char base[1];
   // The body comes by value because the helper appends to it: results are computed in slot 48 and
   // then moved to slot 64, where runOn returns them.
   auto address = [&](std::vector<VMInstruction> body) {
      body.push_back({VMOpcode::Copy64, 64, 48});
      return slotValue<uint64_t>(runOn(base, make128(~uint64_t{2}, 0), body).data());
   };
   // The expected values are computed on integers, since the addresses lie outside the one-byte
   // array. They are only compared and not dereferenced.
   uint64_t p = reinterpret_cast<uintptr_t>(base);
   EXPECT_EQ(address({{VMOpcode::Gep, 48, 16, negative(-24)}}), p - 24);
   // The index slot holds -3 (32 and 64 bits).
   EXPECT_EQ(address({{VMOpcode::Gep32, 48, 16, 32, 4}}), p - 12);
   // Two negative factors give a positive offset: -3 × -2 = 6.
   EXPECT_EQ(address({{VMOpcode::Gep64, 48, 16, 32, negative(-2)}}), p + 6);
}

TEST(VMInstructionTest, ConstantsCopiesAndPointersIntoTheFrameAndTheGlobals) {
   // Constants wider than the opcode are cut to their low bits. The 16-bit load starts at the odd
   // slot 65, directly behind the byte written before it, so byte 3 is the first one left
   // untouched.
   auto result = runOn(nullptr, 0, {{VMOpcode::CLoad8, 64, 0x1FF}, {VMOpcode::CLoad16, 65, 0x12345}});
   EXPECT_EQ(result[0], 0xFF);
   EXPECT_EQ(slotValue<uint16_t>(result.data() + 1), 0x2345);
   EXPECT_EQ(result[3], 0xEE);
   // After the copy, slot 80 holds the low half and slot 88 the high half. Construct128 takes 88
   // as the low and 80 as the high source, which swaps the halves.
   result = runOn(nullptr, make128(0x1111, 0x2222),
                  {{VMOpcode::Copy128, 80, 32}, {VMOpcode::Construct128, 64, 88, 80}});
   EXPECT_EQ(slotValue<UInt128>(result.data()), make128(0x2222, 0x1111));
   // A store through regptr lands in the frame's own slot.
   result = runOn(nullptr, 7, {{VMOpcode::RegPtr, 48, 64}, {VMOpcode::Store32, 48, 32, 4}});
   EXPECT_EQ(slotValue<uint32_t>(result.data() + 4), 7u);
   EXPECT_EQ(result[0], 0xEE);

   VMCodeObject code;
   const uint64_t value = 0xDEADBEEFCAFEF00D;
   // The returned offset is what ConstPtr turns into an address at run time. The function has no
   // parameters, so it is run with a null argument block.
   uint32_t offset = code.addGlobal(&value, 8, 8);
   uint32_t function = code.addFunction(64, {});
   code.append({VMOpcode::ConstPtr, 16, offset});
   code.append({VMOpcode::Load64, 24, 16, 0});
   code.append({VMOpcode::RetI64, 24});
   uint64_t loaded = 0;
   runOnVMThread([&] { code.run(function, &loaded, nullptr); });
   EXPECT_EQ(loaded, value);
}

TEST(VMInstructionTest, MemcpyAndMemsetTouchNothingForLengthZero) {
   char target[8] = "abcdefg";
   const char source[8] = "1234567";
   // The length is the 64-bit slot 32; a null pointer with length 0 is never touched.
   runOn(target, 5, {{VMOpcode::CLoad64, 48, 0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(source)),
                      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(source) >> 32)},
                     {VMOpcode::Memcpy, 16, 48, 32}});
   EXPECT_STREQ(target, "12345fg");
   // This continues on the buffer changed above: two bytes of "12345fg" become 'z' and the rest
   // stays.
   runOn(target, 2, {{VMOpcode::CLoad8, 48, 'z'}, {VMOpcode::Memset, 16, 48, 32}});
   EXPECT_STREQ(target, "zz345fg");
   // There is no result to compare here; the check is that the run returns although the target is
   // null.
   runOn(nullptr, 0, {{VMOpcode::Memcpy, 16, 16, 32}, {VMOpcode::Memset, 16, 48, 32}});
}

TEST(VMInstructionTest, AtomicsReturnTheOldValueAndCompareExchangeTellsSuccess) {
   // The calls below build on each other: each one starts from the value its predecessor left
   // here, so their order matters.
   alignas(8) uint64_t memory = 5;
   auto result = runOn(&memory, 3, {{VMOpcode::AtomicRmwAdd32SeqCst, 64, 16, 32}});
   EXPECT_EQ(memory, 8u);
   EXPECT_EQ(slotValue<uint32_t>(result.data()), 5u);
   EXPECT_EQ(result[4], 0xEE);
   // 8 + 0xFF is 0x107, and the 8-bit addition keeps 7. The carry must not reach the next byte,
   // which the comparison of the whole 64-bit word would reveal.
   result = runOn(&memory, 0xFF, {{VMOpcode::AtomicRmwAdd8SeqCst, 64, 16, 32}});
   EXPECT_EQ(memory, 7u);
   result = runOn(&memory, 99, {{VMOpcode::AtomicRmwXchg32SeqCst, 64, 16, 32}});
   EXPECT_EQ(slotValue<uint32_t>(result.data()), 7u);
   EXPECT_EQ(memory, 99u);
   // Expected value at 32, desired at 40.
   result = runOn(&memory, make128(98, 1), {{VMOpcode::AtomicCmpXchg64StrongSeqSeq, 64, 16, 32, 40}});
   EXPECT_EQ(result[0], 0);
   EXPECT_EQ(memory, 99u);
   result = runOn(&memory, make128(99, 1), {{VMOpcode::AtomicCmpXchg64StrongSeqSeq, 64, 16, 32, 40}});
   EXPECT_EQ(result[0], 1);
   EXPECT_EQ(memory, 1u);
   result = runOn(&memory, make128(1, 0x1234), {{VMOpcode::AtomicCmpXchg16StrongSeqSeq, 64, 16, 32, 40}});
   EXPECT_EQ(result[0], 1);
   EXPECT_EQ(memory, 0x1234u);
}

TEST(VMInstructionTest, ShiftsTakeTheCountModuloThirtyTwoOrSixtyFourFromItsLowByte) {
   runOnVMThread([] {
      // Narrow types do not reduce the count to their own width: 8 stays 8 and shifts the bit out
      // of the byte, while 33 becomes 1 and gives 2.
      EXPECT_EQ(evaluate<int8_t>(VMOpcode::Shl8, int8_t{1}, int8_t{8}), 0);
      EXPECT_EQ(evaluate<int8_t>(VMOpcode::Shl8, int8_t{1}, int8_t{33}), 2);
      // The count 20 is larger than the width, so the arithmetic shift leaves only copies of the
      // sign bit. The logical shift below treats -128 as 128, and 128 >> 7 is 1.
      EXPECT_EQ(evaluate<int8_t>(VMOpcode::AShr8, int8_t{-128}, int8_t{20}), -1);
      EXPECT_EQ(evaluate<int8_t>(VMOpcode::LShr8, int8_t{-128}, int8_t{7}), 1);
      EXPECT_EQ(evaluate<uint32_t>(VMOpcode::LShr32, 0x80000001u, 32u), 0x80000001u);
      EXPECT_EQ(evaluate<int16_t>(VMOpcode::Shl16, int16_t{3}, int16_t{257}), 6);
      EXPECT_EQ(evaluate<int64_t>(VMOpcode::AShr64, int64_t{-16}, int64_t{66}), -4);
      // The count 320 has the low byte 64, which modulo 64 is 0, so the value comes back
      // unchanged.
      EXPECT_EQ(evaluate<uint64_t>(VMOpcode::Shl64, uint64_t{1}, uint64_t{64 + 256}), 1u);
      UInt128 value = make128(0x0123456789ABCDEF, 0xFEDCBA9876543210);
      // At 128 bits the count is reduced modulo 128: 64, 68 and 124 act in full, while 129 acts as
      // 1. Shifting by 64 moves the low half into the high one.
      EXPECT_TRUE(evaluate<UInt128>(VMOpcode::Shl128, value, UInt128{64}) == make128(0, 0x0123456789ABCDEF));
      EXPECT_TRUE(evaluate<UInt128>(VMOpcode::LShr128, value, UInt128{68}) == make128(0x0FEDCBA987654321, 0));
      EXPECT_TRUE(evaluate<UInt128>(VMOpcode::AShr128, value, UInt128{124}) == ~UInt128{0});
      EXPECT_TRUE(evaluate<UInt128>(VMOpcode::Shl128, value, UInt128{129}) == value << 1);
   });
}

TEST(VMInstructionTest, SignedDivisionOfTheMinimumByMinusOneIsTheMinimumAtEveryWidth) {
   runOnVMThread([] {
      // The true quotient 128 does not fit in a signed byte and wraps to -128. In C++ the same
      // overflow is undefined for int and wider types, and the x86 division instruction traps on
      // it, so these operands need a case of their own.
      EXPECT_EQ(evaluate<int8_t>(VMOpcode::SDiv8, int8_t{-128}, int8_t{-1}), -128);
      EXPECT_EQ(evaluate<int8_t>(VMOpcode::SRem8, int8_t{-128}, int8_t{-1}), 0);
      EXPECT_EQ(evaluate<int16_t>(VMOpcode::SDiv16, int16_t{-32768}, int16_t{-1}), -32768);
      EXPECT_EQ(evaluate<int32_t>(VMOpcode::SDiv32, INT32_MIN, -1), INT32_MIN);
      EXPECT_EQ(evaluate<int32_t>(VMOpcode::SRem32, INT32_MIN, -1), 0);
      EXPECT_EQ(evaluate<int64_t>(VMOpcode::SDiv64, INT64_MIN, int64_t{-1}), INT64_MIN);
      EXPECT_EQ(evaluate<int64_t>(VMOpcode::SRem64, INT64_MIN, int64_t{-1}), 0);
      UInt128 minimum = UInt128{1} << 127;
      EXPECT_TRUE(evaluate<UInt128>(VMOpcode::SDiv128, minimum, ~UInt128{0}) == minimum);
      EXPECT_TRUE(evaluate<UInt128>(VMOpcode::SRem128, minimum, ~UInt128{0}) == 0);
      // Division truncates towards zero and the remainder takes the dividend's sign: -7 = -3 × 2 -
      // 1.
      EXPECT_EQ(evaluate<int32_t>(VMOpcode::SDiv32, -7, 2), -3);
      EXPECT_EQ(evaluate<int32_t>(VMOpcode::SRem32, -7, 2), -1);
      EXPECT_TRUE(evaluate<UInt128>(VMOpcode::SDiv128, UInt128{0} - 7, UInt128{2}) == UInt128{0} - 3);
      // 2^128 ends in the digit 6, so 2^128 - 1 leaves 5. Read as signed, the same bits would be
      // -1.
      EXPECT_TRUE(evaluate<UInt128>(VMOpcode::URem128, ~UInt128{0}, UInt128{10}) == 5);
   });
}

TEST(VMInstructionTest, EveryDivisionByZeroRaisesTheDivisionError) {
   const VMOpcode families[] = {VMOpcode::UDiv8, VMOpcode::SDiv8, VMOpcode::URem8, VMOpcode::SRem8};
   runOnVMThread([&] {
      for (VMOpcode family : families)
         for (uint32_t width = 0; width < 5; ++width) {
            // Four families at five widths give twenty opcodes. The 16-byte operands serve the
            // narrower ones too, because in little-endian order their low bytes hold the same 5
            // and 0.
            VMOpcode opcode = familyMember(family, width);
            // 22012 is the SQLSTATE for division by zero. The error is caught within the VM
            // thread's lambda, so the loop goes on with the next opcode.
            EXPECT_EQ(sqlstateOf([&] { evaluate<UInt128>(opcode, UInt128{5}, UInt128{0}); }), "22012") << opcode;
         }
      EXPECT_EQ(sqlstateOf([&] { evaluate<int64_t>(VMOpcode::LongMulDiv, int64_t{1}, int64_t{2}, int64_t{0}); }),
                "22012");
   });
}

TEST(VMInstructionTest, LongMultiplyDivideKeepsTheWholeProduct) {
   runOnVMThread([] {
      // The product 2^64 exceeds 64 bits, yet the quotient 2^61 fits. Multiplying in 64 bits first
      // would give 0.
      EXPECT_EQ(evaluate<int64_t>(VMOpcode::LongMulDiv, int64_t{1} << 62, int64_t{4}, int64_t{8}), int64_t{1} << 61);
      EXPECT_EQ(evaluate<int64_t>(VMOpcode::LongMulDiv, int64_t{-7}, int64_t{3}, int64_t{2}), -10);
      // A quotient that does not fit is wrapped without an error: 2^64 - 2 becomes -2. The
      // branching form tested below reports this case instead.
      EXPECT_EQ(evaluate<int64_t>(VMOpcode::LongMulDiv, INT64_MAX, int64_t{2}, int64_t{1}), -2);
   });
}

// longmuldivbr and the overflow branches: the result at 64, then 1 at 80 on the continue target
// or 2 on the overflow target.
struct BranchResult {
   // Widened from the operand type, so the sign follows that type: 0xFFFFFFFF from uint32_t is
   // 4294967295 here, not -1.
   int64_t value;
   int32_t target;
};
// Builds a small function around one branching opcode. T must have the opcode's operand width,
// because it sets the size of the arguments and how many result bytes are read back.
template <class T>
BranchResult runBranching(VMOpcode opcode, std::vector<T> operands) {
   VMCodeObject code;
   std::vector<VMArgument> arguments;
   std::vector<uint32_t> slots;
   for (size_t i = 0; i < operands.size(); ++i) {
      // Operands lie packed in the argument block but 8 bytes apart in the frame: 16, 24 and 32.
      arguments.push_back({sizeof(T), static_cast<uint32_t>(16 + 8 * i)});
      slots.push_back(16 + 8 * i);
   }
   uint32_t list = code.addOperandList(slots);
   uint32_t function = code.addFunction(96, arguments);
   code.append({VMOpcode::Copy64, 64, 0});
   // The targets are instruction indices: 2 to continue, 4 on overflow. Both paths meet at index
   // 5, so inserting an instruction in this sequence means renumbering these targets and the one
   // of Br.
   code.append({opcode, 64, 2, 4, list});
   code.append({VMOpcode::CLoad32, 80, 1});
   code.append({VMOpcode::Br, 5});
   code.append({VMOpcode::CLoad32, 80, 2});
   // One 16-byte return carries both answers, the result in the low word and the path marker in
   // the high word.
   code.append({VMOpcode::Construct128, 64, 64, 80});
   code.append({VMOpcode::RetD128, 64});
   std::vector<uint8_t> block(operands.size() * sizeof(T));
   std::memcpy(block.data(), operands.data(), block.size());
   BranchResult result{};
   uint64_t words[2];
   runOnVMThread([&] { code.run(function, words, block.data()); });
   T value;
   std::memcpy(&value, &words[0], sizeof(T));
   result.value = static_cast<int64_t>(value);
   // CLoad32 sets only four bytes of slot 80, so the narrowing drops the upper half of the word,
   // which has no defined meaning here.
   result.target = static_cast<int32_t>(words[1]);
   return result;
}

TEST(VMInstructionTest, LongMultiplyDivideBranchesOnAQuotientThatDoesNotFit) {
   auto fits = runBranching<int64_t>(VMOpcode::LongMulDivBr, {int64_t{1} << 62, 4, 8});
   EXPECT_EQ(fits.value, int64_t{1} << 61);
   EXPECT_EQ(fits.target, 1);
   auto wrapped = runBranching<int64_t>(VMOpcode::LongMulDivBr, {INT64_MAX, 2, 1});
   EXPECT_EQ(wrapped.value, -2);
   EXPECT_EQ(wrapped.target, 2);
   // Dividing by -1 gives 2^63, one more than INT64_MAX. The next case gives 2^65, which does not
   // even fit in 64 unsigned bits.
   EXPECT_EQ(runBranching<int64_t>(VMOpcode::LongMulDivBr, {1, INT64_MIN, -1}).target, 2);
   EXPECT_EQ(runBranching<int64_t>(VMOpcode::LongMulDivBr, {int64_t{1} << 62, 8, 1}).target, 2);
   // A zero divisor raises the error and does not take the overflow branch. Here the exception
   // also has to pass from the VM thread to the caller, since sqlstateOf stands outside the run.
   EXPECT_EQ(sqlstateOf([] { runBranching<int64_t>(VMOpcode::LongMulDivBr, {1, 2, 0}); }), "22012");
}

TEST(VMInstructionTest, OverflowBranchesWriteTheWrappedResultAndBranchOnOverflow) {
   // 200 + 100 = 300 wraps to 300 - 256 = 44, and the wrapped value is written although the
   // overflow branch is taken.
   auto u8 = runBranching<uint8_t>(VMOpcode::UAddBranch8, {200, 100});
   EXPECT_EQ(u8.value, 44);
   EXPECT_EQ(u8.target, 2);
   auto u32 = runBranching<uint32_t>(VMOpcode::USubBranch32, {1, 2});
   EXPECT_EQ(u32.value, 0xFFFFFFFF);
   EXPECT_EQ(u32.target, 2);
   auto s16 = runBranching<int16_t>(VMOpcode::SMulBranch16, {256, 256});
   EXPECT_EQ(s16.value, 0);
   EXPECT_EQ(s16.target, 2);
   // 256 × 127 = 32512 is still below 32767, whereas 256 × 256 = 65536 above wraps to 0.
   auto fits = runBranching<int16_t>(VMOpcode::SMulBranch16, {256, 127});
   EXPECT_EQ(fits.value, 32512);
   EXPECT_EQ(fits.target, 1);
   EXPECT_EQ(runBranching<int64_t>(VMOpcode::SAddBranch64, {INT64_MAX, 1}).target, 2);
   EXPECT_EQ(runBranching<int64_t>(VMOpcode::SSubBranch64, {INT64_MIN, 1}).target, 2);
   // -127 is still in the signed byte range. Likewise 255 × 257 below is exactly 65535, the
   // largest unsigned 16-bit value.
   EXPECT_EQ(runBranching<int8_t>(VMOpcode::SSubBranch8, {-100, 27}).target, 1);
   EXPECT_EQ(runBranching<uint64_t>(VMOpcode::UMulBranch64, {uint64_t{1} << 32, uint64_t{1} << 32}).target, 2);
   EXPECT_EQ(runBranching<uint16_t>(VMOpcode::UMulBranch16, {255, 257}).target, 1);
}

TEST(VMInstructionTest, OverflowFlagsAgreeWithTheBranches) {
   auto flagged = [](VMOpcode opcode, uint64_t x, uint64_t y, uint32_t bytes) {
      VMCodeObject code;
      uint32_t function = code.addFunction(96, {{bytes, 16}, {bytes, 32}});
      // Slots 64 and 72 are cleared from the zero constant at slot 0, because the opcode writes
      // only its own width and the comparison below looks at whole 64-bit words.
      code.append({VMOpcode::Copy64, 64, 0});
      code.append({VMOpcode::Copy64, 72, 0});
      // Operands are the result slot, the two inputs and the slot of the flag. RetD128 then
      // returns result and flag together, as they are neighbours.
      code.append({opcode, 64, 16, 32, 72});
      code.append({VMOpcode::RetD128, 64});
      uint8_t block[16];
      std::memcpy(block, &x, bytes);
      std::memcpy(block + bytes, &y, bytes);
      uint64_t words[2];
      runOnVMThread([&] { code.run(function, words, block); });
      return std::pair{words[0], words[1]};
   };
   EXPECT_EQ(flagged(VMOpcode::UAdd8Overflow, 200, 100, 1), std::pair(uint64_t{44}, uint64_t{1}));
   EXPECT_EQ(flagged(VMOpcode::USub32Overflow, 1, 2, 4), std::pair(uint64_t{0xFFFFFFFF}, uint64_t{1}));
   EXPECT_EQ(flagged(VMOpcode::SMul16Overflow, 256, 127, 2), std::pair(uint64_t{32512}, uint64_t{0}));
   EXPECT_EQ(flagged(VMOpcode::SAdd32Overflow, 0x7FFFFFFF, 1, 4), std::pair(uint64_t{0x80000000}, uint64_t{1}));
   EXPECT_EQ(flagged(VMOpcode::UMul64Overflow, ~uint64_t{0}, 1, 8), std::pair(~uint64_t{0}, uint64_t{0}));
   // 0x80 is -128 as a signed byte; subtracting 1 gives -129, which wraps to 0x7F with the flag
   // set.
   EXPECT_EQ(flagged(VMOpcode::SSub8Overflow, 0x80, 1, 1), std::pair(uint64_t{0x7F}, uint64_t{1}));
}

TEST(VMInstructionTest, BitOperationsComparisonsAndConversionsOnTheirEdges) {
   runOnVMThread([] {
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::ICmpEq1, uint8_t{1}, uint8_t{1}), 1);
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::ICmpNe1, uint8_t{1}, uint8_t{0}), 1);
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::BitNot1, uint8_t{1}), 0);
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::ICmpUlt1, uint8_t{0}, uint8_t{1}), 1);
      // The operands differ only in the high half, so a comparison of the low 64 bits alone would
      // fail here.
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::ICmpEq128, make128(1, 2), make128(1, 3)), 0);
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::ICmpNe128, make128(1, 2), make128(1, 3)), 1);
      // The same bits are compared twice: signed, -1 is below 0; unsigned, it is the largest
      // value.
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::ICmpSlt64, int64_t{-1}, int64_t{0}), 1);
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::ICmpUlt64, int64_t{-1}, int64_t{0}), 0);
      // A set one-bit value is widened by repeating its only bit, giving all ones, while ZExt1_32
      // below gives plain 1.
      EXPECT_EQ(evaluate<int64_t>(VMOpcode::SExt1_64, uint8_t{1}), -1);
      EXPECT_EQ(evaluate<int8_t>(VMOpcode::SExt1_8, uint8_t{0}), 0);
      // Truncation to one bit keeps the lowest bit and is no test for non-zero: 6 is binary 110
      // and gives 0.
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::Trunc64_1, uint64_t{6}), 0);
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::Trunc16_1, uint16_t{0x101}), 1);
      EXPECT_EQ(evaluate<uint32_t>(VMOpcode::ZExt1_32, uint8_t{1}), 1u);
      EXPECT_EQ(evaluate<int16_t>(VMOpcode::BSwap16, int16_t{0x1234}), 0x3412);
      EXPECT_EQ(evaluate<int8_t>(VMOpcode::BSwap8, int8_t{0x12}), 0x12);
      EXPECT_EQ(evaluate<int32_t>(VMOpcode::Ctlz32, int32_t{1}), 31);
      // Zero has no set bit, so the count is the full width. The GCC and Clang builtin leaves this
      // input undefined, so it needs separate handling.
      EXPECT_EQ(evaluate<int64_t>(VMOpcode::Ctlz64, int64_t{0}), 64);
      EXPECT_EQ(evaluate<int8_t>(VMOpcode::Neg8, int8_t{-128}), -128);
      // Only the top bit is set, and in the next line only bit 8, so a test that looked at just
      // the low part would take either value for zero.
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::IsZero64, uint64_t{1} << 63), 0);
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::IsNotZero16, uint16_t{0x100}), 1);
      EXPECT_EQ(evaluate<uint64_t>(VMOpcode::Crc32, uint64_t{0}, uint64_t{0}), 0u);
      // Only the low 32 bits of the running CRC count.
      EXPECT_EQ(evaluate<uint64_t>(VMOpcode::Crc32, uint64_t{0xFFFFFFFF00000000}, uint64_t{0}), 0u);
      // 2^64 × 2^64 = 2^128 wraps to 0. The next two lines check that carry and borrow cross
      // between the halves.
      EXPECT_TRUE(evaluate<UInt128>(VMOpcode::Mul128, make128(0, 1), make128(0, 1)) == 0);
      EXPECT_TRUE(evaluate<UInt128>(VMOpcode::Add128, make128(~uint64_t{0}, 0), UInt128{1}) == make128(0, 1));
      EXPECT_TRUE(evaluate<UInt128>(VMOpcode::Sub128, UInt128{0}, UInt128{1}) == ~UInt128{0});
   });
}

// Conversions to integers truncate and reduce modulo 2^64, then keep the low bits; NaN and the
// infinities give 0.
TEST(VMInstructionTest, DoubleToIntegerConversionsFollowTheRunTimeContract) {
   runOnVMThread([] {
      // 300.7 truncates to 300, and 300 - 256 = 44. A plain C++ cast of a double outside the
      // target's range is undefined, so the reduction has to be done explicitly.
      EXPECT_EQ(evaluate<int8_t>(VMOpcode::F64ToSI8, 300.7), 44);
      // 10^10 modulo 65536 is 58368, which as a signed 16-bit value is 58368 - 65536 = -7168.
      EXPECT_EQ(evaluate<int16_t>(VMOpcode::F64ToSI16, 1e10), -7168);
      EXPECT_EQ(evaluate<int32_t>(VMOpcode::F64ToSI32, 3e9), -1294967296);
      EXPECT_EQ(evaluate<int32_t>(VMOpcode::F64ToSI32, -3e9), 1294967296);
      EXPECT_EQ(evaluate<int32_t>(VMOpcode::F64ToSI32, nan), 0);
      EXPECT_EQ(evaluate<int64_t>(VMOpcode::F64ToSI64, -0.9), 0);
      // 1e19 lies between 2^63 and 2^64, so the expected value is the unsigned number
      // reinterpreted as signed.
      EXPECT_EQ(evaluate<int64_t>(VMOpcode::F64ToSI64, 1e19), static_cast<int64_t>(10000000000000000000u));
      EXPECT_EQ(evaluate<int64_t>(VMOpcode::F64ToSI64, -inf), 0);
      // 2^53 + 1 lies halfway between two doubles and rounds to the even one, 2^53.
      EXPECT_EQ(evaluate<double>(VMOpcode::SI64ToF64, int64_t{(1ll << 53) + 1}), 9007199254740992.0);
      EXPECT_EQ(evaluate<double>(VMOpcode::SI8ToF64, int8_t{-128}), -128.0);
   });
}

TEST(VMInstructionTest, DoubleOperationsKeepNaNInfinitiesAndSignedZeros) {
   runOnVMThread([] {
      double negativeZero = evaluate<double>(VMOpcode::NegF64, 0.0);
      // Equality holds for both zeros, so the sign bit needs the separate check that follows.
      // Computing 0.0 - x instead of flipping the sign would give +0.0.
      EXPECT_EQ(negativeZero, 0.0);
      EXPECT_TRUE(std::signbit(negativeZero));
      // The low bits give the NaN a payload. Negation may flip only bit 63 and must keep the
      // payload, which is visible only when the bits are compared.
      uint64_t nanBits = std::bit_cast<uint64_t>(nan) | 5;
      EXPECT_EQ(std::bit_cast<uint64_t>(evaluate<double>(VMOpcode::NegF64, std::bit_cast<double>(nanBits))),
                nanBits ^ (uint64_t{1} << 63));
      EXPECT_TRUE(std::isnan(evaluate<double>(VMOpcode::SqrtF64, -1.0)));
      // Halves go to the even neighbour: 2.5 down to 2 and 3.5 up to 4.
      EXPECT_EQ(evaluate<double>(VMOpcode::NearbyIntF64, 2.5), 2.0);
      EXPECT_EQ(evaluate<double>(VMOpcode::NearbyIntF64, 3.5), 4.0);
      EXPECT_TRUE(std::signbit(evaluate<double>(VMOpcode::TruncF64, -0.5)));
      EXPECT_EQ(evaluate<double>(VMOpcode::FloorF64, -inf), -inf);
      EXPECT_TRUE(std::isnan(evaluate<double>(VMOpcode::FRem64, 1.0, 0.0)));
      // The remainder follows the sign of the dividend, as fmod does: -7 = -3 × 2 - 1.
      EXPECT_EQ(evaluate<double>(VMOpcode::FRem64, -7.0, 2.0), -1.0);
      EXPECT_EQ(evaluate<double>(VMOpcode::FDiv64, 1.0, -0.0), -inf);
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::IsNanF64, nan), 1);
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::IsNanF64, inf), 0);
      // The Uno comparisons are true as soon as an operand is NaN, the Ord ones false. Without a
      // NaN both compare as usual, so the last line gives 0 for 2.0 < 1.0.
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::FCmpUnoNe64, nan, nan), 1);
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::FCmpOrdEq64, nan, nan), 0);
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::FCmpOrdEq64, 0.0, -0.0), 1);
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::FCmpUnoLe64, nan, 1.0), 1);
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::FCmpOrdLe64, nan, 1.0), 0);
      EXPECT_EQ(evaluate<uint8_t>(VMOpcode::FCmpUnoLt64, 2.0, 1.0), 0);
   });
}

}
