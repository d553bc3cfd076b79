// The code of IU references, constants, casts, comparisons, unary, binary and n-ary calls, and of errors found at
// compile time, each through the type logic of its operands' types.
#include "cts/codegen/querycompilation/SimpleExpressionTranslators.hpp"

#include "cts/algebra/BinaryExpression.hpp"
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/ExpressionKind.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/codegen/typelogic/Array.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/typelogic/Geography.hpp"
#include "cts/codegen/typelogic/KorvaneDateFunctions.hpp"
#include "cts/codegen/typelogic/LikeMatch.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/typelogic/String.hpp"
#include "cts/codegen/typelogic/StringFunctions.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "cts/codegen/comparison/ValueComparison.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ConstructNames.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/ResultProxies.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "cts/codegen/types/FunctionLogic.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/locale/Locale.hpp"

#include <optional>
#include <span>
#include <string>

namespace norda::codegen {

namespace {

// The module path LocalizedString gets with the message of refuseExpression; it names
// ExpressionEvaluation, not this file.
constexpr const char* modulePath = "norda/cts/codegen/querycompilation/ExpressionEvaluation";

// Raises the error where the code is reached; the value returned is never read.
SqlValue emitRaise(CompilationContext& compilation, CodeGen& codegen, const RuntimeException& error, Type type) {
   // The address of the deferred error becomes a constant of the generated code, so the object
   // deferError returns has to stay at that address for as long as the code can run.
   const DeferredError& deferred = compilation.deferError(error);
   proxy::DeferredError::Craise::call(values::RawValue{&codegen, codegen.getIRBuilder().constPtr(&deferred, "deferredError")});
   // Code generation goes on after the raise, so the caller still needs a value of the promised
   // shape: undefined data of the type and, for a nullable type, an indicator that is constantly
   // true. A type that is not nullable gets no indicator.
   SqlValue value;
   value.type = type;
   value.data = SqlValue::makeUndefined(codegen, value.type);
   if (value.type.isNullable()) value.nullIndicator = {&codegen, codegen.getIRBuilder().constInt1(true)};
   return value;
}

}

// Throws while code is being generated, not from the generated code. The translators' constructors
// call it before they prepare a child; convertValue, emitValueComparison and the deriveValue
// methods call it again where a lookup by the values' actual types finds nothing.
void refuseExpression(const algebra::Expression& expression) {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Code for {0} cannot be generated yet.",
                                                                 describeExpressionKind(expression.getKind())));
}

SqlValue convertValue(CodeGen& codegen, const algebra::Expression& expression, const SqlValue& value, Type target) {
   // The nullability of the requested type is ignored and taken from the value instead: a value
   // with a null indicator converted to a type that is not nullable comes out nullable, so its
   // NULL is not lost.
   target = target.withNullable(value.type.isNullable() || value.nullIndicator.value != ir::IRValue::None);
   // The whole types are compared here, not only their tags as in conformValue, so two types of
   // one tag that differ in anything but nullability still go through cast logic. On equality only
   // the type is replaced; data and indicator stay, so a nullable type may be left without an
   // indicator.
   if (value.type.withNullable(false) == target.withNullable(false)) {
      SqlValue result = value;
      result.type = target;
      return result;
   }
   const TypeLogic::CastLogic* logic = TypeLogic::findCast(value.type, target);
   if (!logic) refuseExpression(expression);
   // In Raise mode a failing conversion raises in the generated code, which is why the failure
   // flag handed to emitCast is not read afterwards.
   TypeLogic::CastRequest request{value.toLogic(), target, InputErrorMode::Raise};
   ir::IRValue failure = ir::IRValue::None;
   return SqlValue::fromLogic(codegen, logic->emitCast(codegen, request, failure));
}

