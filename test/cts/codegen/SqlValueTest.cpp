// Tests of generated SQL values: merging at join points (phis only where values differ, the
// condition as null indicator where it decides), the merged type, and reading constants.
#include "cts/codegen/SqlValue.hpp"
#include "ir/Opcode.hpp"
#include "rts/runtime/RuntimeString.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using ir::IRValue;

const Type integerType(TypeTag::Integer, false);
const Type nullableInteger(TypeTag::Integer, true);

// A join block with predecessors "then", "else" and "other"; the parameters x, y, z (Int32) and the
// condition c (Int1) are values arriving from them.
class GeneratedValueTest : public ::testing::Test {
   protected:
   GeneratedValueTest() : unit({{"x", ir::Type::Int32, 1}, {"y", ir::Type::Int32, 1}, {"z", ir::Type::Int32, 1}, {"c", ir::Type::Int1, 0}}, true, ir::Type::Int32) {
      for (const char* name : {"then", "else", "other"}) blocks.push_back(unit.ir.createBlock(name, unit.function));
      join = unit.ir.createBlock("join", unit.function);
      unit.ir.currentBlock = join;
   }
   values::RawValue raw(IRValue value) { return {&codegen, value}; }
   values::RawValue argument(uint32_t i) { return raw(unit.argument(i)); }
   values::RawValue constant(bool truth) { return raw(unit.ir.constInt1(truth)); }
   bool isPhi(IRValue value) const { return unit.ir.opcodeOf(value) == ir::Opcode::Phi; }
   size_t emitted() const { return unit.ir.block(join).instructions.size(); }

   ir::test::UnitBuilder unit;
   CodeGen codegen{unit.ir};
   std::vector<ir::BlockId> blocks;
   ir::BlockId join = 0;
};

TEST_F(GeneratedValueTest, EqualValuesMergeWithoutPhis) {
   SqlValue x{argument(0), {}, integerType};
   std::vector<SqlValue::Incoming> incoming{{blocks[0], x}, {blocks[1], x}};
   SqlValue merged = SqlValue::merge(codegen, incoming, argument(3), "m");
   EXPECT_EQ(merged.data.value, x.data.value);
   EXPECT_EQ(merged.nullIndicator.value, IRValue::None);
   EXPECT_EQ(emitted(), 0u);
   EXPECT_EQ(SqlValue::merge(codegen, {}, {}, "none").type, Type());
}

TEST_F(GeneratedValueTest, ANullBranchUnderTheConditionTakesTheConditionAsNullIndicator) {
   SqlValue null{{}, constant(true), nullableInteger};
   SqlValue x{argument(0), constant(false), integerType};
   std::vector<SqlValue::Incoming> incoming{{blocks[0], null}, {blocks[1], x}};
   SqlValue merged = SqlValue::merge(codegen, incoming, argument(3), "m");
   EXPECT_EQ(merged.nullIndicator.value, unit.argument(3));
   EXPECT_EQ(merged.type, nullableInteger);
   ASSERT_TRUE(isPhi(merged.data.value));
   ir::RecordView phi = unit.ir.record(merged.data.value);
   ASSERT_EQ(phi.phiCount(), 2u);
   // The NULL branch contributes a placeholder of the type.
   EXPECT_TRUE(unit.ir.isConstant(phi.phiValue(0)));
   EXPECT_EQ(phi.phiBlock(0), blocks[0]);
   EXPECT_EQ(phi.phiValue(1), unit.argument(0));
   EXPECT_EQ(phi.phiBlock(1), blocks[1]);
   EXPECT_EQ(emitted(), 1u);

   // Without a null indicator on the other branch the condition does not decide.
   SqlValue plain{argument(1), {}, integerType};
   std::vector<SqlValue::Incoming> other{{blocks[0], null}, {blocks[1], plain}};
   SqlValue withPhi = SqlValue::merge(codegen, other, argument(3), "n");
   ASSERT_TRUE(isPhi(withPhi.nullIndicator.value));
   ir::RecordView nullPhi = unit.ir.record(withPhi.nullIndicator.value);
   ASSERT_EQ(nullPhi.phiCount(), 2u);
   EXPECT_EQ(nullPhi.phiValue(0), unit.ir.constInt1(true));
   EXPECT_EQ(nullPhi.phiValue(1), unit.ir.constInt1(false));
}

