// The VM entry and dispatch: frame set-up, argument packing, branches, table switches, selects,
// internal calls, returns, the unreachable error, the stack check and register files on the heap.
#include "IRTestSupport.hpp"
#include "VMTestSupport.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace norda::codegen;
using namespace norda::codegen::test;
using norda::RuntimeException;

namespace {

// The sum of two 64-bit parameters, laid out as the VM backend does: frame 40, parameters at 16
// and 24, the sum at 32.
uint32_t addSumFunction(VMCodeObject& code) {
   // The first 16 bytes of a frame belong to the constants 0 and 1, so the parameters start at 16.
   // Each record is a size and a slot, and the order of the records is the order of the values in
   // the argument block.
   uint32_t function = code.addFunction(40, {{8, 16}, {8, 24}});
   code.append({VMOpcode::Add64, 32, 16, 24, 0});
   code.append({VMOpcode::RetI64, 32});
   return function;
}

int64_t runSum(const VMCodeObject& code, uint32_t function, int64_t x, int64_t y) {
   // The block has to match the records of the function that runs: x in bytes 0 to 7 goes to slot
   // 16, y in bytes 8 to 15 to slot 24. The helper therefore fits functions that take two 8-byte
   // arguments and return 8 bytes.
   int64_t block[2] = {x, y};
   int64_t result = 0;
   code.run(function, &result, block);
   return result;
}

TEST(VMInterpreterTest, ASumFunctionAddsItsPackedArguments) {
   VMCodeObject code;
   uint32_t sum = addSumFunction(code);
   runOnVMThread([&] {
      EXPECT_EQ(runSum(code, sum, 40, 2), 42);
      // Add64 has to wrap on overflow: the largest value plus 1 gives the smallest.
      EXPECT_EQ(runSum(code, sum, INT64_MAX, 1), INT64_MIN);
   });
}

// The caller holds the values at 40 and 48, packs them at 64 and gets the sum at 56.
TEST(VMInterpreterTest, AnInternalCallPacksTheArgumentsAndTheCalleeWritesTheCallersSlot) {
   VMCodeObject code;
   uint32_t sum = addSumFunction(code);
   // An operand list starts with the number of arguments, followed by a slot and a size for each:
   // two arguments, 8 bytes from slot 40 and 8 bytes from slot 48.
   const uint32_t list[] = {2, 40, 8, 48, 8};
   uint32_t offset = code.addOperandList(list);
   uint32_t caller = code.addFunction(80, {{8, 40}, {8, 48}});
   // The operands are the result slot, the start of the packed arguments, the offset of the list
   // and the number of the callee. The two packed values take bytes 64 to 79, which is why the
   // frame has to be 80 bytes.
   code.append({VMOpcode::CallInternal, 56, 64, offset, sum});
   code.append({VMOpcode::RetI64, 56});
   runOnVMThread([&] { EXPECT_EQ(runSum(code, caller, 1000, -1), 999); });
}

// Arguments of 1, 2 and 16 bytes are packed without padding; the callee returns its 16-byte
// argument's high half plus the 1- and 2-byte ones.
TEST(VMInterpreterTest, OddSizedArgumentsArePackedWithoutPadding) {
   VMCodeObject code;
   // The block follows the order of the records, not of the slots: the 1-byte value is at offset
   // 0, the 16-byte one at 1 and the 2-byte one at 17.
   uint32_t callee = code.addFunction(96, {{1, 16}, {16, 32}, {2, 24}});
   code.append({VMOpcode::ZExt8_64, 48, 16});
   code.append({VMOpcode::ZExt16_64, 56, 24});
   code.append({VMOpcode::Add64, 64, 48, 56});
   // Slot 40 is the high half of the 16-byte argument at 32. With the values below, 7 + 300 gives
   // 307 and the high half makes it 1307.
   code.append({VMOpcode::Add64, 64, 64, 40});
   code.append({VMOpcode::RetI64, 64});
   // The list names the arguments in the order of the callee's records, since the packed bytes
   // carry no description of themselves.
   const uint32_t list[] = {3, 16, 1, 32, 16, 24, 2};
   uint32_t offset = code.addOperandList(list);
   uint32_t caller = code.addFunction(128, {{1, 16}, {16, 32}, {2, 24}});
   code.append({VMOpcode::CallInternal, 48, 80, offset, callee});
   code.append({VMOpcode::RetI64, 48});
   // 1 + 16 + 2 bytes. The high half of the 16-byte value starts at 1 + 8 = 9; its low half stays
   // 0 and does not enter the result.
   uint8_t block[19] = {};
   block[0] = 7;
   uint64_t high = 1000;
   std::memcpy(block + 9, &high, 8);
   uint16_t two = 300;
   std::memcpy(block + 17, &two, 2);
   runOnVMThread([&] {
      // The callee runs first from the block directly and then behind the caller, so the layout
      // that the entry unpacks and the one that CallInternal packs are held to the same result.
      for (uint32_t function : {callee, caller}) {
         int64_t result = 0;
         code.run(function, &result, block);
         EXPECT_EQ(result, 1307) << function;
      }
   });
}

TEST(VMInterpreterTest, AnInternalCallWithoutArgumentsReturnsIntoSlotA) {
   VMCodeObject code;
   // The callee returns slot 8, the constant 1 of its own activation, so it needs no instruction
   // to produce a value.
   uint32_t callee = code.addFunction(16, {});
   code.append({VMOpcode::RetI32, 8});
   const uint32_t list[] = {0};
   uint32_t offset = code.addOperandList(list);
   uint32_t caller = code.addFunction(32, {});
   // Slot 16 holds 77 before the call, so a call that failed to write its result there would
   // return 77 instead of 1.
   code.append({VMOpcode::CLoad32, 16, 77});
   code.append({VMOpcode::CallInternal, 16, 24, offset, callee});
   code.append({VMOpcode::RetI32, 16});
   runOnVMThread([&] {
      int32_t result = 0;
      code.run(caller, &result, nullptr);
      EXPECT_EQ(result, 1);
   });
}

// Slots 0 and 8 hold 0 and 1 in every activation, unless an argument is copied over them.
TEST(VMInterpreterTest, TheConstantSlotsAreSetBeforeTheArgumentsAreCopied) {
   VMCodeObject code;
   // The frame has room for the two constants and nothing else. Construct128 joins slots 0 and 8
   // into one value, low half first, so a single return shows both.
   uint32_t constants = code.addFunction(16, {});
   code.append({VMOpcode::Construct128, 0, 0, 8});
   code.append({VMOpcode::RetD128, 0});
   // The argument goes to slot 8 itself. Were the constants set after the copy, the result would
   // hold 1 there and not 55.
   uint32_t overwritten = code.addFunction(16, {{8, 8}});
   code.append({VMOpcode::Construct128, 0, 0, 8});
   code.append({VMOpcode::RetD128, 0});
   runOnVMThread([&] {
      uint64_t result[2] = {9, 9};
      code.run(constants, result, nullptr);
      EXPECT_EQ(result[0], 0u);
      EXPECT_EQ(result[1], 1u);
      uint64_t argument = 55;
      code.run(overwritten, result, &argument);
      EXPECT_EQ(result[1], 55u);
   });
}

// condbr 16 taken when the byte is not 0, whatever its value; both arms return their constant.
TEST(VMInterpreterTest, ConditionalBranchesAndSelectsTakeAnyNonzeroByteAsTrue) {
   VMCodeObject code;
   uint32_t branch = code.addFunction(32, {{1, 16}});
   // The second operand is the target for true, the third the one for false. The instructions at 1
   // and 2 raise an error if the branch falls through instead of jumping.
   code.append({VMOpcode::CondBr, 16, 3, 5});
   code.append({VMOpcode::Unreachable});
   code.append({VMOpcode::Unreachable});
   code.append({VMOpcode::CLoad32, 20, 111});
   code.append({VMOpcode::Br, 6});
   code.append({VMOpcode::CLoad32, 20, 222});
   code.append({VMOpcode::RetI32, 20});
   runOnVMThread([&] {
      // 2 and 0x80 have a clear lowest bit, so a branch that tested just that bit would take the
      // wrong arm for them.
      for (uint8_t condition : {0, 1, 2, 0x80, 0xFF}) {
         int32_t result = 0;
         code.run(branch, &result, &condition);
         EXPECT_EQ(result, condition ? 111 : 222) << int(condition);
      }
      // Each select is paired with the number of bytes it may write.
      const std::pair<VMOpcode, size_t> selects[] = {{VMOpcode::Select1, 1},  {VMOpcode::Select8, 1},
                                                     {VMOpcode::Select16, 2}, {VMOpcode::Select32, 4},
                                                     {VMOpcode::Select64, 8}, {VMOpcode::Select128, 16}};
      for (auto [opcode, bytes] : selects) {
         for (uint8_t condition : {0, 1, 0x40}) {
            VMCodeObject select;
            uint32_t f = select.addFunction(96, {{1, 16}, {16, 32}, {16, 48}});
            // All 16 bytes of the result slot are filled with 0xEE first, so that a select writing
            // past its width shows.
            select.append({VMOpcode::CLoad64, 64, 0, 0xEEEEEEEE, 0xEEEEEEEE});
            select.append({VMOpcode::CLoad64, 72, 0, 0xEEEEEEEE, 0xEEEEEEEE});
            select.append({opcode, 64, 16, 32, 48});
            select.append({VMOpcode::RetD128, 64});
            uint8_t block[33];
            block[0] = condition;
            // The value for true has the bytes 0x10 to 0x1F and the one for false 0x30 to 0x3F.
            // Select16 with condition 0x40 must thus give 0x10, 0x11 and fourteen bytes of 0xEE.
            for (int i = 0; i < 16; ++i) block[1 + i] = static_cast<uint8_t>(0x10 + i), block[17 + i] = static_cast<uint8_t>(0x30 + i);
            uint8_t result[16];
            select.run(f, result, block);
            for (size_t i = 0; i < 16; ++i)
               EXPECT_EQ(result[i], i < bytes ? (condition ? 0x10 + i : 0x30 + i) : 0xEE) << opcode << " " << i;
         }
      }
   });
}

// Entries 0 to 2 for the values 10 to 12, entry 3 the default.
TEST(VMInterpreterTest, ATableSwitchTakesTheDefaultOutsideItsRange) {
   VMCodeObject code;
   // The entries are instruction indices. The switch is instruction 0, two guards follow, and each
   // arm below takes two instructions, so the arms start at 3, 5, 7 and 9.
   uint32_t table = code.addJumpTable({3, 5, 7, 9});
   uint32_t function = code.addFunction(32, {{4, 16}});
   // The operands after the table are the number of cases and the lowest case value. Selector 11
   // is 1 above 10 and takes entry 1, which is index 5 and returns 101.
   code.append({VMOpcode::TableSwitch, 16, table, 3, 10});
   code.append({VMOpcode::Unreachable});
   code.append({VMOpcode::Unreachable});
   for (uint32_t value : {100u, 101u, 102u, 999u}) {
      code.append({VMOpcode::CLoad32, 20, value});
      code.append({VMOpcode::RetI32, 20});
   }
   // With no cases, entry 0 is already the default. The return is appended before noCases is
   // added, so the jump goes to an index ahead of that function's first instruction: targets count
   // from the start of the code object, not of the function.
   uint32_t empty = code.addJumpTable({code.append({VMOpcode::RetI32, 8})});
   uint32_t noCases = code.addFunction(32, {{4, 16}});
   code.append({VMOpcode::TableSwitch, 16, empty, 0, 5});
   runOnVMThread([&] {
      // Both neighbours of the range are here, as are the extremes, where taking 10 from INT32_MIN
      // leaves the 32-bit range and must still end at the default.
      const std::pair<int32_t, int32_t> cases[] = {{10, 100}, {11, 101}, {12, 102}, {13, 999},
                                                   {9, 999},  {-1, 999}, {INT32_MIN, 999}, {INT32_MAX, 999}};
      for (auto [selector, expected] : cases) {
         int32_t result = 0;
         code.run(function, &result, &selector);
         EXPECT_EQ(result, expected) << selector;
      }
      // 5 equals the lowest value of the switch, yet with a case count of 0 it too must take the
      // default, which returns the constant 1.
      for (int32_t selector : {5, 0, -7}) {
         int32_t result = 0;
         code.run(noCases, &result, &selector);
         EXPECT_EQ(result, 1) << selector;
      }
   });
}

TEST(VMInterpreterTest, ReturnsWriteExactlyTheirWidth) {
   const std::pair<VMOpcode, size_t> returns[] = {
      {VMOpcode::RetVoid, 0}, {VMOpcode::RetI1, 1}, {VMOpcode::RetI8, 1}, {VMOpcode::RetI16, 2}, {VMOpcode::RetI32, 4},
      {VMOpcode::RetI64, 8},  {VMOpcode::RetF64, 8}, {VMOpcode::RetP, 8},  {VMOpcode::RetD128, 16}};
   runOnVMThread([&] {
      for (auto [opcode, bytes] : returns) {
         VMCodeObject code;
         uint32_t function = code.addFunction(48, {{16, 16}});
         code.append({opcode, 16});
         uint8_t block[16];
         for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(i + 1);
         // One byte more than the widest return, so that an overrun of RetD128 shows as well.
         // RetI16 must leave 1, 2 and then fifteen bytes of 0xCC.
         uint8_t result[17];
         std::memset(result, 0xCC, sizeof(result));
         code.run(function, result, block);
         for (size_t i = 0; i < 17; ++i) EXPECT_EQ(result[i], i < bytes ? i + 1 : 0xCC) << opcode << " " << i;
      }
   });
}

TEST(VMInterpreterTest, UnreachableRaisesTheAssertionError) {
   VMCodeObject code;
   uint32_t function = code.addFunction(16, {});
   code.append({VMOpcode::Unreachable});
   try {
      // The result and the block may be null since the function takes no arguments and raises
      // before it returns. The catch stands outside, so the error also has to come out of
      // runOnVMThread.
      runOnVMThread([&] { code.run(function, nullptr, nullptr); });
      FAIL() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(norda::toString(error.state), "XX000");
      EXPECT_STREQ(error.message.original(), "Assertion failed: An `Unreachable` instruction was executed.");
   }
}

// call_v: the native function at the address in C and D runs, with null as its trailing argument.
namespace {
// It starts as its own address, which is not null, so finding null later proves that the call took
// place.
thread_local const void* nativeCallTrailing = &nativeCallTrailing;
void recordNativeCall(const void* trailing) { nativeCallTrailing = trailing; }
}

TEST(VMInterpreterTest, ANativeCallInstructionCallsTheFunctionItHolds) {
   VMCodeObject code;
   uint32_t function = code.addFunction(16, {});
   code.append(VMInstruction::withLiteral(static_cast<VMOpcode>(883), 0, reinterpret_cast<uintptr_t>(&recordNativeCall)));
   code.append({VMOpcode::RetVoid});
   runOnVMThread([&] {
      code.run(function, nullptr, nullptr);
      // The variable is thread-local, so the check has to run on the thread that ran the code.
      EXPECT_EQ(nativeCallTrailing, nullptr);
   });
}

// A function that calls itself without end.
TEST(VMInterpreterTest, EndlessRecursionStopsWithTheStackDepthError) {
   VMCodeObject code;
   const uint32_t list[] = {1, 16, 8};
   uint32_t offset = code.addOperandList(list);
   uint32_t function = code.addFunction(64, {{8, 16}});
   code.append({VMOpcode::Add64, 16, 16, 8});
   // Callee 0 is this very function, the first one added. Each activation packs its counter at 32
   // for the next one.
   code.append({VMOpcode::CallInternal, 24, 32, offset, 0});
   code.append({VMOpcode::RetI64, 24});
   EXPECT_EQ(norda::codegen::ir::test::sqlstateOf([&] {
                runOnVMThread([&] {
                   int64_t depth = 0, result = 0;
                   code.run(function, &result, &depth);
                });
             }),
             "54001");
}

// A frame larger than the whole stack lives on the heap; its far end is usable.
TEST(VMInterpreterTest, AFrameTooLargeForTheStackRunsOnTheHeap) {
   constexpr uint32_t frame = 16u << 20;
   VMCodeObject code;
   // The argument is placed in the last 8 bytes of the 16 MiB frame, so the entry has to write
   // there and Copy64 has to read there.
   uint32_t function = code.addFunction(frame, {{8, frame - 8}});
   code.append({VMOpcode::RegPtr, 16, 0});
   code.append({VMOpcode::Copy64, 24, frame - 8});
   code.append({VMOpcode::Add64, 24, 24, 8});
   code.append({VMOpcode::RetI64, 24});
   // The same frame size with a function that raises, so that an error also leaves an activation
   // whose registers are on the heap.
   uint32_t failing = code.addFunction(frame, {});
   code.append({VMOpcode::Unreachable});
   runOnVMThread([&] {
      int64_t argument = 41, result = 0;
      code.run(function, &result, &argument);
      EXPECT_EQ(result, 42);
      EXPECT_EQ(norda::codegen::ir::test::sqlstateOf([&] { code.run(failing, nullptr, nullptr); }), "XX000");
   });
}

// The register file is 16-byte aligned on the stack and on the heap.
TEST(VMInterpreterTest, RegisterFilesAreSixteenByteAligned) {
   VMCodeObject code;
   // 24 and 40 are not multiples of 16, so alignment must not depend on the frame size being one.
   for (uint32_t frame : {16u, 24u, 40u, 16u << 20}) {
      code.addFunction(frame, {});
      // The address of slot 0 is written over the constant in slot 8, as a 16-byte frame has no
      // other slot to spare.
      code.append({VMOpcode::RegPtr, 8, 0});
      code.append({VMOpcode::RetP, 8});
   }
   runOnVMThread([&] {
      for (uint32_t function = 0; function < code.functions.size(); ++function) {
         uint64_t address = 0;
         code.run(function, &address, nullptr);
         EXPECT_EQ(address % 16, 0u) << function;
      }
   });
}

// A loop that counts down its argument, run by many threads at once on one code object.
TEST(VMInterpreterTest, ManyThreadsRunOneCodeObjectAtOnce) {
   VMCodeObject code;
   uint32_t function = code.addFunction(48, {{8, 16}});
   code.append({VMOpcode::Copy64, 24, 0});               // 0: sum = 0
   code.append({VMOpcode::IsZero64, 32, 16});            // 1
   // A zero counter leaves for 6, any other value goes on at 3. For n = 3 the sum runs 3, 5, 6;
   // for n = 0 the loop body is skipped and the result is 0.
   code.append({VMOpcode::CondBr, 32, 6, 3});            // 2
   code.append({VMOpcode::Add64, 24, 24, 16});           // 3: sum += n
   code.append({VMOpcode::Sub64, 16, 16, 8});            // 4: n -= 1
   code.append({VMOpcode::Br, 1});                       // 5
   code.append({VMOpcode::RetI64, 24});                  // 6
   std::atomic<int> wrong{0};
   std::vector<std::thread> threads;
   for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
         runOnVMThread([&] {
            for (int64_t n = 0; n < 200; ++n) {
               // The offset t gives the threads different arguments at the same step, so registers
               // shared between them would spoil the sums. The result starts at -1 because 0 is
               // the right answer for argument 0.
               int64_t argument = n + t, result = -1;
               code.run(function, &result, &argument);
               if (result != argument * (argument + 1) / 2) ++wrong;
            }
         });
      });
   // The threads refer to code and wrong by reference, so they must end before the count is read
   // and before those objects go away.
   for (auto& thread : threads) thread.join();
   EXPECT_EQ(wrong.load(), 0);
}

}
