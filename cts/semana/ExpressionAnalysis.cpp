// Expressions: the dispatch by node kind, literal constants, casts, signs, NOT and IS [NOT] NULL.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/types/CastRules.hpp"
#include "cts/codegen/types/FunctionLogic.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/KernelCatalog.hpp"

#include <cstdint>
#include <limits>
#include <optional>

namespace norda {

namespace {

// What the message names for an expression form that has no analysis yet.
const char* expressionFormName(uint32_t kind) {
   switch (kind) {
      case astql::ArrayExpression::kind: return "ARRAY constructors";
      case astql::BinaryExpression::kind: return "operators";
      case astql::BuiltinExpression::kind: return "special function forms";
      case astql::CaseExpression::kind: return "CASE, COALESCE, NULLIF, GREATEST and LEAST";
      case astql::ColumnRef::kind: return "column references";
      case astql::FunctionSpec::kind: return "function calls";
      case astql::Indirection::kind: return "subscripts and field selections";
      case astql::Parameter::kind: return "parameters";
      case astql::Quantifier::kind: return "ANY, SOME and ALL";
      case astql::SubLink::kind: return "subqueries";
      case astql::TernaryExpression::kind: return "BETWEEN";
      case astql::UnaryExpression::kind: return "this operator";
      default: return nullptr;
   }
}

// An integer type that holds the value: integer when it fits 32 bits, else bigint.
std::unique_ptr<algebra::Expression> makeIntegerConstant(int64_t value) {
   bool small = value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
   return algebra::Const::create(SqlValue::fromInteger(value, Type(small ? TypeTag::Integer : TypeTag::BigInt, false)));
}

// The text converted to the type, or none when it does not convert.
std::optional<SqlValue> convertText(const std::string& text, Type type) {
   try {
      return SqlValue::fromStringCopy(text, Type(TypeTag::Varchar, false)).castTo(type, ErrorHandling::Trap);
   } catch (const RuntimeException&) {
      return std::nullopt;
   }
}

bool isNullConstant(const algebra::Expression& expression) {
   return expression.getKind() == algebra::ExpressionKind::Const && static_cast<const algebra::Const&>(expression).getValue().isNull();
}

}

void SemanticAnalysis::Impl::analyzeExpression(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation) {
   RuntimeException::throwIfStackOverflowImminent(0);
   switch (node.kind()) {
      case astql::Literal::kind: analyzeConstant(result, node, hint, collation); return;
      case astql::Cast::kind: analyzeCast(result, node, scope, input, collation); return;
      case astql::UnaryExpression::kind: analyzeUnaryExpression(result, node, scope, input, hint, collation); return;
      case astql::ColumnRef::kind: analyzeColumnRef(result, node, scope, input, collation); return;
      case astql::Indirection::kind:
         // A parenthesized expression without subscripts is the expression itself.
         if (node.variant() == astql::Indirection::Base && !node.child(astql::Indirection::indirection) && node.child(astql::Indirection::value)) {
            analyzeExpression(result, *node.child(astql::Indirection::value), scope, input, hint, collation);
            return;
         }
         throwNotSupportedYet(node, expressionFormName(node.kind()));
      default:
         if (const char* name = expressionFormName(node.kind())) throwNotSupportedYet(node, name);
         ASTHelper::throwInvalidAST();
   }
}

void SemanticAnalysis::Impl::analyzeConstant(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Type hint,
   CollateInfo& collation) {
   collation = CollateInfo();
   const sqlparser::Node* value = node.child(astql::Literal::value);
   switch (node.variant()) {
      case astql::Literal::Integer: {
         uint64_t number = ASTHelper::getUnsignedIntegerConstant(value);
         if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid integer constant {0}", number));
         result = makeIntegerConstant(static_cast<int64_t>(number));
         return;
      }
      case astql::Literal::SignedIconst: result = makeIntegerConstant(ASTHelper::getIntegerConstant(value)); return;
      case astql::Literal::Float: {
         std::string text = ASTHelper::getLiteralText(value);
         if (text.find_first_of("eE") == std::string::npos) {
            size_t point = text.find('.');
            std::string integerDigits = text.substr(0, point);
            size_t fractionDigits = point == std::string::npos ? 0 : text.size() - point - 1;
            while (integerDigits.size() >= 2 && integerDigits.front() == '0') integerDigits.erase(0, 1);
            size_t precision = integerDigits.size() + fractionDigits;
            if (precision <= 18) {
               std::optional<SqlValue> converted =
                  convertText(text, Type(TypeTag::Numeric, false, static_cast<uint32_t>(precision), static_cast<uint16_t>(fractionDigits)));
               if (!converted)
                  throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid decimal constant '{0}'", text));
               result = algebra::Const::create(std::move(*converted));
               return;
            }
         }
         std::optional<SqlValue> converted = convertText(text, Type(TypeTag::Double, false));
         if (!converted) throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid float constant '{0}'", text));
         result = algebra::Const::create(std::move(*converted));
         return;
      }
      case astql::Literal::String: result = algebra::Const::createString(ASTHelper::getLiteralText(value)); return;
      case astql::Literal::True: result = algebra::Const::createBool(true); return;
      case astql::Literal::False: result = algebra::Const::createBool(false); return;
      case astql::Literal::Null:
         result = algebra::Const::createNull(hint.getTag() == TypeTag::Void ? Type(TypeTag::Unknown, true) : hint.withNullable(true));
         return;
      case astql::Literal::ConstGeneric: {
         std::string text = ASTHelper::getLiteralText(value);
         Type type = analyzeTypeName(*node.child(astql::Literal::type), static_cast<uint32_t>(text.size()), nullptr);
         std::optional<SqlValue> converted = convertText(text, type);
         if (!converted) throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid constant: {0}", text));
         result = algebra::Const::create(std::move(*converted));
         return;
      }
      case astql::Literal::BitString:
         ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "bit strings not implemented yet"));
      case astql::Literal::Generic: throwNotSupportedYet(node, "literals after a type name");
      case astql::Literal::ConstInterval: throwNotSupportedYet(node, "interval literals");
      default: ASTHelper::throwInvalidAST();
   }
}

