// Tests of the integer types' logic: each type compares with its own type only, and the code of its
// comparison, run through the VM, orders values as signed numbers and gives NULL as SQL does.
#include "cts/codegen/Integer.hpp"

#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/SqlValue.hpp"
#include "test/cts/codegen/ComparisonExpectation.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace norda::codegen {
namespace {

using ir::IRValue;
using Value = TypeLogic::Value;
using Mode = TypeLogic::ComparisonMode;
using Truth = std::optional<bool>;

const TypeTag integerTags[] = {TypeTag::SmallInt, TypeTag::Integer, TypeTag::BigInt};

TEST(IntegerLogicTest, EachIntegerTypeComparesWithItsOwnTypeOnly) {
   for (TypeTag tag : integerTags) {
      SCOPED_TRACE(static_cast<int>(tag));
      const TypeLogic& logic = TypeLogic::get(tag);
      EXPECT_NE(dynamic_cast<const Integer*>(&logic), nullptr);
      for (TypeTag other : integerTags) EXPECT_EQ(logic.findComparison(other) != nullptr, other == tag) << static_cast<int>(other);
      EXPECT_EQ(logic.findComparison(TypeTag::Bool), nullptr);
      // The text output stays with the installed object.
      EXPECT_NE(logic.getOutput(TypeLogic::OutputFormat::Text), nullptr);
   }
}

// compare(x, y, nulls) over 64-bit operands narrowed to the type's width; bit 0 of nulls makes x NULL,
// bit 1 y. The result is 0 false, 1 true, 2 NULL.
class Comparison {
   public:
   Comparison(TypeTag tag, Mode mode)
      : unit({{"x", ir::Type::Int64, 0}, {"y", ir::Type::Int64, 0}, {"nulls", ir::Type::Int8, 0}}, true, ir::Type::Int8) {
      ir::IRCodegen& ir = unit.ir;
      CodeGen codegen(ir);
      Type type(tag, true);
      uint8_t kind = SqlValue::getIRKind(type);
      auto narrow = [&](IRValue value) { return kind == ir::Type::Int64 ? value : ir.trunc(value, kind); };
      IRValue nulls = unit.argument(2);
      Value x{narrow(unit.argument(0)), ir.isNotZero(ir.bitAnd(nulls, ir.constInt8(1))), type};
      Value y{narrow(unit.argument(1)), ir.isNotZero(ir.bitAnd(nulls, ir.constInt8(2))), type};
      Value result = TypeLogic::get(tag).findComparison(tag)->emitComparison(codegen, mode, x, y);
      EXPECT_EQ(result.type.getTag(), TypeTag::Bool);
      IRValue code = ir.zext(result.value, ir::Type::Int8);
      if (result.null != IRValue::None) code = ir.select(result.null, ir.constInt8(2), code);
      ir.ret(code);
      backend.compile(unit.ir, {unit.function}, nullptr);
   }

   Truth operator()(std::optional<int64_t> x, std::optional<int64_t> y) {
      uint8_t code = 0;
      auto nulls = static_cast<uint8_t>((x ? 0 : 1) | (y ? 0 : 2));
      test::runOnVMThread([&] { code = test::callLambda<uint8_t>(backend, unit.function, x.value_or(0), y.value_or(0), nulls); });
      EXPECT_LE(code, 2);
      return code == 2 ? Truth() : Truth(code == 1);
   }

   private:
   ir::test::UnitBuilder unit;
   VMBackend backend{Backend::nullResolver};
};

TEST(IntegerLogicTest, ComparisonsOrderSignedValuesAtEveryWidthAndGiveNullAsSqlDoes) {
   struct Width {
      TypeTag tag;
      int64_t min;
      int64_t max;
   } widths[] = {{TypeTag::SmallInt, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()},
                 {TypeTag::Integer, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
                 {TypeTag::BigInt, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}};
   for (const Width& width : widths) {
      // The extremes of each width tell a signed order from an unsigned one.
      const std::optional<int64_t> values[] = {width.min, -1, 0, 1, width.max, std::nullopt};
      for (Mode mode : {Mode::Equal, Mode::NotEqual, Mode::Is, Mode::IsNot, Mode::Less, Mode::LessOrEqual, Mode::Greater, Mode::GreaterOrEqual}) {
         SCOPED_TRACE(std::to_string(static_cast<int>(width.tag)) + " mode " + std::to_string(static_cast<int>(mode)));
         Comparison compare(width.tag, mode);
         for (auto a : values)
            for (auto b : values)
               EXPECT_EQ(compare(a, b), test::sqlCompare(mode, a, b)) << (a ? std::to_string(*a) : "NULL") << " " << (b ? std::to_string(*b) : "NULL");
      }
   }
}

}
}
