// Operators with two operands: arithmetic, bit and pattern operators as calls of built-in functions,
// comparisons (also of two rows, field by field), AND / OR chains as one call over all operands, IS [NOT] OF, and the
// operators written by name.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/BinaryExpression.hpp"
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/codegen/types/ComparedNumericValue.hpp"
#include "cts/codegen/types/FunctionLogic.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/OperatorNames.hpp"
#include "cts/semana/SyntheticNode.hpp"
#include "cts/semana/UntypedArgumentTypes.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>

namespace norda {

namespace {

using Mode = algebra::Comparison::Mode;

uint32_t functionNumber(const char* name) { return algebra::FunctionDescriptor::find(name)->id; }

bool isDateTimeTag(TypeTag tag) {
   return tag == TypeTag::Date || tag == TypeTag::Time || tag == TypeTag::Timestamp || tag == TypeTag::TimestampTZ || tag == TypeTag::Interval;
}

[[noreturn]] void throwUnknownOperator(const std::string& text) {
   throw RuntimeException(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "unknown operator '{0}'", text));
}

[[noreturn]] void throwMessage(const char* message) {
   throw RuntimeException(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, message));
}

bool isStrict(uint32_t function) { return !algebra::FunctionDescriptor::get(function).has(algebra::FunctionDescriptor::HandlesNull); }

// A binary call of the operator table: function, the left operand's hint, the message.
struct BinaryCall {
   const char* function;
   // Integer, text or none (the caller's hint).
   enum class Hint : uint8_t { Integer, Text, Caller } hint;
   const char* message;
   bool negated = false;
};

std::optional<BinaryCall> binaryCallOf(OperatorCode code) {
   using Hint = BinaryCall::Hint;
   switch (code) {
      case OperatorCode::Plus: return BinaryCall{"add", Hint::Integer, "'+' requires numerical arguments"};
      case OperatorCode::Minus: return BinaryCall{"sub", Hint::Integer, "'-' requires numerical arguments"};
      case OperatorCode::Mul: return BinaryCall{"mul", Hint::Integer, "'*' requires numerical arguments"};
      case OperatorCode::Div: return BinaryCall{"div", Hint::Integer, "'/' requires numerical arguments"};
      case OperatorCode::Mod: return BinaryCall{"mod", Hint::Integer, "'%' requires numerical arguments"};
      case OperatorCode::Power: return BinaryCall{"power", Hint::Integer, "'^' requires numerical arguments"};
      case OperatorCode::BitOr: return BinaryCall{"bitor", Hint::Integer, "'|' requires integer arguments"};
      case OperatorCode::BitAnd: return BinaryCall{"bitand", Hint::Integer, "'&' requires integer arguments"};
      case OperatorCode::BitXor: return BinaryCall{"bitxor", Hint::Integer, "'#' requires integer arguments"};
      case OperatorCode::ShiftLeft: return BinaryCall{"shiftleft", Hint::Integer, "'<<' requires integer arguments"};
      case OperatorCode::ShiftRight: return BinaryCall{"shiftright", Hint::Integer, "'>>' requires integer arguments"};
      case OperatorCode::RegexFind: return BinaryCall{"regexfind", Hint::Caller, "'~' requires string arguments"};
      case OperatorCode::RegexFindInsensitive: return BinaryCall{"regexfindi", Hint::Caller, "'~*' requires string arguments"};
      case OperatorCode::NotRegexFind: return BinaryCall{"regexfind", Hint::Caller, "'!~' requires string arguments", true};
      case OperatorCode::NotRegexFindInsensitive: return BinaryCall{"regexfindi", Hint::Caller, "'!~*' requires string arguments", true};
      case OperatorCode::Traverse: return BinaryCall{"traverse", Hint::Text, "'->' requires a structured data type"};
      case OperatorCode::TraverseDeref: return BinaryCall{"traversederef", Hint::Text, "'->>' requires a structured data type"};
      default: return std::nullopt;
   }
}

std::optional<Mode> comparisonOf(OperatorCode code) {
   switch (code) {
      case OperatorCode::Less: return Mode::Less;
      case OperatorCode::LessOrEqual: return Mode::LessOrEqual;
      case OperatorCode::Equal: return Mode::Equal;
      case OperatorCode::NotEqual: return Mode::NotEqual;
      case OperatorCode::Greater: return Mode::Greater;
      case OperatorCode::GreaterOrEqual: return Mode::GreaterOrEqual;
      default: return std::nullopt;
   }
}

