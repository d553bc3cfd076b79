// GROUP BY: items that name a select-list entry by position or output name replaced by its
// expression, the keys entered as kept values of the block's grouping (constants only remembered
// while another key groups), and expressions of the later clauses found again among the keys.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/GroupBy.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/parser/AST.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/ClauseConstant.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

#include <unordered_set>

namespace norda {

bool SemanticAnalysis::Impl::resolveGroupByReference(const sqlparser::Node*& item, const sqlparser::Node* targets, Scope& scope,
   std::unordered_set<uint32_t>& used) {
   auto take = [&](const sqlparser::Node& target, uint32_t position) {
      if (used.count(position)) return false;
      const sqlparser::Node* value = target.child(astql::Target::value);
      if (isStar(value)) throwAtNode(target, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "cannot group by '*'"));
      item = value;
      used.insert(position);
      return true;
   };
   // Only an integer literal is a position; any other constant (-1, (1), 'k') is a constant key.
   if (std::optional<uint64_t> ordinal = literalPosition(*item)) {
      ASTHelper::ListIterator iterator;
      ASTHelper::listBegin(iterator, targets);
      for (uint64_t i = 1; iterator.entry && i < *ordinal; ++i) {
         // A star before the position stands for columns this count does not know yet.
         if (isStar(ASTHelper::listValue(iterator)->child(astql::Target::value)))
            throwNotSupportedYet(*item, "GROUP BY positions after a * in the select list");
         ASTHelper::listNext(iterator);
      }
      if (*ordinal == 0 || !iterator.entry)
         throwAtNode(*item, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid projection column reference"));
      return take(*ASTHelper::listValue(iterator), static_cast<uint32_t>(*ordinal - 1));
   }
   if (!item->is(astql::ColumnRef::kind) || item->child(astql::ColumnRef::indirection)) return true;
   std::string name = ASTHelper::getLiteralText(item->child(astql::ColumnRef::name));
   bool unique = true;
   const Scope* found = nullptr;
   CollateInfo ignored;
   // A column of the FROM clause, or of an outer block, wins over an output name.
   if (scope.findColumn(name, true, unique, found, ignored)) return true;
   uint32_t position = 0;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, targets); iterator.entry; ASTHelper::listNext(iterator), ++position) {
      const sqlparser::Node& target = *ASTHelper::listValue(iterator);
      const sqlparser::Node* alias = target.child(astql::Target::name);
      std::string outputName = alias ? ASTHelper::getText(alias) : implicitColumnName(target.child(astql::Target::value));
      if (outputName == name) return take(target, position);
   }
   return true;
}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeGroupBy(const sqlparser::Node& list, const sqlparser::Node* targets,
   Scope& scope, std::unique_ptr<algebra::Operator> input) {
   struct Key {
      CollateInfo collation;
      std::unique_ptr<algebra::Expression> expression;
      const sqlparser::Node* node;
   };
   std::unordered_set<uint32_t> used;
   std::vector<Key> keys;
   bool hasVariableKey = false;
   // A set-returning key groups the rows it makes; the select list then reads the key in its place.
   SetReturningPermission setReturning(scope, true);
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, &list); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* item = ASTHelper::listValue(iterator);
      if (!item) ASTHelper::throwInvalidAST();
      if (!resolveGroupByReference(item, targets, scope, used)) continue;
      Key key{CollateInfo(), nullptr, item};
      analyzeExpression(key.expression, *item, scope, &input, Type(), key.collation);
      if (!key.expression->isConstant()) {
         if (isUntyped(*key.expression)) throwCannotDeduceType(*key.expression, nullptr);
         hasVariableKey = true;
      }
      keys.push_back(std::move(key));
   }
   auto grouping = std::make_unique<algebra::GroupBy>(std::move(input), algebra::AggregationLogic::Behavior::Regular);
   for (Key& key : keys) {
      Scope::GroupingKey entry{key.node, nullptr, SqlValue(), key.collation};
      if (hasVariableKey && key.expression->isConstant()) {
         entry.value = key.expression->evaluate();
      } else {
         key.collation.checkUnambiguous(key.node, statementNode());
         const Collator* collator = nullptr;
         if (key.collation.derivation != CollateInfo::Derivation::None && key.expression->getType().isString())
            collator = key.collation.getCollator(key.node, statementNode());
         entry.iu = grouping->getAggregation().addAggregate(std::move(key.expression), collator);
         hasVariableKey = true;
      }
      scope.groupingKeys.emplace(key.node->hash, std::move(entry));
   }
   scope.hasGroupBy = true;
   scope.groupBy = grouping.get();
   return grouping;
}

bool SemanticAnalysis::Impl::matchGroupingExpression(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& from,
   CollateInfo& collation) {
   Scope& scope = from.groupingScope();
   if (!scope.aggregatesAllowed || scope.insideAggregate || scope.groupingKeys.empty()) return false;
   auto [begin, end] = scope.groupingKeys.equal_range(node.hash);
   // Equal trees are equal keys, which the grouping holds once.
   const Scope::GroupingKey* match = nullptr;
   for (auto it = begin; it != end && !match; ++it)
      if (sqlparser::AST::equals(it->second.node, &node)) match = &it->second;
   if (!match) return false;
   if (match->iu)
      result = std::make_unique<algebra::IURef>(match->iu);
   else
      result = algebra::Const::create(SqlValue(match->value));
   collation = match->collation;
   return true;
}

}
