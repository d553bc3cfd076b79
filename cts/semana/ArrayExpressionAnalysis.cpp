// Array expressions: ARRAY[...] constructors, subscripts and slices of array values, and comparisons
// quantified over the elements of an array (op ANY/SOME/ALL (array)).
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ExpressionKind.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/QuantifiedExpression.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/OperatorNames.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace norda {

namespace {

using Arguments = std::vector<std::unique_ptr<algebra::Expression>>;
using codegen::arrayrules::arrayOf;
using codegen::arrayrules::elementOf;
using codegen::arrayrules::isArrayTag;
using codegen::arrayrules::isVectorTag;

constexpr size_t maxConstructorElements = 8192;

uint32_t functionId(const char* name) { return algebra::FunctionDescriptor::find(name)->id; }

std::unique_ptr<algebra::Expression> integerConstant(int64_t value) {
   return algebra::Const::create(SqlValue::fromInteger(value, Type(TypeTag::Integer, false)));
}

[[noreturn]] void refuseNestedArrays() {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "multi-dimensional ARRAY constructor not implemented yet"));
}

bool isEmptyArrayConstant(const algebra::Expression& expression) {
   if (expression.getKind() != algebra::ExpressionKind::Const) return false;
   const SqlValue& value = static_cast<const algebra::Const&>(expression).getValue();
   return !value.isNull() && ArrayRuntime::isEmpty(value.getRuntimeString());
}

// The elements of an array built as the empty array with elements appended (an ARRAY constructor), first
// element first; false, with the array unchanged, for any other array.
bool takeConstructorElements(std::unique_ptr<algebra::Expression>& array, Arguments& elements) {
   const algebra::Expression* at = array.get();
   while (at->getKind() == algebra::ExpressionKind::BuiltinFunction) {
      const auto& call = static_cast<const algebra::BuiltinExpression&>(*at);
      if (call.getFunctionId() != algebra::FunctionDescriptor::find("arrayappend")->id || call.getArguments().size() != 2) return false;
      at = call.getArguments()[0].get();
   }
   if (!isEmptyArrayConstant(*at)) return false;
   std::vector<std::unique_ptr<algebra::Expression>> reversed;
   for (algebra::Expression* step = array.get(); step->getKind() == algebra::ExpressionKind::BuiltinFunction;) {
      auto& call = static_cast<algebra::BuiltinExpression&>(*step);
      reversed.push_back(std::move(call.getArguments()[1]));
      step = call.getArguments()[0].get();
   }
   elements.assign(std::make_move_iterator(reversed.rbegin()), std::make_move_iterator(reversed.rend()));
   array.reset();
   return true;
}

}