SqlValue conformValue(CodeGen& codegen, const algebra::Expression& expression, const SqlValue& value) {
   Type type = expression.getType();
   // Only the tags decide whether to convert. With equal tags the data is kept and simply gets the
   // expression's type, so whatever else differs between the two types is overwritten without any
   // code for it.
   SqlValue result = type.getTag() == value.type.getTag() ? value : convertValue(codegen, expression, value, type);
   bool nullable = type.isNullable() || result.nullIndicator.value != ir::IRValue::None;
   result.type = type.withNullable(nullable);
   // convertValue can return a nullable type without an indicator; after this step the two agree,
   // and a reader of the result can rely on finding an indicator wherever the type is nullable.
   if (nullable && result.nullIndicator.value == ir::IRValue::None) result.nullIndicator = {&codegen, codegen.getIRBuilder().constInt1(false)};
   return result;
}

namespace {

// Strings under a collator compare by the run time's collated order, equality included.
SqlValue emitCollatedComparison(CodeGen& codegen, const algebra::Expression& expression, TypeLogic::ComparisonMode mode, const SqlValue& left,
                                const SqlValue& right, const Collator* collator) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // A string that is not stored as variable-length text becomes Varchar first, keeping its
   // nullability, so that both sides reach the collated comparison in one representation.
   auto asText = [&](const SqlValue& value) {
      return value.type.getBasicType() == BasicType::Varlen ? value : convertValue(codegen, expression, value, Type(TypeTag::Varchar, value.type.isNullable()));
   };
   // The blank handling below looks at left.type and right.type, not at the types of a and b:
   // asText may already have turned a character value into Varchar, and its new type would no
   // longer show that it was one.
   SqlValue a = asText(left), b = asText(right);
   // The other side of a character(n) value is compared without its trailing blanks, as without a collation.
   SqlValue trimmedA = SqlValue::fromLogic(codegen, String::againstCharacter(codegen, a.toLogic(), right.type));
   b = SqlValue::fromLogic(codegen, String::againstCharacter(codegen, b.toLogic(), left.type));
   a = trimmedA;
   // These two modes treat NULL as an ordinary value, so the result has neither an indicator nor a
   // nullable type. They have to return before the general path, which would make the result NULL
   // as soon as one side is.
   if (mode == TypeLogic::ComparisonMode::Is || mode == TypeLogic::ComparisonMode::IsNot) {
      ir::IRValue equal = emitNullSafeEqual(codegen, a, b, collator);
      if (mode == TypeLogic::ComparisonMode::IsNot) equal = builder.bitNot(equal);
      return SqlValue::fromLogic(codegen, {equal, ir::IRValue::None, Type(TypeTag::Bool, false)});
   }
   // One NULL side is enough to make the result NULL. Where neither side has an indicator there is
   // none to combine, and the result type is then not nullable.
   ir::IRValue null = values::UInt1(&codegen, a.nullIndicator.value).orOfPresent(values::UInt1(&codegen, b.nullIndicator.value)).value;
   Type type(TypeTag::Bool, null != ir::IRValue::None);
   // The comparison is emitted under the null guard, so the strings of a NULL operand are not
   // compared.
   ir::IRValue value = emitWhereNotNull(codegen, null, type, [&] {
      // The order is a signed three-way result tested against zero. For -1, left before right,
      // Less, LessOrEqual and NotEqual hold while Equal, Greater and GreaterOrEqual do not. Is and
      // IsNot have returned above; a mode without a case of its own falls into the last test,
      // greater or equal.
      ir::IRValue order = emitValuesCompare(codegen, a, b, collator);
      ir::IRValue zero = builder.constInt32(0);
      switch (mode) {
         case TypeLogic::ComparisonMode::Equal: return builder.eq(order, zero);
         case TypeLogic::ComparisonMode::NotEqual: return builder.neq(order, zero);
         case TypeLogic::ComparisonMode::Less: return builder.slt(order, zero);
         case TypeLogic::ComparisonMode::LessOrEqual: return builder.sle(order, zero);
         case TypeLogic::ComparisonMode::Greater: return builder.sgt(order, zero);
         default: return builder.sge(order, zero);
      }
   });
   return SqlValue::fromLogic(codegen, {value, null, type});
}

}

