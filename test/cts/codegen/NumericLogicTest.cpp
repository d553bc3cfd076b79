// Tests of the numeric type's logic run through the VM: casts into numeric(p, s) from integers, numerics and
// doubles with their range and precision checks, comparisons across scales and with doubles, and the
// arithmetic, rounding and sign functions with their errors; NULL operands never raise.
#include "cts/codegen/typelogic/Numeric.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "test/cts/codegen/ComparisonExpectation.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace norda::codegen {
namespace {

using ir::IRValue;
using Value = TypeLogic::Value;
using Mode = TypeLogic::ComparisonMode;
namespace fn = functionnumbers;

// A numeric is held as an integer scaled by ten to the power of its scale: with numeric(10, 2) the
// data 1234 is 12.34. The case tables of this file give operands and results in that form.
Type numeric(uint32_t precision, uint16_t scale) { return Type(TypeTag::Numeric, true, precision, scale); }

// A function of two 64-bit words x and y and the null bits of both, that returns the 64-bit data of what
// emit makes of the two values, and a flag of the result's null indicator in the null bits' place.
class Program {
   public:
   using Emit = std::function<Value(CodeGen&, const Value&, const Value&)>;
   // The types and the emitted operation are fixed when the program is compiled here, while
   // operands and null bits vary from call to call. emit runs only inside this constructor, so it
   // may capture locals of the caller by reference.
   Program(Type left, Type right, const Emit& emit)
      : unit({{"x", ir::Type::Int64, 0}, {"y", ir::Type::Int64, 0}, {"nulls", ir::Type::Int8, 0}, {"out", ir::Type::Ptr, 0}}, true, ir::Type::Int64) {
      ir::IRCodegen& ir = unit.ir;
      CodeGen codegen(ir);
      auto operand = [&](uint32_t position, Type type, int bit) {
         IRValue word = unit.argument(position);
         uint8_t kind = SqlValue::getIRKind(type);
         // Each operand arrives as a 64-bit word and is brought to the kind of its type: a double
         // is taken from its bits, not converted, and a narrower integer keeps the low bits, so a
         // SmallInt of -32768 survives.
         IRValue data = kind == ir::Type::Int64 ? word : kind == ir::Type::Float64 ? ir.fpBitcast(word, ir::Type::Float64) : ir.trunc(word, kind);
         return Value{data, ir.isNotZero(ir.bitAnd(unit.argument(2), ir.constInt8(static_cast<int8_t>(bit)))), type};
      };
      Value result = emit(codegen, operand(0, left, 1), operand(1, right, 2));
      IRValue data = result.value;
      uint8_t kind = ir.kindOf(data);
      // The way back mirrors the operands. Zero extension turns a true comparison into 1; a
      // negative result of a narrower kind would come back as a positive word.
      if (kind == ir::Type::Float64) data = ir.fpBitcast(data, ir::Type::Int64);
      else if (kind != ir::Type::Int64) data = ir.zext(data, ir::Type::Int64);
      // A result without a null indicator counts as not null. The flag is stored in either case,
      // so the caller can rely on it after a normal return.
      IRValue nullFlag = result.null == IRValue::None ? ir.constInt8(0) : ir.zext(result.null, ir::Type::Int8);
      const IRValue index[] = {ir.constInt64(0)};
      ir.store(ir::Type(ir::Type::Int8), unit.argument(3), nullFlag, index);
      ir.ret(data);
      backend.compile(unit.ir, {unit.function}, nullptr);
   }

   // The result word, nullopt for NULL, or the SQL state it raised.
   struct Outcome {
      // At most one of the two is set. If both are empty, the result was NULL.
      std::optional<int64_t> value;
      // The standard codes expected in this file are 22003 for a number out of range, 22012 for a
      // division by zero and 2201F for an invalid argument of a power.
      std::string state;
   };
   Outcome operator()(std::optional<int64_t> x, std::optional<int64_t> y) {
      Outcome outcome;
      // Bit 1 marks x as NULL and bit 2 marks y, the same bits that the operands test. A NULL
      // travels with the data word 0, so a NULL divisor really is a zero that must not raise.
      auto nulls = static_cast<uint8_t>((x ? 0 : 1) | (y ? 0 : 2));
      test::runOnVMThread([&] {
         // The exception is caught within the lambda, on the thread that runs the generated code,
         // and leaves only its SQL state in the outcome.
         try {
            uint8_t isNull = 0;
            int64_t word = test::callLambda<int64_t>(backend, unit.function, x.value_or(0), y.value_or(0), nulls, static_cast<void*>(&isNull));
            if (!isNull) outcome.value = word;
         } catch (const RuntimeException& error) {
            outcome.state = toString(error.state);
         }
      });
      return outcome;
   }

