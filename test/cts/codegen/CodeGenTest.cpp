// Tests of the code generator's own emitters: stack allocations and their alignment, branches into new blocks,
// generation in another block, the parameters of the function being generated, phis and returns, switches,
// indirect calls, global constants, the memory intrinsics and the byte comparison, the generated code run through
// the VM and as machine code.
#include "cts/codegen/builder/CodeGen.hpp"

#include "cts/codegen/builder/BasicBlock.hpp"
#include "test/cts/codegen/GeneratedFunctionTestSupport.hpp"
#include "ir/IRCodegen.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using namespace values;
using test::Generated;

// Each case allocates a slot and reads the alignment and element count back from the instruction
// record. An alignment passed explicitly replaces that of the type, even when it is lower, as for
// the 16-byte value aligned to 8.
TEST(CodeGenTest, StackMemoryIsAlignedAsAskedOrAsItsType) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   const ir::Type data128(ir::Type::Data128), i64(ir::Type::Int64), i8(ir::Type::Int8);
   struct Case {
      const char* what;
      RTPtr slot;
      uint8_t alignment;
      uint32_t count;
   };
   // A count of 0 marks a single slot, while an array records its number of elements. The pointer
   // case needs only 8, since the slot holds the pointer and not the 16-byte value behind it.
   const Case cases[] = {
      {"16-byte value", codegen.createAlloca(data128, "a"), 16, 0},
      {"16-byte value aligned to 8", codegen.createAlloca(data128, "b", 8), 8, 0},
      {"int64", codegen.createAlloca(i64, "c"), 8, 0},
      {"pointer to a 16-byte value", codegen.createAlloca(data128.pointerTo(), "d"), 8, 0},
      {"bytes", codegen.createArrayAlloca(i8, 24, "e", 8), 8, 24},
      {"16-byte values", codegen.createArrayAlloca(data128, 3, "f"), 16, 3},
   };
   for (const Case& c : cases) {
      ir::RecordView view = unit.ir.record(c.slot.value);
      // This one is an assertion because the two accessors below make sense only for an Alloca
      // record.
      ASSERT_EQ(view.opcode(), ir::Opcode::Alloca) << c.what;
      EXPECT_EQ(view.allocaAlignment(), c.alignment) << c.what;
      EXPECT_EQ(view.allocaCount(), c.count) << c.what;
      // The slot's type is that of the element, and getType gives the pointer to it.
      EXPECT_EQ(c.slot.getType(), c.slot.type.pointerTo()) << c.what;
   }
   // No elements: no instruction, the null pointer.
   const size_t before = unit.ir.block(unit.entry).instructions.size();
   RTPtr none = codegen.createArrayAlloca(i64, 0, "none");
   EXPECT_TRUE(none.getRawValue().isConstantZero());
   EXPECT_EQ(none.type, i64);
   EXPECT_EQ(unit.ir.block(unit.entry).instructions.size(), before);
}

// emitInBlock runs its body in the given block and then returns to the block that was current
// before. The return happens only when the body finishes normally, as the empty function shows.
TEST(CodeGenTest, GenerationInAnotherBlockComesBackWithoutMovingIt) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   BasicBlock side(codegen, "side");
   BasicBlock other(codegen, "other");
   codegen.emitInBlock(other.getId(), [&] { codegen.retVoid(); });
   EXPECT_EQ(codegen.getCurrentBlock(), unit.entry);
   EXPECT_EQ(unit.ir.block(other.getId()).instructions.size(), 1u);
   // Entered from the entry block, "other" went right behind it.
   EXPECT_EQ(unit.ir.block(unit.entry).next, other.getId());
   // Calling an empty std::function throws after the switch to "side" has been made, so the
   // generator is left standing in that block.
   EXPECT_THROW(codegen.emitInBlock(side.getId(), std::function<void()>()), std::bad_function_call);
   EXPECT_EQ(codegen.getCurrentBlock(), side.getId());
   // Goes back to the entry block by hand after the exception, without touching the order of the
   // blocks.
   codegen.setInsertBlockNoLink(unit.entry);

   // The conditional branch ends the entry block, and generation goes on in a new block named
   // "cont", which is reached when the condition is false.
   codegen.branchIfTrue(UInt64(RawValue{&codegen, unit.argument(0)}).isZero(), other.getId());
   EXPECT_EQ(unit.ir.block(codegen.getCurrentBlock()).name, "cont");
   EXPECT_EQ(unit.ir.record(unit.ir.block(unit.entry).instructions.back()).opcode(), ir::Opcode::CondBr);
}