SqlValue emitValueComparison(CodeGen& codegen, const algebra::Expression& expression, TypeLogic::ComparisonMode mode, const SqlValue& left,
                             const SqlValue& right, const Collator* collator) {
   // The collator counts only when both sides are strings; with any other operand it is ignored
   // and the types' own comparison decides.
   if (collator && left.type.isString() && right.type.isString()) return emitCollatedComparison(codegen, expression, mode, left, right, collator);
   // The lookup is one-sided: the left type is asked for a comparison with the right tag, and the
   // operands go in unconverted. That the right type might know the left one is not tried; the
   // common type is the next resort.
   if (const TypeLogic::ComparisonLogic* logic = left.getTypeLogic().findComparison(right.type.getTag()))
      return SqlValue::fromLogic(codegen, logic->emitComparison(codegen, mode, left.toLogic(), right.toLogic()));
   Type common;
   if (!TypeLogic::findCommonType(left.type, right.type, common)) refuseExpression(expression);
   const TypeLogic::ComparisonLogic* logic = TypeLogic::get(common.getTag()).findComparison(common.getTag());
   if (!logic) refuseExpression(expression);
   // convertValue keeps each side's own nullability, so common serves both sides even if just one
   // of them can be NULL.
   SqlValue a = convertValue(codegen, expression, left, common), b = convertValue(codegen, expression, right, common);
   return SqlValue::fromLogic(codegen, logic->emitComparison(codegen, mode, a.toLogic(), b.toLogic()));
}

SqlValue IURefTranslator::deriveValue(ConsumerContext& consumer) {
   // A missing IU and an IU without a bound value end in the same assertion failure. Whoever
   // produces the row must have bound the IU in this consumer context before the expression is
   // derived; nothing is computed here on demand.
   const algebra::IU* iu = static_cast<const algebra::IURef&>(expression).getIU();
   const SqlValue* value = iu ? consumer.findIUValue(*iu) : nullptr;
   if (!value) RuntimeException::throwAssertionFailed("an IU was read where no value is bound to it");
   return *value;
}

SqlValue ConstTranslator::deriveValue(ConsumerContext& consumer) {
   CodeGen& codegen = consumer.getCodeGen();
   // The guarded part covers both folding the constant and emitting it. Only a RuntimeException is
   // turned into code that raises; any other exception passes through and ends the compilation.
   try {
      return emitConstant(codegen, expression.evaluate());
   } catch (const RuntimeException& error) {
      return emitRaise(context, codegen, error, expression.getType());
   }
}

SqlValue ErrorExpressionTranslator::deriveValue(ConsumerContext& consumer) {
   // No child is prepared or evaluated for this expression. The stored error takes the same way as
   // a constant whose folding failed, and the placeholder value has the expression's type.
   return emitRaise(context, consumer.getCodeGen(), static_cast<const algebra::ErrorExpression&>(expression).getException(), expression.getType());
}

namespace {

// An unchecked downcast: it is valid only if the translator was created for an expression of this
// class. The similar helpers further down rely on the same condition.
const algebra::Cast& castOf(const algebra::Expression& expression) { return static_cast<const algebra::Cast&>(expression); }

}

CastTranslator::CastTranslator(const algebra::Expression& expression, CompilationContext& context) : ExpressionTranslator(expression, context) {
   const algebra::Cast& cast = castOf(expression);
   Type source = cast.getOperand().getType(), target = cast.getType();
   // Casts between the character types give views of their source (or inline strings for character(1)); the
   // casts into them that make new text allocate through the code generator, as do those into arrays, records and
   // byte strings, geographies and the catalog's vectors; json keeps the text it checked. Other variable-length
   // targets have no allocating casts yet.
   TypeTag targetTag = target.getTag();
   // These targets are let through although their values need memory. Any target added here has to
   // allocate through the code generator in its cast logic.
   bool allocates = arrayrules::isArrayTag(targetTag) || arrayrules::isVectorTag(targetTag) || targetTag == TypeTag::Bytea ||
                    targetTag == TypeTag::Struct || targetTag == TypeTag::Geography;
   // What remains is a variable-length target of another tag than the source that is neither a
   // string, nor in the list above, nor JSON. A cast within one tag passes, as does every cast
   // into a target that is not variable-length.
   bool needsStringMemory = target.getBasicType() == BasicType::Varlen && source.getTag() != targetTag && !target.isString() && !allocates &&
                            targetTag != TypeTag::JSON;
   // Mask is refused because deriveValue knows only KnownSafe and Raise and does not read the
   // failure flag; a masked failure would have nowhere to go.
   if (!TypeLogic::findCast(source, target) || cast.getErrorHandling() == algebra::Cast::Mode::Mask || needsStringMemory) refuseExpression(cast);
   prepareChild(cast.getOperand());
}

