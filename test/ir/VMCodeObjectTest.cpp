// The VM code object: growth and padding of the globals area, its limit, the footprint, moves and
// the opcode catalogue.
#include "IRTestSupport.hpp"
#include "ir/VMCodeObject.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace norda::codegen;
using norda::codegen::ir::test::sqlstateOf;

namespace {

TEST(VMCodeObjectTest, AFreshObjectIsEmptyAndHasTheBaseFootprint) {
   VMCodeObject code;
   EXPECT_EQ(code.globalsSize(), 0u);
   // The area has no storage until a first byte is added, so the pointer is null here rather than
   // pointing at an empty buffer.
   EXPECT_EQ(code.globals(), nullptr);
   EXPECT_EQ(code.memoryFootprint(), 96u);
}

TEST(VMCodeObjectTest, GlobalsArePaddedWithZerosToTheAlignment) {
   VMCodeObject code;
   const uint8_t three[] = {1, 2, 3};
   const uint64_t eight = 0x1122334455667788;
   EXPECT_EQ(code.addGlobal(three, 3, 1), 0u);
   // The area holds 3 bytes, so alignment 8 moves the next offset from 3 to 8 and leaves bytes 3
   // to 7 as padding. The eight new bytes then bring the size to 16.
   EXPECT_EQ(code.addGlobal(&eight, 8, 8), 8u);
   ASSERT_EQ(code.globalsSize(), 16u);
   for (int i = 3; i < 8; ++i) EXPECT_EQ(code.globals()[i], 0) << i;
   // The low byte of the value comes first, as the test expects a little-endian host.
   EXPECT_EQ(code.globals()[8], 0x88);
   // An aligned offset gives an aligned address only if the base is aligned too, so the base is
   // held to 16 bytes.
   EXPECT_EQ(reinterpret_cast<uintptr_t>(code.globals()) % 16, 0u);
   // Alignment 1 never pads.
   EXPECT_EQ(code.addGlobal(three, 3, 1), 16u);
   EXPECT_EQ(code.addGlobal(three, 1, 1), 19u);
}

TEST(VMCodeObjectTest, AnEmptyGlobalAppendsNothingAndSharesOffsetZero) {
   VMCodeObject code;
   EXPECT_EQ(code.addGlobal(nullptr, 0, 8), 0u);
   EXPECT_EQ(code.globalsSize(), 0u);
   const uint8_t byte = 7;
   code.addGlobal(&byte, 1, 1);
   // One byte is in use and alignment 16 is asked for, but an empty global adds no padding either.
   // The size stays 1 instead of growing to 16.
   EXPECT_EQ(code.addGlobal(nullptr, 0, 16), 0u);
   EXPECT_EQ(code.globalsSize(), 1u);
}

TEST(VMCodeObjectTest, GrowthKeepsTheBytesAndTheAlignment) {
   VMCodeObject code;
   std::vector<uint8_t> expected;
   for (uint32_t i = 0; i < 1000; ++i) {
      // The cast wraps at 256, and since 7 is odd the pattern repeats only after 256 bytes. Bytes
      // lost or moved during growth would therefore show up in the comparison.
      uint8_t byte = static_cast<uint8_t>(i * 7);
      code.addGlobal(&byte, 1, 1);
      expected.push_back(byte);
   }
   ASSERT_EQ(code.globalsSize(), 1000u);
   EXPECT_EQ(std::vector<uint8_t>(code.globals(), code.globals() + 1000), expected);
   EXPECT_EQ(reinterpret_cast<uintptr_t>(code.globals()) % 16, 0u);
   EXPECT_GE(code.globalsCapacity(), 1000u);
}

// Offsets are u32 operands: an area that would reach 2^32 - 1 bytes is an error, never a wrapped
// offset; the padding counts. Nothing is allocated, as the sizes are refused first.
TEST(VMCodeObjectTest, AGlobalsAreaPastTheLimitRaisesAndStaysAsItWas) {
   VMCodeObject code;
   const uint8_t bytes[16] = {};
   code.addGlobal(bytes, 3, 1);
   // 3 + (2^32 - 1 - 3) is exactly 2^32 - 1, which is already refused. The array has only 16
   // bytes, so the check must come before any copying.
   EXPECT_EQ(sqlstateOf([&] { code.addGlobal(bytes, 0xFFFFFFFFu - 3, 1); }), "54000");
   // 3 bytes of padding to 16 are what pass the limit here.
   EXPECT_EQ(sqlstateOf([&] { code.addGlobal(bytes, 0xFFFFFFFFu - 16, 16); }), "54000");
   // In the second call the offset is rounded up from 3 to 16, and 16 + (2^32 - 1 - 16) hits the
   // limit, while the same size placed at offset 3 would have fitted. A refused call must not
   // leave that padding behind, so the size is still 3.
   EXPECT_EQ(code.globalsSize(), 3u);
}

TEST(VMCodeObjectTest, TheFootprintCountsCapacities) {
   VMCodeObject code;
   const uint8_t bytes[40] = {};
   code.addGlobal(bytes, 40, 8);
   // Space is reserved for ten instructions and none is appended, so a footprint computed from
   // sizes instead of capacities would miss it.
   code.instructions.reserve(10);
   code.addFunction(16, {{8, 16}, {8, 24}});
   code.functions.reserve(4);
   code.addJumpTable({1, 2, 3});
   // The capacities are read back from the containers, because reserve may allocate more than it
   // was asked for. Only the element sizes are fixed here, such as 20 bytes for an instruction, so
   // changing one of those layouts means changing this sum.
   uint64_t expected = 96 + code.globalsCapacity() + code.instructions.capacity() * 20 + code.functions.capacity() * 32 +
                       code.jumpTables.capacity() * 24 + code.functions[0].arguments.capacity() * 8 + 24;
   EXPECT_EQ(code.memoryFootprint(), expected);
}

TEST(VMCodeObjectTest, BuilderStepsNumberFunctionsInstructionsTablesAndClosures) {
   VMCodeObject code;
   // The instruction placed ahead of the function makes its first instruction 1. addFunction
   // records how many instructions exist at the call, so it has to come before the function's own
   // code is appended.
   code.append({VMOpcode::RetVoid});
   EXPECT_EQ(code.addFunction(32, {}), 0u);
   EXPECT_EQ(code.append({VMOpcode::Br, 3}), 1u);
   EXPECT_EQ(code.functions[0].firstInstruction, 1u);
   EXPECT_EQ(code.addJumpTable({1}), 0u);
   EXPECT_EQ(code.addJumpTable({0, 1}), 1u);
   // Five u32 values take 20 bytes of the globals area. The offset must be a multiple of 4 so that
   // they can be read as u32.
   const uint32_t list[] = {2, 16, 8, 24, 8};
   uint32_t offset = code.addOperandList(list);
   EXPECT_EQ(offset % 4, 0u);
   EXPECT_EQ(code.globalsSize(), offset + 20);
   EXPECT_EQ(code.addClosure(0), 0u);
   EXPECT_EQ(code.closures[0].code, &code);
}

TEST(VMCodeObjectTest, AMovedObjectKeepsItsClosuresInPlaceAndPointsThemAtItself) {
   VMCodeObject built;
   const uint8_t byte = 5;
   built.addGlobal(&byte, 1, 1);
   built.addFunction(16, {});
   built.append({VMOpcode::RetVoid});
   built.addClosure(0);
   // The address is taken before any move and is used through both of them. Code that holds a
   // closure pointer relies on the closure itself staying where it is.
   const VMClosure* closure = &built.closures[0];
   VMCodeObject owner(std::move(built));
   EXPECT_EQ(&owner.closures[0], closure);
   // A closure holds a plain pointer to its code object, so the move constructor and the move
   // assignment both have to redirect it. Otherwise it would still point at the object that was
   // moved from.
   EXPECT_EQ(closure->code, &owner);
   EXPECT_EQ(owner.globalsSize(), 1u);
   VMCodeObject assigned;
   assigned = std::move(owner);
   EXPECT_EQ(closure->code, &assigned);
   EXPECT_EQ(assigned.globals()[0], 5);
}

TEST(VMOpcodeTest, TheCatalogueNamesEveryOpcodeOnce) {
   std::set<std::string> names;
   for (uint32_t opcode = 0; opcode < vmOpcodeCount; ++opcode) {
      // insert reports false for a name that is already in the set, which catches two opcodes
      // sharing one name. The number one past the last opcode gives an empty string.
      std::string name = getVMOpcodeName(opcode);
      EXPECT_FALSE(name.empty()) << opcode;
      EXPECT_TRUE(names.insert(name).second) << name;
   }
   EXPECT_STREQ(getVMOpcodeName(vmOpcodeCount), "");
}

TEST(VMOpcodeTest, NumbersAndNamesAgreeWithTheFormat) {
   struct Case {
      uint32_t opcode;
      VMOpcode enumerator;
      const char* name;
   };
   const Case cases[] = {
      {0, VMOpcode::Unreachable, "unreachable"},
      {12, VMOpcode::Store1Ind32, "store1_ind32"},
      {43, VMOpcode::Load1Ind64, "load1_ind64"},
      {57, VMOpcode::CLoad64, "cload64"},
      {65, VMOpcode::CallInternal, "call_internal"},
      {74, VMOpcode::RetD128, "ret_d128"},
      {77, VMOpcode::TableSwitch, "table_switch"},
      {105, VMOpcode::LongMulDivBr, "longmuldivbr"},
      {141, VMOpcode::SAddBranch8, "saddbranch8"},
      {164, VMOpcode::UMulBranch64, "umulbranch64"},
      {169, VMOpcode::UAdd8Overflow, "uadd8overflow"},
      {180, VMOpcode::USub64Overflow, "usub64overflow"},
      {188, VMOpcode::UMul64Overflow, "umul64overflow"},
      {189, VMOpcode::And1, "and1"},
      {229, VMOpcode::Crc32, "crc32"},
      {239, VMOpcode::NearbyIntF64, "nearbyintf64"},
      {263, VMOpcode::ICmpSlt8, "icmp_slt8"},
      {276, VMOpcode::FCmpUnoNe64, "fcmp_uno_ne64"},
      {306, VMOpcode::SExt32_64, "sext32_64"},
      {326, VMOpcode::AtomicCmpXchg64StrongSeqSeq, "atomiccmpxchg64_strong_seq_seq"},
   };
   // Each row ties the number, the enumerator and the printed name together, so inserting an
   // opcode in the middle of the catalogue fails every row behind it.
   for (const Case& c : cases) {
      EXPECT_EQ(static_cast<uint32_t>(c.enumerator), c.opcode) << c.name;
      EXPECT_STREQ(getVMOpcodeName(c.opcode), c.name);
      std::ostringstream out;
      out << c.enumerator;
      EXPECT_EQ(out.str(), c.name);
   }
   // The second argument counts steps within a family of widths: 0 is 8 bits, 1 is 16, 2 is 32 and
   // 3 is 64.
   EXPECT_EQ(familyMember(VMOpcode::Add8, 3), VMOpcode::Add64);
}

TEST(VMOpcodeTest, NativeCallOpcodesFollowTheSignatureTable) {
   // The native calls begin at 327, right after the compare-exchange numbered 326 in the table
   // above. The lambda calls begin at 1202, right after the last native signature at 1201.
   const std::pair<uint32_t, const char*> cases[] = {
      {327, "call_d128"},          {492, "call_d128pppi32"},      {493, "call_f64d128"},
      {551, "call_i1"},            {826, "call_msretpmsret"},     {827, "call_msretpmsreti64i64"},
      {883, "call_v"},             {1201, "call_vs8"},            {1202, "lambda_call_d128"},
      {1204, "lambda_call_d128i1d128d128"}, {1246, "lambda_call_i8i8"}, {1306, "lambda_call_vppppppp"},
   };
   for (auto [opcode, name] : cases) EXPECT_STREQ(getVMOpcodeName(opcode), name) << opcode;
   EXPECT_EQ(vmFirstLambdaCallOpcode, 1202u);
}

}
