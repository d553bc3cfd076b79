// Expressions: the dispatch by node kind, literal constants and the expressions of one operand
// (signs, NOT, the IS tests and the operators written by name before or after their operand).
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/types/FunctionLogic.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/OperatorNames.hpp"
#include "cts/semana/UntypedArgumentTypes.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/datetime/IntervalText.hpp"
#include "cts/infra/CatalogFunctions.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

namespace norda {

namespace {

// What the message names for an expression form that has no analysis yet.
const char* expressionFormName(uint32_t kind) {
   switch (kind) {
      case astql::ArrayExpression::kind: return "ARRAY constructors";
      case astql::Indirection::kind: return "subscripts and field selections";
      case astql::Quantifier::kind: return "ANY, SOME and ALL";
      // Null tells analyzeExpression that the kind is no known expression form, which it reports
      // as an invalid tree.
      default: return nullptr;
   }
}

// An integer type that holds the value: integer when it fits 32 bits, else bigint.
std::unique_ptr<algebra::Expression> makeIntegerConstant(int64_t value) {
   // 2147483647 and -2147483648 are still integer, 2147483648 is bigint.
   bool small = value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
   return algebra::Const::create(SqlValue::fromInteger(value, Type(small ? TypeTag::Integer : TypeTag::BigInt, false)));
}

// Picks the literals that are cast directly, so that the cast's own exception reaches the user
// instead of the general message used after convertText.
bool isDateTimeType(TypeTag tag) {
   return tag == TypeTag::Date || tag == TypeTag::Time || tag == TypeTag::Timestamp || tag == TypeTag::TimestampTZ || tag == TypeTag::Interval;
}

// The field qualifier of an interval literal (INTERVAL '1' DAY).
IntervalText::Qualifier intervalQualifierOf(const sqlparser::Node& node) {
   using Q = IntervalText::Qualifier;
   switch (node.variant()) {
      case astql::IntervalSpec::Year: return Q::Year;
      case astql::IntervalSpec::YearToMonth: return Q::YearToMonth;
      case astql::IntervalSpec::Month: return Q::Month;
      case astql::IntervalSpec::Day: return Q::Day;
      case astql::IntervalSpec::DayToHour: return Q::DayToHour;
      case astql::IntervalSpec::DayToMinute: return Q::DayToMinute;
      case astql::IntervalSpec::DayToSecond: return Q::DayToSecond;
      case astql::IntervalSpec::Hour: return Q::Hour;
      case astql::IntervalSpec::HourToMinute: return Q::HourToMinute;
      case astql::IntervalSpec::HourToSecond: return Q::HourToSecond;
      case astql::IntervalSpec::Minute: return Q::Minute;
      case astql::IntervalSpec::MinuteToSecond: return Q::MinuteToSecond;
      // SECOND and any variant not listed above end here.
      default: return Q::Second;
   }
}

// The text converted to the type, or none when it does not convert.
std::optional<SqlValue> convertText(const std::string& text, Type type) {
   try {
      // Reads the text as a varchar and casts it. Only a RuntimeException counts as "does not
      // convert"; other exceptions pass through. Callers turn none into an error placed at their
      // node.
      return SqlValue::fromStringCopy(text, Type(TypeTag::Varchar, false)).castTo(type, ErrorHandling::Trap);
   } catch (const RuntimeException&) {
      return std::nullopt;
   }
}

}

// Sets result and collation for one expression node; operands come back through here recursively.
// input is the operator tree that subqueries may extend and is null where they are not allowed.
// hint is the type the surroundings would prefer, with a Void tag standing for no preference.
void SemanticAnalysis::Impl::analyzeExpression(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation) {
   // Nested expressions recurse through this method, so the stack is checked on entry, before deep
   // input such as thousands of parentheses can exhaust it.
   RuntimeException::throwIfStackOverflowImminent(0);
   TransactionBase::checkCurrentForCancelation();
   // Tried on the whole node before its parts: with GROUP BY a + 1, the expression a + 1 has to
   // match as a unit, before its a is looked at by itself.
   if (matchGroupingExpression(result, node, scope, collation)) return;
   switch (node.kind()) {
      case astql::Literal::kind: analyzeConstant(result, node, hint, collation); return;
      case astql::FunctionSpec::kind: analyzeFunctionCall(result, node, scope, input, collation); return;
      case astql::BuiltinExpression::kind: analyzeBuiltinExpression(result, node, scope, input, hint, collation); return;
      case astql::Cast::kind: analyzeCast(result, node, scope, input, collation); return;
      case astql::UnaryExpression::kind: analyzeUnaryExpression(result, node, scope, input, hint, collation); return;
      case astql::BinaryExpression::kind: analyzeBinaryExpression(result, node, scope, input, hint, collation); return;
      case astql::TernaryExpression::kind: analyzeBetween(result, node, scope, input, collation); return;
      case astql::CaseExpression::kind: analyzeCaseExpression(result, node, scope, input, hint, collation); return;
      case astql::ColumnRef::kind: analyzeColumnRef(result, node, scope, input, collation); return;
      case astql::SubLink::kind: analyzeSubLink(result, node, scope, input, hint, collation); return;
      case astql::Parameter::kind:
         analyzeParameter(result, node, collation);
         // $1[2]: the parameter's type must be known (declared or deduced before) to be subscripted.
         if (const sqlparser::Node* steps = node.child(astql::Parameter::indirection)) {
            if (isUntyped(*result)) throwCannotDeduceType(*result, nullptr);
            applySubscripts(result, *steps, scope, input);
         }
         return;
      case astql::Indirection::kind:
         // A parenthesized expression, with the subscripts that follow it.
         if (node.variant() == astql::Indirection::Base && node.child(astql::Indirection::value)) {
            const sqlparser::Node* steps = node.child(astql::Indirection::indirection);
            // The hint describes the final value. When subscripts follow, that is the element and
            // not the array in the parentheses, so no hint is passed down.
            analyzeExpression(result, *node.child(astql::Indirection::value), scope, input, steps ? Type() : hint, collation);
            if (steps) applySubscripts(result, *steps, scope, input);
            return;
         }
         // Has to throw, since the next case follows without a break.
         throwNotSupportedYet(node, expressionFormName(node.kind()));
      case astql::ArrayExpression::kind: analyzeArrayConstructor(result, node, scope, input, hint, collation); return;
      case astql::Quantifier::kind: analyzeArrayQuantifier(result, node, scope, input, collation); return;
      default:
         // A kind with a name gets a "not supported" message; any other is an invalid tree.
         if (const char* name = expressionFormName(node.kind())) throwNotSupportedYet(node, name);
         ASTHelper::throwInvalidAST();
   }
}

// Works in two modes. With bound values the parameter becomes a constant; otherwise it becomes a
// Parameter expression, and its number and type are tracked in lists shared by the whole
// statement.
void SemanticAnalysis::Impl::analyzeParameter(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, CollateInfo& collation) {
   uint64_t number = ASTHelper::getUnsignedIntegerConstant(node.child(astql::Parameter::number));
   // Zero has to go before the subtractions below, where number - 1 would wrap.
   if (number == 0)
      throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid parameter '${0}', the first parameter is $1", number));
   // The cap also bounds the resizing of the lists below, which would otherwise follow whatever
   // number the text contains.
   if (number > 32767)
      throwAtNode(node, makeSqlstate("42601"),
         LocalizedString(semanticAnalysisModule, "invalid parameter '${0}', at most 32767 parameters allowed", number));
   collation = CollateInfo();
   // Set in both modes, so a statement whose parameters were replaced by constants is marked as
   // well.
   parameterUsed = true;
   if (parameterValues) {
      // The values are indexed from 0 and the numbers from 1: with two values, $2 reads index 1
      // and $3 is an error.
      if (number > parameterValues->size())
         throwAtNode(node, makeSqlstate("42P02"), LocalizedString(semanticAnalysisModule, "there is no parameter ${0}", number));
      const SqlValue& value = (*parameterValues)[number - 1];
      // The relation a regclass value names is latched for the statement, whose text of it names the relation.
      if (value.getType().getTag() == TypeTag::RegClass && !value.isNull())
         CatalogFunctions::noteRelationOf(static_cast<uint32_t>(value.getIntegerValue(value.getType())));
      // As a constant the value takes part in folding, for instance when IS NULL is decided during
      // analysis.
      result = algebra::Const::create(value);
      return;
   }
   // Each occurrence takes the type known when it is analysed: declared, deduced before, or unknown.
   if (parameterTypes.size() < number) parameterTypes.resize(number, Type(TypeTag::Unknown, false));
   // Numbers may come in any order. Meeting $3 first makes both lists three long, with $1 and $2
   // of unknown type and no occurrences.
   if (parameterOccurrences.size() < number) parameterOccurrences.resize(number, 0);
   ++parameterOccurrences[number - 1];
   // The expression's id is zero-based, so $1 has id 0; numericDeclaredParameters is indexed by
   // the same id.
   result = std::make_unique<algebra::Parameter::ExplicitParameter>(static_cast<uint32_t>(number - 1), parameterTypes[number - 1]);
}

// Reads the digits without their sign and gives integer or bigint where the value fits, else a
// numeric built from the text. The node at is where errors are reported; it may be the sign in
// front of the digits.
std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::analyzeIntegerLiteral(const sqlparser::Node& at, const sqlparser::Node& digits,
   bool negative) {
   const std::string text = ASTHelper::getLiteralText(&digits);
   uint64_t magnitude = 0;
   const char* end = text.data() + text.size();
   auto [stop, error] = std::from_chars(text.data(), end, magnitude);
   constexpr uint64_t maxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
   // The whole text must have been consumed without overflow. A negative value may be one larger:
   // 9223372036854775808 fits with a minus sign but becomes numeric without one. Subtracting from
   // 0 in unsigned arithmetic produces that smallest bigint without signed overflow.
   if (error == std::errc() && stop == end && magnitude <= maxPositive + (negative ? 1 : 0))
      return makeIntegerConstant(negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude));
   // The sign joins the text before the cast, so the value is read in one go and not negated
   // afterwards.
   const std::string signedText = (negative ? "-" : "") + text;
   // If no type can be read off the text, numeric(18,0) is used and the cast decides whether the
   // value is acceptable.
   const Type numeric = typeOfDecimalText(signedText).value_or(Type(TypeTag::Numeric, false, 18, 0));
   try {
      return algebra::Const::create(SqlValue::fromStringCopy(signedText, Type(TypeTag::Varchar, false)).castTo(numeric, ErrorHandling::Trap));
   } catch (RuntimeException& failure) {
      // Raises the cast's error again with its state and message unchanged, but now placed at the
      // literal.
      throwAtNode(at, failure.state, std::move(failure.message));
   }
}