SqlValue CastTranslator::deriveValue(ConsumerContext& consumer) {
   const algebra::Cast& cast = castOf(expression);
   SqlValue source = evaluateChild(consumer, cast.getOperand());
   Type target = cast.getType();
   // Looked up again by the type the evaluated operand really has, which need not be the declared
   // type that the constructor checked.
   const TypeLogic::CastLogic* logic = TypeLogic::findCast(source.type, target);
   if (!logic) refuseExpression(cast);
   // The cast's declared type goes in as it stands, unlike in convertValue, which first adapts the
   // nullability to the value. Every error handling other than KnownSafe raises.
   TypeLogic::CastRequest request{source.toLogic(), target,
                                  cast.getErrorHandling() == algebra::Cast::Mode::KnownSafe ? InputErrorMode::KnownSafe : InputErrorMode::Raise};
   ir::IRValue failure = ir::IRValue::None;
   CodeGen& codegen = consumer.getCodeGen();
   return SqlValue::fromLogic(codegen, logic->emitCast(codegen, request, failure));
}

namespace {

const algebra::Comparison& comparisonOf(const algebra::Expression& expression) { return static_cast<const algebra::Comparison&>(expression); }

}

ComparisonTranslator::ComparisonTranslator(const algebra::Expression& expression, CompilationContext& context)
   : ExpressionTranslator(expression, context) {
   const algebra::Comparison& comparison = comparisonOf(expression);
   Type left = comparison.getLeft().getType(), right = comparison.getRight().getType();
   // Accepts a pair of types by the same two routes that emitValueComparison takes later: a direct
   // comparison of the left type, else one within the common type. A pair that fits neither is
   // thus refused before the children are prepared.
   if (!TypeLogic::get(left.getTag()).findComparison(right.getTag())) {
      if (!TypeLogic::findCommonType(left, right, commonType) || !TypeLogic::get(commonType.getTag()).findComparison(commonType.getTag()))
         refuseExpression(comparison);
   }
   prepareChild(comparison.getLeft());
   prepareChild(comparison.getRight());
}

SqlValue ComparisonTranslator::deriveValue(ConsumerContext& consumer) {
   const algebra::Comparison& comparison = comparisonOf(expression);
   // The types are crossed on purpose: each child is evaluated together with the type of the side
   // it will be compared with.
   SqlValue left = evaluateComparedChild(consumer, comparison.getLeft(), comparison.getRight().getType());
   SqlValue right = evaluateComparedChild(consumer, comparison.getRight(), comparison.getLeft().getType());
   // Both enumerations number the modes alike.
   auto mode = static_cast<TypeLogic::ComparisonMode>(static_cast<uint8_t>(comparison.getMode()));
   // Without a collation the collator is null, and emitValueComparison goes straight to the types'
   // own comparison.
   return emitValueComparison(consumer.getCodeGen(), expression, mode, left, right, comparison.getCollation());
}

