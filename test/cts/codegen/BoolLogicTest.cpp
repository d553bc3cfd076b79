// Tests of the boolean type logic: the operations its lists offer under their keys, and the code of each
// operation run through the VM against the three-valued logic of SQL, NULL operands included.
#include "cts/codegen/typelogic/Bool.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/cts/codegen/ComparisonExpectation.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <optional>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using ir::IRValue;
using Value = TypeLogic::Value;
using Mode = TypeLogic::ComparisonMode;
using Truth = std::optional<bool>;

const TypeLogic& boolLogic() { return TypeLogic::get(TypeTag::Bool); }

TEST(BoolLogicTest, CastsIntoBoolByTheSourceTag) {
   struct Case {
      TypeTag source;
      // The kind of cast expected, or null where no cast into bool may be found.
      const char* expected;
   } cases[] = {{TypeTag::Bool, "identity"}, {TypeTag::Char, "string"},   {TypeTag::Varchar, "string"},
                {TypeTag::Clob, "string"},   {TypeTag::Integer, "integer"}, {TypeTag::SmallInt, nullptr},
                {TypeTag::BigInt, nullptr},  {TypeTag::Double, nullptr}};
   // These two lookups supply the reference objects for the loop below. They use sources that are
   // not nullable while the loop asks with nullable ones, so nullability must not change which
   // cast is found.
   const TypeLogic::CastLogic* fromString = TypeLogic::findCast(Type(TypeTag::Varchar, false), Type(TypeTag::Bool, false));
   const TypeLogic::CastLogic* fromInteger = TypeLogic::findCast(Type(TypeTag::Integer, false), Type(TypeTag::Bool, false));
   ASSERT_NE(fromString, nullptr);
   ASSERT_NE(fromInteger, nullptr);
   EXPECT_NE(fromString, fromInteger);
   for (const Case& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.source));
      const TypeLogic::CastLogic* cast = TypeLogic::findCast(Type(c.source, true), Type(TypeTag::Bool, false));
      if (!c.expected) {
         EXPECT_EQ(cast, nullptr);
         continue;
      }
      std::string expected = c.expected;
      // Compares addresses: char, varchar and clob have to share one cast object, and integer has
      // its own.
      EXPECT_EQ(cast, expected == "identity" ? &TypeLogic::identityCast : expected == "string" ? fromString : fromInteger);
   }
   // Types without a list of their own cast into themselves whatever their nullability.
   EXPECT_EQ(TypeLogic::findCast(Type(TypeTag::Date, true), Type(TypeTag::Date, false)), &TypeLogic::identityCast);
   EXPECT_EQ(TypeLogic::findCast(Type(TypeTag::Time, false), Type(TypeTag::Date, false)), nullptr);
}

TEST(BoolLogicTest, TheOtherListsHoldTheComparisonNotAndTheConnectives) {
   const TypeLogic& logic = boolLogic();
   EXPECT_NE(dynamic_cast<const Bool*>(&logic), nullptr);
   EXPECT_TRUE(logic.getPromotions().empty());
   EXPECT_TRUE(logic.getBinaryFunctions().empty());
   EXPECT_NE(logic.findComparison(TypeTag::Bool), nullptr);
   // The comparison is looked up by the tag of the other operand, and bool offers none against
   // integer.
   EXPECT_EQ(logic.findComparison(TypeTag::Integer), nullptr);
   EXPECT_NE(logic.findUnaryFunction(functionnumbers::Not), nullptr);
   EXPECT_EQ(logic.findUnaryFunction(functionnumbers::Abs), nullptr);
   std::vector<const TypeLogic::NaryFunctionLogic*> found;
   for (uint32_t id : {functionnumbers::And, functionnumbers::Or, functionnumbers::Between, functionnumbers::BetweenSymmetric}) {
      found.push_back(TypeLogic::findNaryFunction(id));
      ASSERT_NE(found.back(), nullptr) << id;
      // The lookup by id alone has to return the very object listed by the boolean logic. If the
      // list lacks the id, the lambda gives null, which differs from the pointer just asserted to
      // be set.
      EXPECT_EQ(found.back(), [&] {
         for (const TypeLogic::NaryEntry& entry : logic.getNaryFunctions())
            if (entry.functionId == id) return entry.logic;
         return static_cast<const TypeLogic::NaryFunctionLogic*>(nullptr);
      }());
   }
   // A set drops equal pointers, so equal sizes mean that the four functions have four separate
   // logic objects.
   EXPECT_EQ(std::set(found.begin(), found.end()).size(), found.size());
   // An n-ary built-in that no type implements (pg_encoding_to_char, a constant after analysis), and one of
   // another type's list (geo_distance, geography's).
   EXPECT_EQ(TypeLogic::findNaryFunction(170), nullptr);
   EXPECT_NE(TypeLogic::findNaryFunction(149), nullptr);
   // Naming the geography type has to lead to the same object as the lookup by id alone.
   EXPECT_EQ(TypeLogic::findNaryFunction(149), TypeLogic::findNaryFunction(149, Type(TypeTag::Geography, false)));
   // The boolean's input and output functions stay with the installed object.
   EXPECT_NE(logic.getOutput(TypeLogic::OutputFormat::Text), nullptr);
   EXPECT_NE(logic.getInputPGBinaryFunction(), nullptr);
}