// getArgument follows the insertion point, so the same index means another value once the
// generator stands in another function.
TEST(CodeGenTest, ArgumentsAreTheParametersOfTheFunctionAtTheInsertionPoint) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   const ir::ParameterInfo parameters[] = {{"a", ir::Type::Ptr, 0}, {"b", ir::Type::Int1, 0}, {"c", ir::Type::Float64, 0}};
   const ir::IRFunction other = unit.ir.defineFunction("g", ir::Type::Void, parameters);
   // The generator still stands in the first function here, so the function that is to own the
   // block is named explicitly.
   const ir::BlockId otherEntry = BasicBlock::inFunction(codegen, "entry", other).getId();
   struct Case {
      ir::IRFunction function;
      ir::BlockId block;
      uint32_t count;
   };
   // The first function is visited again at the end, so that arguments remembered from "g" would
   // be noticed.
   for (const Case& c : {Case{unit.function, unit.entry, 2}, Case{other, otherEntry, 3}, Case{unit.function, unit.entry, 2}}) {
      codegen.setInsertBlockNoLink(c.block);
      const ir::FunctionInfo& info = unit.ir.function(c.function);
      for (uint32_t i = 0; i < c.count; ++i) {
         const RawValue argument = codegen.getArgument(i);
         EXPECT_EQ(argument.codegen, &codegen);
         EXPECT_EQ(argument.value, info.argumentValues[i]) << "parameter " << i << " of " << info.name;
      }
      // Indexes run from 0 to count - 1, so the count itself is the first one refused.
      EXPECT_THROW(codegen.getArgument(c.count), std::out_of_range) << info.name;
   }
}

TEST(CodeGenTest, BranchesPhisAndReturnsRun) {
   // x < 0 ? -1 : x * 2, the negative case returned from a block of its own, the other merged by a phi.
   const ir::Type i64(ir::Type::Int64);
   Generated function(i64, {i64}, [&](CodeGen& codegen, std::vector<RawValue>& arguments) {
      const Int64 x(arguments[0]);
      BasicBlock negative(codegen, "negative");
      // Written through emitInBlock, so the generator is back in the entry block for the branch
      // that follows.
      codegen.emitInBlock(negative.getId(), [&] { codegen.ret(Int64::constant(codegen, -1)); });
      codegen.branchIfTrue(x.slt(Int64::constant(codegen, 0)), negative.getId());
      const Int64 product = x.mul(Int64::constant(codegen, 2));
      // branchIfTrue has moved generation to a new block, so the phi's predecessor is that block
      // and not the entry. It must be noted before the insertion point moves on to "join".
      const ir::BlockId from = codegen.getCurrentBlock();
      BasicBlock join(codegen, "join");
      codegen.br(join.getId());
      codegen.setInsertBlock(join.getId());
      // The phi has one incoming slot, because "negative" returns and never reaches "join".
      RawValue doubled = codegen.createPhi(i64, 1, "doubled");
      codegen.setPhiIncoming(doubled, 0, product, from);
      return doubled;
   });
   // -5 takes the early return; 0 is the border, which the strict comparison sends on to the
   // doubling; 21 is doubled to 42.
   const std::pair<int64_t, int64_t> cases[] = {{-5, -1}, {0, 0}, {21, 42}};
   for (const auto& [x, expected] : cases)
      for (int64_t result : function.run<int64_t>(x)) EXPECT_EQ(result, expected) << x;
}