std::optional<OperatorCode> arithmeticOf(uint32_t variant) {
   switch (variant) {
      case astql::BinaryExpression::Plus: return OperatorCode::Plus;
      case astql::BinaryExpression::Minus: return OperatorCode::Minus;
      case astql::BinaryExpression::Mul: return OperatorCode::Mul;
      case astql::BinaryExpression::Div: return OperatorCode::Div;
      case astql::BinaryExpression::Mod: return OperatorCode::Mod;
      case astql::BinaryExpression::Power: return OperatorCode::Power;
      default: return std::nullopt;
   }
}

// The wrapped expression of a parenthesized node without subscripts.
const sqlparser::Node& unwrapParentheses(const sqlparser::Node& node) {
   const sqlparser::Node* current = &node;
   while (current->is(astql::Indirection::kind) && !current->child(astql::Indirection::indirection) && current->child(astql::Indirection::value))
      current = current->child(astql::Indirection::value);
   return *current;
}

// The first operand equals the call: an idempotent function applied to a call of itself. Only an idempotent
// function can repeat so; others skip the comparison, which walks the whole operand (a long chain of calls).
bool isIdempotentRepetition(const algebra::Expression& operand, const algebra::Expression& call, uint32_t function) {
   if (!algebra::FunctionDescriptor::get(function).has(algebra::FunctionDescriptor::Idempotent)) return false;
   algebra::NonCachingExpressionAnalysisContext context;
   return operand.equals(call, context);
}

}

