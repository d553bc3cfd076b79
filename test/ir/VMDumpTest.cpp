// The text dump of VM code: globals lines, jump tables, function headers and instruction lines.
#include "ir/VMCodeObject.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

using namespace norda::codegen;

namespace {

std::string dump(const VMCodeObject& code) {
   std::ostringstream out;
   out << code;
   return out.str();
}

std::string text(const VMInstruction& instruction) {
   std::ostringstream out;
   out << instruction;
   return out.str();
}

TEST(VMDumpTest, AnEmptyObjectPrintsTheGlobalsLineAlone) {
   VMCodeObject code;
   // Jump tables and functions print nothing when there are none, but the globals line is always
   // expected.
   EXPECT_EQ(dump(code), "globals (0 bytes):\n");
}

TEST(VMDumpTest, GlobalsPrintSixteenUnpaddedHexBytesToALine) {
   VMCodeObject code;
   uint8_t bytes[17];
   // Values 0 to 15 print as one digit each and fill the first line. The seventeenth byte starts a
   // second line and shows a value of two digits.
   for (int i = 0; i < 17; ++i) bytes[i] = static_cast<uint8_t>(i == 16 ? 0xab : i);
   code.addGlobal(bytes, 17, 1);
   EXPECT_EQ(dump(code), "globals (17 bytes):\n"
                         "    0 1 2 3 4 5 6 7 8 9 a b c d e f\n"
                         "    ab\n");
}

TEST(VMDumpTest, InstructionsPrintTheirOperandsAndCload64ItsLiteral) {
   EXPECT_EQ(text({VMOpcode::Add64, 32, 16, 24, 0}), "add64 32 16 24 0");
   // The 64-bit literal is printed as one unsigned number in place of the last two operands. A
   // shift by 32 gives 4294967296, a value that is wrong if either half is dropped.
   EXPECT_EQ(text(VMInstruction::withLiteral(VMOpcode::CLoad64, 16, uint64_t{1} << 32)), "cload64 16 0 lit 4294967296");
   EXPECT_EQ(text(VMInstruction::withLiteral(VMOpcode::CLoad64, 16, ~uint64_t{0})),
             "cload64 16 0 lit 18446744073709551615");
   // A number outside the catalogue has an empty name, so the line begins with the space that
   // separates the name from the operands.
   EXPECT_EQ(text({static_cast<VMOpcode>(2000), 1, 2, 3, 4}), " 1 2 3 4");
   EXPECT_EQ(text({VMOpcode::CondBr, 16, 4294967295u, 0, 0}), "condbr 16 4294967295 0 0");
}

// The sum function and its caller, as the VM backend lays them out, with a jump table.
TEST(VMDumpTest, TheDumpListsJumpTablesAndFunctionsInInstructionOrder) {
   VMCodeObject code;
   // The list holds a count of 2 followed by the pairs 40, 8 and 48, 8. The dump shows them as
   // little-endian bytes, with 40 as 28 and 48 as 30 in hex.
   const uint32_t list[] = {2, 40, 8, 48, 8};
   uint32_t offset = code.addOperandList(list);
   code.addJumpTable({3, 4});
   code.addFunction(40, {{8, 16}, {8, 24}});
   code.append({VMOpcode::Add64, 32, 16, 24, 0});
   code.append({VMOpcode::RetI64, 32});
   code.addFunction(80, {{8, 40}, {8, 48}});
   // The operand list was the first global of this object, so its offset prints as 0 in the call's
   // third operand.
   code.append({VMOpcode::CallInternal, 56, 64, offset, 0});
   code.append({VMOpcode::RetI64, 56});
   code.append(VMInstruction::withLiteral(VMOpcode::CLoad64, 16, 4294967296));
   // Five instructions are already there, and seven more bring the indexes up to 11. That shows
   // the column staying aligned once an index has two digits.
   for (int i = 0; i < 7; ++i) code.append({VMOpcode::RetVoid});
   std::ostringstream out;
   out << code;
   EXPECT_EQ(out.str(), "globals (20 bytes):\n"
                        "    2 0 0 0 28 0 0 0 8 0 0 0 30 0 0 0\n"
                        "    8 0 0 0\n"
                        "jumptable 0:  3 4\n"
                        "function 0:\n"
                        "  registers: 40\n"
                        "  argument 0: 8 bytes, slot 16\n"
                        "  argument 1: 8 bytes, slot 24\n"
                        "     0     |  add64 32 16 24 0\n"
                        "     1     |  ret_i64 32 0 0 0\n"
                        "function 1:\n"
                        "  registers: 80\n"
                        "  argument 0: 8 bytes, slot 40\n"
                        "  argument 1: 8 bytes, slot 48\n"
                        "     2     |  call_internal 56 64 0 0\n"
                        "     3     |  ret_i64 56 0 0 0\n"
                        "     4     |  cload64 16 0 lit 4294967296\n"
                        "     5     |  ret_void 0 0 0 0\n"
                        "     6     |  ret_void 0 0 0 0\n"
                        "     7     |  ret_void 0 0 0 0\n"
                        "     8     |  ret_void 0 0 0 0\n"
                        "     9     |  ret_void 0 0 0 0\n"
                        "     10    |  ret_void 0 0 0 0\n"
                        "     11    |  ret_void 0 0 0 0\n");
   // The index column is left-adjusted, and that setting remains on the stream after the dump. The
   // test uses its own stream instead of dump() so that it can look at the flags.
   EXPECT_TRUE(out.flags() & std::ios::left);
}

// The function table is listed by first instruction, numbered by that order.
TEST(VMDumpTest, FunctionsAreHeadedInTheOrderOfTheirFirstInstruction) {
   VMCodeObject code;
   code.append({VMOpcode::RetVoid});
   code.append({VMOpcode::RetVoid});
   // The table is filled directly because addFunction would record the current instruction count
   // for both entries. The entry that starts at instruction 0 is second in the table but is
   // printed as function 0, with its 16 registers.
   code.functions.push_back({1, 24, {}});
   code.functions.push_back({0, 16, {{1, 16}}});
   EXPECT_EQ(dump(code), "globals (0 bytes):\n"
                         "function 0:\n"
                         "  registers: 16\n"
                         "  argument 0: 1 bytes, slot 16\n"
                         "     0     |  ret_void 0 0 0 0\n"
                         "function 1:\n"
                         "  registers: 24\n"
                         "     1     |  ret_void 0 0 0 0\n");
}

}