// Every target block returns its own number, so the result of a run tells which block the switch
// chose.
TEST(CodeGenTest, SwitchTakesTheFirstCaseOfAValueElseTheDefault) {
   // 1 -> 10, 2 -> 20 (its second listing, to 99, left out), 7 -> 70, anything else -> -1; the value is 64 bits
   // wide, so that one agreeing with a case in its low 32 bits only takes the default.
   const ir::Type i64(ir::Type::Int64);
   Generated function(i64, {i64}, [&](CodeGen& codegen, std::vector<RawValue>& arguments) {
      // Entry i is returned by blocks[i]. The last one, -1, belongs to the default, and 99 must
      // never come back.
      const int64_t results[] = {10, 20, 99, 70, -1};
      std::vector<ir::BlockId> blocks;
      for (int64_t result : results) {
         BasicBlock block(codegen, "case");
         codegen.emitInBlock(block.getId(), [&] { codegen.ret(Int64::constant(codegen, result)); });
         blocks.push_back(block.getId());
      }
      const CodeGen::SwitchCase cases[] = {{Int64::constant(codegen, 1), blocks[0]},
                                           {Int64::constant(codegen, 2), blocks[1]},
                                           {Int64::constant(codegen, 2), blocks[2]},
                                           {Int64::constant(codegen, 7), blocks[3]}};
      codegen.createSwitch(arguments[0], blocks[4], cases);
      // The switch has ended the block, so the return that follows the generator function needs a
      // block of its own. No case leads there, and its 0 is not among the expected results.
      BasicBlock after(codegen, "after");
      codegen.setInsertBlock(after.getId());
      return Int64::constant(codegen, 0);
   });
   // The last value is 4294967298, whose low 32 bits are 2; a switch that compared only those
   // would return 20 instead of -1.
   const std::pair<int64_t, int64_t> cases[] = {{1, 10}, {2, 20}, {7, 70}, {0, -1}, {3, -1}, {-1, -1}, {(int64_t{1} << 32) | 2, -1}};
   for (const auto& [x, expected] : cases)
      for (int64_t result : function.run<int64_t>(x)) EXPECT_EQ(result, expected) << x;
}

// An empty case list still emits a Switch record, with zero cases and the given default, and not a
// plain branch.
TEST(CodeGenTest, SwitchWithoutCasesGoesToTheDefault) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   BasicBlock otherwise(codegen, "otherwise");
   codegen.createSwitch({&codegen, unit.argument(0)}, otherwise.getId(), {});
   ir::RecordView view = unit.ir.record(unit.ir.block(unit.entry).instructions.back());
   ASSERT_EQ(view.opcode(), ir::Opcode::Switch);
   EXPECT_EQ(view.caseCount(), 0u);
   EXPECT_EQ(view.defaultBlock(), otherwise.getId());
}

// Only the emitted records are examined and nothing is run. A pointer of whatever depth comes back
// as kind Ptr, and an empty type makes the call void.
TEST(CodeGenTest, IndirectCallsTakeTheResultKindOfTheType) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   // The address of the unit merely serves as a pointer constant to call through; the call is
   // never executed.
   const RawValue target = Ptr<UInt8>::lambdaConstant(codegen, &unit);
   const RawValue arguments[] = {{&codegen, unit.argument(0)}, {&codegen, unit.argument(1)}};
   const ir::Type i64(ir::Type::Int64);
   struct Case {
      ir::Type result;
      uint8_t kind;
   };
   const Case cases[] = {{i64, ir::Type::Int64}, {i64.pointerTo().pointerTo(), ir::Type::Ptr}, {ir::Type(), ir::Type::Void}};
   for (const Case& c : cases) {
      ir::RecordView view = unit.ir.record(codegen.callIndirect(target, c.result, arguments).value);
      EXPECT_EQ(view.opcode(), ir::Opcode::CallLambda);
      EXPECT_EQ(view.kind(), c.kind);
   }
   EXPECT_EQ(std::string(unit.ir.record(codegen.getFunctionPtr(ir::IRFunction::None).value).name()), "null");
}

// Equal bytes of the same type give the same global, whatever name is asked for. The type counts
// too, since it decides the alignment.
TEST(CodeGenTest, GlobalConstantsAreSharedAndAlignedAsTheirType) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   const int32_t numbers[] = {1, 2, 3};
   RTPtr first = codegen.createGlobalConstant(ir::Type(ir::Type::Int32), numbers, sizeof(numbers), "numbers");
   EXPECT_EQ(first.type, ir::Type(ir::Type::Int32));
   ir::RecordView view = unit.ir.record(first.value);
   EXPECT_EQ(view.opcode(), ir::Opcode::GlobalData);
   EXPECT_EQ(view.dataAlignment(), 4);
   // Three int32 values make 12 bytes: the length is given in bytes, not elements.
   EXPECT_EQ(view.dataLength(), sizeof(numbers));
   EXPECT_EQ(std::memcmp(view.data(), numbers, sizeof(numbers)), 0);
   EXPECT_EQ(codegen.createGlobalConstant(ir::Type(ir::Type::Int32), numbers, sizeof(numbers), "again").value, first.value);
   // The bytes are the same 12, but a global aligned to 4 would not do for Int64, so a separate
   // one is made.
   EXPECT_NE(codegen.createGlobalConstant(ir::Type(ir::Type::Int64), numbers, sizeof(numbers), "wider").value, first.value);
}

