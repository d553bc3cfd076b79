// CASE in its simple form (an operand compared with WHEN values) and its searched form (WHEN
// conditions): the result type from the THEN and ELSE values, string literals converted to it,
// untyped values typed, the CASEs that can only yield NULL folded, and for either form the condition under which
// each branch is reached, which the scalar subqueries in the branch read.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/conditional/CaseBranches.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "cts/codegen/types/TypeLogic.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>

namespace norda {

namespace {

bool isRealType(Type type) { return type.getTag() != TypeTag::Void && !isUntypedTag(type.getTag()); }

[[noreturn]] void throwUnpositioned(const char* message) {
   throw RuntimeException(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, message));
}

}

std::unique_ptr<algebra::Expression> branchReached(const std::vector<std::unique_ptr<algebra::Expression>>& before, const algebra::Expression* taken) {
   if (before.empty() && !taken) return nullptr;
   // A condition that may raise is read again only for rows whose CASE reads it too, in the same order.
   auto steady = [](const algebra::Expression& condition) { return !condition.isVolatile(); };
   if (taken && !steady(*taken)) return nullptr;
   std::vector<algebra::CaseExpression::SearchedCase::Case> cases;
   for (const auto& condition : before) {
      if (!steady(*condition)) return nullptr;
      cases.push_back({condition->clone(), algebra::Const::createBool(false)});
   }
   if (taken) cases.push_back({taken->clone(), algebra::Const::createBool(true)});
   return std::make_unique<algebra::CaseExpression::SearchedCase>(std::move(cases), algebra::Const::createBool(!taken));
}

std::unique_ptr<algebra::Expression> simpleBranchReached(const algebra::Expression& operand, const std::vector<std::unique_ptr<algebra::Expression>>& values,
   size_t taken, const Collator* collation) {
   if (operand.isVolatile()) return nullptr;
   std::vector<algebra::CaseExpression::SimpleCase::Case> cases;
   for (size_t i = 0; i < values.size() && i <= taken; ++i) {
      if (values[i]->isVolatile()) return nullptr;
      algebra::CaseExpression::SimpleCase::Case branch;
      branch.values.push_back(values[i]->clone());
      branch.result = algebra::Const::createBool(i == taken);
      cases.push_back(std::move(branch));
   }
   return std::make_unique<algebra::CaseExpression::SimpleCase>(operand.clone(), std::move(cases), algebra::Const::createBool(taken >= values.size()), collation);
}

// The THEN and ELSE values of one CASE and the type they agree on.
struct SemanticAnalysis::Impl::CaseResults {
   enum class State : uint8_t { None, LiteralsOnly, Typed };
   Type accumulated{TypeTag::Unknown, false};
   State state = State::None;
   std::vector<std::unique_ptr<algebra::Expression>> thens;
   std::unique_ptr<algebra::Expression> elseResult;
   Type resultType;
   Type fallbackType;
};

std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::analyzeCaseResult(const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, CaseResults& results, CollateInfo& collation) {
   using State = CaseResults::State;
   std::unique_ptr<algebra::Expression> value;
   CollateInfo valueCollation;
   analyzeExpression(value, node, scope, input, results.accumulated, valueCollation);
   const Type text(TypeTag::Varchar, false);
   // Only a string literal as written takes the type the other results agree on; a string of a declared type (a
   // cast, a typed literal, a NULL written with its type) is a value of that type, as any other typed result is.
   if (isStringLiteral(*value) && isPlainStringLiteral(node)) {
      if (results.state == State::None) results.state = State::LiteralsOnly;
      if (results.state == State::Typed && results.accumulated.isString()) results.accumulated = text.withNullable(results.accumulated.isNullable());
   } else {
      if (!isUntyped(*value)) {
         if (results.state == State::LiteralsOnly && value->getType().isString()) results.accumulated = text.withNullable(results.accumulated.isNullable());
         results.state = State::Typed;
      }
      if (!mergeElementType(results.accumulated, value->getType()))
         throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'case' requires uniform result types in THEN clauses"));
   }
   collation.merge(std::move(valueCollation));
   return value;
}