// Gives the constant for each literal form. The hint matters only for NULL; the other forms take
// their type from their own text or from the type written with them.
void SemanticAnalysis::Impl::analyzeConstant(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Type hint,
   CollateInfo& collation) {
   collation = CollateInfo();
   const sqlparser::Node* value = node.child(astql::Literal::value);
   switch (node.variant()) {
      case astql::Literal::Integer: result = analyzeIntegerLiteral(node, *value, false); return;
      // The helper returns the value with its sign applied, so no folding of signs is needed here.
      case astql::Literal::SignedIconst: result = makeIntegerConstant(ASTHelper::getIntegerConstant(value)); return;
      case astql::Literal::Float: {
         std::string text = ASTHelper::getLiteralText(value);
         // A literal with an exponent skips the numeric attempt, so 1e3 is a double while 1000.0
         // is numeric(5,1).
         if (text.find_first_of("eE") == std::string::npos) {
            size_t point = text.find('.');
            // Splits 12.345 into "12" and three fraction digits, which gives numeric(5,3). Without
            // a point the whole text is the integer part.
            std::string integerDigits = text.substr(0, point);
            size_t fractionDigits = point == std::string::npos ? 0 : text.size() - point - 1;
            while (integerDigits.size() >= 2 && integerDigits.front() == '0') integerDigits.erase(0, 1);
            // Counted after leading zeros are stripped: 007.50 has one integer and two fraction
            // digits, so it is numeric(3,2). For .5 the integer part is empty and the type is
            // numeric(1,1).
            size_t precision = integerDigits.size() + fractionDigits;
            // A zero integer part takes a digit (0.5 is numeric(2,1)) only where the precision has room for it: 18
            // fraction digits after it are numeric(18,18), not a double that loses the last ones.
            if (precision == 19 && integerDigits == "0") precision = 18;
            // More than 18 digits leave the numeric path: 1234567890123456789.5 has 20 and is read
            // as a double below.
            if (precision <= 18) {
               std::optional<SqlValue> converted =
                  convertText(text, Type(TypeTag::Numeric, false, static_cast<uint32_t>(precision), static_cast<uint16_t>(fractionDigits)));
               if (!converted)
                  throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid decimal constant '{0}'", text));
               result = algebra::Const::create(std::move(*converted));
               return;
            }
         }
         // Reached by literals with an exponent and by those with too many digits for the numeric
         // path.
         std::optional<SqlValue> converted = convertText(text, Type(TypeTag::Double, false));
         if (!converted) throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid float constant '{0}'", text));
         result = algebra::Const::create(std::move(*converted));
         return;
      }
      // Stays a string whatever the hint says; callers that need another type convert it
      // afterwards, as readLiteralAs does for boolean operands.
      case astql::Literal::String: result = algebra::Const::createString(ASTHelper::getLiteralText(value)); return;
      case astql::Literal::True: result = algebra::Const::createBool(true); return;
      case astql::Literal::False: result = algebra::Const::createBool(false); return;
      case astql::Literal::Null:
         // Without a hint the NULL keeps an unknown type, to be deduced from its surroundings.
         // Hints are often given as not nullable, hence the explicit change.
         result = algebra::Const::createNull(hint.getTag() == TypeTag::Void ? Type(TypeTag::Unknown, true) : hint.withNullable(true));
         return;
      case astql::Literal::ConstGeneric: {
         std::string text = ASTHelper::getLiteralText(value);
         Type type = analyzeTypeName(*node.child(astql::Literal::type), static_cast<uint32_t>(text.size()), nullptr);
         // A numeric written without precision and scale is typed by its digits, so NUMERIC
         // '12.50' keeps both decimals. Text that yields no type leaves the named type in place,
         // and the conversion then decides.
         if (isBareNumeric(*node.child(astql::Literal::type)))
            if (std::optional<Type> exact = typeOfDecimalText(text)) type = *exact;
         // A date/time literal fails with the reader's own error, which says what is wrong with the text.
         if (isDateTimeType(type.getTag())) {
            result = algebra::Const::create(SqlValue::fromStringCopy(text, Type(TypeTag::Varchar, false)).castTo(type, ErrorHandling::Trap));
            return;
         }
         std::optional<SqlValue> converted = convertText(text, type);
         if (!converted) throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid constant: {0}", text));
         result = algebra::Const::create(std::move(*converted));
         return;
      }
      case astql::Literal::BitString:
         ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "bit strings not implemented yet"));
      case astql::Literal::Generic: {
         // The modifiers arrive as an argument list in function style, which is why an ORDER BY
         // can turn up here at all.
         if (node.child(astql::Literal::order))
            throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "type modifier cannot have ORDER BY"));
         std::vector<int64_t> modifiers;
         ASTHelper::ListIterator iterator;
         for (ASTHelper::listBegin(iterator, node.child(astql::Literal::arg)); iterator.entry; ASTHelper::listNext(iterator)) {
            const sqlparser::Node* modifier = ASTHelper::listValue(iterator);
            // Accepts plain unsigned integer literals only. A modifier such as -1 is a unary
            // expression over a literal and is refused.
            if (!modifier || !modifier->is(astql::Literal::kind) || modifier->variant() != astql::Literal::Integer)
               throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid type modifier"));
            modifiers.push_back(static_cast<int64_t>(ASTHelper::getUnsignedIntegerConstant(modifier->child(astql::Literal::value))));
         }
         QualifiedName name = ASTHelper::getFunctionName(node.child(astql::Literal::type));
         std::string text = ASTHelper::getLiteralText(value);
         // The modifiers take part in the type lookup, so they must have been collected before
         // this point.
         Type type = literalCharacterType(text, lookupNamedType(name, modifiers, node));
         // numeric without modifiers, however written, takes the precision and scale of its text.
         if (modifiers.empty() && type.getTag() == TypeTag::Numeric)
            if (std::optional<Type> exact = typeOfDecimalText(text)) type = *exact;
         if (isDateTimeType(type.getTag())) {
            result = algebra::Const::create(SqlValue::fromStringCopy(text, Type(TypeTag::Varchar, false)).castTo(type, ErrorHandling::Trap));
            return;
         }
         std::optional<SqlValue> converted = convertText(text, type);
         // The message names the type as the user wrote it, together with the text that did not
         // convert.
         if (!converted)
            throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid {0} constant: {1}", name.toString(), text));
         result = algebra::Const::create(std::move(*converted));
         return;
      }
      case astql::Literal::ConstInterval: {
         std::string text = ASTHelper::getLiteralText(value);
         const sqlparser::Node* qualifier = node.child(astql::Literal::arg);
         // Receives a result of parse that has no use here.
         bool unused = false;
         // With a qualifier the field comes from the syntax, as in INTERVAL '1' DAY; without one
         // the text has to name its own units.
         data128_t interval = qualifier ? IntervalText::castWithQualifier(text, intervalQualifierOf(*qualifier)) : IntervalText::parse(text, false, unused);
         // The precision of INTERVAL(p) '...' or of the qualifier's SECOND(p) rounds the seconds; a qualifier
         // X TO SECOND holds its SECOND as a qualifier of its own.
         const sqlparser::Node* precision = qualifier ? qualifier->child(astql::IntervalSpec::value) : node.child(astql::Literal::order);
         if (precision && precision->is(astql::IntervalSpec::kind)) precision = precision->child(astql::IntervalSpec::value);
         // More than six digits count as six, so SECOND(9) rounds like SECOND(6). The minimum is
         // taken in 64 bits, before the narrowing cast could wrap a huge number.
         if (precision)
            interval = IntervalText::roundToPrecision(interval, static_cast<uint32_t>(std::min<uint64_t>(ASTHelper::getUnsignedIntegerConstant(precision), 6)));
         result = algebra::Const::create(SqlValue::fromData(interval, false, Type(TypeTag::Interval, false)));
         return;
      }
      default: ASTHelper::throwInvalidAST();
   }
}