// f(a, b, c) over Int8 operands, each 0 false, 1 true, 2 NULL, returning the result in the same code. The
// operands are nullable, or, with plain, never NULL.
class TruthFunction {
   public:
   using Emit = std::function<Value(CodeGen&, std::span<const Value>)>;
   // Builds and compiles the whole function at once, calling emit only during construction. Each
   // argument is decoded into a value and a NULL flag, the operation is emitted over them, and its
   // result is encoded again.
   TruthFunction(size_t arity, bool plain, const Emit& emit)
      : unit(std::vector<ir::ParameterInfo>(arity, ir::ParameterInfo{"x", ir::Type::Int8, 0}), true, ir::Type::Int8) {
      ir::IRCodegen& ir = unit.ir;
      CodeGen codegen(ir);
      std::vector<Value> operands;
      for (uint32_t i = 0; i < arity; ++i) {
         IRValue code = unit.argument(i);
         // A plain operand has no NULL flag at all, and its type says so as well, which lets the
         // logic under test take its path for values that cannot be NULL.
         IRValue null = plain ? IRValue::None : ir.eq(code, ir.constInt8(2));
         // Only code 1 gives true, so a NULL operand, code 2, carries the value false beside its
         // flag.
         operands.push_back({ir.eq(code, ir.constInt8(1)), null, Type(TypeTag::Bool, !plain)});
      }
      Value result = emit(codegen, operands);
      EXPECT_EQ(result.type.getTag(), TypeTag::Bool);
      IRValue code = ir.zext(result.value, ir::Type::Int8);
      // A result without a flag is never NULL and its code stays 0 or 1. With a flag, NULL takes
      // precedence over whatever the value holds.
      if (result.null != IRValue::None) code = ir.select(result.null, ir.constInt8(2), code);
      ir.ret(code);
      backend.compile(unit.ir, {unit.function}, nullptr);
   }

   template <class... Truths>
   Truth operator()(Truths... operands) {
      uint8_t code = 0;
      // The call runs on a VM thread and hands its result back through the captured variable.
      test::runOnVMThread([&] { code = test::callLambda<uint8_t>(backend, unit.function, encode(operands)...); });
      // Checked before decoding, because a stray code such as 3 would otherwise pass for false.
      EXPECT_LE(code, 2);
      return code == 2 ? Truth() : Truth(code == 1);
   }

   private:
   // Must match the decoding in the constructor: false is 0, true is 1 and an empty optional is 2.
   static uint8_t encode(Truth value) { return value ? *value : 2; }

   ir::test::UnitBuilder unit;
   VMBackend backend{Backend::nullResolver};
};

const Truth truths[] = {false, true, std::nullopt};