void SemanticAnalysis::Impl::analyzeArrayConstructor(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation, bool castTarget) {
   collation = CollateInfo();
   const bool hinted = isArrayTag(hint.getTag()) && !isUntypedTag(hint.getTag());
   const bool converted = hinted && castTarget;
   Arguments elements;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, node.child(astql::ArrayExpression::args)); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* element = ASTHelper::listValue(iterator);
      if (!element) ASTHelper::throwInvalidAST();
      // The array is built by a chain of appends, one level per element, which the optimizer and the code
      // generator walk recursively; longer chains than this do not fit their stack.
      if (elements.size() == maxConstructorElements)
         throw RuntimeException(makeSqlstate("54001"), LocalizedString(semanticAnalysisModule, "statement too complex, stack depth limit exceeded"));
      if (element->is(astql::ArrayExpression::kind)) refuseNestedArrays();
      std::unique_ptr<algebra::Expression> value;
      CollateInfo elementCollation;
      analyzeExpression(value, *element, scope, input, hinted ? elementOf(hint) : Type(), elementCollation);
      if (isArrayTag(value->getType().getTag()) && !isUntyped(*value)) refuseNestedArrays();
      elements.push_back(std::move(value));
   }
   // The element type: the element type of the array a cast asks for, every element converted to it; else the
   // common type of the typed elements, else the hint's, else text. Text constants take the type of the others,
   // as untyped literals do.
   Type element(TypeTag::Unknown, false);
   if (converted) element = elementOf(hint).withNullable(true);
   bool typed = false;
   for (const auto& value : elements) typed |= !isUntyped(*value) && !isStringLiteral(*value);
   for (size_t i = 0; i < elements.size() && !converted; ++i)
      if ((!typed || !isStringLiteral(*elements[i])) && !mergeElementType(element, elements[i]->getType()))
         throwAtNode(node, makeSqlstate("42804"),
            LocalizedString(semanticAnalysisModule, "ARRAY types {0} and {1} cannot be matched", formatType(element.withNullable(true)),
               formatType(elements[i]->getType().withNullable(true))));
   // A string constant beside bounded strings keeps all its characters: the elements' common type is then the
   // unbounded one.
   if (!converted && element.getTag() == TypeTag::Varchar && element.getFirstModifier() != 0)
      for (const auto& value : elements)
         if (isStringLiteral(*value) && value->getType().withNullable(false) != element.withNullable(false)) {
            element = Type(TypeTag::Varchar, element.isNullable());
            break;
         }
   if (isUntypedTag(element.getTag())) {
      if (hinted) element = elementOf(hint);
      else if (elements.empty())
         throwAtNode(node, makeSqlstate("42P18"), LocalizedString(semanticAnalysisModule, "cannot determine type of empty array"));
      else element = Type(TypeTag::Varchar, true);
   }
   const Type arrayType = arrayOf(element);
   // Built as the empty array with each element appended in turn.
   result = algebra::Const::createEmptyArray(arrayType);
   for (auto& value : elements) {
      if (!coerceExpression(value, elementOf(arrayType).withNullable(value->getType().isNullable()), true))
         throwAtNode(node, makeSqlstate("42804"),
            LocalizedString(semanticAnalysisModule, "ARRAY element of type {0} cannot be converted to {1}", formatType(value->getType().withNullable(true)),
               formatType(elementOf(arrayType).withNullable(true))));
      Arguments arguments;
      arguments.push_back(std::move(result));
      arguments.push_back(std::move(value));
      CollateInfo ignored;
      result = makeNaryFunction(std::move(arguments), {CollateInfo(), CollateInfo()}, functionId("arrayappend"),
         "ARRAY elements must have the array's element type", ignored);
   }
   // Arrays carry no collation of their own.
   collation = CollateInfo();
}