void SemanticAnalysis::Impl::analyzeBinaryExpression(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation) {
   const sqlparser::Node* left = node.child(astql::BinaryExpression::left);
   const sqlparser::Node* right = node.child(astql::BinaryExpression::right);
   if (!left) ASTHelper::throwInvalidAST();
   uint32_t variant = node.variant();
   std::optional<OperatorCode> code = arithmeticOf(variant);
   switch (variant) {
      case astql::BinaryExpression::GenericOp: {
         const sqlparser::Node* info = node.child(astql::BinaryExpression::info);
         if (!info || !right) ASTHelper::throwInvalidAST();
         std::string text = getOperatorName(*info);
         code = lookupOperatorName(text);
         if (!code) throwUnknownOperator(text);
         if (std::optional<Mode> mode = comparisonOf(*code)) {
            analyzeComparison(result, node, scope, input, collation, static_cast<uint8_t>(*mode));
            return;
         }
         switch (*code) {
            case OperatorCode::Concat: analyzeConcatenation(result, node, scope, input, hint, collation); return;
            case OperatorCode::Like: analyzePatternMatch(result, node, scope, input, collation, false, "'~~' requires string arguments", nullptr, false); return;
            case OperatorCode::ILike: analyzePatternMatch(result, node, scope, input, collation, true, "'~~*' requires string arguments", nullptr, false); return;
            case OperatorCode::NotLike: analyzePatternMatch(result, node, scope, input, collation, false, "'!~~' requires string arguments", nullptr, true); return;
            case OperatorCode::NotILike:
               analyzePatternMatch(result, node, scope, input, collation, true, "'!~~*' requires string arguments", nullptr, true);
               return;
            default: break;
         }
         if (!binaryCallOf(*code)) throwUnknownOperator(text);
         break;
      }
      case astql::BinaryExpression::Equals: analyzeComparison(result, node, scope, input, collation, static_cast<uint8_t>(Mode::Equal)); return;
      case astql::BinaryExpression::Greater: analyzeComparison(result, node, scope, input, collation, static_cast<uint8_t>(Mode::Greater)); return;
      case astql::BinaryExpression::Less: analyzeComparison(result, node, scope, input, collation, static_cast<uint8_t>(Mode::Less)); return;
      case astql::BinaryExpression::IsDistinctFrom:
         analyzeComparison(result, node, scope, input, collation, static_cast<uint8_t>(Mode::IsNot));
         return;
      case astql::BinaryExpression::IsNotDistinctFrom:
         analyzeComparison(result, node, scope, input, collation, static_cast<uint8_t>(Mode::Is));
         return;
      case astql::BinaryExpression::And:
      case astql::BinaryExpression::Or: {
         bool isAnd = variant == astql::BinaryExpression::And;
         std::vector<std::unique_ptr<algebra::Expression>> operands;
         std::vector<CollateInfo> collations;
         flattenOperandChain(variant, operands, collations, node, scope, input);
         result = makeNaryFunction(std::move(operands), std::move(collations),
            isAnd ? algebra::FunctionDescriptor::andFunction : algebra::FunctionDescriptor::orFunction,
            isAnd ? "'and' requires boolean arguments" : "'or' requires boolean arguments", collation);
         return;
      }
      case astql::BinaryExpression::IsOf:
      case astql::BinaryExpression::IsNotOf: {
         // The test is decided here; whatever the operand would add to its input goes with the throw-away input.
         std::unique_ptr<algebra::Operator> throwAway = std::make_unique<algebra::TableConstruction>(
            std::vector<std::unique_ptr<algebra::IU>>{}, std::vector<algebra::TableConstruction::Row>(1));
         std::unique_ptr<algebra::Expression> operand;
         analyzeExpression(operand, *left, scope, &throwAway, Type(), collation);
         Type tested = operand->getType().withNullable(true);
         bool found = false;
         ASTHelper::ListIterator iterator;
         for (ASTHelper::listBegin(iterator, right); iterator.entry && !found; ASTHelper::listNext(iterator))
            found = analyzeTypeName(*ASTHelper::listValue(iterator), 0, nullptr) == tested;
         collation = CollateInfo();
         result = algebra::Const::createBool(found == (variant == astql::BinaryExpression::IsOf));
         return;
      }
      case astql::BinaryExpression::In:
      case astql::BinaryExpression::NotIn:
         analyzeInPredicate(result, node, scope, input, hint, collation, variant == astql::BinaryExpression::NotIn);
         return;
      case astql::BinaryExpression::AtTimeZone:
         ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "AT TIME ZONE not implemented yet"));
      case astql::BinaryExpression::Overlaps:
         ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "OVERLAPS not implemented yet"));
      case astql::BinaryExpression::Collate: analyzeCollateClause(result, node, scope, input, hint, collation); return;
      case astql::BinaryExpression::Like:
      case astql::BinaryExpression::NotLike:
      case astql::BinaryExpression::ILike:
      case astql::BinaryExpression::NotILike: {
         bool insensitive = variant == astql::BinaryExpression::ILike || variant == astql::BinaryExpression::NotILike;
         bool negate = variant == astql::BinaryExpression::NotLike || variant == astql::BinaryExpression::NotILike;
         analyzePatternMatch(result, node, scope, input, collation, insensitive,
            insensitive ? "'ILIKE' requires string arguments" : "'LIKE' requires string arguments", node.child(astql::BinaryExpression::info), negate);
         return;
      }
      case astql::BinaryExpression::Similar:
      case astql::BinaryExpression::NotSimilar:
         analyzeSimilarTo(result, node, scope, input, collation, node.child(astql::BinaryExpression::info),
            variant == astql::BinaryExpression::NotSimilar);
         return;
      default:
         if (!code) ASTHelper::throwInvalidAST();
   }
   if (!right) ASTHelper::throwInvalidAST();
   BinaryCall call = *binaryCallOf(*code);
   Type leftHint = call.hint == BinaryCall::Hint::Integer ? Type(TypeTag::Integer, false)
      : call.hint == BinaryCall::Hint::Text                ? Type(TypeTag::Varchar, false)
                                                           : hint;
   analyzeBinaryFunction(result, *left, *right, scope, input, leftHint, functionNumber(call.function), call.message, collation);
   if (call.negated) makeNot(result, std::move(result));
}