Truth sqlAnd(Truth a, Truth b) {
   // An empty optional is not equal to false, so NULL gets past this line unless the other operand
   // is false. The order matters: NULL AND false is false, while NULL AND true reaches the next
   // line and is NULL.
   if (a == false || b == false) return false;
   if (!a || !b) return std::nullopt;
   return true;
}
Truth sqlOr(Truth a, Truth b) {
   // The mirror image of sqlAnd: one true decides the result even beside a NULL, so this test has
   // to come before the one for NULL.
   if (a == true || b == true) return true;
   if (!a || !b) return std::nullopt;
   return false;
}
Truth sqlNot(Truth a) { return a ? Truth(!*a) : a; }
Truth sqlCompare(Mode mode, Truth a, Truth b) { return test::sqlCompare(mode, a, b); }
Truth sqlBetween(Truth x, Truth low, Truth high) {
   // Built from two comparisons, so a NULL bound does not always make the result NULL: true
   // between NULL and false is NULL AND false, which is false.
   return sqlAnd(sqlCompare(Mode::GreaterOrEqual, x, low), sqlCompare(Mode::LessOrEqual, x, high));
}

std::string show(Truth value) { return value ? (*value ? "true" : "false") : "NULL"; }

// Compiles the n-ary function under the id for a fixed number of operands. The id has to be one
// that a type implements, since the logic found is called without a check.
TruthFunction naryFunction(uint32_t id, size_t arity, bool plain = false) {
   const TypeLogic::NaryFunctionLogic* logic = TypeLogic::findNaryFunction(id);
   return TruthFunction(arity, plain, [logic](CodeGen& codegen, std::span<const Value> operands) { return logic->emitNary(codegen, operands); });
}

TEST(BoolLogicTest, NotKeepsNull) {
   const TypeLogic::UnaryFunctionLogic* logic = boolLogic().findUnaryFunction(functionnumbers::Not);
   // The unary logic takes a single operand, so the lambda passes on the first of the span.
   TruthFunction run(1, false, [logic](CodeGen& codegen, std::span<const Value> operands) { return logic->emitUnary(codegen, operands[0]); });
   for (Truth a : truths) EXPECT_EQ(run(a), sqlNot(a)) << show(a);
}

TEST(BoolLogicTest, AndAndOrFollowThreeValuedLogicOverEveryArgument) {
   // One call with three operands has to equal the pairwise fold of the reference. Over all 27
   // triples this also catches a deciding operand or a NULL that is overlooked in one position.
   TruthFunction conjunction = naryFunction(functionnumbers::And, 3), disjunction = naryFunction(functionnumbers::Or, 3);
   for (Truth a : truths)
      for (Truth b : truths)
         for (Truth c : truths) {
            SCOPED_TRACE(show(a) + " " + show(b) + " " + show(c));
            EXPECT_EQ(conjunction(a, b, c), sqlAnd(sqlAnd(a, b), c));
            EXPECT_EQ(disjunction(a, b, c), sqlOr(sqlOr(a, b), c));
         }
}

TEST(BoolLogicTest, ConnectivesOfValuesThatAreNeverNullAreNeverNull) {
   // With plain operands a NULL result would come back as an empty optional and differ from each
   // of the expected values.
   TruthFunction conjunction = naryFunction(functionnumbers::And, 2, true), disjunction = naryFunction(functionnumbers::Or, 2, true);
   for (bool a : {false, true})
      for (bool b : {false, true}) {
         EXPECT_EQ(conjunction(Truth(a), Truth(b)), Truth(a && b));
         EXPECT_EQ(disjunction(Truth(a), Truth(b)), Truth(a || b));
      }
}