namespace {

const algebra::UnaryExpression& unaryOf(const algebra::Expression& expression) { return static_cast<const algebra::UnaryExpression&>(expression); }

// The tests that every type has: the NULL tests, never NULL, and the truth values that are NULL for NULL.
bool isNullTest(uint32_t functionId) {
   using namespace functionnumbers;
   // These four need no parameter type and no function logic. The constructor leaves logic null
   // for them, and deriveValue takes a null logic as the sign of a null test, so a function added
   // here also needs its case there.
   return functionId == IsNull || functionId == IsNotNull || functionId == TrueOrNull || functionId == FalseOrNull;
}

}

UnaryExpressionTranslator::UnaryExpressionTranslator(const algebra::Expression& expression, CompilationContext& context)
   : ExpressionTranslator(expression, context) {
   const algebra::UnaryExpression& call = unaryOf(expression);
   if (!isNullTest(call.getFunctionId())) {
      // findUnaryFunction fills parameter, and the next lookup asks that type, not the operand's,
      // for the implementation. The order therefore matters, and the operand must also be castable
      // to parameter.
      if (!findUnaryFunction(call.getFunctionId(), call.getOperand().getType(), parameter)) refuseExpression(call);
      logic = TypeLogic::get(parameter.getTag()).findUnaryFunction(call.getFunctionId());
      if (!logic || !TypeLogic::findCast(call.getOperand().getType(), parameter)) refuseExpression(call);
   }
   prepareChild(call.getOperand());
}

SqlValue UnaryExpressionTranslator::deriveValue(ConsumerContext& consumer) {
   const algebra::UnaryExpression& call = unaryOf(expression);
   CodeGen& codegen = consumer.getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   SqlValue operand = evaluateChild(consumer, call.getOperand());
   if (!logic) {
      // May be None, for an operand that cannot be NULL. IsNull then becomes constant false and
      // IsNotNull constant true.
      ir::IRValue null = operand.nullIndicator.value;
      SqlValue value;
      switch (call.getFunctionId()) {
         case functionnumbers::IsNull: value.data = {&codegen, values::UInt1(&codegen, null).valueOrFalse(codegen).value}; break;
         case functionnumbers::IsNotNull: value.data = {&codegen, values::UInt1(&codegen, null).notOrTrue(codegen).value}; break;
         default:
            // TRUE (trueornull) or FALSE (falseornull) for any value, NULL for NULL.
            value.data = {&codegen, builder.constInt1(call.getFunctionId() == functionnumbers::TrueOrNull)};
            // The operand's indicator is passed on unchanged: trueornull gives TRUE for 5 and NULL
            // for NULL. Without an indicator the result is not nullable, even if the call's type
            // says it might be, as this branch does not go through conformValue.
            if (null != ir::IRValue::None) value.nullIndicator = {&codegen, null};
            break;
      }
      value.type = Type(TypeTag::Bool, value.nullIndicator.value != ir::IRValue::None);
      return value;
   }
   // The operand is brought to the type the implementation was looked up for, and its result then
   // to the type of the call.
   SqlValue argument = convertValue(codegen, call, operand, parameter);
   return conformValue(codegen, call, SqlValue::fromLogic(codegen, logic->emitUnary(codegen, argument.toLogic())));
}

namespace {

const algebra::BinaryExpression& binaryOf(const algebra::Expression& expression) { return static_cast<const algebra::BinaryExpression&>(expression); }

}

BinaryExpressionTranslator::BinaryExpressionTranslator(const algebra::Expression& expression, CompilationContext& context)
   : ExpressionTranslator(expression, context) {
   const algebra::BinaryExpression& call = binaryOf(expression);
   Type left = call.getLeft().getType(), right = call.getRight().getType();
   // Fills both parameter types and swapped. For a call f(A, B) implemented only as f(B, A),
   // swapped is true, leftParameter is B and rightParameter is A.
   if (!findBinaryFunction(call.getFunctionId(), left, right, leftParameter, rightParameter, swapped)) refuseExpression(call);
   // Swapped, the parameter types are in the implementation's order: the left one belongs to the right operand.
   Type first = swapped ? right : left, second = swapped ? left : right;
   // Left and right mean the implementation's order here, so the function is sought at
   // leftParameter's type even when that belongs to the right operand. The casts on the next line
   // pair first and second with the parameters in the same order.
   logic = TypeLogic::get(leftParameter.getTag()).findBinaryFunction(call.getFunctionId(), rightParameter.getTag());
   if (!logic || !TypeLogic::findCast(first, leftParameter) || !TypeLogic::findCast(second, rightParameter)) refuseExpression(call);
   prepareChild(call.getLeft());
   prepareChild(call.getRight());
}