void SemanticAnalysis::Impl::analyzeCast(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, CollateInfo& collation) {
   const sqlparser::Node* typeName = node.child(astql::Cast::type);
   const sqlparser::Node* value = node.child(astql::Cast::value);
   if (!typeName || !value) ASTHelper::throwInvalidAST();
   Type target = analyzeTypeName(*typeName, 0, nullptr);
   std::unique_ptr<algebra::Expression> operand;
   analyzeExpression(operand, *value, scope, input, target, collation);
   if (collation.derivation != CollateInfo::Derivation::None && !target.isString())
      collation = CollateInfo();
   if (isNullConstant(*operand)) {
      result = algebra::Const::createNull(target);
      return;
   }
   Type source = operand->getType();
   Type resultType = target.withNullable(source.isNullable());
   if (source == resultType) {
      result = std::move(operand);
      return;
   }
   algebra::Cast::Mode mode = algebra::Cast::Mode::Trap;
   if (codegen::CastRules::castCannotFail(source, resultType)) {
      mode = algebra::Cast::Mode::KnownSafe;
   } else if (node.variant() == astql::Cast::Mask) {
      mode = algebra::Cast::Mode::Mask;
      resultType = resultType.withNullable(true);
   }
   if (!codegen::CastRules::findCast(source, resultType))
      throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid cast"));
   result = std::make_unique<algebra::Cast>(std::move(operand), resultType, mode);
}