void SemanticAnalysis::Impl::finishCaseResults(CaseResults& results, Type hint) {
   using State = CaseResults::State;
   if (results.state == State::Typed) {
      CastFailure castError;
      for (auto& then : results.thens)
         if (isStringLiteral(*then)) {
            auto converted = tryCastStringConstant(*then, results.accumulated, castError);
            if (!converted) throwUnpositioned("'case' requires the string literals in the THEN clauses to be interpretable as the return type");
            then = std::move(converted);
         }
      if (results.elseResult && isStringLiteral(*results.elseResult)) {
         auto converted = tryCastStringConstant(*results.elseResult, results.accumulated, castError);
         if (!converted) throwUnpositioned("'case' requires the string literal in the ELSE clause to be interpretable as the return type");
         results.elseResult = std::move(converted);
      }
   }
   results.resultType = results.state == State::LiteralsOnly ? Type(TypeTag::Varchar, results.accumulated.isNullable()) : results.accumulated;
   if (results.accumulated.isNullable() || !results.elseResult) results.resultType = results.resultType.withNullable(true);
   results.fallbackType = Type(TypeTag::Unknown, true);
   bool found = false;
   for (const auto& then : results.thens)
      if (!isUntyped(*then)) {
         results.fallbackType = then->getType();
         found = true;
         break;
      }
   if (!found) {
      if (results.elseResult && !isUntyped(*results.elseResult))
         results.fallbackType = results.elseResult->getType();
      else if (isRealType(hint))
         results.fallbackType = hint;
      else if (!results.thens.empty())
         results.fallbackType = results.thens.front()->getType();
   }
   // Results that are all untyped values other than NULLs (parameters: CASE WHEN c THEN $1 END) are text, as
   // PostgreSQL reads an unknown.
   auto untypedValue = [](const std::unique_ptr<algebra::Expression>& value) { return value && isUntyped(*value) && !isNullConstant(*value); };
   if (isUntypedTag(results.fallbackType.getTag()) && results.state == State::None &&
      (std::ranges::any_of(results.thens, untypedValue) || untypedValue(results.elseResult))) {
      results.fallbackType = Type(TypeTag::Varchar, true);
      results.resultType = results.fallbackType;
   }
}

