// The operations of the boolean type and the lists under which the type logic finds them.
#include "cts/codegen/typelogic/Bool.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/typelogic/TextInputCast.hpp"
#include "cts/codegen/proxy/RuntimeFunctionsProxy.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"


namespace norda::codegen {

namespace {

using Value = TypeLogic::Value;
using ComparisonMode = TypeLogic::ComparisonMode;

// Throws while the code is being generated, not from the generated code. Being noreturn, it can
// end a function that must return a value, as after the switch in emitValueComparison.
[[noreturn]] void internalError(const char* text) {
   throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/codegen/Bool", text));
}

// Text of a character type read as a boolean literal, in the request's error mode. A NULL text is not read:
// the run-time function would take whatever the value's bytes hold for a literal.
struct CastFromString final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, ir::IRValue& failure) const override {
      using P = proxy::RuntimeFunctions;
      return emitTextInputCast(codegen, request, failure, P::CinputBool::object(), P::CinputBoolMask::object(), P::CinputBoolKnownSafe::object());
   }
};

// An integer is true when it is not zero.
struct CastFromInteger final : TypeLogic::CastLogic {
   // The failure value stays untouched because every integer has a truth value: 0 gives false,
   // while 7 and -3 give true. The test is also emitted for a NULL's placeholder, whose result
   // does not matter since the null indicator is passed on.
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, ir::IRValue&) const override {
      return {codegen.getIRBuilder().isNotZero(request.source.value), request.source.null, request.target};
   }
};

// false is less than true.
struct CompareWithBool final : TypeLogic::SimpleComparison {
   // The operands arrive without null indicators, so Is and IsNot can share the code of Equal and
   // NotEqual.
   ir::IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, ir::IRValue left, ir::IRValue right) const override {
      const values::UInt1 a(&codegen, left), b(&codegen, right);
      switch (mode) {
         case ComparisonMode::Equal:
         case ComparisonMode::Is: return a.eq(b).value;
         case ComparisonMode::NotEqual:
         case ComparisonMode::IsNot: return a.neq(b).value;
         // The order must be the unsigned one: a single bit read as signed makes true -1, which
         // would sort below false.
         case ComparisonMode::Less: return a.ult(b).value;
         case ComparisonMode::LessOrEqual: return a.ule(b).value;
         case ComparisonMode::Greater: return a.ugt(b).value;
         case ComparisonMode::GreaterOrEqual: return a.uge(b).value;
      }
      // Reached only by a mode outside the cases above, each of which returns.
      internalError("unknown comparison mode");
   }
};

struct Not final : TypeLogic::SimpleUnaryFunction {
   ir::IRValue emitValue(CodeGen& codegen, ir::IRValue operand) const override { return values::UInt1(&codegen, operand).notOrTrue(codegen).value; }
   // Keeps the nullability of the operand, as NOT of NULL is NULL.
   Type getResultType(Type operand) const override { return operand; }
};

// AND is false when an argument is false, else NULL when one is NULL, else true; OR the same with the truth values
// swapped. decisive is the truth value that decides the result on its own.
Value emitConnective(CodeGen& codegen, std::span<const Value> arguments, bool decisive) {
   // Without this check the loop would not run, and an empty AND would come out as true, an empty
   // OR as false.
   if (arguments.empty()) internalError("a logical connective without arguments");
   // Collects whether some argument that is not NULL has the decisive value; false is the neutral
   // start for the OR below.
   values::UInt1 decided = values::UInt1::constant(codegen, false);
   // None means that no argument so far carries a null indicator.
   ir::IRValue anyNull = ir::IRValue::None;
   for (const Value& argument : arguments) {
      // One where the argument's bit equals decisive: OR takes the bit as it is, AND inverts it so
      // that false counts.
      values::UInt1 isDecisive(&codegen, decisive ? argument.value : values::UInt1(&codegen, argument.value).notOrTrue(codegen).value);
      // The bit of a NULL is only a placeholder and must not decide. Otherwise true AND NULL with
      // a placeholder of false would be false instead of NULL.
      if (argument.null != ir::IRValue::None) isDecisive = isDecisive.bitAnd(values::UInt1(&codegen, values::UInt1(&codegen, argument.null).notOrTrue(codegen).value));
      decided = decided.bitOr(isDecisive);
      anyNull = values::UInt1(&codegen, anyNull).orOfPresent(values::UInt1(&codegen, argument.null)).value;
   }
   // A decided OR is true and a decided AND is false. For true AND false, decided becomes 1 and
   // the inverted result is 0.
   ir::IRValue result = decisive ? decided.value : values::UInt1(&codegen, decided.value).notOrTrue(codegen).value;
   // NULL only where an argument is NULL and none decided: false AND NULL has decided 1 and is
   // false, true AND NULL has decided 0 and is NULL. Without any indicator None is kept, which
   // makes the result type below not nullable.
   ir::IRValue null =
      anyNull == ir::IRValue::None ? anyNull : values::UInt1(&codegen, anyNull).bitAnd(values::UInt1(&codegen, values::UInt1(&codegen, decided.value).notOrTrue(codegen).value)).value;
   return {result, null, Type(TypeTag::Bool, null != ir::IRValue::None)};
}