void SemanticAnalysis::Impl::analyzeUnaryExpression(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation) {
   uint32_t variant = node.variant();
   if (variant == astql::UnaryExpression::Row)
      ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "ROW construction not implemented yet"));
   bool sign = variant == astql::UnaryExpression::Minus || variant == astql::UnaryExpression::Plus;
   // Signs over an integer literal, parenthesized or not, fold into one constant.
   bool negative = false;
   const sqlparser::Node* operand = &node;
   while (sign && operand && operand->is(astql::UnaryExpression::kind) &&
      (operand->variant() == astql::UnaryExpression::Minus || operand->variant() == astql::UnaryExpression::Plus)) {
      negative ^= operand->variant() == astql::UnaryExpression::Minus;
      operand = operand->child(astql::UnaryExpression::value);
      while (operand && operand->is(astql::Indirection::kind) && operand->variant() == astql::Indirection::Base &&
         !operand->child(astql::Indirection::indirection))
         operand = operand->child(astql::Indirection::value);
   }
   if (sign && operand && operand->is(astql::Literal::kind) && operand->variant() == astql::Literal::Integer) {
      const sqlparser::Node* digits = operand->child(astql::Literal::value);
      uint64_t magnitude = ASTHelper::getUnsignedIntegerConstant(digits);
      constexpr uint64_t maxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
      if (magnitude > maxPositive + (negative ? 1 : 0))
         throwAtNode(node, makeSqlstate("42601"),
            LocalizedString(semanticAnalysisModule, "invalid integer constant '{0}'", ASTHelper::getLiteralText(digits)));
      collation = CollateInfo();
      result = makeIntegerConstant(negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude));
      return;
   }
   const sqlparser::Node* value = node.child(astql::UnaryExpression::value);
   if (!value) ASTHelper::throwInvalidAST();
   Type operandHint = hint;
   switch (variant) {
      case astql::UnaryExpression::Minus:
      case astql::UnaryExpression::Plus: operandHint = Type(TypeTag::Integer, false); break;
      case astql::UnaryExpression::Not: operandHint = Type(TypeTag::Bool, false); break;
      case astql::UnaryExpression::IsNull:
      case astql::UnaryExpression::IsNotNull: break;
      default: throwNotSupportedYet(node, "this operator");
   }
   std::unique_ptr<algebra::Expression> analyzed;
   analyzeExpression(analyzed, *value, scope, input, operandHint, collation);
   switch (variant) {
      case astql::UnaryExpression::IsNull:
      case astql::UnaryExpression::IsNotNull: {
         collation = CollateInfo();
         bool isNull = variant == astql::UnaryExpression::IsNull;
         if (isNullConstant(*analyzed)) {
            result = algebra::Const::createBool(isNull);
         } else if (!analyzed->getType().isNullable()) {
            result = algebra::Const::createBool(!isNull);
         } else {
            result = std::make_unique<algebra::UnaryExpression>(std::move(analyzed),
               isNull ? algebra::FunctionDescriptor::isNull : algebra::FunctionDescriptor::isNotNull);
         }
         return;
      }
      case astql::UnaryExpression::Plus:
         switch (analyzed->getType().getTag()) {
            case TypeTag::SmallInt:
            case TypeTag::Integer:
            case TypeTag::BigInt:
            case TypeTag::Numeric:
            case TypeTag::Double: result = std::move(analyzed); return;
            default: throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'+' requires a numerical argument"));
         }
      case astql::UnaryExpression::Not:
         makeUnaryFunction(result, std::move(analyzed), algebra::FunctionDescriptor::notFunction, "'not' requires a boolean argument", collation);
         return;
      default: break;
   }
   switch (analyzed->getType().getTag()) {
      case TypeTag::SmallInt:
      case TypeTag::Integer:
      case TypeTag::BigInt:
      case TypeTag::Numeric:
      case TypeTag::Double: {
         // The negation is strict; a numeric or double constant is negated here. Other numerical
         // values need the negation of their type logic, which no numerical type has yet.
         if (isNullConstant(*analyzed)) {
            result = std::move(analyzed);
            return;
         }
         TypeTag tag = analyzed->getType().getTag();
         if (analyzed->getKind() != algebra::ExpressionKind::Const || (tag != TypeTag::Numeric && tag != TypeTag::Double)) break;
         const SqlValue& value = static_cast<const algebra::Const&>(*analyzed).getValue();
         Type type = value.getType();
         result = algebra::Const::create(tag == TypeTag::Double ? SqlValue::fromDouble(-value.getDoubleValue(), type)
                                                                : SqlValue::fromInteger(-value.getIntegerValue(type), type));
         return;
      }
      default:
         makeUnaryFunction(result, std::move(analyzed), algebra::FunctionDescriptor::find("neg")->id, "'-' requires a numerical argument",
            collation);
         return;
   }
   throwNotSupportedYet(node, "signs over expressions other than numeric literals");
}

void SemanticAnalysis::Impl::makeUnaryFunction(std::unique_ptr<algebra::Expression>& result, std::unique_ptr<algebra::Expression> operand,
   uint32_t function, const char* message, CollateInfo& collation) {
   bool strict = !algebra::FunctionDescriptor::get(function).has(algebra::FunctionDescriptor::HandlesNull);
   Type argument;
   TypeTag tag = operand->getType().getTag();
   if (tag == TypeTag::Unknown || tag == static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Unknown) | 1)) {
      // An untyped NULL takes the first type, in tag order, whose logic implements the function.
      std::optional<Type> deduced;
      for (uint8_t candidate = 0; candidate < 70 && !deduced; candidate += 2)
         if (codegen::findUnaryFunction(function, Type(static_cast<TypeTag>(candidate), true), argument)) deduced = Type(static_cast<TypeTag>(candidate), true);
      bool nullConstant = isNullConstant(*operand);
      if (!deduced && strict && nullConstant) {
         result = std::move(operand);
         return;
      }
      if (!deduced || !nullConstant)
         throw RuntimeException(makeSqlstate("42601"),
            LocalizedString(semanticAnalysisModule, "unable to deduce expression type, use 'NULL::<type>' to specify the type"));
      operand = algebra::Const::createNull(*deduced);
   }
   if (!codegen::findUnaryFunction(function, operand->getType(), argument))
      throw RuntimeException(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, message));
   bool nullOperand = isNullConstant(*operand);
   auto call = std::make_unique<algebra::UnaryExpression>(std::move(operand), function);
   if (collation.derivation != CollateInfo::Derivation::None && !call->getType().isString()) collation = CollateInfo();
   if (strict && nullOperand) {
      result = algebra::Const::createNull(call->getType());
      return;
   }
   result = std::move(call);
}

}