TEST(CodeGenTest, MemoryIsFilledAndCopied) {
   // Copies the first 16 bytes of the buffer to the next 16, then fills bytes 4 to 9 of the copy with 0xAB.
   const ir::Type i64(ir::Type::Int64);
   Generated function(i64, {ir::Type(ir::Type::Int8).pointerTo()}, [&](CodeGen& codegen, std::vector<RawValue>& arguments) {
      const Ptr<UInt8> buffer(arguments[0]), copy = buffer.offsetByConstant(16);
      codegen.memcpy(copy, buffer, UInt64::constant(codegen, 16), 1);
      // The fill has to follow the copy, which would otherwise overwrite it. Offset 4 of the copy
      // is byte 20 of the buffer, so bytes 20 to 25 change.
      codegen.memset(copy.offsetByConstant(4), UInt8::constant(codegen, 0xAB), UInt64::constant(codegen, 6), 1);
      return Int64::constant(codegen, 0);
   });
   for (size_t backend = 0; backend < 2; ++backend) {
      // The generated code changes the buffer in place, so each backend gets a fresh one. The
      // dashes would show through wherever the copy fell short.
      std::string buffer = "0123456789abcdef" + std::string(16, '-');
      function.runOn<int64_t>(backend, buffer.data());
      // The literal is split before "abcdef" because those letters are hex digits and would be
      // read as part of the last \xAB escape.
      EXPECT_EQ(buffer, "0123456789abcdef0123\xAB\xAB\xAB\xAB\xAB\xAB" "abcdef") << backend;
   }
}

}
}

namespace norda::codegen {
namespace {

using namespace values;
using test::Generated;

// The generated function reads the length and both texts through one pointer, compares them and
// reduces the outcome to its sign.
TEST(CodeGenTest, BytesCompareAsUnsignedNumbersOverTheLength) {
   // The sign of the comparison of the two texts over the length, all three in one record: the length in
   // the first 8 bytes, the texts at bytes 8 and 24.
   const ir::Type i64(ir::Type::Int64);
   Generated function(i64, {ir::Type(ir::Type::Int8).pointerTo()}, [&](CodeGen& codegen, std::vector<RawValue>& arguments) {
      const Ptr<UInt8> record(arguments[0]);
      // The same argument is viewed as a pointer to a 64-bit number in order to read the length at
      // the start of the record.
      const UInt64 length = Ptr<UInt64>(arguments[0]).load();
      const Int32 order = codegen.memcmp(record.offsetByConstant(8), record.offsetByConstant(24), length);
      const Int32 zero = Int32::constant(codegen, 0);
      // memcmp promises only the sign of its result, so it is normalised as (order > 0) - (order <
      // 0). For "abc" and "abd" that is 0 - 1 = -1, and for equal texts 0 - 0 = 0.
      return zextToInt64(order.sgt(zero), "above").sub(zextToInt64(order.slt(zero), "below"));
   });
   struct Case {
      std::string left;
      std::string right;
      uint64_t length;
      int64_t sign;
   };
   // Length 2 stops before the differing third byte, and length 0 compares nothing, so both give
   // 0. The pair 0x80 and 0x7f gives 1 only for unsigned bytes: as signed ones they would be -128
   // and 127, and the sign would turn.
   const Case cases[] = {{"abc", "abd", 3, -1}, {"abd", "abc", 3, 1}, {"abc", "abd", 2, 0}, {"x", "y", 0, 0},
                         {"\x80", "\x7f", 1, 1}, {"same text", "same text", 9, 0}};
   for (const Case& c : cases)
      for (size_t backend = 0; backend < 2; ++backend) {
         // The 40 bytes are 8 for the length and 16 for each text, so a longer left text would run
         // into the right one. The alignment suits the 64-bit load of the length.
         alignas(8) char record[40] = {};
         std::memcpy(record, &c.length, sizeof(c.length));
         std::memcpy(record + 8, c.left.data(), c.left.size());
         std::memcpy(record + 24, c.right.data(), c.right.size());
         EXPECT_EQ(function.runOn<int64_t>(backend, static_cast<char*>(record)), c.sign) << c.left << " " << c.right << " " << c.length << " " << backend;
      }
}

}
}