struct And final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override { return emitConnective(codegen, arguments, false); }
};

struct Or final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override { return emitConnective(codegen, arguments, true); }
};

// value >= low AND value <= high, with the comparison of the value's type.
Value emitBetween(CodeGen& codegen, const Value& value, const Value& low, const Value& high) {
   // The value's type supplies both comparisons, but each bound is looked up by its own type, so
   // the two may differ.
   const TypeLogic& logic = TypeLogic::get(value.type.getTag());
   const TypeLogic::ComparisonLogic* withLow = logic.findComparison(low.type.getTag());
   const TypeLogic::ComparisonLogic* withHigh = logic.findComparison(high.type.getTag());
   if (!withLow || !withHigh) internalError("between over types without a comparison");
   const Value bounds[] = {withLow->emitComparison(codegen, ComparisonMode::GreaterOrEqual, value, low),
                           withHigh->emitComparison(codegen, ComparisonMode::LessOrEqual, value, high)};
   // The bounds follow the rules of AND for NULL: 5 between 7 and NULL is false because 5 >= 7
   // already decides, while 5 between 3 and NULL is NULL.
   return emitConnective(codegen, bounds, false);
}

// Must run before the arguments are indexed, as a span does not have to check its index.
void checkBetweenArguments(std::span<const Value> arguments) {
   if (arguments.size() != 3) internalError("between takes a value and two bounds");
}

struct Between final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      checkBetweenArguments(arguments);
      return emitBetween(codegen, arguments[0], arguments[1], arguments[2]);
   }
};

// The bounds in either order.
struct BetweenSymmetric final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      checkBetweenArguments(arguments);
      // For 5 between symmetric 7 and 3 the first order is false and the second true, so the OR
      // gives true. With 7 and NULL the first order is false and the second NULL, so the result is
      // NULL where plain BETWEEN gives false.
      const Value orders[] = {emitBetween(codegen, arguments[0], arguments[1], arguments[2]),
                              emitBetween(codegen, arguments[0], arguments[2], arguments[1])};
      return emitConnective(codegen, orders, true);
   }
};

// These objects hold no state, so one of each serves every request; the lists below keep their
// addresses.
const CastFromString castFromString;
const CastFromInteger castFromInteger;
const CompareWithBool compareWithBool;
const Not notFunction;
const And andFunction;
const Or orFunction;
const Between between;
const BetweenSymmetric betweenSymmetric;

const TypeLogic::CastEntry boolCasts[] = {{TypeTag::Bool, &TypeLogic::identityCast},
                                      {TypeTag::Char, &castFromString},
                                      {TypeTag::Varchar, &castFromString},
                                      {TypeTag::Clob, &castFromString},
                                      {TypeTag::Integer, &castFromInteger}};
const TypeLogic::ComparisonEntry boolComparisons[] = {{TypeTag::Bool, &compareWithBool}};
const TypeLogic::UnaryEntry boolUnaryFunctions[] = {{functionnumbers::Not, &notFunction}};
const TypeLogic::NaryEntry boolNaryFunctions[] = {{functionnumbers::And, &andFunction},
                                              {functionnumbers::Or, &orFunction},
                                              {functionnumbers::Between, &between},
                                              {functionnumbers::BetweenSymmetric, &betweenSymmetric}};

// Must stay below the lists: objects of one unit are initialised in the order of their definition,
// and initialize hands these lists to the type logic.
const struct BoolInitialization {
   BoolInitialization() { Bool::initialize(); }
} boolInitialization;

}

Bool::Bool() : TypeLogic(boolCasts, {}, boolComparisons, boolUnaryFunctions, {}, boolNaryFunctions) {}

void Bool::initialize() {
   // Built on the first call and kept until the program ends, so the installed reference stays
   // valid and a repeated call installs the same object.
   static Bool instance;
   install(TypeTag::Bool, instance);
}

}