SqlValue BinaryExpressionTranslator::deriveValue(ConsumerContext& consumer) {
   const algebra::BinaryExpression& call = binaryOf(expression);
   CodeGen& codegen = consumer.getCodeGen();
   SqlValue left = evaluateChild(consumer, call.getLeft());
   SqlValue right = evaluateChild(consumer, call.getRight());
   // Swapped only after both sides are evaluated, so their code still runs in the written order.
   // From here on left fits leftParameter and right fits rightParameter, as the conversions below
   // need.
   if (swapped) std::swap(left, right);
   SqlValue a = convertValue(codegen, call, left, leftParameter), b = convertValue(codegen, call, right, rightParameter);
   return conformValue(codegen, call, SqlValue::fromLogic(codegen, logic->emitBinary(codegen, a.toLogic(), b.toLogic())));
}

namespace {

const algebra::BuiltinExpression& builtinOf(const algebra::Expression& expression) { return static_cast<const algebra::BuiltinExpression&>(expression); }

// The pattern of a LIKE whose pattern and escape are constant texts and whose pattern reads alike without the
// escape; such a match compiles by the pattern's shape.
// LIKE under a collator that compares by collation elements, which the byte matchers cannot decide.
bool isBetween(uint32_t function) { return function == functionnumbers::Between || function == functionnumbers::BetweenSymmetric; }

// BETWEEN of strings under a collator: the bounds compared by the collated order, in either order when symmetric.
SqlValue emitCollatedBetween(CodeGen& codegen, const algebra::BuiltinExpression& call, std::span<const SqlValue> values) {
   using Mode = TypeLogic::ComparisonMode;
   // Expected to be set: deriveValue comes here only for a call with a collation. The values are
   // the tested one, then the two bounds.
   const Collator* collator = call.getCollation();
   const TypeLogic::NaryFunctionLogic* both = TypeLogic::findNaryFunction(functionnumbers::And);
   const TypeLogic::NaryFunctionLogic* either = TypeLogic::findNaryFunction(functionnumbers::Or);
   if (!both || !either) refuseExpression(call);
   // Both bounds are inclusive, and both comparisons are emitted before AND joins them. With SQL's
   // AND a NULL bound does not force NULL: 5 between NULL and 3 is FALSE, because 5 <= 3 already
   // fails.
   auto within = [&](const SqlValue& low, const SqlValue& high) {
      const TypeLogic::Value bounds[] = {emitValueComparison(codegen, call, Mode::LessOrEqual, low, values[0], collator).toLogic(),
         emitValueComparison(codegen, call, Mode::LessOrEqual, values[0], high, collator).toLogic()};
      return both->emitNary(codegen, bounds);
   };
   if (call.getFunctionId() == functionnumbers::Between) return SqlValue::fromLogic(codegen, within(values[1], values[2]));
   // Each order of the bounds is tested and one match suffices. For 'b' between symmetric 'c' and
   // 'a' the first order fails at 'c' <= 'b', while the second finds 'a' <= 'b' and 'b' <= 'c', so
   // the result is TRUE.
   const TypeLogic::Value orders[] = {within(values[1], values[2]), within(values[2], values[1])};
   return SqlValue::fromLogic(codegen, either->emitNary(codegen, orders));
}

// A string function under a collator, in its collated form (which compares bytes at the byte-wise strength).
bool collatedForm(const algebra::BuiltinExpression& call) {
   // The constructor, constantLikePattern and deriveValue all ask this one test, so that a call
   // accepted for its collation is also compiled with it.
   return call.getCollation() && stringfunctions::comparesByCollation(call.getFunctionId());
}

// dateparse reads the names of its collation's locale, found once at compile time; a collation of no language
// leaves the session's.
bool readsCollationLocale(const algebra::BuiltinExpression& call) { return call.getCollation() && call.getFunctionId() == functionnumbers::DateParse; }

// arraysort orders string elements by its collation.
bool sortsByCollation(const algebra::BuiltinExpression& call) { return call.getCollation() && call.getFunctionId() == functionnumbers::ArraySort; }

std::optional<std::string> constantLikePattern(const algebra::BuiltinExpression& call) {
   const auto& arguments = call.getArguments();
   // The three arguments are text, pattern and escape. No result means the general path, not an
   // error.
   if (call.getFunctionId() != functionnumbers::Like || arguments.size() != 3 || collatedForm(call)) return std::nullopt;
   // Gives a pointer to the constant inside the expression, or null for an argument that is not a
   // constant, is NULL or is not a Varchar. A NULL pattern or escape thus stays with the general
   // logic.
   auto text = [](const algebra::Expression& argument) -> const norda::SqlValue* {
      if (argument.getKind() != algebra::ExpressionKind::Const) return nullptr;
      const norda::SqlValue& value = static_cast<const algebra::Const&>(argument).getValue();
      return value.isNull() || value.getType().getTag() != TypeTag::Varchar ? nullptr : &value;
   };
   const norda::SqlValue* pattern = text(*arguments[1]);
   const norda::SqlValue* escape = text(*arguments[2]);
   // With backslash as the escape, 'a%' reads the same without it and qualifies; 'a\%' does not,
   // since there the escape changes the meaning of the percent sign.
   if (!pattern || !escape || !stringfunctions::readsWithoutEscape(pattern->getPayload(), escape->getPayload())) return std::nullopt;
   return pattern->getPayload();
}


// The factor of a geography function's constant unit that names a unit the run time knows; the call then
// converts with it instead of reading the unit's name for every row.
std::optional<double> constantGeographyUnitFactor(const algebra::BuiltinExpression& call) {
   const auto& arguments = call.getArguments();
   const uint32_t function = call.getFunctionId();
   // The unit is the third argument; a call without one has nothing to look up.
   if ((function != functionnumbers::GeoBuffer && function != functionnumbers::GeoDistance) || arguments.size() != 3) return std::nullopt;
   if (arguments[2]->getKind() != algebra::ExpressionKind::Const) return std::nullopt;
   const norda::SqlValue& unit = static_cast<const algebra::Const&>(*arguments[2]).getValue();
   if (unit.isNull() || unit.getType().getTag() != TypeTag::Varchar) return std::nullopt;
   // A constant that names no known unit gives no factor either. The call then takes the general
   // path, which deals with the name at run time.
   return Geography::constantUnitFactor(function, unit.getPayload());
}

}

