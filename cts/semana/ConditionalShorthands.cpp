// The CASE family: CASE goes to its own analysis; the arguments of COALESCE, NULLIF, GREATEST and
// LEAST agree on one type, NULL constants are dropped or folded, and one node of the family is built. A COALESCE
// argument is reached where those before it are NULL, which the scalar subqueries in it read.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/conditional/CaseExpression.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace norda {

namespace {

using Arguments = algebra::CaseExpression::Arguments;

// Strings of declared types among the arguments (casts, typed literals, NULLs of a string type) meet the other
// strings in the type of the first, but never an argument of another kind: no type holds both ('1'::text beside 1).
class DeclaredStringsBesideOthers {
   public:
   void note(const sqlparser::Node& node, const algebra::Expression& argument) {
      const bool typedStringNull = isNullConstant(argument) && !isPlainNullLiteral(node) && argument.getType().isString();
      if (isDeclaredStringConstant(node, argument) || typedStringNull)
         declaredString = true;
      else if (!isUntyped(argument) && !argument.getType().isString())
         otherKind = true;
   }
   bool meet() const { return declaredString && otherKind; }

   private:
   bool declaredString = false, otherKind = false;
};

}

void SemanticAnalysis::Impl::analyzeCaseExpression(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation) {
   collation = CollateInfo();
   uint32_t variant = node.variant();
   // As in PostgreSQL, a branch that is not taken must not change the number of rows.
   bool conditional = variant == astql::CaseExpression::Normal || variant == astql::CaseExpression::Coalesce;
   SetReturningPermission setReturning(scope, scope.setReturningAllowed && !conditional);
   auto analyzeArgument = [&](const sqlparser::Node& argument) {
      std::unique_ptr<algebra::Expression> analyzed;
      CollateInfo argumentCollation;
      // A bare NULL takes the other arguments' type, not the one the value is wanted as: in COALESCE(d, NULL) + 1
      // or GREATEST(d, NULL) + 1 it stays untyped beside the date rather than becoming an integer.
      bool bareNull = argument.is(astql::Literal::kind) && argument.variant() == astql::Literal::Null;
      analyzeExpression(analyzed, argument, scope, input, bareNull ? Type() : hint, argumentCollation);
      collation.merge(std::move(argumentCollation));
      return analyzed;
   };
   auto forEachArgument = [&](auto&& visit) {
      ASTHelper::ListIterator iterator;
      for (ASTHelper::listBegin(iterator, node.child(astql::CaseExpression::arg)); iterator.entry; ASTHelper::listNext(iterator))
         visit(*ASTHelper::listValue(iterator));
   };

   switch (variant) {
      case astql::CaseExpression::Normal: analyzeCase(result, node, scope, input, hint, collation); return;
      case astql::CaseExpression::Coalesce: {
         Type running(TypeTag::Unknown, true);
         Arguments kept;
         // NULL constants of a type are dropped, but their type takes part in the result's, as every argument's does.
         std::vector<Type> nullTypes;
         // The string types among them that came after a value: those count as string constants of their type do,
         // so that such a NULL in place of a value leaves the result's type to the arguments before it.
         std::vector<Type> laterStringNullTypes;
         // An argument is reached where those before it are NULL.
         std::vector<std::unique_ptr<algebra::Expression>> present;
         DeclaredStringsBesideOthers kinds;
         forEachArgument([&](const sqlparser::Node& argumentNode) {
            std::unique_ptr<algebra::Expression> argument;
            {
               BranchConditionScope reached(branchConditions, branchReached(present, nullptr));
               argument = analyzeArgument(argumentNode);
            }
            kinds.note(argumentNode, *argument);
            if (kept.empty()) running = argument->getType();
            if (isNullConstant(*argument)) {
               if (running.getTag() == TypeTag::Unknown && argument->getType().getTag() != TypeTag::Unknown) running = argument->getType();
               if (!isUntyped(*argument)) (kept.empty() || !argument->getType().isString() ? nullTypes : laterStringNullTypes).push_back(argument->getType());
               return;
            }
            if (isUntyped(*argument)) {
               Type before = kept.empty() ? running : kept.back()->getType();
               // A parameter before any typed argument, COALESCE($1, city), takes the type of the arguments after it.
               if (isUntypedTag(before.getTag())) {
                  kept.push_back(std::move(argument));
                  return;
               }
               assignDeducedType(argument, before);
            }
            present.push_back(std::make_unique<algebra::UnaryExpression>(argument->clone(), algebra::FunctionDescriptor::isNotNull));
            kept.push_back(std::move(argument));
         });
         // The leading untyped arguments take the first typed argument's type; where none is typed, that of a typed
         // NULL, of the value wanted, or text, as PostgreSQL reads an unknown.
         if (auto typed = std::find_if(kept.begin(), kept.end(), [](const auto& argument) { return !isUntyped(*argument); }); typed != kept.begin()) {
            Type deduced = typed != kept.end()                                                  ? (*typed)->getType()
               : !nullTypes.empty()                                                             ? nullTypes.front()
               : hint.getTag() != TypeTag::Void && !isUntypedTag(hint.getTag())                 ? hint
                                                                                                : Type(TypeTag::Varchar, true);
            for (auto argument = kept.begin(); argument != typed; ++argument) assignDeducedType(*argument, deduced.withNullable(true));
         }
         auto refuse = [&]() {
            throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'coalesce' requires identical types"));
         };
         if (kinds.meet()) refuse();
         if (kept.empty()) {
            // Only NULLs: those of types agree on one, wherever they stand; bare ones alone are of the type the
            // value is wanted as.
            Type common = running;
            if (!nullTypes.empty()) {
               common = nullTypes.front();
               for (Type type : nullTypes)
                  if (!mergeElementType(common, type)) refuse();
            } else if (running.getTag() == TypeTag::Unknown && hint.getTag() != TypeTag::Void) {
               common = hint;
            }
            result = algebra::Const::createNull(common.withNullable(true));
            return;
         }
         // The arguments other than string literals agree on the result's type, those after the first that is never
         // NULL included, as PostgreSQL types it.
         std::optional<Type> others;
         auto mergeOther = [&](Type type) {
            Type merged = others ? *others : type;
            if (!mergeElementType(merged, type)) refuse();
            others = merged;
         };
         for (const auto& argument : kept)
            if (!isStringLiteral(*argument)) mergeOther(argument->getType());
         for (Type type : nullTypes) mergeOther(type);
         for (Type type : laterStringNullTypes)
            if (others && !others->isString()) mergeOther(type);
         // Arguments after the first that is never NULL are never reached.
         for (size_t i = 0; i < kept.size(); ++i)
            if (!kept[i]->getType().isNullable()) {
               kept.resize(i + 1);
               break;
            }
         auto charactersOf = [](const std::string& text) {
            return static_cast<uint32_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
         };
         // Beside a varchar(n), a string of no declared length is a varchar of its own length, so that the result
         // stays a varchar (of the longer length) instead of becoming text, as in PostgreSQL.
         if (others && others->getTag() == TypeTag::Varchar && others->getFirstModifier() != 0)
            for (auto& argument : kept) {
               Type type = argument->getType();
               if (!isStringLiteral(*argument) || type.getTag() != TypeTag::Varchar || type.getFirstModifier() != 0) continue;
               std::string text = static_cast<const algebra::Const&>(*argument).getValue().getPayload();
               uint32_t characters = charactersOf(text);
               // Longer lengths are no bound in a varchar type.
               if (characters <= 16000)
                  argument = algebra::Const::create(SqlValue::fromStringCopy(text, Type(TypeTag::Varchar, type.isNullable(), std::max(characters, 1u))));
            }
         // Beside a character(n), a string that fits takes that type, as GREATEST types it: the values of the other
         // arguments then keep their padding, where a common type without a length would print them without it.
         if (others && others->getTag() == TypeTag::Char && others->getFirstModifier() != 0)
            for (auto& argument : kept) {
               if (!isStringLiteral(*argument) || argument->getType().getTag() != TypeTag::Varchar) continue;
               if (charactersOf(static_cast<const algebra::Const&>(*argument).getValue().getPayload()) > others->getFirstModifier()) continue;
               CastFailure castError;
               if (auto converted = tryCastStringConstant(*argument, others->withNullable(false), castError)) argument = std::move(converted);
            }
         // String literals take that type, as they would in a comparison with the other arguments.
         if (others && !others->isString())
            for (auto& argument : kept) {
               if (!isStringLiteral(*argument)) continue;
               CastFailure castError;
               auto converted = tryCastStringConstant(*argument, others->withNullable(false), castError);
               if (!converted)
                  throwAtNode(node, makeSqlstate("42601"),
                     LocalizedString(semanticAnalysisModule, "'coalesce' requires identical types, constant string cast failed: {0}", castError.message));
               argument = std::move(converted);
            }
         Type common = others ? *others : kept.front()->getType();
         for (const auto& argument : kept)
            if (!mergeElementType(common, argument->getType())) refuse();
         for (auto& argument : kept)
            if (!coerceExpression(argument, common, false)) refuse();
         if (kept.size() == 1) {
            result = std::move(kept.front());
            return;
         }
         result = std::make_unique<algebra::CaseExpression::Coalesce>(std::move(kept));
         return;
      }
      case astql::CaseExpression::NullIf: {
         const sqlparser::Node* firstNode = node.child(astql::CaseExpression::arg);
         const sqlparser::Node* secondNode = node.child(astql::CaseExpression::when);
         if (!firstNode || !secondNode) ASTHelper::throwInvalidAST();
         std::unique_ptr<algebra::Expression> first = analyzeArgument(*firstNode);
         std::unique_ptr<algebra::Expression> second = analyzeArgument(*secondNode);
         trimLiteralAgainstCharacter(first->getType(), *secondNode, second);
         refuseDeclaredStringAgainst(*firstNode, *first, *secondNode, *second);
         bool bothUntyped = false;
         unifyComparisonOperands(first, second, bothUntyped);
         if (bothUntyped) {
            result = std::move(first);
            return;
         }
         // The first operand is the value of the comparison, which computes a number beside a numeric or a double
         // in that type: NULLIF(1, 2.5) is a numeric of the integer's digits, NULLIF(i, d) a double. Integers of
         // two widths compare as they are, and so does a bigint beside a numeric, which no numeric holds whole.
         const TypeTag firstTag = first->getType().getTag(), secondTag = second->getType().getTag();
         if (isNumericalType(first->getType()) && isNumericalType(second->getType()) && firstTag != secondTag) {
            if (secondTag == TypeTag::Double)
               coerceExpression(first, Type(TypeTag::Double, false), true);
            else if (secondTag == TypeTag::Numeric && (firstTag == TypeTag::SmallInt || firstTag == TypeTag::Integer))
               coerceExpression(first, Type(TypeTag::Numeric, false, firstTag == TypeTag::SmallInt ? 5 : 10, 0), true);
         }
         collation.checkUnambiguous(&node, statementNode());
         const Collator* collator = first->getType().isString() ? collation.getCollator(&node, statementNode()) : nullptr;
         result = std::make_unique<algebra::CaseExpression::NullIf>(std::move(first), std::move(second), collator);
         return;
      }
      case astql::CaseExpression::Greatest:
      case astql::CaseExpression::Least:
      case astql::CaseExpression::GreatestPropagateNull:
      case astql::CaseExpression::LeastPropagateNull: break;
      default: ASTHelper::throwInvalidAST();
   }

   bool greatest = variant == astql::CaseExpression::Greatest || variant == astql::CaseExpression::GreatestPropagateNull;
   bool propagateNull = variant == astql::CaseExpression::GreatestPropagateNull || variant == astql::CaseExpression::LeastPropagateNull;
   const char* name = greatest ? "'GREATEST'" : "'LEAST'";
   auto refuse = [&]() {
      throw RuntimeException(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "{0} requires generalizable types", name));
   };
   Type running(TypeTag::Unknown, false);
   bool literalSeen = false, nullSeen = false;
   Arguments kept;
   DeclaredStringsBesideOthers kinds;
   forEachArgument([&](const sqlparser::Node& argumentNode) {
      std::unique_ptr<algebra::Expression> argument = analyzeArgument(argumentNode);
      kinds.note(argumentNode, *argument);
      // A string NULL of a type counts as a string constant of that type does (a cast constant is one too), so that
      // a NULL in place of a value leaves the result's type as it was.
      if (isStringLiteral(*argument) || (isNullConstant(*argument) && argument->getType().isString()))
         literalSeen = true;
      else if (!mergeElementType(running, argument->getType()))
         refuse();
      if (isNullConstant(*argument))
         nullSeen = true;
      else
         kept.push_back(std::move(argument));
   });
   if (kinds.meet()) refuse();
   const Type text(TypeTag::Varchar, false);
   if (literalSeen && running.getTag() == TypeTag::Unknown) running = text.withNullable(running.isNullable());
   // The largest and smallest need an order, which json values lack.
   refuseUnorderedType(running, node);
   if (kept.empty()) {
      // Only NULLs: bare ones alone are of the type the value is wanted as.
      bool wanted = running.getTag() == TypeTag::Unknown && hint.getTag() != TypeTag::Void;
      result = algebra::Const::createNull((wanted ? hint : running).withNullable(true));
      return;
   }
   for (auto& argument : kept) {
      if (running != text && isStringLiteral(*argument)) {
         CastFailure castError;
         auto converted = tryCastStringConstant(*argument, running, castError);
         if (!converted)
            throw RuntimeException(makeSqlstate("42601"),
               LocalizedString(semanticAnalysisModule, "{0} requires generalizable types, constant string cast failed: {1}", name, castError.message));
         argument = std::move(converted);
      } else if (!coerceExpression(argument, running, false)) {
         refuse();
      }
   }
   if (propagateNull && nullSeen) {
      result = algebra::Const::createNull(running.withNullable(true));
      return;
   }
   if (kept.size() == 1) {
      result = std::move(kept.front());
      return;
   }
   const Collator* collator = collation.getCollator(nullptr, nullptr);
   if (greatest)
      result = std::make_unique<algebra::CaseExpression::Greatest>(std::move(kept), collator, propagateNull, false);
   else
      result = std::make_unique<algebra::CaseExpression::Least>(std::move(kept), collator, propagateNull, false);
}

}