void SemanticAnalysis::Impl::analyzeComparison(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, CollateInfo& collation, uint8_t mode) {
   const sqlparser::Node* leftNode = node.child(astql::BinaryExpression::left);
   const sqlparser::Node* rightNode = node.child(astql::BinaryExpression::right);
   if (!leftNode || !rightNode) ASTHelper::throwInvalidAST();
   const sqlparser::Node* leftRow = rowConstructorOf(*leftNode);
   const sqlparser::Node* rightRow = rowConstructorOf(*rightNode);
   if (leftRow && rightRow) {
      analyzeRowComparison(result, node, *leftRow, *rightRow, scope, input, collation, mode);
      return;
   }
   std::unique_ptr<algebra::Expression> left, right;
   CollateInfo leftCollation, rightCollation;
   analyzeExpression(left, *leftNode, scope, input, Type(), leftCollation);
   analyzeExpression(right, *rightNode, scope, input, left->getType(), rightCollation);
   trimLiteralAgainstCharacter(left->getType(), *rightNode, right);
   trimLiteralAgainstCharacter(right->getType(), *leftNode, left);
   readDecimalLiteralAgainstNumeric(left->getType(), *rightNode, right, mode, false);
   readDecimalLiteralAgainstNumeric(right->getType(), *leftNode, left, mode, true);
   refuseDeclaredStringAgainst(*leftNode, *left, *rightNode, *right);
   collation = CollateInfo();
   leftCollation.merge(std::move(rightCollation));
   bool leftNull = isNullConstant(*left), rightNull = isNullConstant(*right);
   // A NULL of a declared type meets the other operand as any value of its type would: the two types must compare,
   // and a string literal beside it is read as that type (NULL::text = 1 is refused, 'x' = NULL::integer raises).
   const bool typedNull = (leftNull && !isPlainNullLiteral(*leftNode)) || (rightNull && !isPlainNullLiteral(*rightNode));
   if (typedNull && !isUntyped(*left) && !isUntyped(*right)) {
      bool bothUntyped = false;
      unifyComparisonOperands(left, right, bothUntyped);
   }
   if (!leftNull && !rightNull) {
      result = makeComparison(node, std::move(left), std::move(right), mode, leftCollation);
      return;
   }
   auto comparisonMode = static_cast<Mode>(mode);
   if (comparisonMode != Mode::Is && comparisonMode != Mode::IsNot) {
      // The comparison is NULL without the other operand being computed, unless a constant in it raises.
      std::unique_ptr<algebra::Expression>& other = leftNull ? right : left;
      std::unique_ptr<algebra::Expression>& null = leftNull ? left : right;
      if (!(leftNull && rightNull) && !isUntyped(*other) && raisesWhereFolded(*other)) {
         if (isUntyped(*null)) assignDeducedType(null, other->getType().withNullable(true));
         result = makeComparison(node, std::move(left), std::move(right), mode, leftCollation);
         return;
      }
      result = algebra::Const::createNull(Type(TypeTag::Bool, true));
      return;
   }
   bool is = comparisonMode == Mode::Is;
   if (leftNull && rightNull) {
      result = algebra::Const::createBool(is);
      return;
   }
   result = std::make_unique<algebra::UnaryExpression>(leftNull ? std::move(right) : std::move(left),
      is ? algebra::FunctionDescriptor::isNull : algebra::FunctionDescriptor::isNotNull);
}

const sqlparser::Node* SemanticAnalysis::Impl::rowConstructorOf(const sqlparser::Node& node) {
   const sqlparser::Node& bare = unwrapParentheses(node);
   return bare.is(astql::UnaryExpression::kind) && bare.variant() == astql::UnaryExpression::Row ? &bare : nullptr;
}

std::vector<const sqlparser::Node*> SemanticAnalysis::Impl::rowFields(const sqlparser::Node& row) {
   std::vector<const sqlparser::Node*> fields;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, row.child(astql::UnaryExpression::value)); iterator.entry; ASTHelper::listNext(iterator))
      if (const sqlparser::Node* field = ASTHelper::listValue(iterator)) fields.push_back(field);
   return fields;
}

std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::makeJunction(std::vector<std::unique_ptr<algebra::Expression>> operands, bool isAnd) {
   if (operands.size() == 1) return std::move(operands.front());
   CollateInfo discarded;
   std::vector<CollateInfo> collations(operands.size());
   return makeNaryFunction(std::move(operands), std::move(collations), isAnd ? algebra::FunctionDescriptor::andFunction : algebra::FunctionDescriptor::orFunction,
      isAnd ? "'and' requires boolean arguments" : "'or' requires boolean arguments", discarded);
}