BuiltinExpressionTranslator::BuiltinExpressionTranslator(const algebra::Expression& expression, CompilationContext& context)
   : ExpressionTranslator(expression, context) {
   const algebra::BuiltinExpression& call = builtinOf(expression);
   // A collation is accepted only for the calls that have a branch for it in deriveValue. Any
   // other call would reach the general emitNary, which is not given the collation and would lose
   // it silently.
   if (call.getCollation() && !collatedForm(call) && !isBetween(call.getFunctionId()) && !readsCollationLocale(call) && !sortsByCollation(call))
      refuseExpression(call);
   std::vector<Type> argumentTypes;
   for (const auto& argument : call.getArguments()) argumentTypes.push_back(argument->getType());
   if (!findNaryFunction(call.getFunctionId(), argumentTypes, parameters)) refuseExpression(call);
   // A call without arguments has no first parameter, and front() of an empty vector is undefined,
   // so such a function is found by its number alone.
   logic = parameters.empty() ? TypeLogic::findNaryFunction(call.getFunctionId()) : TypeLogic::findNaryFunction(call.getFunctionId(), parameters.front());
   // The loop below and deriveValue index parameters by argument position, so both lists must have
   // the same length.
   if (!logic || parameters.size() != argumentTypes.size()) refuseExpression(call);
   for (size_t i = 0; i < argumentTypes.size(); ++i)
      if (!TypeLogic::findCast(argumentTypes[i], parameters[i])) refuseExpression(call);
   // BETWEEN compares the value with both bounds by the value's type's comparisons.
   uint32_t function = call.getFunctionId();
   // Checked here so that a missing comparison is refused now rather than when code is emitted.
   // The lookup goes by the parameter types, to which the arguments are converted unless a
   // collation applies.
   if (isBetween(function)) {
      const TypeLogic& valueLogic = TypeLogic::get(parameters.at(0).getTag());
      if (!valueLogic.findComparison(parameters.at(1).getTag()) || !valueLogic.findComparison(parameters.at(2).getTag())) refuseExpression(call);
   }
   for (const auto& argument : call.getArguments()) prepareChild(*argument);
}