// Handles what can be settled without the operand first: signed integer literals, EXISTS, UNIQUE
// and the operator's name. It then picks a hint, analyses the operand once and builds the result
// by variant. Tests of a ROW constructor branch off before the operand is analysed, and negation
// is what remains after the last switch.
void SemanticAnalysis::Impl::analyzeUnaryExpression(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation) {
   uint32_t variant = node.variant();
   // Applies to a ROW standing as a value; IS NULL over a ROW works because the code below visits
   // the fields and never analyses the ROW itself.
   if (variant == astql::UnaryExpression::Row)
      ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "ROW construction not implemented yet"));
   bool sign = variant == astql::UnaryExpression::Minus || variant == astql::UnaryExpression::Plus;
   // Signs over an integer literal, parenthesized or not, fold into one constant.
   bool negative = false;
   // Starts at the node itself so that its own sign is counted.
   const sqlparser::Node* operand = &node;
   while (sign && operand && operand->is(astql::UnaryExpression::kind) &&
      (operand->variant() == astql::UnaryExpression::Minus || operand->variant() == astql::UnaryExpression::Plus)) {
      // Two minus signs cancel: - ( - 5 ) flips the flag twice and gives 5, while - + 5 flips it
      // once and gives -5.
      negative ^= operand->variant() == astql::UnaryExpression::Minus;
      operand = operand->child(astql::UnaryExpression::value);
      // Steps through plain parentheses only; (x)[1] has subscripts and ends the walk.
      while (operand && operand->is(astql::Indirection::kind) && operand->variant() == astql::Indirection::Base &&
         !operand->child(astql::Indirection::indirection))
         operand = operand->child(astql::Indirection::value);
   }
   // Folding lets -9223372036854775808 become a bigint, as its digits alone are too large for one.
   // If the walk ends at anything but an integer literal, its outcome is discarded and the node is
   // handled from its own operand.
   if (sign && operand && operand->is(astql::Literal::kind) && operand->variant() == astql::Literal::Integer) {
      collation = CollateInfo();
      result = analyzeIntegerLiteral(node, *operand->child(astql::Literal::value), negative);
      return;
   }
   const sqlparser::Node* value = node.child(astql::UnaryExpression::value);
   if (!value) ASTHelper::throwInvalidAST();
   if (variant == astql::UnaryExpression::Exists) {
      analyzeExists(result, node, scope, input, collation);
      return;
   }
   if (variant == astql::UnaryExpression::Unique) {
      // A null input means there is no operator tree to attach a subquery to; that error takes
      // precedence over the missing support.
      if (!input) throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "subqueries are not supported in this context"));
      throwNotSupportedYet(node, "UNIQUE subquery tests");
   }
   // A prefix or postfix operator written by name: what its text means, and its message.
   std::optional<OperatorCode> code;
   if (variant == astql::UnaryExpression::PrefixOp || variant == astql::UnaryExpression::PostfixOp) {
      const sqlparser::Node* info = node.child(astql::UnaryExpression::info);
      if (!info) ASTHelper::throwInvalidAST();
      std::string text = getOperatorName(*info);
      code = lookupOperatorName(text);
      bool prefix = variant == astql::UnaryExpression::PrefixOp;
      // The lookup sees the text alone, so the position is checked here. '~' is accepted before
      // its operand, where it means bitwise not, and '!' is the only operator accepted after one.
      bool known = code &&
         (prefix ? (*code == OperatorCode::Plus || *code == OperatorCode::Minus || *code == OperatorCode::SquareRoot ||
                      *code == OperatorCode::CubeRoot || *code == OperatorCode::PrefixFactorial || *code == OperatorCode::Abs ||
                      *code == OperatorCode::RegexFind)
                 : *code == OperatorCode::Factorial);
      if (!known)
         throwAtNode(node, makeSqlstate("42601"),
            LocalizedString(semanticAnalysisModule, prefix ? "unknown prefix operator '{0}'" : "unknown postfix operator '{0}'", text));
      // A sign written by name is treated as the plain sign from here on. The literal folding
      // above has already been passed and does not apply to it.
      if (*code == OperatorCode::Plus) variant = astql::UnaryExpression::Plus;
      if (*code == OperatorCode::Minus) variant = astql::UnaryExpression::Minus;
   }
   Type operandHint = hint;
   bool booleanOperand = false;
   switch (variant) {
      case astql::UnaryExpression::Minus:
      // With this hint the NULL in -NULL is an integer NULL instead of one of unknown type.
      case astql::UnaryExpression::Plus: operandHint = Type(TypeTag::Integer, false); break;
      case astql::UnaryExpression::IsFalse:
      case astql::UnaryExpression::IsNotFalse:
      case astql::UnaryExpression::IsNotTrue:
      case astql::UnaryExpression::IsNotUnknown:
      case astql::UnaryExpression::IsTrue:
      case astql::UnaryExpression::IsUnknown:
      case astql::UnaryExpression::Not:
         operandHint = Type(TypeTag::Bool, false);
         // Makes a quoted literal read as a boolean once the operand is analysed, as in NOT
         // 'false'.
         booleanOperand = true;
         break;
      default: break;
   }
   const bool nullTest = variant == astql::UnaryExpression::IsNull || variant == astql::UnaryExpression::IsNotNull;
   const bool isNull = variant == astql::UnaryExpression::IsNull;
   // The test of one value's own NULL.
   auto valueNullTest = [&](std::unique_ptr<algebra::Expression> analyzed) -> std::unique_ptr<algebra::Expression> {
      // A parameter tested for NULL alone takes no type from the test; one the client declared numeric holds its
      // decimal text, whatever its digits (pgjdbc's setNull(NUMERIC) in "? IS NULL OR ...").
      if (const auto* parameter = dynamic_cast<const algebra::Parameter::ExplicitParameter*>(analyzed.get()); parameter && isUntyped(*analyzed)) {
         // The id is zero-based and may lie beyond the declared parameters; such a parameter is
         // treated as not declared numeric.
         const uint32_t id = parameter->getId();
         if (id >= numericDeclaredParameters.size() || !numericDeclaredParameters[id]) throwCannotDeduceType(*analyzed, nullptr);
         assignDeducedType(analyzed, Type(TypeTag::Varchar, true));
      }
      // NULL IS NULL is TRUE and NULL IS NOT NULL is FALSE, which is just the value of isNull.
      if (isNullConstant(*analyzed)) return algebra::Const::createBool(isNull);
      // An operand that can raise stays: its error must surface even though its value cannot be NULL.
      if (!analyzed->getType().isNullable() && !analyzed->canThrow()) return algebra::Const::createBool(!isNull);
      // What is left can be decided only at run time.
      return std::make_unique<algebra::UnaryExpression>(std::move(analyzed), isNull ? algebra::FunctionDescriptor::isNull : algebra::FunctionDescriptor::isNotNull);
   };
   // A record is NULL when all its fields are and not NULL when none is. The fields of a ROW constructor are
   // tested as they stand, each by its own NULL (a field that is a record of NULLs is not NULL).
   const sqlparser::Node* row = value;
   // Looks through parentheses, so (ROW(a, b)) IS NULL is recognised too; subscripts end the walk.
   while (nullTest && row->is(astql::Indirection::kind) && row->variant() == astql::Indirection::Base && !row->child(astql::Indirection::indirection) &&
      row->child(astql::Indirection::value))
      row = row->child(astql::Indirection::value);
   if (nullTest && row->is(astql::UnaryExpression::kind) && row->variant() == astql::UnaryExpression::Row) {
      // Builds one test for each field and joins them with AND. For ROW(1, NULL) the IS NULL tests
      // are FALSE and TRUE, the IS NOT NULL tests TRUE and FALSE, so both forms give FALSE: one is
      // not the negation of the other.
      std::vector<std::unique_ptr<algebra::Expression>> tests;
      ASTHelper::ListIterator iterator;
      for (ASTHelper::listBegin(iterator, row->child(astql::UnaryExpression::value)); iterator.entry; ASTHelper::listNext(iterator)) {
         const sqlparser::Node* field = ASTHelper::listValue(iterator);
         if (!field) ASTHelper::throwInvalidAST();
         CollateInfo fieldCollation;
         std::unique_ptr<algebra::Expression> analyzed;
         // Fields share no type and get no hint; their collations are dropped because the tests
         // are boolean.
         analyzeExpression(analyzed, *field, scope, input, Type(), fieldCollation);
         tests.push_back(valueNullTest(std::move(analyzed)));
      }
      collation = CollateInfo();
      // A ROW without fields satisfies both IS NULL and IS NOT NULL, as there is no field to
      // contradict either.
      if (tests.empty()) {
         result = algebra::Const::createBool(true);
      } else if (tests.size() == 1) {
         // AND over one test is the test itself, so no function call is built.
         result = std::move(tests.front());
      } else {
         std::vector<CollateInfo> noCollations(tests.size());
         result = makeNaryFunction(std::move(tests), std::move(noCollations), algebra::FunctionDescriptor::andFunction, "'and' requires boolean arguments", collation);
      }
      return;
   }
   std::unique_ptr<algebra::Expression> analyzed;
   // From here collation holds what the operand brought along; branches with a boolean test as
   // result reset it.
   analyzeExpression(analyzed, *value, scope, input, operandHint, collation);
   if (booleanOperand) readLiteralAs(operandHint, *value, analyzed);
   switch (variant) {
      case astql::UnaryExpression::IsNull:
      case astql::UnaryExpression::IsNotNull: {
         collation = CollateInfo();
         // A record whose fields are not written out is tested by one function over the whole
         // value. A constant NULL of record type is left to valueNullTest, which folds it.
         if (analyzed->getType().getTag() == TypeTag::Struct && !isNullConstant(*analyzed)) {
            std::vector<std::unique_ptr<algebra::Expression>> record;
            record.push_back(std::move(analyzed));
            std::vector<CollateInfo> noCollations(1);
            result = makeNaryFunction(std::move(record), std::move(noCollations),
               isNull ? algebra::FunctionDescriptor::recordIsNull : algebra::FunctionDescriptor::recordIsNotNull, "IS NULL requires a record", collation);
            return;
         }
         result = valueNullTest(std::move(analyzed));
         return;
      }
      case astql::UnaryExpression::IsTrue:
      case astql::UnaryExpression::IsNotTrue:
      case astql::UnaryExpression::IsFalse:
      case astql::UnaryExpression::IsNotFalse:
      case astql::UnaryExpression::IsUnknown:
      case astql::UnaryExpression::IsNotUnknown: {
         collation = CollateInfo();
         // Three flags describe the six tests. IS NOT FALSE, for example, has negated set,
         // unknownTest clear and truth clear.
         bool negated = variant == astql::UnaryExpression::IsNotTrue || variant == astql::UnaryExpression::IsNotFalse ||
            variant == astql::UnaryExpression::IsNotUnknown;
         bool unknownTest = variant == astql::UnaryExpression::IsUnknown || variant == astql::UnaryExpression::IsNotUnknown;
         bool truth = variant == astql::UnaryExpression::IsTrue || variant == astql::UnaryExpression::IsNotTrue;
         // A boolean that cannot be NULL needs no comparison with a constant, so its tests reduce
         // to the operand, its negation or a constant.
         if (analyzed->getType() == Type(TypeTag::Bool, false)) {
            if (unknownTest && !analyzed->canThrow()) {
               // Such a value is never unknown: IS UNKNOWN gives FALSE and IS NOT UNKNOWN gives
               // TRUE, which is the value of negated.
               result = algebra::Const::createBool(negated);
            } else if (unknownTest) {
               // FALSE or TRUE whatever the value, once the operand has been evaluated.
               result = makeComparison(node, std::move(analyzed), algebra::Const::createNull(Type(TypeTag::Bool, true)),
                  static_cast<uint8_t>(negated ? algebra::Comparison::Mode::IsNot : algebra::Comparison::Mode::Is), collation);
            } else if (truth != negated) {
               // IS TRUE and IS NOT FALSE return the operand unchanged.
               result = std::move(analyzed);
            } else {
               // IS FALSE and IS NOT TRUE are its negation.
               makeNot(result, std::move(analyzed));
            }
            return;
         }
         // For a nullable operand the constant is compared under IS or IS NOT, which answer TRUE
         // or FALSE even for NULL: NULL IS NOT TRUE is TRUE, where a plain comparison would give
         // NULL.
         std::unique_ptr<algebra::Expression> constant =
            unknownTest ? algebra::Const::createNull(Type(TypeTag::Bool, true)) : algebra::Const::createBool(truth);
         CollateInfo none;
         result = makeComparison(node, std::move(analyzed), std::move(constant),
            static_cast<uint8_t>(negated ? algebra::Comparison::Mode::IsNot : algebra::Comparison::Mode::Is), none);
         return;
      }
      case astql::UnaryExpression::Plus:
         switch (analyzed->getType().getTag()) {
            case TypeTag::SmallInt:
            case TypeTag::Integer:
            case TypeTag::BigInt:
            case TypeTag::Numeric:
            // A plus sign on a number adds no operator; the operand itself is the result.
            case TypeTag::Double: result = std::move(analyzed); return;
            default: throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'+' requires a numerical argument"));
         }
      case astql::UnaryExpression::Not:
         makeUnaryFunction(result, std::move(analyzed), algebra::FunctionDescriptor::notFunction, "'not' requires a boolean argument", collation);
         return;
      case astql::UnaryExpression::PrefixOp:
      case astql::UnaryExpression::PostfixOp: {
         const char* function = nullptr;
         const char* message = nullptr;
         // The code is set whenever this case is reached, because an unknown name has thrown.
         // Named plus and minus were turned into sign variants above, so the default stands for
         // the postfix '!'.
         switch (*code) {
            case OperatorCode::SquareRoot: function = "sqrt", message = "'|/' requires a numerical argument"; break;
            case OperatorCode::CubeRoot: function = "cbrt", message = "'||/' requires a numerical argument"; break;
            case OperatorCode::PrefixFactorial: function = "factorial", message = "'!!' requires an integer argument"; break;
            case OperatorCode::Abs: function = "abs", message = "'@' requires a numerical argument"; break;
            case OperatorCode::RegexFind: function = "bitnot", message = "'~' requires an integer argument"; break;
            default: function = "factorial", message = "'!' requires an integer argument"; break;
         }
         // A quoted literal under a root or the absolute value reads as a double precision, the one type of
         // the roots and the preferred one of the absolute values (|/ '16').
         const bool doubleOperand = *code == OperatorCode::SquareRoot || *code == OperatorCode::CubeRoot || *code == OperatorCode::Abs;
         if (doubleOperand && isStringLiteral(*analyzed)) coerceExpression(analyzed, Type(TypeTag::Double, false), true);
         // The prefix root takes only a double precision: a numeric operand becomes one, though sqrt() keeps it.
         if (*code == OperatorCode::SquareRoot && analyzed->getType().getTag() == TypeTag::Numeric) coerceExpression(analyzed, Type(TypeTag::Double, false), true);
         // The names chosen above must match registered functions, because the descriptor found is
         // used at once.
         makeUnaryFunction(result, std::move(analyzed), algebra::FunctionDescriptor::find(function)->id, message, collation);
         return;
      }
      // The minus sign leaves the switch here and is handled below.
      default: break;
   }
   // A numeric literal is negated at once, so that a signed decimal constant stays a constant (a column default).
   if (analyzed->getType().getTag() == TypeTag::Numeric && analyzed->getKind() == algebra::ExpressionKind::Const && !isNullConstant(*analyzed)) {
      const SqlValue& value = static_cast<const algebra::Const&>(*analyzed).getValue();
      // The constant keeps its type, so -12.50 has the same precision and scale as 12.50.
      result = algebra::Const::create(SqlValue::fromInteger(-value.getIntegerValue(value.getType()), value.getType()));
      return;
   }
   makeUnaryFunction(result, std::move(analyzed), algebra::FunctionDescriptor::find("neg")->id, "'-' requires a numerical argument", collation);
}