void SemanticAnalysis::Impl::analyzeRowComparison(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node,
   const sqlparser::Node& leftRow, const sqlparser::Node& rightRow, Scope& scope, std::unique_ptr<algebra::Operator>* input, CollateInfo& collation,
   uint8_t mode) {
   std::vector<const sqlparser::Node*> lefts = rowFields(leftRow), rights = rowFields(rightRow);
   if (lefts.size() != rights.size())
      throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "unequal number of entries in row expressions"));
   auto comparisonMode = static_cast<Mode>(mode);
   collation = CollateInfo();
   if (lefts.empty()) {
      // Two empty rows are equal.
      bool holds = comparisonMode == Mode::Equal || comparisonMode == Mode::Is || comparisonMode == Mode::LessOrEqual ||
         comparisonMode == Mode::GreaterOrEqual;
      result = algebra::Const::createBool(holds);
      return;
   }
   // Each pair is compared as a comparison of its own, so that its operands meet in their common type, parameters
   // take their types from their partners and NULLs decide as in a comparison of two values.
   std::deque<SyntheticNode<astql::BinaryExpression::fieldCount>> pairs;
   auto compare = [&](size_t i, Mode pairMode) {
      pairs.emplace_back(astql::BinaryExpression::kind, astql::BinaryExpression::Equals,
         std::array<sqlparser::Node*, astql::BinaryExpression::fieldCount>{
            const_cast<sqlparser::Node*>(lefts[i]), const_cast<sqlparser::Node*>(rights[i]), nullptr});
      std::unique_ptr<algebra::Expression> comparison;
      CollateInfo discarded;
      analyzeComparison(comparison, pairs.back().node, scope, input, discarded, static_cast<uint8_t>(pairMode));
      return comparison;
   };
   std::vector<std::unique_ptr<algebra::Expression>> operands;
   switch (comparisonMode) {
      case Mode::Equal:
      case Mode::Is:
      case Mode::NotEqual:
      case Mode::IsNot: {
         // Equal when every pair is (NULL where none differs and one is NULL), distinct when one pair is.
         for (size_t i = 0; i < lefts.size(); ++i) operands.push_back(compare(i, comparisonMode));
         bool isAnd = comparisonMode == Mode::Equal || comparisonMode == Mode::Is;
         result = makeJunction(std::move(operands), isAnd);
         return;
      }
      default: break;
   }
   // An ordering is decided by the first pair that is not equal: f1 < g1 OR (f1 = g1 AND (the rest)), the last pair
   // compared by the operator itself, so that all-equal rows satisfy <= and >= only; a NULL in the deciding pair
   // makes the answer NULL, as the three-valued OR and AND give it.
   Mode strict = comparisonMode == Mode::Less || comparisonMode == Mode::LessOrEqual ? Mode::Less : Mode::Greater;
   std::vector<std::unique_ptr<algebra::Expression>> firsts, equalities;
   for (size_t i = 0; i + 1 < lefts.size(); ++i) {
      firsts.push_back(compare(i, strict));
      equalities.push_back(compare(i, Mode::Equal));
   }
   std::unique_ptr<algebra::Expression> rest = compare(lefts.size() - 1, comparisonMode);
   for (size_t i = firsts.size(); i-- > 0;) {
      std::vector<std::unique_ptr<algebra::Expression>> both;
      both.push_back(std::move(equalities[i]));
      both.push_back(std::move(rest));
      std::vector<std::unique_ptr<algebra::Expression>> either;
      either.push_back(std::move(firsts[i]));
      either.push_back(makeJunction(std::move(both), true));
      rest = makeJunction(std::move(either), false);
   }
   result = std::move(rest);
}