void SemanticAnalysis::Impl::applySubscripts(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& steps, Scope& scope,
   std::unique_ptr<algebra::Operator>* input) {
   const Type arrayType = result->getType();
   std::vector<const sqlparser::Node*> subscripts;
   bool slice = false;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, &steps); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* step = ASTHelper::listValue(iterator);
      if (!step || !step->is(astql::Indirection::kind)) ASTHelper::throwInvalidAST();
      if (step->variant() != astql::Indirection::Array && step->variant() != astql::Indirection::ArrayRange)
         throwNotSupportedYet(*step, "field selections");
      slice |= step->variant() == astql::Indirection::ArrayRange;
      subscripts.push_back(step);
   }
   if (subscripts.empty()) return;
   // A string takes one subscript, which picks one character (PostgreSQL subscripts no string).
   const bool string = arrayType.isString() && !isUntyped(*result);
   if (string && (slice || subscripts.size() != 1))
      throwAtNode(steps, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'[]' is only supported for array types"));
   // A vector has one dimension counted from 0 and no slices.
   bool vector = isVectorTag(arrayType.getTag());
   if (vector && (slice || subscripts.size() != 1)) throwNotSupportedYet(*subscripts.front(), "slices and several subscripts of vectors");
   if (!(isArrayTag(arrayType.getTag()) || vector || string) || isUntyped(*result))
      throwAtNode(*subscripts.front(), makeSqlstate("42804"),
         LocalizedString(semanticAnalysisModule, "cannot subscript type {0} because it is not an array", formatType(arrayType.withNullable(true))));
   auto subscriptOf = [&](const sqlparser::Node& expression) {
      std::unique_ptr<algebra::Expression> value;
      CollateInfo ignored;
      analyzeExpression(value, expression, scope, input, Type(TypeTag::Integer, false), ignored);
      if (isUntyped(*value)) assignDeducedType(value, Type(TypeTag::Integer, true));
      if (!coerceExpression(value, Type(TypeTag::Integer, value->getType().isNullable()), true) || value->getType().getTag() != TypeTag::Integer)
         throwAtNode(expression, makeSqlstate("42804"), LocalizedString(semanticAnalysisModule, "array subscript must have type integer"));
      return value;
   };
   Arguments arguments;
   arguments.push_back(std::move(result));
   for (const sqlparser::Node* step : subscripts) {
      const sqlparser::Node* first = step->child(astql::Indirection::value);
      // In a slice a single subscript i stands for 1:i; an omitted bound is the extreme integer, which the
      // slice clamps to that end of the dimension.
      if (step->variant() == astql::Indirection::ArrayRange) {
         const sqlparser::Node* second = step->child(astql::Indirection::indirection);
         arguments.push_back(first ? subscriptOf(*first) : integerConstant(std::numeric_limits<int32_t>::min()));
         arguments.push_back(second ? subscriptOf(*second) : integerConstant(std::numeric_limits<int32_t>::max()));
      } else {
         if (!first) ASTHelper::throwInvalidAST();
         if (slice) arguments.push_back(integerConstant(1));
         arguments.push_back(subscriptOf(*first));
      }
   }
   std::vector<CollateInfo> collations(arguments.size());
   CollateInfo ignored;
   result = makeNaryFunction(std::move(arguments), std::move(collations), functionId(slice ? "arrayslice" : "arrayaccess"),
      "array subscripts must be integers", ignored);
}

