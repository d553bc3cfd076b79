// Typing of analysed expressions: untyped parameters and NULLs take their type from the context,
// comparison operands are made comparable (string constants converted at analysis time, decimal literals beyond
// the numerics compared as numerics that compare the same), and the
// element types of lists fold into one common type.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ConstantAdjustment.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/codegen/types/CastRules.hpp"
#include "cts/codegen/types/ComparedNumericValue.hpp"
#include "cts/codegen/types/TypeLogic.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"

#include <algorithm>

namespace norda {

// Works in place: a parameter or a NULL constant keeps its object and only changes its type. Any
// other expression ends in the throw at the bottom, and so does a target that is itself untyped,
// before anything has been changed.
void SemanticAnalysis::Impl::assignDeducedType(std::unique_ptr<algebra::Expression>& expression, Type target) {
   if (isUntypedTag(target.getTag())) throwCannotDeduceType(*expression, nullptr);
   if (auto* parameter = dynamic_cast<algebra::Parameter::ExplicitParameter*>(expression.get())) {
      // A bound value is never cut to the length of the character type it meets: compared with a varchar(5)
      // column, 'abcdefg' must not find 'abcde'.
      if (target.getTag() == TypeTag::Varchar || target.getTag() == TypeTag::Char) target = Type(target.getTag(), target.isNullable());
      parameter->setType(target);
      // The table is not grown here, so an id beyond its end gets its type on the expression
      // alone.
      if (parameter->getId() < parameterTypes.size()) parameterTypes[parameter->getId()] = target;
      return;
   }
   if (isNullConstant(*expression)) {
      // The NULL becomes nullable even where the target is not null, for example when it meets a
      // not null column.
      static_cast<algebra::Const&>(*expression).setType(target.withNullable(true));
      return;
   }
   throwCannotDeduceType(*expression, nullptr);
}

namespace {

// The widest numeric with the integer digits of the column's numeric type; other types as they are.
Type widestNumericMeeting(Type column) {
   // Worked example: numeric(10,2) has 10 - 2 = 8 integer digits, so it becomes numeric(18, 18 -
   // 8) = numeric(18,10).
   constexpr uint32_t widestPrecision = 18;
   const uint32_t precision = column.getFirstModifier(), scale = column.getSecondModifier();
   // A scale above the precision must stay out of the formula below: precision 5 with scale 7
   // would give scale 20 in 18 digits. Precision 0 and precisions from 18 up have nothing to widen
   // and come back unchanged.
   if (column.getTag() != TypeTag::Numeric || precision == 0 || precision >= widestPrecision || scale > precision) return column;
   return Type(TypeTag::Numeric, column.isNullable(), widestPrecision, static_cast<uint16_t>(widestPrecision - (precision - scale)));
}

// The comparison mode (parameterLeft: "parameter mode other") as "other comparison parameter".
ParameterComparison comparisonWithOperand(algebra::Comparison::Mode mode, bool parameterLeft) {
   using Mode = algebra::Comparison::Mode;
   // The result is seen from the other operand, so the order modes turn round when the parameter
   // stands on the left: "$1 < x" is "x > $1" and gives Greater. Equality is symmetric and ignores
   // the side; Is and IsNot count as Equal and NotEqual.
   switch (mode) {
      case Mode::Equal:
      case Mode::Is: return ParameterComparison::Equal;
      case Mode::NotEqual:
      case Mode::IsNot: return ParameterComparison::NotEqual;
      case Mode::Less: return parameterLeft ? ParameterComparison::Greater : ParameterComparison::Less;
      case Mode::LessOrEqual: return parameterLeft ? ParameterComparison::GreaterOrEqual : ParameterComparison::LessOrEqual;
      case Mode::Greater: return parameterLeft ? ParameterComparison::Less : ParameterComparison::Greater;
      case Mode::GreaterOrEqual: return parameterLeft ? ParameterComparison::LessOrEqual : ParameterComparison::GreaterOrEqual;
   }
   // Reached only by a value that is none of the enumerators above, which is possible because
   // callers cast the mode from a uint8_t.
   return ParameterComparison::None;
}

}

// Only an explicit parameter gets the widened type, since its bound value may carry more decimal
// places than the column: against numeric(10,2) it is typed numeric(18,10). A NULL or another
// expression takes the column's type unchanged.
Type boundValueTypeMeeting(const algebra::Expression& value, Type column) {
   return dynamic_cast<const algebra::Parameter::ExplicitParameter*>(&value) ? widestNumericMeeting(column) : column;
}

// Three types can differ for one stored parameter: the column's own, the hint that lifts a string
// length limit, and the widened numeric the value arrives in. The arriving type goes on the
// expression; the column's type is noted separately for the description.
void SemanticAnalysis::Impl::assignStoredValueType(std::unique_ptr<algebra::Expression>& expression, Type column) {
   Type arriving = boundValueTypeMeeting(*expression, storedValueHint(column));
   // This pointer is still valid after the next call, because assignDeducedType retypes a
   // parameter in place and does not replace the expression.
   auto* parameter = dynamic_cast<const algebra::Parameter::ExplicitParameter*>(expression.get());
   assignDeducedType(expression, arriving);
   if (parameter) noteStoredNumericParameter(parameter->getId(), arriving);
   // An integer column ends here, as its arriving type equals the column. A numeric(10,2) column
   // goes on: the value arrives as numeric(18,10) but is described as numeric(10,2).
   if (!parameter || arriving == column) return;
   // A character column of limited length takes text, which its length check then reads; the client
   // binds a value of the column's type.
   describeParameterAs(parameter->getId(), column);
}

// Must be asked before a type is assigned: once assignDeducedType has run, the parameter is no
// longer untyped and the answer is false. Ids beyond the end of the table count as not declared
// numeric.
bool SemanticAnalysis::Impl::isUntypedNumericDeclaredParameter(const algebra::Expression& expression) const {
   const auto* parameter = dynamic_cast<const algebra::Parameter::ExplicitParameter*>(&expression);
   if (!parameter || !isUntyped(expression)) return false;
   const uint32_t id = parameter->getId();
   return id < numericDeclaredParameters.size() && numericDeclaredParameters[id];
}

// Chooses the type for an untyped operand from the operand it is compared with. The one special
// case is a parameter declared numeric that meets an integer type and has a mention count above
// one: it becomes numeric(18,0) instead of that integer type. With a single mention it takes the
// integer type itself.
Type SemanticAnalysis::Impl::comparedUntypedType(const algebra::Expression& value, Type other) const {
   if (isIntegerTag(other.getTag()) && isUntypedNumericDeclaredParameter(value)) {
      // The static cast relies on the predicate above, which has already established that the
      // value is an explicit parameter.
      const uint32_t id = static_cast<const algebra::Parameter::ExplicitParameter&>(value).getId();
      if (id < parameterMentions.size() && parameterMentions[id] > 1) return Type(TypeTag::Numeric, true, 18, 0);
   }
   return boundValueTypeMeeting(value, other);
}

// The type passed in is the one the value arrives in, which may be wider than the real column.
// Only its tag matters here.
void SemanticAnalysis::Impl::noteStoredNumericParameter(uint32_t id, Type column) {
   // A numeric column takes any numeric as its own places; an integer column only a declared numeric's value.
   if (!isIntegerTag(column.getTag()) && column.getTag() != TypeTag::Numeric) return;
   // An integer column leaves no note for a parameter that is not declared numeric, or whose id
   // lies beyond the table.
   if (isIntegerTag(column.getTag()) && (id >= numericDeclaredParameters.size() || !numericDeclaredParameters[id])) return;
   if (parameterComparisons.size() <= id) parameterComparisons.resize(id + 1, ParameterComparison::None);
   // One entry is kept per parameter, and noteComparedParameter writes the same table, so the
   // later note replaces the earlier one.
   parameterComparisons[id] = ParameterComparison::Stored;
}

void SemanticAnalysis::Impl::describeParameterAs(uint32_t id, Type type) {
   // Gaps opened by growing the table are filled with Unknown, which marks parameters that have no
   // description of their own.
   if (describedParameterTypes.size() <= id) describedParameterTypes.resize(id + 1, Type(TypeTag::Unknown, true));
   describedParameterTypes[id] = type.withNullable(true);
}

namespace {

// An oid literal as PostgreSQL reads it: a decimal number of 32 bits, a negative one taken modulo 2^32.
std::unique_ptr<algebra::Expression> castStringToOid(const algebra::Const& literal, Type target, SemanticAnalysis::Impl::CastFailure& castError) {
   const std::string text = literal.getValue().getPayload();
   size_t start = text.find_first_not_of(' '), end = text.find_last_not_of(' ');
   // Only blanks are trimmed, not tabs or line ends. A string of nothing but blanks leaves no
   // digits and is refused below.
   std::string digits = start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
   bool negative = !digits.empty() && digits[0] == '-';
   size_t first = negative ? 1 : 0;
   // At most ten digits, leading zeros included, keep std::stoll within 64 bits. A lone "-" fails
   // the size test, and a "+" fails the digit test.
   bool valid = digits.size() > first && digits.size() - first <= 10 &&
                digits.find_first_not_of("0123456789", first) == std::string::npos;
   int64_t value = valid ? std::stoll(digits.substr(first)) : 0;
   // The accepted range is -2147483648 to 4294967295. The error quotes the text as written, with
   // its blanks.
   if (!valid || (!negative && value > 0xFFFFFFFFll) || (negative && value > 0x80000000ll)) {
      castError = {"invalid input syntax for type oid: \"" + text + "\"", makeSqlstate("22P02")};
      return nullptr;
   }
   // "-1" becomes 4294967296 - 1 = 4294967295. "-0" becomes 4294967296, which the mask in the next
   // line brings back to 0.
   if (negative) value = (int64_t{1} << 32) - value;
   return algebra::Const::create(SqlValue::fromInteger(value & 0xFFFFFFFF, target.withNullable(false)));
}

}

void SemanticAnalysis::Impl::throwCannotDeduceType(const algebra::Expression& expression, const sqlparser::Node* node) {
   // Both cases raise 42601; only the advice differs, as a parameter and a NULL are given a type
   // with different syntax.
   bool parameter = dynamic_cast<const algebra::Parameter::ExplicitParameter*>(&expression) != nullptr;
   LocalizedString message(semanticAnalysisModule, parameter ? "unable to deduce parameter type, use '$x::<type>' to specify the type"
                                                             : "unable to deduce expression type, use 'NULL::<type>' to specify the type");
   if (node) throwAtNode(*node, makeSqlstate("42601"), std::move(message));
   throw RuntimeException(makeSqlstate("42601"), std::move(message));
}

// A null result has two meanings, told apart by castError: left untouched, the expression was no
// string literal; filled in, the conversion was tried and failed. Callers therefore pass in an
// empty CastFailure. The source expression is not modified, so the caller has to put the result in
// its place.
std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::tryCastStringConstant(const algebra::Expression& expression, Type target,
   CastFailure& castError) {
   if (!isStringLiteral(expression)) return nullptr;
   if (target.getTag() == TypeTag::Oid) return castStringToOid(static_cast<const algebra::Const&>(expression), target, castError);
   try {
      return algebra::Const::create(static_cast<const algebra::Const&>(expression).getValue().castTo(target, ErrorHandling::Trap));
   } catch (const RuntimeException& error) {
      // The error is kept rather than passed on, so that throwNotComparable can wrap its text in a
      // message naming both types while keeping its SQLSTATE.
      castError = {error.message.original(), error.state};
      return nullptr;
   }
}

// A character(n) value (character(1) too) compares without its trailing blanks, so a string literal compared with
// one is read as character(n) too and loses its own; a string of a declared type (a cast, a typed literal) keeps them.
void SemanticAnalysis::Impl::trimLiteralAgainstCharacter(Type other, const sqlparser::Node& node, std::unique_ptr<algebra::Expression>& literal) {
   bool character = other.getTag() == TypeTag::Char || other.getTag() == TypeTag::Char1;
   // The parse node decides, not the analysed constant: after analysis a cast string can look just
   // like a plain literal, but its blanks must stay.
   if (!character || !node.is(astql::Literal::kind) || node.variant() != astql::Literal::String) return;
   if (!isStringLiteral(*literal) || literal->getType().getTag() != TypeTag::Varchar) return;
   std::string text = static_cast<const algebra::Const&>(*literal).getValue().getPayload();
   // For 'ab  ' the last other character is at 1, so end is 2 and 'ab' remains. For a string of
   // blanks only, npos + 1 wraps to 0 and the result is the empty string.
   size_t end = text.find_last_not_of(' ') + 1;
   if (end == text.size()) return;
   literal = algebra::Const::create(SqlValue::fromStringCopy(text.substr(0, end), literal->getType()));
}

void SemanticAnalysis::Impl::readLiteralAs(Type target, const sqlparser::Node& node, std::unique_ptr<algebra::Expression>& literal) {
   // Strings with a declared type, NULLs and every other kind of expression pass through
   // untouched.
   if (!node.is(astql::Literal::kind) || node.variant() != astql::Literal::String || !isStringLiteral(*literal)) return;
   coerceExpression(literal, target, false);
}

// The first type is the one whose conversion was attempted, so the order of the arguments shows in
// the message. With a failure at hand its own SQLSTATE is raised, such as 22P02 for a malformed
// oid, otherwise 42601.
void SemanticAnalysis::Impl::throwNotComparable(Type first, Type second, const CastFailure& castError) {
   if (castError.empty())
      throw RuntimeException(makeSqlstate("42601"),
         LocalizedString(semanticAnalysisModule, "cannot compare '{0}' and '{1}'", formatType(first), formatType(second)));
   throw RuntimeException(castError.state, LocalizedString(semanticAnalysisModule, "implicit cast of '{0}' to compare with '{1}' failed: {2}",
                                              formatType(first), formatType(second), castError.message));
}

// Has to run before unifyComparisonOperands, which looks only at the analysed constant and would
// convert a declared string like a plain literal.
void SemanticAnalysis::Impl::refuseDeclaredStringAgainst(const sqlparser::Node& leftNode, const algebra::Expression& left,
   const sqlparser::Node& rightNode, const algebra::Expression& right) {
   // An untyped operand does not count as another kind, since it will take the string's type.
   auto otherKind = [](const algebra::Expression& value) { return !value.getType().isString() && !isUntyped(value); };
   const bool declared =
      (isDeclaredStringConstant(leftNode, left) && otherKind(right)) || (isDeclaredStringConstant(rightNode, right) && otherKind(left));
   if (declared && !areComparable(left.getType(), right.getType())) throwNotComparable(left.getType(), right.getType(), {});
}

// On return either bothUntyped is set and both operands are unchanged, or the operands have types
// that can be compared. Every other outcome throws. At most one side is converted, and only a
// string constant facing a type that is not a string.
void SemanticAnalysis::Impl::unifyComparisonOperands(std::unique_ptr<algebra::Expression>& left, std::unique_ptr<algebra::Expression>& right,
   bool& bothUntyped) {
   bothUntyped = false;
   if (isUntyped(*left)) {
      if (isUntyped(*right)) {
         // "$1 = $2" gives neither side a type and is refused. With at least one NULL constant, as
         // in "$1 = NULL", the caller can settle the result without types.
         if (!isNullConstant(*left) && !isNullConstant(*right)) throwCannotDeduceType(*left, nullptr);
         bothUntyped = true;
         return;
      }
      assignDeducedType(left, comparedUntypedType(*left, right->getType()));
   } else if (isUntyped(*right)) {
      assignDeducedType(right, comparedUntypedType(*right, left->getType()));
   }
   // Read only now, because the deduction above may have changed either side.
   Type leftType = left->getType(), rightType = right->getType();
   if (areComparable(leftType, rightType)) return;
   CastFailure castError;
   if (leftType.getTag() != rightType.getTag() && !leftType.isString() && isStringLiteral(*right)) {
      if (auto converted = tryCastStringConstant(*right, comparedLiteralType(*right, leftType), castError)) {
         right = std::move(converted);
         return;
      }
      // The literal is on the right, so its type goes first: the message speaks of casting that
      // one.
      throwNotComparable(rightType, leftType, castError);
   }
   if (leftType.getTag() != rightType.getTag() && !rightType.isString() && isStringLiteral(*left)) {
      if (auto converted = tryCastStringConstant(*left, comparedLiteralType(*left, rightType), castError)) {
         left = std::move(converted);
         return;
      }
      throwNotComparable(leftType, rightType, castError);
   }
   throwNotComparable(leftType, rightType, {});
}

// Expects the parameter to have its deduced type already. Only pairs of two numerics or two
// integers are noted; a parameter typed numeric(18,0) against an integer column is neither, and
// leaves no entry.
void SemanticAnalysis::Impl::noteComparedParameter(const algebra::Expression& parameter, const algebra::Expression& other, uint8_t mode,
   bool parameterLeft) {
   const auto* explicitParameter = dynamic_cast<const algebra::Parameter::ExplicitParameter*>(&parameter);
   const TypeTag tag = parameter.getType().getTag(), otherTag = other.getType().getTag();
   const bool numeric = tag == TypeTag::Numeric && otherTag == TypeTag::Numeric;
   const bool integer = isIntegerTag(tag) && isIntegerTag(otherTag);
   if (!explicitParameter || (!numeric && !integer)) return;
   const uint32_t id = explicitParameter->getId();
   if (parameterComparisons.size() <= id) parameterComparisons.resize(id + 1, ParameterComparison::None);
   parameterComparisons[id] = comparisonWithOperand(static_cast<algebra::Comparison::Mode>(mode), parameterLeft);
}

// Works from the literal's source text instead of its double value, so digits that a double cannot
// hold still count. Whenever a test fails or no value is found, the literal stays the double it
// was.
void SemanticAnalysis::Impl::readDecimalLiteralAgainstNumeric(Type other, const sqlparser::Node& node, std::unique_ptr<algebra::Expression>& literal,
   uint8_t mode, bool literalLeft) {
   const bool integer = isIntegerTag(other.getTag());
   if ((other.getTag() != TypeTag::Numeric && !integer) || literal->getType().getTag() != TypeTag::Double) return;
   const sqlparser::Node* number = &node;
   std::string text;
   // The sign is a separate node around the number, so one minus is unwrapped and put back in
   // front of the text.
   if (node.is(astql::UnaryExpression::kind) && node.variant() == astql::UnaryExpression::Minus) {
      number = node.child(astql::UnaryExpression::value);
      text = "-";
   }
   if (!number || !number->is(astql::Literal::kind) || number->variant() != astql::Literal::Float) return;
   text += ASTHelper::getLiteralText(number->child(astql::Literal::value));
   const ParameterComparison comparison = comparisonWithOperand(static_cast<algebra::Comparison::Mode>(mode), literalLeft);
   if (integer) {
      // An integer has no decimal places to compare at, so the literal is replaced by a constant
      // chosen from its place among the integers and the direction of the comparison.
      if (std::optional<IntegerPlacement> placement = placeAmongIntegers(text)) literal = algebra::Const::create(algebra::integerComparand(*placement, comparison));
      return;
   }
   // Against numeric(10,2) the literal is read with scale 10, as numeric(18,10), the same widening
   // a bound parameter gets.
   const Type target = widestNumericMeeting(other).withNullable(false);
   std::optional<int64_t> value = comparedNumericValue(text, target.getSecondModifier(), comparison);
   if (value) literal = algebra::Const::create(SqlValue::fromInteger(*value, target));
}

std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::makeComparison(const sqlparser::Node& node, std::unique_ptr<algebra::Expression> left,
   std::unique_ptr<algebra::Expression> right, uint8_t mode, CollateInfo& collation) {
   collation.checkUnambiguous(&node, statementNode());
   // Remembered before unification, which assigns types and so removes the evidence of which side
   // was untyped.
   const bool leftUntyped = isUntyped(*left), rightUntyped = isUntyped(*right);
   bool bothUntyped = false;
   unifyComparisonOperands(left, right, bothUntyped);
   // Exactly one side was untyped here. If it was a NULL and not a parameter,
   // noteComparedParameter ignores it.
   if (leftUntyped != rightUntyped) noteComparedParameter(leftUntyped ? *left : *right, leftUntyped ? *right : *left, mode, leftUntyped);
   auto comparisonMode = static_cast<algebra::Comparison::Mode>(mode);
   if (bothUntyped) {
      bool nullSafe = comparisonMode == algebra::Comparison::Mode::Is || comparisonMode == algebra::Comparison::Mode::IsNot;
      // At least one side is a NULL constant, or unification would have thrown, so an ordinary
      // comparison is NULL whatever the other side holds.
      if (!nullSafe) return algebra::Const::createNull(Type(TypeTag::Bool, true));
      bool is = comparisonMode == algebra::Comparison::Mode::Is;
      uint32_t test = is ? algebra::FunctionDescriptor::isNull : algebra::FunctionDescriptor::isNotNull;
      // The null-safe modes against NULL reduce to a null test of the side that is not the
      // constant. With NULL on both sides the answer is known: true for Is, false for IsNot.
      if (!isNullConstant(*left)) return std::make_unique<algebra::UnaryExpression>(std::move(left), test);
      if (isNullConstant(*right)) return algebra::Const::createBool(is);
      return std::make_unique<algebra::UnaryExpression>(std::move(right), test);
   }
   const Collator* collator = nullptr;
   // Unification has finished, so the left type also reflects a converted literal. Comparisons of
   // other types carry no collator.
   if (left->getType().isString()) collator = collation.getCollator(&node, statementNode());
   return std::make_unique<algebra::Comparison>(std::move(left), std::move(right), comparisonMode, collator);
}

// Called once per element with the running type, which starts as Void or Unknown. Nullability only
// ever accumulates: NULL followed by a not null integer gives a nullable integer. On false the
// running type is kept, though it may have become nullable.
bool SemanticAnalysis::Impl::mergeElementType(Type& accumulated, Type element) {
   TypeTag elementTag = element.getTag();
   if (elementTag == TypeTag::Void || elementTag == TypeTag::Unknown) {
      if (element.isNullable()) accumulated = accumulated.withNullable(true);
      return true;
   }
   TypeTag tag = accumulated.getTag();
   if (tag == TypeTag::Void || tag == TypeTag::Unknown) {
      accumulated = element.withNullable(element.isNullable() || accumulated.isNullable());
      return true;
   }
   if (element.isNullable()) accumulated = accumulated.withNullable(true);
   // Types that differ in nullability alone are the same here and need no search for a common
   // type.
   if (accumulated == element.withNullable(accumulated.isNullable())) return true;
   Type common;
   if (!codegen::TypeLogic::findCommonType(accumulated, element, common)) return false;
   accumulated = common;
   return true;
}

// The column's expression and its IU must change together, as readers of the column see the IU's
// type. The column is found by the identity of the IU, and anything not computed by this very Map
// is refused.
void SemanticAnalysis::Impl::deduceMapColumnType(algebra::Operator& op, algebra::IU& iu, Type target) {
   if (op.getKind() == algebra::OperatorKind::Map)
      for (algebra::Map::Column& column : static_cast<algebra::Map&>(op).getValues())
         if (column.iu.get() == &iu) {
            assignDeducedType(column.value, target);
            iu.setType(target);
            return;
         }
   throw RuntimeException(makeSqlstate("42601"),
      LocalizedString(semanticAnalysisModule, "unable to deduce expression type, use 'NULL::<type>' to specify the type"));
}

// Replaces entries of outputs in place, so callers must go on with the updated pointers and the
// updated plan.
void SemanticAnalysis::Impl::typeUntypedOutputsAsText(std::unique_ptr<algebra::Operator>& plan, std::vector<const algebra::IU*>& outputs) {
   const Type text(TypeTag::Varchar, true);
   auto computedByTop = [&](const algebra::IU* iu) {
      if (plan->getKind() != algebra::OperatorKind::Map) return false;
      for (const algebra::Map::Column& column : static_cast<algebra::Map&>(*plan).getValues())
         if (column.iu.get() == iu) return true;
      return false;
   };
   std::vector<algebra::Map::Column> nulls;
   for (const algebra::IU*& output : outputs) {
      // A column listed twice is handled too: once the top Map has retyped its IU, the second
      // entry is already typed and skipped.
      if (!isUntypedTag(output->getType().getTag())) continue;
      if (computedByTop(output)) {
         deduceMapColumnType(*plan, const_cast<algebra::IU&>(*output), text);
         continue;
      }
      // A value of no type is NULL: from further below (a subquery, a view, a sort) it becomes the NULL of text.
      auto iu = std::make_unique<algebra::IU>(text);
      // The raw pointer stays usable after the move below, since only ownership of the IU passes
      // to the new Map.
      output = iu.get();
      nulls.push_back({std::move(iu), std::unique_ptr<algebra::Expression>(algebra::Const::createNull(text))});
   }
   // Added after the loop, because the loop needs the original top operator to tell which columns
   // it computes. One Map carries all the new NULLs.
   if (!nulls.empty()) plan = std::make_unique<algebra::Map>(std::move(plan), std::move(nulls));
}

// The scope's columns are flattened into one list, typed, and written back by position, so both
// loops must visit bindings and columns in the same order.
void SemanticAnalysis::Impl::typeUntypedColumnsAsText(std::unique_ptr<algebra::Operator>& plan, Scope& scope) {
   std::vector<Scope::Binding> bindings = scope.getBindings();
   std::vector<const algebra::IU*> ius;
   for (const Scope::Binding& binding : bindings)
      for (const Scope::ColumnEntry& column : binding.columns) ius.push_back(column.iu);
   if (std::none_of(ius.begin(), ius.end(), [](const algebra::IU* iu) { return iu && isUntypedTag(iu->getType().getTag()); })) return;
   typeUntypedOutputsAsText(plan, ius);
   size_t position = 0;
   for (Scope::Binding& binding : bindings)
      for (Scope::ColumnEntry& column : binding.columns) column.iu = ius[position++];
   // The bindings edited above are a copy. The old ones have to go first, or each would be present
   // twice.
   scope.clearBindings();
   for (Scope::Binding& binding : bindings) scope.addBinding(std::move(binding));
}

std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::analyzeStandaloneExpression(const sqlparser::Node& node, Type expected,
   CollateInfo* collation, uint8_t scopeMode) {
   Scope scope(static_cast<Scope::Mode>(scopeMode), nullptr);
   // Stands in when the caller passes no collation, and is dropped on return.
   CollateInfo own;
   std::unique_ptr<algebra::Expression> result;
   analyzeExpression(result, node, scope, nullptr, expected, collation ? *collation : own);
   // Without a usable expected type the result may come back untyped, and the caller has to deal
   // with it.
   if (expected.getTag() != TypeTag::Void && expected.getTag() != TypeTag::Unknown && isUntyped(*result)) assignDeducedType(result, expected);
   return result;
}

// Evaluates a constant expression to a bigint. A caller that passes isNull accepts NULL: it gets 0
// with the flag set, so the flag must be read before the number.
int64_t SemanticAnalysis::Impl::evaluateIntegerConstant(const algebra::Expression& expression, LocalizedString&& message, bool* isNull) {
   auto refuse = [&]() -> int64_t { throw RuntimeException(makeSqlstate("42601"), std::move(message)); };
   if (!expression.isConstant()) return refuse();
   SqlValue value;
   try {
      value = expression.evaluate();
      if (value.isNull()) {
         if (!isNull) return refuse();
         *isNull = true;
         return 0;
      }
      const Type bigint(TypeTag::BigInt, false);
      // A value that is already bigint skips the conversion; others are converted with errors
      // trapped, so one out of range raises instead of wrapping.
      if (value.getType().getTag() != TypeTag::BigInt) {
         if (!codegen::CastRules::findCast(value.getType(), bigint)) return refuse();
         value = value.castTo(bigint, ErrorHandling::Trap);
      }
   } catch (const RuntimeException&) {
      // The caller's message says what the argument must be; the conversion's own does not.
      return refuse();
   }
   // Written only on success, so after an exception the flag must not be relied on.
   if (isNull) *isNull = false;
   return value.getIntegerValue(Type(TypeTag::BigInt, false));
}

}