void SemanticAnalysis::Impl::analyzeBinaryFunction(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& left,
   const sqlparser::Node& right, Scope& scope, std::unique_ptr<algebra::Operator>* input, Type hint, uint32_t function, const char* message,
   CollateInfo& collation) {
   std::unique_ptr<algebra::Expression> leftOperand, rightOperand;
   CollateInfo leftCollation, rightCollation;
   analyzeExpression(leftOperand, left, scope, input, hint, leftCollation);
   // A key or index of no type of its own (doc -> NULL) is text, as a member name: the document's type is no key.
   const bool traversal = function == functionNumber("traverse") || function == functionNumber("traversederef");
   analyzeExpression(rightOperand, right, scope, input, traversal ? Type(TypeTag::Varchar, false) : leftOperand->getType(), rightCollation);
   // A quoted literal in arithmetic with a number, or added to or subtracted from a date/time value, reads as a
   // value of the other operand's type where the operation takes that pair (1 * '2', date - '2020-01-01'; beside a
   // numeric the numeric of its own digits), else, beside a date/time value, as an interval (ts + '1 day'), and as a
   // double scaling an interval (interval '1 day' * '2'), as PostgreSQL reads an unknown operand; a date plus a
   // literal stays refused, as the literal could be a number of days, an interval or a time. The same holds for
   // powers, shifts and the bitwise operators beside a number (2 ^ '3', 1 << '2', 5 & '3').
   const bool additive = function == functionnumbers::Add || function == functionnumbers::Sub;
   const bool numberOperator = function == functionnumbers::Power || function == functionnumbers::ShiftLeft ||
      function == functionnumbers::ShiftRight || function == functionnumbers::BitAnd || function == functionnumbers::BitOr ||
      function == functionnumbers::BitXor;
   if (additive || numberOperator || function == functionnumbers::Mul || function == functionnumbers::Div || function == functionnumbers::Mod) {
      auto readLiteral = [&](std::unique_ptr<algebra::Expression>& literal, const sqlparser::Node& node, const algebra::Expression& other, bool literalLeft) {
         Type otherType = other.getType().withNullable(false);
         const bool dateTime = additive && isDateTimeTag(otherType.getTag());
         const bool scaling = !additive && otherType.getTag() == TypeTag::Interval;
         if (!isPlainStringLiteral(node) || !isStringLiteral(*literal) || !(dateTime || scaling || isNumericalType(otherType))) return;
         if (function == functionnumbers::Add && otherType.getTag() == TypeTag::Date) return;
         if (otherType.getTag() == TypeTag::Numeric)
            otherType = typeOfDecimalText(ASTHelper::getLiteralText(node.child(astql::Literal::value)))
                           .value_or(Type(TypeTag::Numeric, false, 18, otherType.getSecondModifier()));
         // An interval is scaled by a double, and a power of an integer takes doubles (2 ^ '0.5').
         const bool integerPower = function == functionnumbers::Power && isIntegerTag(otherType.getTag());
         std::vector<Type> candidates{scaling || integerPower ? Type(TypeTag::Double, false) : otherType};
         if (dateTime) candidates.push_back(Type(TypeTag::Interval, false));
         for (Type candidate : candidates) {
            Type leftParameter, rightParameter;
            bool swapped = false;
            if (!codegen::findBinaryFunction(function, literalLeft ? candidate : otherType, literalLeft ? otherType : candidate, leftParameter,
                   rightParameter, swapped))
               continue;
            if (coerceExpression(literal, candidate, true)) return;
         }
      };
      readLiteral(rightOperand, right, *leftOperand, false);
      readLiteral(leftOperand, left, *rightOperand, true);
   }
   makeBinaryFunction(result, std::move(leftOperand), std::move(leftCollation), std::move(rightOperand), std::move(rightCollation), function,
      message, collation);
}