TEST(BoolLogicTest, ComparisonsOrderFalseBeforeTrueAndIsComparesNulls) {
   const TypeLogic::ComparisonLogic* logic = boolLogic().findComparison(TypeTag::Bool);
   for (Mode mode : {Mode::Equal, Mode::NotEqual, Mode::Is, Mode::IsNot, Mode::Less, Mode::LessOrEqual, Mode::Greater, Mode::GreaterOrEqual}) {
      SCOPED_TRACE(static_cast<int>(mode));
      // The mode is fixed when the code is emitted, so each of the eight modes needs a function of
      // its own, which is then run over all nine pairs.
      TruthFunction compare(2, false, [logic, mode](CodeGen& codegen, std::span<const Value> operands) {
         return logic->emitComparison(codegen, mode, operands[0], operands[1]);
      });
      for (Truth a : truths)
         for (Truth b : truths) EXPECT_EQ(compare(a, b), sqlCompare(mode, a, b)) << show(a) << " " << show(b);
   }
}

TEST(BoolLogicTest, BetweenAndBetweenSymmetricOverEveryTriple) {
   TruthFunction between = naryFunction(functionnumbers::Between, 3), symmetric = naryFunction(functionnumbers::BetweenSymmetric, 3);
   for (Truth x : truths)
      for (Truth low : truths)
         for (Truth high : truths) {
            SCOPED_TRACE(show(x) + " " + show(low) + " " + show(high));
            EXPECT_EQ(between(x, low, high), sqlBetween(x, low, high));
            // The symmetric form accepts the bounds in either order. For x false, low true and
            // high false the first order gives false, but the swapped one holds, since false lies
            // between false and true.
            EXPECT_EQ(symmetric(x, low, high), sqlOr(sqlBetween(x, low, high), sqlBetween(x, high, low)));
         }
}

TEST(BoolLogicTest, BetweenNeedsAValueAndTwoBounds) {
   // This function only gives the emission a place to write to; it is neither finished nor
   // compiled, as the errors are expected while emitting.
   ir::test::UnitBuilder unit({}, true, ir::Type::Int1);
   CodeGen codegen(unit.ir);
   const Value two[] = {{unit.ir.constInt1(true), IRValue::None, Type(TypeTag::Bool, false)},
                        {unit.ir.constInt1(false), IRValue::None, Type(TypeTag::Bool, false)}};
   // XX000 is the SQLSTATE for an internal error: a wrong operand count is a mistake of the caller
   // and not of the query. BETWEEN with two operands and AND with none both have to raise it.
   EXPECT_EQ(ir::test::sqlstateOf([&] { TypeLogic::findNaryFunction(functionnumbers::Between)->emitNary(codegen, two); }), "XX000");
   EXPECT_EQ(ir::test::sqlstateOf([&] { TypeLogic::findNaryFunction(functionnumbers::And)->emitNary(codegen, {}); }), "XX000");
}

TEST(BoolLogicTest, IntegersAreTrueWhenNotZero) {
   ir::test::UnitBuilder unit({{"x", ir::Type::Int32, 1}, {"isNull", ir::Type::Int1, 0}}, true, ir::Type::Int8);
   ir::IRCodegen& ir = unit.ir;
   CodeGen codegen(ir);
   TypeLogic::CastRequest request{{unit.argument(0), unit.argument(1), Type(TypeTag::Integer, true)}, Type(TypeTag::Bool, true)};
   // Stays unset, because this cast has no input that it could reject and so emits no failure
   // flag.
   IRValue failure = IRValue::None;
   Value result = TypeLogic::findCast(request.source.type, request.target)->emitCast(codegen, request, failure);
   EXPECT_EQ(failure, IRValue::None);
   // Uses the result's NULL flag without testing for its presence, which relies on a nullable
   // source giving a flagged result.
   ir.ret(ir.select(result.null, ir.constInt8(2), ir.zext(result.value, ir::Type::Int8)));
   VMBackend backend{Backend::nullResolver};
   backend.compile(ir, {unit.function}, nullptr);
   struct Case {
      int32_t value;
      bool null;
      // The codes are those of TruthFunction. INT32_MIN has its lowest bit clear, so merely
      // cutting the integer down to one bit would wrongly give false, and the 7 marked as NULL has
      // to give 2 although it is not zero.
      uint8_t expected;
   } cases[] = {{0, false, 0}, {5, false, 1}, {-1, false, 1}, {INT32_MIN, false, 1}, {7, true, 2}};
   test::runOnVMThread([&] {
      for (const Case& c : cases) EXPECT_EQ(test::callLambda<uint8_t>(backend, unit.function, c.value, c.null), c.expected) << c.value;
   });
}