SqlValue BuiltinExpressionTranslator::deriveValue(ConsumerContext& consumer) {
   const algebra::BuiltinExpression& call = builtinOf(expression);
   CodeGen& codegen = consumer.getCodeGen();
   // Tried first, and only the text is evaluated: pattern and escape are known constants that are
   // not NULL, so the text alone decides whether the result is NULL. The match itself is emitted
   // under the null guard.
   if (std::optional<std::string> pattern = constantLikePattern(call)) {
      TypeLogic::Value text = convertValue(codegen, call, evaluateChild(consumer, *call.getArguments()[0]), parameters[0]).toLogic();
      Type type(TypeTag::Bool, text.null != ir::IRValue::None);
      ir::IRValue matches = emitWhereNotNull(codegen, text.null, type, [&] {
         return stringfunctions::emitLikeMatch(codegen, stringoperands::matchedText(codegen, text), *pattern);
      });
      return conformValue(codegen, call, SqlValue::fromLogic(codegen, {matches, text.null, type}));
   }
   // The arguments stay in their own types here, because emitValueComparison does the conversions
   // that a collated comparison needs.
   if (call.getCollation() && isBetween(call.getFunctionId())) {
      std::vector<SqlValue> values;
      for (const auto& argument : call.getArguments()) values.push_back(evaluateChild(consumer, *argument));
      return conformValue(codegen, call, emitCollatedBetween(codegen, call, values));
   }
   // Shared by all the forms below: every argument is evaluated in written order and converted to
   // its parameter type before the form is chosen.
   std::vector<TypeLogic::Value> arguments;
   for (size_t i = 0; i < call.getArguments().size(); ++i)
      arguments.push_back(convertValue(codegen, call, evaluateChild(consumer, *call.getArguments()[i]), parameters[i]).toLogic());
   // The unit is still evaluated along with the others; the factor is handed over in addition to
   // it.
   if (std::optional<double> factor = constantGeographyUnitFactor(call))
      return conformValue(codegen, call, SqlValue::fromLogic(codegen, Geography::emitWithUnitFactor(codegen, call.getFunctionId(), arguments, *factor)));
   if (collatedForm(call))
      return conformValue(codegen, call,
                          SqlValue::fromLogic(codegen, stringfunctions::emitCollatedString(codegen, call.getFunctionId(), arguments, call.getCollation())));
   // The locale is looked up while code is generated, so the generated code does not search for it
   // per row.
   if (readsCollationLocale(call))
      return conformValue(codegen, call,
                          SqlValue::fromLogic(codegen, emitKorvaneDateParse(codegen, arguments, Locale::lookupLocaleByCollation(call.getCollation()))));
   if (sortsByCollation(call)) return conformValue(codegen, call, SqlValue::fromLogic(codegen, Array::emitSortedArray(codegen, arguments, call.getCollation())));
   // Only calls without a collation get here: each kind of collated call that the constructor
   // accepts has returned above.
   return conformValue(codegen, call, SqlValue::fromLogic(codegen, logic->emitNary(codegen, arguments)));
}

}