void SemanticAnalysis::Impl::makeBinaryFunction(std::unique_ptr<algebra::Expression>& result, std::unique_ptr<algebra::Expression> left,
   CollateInfo leftCollation, std::unique_ptr<algebra::Expression> right, CollateInfo rightCollation, uint32_t function, const char* message,
   CollateInfo& collation) {
   collation = std::move(leftCollation);
   collation.merge(std::move(rightCollation));
   bool strict = isStrict(function);
   Type leftParameter, rightParameter;
   bool swapped = false;
   if (isUntyped(*left) || isUntyped(*right)) {
      // An untyped operand takes the other operand's type when the function takes the pair, as PostgreSQL
      // assumes an unknown operand to be of the other's type (without a length; a numeric with all 18
      // digits of precision, keeping the scale); beside a time or timestamp that it is added to or taken
      // from, an interval, as PostgreSQL's only such operator takes (ts + $1; a date plus a value stays a
      // number of days); otherwise the likeliest types that the function takes, as for the arguments of a
      // function.
      std::optional<std::pair<Type, Type>> deduced;
      if (isUntyped(*left) != isUntyped(*right)) {
         Type other = (isUntyped(*left) ? right : left)->getType().withNullable(true);
         if (other.getTag() == TypeTag::Numeric) other = Type(TypeTag::Numeric, true, 18, other.getSecondModifier());
         if (other.isString()) other = Type(TypeTag::Varchar, true);
         // PostgreSQL's powers take double precision or numeric values: beside an integer the operand is a double.
         // A parameter the client declared numeric stays one beside an integer, as in PostgreSQL ($1 + 1 with 1.5 is
         // 2.5); a value with places its scale lacks is compiled in with its own digits at Bind.
         if (isUntypedNumericDeclaredParameter(isUntyped(*left) ? *left : *right) && isIntegerTag(other.getTag()))
            other = Type(TypeTag::Numeric, true, 18, 0);
         if (function == functionnumbers::Power && isIntegerTag(other.getTag())) other = Type(TypeTag::Double, true);
         std::vector<Type> candidates{other};
         const bool additive = function == functionnumbers::Add || function == functionnumbers::Sub;
         if (additive && isDateTimeTag(other.getTag()) && other.getTag() != TypeTag::Date) candidates.push_back(Type(TypeTag::Interval, true));
         for (const Type& candidate : candidates) {
            Type l = isUntyped(*left) ? candidate : left->getType(), r = isUntyped(*right) ? candidate : right->getType();
            if (!codegen::findBinaryFunction(function, l, r, leftParameter, rightParameter, swapped)) continue;
            deduced = std::make_pair(l, r);
            break;
         }
      }
      std::vector<Type> types{left->getType(), right->getType()};
      auto fits = [&](const std::vector<Type>& candidate) {
         return codegen::findBinaryFunction(function, candidate[0], candidate[1], leftParameter, rightParameter, swapped) != nullptr;
      };
      if (!deduced && deduceUntypedArgumentTypes(types, fits)) deduced = std::make_pair(types[0], types[1]);
      if (!deduced) {
         if (strict && (isNullConstant(*left) || isNullConstant(*right))) {
            result = algebra::Const::createNull(Type(TypeTag::Unknown, true));
            return;
         }
         throwCannotDeduceType(isUntyped(*left) ? *left : *right, nullptr);
      }
      if (isUntyped(*left)) assignDeducedType(left, deduced->first);
      if (isUntyped(*right)) assignDeducedType(right, deduced->second);
   }
   auto fitsBinary = [&](const std::vector<Type>& types) { return codegen::findBinaryFunction(function, types[0], types[1], leftParameter, rightParameter, swapped) != nullptr; };
   std::unique_ptr<algebra::Expression>* const operands[] = {&left, &right};
   if (!codegen::findBinaryFunction(function, left->getType(), right->getType(), leftParameter, rightParameter, swapped))
      retypeLiteralsAsBytes(operands, fitsBinary);
   if (!codegen::findBinaryFunction(function, left->getType(), right->getType(), leftParameter, rightParameter, swapped)) {
      if (message) throwMessage(message);
      result.reset();
      return;
   }
   if (swapped) std::swap(left, right);
   // A NULL makes a strict call NULL, unless a constant in the other operand raises: its error must surface.
   bool nullOperand = (isNullConstant(*left) && !raisesWhereFolded(*right)) || (isNullConstant(*right) && !raisesWhereFolded(*left));
   auto call = std::make_unique<algebra::BinaryExpression>(std::move(left), std::move(right), function);
   if (strict && nullOperand) {
      result = algebra::Const::createNull(call->getType().withNullable(true));
      return;
   }
   if (collation.derivation != CollateInfo::Derivation::None && !call->getType().isString()) collation = CollateInfo();
   if (isIdempotentRepetition(call->getLeft(), *call, function)) {
      result = call->getLeft().clone();
      return;
   }
   result = std::move(call);
}

std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::makeNaryFunction(std::vector<std::unique_ptr<algebra::Expression>> arguments,
   std::vector<CollateInfo> collations, uint32_t function, const char* message, CollateInfo& collation,
   std::vector<std::unique_ptr<algebra::Expression>>* rejected) {
   bool strict = isStrict(function);
   bool untyped = false, nullArgument = false;
   for (const auto& argument : arguments) {
      untyped |= isUntyped(*argument);
      nullArgument |= isNullConstant(*argument);
   }
   // Asked only with a NULL argument: the question walks each argument whole.
   bool raising = nullArgument && std::any_of(arguments.begin(), arguments.end(), [](const auto& argument) { return raisesWhereFolded(*argument); });
   collation = CollateInfo();
   for (CollateInfo& argumentCollation : collations) collation.merge(std::move(argumentCollation));
   std::vector<Type> types, parameters;
   if (untyped) {
      // The untyped arguments take the parameter types of the implementation that fits their likeliest types.
      for (const auto& argument : arguments) types.push_back(argument->getType());
      if (deduceUntypedArgumentTypes(types, [&](const std::vector<Type>& candidate) { return codegen::findNaryFunction(function, candidate, parameters) != nullptr; }))
         for (size_t i = 0; i < arguments.size(); ++i)
            if (isUntyped(*arguments[i])) assignDeducedType(arguments[i], parameters[i]);
      bool stillUntyped = false;
      for (const auto& argument : arguments) stillUntyped |= isUntyped(*argument);
      if (stillUntyped) {
         if (nullArgument && strict) return algebra::Const::createNull(Type(TypeTag::Unknown, true));
         for (const auto& argument : arguments)
            if (isUntyped(*argument)) throwCannotDeduceType(*argument, nullptr);
      }
   }
   types.clear();
   for (const auto& argument : arguments) types.push_back(argument->getType());
   if (!codegen::findNaryFunction(function, types, parameters)) {
      std::vector<std::unique_ptr<algebra::Expression>*> operands;
      for (auto& argument : arguments) operands.push_back(&argument);
      if (retypeLiteralsAsBytes(operands, [&](const std::vector<Type>& candidate) { return codegen::findNaryFunction(function, candidate, parameters) != nullptr; })) {
         types.clear();
         for (const auto& argument : arguments) types.push_back(argument->getType());
      }
   }
   if (!codegen::findNaryFunction(function, types, parameters)) {
      if (message) throwMessage(message);
      if (rejected) *rejected = std::move(arguments);
      return nullptr;
   }
   const Collator* collator = nullptr;
   if (algebra::FunctionDescriptor::get(function).has(algebra::FunctionDescriptor::UsesCollation)) collator = collation.getCollator(nullptr, nullptr);
   auto call = std::make_unique<algebra::BuiltinExpression>(std::move(arguments), function, collator);
   if (collation.derivation != CollateInfo::Derivation::None && !call->getType().isString()) collation = CollateInfo();
   // A NULL makes a strict call NULL, unless a constant in another argument raises: its error must surface.
   if (strict && nullArgument && !raising) return algebra::Const::createNull(call->getType().withNullable(true));
   if (!call->getArguments().empty() && isIdempotentRepetition(*call->getArguments().front(), *call, function)) return std::move(call->getArguments().front());
   return call;
}