TEST_F(GeneratedValueTest, DifferingNullIndicatorsOfThreeValuesMeetInOnePhi) {
   SqlValue x{argument(0), argument(3), nullableInteger};
   SqlValue y{argument(1), constant(true), nullableInteger};
   SqlValue z{argument(2), {}, integerType};
   std::vector<SqlValue::Incoming> incoming{{blocks[0], x}, {blocks[1], y}, {blocks[2], z}};
   SqlValue merged = SqlValue::merge(codegen, incoming, argument(3), "m");
   ASSERT_TRUE(isPhi(merged.nullIndicator.value));
   ir::RecordView nullPhi = unit.ir.record(merged.nullIndicator.value);
   ASSERT_EQ(nullPhi.phiCount(), 3u);
   EXPECT_EQ(nullPhi.phiValue(0), unit.argument(3));
   EXPECT_EQ(nullPhi.phiValue(2), unit.ir.constInt1(false));
   EXPECT_EQ(nullPhi.phiBlock(2), blocks[2]);
   EXPECT_EQ(unit.ir.record(merged.data.value).phiCount(), 3u);
   EXPECT_EQ(merged.type, nullableInteger);
   EXPECT_EQ(emitted(), 2u);
}

TEST_F(GeneratedValueTest, TheMergedTypeIsTheFirstNullableOne) {
   SqlValue x{argument(0), {}, integerType};
   SqlValue y{argument(1), argument(3), nullableInteger};
   std::vector<SqlValue::Incoming> incoming{{blocks[0], x}, {blocks[1], y}};
   EXPECT_EQ(SqlValue::merge(codegen, incoming, {}, "m").type, nullableInteger);
   std::vector<SqlValue::Incoming> neither{{blocks[0], x}, {blocks[1], SqlValue{argument(1), {}, integerType}}};
   EXPECT_EQ(SqlValue::merge(codegen, neither, {}, "n").type, integerType);
}

TEST_F(GeneratedValueTest, ConstantsOfSixteenByteKindsAreRead) {
   std::string bytes = "twenty bytes of text";
   ASSERT_EQ(bytes.size(), 20u);
   RuntimeString text = RuntimeString::view(bytes.data(), 20);
   data128_t stored;
   std::memcpy(static_cast<void*>(&stored), &text, 16);
   const Type varchar(TypeTag::Varchar, true);
   SqlValue string{raw(unit.ir.constData128(stored)), constant(false), varchar};
   data128_t read{0, 0};
   ASSERT_TRUE(string.getConstant(read));
   RuntimeString readText;
   std::memcpy(static_cast<void*>(&readText), &read, 16);
   EXPECT_EQ(readText.length(), 20u);
   EXPECT_EQ(std::string(readText.data(), readText.length()), bytes);
   EXPECT_EQ(readText.data(), bytes.data());

   struct Case {
      const char* name;
      SqlValue value;
   } refused[] = {
      {"a null indicator that may be true", SqlValue{raw(unit.ir.constData128(stored)), argument(3), varchar}},
      {"a constant NULL", SqlValue{raw(unit.ir.constData128(stored)), constant(true), varchar}},
      {"an integer constant", SqlValue{raw(unit.ir.constInt32(4)), {}, integerType}},
      {"no constant", SqlValue{argument(0), {}, integerType}},
   };
   for (auto& c : refused) EXPECT_FALSE(c.value.getConstant(read)) << c.name;
}

TEST_F(GeneratedValueTest, TheTypeLogicIsThatOfTheTag) {
   SqlValue x{argument(0), {}, integerType};
   EXPECT_EQ(&x.getTypeLogic(), &TypeLogic::get(TypeTag::Integer));
}

}
}