   private:
   ir::test::UnitBuilder unit;
   VMBackend backend{Backend::nullResolver};
};

// Passes a double through an integer parameter without changing a bit, so NaN and the infinities
// arrive intact.
int64_t bitsOf(double x) { return std::bit_cast<int64_t>(x); }

std::string show(const Program::Outcome& outcome) {
   // The state is looked at first, because an outcome that raised has no value either and would
   // otherwise show as NULL.
   if (!outcome.state.empty()) return outcome.state;
   return outcome.value ? std::to_string(*outcome.value) : "NULL";
}

// Casts take one operand. The second has the same type only to fill the signature, and callers
// pass 0 for it.
Program castProgram(Type from, Type to, InputErrorMode mode = InputErrorMode::Raise) {
   return Program(from, from, [=](CodeGen& codegen, const Value& x, const Value&) {
      const TypeLogic::CastLogic* cast = TypeLogic::findCast(from, to);
      EXPECT_NE(cast, nullptr);
      IRValue failure = IRValue::None;
      return cast->emitCast(codegen, TypeLogic::CastRequest{x, to, mode}, failure);
   });
}

// Scaling up multiplies and can leave 64 bits: 100 at scale 17 would be 10^19. Scaling down rounds
// half away from zero, so 12.35 becomes 12.4 and -12.35 becomes -12.4. The precision is checked as
// well: -9223372036 at scale 9 still fits 64 bits but has 19 digits, one more than numeric(18, 9)
// allows.
TEST(NumericLogicTest, CastsScaleIntegersAndNumericsAndCheckRangeAndPrecision) {
   struct Case {
      Type from, to;
      int64_t value;
      std::string expected;
   } cases[] = {
      {Type(TypeTag::Integer, true), numeric(18, 2), 12, "1200"},
      {Type(TypeTag::SmallInt, true), numeric(5, 0), -32768, "-32768"},
      {Type(TypeTag::BigInt, true), numeric(18, 17), 100, "22003"},
      {Type(TypeTag::Integer, true), numeric(18, 17), 100, "22003"},
      {Type(TypeTag::Integer, true), numeric(3, 0), 12345, "22003"},
      {Type(TypeTag::Integer, true), numeric(3, 0), 999, "999"},
      {Type(TypeTag::Integer, true), numeric(3, 0), -999, "-999"},
      {numeric(10, 2), numeric(10, 1), 1234, "123"},
      {numeric(10, 2), numeric(10, 1), 1235, "124"},
      {numeric(10, 2), numeric(10, 1), -1235, "-124"},
      {numeric(10, 2), numeric(10, 4), 1234, "123400"},
      {numeric(10, 2), numeric(3, 2), 99999, "22003"},
      {numeric(18, 0), numeric(18, 2), 100000000000000000, "22003"},
      {numeric(18, 0), numeric(18, 9), -922337203, "-922337203000000000"},
      {numeric(18, 0), numeric(18, 9), -9223372036, "22003"},
   };
   for (const Case& c : cases) EXPECT_EQ(show(castProgram(c.from, c.to)(c.value, 0)), c.expected) << c.value;
   // NULL is not checked, and known-safe casts wrap without a check.
   EXPECT_EQ(show(castProgram(Type(TypeTag::BigInt, true), numeric(18, 17))(std::nullopt, 0)), "NULL");
   // The product 10^19 wraps to 10^19 - 2^64 = -8446744073709551616. The expected value is
   // computed unsigned because signed overflow is undefined in C++.
   EXPECT_EQ(show(castProgram(Type(TypeTag::BigInt, true), numeric(18, 17), InputErrorMode::KnownSafe)(100, 0)),
             std::to_string(static_cast<int64_t>(static_cast<uint64_t>(100) * 100000000000000000u)));
}

// The value is scaled before it is rounded: 0.125 gives 12.5 and then 13. The largest double below
// one half must give 0, though adding 0.5 to it would round up to 1. The precision is checked
// after rounding: 123.456 becomes 1235 at scale 1, too long for three digits but right for four.
// NaN, the infinities and both ends of the 64-bit range are refused.
TEST(NumericLogicTest, DoublesRoundHalfAwayFromZeroWithinTheExactRange) {
   struct Case {
      double value;
      Type to;
      std::string expected;
   } cases[] = {
      {2.5, numeric(18, 0), "3"},
      {-2.5, numeric(18, 0), "-3"},
      {1.005, numeric(18, 2), "100"},  // 1.005 is a little below, as a double
      {0.125, numeric(18, 2), "13"},
      {0.49999999999999994, numeric(18, 0), "0"},
      {-9223372036854775808.0, numeric(18, 0), "22003"},
      {1e17, numeric(18, 0), "100000000000000000"},
      {9223372036854775808.0, numeric(18, 0), "22003"},
      {1e300, numeric(18, 2), "22003"},
      {std::numeric_limits<double>::quiet_NaN(), numeric(18, 2), "22003"},
      {std::numeric_limits<double>::infinity(), numeric(18, 2), "22003"},
      {123.456, numeric(3, 1), "22003"},
      {123.456, numeric(4, 1), "1235"},
   };
   for (const Case& c : cases) EXPECT_EQ(show(castProgram(Type(TypeTag::Double, true), c.to)(bitsOf(c.value), 0)), c.expected) << c.value;
}

Program comparisonProgram(Type left, Type right, Mode mode) {
   return Program(left, right, [=](CodeGen& codegen, const Value& x, const Value& y) {
      // The logic is that of the numeric on the left and the right operand only selects the entry
      // by its tag, so the left type has to be a numeric.
      return TypeLogic::get(TypeTag::Numeric).findComparison(right.getTag())->emitComparison(codegen, mode, x, y);
   });
}

std::optional<bool> truthOf(const Program::Outcome& outcome) {
   // No comparison in these tests may raise, so an error fails the test here and is not mistaken
   // for NULL.
   EXPECT_EQ(outcome.state, "");
   if (!outcome.value) return std::nullopt;
   return *outcome.value != 0;
}

// Equal numbers at different scales must compare equal: 10 at scale 1 and 100 at scale 2 are both
// 1. Bringing the largest 64-bit value to scale 15 would overflow, yet the order is still certain
// from its sign: above every number of the smaller scale if positive, below if negative.
TEST(NumericLogicTest, ComparisonsAlignScalesAndResolveOverflowBySign) {
   // Values as (data, scale); the expected order is that of the numbers they stand for.
   struct Operand {
      int64_t data;
      Type type;
      // Written out by hand so that the expected order does not depend on the scaling under test.
      long double number;
   };
   const Operand operands[] = {
      {10, numeric(2, 1), 1.0L},
      {100, numeric(3, 2), 1.0L},
      {50, numeric(3, 2), 0.5L},
      {15000000000, numeric(18, 10), 1.5L},
      {500000000000000, numeric(18, 15), 0.5L},
      {2, Type(TypeTag::Integer, true), 2.0L},
      {1000000, Type(TypeTag::BigInt, true), 1000000.0L},
      {-1000000, Type(TypeTag::BigInt, true), -1000000.0L},
      {std::numeric_limits<int64_t>::max(), numeric(18, 0), 9223372036854775807.0L},
      {std::numeric_limits<int64_t>::min(), numeric(18, 0), -9223372036854775808.0L},
      {-7, Type(TypeTag::SmallInt, true), -7.0L},
   };
   for (const Operand& left : operands) {
      // Integers serve only as right operands. With 7 numerics on the left, 11 operands on the
      // right and 7 modes, the loops compile 539 programs.
      if (left.type.getTag() != TypeTag::Numeric) continue;
      for (const Operand& right : operands)
         for (Mode mode : {Mode::Equal, Mode::NotEqual, Mode::Is, Mode::Less, Mode::LessOrEqual, Mode::Greater, Mode::GreaterOrEqual}) {
            Program compare = comparisonProgram(left.type, right.type, mode);
            EXPECT_EQ(truthOf(compare(left.data, right.data)), test::sqlCompare(mode, std::optional(left.number), std::optional(right.number)))
               << static_cast<double>(left.number) << " mode " << static_cast<int>(mode) << " " << static_cast<double>(right.number);
            // Only the left side is NULL here. Its data word is 0, so a comparison that ignored
            // the null bit would answer as if for the number zero.
            EXPECT_EQ(truthOf(compare(std::nullopt, right.data)), test::sqlCompare<long double>(mode, std::nullopt, right.number));
         }
   }
}

// SQL order differs from that of IEEE arithmetic, where each of these ordered comparisons with NaN
// would be false. Here 1.5 is less than NaN, and less or equal too, while greater and equal stay
// false.
TEST(NumericLogicTest, ComparisonsWithDoublesPutNaNAboveEveryNumber) {
   const double nan = std::numeric_limits<double>::quiet_NaN();
   struct Case {
      int64_t data;
      double other;
      Mode mode;
      bool expected;
   } cases[] = {{15, 1.5, Mode::Equal, true}, {15, 1.25, Mode::Greater, true}, {-15, -1.25, Mode::Less, true}, {15, nan, Mode::Less, true},
                {15, nan, Mode::Greater, false}, {15, nan, Mode::Equal, false}, {15, nan, Mode::GreaterOrEqual, false}, {15, nan, Mode::LessOrEqual, true}};
   // The left data has scale 1, so 15 stands for 1.5 and -15 for -1.5; the other side goes in as
   // the bits of the double.
   for (const Case& c : cases)
      EXPECT_EQ(truthOf(comparisonProgram(numeric(2, 1), Type(TypeTag::Double, true), c.mode)(c.data, bitsOf(c.other))), std::optional(c.expected))
         << c.data << " " << c.other << " mode " << static_cast<int>(c.mode);
}

Program binaryProgram(uint32_t function, Type left, Type right) {
   return Program(left, right, [=](CodeGen& codegen, const Value& x, const Value& y) {
      // One function can have several entries that differ in the type of the right operand, so
      // both the key and the tag have to match.
      for (const TypeLogic::BinaryEntry& entry : TypeLogic::get(TypeTag::Numeric).getBinaryFunctions())
         if (entry.key == function && entry.other == right.getTag()) return entry.logic->emitBinary(codegen, x, y);
      // Reached only if no entry matched. The failure is recorded and x is returned, so that the
      // program can still be completed.
      ADD_FAILURE() << "no function " << function;
      return x;
   });
}

TEST(NumericLogicTest, ArithmeticOnScaledIntegers) {
   const Type bigint(TypeTag::BigInt, true), integer(TypeTag::Integer, true);
   struct Case {
      uint32_t function;
      // The types alone set the scale of the result, before any value is known. 2.0 / 3 with a
      // bigint divisor has 16 fraction digits, but 2.0 / 3.0 has 15, so the same quotient is
      // 6666666666666667 in one row and 666666666666667 in the other. With 18 integer digits six
      // remain, and the limit is then the 64-bit range: 9223372036854 * 10^6 still fits, and the
      // next integer does not.
      Type left, right;
      // Raw data at the scales of the two types, not the numbers themselves: 799 with numeric(3,
      // 2) is 7.99, while a bigint or integer operand stands for itself.
      int64_t a, b;
      // Integer division drops the fraction toward zero at scale 0, so -7.5 / 2 gives -3. A
      // remainder takes the sign of the dividend and the larger scale: -5.5 mod 2 is -15, and 5.5
      // mod 2.00 is 150. The smallest value mod -1 has to be 0, though the 64-bit quotient would
      // overflow. Rounding and truncation keep the scale and put zeros in the dropped places:
      // 123.45 rounded to tens is 12000.
      std::string expected;
   } cases[] = {
      {fn::Add, numeric(2, 1), numeric(3, 2), 15, 225, "375"},
      {fn::Add, numeric(3, 2), numeric(3, 2), 10, 20, "30"},
      {fn::Sub, numeric(2, 1), numeric(3, 2), 15, 225, "-75"},
      {fn::Add, numeric(18, 0), numeric(18, 0), std::numeric_limits<int64_t>::max(), 1, "22003"},
      {fn::Add, numeric(18, 0), numeric(18, 2), std::numeric_limits<int64_t>::max() / 10, 1, "22003"},
      {fn::Mul, numeric(3, 2), numeric(2, 1), 50, 5, "250"},
      {fn::Mul, numeric(9, 8), numeric(9, 8), 123456789, 123456789, "152415787"},
      {fn::Mul, numeric(15, 2), numeric(15, 2), 100000000000000, 100000000000000, "22003"},
      {fn::Mul, numeric(15, 2), numeric(15, 2), 12345, 9000, "111105000"},
      {fn::Mul, numeric(2, 1), bigint, 15, 2, "30"},
      {fn::Mul, numeric(18, 0), bigint, std::numeric_limits<int64_t>::max(), 2, "22003"},
      // Quotients keep up to sixteen fraction digits beside their integer digits (1.0 / 3 is 0.3333333333333333).
      {fn::Div, numeric(2, 1), bigint, 10, 3, "3333333333333333"},
      {fn::Div, numeric(2, 1), bigint, 20, 3, "6666666666666667"},
      {fn::Div, numeric(2, 1), bigint, -25, 2, "-12500000000000000"},
      {fn::Div, numeric(2, 1), bigint, 70, 2, "35000000000000000"},
      {fn::Div, numeric(1, 0), numeric(1, 0), 1, 3, "3333333333333333"},
      // 18 integer digits leave no room, but a whole divisor keeps six fraction digits, rounded half away from zero.
      {fn::Div, numeric(18, 0), bigint, 7, 2, "3500000"},
      {fn::Div, numeric(18, 0), bigint, -7, 2, "-3500000"},
      {fn::Div, numeric(18, 0), numeric(18, 0), 5, 3, "1666667"},
      {fn::Div, numeric(18, 0), bigint, 9223372036854, 1, "9223372036854000000"},
      {fn::Div, numeric(18, 0), bigint, 9223372036855, 1, "22003"},
      // A divisor's fraction digit is one more integer digit of the quotient: 1.0 / 0.3 keeps 15.
      {fn::Div, numeric(2, 1), numeric(2, 1), 10, 3, "3333333333333333"},
      {fn::Div, numeric(2, 1), bigint, 15, 0, "22012"},
      {fn::Div, numeric(2, 1), numeric(2, 1), 15, 0, "22012"},
      {fn::Div, numeric(18, 0), bigint, std::numeric_limits<int64_t>::min(), -1, "22003"},
      {fn::IntegerDiv, numeric(3, 2), bigint, 799, 2, "3"},
      {fn::IntegerDiv, numeric(2, 1), bigint, 75, 2, "3"},
      {fn::IntegerDiv, numeric(2, 1), bigint, -75, 2, "-3"},
      {fn::IntegerDiv, numeric(3, 2), numeric(2, 1), 799, 20, "3"},
      {fn::Div, numeric(2, 1), numeric(2, 1), 20, 30, "666666666666667"},
      {fn::Div, numeric(2, 1), numeric(2, 1), -25, 20, "-1250000000000000"},
      {fn::Mod, numeric(2, 1), bigint, 55, 2, "15"},
      {fn::Mod, numeric(2, 1), bigint, -55, 2, "-15"},
      {fn::Mod, numeric(18, 0), bigint, std::numeric_limits<int64_t>::min(), -1, "0"},
      {fn::Mod, numeric(2, 1), bigint, 55, 0, "22012"},
      {fn::Mod, numeric(2, 1), numeric(3, 2), 55, 200, "150"},
      {fn::Round, numeric(3, 2), integer, 125, 1, "130"},
      {fn::Round, numeric(3, 2), integer, 125, -1, "0"},
      {fn::Round, numeric(5, 2), integer, 12345, -1, "12000"},
      {fn::Trunc, numeric(3, 2), integer, 129, 1, "120"},
      {fn::Power, numeric(2, 1), numeric(2, 1), 15, 20, "225000000"},
      {fn::Power, numeric(2, 1), numeric(2, 1), 0, -10, "22012"},
      // Powers come at the larger of the scales and 8, rounded half away from zero: 1.50 ^ 2.0 is 2.25, 2.5 ^ 1.50
      // is 3.95284708, -2.0 ^ 3.0 is -8, 0.00 ^ 0 is 1, 2.5 ^ -3 is 0.064 and a scale of 10 stays.
      {fn::Power, numeric(3, 2), numeric(2, 1), 150, 20, "225000000"},
      {fn::Power, numeric(2, 1), numeric(3, 2), 25, 150, "395284708"},
      {fn::Power, numeric(2, 1), numeric(2, 1), -20, 30, "-800000000"},
      {fn::Power, numeric(3, 2), numeric(1, 0), 0, 0, "100000000"},
      {fn::Power, numeric(2, 1), numeric(1, 0), 25, -3, "6400000"},
      {fn::Power, numeric(11, 10), numeric(1, 0), 15000000000, 2, "22500000000"},
      // Ten integer digits stay exact to the last place: 99999.5 ^ 2 is 9999900000.25.
      {fn::Power, numeric(6, 1), numeric(1, 0), 999995, 2, "999990000025000000"},
      // Beyond 64 bits at the result scale (10.0 ^ 18) overflows; the complex root of a negative base is
      // refused as PostgreSQL refuses it.
      {fn::Power, numeric(3, 1), numeric(2, 0), 100, 18, "22003"},
      {fn::Power, numeric(2, 1), numeric(2, 1), -80, 5, "2201F"},
   };
   for (const Case& c : cases) {
      // Compiled once for a row and then run three times, as nullness is an argument and not part
      // of the program.
      Program program = binaryProgram(c.function, c.left, c.right);
      EXPECT_EQ(show(program(c.a, c.b)), c.expected) << "function " << c.function << " of " << c.a << " and " << c.b;
      // A NULL operand never raises.
      EXPECT_EQ(show(program(std::nullopt, c.b)), "NULL") << "function " << c.function;
      // In the division rows this passes 0 as the divisor along with its null bit, so the check
      // for zero must give way to the NULL.
      EXPECT_EQ(show(program(c.a, std::nullopt)), "NULL") << "function " << c.function;
   }
}

// At scale 1, -1.5 rounds up to -1.0 and down to -2.0, hence -10 and -20. The sign is a plain -1,
// 0 or 1 without scaling, so 3.0 gives 1. The smallest 64-bit value has no positive counterpart,
// so both negation and absolute value must raise.
TEST(NumericLogicTest, SignFunctionsKeepTheScale) {
   struct Case {
      uint32_t function;
      int64_t value;
      std::string expected;
   } cases[] = {{fn::Neg, 15, "-15"},
                {fn::Neg, std::numeric_limits<int64_t>::min(), "22003"},
                {fn::Abs, -15, "15"},
                {fn::Abs, std::numeric_limits<int64_t>::min(), "22003"},
                {fn::Sign, -1, "-1"},
                {fn::Sign, 0, "0"},
                {fn::Sign, 30, "1"},
                {fn::Ceil, -15, "-10"},
                {fn::Floor, -15, "-20"},
                {fn::Ceil, 11, "20"},
                {fn::Floor, 19, "10"}};
   for (const Case& c : cases) {
      // The second operand is a filler that the emitted code ignores; it is passed as a 0 that is
      // not NULL.
      Program program(numeric(2, 1), numeric(2, 1), [&](CodeGen& codegen, const Value& x, const Value&) {
         return TypeLogic::get(TypeTag::Numeric).findUnaryFunction(c.function)->emitUnary(codegen, x);
      });
      EXPECT_EQ(show(program(c.value, 0)), c.expected) << "function " << c.function << " of " << c.value;
      // Every row is repeated with NULL, including the two whose values raise.
      EXPECT_EQ(show(program(std::nullopt, 0)), "NULL");
   }
}

}
}