// The cast of a nullable text in one mode into f(text, isNull) -> the value in bit 0, NULL in bit 1 and the failure
// flag of Mask mode in bit 2.
struct CompiledTextCast {
   explicit CompiledTextCast(InputErrorMode mode)
      : unit({{"allocator", ir::Type::Ptr, 0}, {"text", ir::Type::Data128, 0}, {"isNull", ir::Type::Int1, 0}}, true, ir::Type::Int8) {
      ir::IRCodegen& ir = unit.ir;
      CodeGen codegen(ir);
      // The request names the text, its NULL flag and the allocator by position; the allocator is
      // the first argument of the function although it comes last here.
      TypeLogic::CastRequest request{{unit.argument(1), unit.argument(2), Type(TypeTag::Varchar, true)}, Type(TypeTag::Bool, true), mode,
                                     unit.argument(0)};
      IRValue failure = IRValue::None;
      Value result = TypeLogic::findCast(request.source.type, request.target)->emitCast(codegen, request, failure);
      // The bits are combined without masking the value, so a NULL gives exactly 2 only if the
      // cast leaves the value false beside it.
      IRValue code = ir.bitOr(ir.zext(result.value, ir::Type::Int8), ir.shl(ir.zext(result.null, ir::Type::Int8), ir.constInt8(1)));
      // Only Mask reports a bad text through a flag. In the other modes the failure has to stay
      // unset, so there is nothing to put into bit 2.
      if (mode == InputErrorMode::Mask) code = ir.bitOr(code, ir.shl(ir.zext(failure, ir::Type::Int8), ir.constInt8(2)));
      else EXPECT_EQ(failure, IRValue::None);
      ir.ret(code);
      backend.compile(ir, {unit.function}, nullptr);
   }

   // Has to be called on a VM thread: unlike TruthFunction it does not switch to one itself, which
   // lets a test make many calls in one switch.
   uint8_t run(const std::string& text, bool null) {
      RuntimeString value(text.data(), static_cast<uint32_t>(text.size()));
      // One zeroed word on the stack stands for the allocator and lives until the call returns.
      uint64_t allocator = 0;
      return test::callLambda<uint8_t>(backend, unit.function, static_cast<void*>(&allocator), value, null);
   }

   ir::test::UnitBuilder unit;
   VMBackend backend{Backend::nullResolver};
};

TEST(BoolLogicTest, TextIsReadInTheCastsModeAndNullTextIsNotRead) {
   CompiledTextCast raising(InputErrorMode::Raise), masking(InputErrorMode::Mask), trusting(InputErrorMode::KnownSafe);
   test::runOnVMThread([&] {
      // The blanks around the word must not matter.
      EXPECT_EQ(raising.run(" yes ", false), 1);
      EXPECT_EQ(raising.run("off", false), 0);
      // 22P02 is the SQLSTATE for an invalid text representation. In Raise mode the error leaves
      // the generated code and is caught here, still on the VM thread.
      EXPECT_EQ(ir::test::sqlstateOf([&] { raising.run("maybe", false); }), "22P02");
      EXPECT_EQ(masking.run("t", false), 1);
      // Only bit 2 is set: the text was rejected, and the result is neither true nor NULL.
      EXPECT_EQ(masking.run("maybe", false), 4);
      // The KnownSafe mode is given only a valid literal here, as its behaviour for other texts is
      // not part of the test.
      EXPECT_EQ(trusting.run("no", false), 0);
      // What a NULL holds is never taken for a literal.
      EXPECT_EQ(raising.run("maybe", true), 2);
      // The result is 2 and not 6, so a NULL over an unreadable text does not count as a failure.
      EXPECT_EQ(masking.run("maybe", true), 2);
      // Even a text that reads as true leaves bit 0 clear when it is NULL, otherwise the result
      // would be 3.
      EXPECT_EQ(trusting.run("true", true), 2);
   });
}

}
}