// Builds a call of a function with one argument: settle the operand's type, check that the
// function accepts it, then simplify. Takes ownership of operand; on entry collation holds the
// operand's collation and on return the result's.
void SemanticAnalysis::Impl::makeUnaryFunction(std::unique_ptr<algebra::Expression>& result, std::unique_ptr<algebra::Expression> operand,
   uint32_t function, const char* message, CollateInfo& collation) {
   // Strict means that a NULL argument gives a NULL result, which permits the shortcuts below.
   bool strict = !algebra::FunctionDescriptor::get(function).has(algebra::FunctionDescriptor::HandlesNull);
   Type argument;
   // A parameter the client declared numeric stays one where the function takes a numeric (-$1, abs($1)).
   if (const Type numeric(TypeTag::Numeric, true, 18, 0);
       isUntypedNumericDeclaredParameter(*operand) && codegen::findUnaryFunction(function, numeric, argument))
      assignDeducedType(operand, numeric);
   if (isUntyped(*operand)) {
      std::vector<Type> types{operand->getType()};
      // Tries candidate types and accepts those for which an overload of the function exists; the
      // chosen type is written back into types.
      if (!deduceUntypedArgumentTypes(types, [&](const std::vector<Type>& candidate) { return codegen::findUnaryFunction(function, candidate[0], argument) != nullptr; })) {
         // If no single type can be settled, a constant NULL under a strict function is still
         // NULL, so it is passed on with its type unknown. Anything else is an error.
         if (strict && isNullConstant(*operand)) {
            result = std::move(operand);
            return;
         }
         throwCannotDeduceType(*operand, nullptr);
      }
      assignDeducedType(operand, types[0]);
   }
   // Checks operands of known type as well as those whose type was just deduced; message is the
   // caller's wording for a wrong type.
   if (!codegen::findUnaryFunction(function, operand->getType(), argument))
      throw RuntimeException(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, message));
   // Has to be read before operand is moved into the call.
   bool nullOperand = isNullConstant(*operand);
   auto call = std::make_unique<algebra::UnaryExpression>(std::move(operand), function);
   // A collation is kept only for a string result; a function that turns a string into a number
   // drops it.
   if (collation.derivation != CollateInfo::Derivation::None && !call->getType().isString()) collation = CollateInfo();
   // Placed after the overload check, so a NULL of an unsuitable type is still refused. The call
   // serves to find the type of the NULL result.
   if (strict && nullOperand) {
      result = algebra::Const::createNull(call->getType().withNullable(true));
      return;
   }
   // An idempotent function applied to a call of itself is that call.
   algebra::NonCachingExpressionAnalysisContext context;
   const algebra::Expression& callOperand = *call->getOperand();
   if (callOperand.equals(*call, context)) {
      // Cloned because the operand belongs to call, which is destroyed on return.
      result = callOperand.clone();
      return;
   }
   result = std::move(call);
}

}