void SemanticAnalysis::Impl::analyzeArrayQuantifier(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, CollateInfo& collation) {
   const sqlparser::Node* testNode = node.child(astql::Quantifier::test);
   const sqlparser::Node* op = node.child(astql::Quantifier::op);
   const sqlparser::Node* type = node.child(astql::Quantifier::type);
   const sqlparser::Node* arrayNode = node.child(astql::Quantifier::value);
   if (!testNode || !op || !type || !arrayNode) ASTHelper::throwInvalidAST();
   if (op->is(astql::BinaryExpression::kind)) {
      analyzePatternQuantifier(result, node, *op, type->variant() == astql::QuantifierType::All, scope, input, collation);
      return;
   }
   std::string text = getOperatorName(*op);
   std::optional<OperatorCode> code = lookupOperatorName(text);
   using Mode = algebra::QuantifiedExpression::Mode;
   const bool all = type->variant() == astql::QuantifierType::All;
   std::optional<Mode> mode;
   if (code) switch (*code) {
         case OperatorCode::Equal: mode = all ? Mode::EqualAll : Mode::EqualSome; break;
         case OperatorCode::NotEqual: mode = all ? Mode::NotEqualAll : Mode::NotEqualSome; break;
         case OperatorCode::Less: mode = all ? Mode::LessAll : Mode::LessSome; break;
         case OperatorCode::LessOrEqual: mode = all ? Mode::LessOrEqualAll : Mode::LessOrEqualSome; break;
         case OperatorCode::Greater: mode = all ? Mode::GreaterAll : Mode::GreaterSome; break;
         case OperatorCode::GreaterOrEqual: mode = all ? Mode::GreaterOrEqualAll : Mode::GreaterOrEqualSome; break;
         default: break;
      }
   if (!mode) throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "quantified comparison with '{0}' not supported", text));

   std::unique_ptr<algebra::Expression> test, array;
   CollateInfo testCollation, arrayCollation;
   analyzeExpression(test, *testNode, scope, input, Type(), testCollation);
   Type hint = isUntyped(*test) ? Type() : arrayOf(test->getType());
   // A quoted array literal beside a string reads as text[]: arrays of bounded character types have no text
   // input, and strings of the character types compare with each other as they are.
   if (test->getType().isString() && isPlainStringLiteral(*arrayNode))
      hint = arrayOf(Type(TypeTag::Varchar, false));
   // Beside a numeric its elements keep the digits they are written with, as a quoted number compared with one
   // does: n = ANY('{12.35,0.005}') compares with 0.005, which no numeric(10,2) holds. Where no numeric holds both
   // the tested value and the elements, the elements keep their own type.
   if (test->getType().getTag() == TypeTag::Numeric && isPlainStringLiteral(*arrayNode))
      if (std::optional<Type> written = typeOfDecimalArrayText(ASTHelper::getLiteralText(arrayNode->child(astql::Literal::value)))) {
         const Type tested = test->getType();
         const uint32_t scale = std::max<uint32_t>(tested.getSecondModifier(), written->getSecondModifier());
         const uint32_t digits = std::max(tested.getFirstModifier() - tested.getSecondModifier(), written->getFirstModifier() - written->getSecondModifier());
         hint = arrayOf(digits + scale <= 18 ? Type(TypeTag::Numeric, false, digits + scale, static_cast<uint16_t>(scale)) : *written);
      }
   analyzeExpression(array, *arrayNode, scope, input, hint, arrayCollation);
   if (array->getType().getTag() == TypeTag::Int2Vector || array->getType().getTag() == TypeTag::OidVector) {
      analyzeVectorQuantifier(result, node, std::move(test), std::move(array), input, *code, all, collation);
      return;
   }
   // An untyped array takes the array type of the tested value, a text constant reads as one.
   if (!isArrayTag(array->getType().getTag()) || isUntyped(*array)) {
      if (isUntyped(*test) || !(isUntyped(*array) || isStringLiteral(*array)) || !coerceExpression(array, hint.withNullable(array->getType().isNullable()), true))
         throwAtNode(node, makeSqlstate("42601"),
            LocalizedString(semanticAnalysisModule, "op ANY/ALL (array) requires array on right side"));
   }
   Type element = elementOf(array->getType());
   if (isUntyped(*test)) assignDeducedType(test, element);
   // json values have no equality, in an array as alone.
   if (element.getTag() == TypeTag::JSON) throwNotComparable(test->getType(), element, {});
   // A text constant reads as an element; other values must have the element type or convert to it losslessly.
   // Strings of the other character types compare as they are: against character(n) and character(1) the
   // comparison itself drops the other side's trailing blanks, which a conversion to the element type would keep
   // or lose wrongly.
   // A value that does not convert so is compared with the elements as it is, as the elements of an IN list
   // are (bigint against integers, a numeric against integers it may not equal).
   Arguments list;
   if (!test->getType().isString() || !element.isString() || isStringLiteral(*test)) {
      Type common = test->getType().withNullable(false);
      bool fits = isStringLiteral(*test) || (mergeElementType(common, element.withNullable(false)) && common.withNullable(false) == element.withNullable(false));
      if (fits ? !coerceExpression(test, element.withNullable(test->getType().isNullable()), true) : !areComparable(test->getType(), element))
         throwNotComparable(test->getType(), element, {});
   }
   // An ARRAY constructor is compared element by element, as a value list is, but as one array value: every
   // element and the tested value are computed.
   if (takeConstructorElements(array, list)) {
      result = std::make_unique<algebra::QuantifiedExpression>(std::move(test), std::move(list), *mode, nullptr, algebra::QuantifiedExpression::Form::Array);
      collation = CollateInfo();
      return;
   }
   Arguments arguments;
   arguments.push_back(std::move(test));
   arguments.push_back(std::move(array));
   arguments.push_back(integerConstant(static_cast<int64_t>(*mode)));
   std::vector<CollateInfo> collations(arguments.size());
   CollateInfo ignored;
   result = makeNaryFunction(std::move(arguments), std::move(collations), functionId("arrayquantified"),
      "op ANY/ALL (array) requires an array of the tested value's type", ignored);
   collation = CollateInfo();
}

