// Tests of the integer types' logic: each type compares with the three integer types and is cast into from
// each of them; the code of its comparisons and casts, run through the VM, orders values as signed
// numbers and gives NULL as SQL does.
#include "cts/codegen/typelogic/Integer.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "test/cts/codegen/ComparisonExpectation.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norda::codegen {
namespace {

using ir::IRValue;
using Value = TypeLogic::Value;
using Mode = TypeLogic::ComparisonMode;
using Truth = std::optional<bool>;

const TypeTag integerTags[] = {TypeTag::SmallInt, TypeTag::Integer, TypeTag::BigInt};

TEST(IntegerLogicTest, EachIntegerTypeComparesWithTheIntegerTypesAndIsCastIntoFromEachOfThem) {
   for (TypeTag tag : integerTags) {
      SCOPED_TRACE(static_cast<int>(tag));
      const TypeLogic& logic = TypeLogic::get(tag);
      EXPECT_NE(dynamic_cast<const Integer*>(&logic), nullptr);
      for (TypeTag other : integerTags) {
         EXPECT_NE(logic.findComparison(other), nullptr) << static_cast<int>(other);
         EXPECT_NE(TypeLogic::findCast(Type(other, false), Type(tag, true)), nullptr) << static_cast<int>(other);
      }
      EXPECT_EQ(logic.findComparison(TypeTag::Bool), nullptr);
      // The text output stays with the installed object.
      EXPECT_NE(logic.getOutput(TypeLogic::OutputFormat::Text), nullptr);
   }
}

// compare(x, y, nulls) over 64-bit operands narrowed to the type's width; bit 0 of nulls makes x NULL,
// bit 1 y. The result is 0 false, 1 true, 2 NULL.
class Comparison {
   public:
   Comparison(TypeTag tag, Mode mode) : Comparison(tag, tag, mode) {}
   Comparison(TypeTag tag, TypeTag rightTag, Mode mode)
      : unit({{"x", ir::Type::Int64, 0}, {"y", ir::Type::Int64, 0}, {"nulls", ir::Type::Int8, 0}}, true, ir::Type::Int8) {
      ir::IRCodegen& ir = unit.ir;
      CodeGen codegen(ir);
      Type type(tag, true), rightType(rightTag, true);
      auto narrow = [&](IRValue value, const Type& to) {
         uint8_t kind = SqlValue::getIRKind(to);
         return kind == ir::Type::Int64 ? value : ir.trunc(value, kind);
      };
      IRValue nulls = unit.argument(2);
      Value x{narrow(unit.argument(0), type), ir.isNotZero(ir.bitAnd(nulls, ir.constInt8(1))), type};
      Value y{narrow(unit.argument(1), rightType), ir.isNotZero(ir.bitAnd(nulls, ir.constInt8(2))), rightType};
      Value result = TypeLogic::get(tag).findComparison(rightTag)->emitComparison(codegen, mode, x, y);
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

// A smallint and an integer against an integer and a bigint: the narrower operand is widened with its sign, so
// the extremes of the narrower type order below and above the other's values as numbers.
TEST(IntegerLogicTest, ComparisonsOfDifferentWidthsCompareTheNumbers) {
   const std::pair<TypeTag, TypeTag> pairs[] = {{TypeTag::SmallInt, TypeTag::BigInt}, {TypeTag::BigInt, TypeTag::Integer},
                                                {TypeTag::Integer, TypeTag::SmallInt}};
   const std::optional<int64_t> values[] = {std::numeric_limits<int16_t>::min(), -1, 0, 1, std::numeric_limits<int16_t>::max(), std::nullopt};
   for (auto [left, right] : pairs)
      for (Mode mode : {Mode::Equal, Mode::Is, Mode::Less, Mode::LessOrEqual, Mode::Greater, Mode::GreaterOrEqual}) {
         SCOPED_TRACE(std::to_string(static_cast<int>(left)) + " " + std::to_string(static_cast<int>(right)) + " mode " +
                      std::to_string(static_cast<int>(mode)));
         Comparison compare(left, right, mode);
         for (auto a : values)
            for (auto b : values) EXPECT_EQ(compare(a, b), test::sqlCompare(mode, a, b));
      }
}

// cast(x) of a smallint into integer and bigint, and of an integer into bigint, widened back to 64 bits.
TEST(IntegerLogicTest, WideningCastsKeepTheValueAndItsNull) {
   const std::pair<TypeTag, TypeTag> pairs[] = {{TypeTag::SmallInt, TypeTag::Integer}, {TypeTag::SmallInt, TypeTag::BigInt},
                                                {TypeTag::Integer, TypeTag::BigInt}};
   for (auto [from, to] : pairs) {
      SCOPED_TRACE(std::to_string(static_cast<int>(from)) + " " + std::to_string(static_cast<int>(to)));
      ir::test::UnitBuilder unit({{"x", ir::Type::Int64, 0}, {"null", ir::Type::Int8, 0}}, true, ir::Type::Int64);
      ir::IRCodegen& ir = unit.ir;
      CodeGen codegen(ir);
      Type source(from, true), target(to, true);
      IRValue x = ir.trunc(unit.argument(0), SqlValue::getIRKind(source));
      TypeLogic::CastRequest request{{x, ir.isNotZero(unit.argument(1)), source}, target};
      IRValue failure = IRValue::None;
      Value cast = TypeLogic::findCast(source, target)->emitCast(codegen, request, failure);
      EXPECT_EQ(failure, IRValue::None);
      EXPECT_EQ(cast.type, target);
      IRValue wide = SqlValue::getIRKind(target) == ir::Type::Int64 ? cast.value : ir.sext(cast.value, ir::Type::Int64);
      ir.ret(ir.select(cast.null, ir.constInt64(42), wide));
      VMBackend backend{Backend::nullResolver};
      backend.compile(unit.ir, {unit.function}, nullptr);
      int64_t min = from == TypeTag::SmallInt ? std::numeric_limits<int16_t>::min() : std::numeric_limits<int32_t>::min();
      for (int64_t value : {min, int64_t{-1}, int64_t{0}, -min - 1}) {
         int64_t result = 0;
         test::runOnVMThread([&] { result = test::callLambda<int64_t>(backend, unit.function, value, uint8_t{0}); });
         EXPECT_EQ(result, value);
      }
      int64_t null = 0;
      test::runOnVMThread([&] { null = test::callLambda<int64_t>(backend, unit.function, int64_t{7}, uint8_t{1}); });
      EXPECT_EQ(null, 42);
   }
}

}
}