std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::answerStillOpen(uint32_t variant,
   const std::vector<std::unique_ptr<algebra::Expression>>& before) {
   if (before.empty() || inJoinCondition) return nullptr;
   for (const auto& operand : before)
      if (operand->getType().getTag() != TypeTag::Bool) return nullptr;
   if (variant == astql::BinaryExpression::Or) return branchReached(before, nullptr);
   // An AND is decided by a false operand: the rows where none before is false read the next one.
   std::vector<std::unique_ptr<algebra::Expression>> negated(before.size());
   for (size_t i = 0; i < before.size(); ++i) makeNot(negated[i], before[i]->clone());
   return branchReached(negated, nullptr);
}

void SemanticAnalysis::Impl::flattenOperandChain(uint32_t variant, std::vector<std::unique_ptr<algebra::Expression>>& operands,
   std::vector<CollateInfo>& collations, const sqlparser::Node& node, Scope& scope, std::unique_ptr<algebra::Operator>* input) {
   std::vector<const sqlparser::Node*> stack{&node};
   while (!stack.empty()) {
      const sqlparser::Node& reached = unwrapParentheses(*stack.back());
      stack.pop_back();
      if (reached.is(astql::BinaryExpression::kind) && reached.variant() == variant) {
         const sqlparser::Node* left = reached.child(astql::BinaryExpression::left);
         const sqlparser::Node* right = reached.child(astql::BinaryExpression::right);
         if (!left || !right) ASTHelper::throwInvalidAST();
         stack.push_back(right);
         stack.push_back(left);
         continue;
      }
      std::unique_ptr<algebra::Expression> operand;
      CollateInfo operandCollation;
      {
         const bool filters = variant == astql::BinaryExpression::And && filterConjunction && &unwrapParentheses(*filterConjunction) == &node;
         // Only a subquery reads the junction conditions; each repeats every operand before, so building
         // them for every operand would take time quadratic in the chain's length.
         const bool readsJunctions = !filters && ASTHelper::anyNode(&reached, [](const sqlparser::Node& part) {
            return part.is(astql::Select::kind) || part.is(astql::SubLink::kind);
         });
         BranchConditionScope open(junctionConditions, readsJunctions ? answerStillOpen(variant, operands) : nullptr);
         analyzeExpression(operand, reached, scope, input, Type(TypeTag::Bool, false), operandCollation);
      }
      readLiteralAs(Type(TypeTag::Bool, false), reached, operand);
      operands.push_back(std::move(operand));
      collations.push_back(std::move(operandCollation));
   }
}

void SemanticAnalysis::Impl::makeNot(std::unique_ptr<algebra::Expression>& result, std::unique_ptr<algebra::Expression> operand) {
   CollateInfo discarded;
   makeUnaryFunction(result, std::move(operand), algebra::FunctionDescriptor::notFunction, "'not' requires boolean arguments", discarded);
}

}