void SemanticAnalysis::Impl::analyzePatternQuantifier(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node,
   const sqlparser::Node& op, bool all, Scope& scope, std::unique_ptr<algebra::Operator>* input, CollateInfo& collation) {
   const uint32_t variant = op.variant();
   const bool insensitive = variant == astql::BinaryExpression::ILike || variant == astql::BinaryExpression::NotILike;
   const bool negate = variant == astql::BinaryExpression::NotLike || variant == astql::BinaryExpression::NotILike;
   const Type text(TypeTag::Varchar, false);
   std::unique_ptr<algebra::Expression> test, array;
   CollateInfo testCollation, arrayCollation;
   analyzeExpression(test, *node.child(astql::Quantifier::test), scope, input, text, testCollation);
   analyzeExpression(array, *node.child(astql::Quantifier::value), scope, input, arrayOf(text), arrayCollation);
   const char* message = insensitive ? "'~~*' requires string arguments" : "'~~' requires string arguments";
   Arguments patterns;
   // An array value other than ARRAY[...] (a text constant that reads as one, a column) is matched element by
   // element when the query runs.
   if (!takeConstructorElements(array, patterns)) {
      if ((isUntyped(*array) || isStringLiteral(*array)) && !coerceExpression(array, arrayOf(text).withNullable(array->getType().isNullable()), true))
         throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "op ANY/ALL (array) requires array on right side"));
      if (isUntyped(*test)) assignDeducedType(test, text.withNullable(true));
      Arguments arguments;
      arguments.push_back(std::move(test));
      arguments.push_back(std::move(array));
      arguments.push_back(integerConstant(codegen::arrayrules::patternQuantifiedMode + (all ? 0 : 4) + (negate ? 1 : 0) + (insensitive ? 2 : 0)));
      arguments.push_back(algebra::Const::createString("\\"));
      std::vector<CollateInfo> collations(arguments.size());
      CollateInfo ignored;
      result = makeNaryFunction(std::move(arguments), std::move(collations), functionId("arrayquantified"), message, ignored);
      collation = CollateInfo();
      return;
   }
   // ARRAY[] of no patterns: no pattern matches, so ANY is false and ALL true.
   if (patterns.empty()) {
      result = algebra::Const::createBool(all);
      collation = CollateInfo();
      return;
   }
   Arguments matches;
   std::vector<CollateInfo> matchCollations;
   for (auto& pattern : patterns) {
      Arguments arguments;
      arguments.push_back(test->clone());
      arguments.push_back(std::move(pattern));
      arguments.push_back(algebra::Const::createString("\\"));
      CollateInfo matchCollation;
      std::unique_ptr<algebra::Expression> match = makeNaryFunction(std::move(arguments), {testCollation, arrayCollation, CollateInfo()},
         insensitive ? functionnumbers::LikeInsensitive : functionnumbers::Like, message, matchCollation);
      if (negate) makeNot(match, std::move(match));
      matches.push_back(std::move(match));
      matchCollations.emplace_back();
   }
   collation = CollateInfo();
   if (matches.size() == 1) {
      result = std::move(matches.front());
      return;
   }
   CollateInfo ignored;
   result = makeNaryFunction(std::move(matches), std::move(matchCollations), all ? algebra::FunctionDescriptor::andFunction : algebra::FunctionDescriptor::orFunction,
      all ? "'and' requires boolean arguments" : "'or' requires boolean arguments", ignored);
}

}