void SemanticAnalysis::Impl::analyzeCase(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation) {
   CaseResults results;
   auto allResultsNull = [&]() {
      for (const auto& then : results.thens)
         if (!isNullConstant(*then)) return false;
      return !results.elseResult || isNullConstant(*results.elseResult);
   };
   // NULLs of types are of the type they agree on, as the values of any other CASE are (a bigint beside an
   // integer, wherever it stands); bare ones take the fallback.
   auto nullOfResults = [&]() {
      bool typed = results.state == CaseResults::State::Typed;
      return algebra::Const::createNull((typed ? results.resultType : results.fallbackType).withNullable(true));
   };
   auto forEachWhen = [&](auto&& visit) {
      ASTHelper::ListIterator iterator;
      for (ASTHelper::listBegin(iterator, node.child(astql::CaseExpression::when)); iterator.entry; ASTHelper::listNext(iterator)) {
         const sqlparser::Node* when = ASTHelper::listValue(iterator);
         if (!when || !when->is(astql::CaseWhen::kind) || !when->child(astql::CaseWhen::value) || !when->child(astql::CaseWhen::result))
            ASTHelper::throwInvalidAST();
         visit(*when->child(astql::CaseWhen::value), *when->child(astql::CaseWhen::result));
      }
   };
   auto refuseAtNode = [&](const char* message) { throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, message)); };
   const sqlparser::Node* elseNode = node.child(astql::CaseExpression::defaultResult);

   const sqlparser::Node* operandNode = node.child(astql::CaseExpression::arg);
   if (!operandNode) {
      std::vector<std::unique_ptr<algebra::Expression>> conditions;
      forEachWhen([&](const sqlparser::Node& conditionNode, const sqlparser::Node& resultNode) {
         std::unique_ptr<algebra::Expression> condition;
         CollateInfo unused;
         {
            BranchConditionScope reached(branchConditions, branchReached(conditions, nullptr));
            analyzeExpression(condition, conditionNode, scope, input, Type(TypeTag::Bool, false), unused);
         }
         // A parameter as the condition is a truth value, as PostgreSQL takes it.
         if (isUntyped(*condition) && !isNullConstant(*condition)) assignDeducedType(condition, Type(TypeTag::Bool, true));
         if (condition->getType().getTag() != TypeTag::Bool) refuseAtNode("'case' requires boolean arguments in WHEN clauses");
         BranchConditionScope taken(branchConditions, branchReached(conditions, condition.get()));
         conditions.push_back(std::move(condition));
         results.thens.push_back(analyzeCaseResult(resultNode, scope, input, results, collation));
      });
      if (elseNode) {
         BranchConditionScope reached(branchConditions, branchReached(conditions, nullptr));
         results.elseResult = analyzeCaseResult(*elseNode, scope, input, results, collation);
      }
      finishCaseResults(results, hint);
      if (allResultsNull()) {
         result = nullOfResults();
         return;
      }
      auto coerce = [&](std::unique_ptr<algebra::Expression>& value) {
         if (isUntyped(*value)) assignDeducedType(value, results.fallbackType);
         if (!coerceExpression(value, results.resultType, false)) refuseAtNode("'case' requires uniform result types");
      };
      std::vector<algebra::CaseExpression::SearchedCase::Case> cases;
      for (size_t i = 0; i < conditions.size(); ++i) {
         coerce(results.thens[i]);
         cases.push_back({std::move(conditions[i]), std::move(results.thens[i])});
      }
      if (results.elseResult) coerce(results.elseResult);
      result = std::make_unique<algebra::CaseExpression::SearchedCase>(std::move(cases), std::move(results.elseResult));
      return;
   }

   std::unique_ptr<algebra::Expression> operand;
   CollateInfo comparisonCollation;
   analyzeExpression(operand, *operandNode, scope, input, Type(), comparisonCollation);
   Type operandType = operand->getType();
   // The operand is compared with '=', which json values lack, and arrays of them too.
   if (operandType.getTag() == TypeTag::JSON || (codegen::arrayrules::isArrayTag(operandType.getTag()) && !areComparable(operandType, operandType)))
      throwNotComparable(operandType, operandType, {});
   Type comparisonType = operandType;
   std::vector<std::unique_ptr<algebra::Expression>> whenValues;
   std::vector<const sqlparser::Node*> resultNodes;
   bool againstCharacter = false;
   // The compared values come first: each branch's result is analysed under the comparisons that reach it.
   forEachWhen([&](const sqlparser::Node& valueNode, const sqlparser::Node& resultNode) {
      std::unique_ptr<algebra::Expression> value;
      CollateInfo valueCollation;
      analyzeExpression(value, valueNode, scope, input, operandType, valueCollation);
      // A literal compared with a string stays the string it is, as in a comparison: cast to the operand's
      // varchar(n) or character(n) it would lose its tail and match the operand's prefix. A string of a declared
      // type is never read as the operand's.
      if (isStringLiteral(*value) && isPlainStringLiteral(valueNode) && !operandType.isString()) {
         CastFailure castError;
         auto converted = tryCastStringConstant(*value, comparedLiteralType(*value, operandType), castError);
         if (!converted) refuseAtNode("'case' requires the string literals in the WHEN clauses to be interpretable as the type of the expression after 'case'");
         value = std::move(converted);
      }
      if (!mergeElementType(comparisonType, value->getType())) refuseAtNode("'case' requires uniform types in WHEN clauses");
      // Each case compares the operand with its value as a comparison would, character(n) against another string
      // without that string's trailing blanks.
      if (Type pair; codegen::TypeLogic::findComparisonType(operandType, value->getType(), pair) && pair.getTag() == TypeTag::Char &&
                     comparisonType.isString())
         againstCharacter = true;
      comparisonCollation.merge(std::move(valueCollation));
      whenValues.push_back(std::move(value));
      resultNodes.push_back(&resultNode);
   });
   if (againstCharacter) comparisonType = Type(TypeTag::Char, comparisonType.isNullable());
   Type comparisonFallback = operandType;
   if (isUntypedTag(operandType.getTag()))
      for (const auto& value : whenValues)
         if (isRealType(value->getType())) {
            comparisonFallback = value->getType();
            break;
         }
   auto coerce = [&](std::unique_ptr<algebra::Expression>& value, Type target) {
      if (!coerceExpression(value, target, false)) refuseAtNode("'case' requires uniform types");
   };
   // A NULL operand matches no branch.
   const bool neverMatches = isNullConstant(*operand);
   const Collator* collator = nullptr;
   if (!neverMatches) {
      if (isUntyped(*operand)) assignDeducedType(operand, comparisonFallback);
      for (auto& value : whenValues)
         if (isUntyped(*value)) assignDeducedType(value, comparisonFallback);
      coerce(operand, comparisonType);
      for (auto& value : whenValues) coerce(value, comparisonType);
      comparisonCollation.checkUnambiguous(&node, statementNode());
      collator = operand->getType().isString() ? comparisonCollation.getCollator(&node, statementNode()) : nullptr;
   }
   auto reached = [&](size_t taken) { return neverMatches ? nullptr : simpleBranchReached(*operand, whenValues, taken, collator); };
   for (size_t i = 0; i < resultNodes.size(); ++i) {
      BranchConditionScope taken(branchConditions, reached(i));
      results.thens.push_back(analyzeCaseResult(*resultNodes[i], scope, input, results, collation));
   }
   if (elseNode) {
      BranchConditionScope taken(branchConditions, reached(whenValues.size()));
      results.elseResult = analyzeCaseResult(*elseNode, scope, input, results, collation);
   }
   finishCaseResults(results, hint);
   if (neverMatches) {
      if (!results.elseResult) {
         result = algebra::Const::createNull(results.fallbackType.withNullable(true));
         return;
      }
      if (isUntyped(*results.elseResult) && !isUntypedTag(results.fallbackType.getTag())) assignDeducedType(results.elseResult, results.fallbackType);
      result = std::move(results.elseResult);
      return;
   }
   if (allResultsNull()) {
      result = nullOfResults();
      return;
   }
   for (auto& then : results.thens)
      if (isUntyped(*then)) assignDeducedType(then, results.fallbackType);
   if (results.elseResult && isUntyped(*results.elseResult)) assignDeducedType(results.elseResult, results.fallbackType);
   std::vector<algebra::CaseExpression::SimpleCase::Case> cases;
   for (size_t i = 0; i < whenValues.size(); ++i) {
      coerce(results.thens[i], results.resultType);
      algebra::CaseExpression::SimpleCase::Case branch;
      branch.values.push_back(std::move(whenValues[i]));
      branch.result = std::move(results.thens[i]);
      cases.push_back(std::move(branch));
   }
   if (results.elseResult) coerce(results.elseResult, results.resultType);
   result = std::make_unique<algebra::CaseExpression::SimpleCase>(std::move(operand), std::move(cases), std::move(results.elseResult), collator);
}

}
