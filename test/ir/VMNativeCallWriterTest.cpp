// Tests of the operand forms of native-call instructions and of the thunks' argument blocks.
#include "infra/util/RuntimeException.hpp"
#include "ir/TrampolineRegistry.hpp"
#include "ir/VMNativeCallMarshalling.hpp"
#include "ir/VMNativeCallWriter.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using enum CallTypeCode;

VMOpcode opcodeNamed(const std::string& name) {
   for (uint32_t opcode = vmFirstNativeCallOpcode; opcode < vmOpcodeCount; ++opcode)
      if (name == getVMOpcodeName(opcode)) return static_cast<VMOpcode>(opcode);
   throw std::logic_error("no opcode " + name);
}

std::vector<uint32_t> listAt(const VMCodeObject& code, uint32_t offset, size_t entries) {
   std::vector<uint32_t> list(entries);
   std::memcpy(list.data(), code.globals() + offset, 4 * entries);
   return list;
}

TEST(VMNativeCallWriterTest, UpToTwoValuesGoIntoAAndBAndMoreIntoAnOperandList) {
   VMCodeObject code;
   int callee = 0;
   uint64_t address = reinterpret_cast<uintptr_t>(&callee);
   const uint32_t two[] = {16, 24};
   const uint32_t three[] = {16, 24, 32};
   const uint32_t none[1] = {};

   VMInstruction doubles = code.instructions[appendExternalCall(code, opcodeNamed("call_vf64f64"), 0, two, &callee)];
   EXPECT_EQ(doubles.a, 16u);
   EXPECT_EQ(doubles.b, 24u);
   EXPECT_EQ(doubles.literal(), address);

   VMInstruction listed = code.instructions[appendExternalCall(code, opcodeNamed("call_vpps16"), 0, three, &callee)];
   EXPECT_EQ(listAt(code, listed.a, 3), (std::vector<uint32_t>{16, 24, 32}));
   EXPECT_EQ(listed.b, 0u);

   VMInstruction flag = code.instructions[appendExternalCall(code, opcodeNamed("call_i1pi64"), 48, two, &callee)];
   EXPECT_EQ(flag.a, 48u);
   EXPECT_EQ(listAt(code, flag.b, 2), (std::vector<uint32_t>{16, 24}));

   VMInstruction value = code.instructions[appendExternalCall(code, opcodeNamed("call_d128"), 48, std::span(none, 0), &callee)];
   EXPECT_EQ(value.a, 48u);
   EXPECT_EQ(value.b, 0u);

   VMInstruction lambda = code.instructions[appendLambdaCall(code, opcodeNamed("lambda_call_vpi64"), 0, two, 40)];
   EXPECT_EQ(lambda.a, 16u);
   EXPECT_EQ(lambda.b, 24u);
   EXPECT_EQ(lambda.c, 40u);
   EXPECT_EQ(lambda.d, 0u);
}

TEST(VMNativeCallWriterTest, ACallThatDoesNotFitItsOpcodeIsAnInternalError) {
   VMCodeObject code;
   const uint32_t two[] = {16, 24};
   auto stateOf = [](auto&& write) -> std::string {
      try {
         write();
      } catch (const RuntimeException& error) {
         return toString(error.state);
      }
      return "no error";
   };
   EXPECT_EQ(stateOf([&] { appendExternalCall(code, opcodeNamed("call_vpps16"), 0, two, nullptr); }), "XX000");
   EXPECT_EQ(stateOf([&] { appendExternalCall(code, opcodeNamed("lambda_call_vpi64"), 0, two, nullptr); }), "XX000");
   EXPECT_EQ(stateOf([&] { appendLambdaCall(code, opcodeNamed("call_vpi64"), 0, two, 8); }), "XX000");
   EXPECT_EQ(stateOf([&] { appendExternalCall(code, VMOpcode::Add64, 0, two, nullptr); }), "XX000");
   EXPECT_TRUE(code.instructions.empty());
}

// Arguments are packed back to back in their own widths, without alignment.
TEST(VMNativeCallWriterTest, ThunkBlocksPackArgumentsWithoutPadding) {
   EXPECT_EQ((vm::EntryThunk<V, P, P, P, I1, F64, I64, I1, P>::blockSize), 50u);
   EXPECT_EQ((vm::EntryThunk<D128, I1, D128, D128>::blockSize), 33u);
   EXPECT_EQ((vm::EntryThunk<V, P, P, P, P, I64, I64, I64, P>::blockSize), 64u);
   EXPECT_EQ((vm::EntryThunk<V>::blockSize), 0u);
}

}
}
