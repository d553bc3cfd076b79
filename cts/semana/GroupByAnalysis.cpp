// GROUP BY: items that name a select-list entry by position or output name replaced by its
// expression, the keys entered as kept values of the block's grouping (constants only remembered
// while another key groups), and expressions of the later clauses found again among the keys.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/parser/AST.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/ClauseConstant.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/Scope.hpp"
#include "cts/semana/StarExpansion.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

#include <unordered_set>

namespace norda {

bool SemanticAnalysis::Impl::resolveGroupByReference(const sqlparser::Node*& item, const sqlparser::Node* targets, Scope& scope,
   std::unordered_set<uint32_t>& used, StarKey& starKey) {
   // Positions count output columns: a star stands for as many as it expands to.
   auto take = [&](const sqlparser::Node& target, uint32_t position) {
      if (used.count(position)) return false;
      item = target.child(astql::Target::value);
      used.insert(position);
      return true;
   };
   // Only an integer literal is a position; any other constant (-1, (1), 'k') is a constant key.
   if (std::optional<uint64_t> ordinal = literalPosition(*item)) {
      uint64_t first = 1;
      ASTHelper::ListIterator iterator;
      for (ASTHelper::listBegin(iterator, targets); iterator.entry && *ordinal != 0; ASTHelper::listNext(iterator)) {
         const sqlparser::Node& target = *ASTHelper::listValue(iterator);
         const sqlparser::Node* value = target.child(astql::Target::value);
         if (!isStar(value)) {
            if (first == *ordinal) return take(target, static_cast<uint32_t>(first - 1));
            ++first;
            continue;
         }
         StarColumns star = expandStar(*this, value, *targets, scope);
         if (*ordinal < first + star.columns.size()) {
            auto position = static_cast<uint32_t>(*ordinal - 1);
            if (used.count(position)) return false;
            used.insert(position);
            const Scope::ColumnEntry& column = *star.columns[*ordinal - first];
            starKey.iu = column.iu;
            starKey.collation = column.collation;
            return true;
         }
         first += star.columns.size();
      }
      throwAtNode(*item, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid projection column reference"));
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
   for (ASTHelper::listBegin(iterator, targets); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node& target = *ASTHelper::listValue(iterator);
      const sqlparser::Node* value = target.child(astql::Target::value);
      if (isStar(value)) {
         // A star's columns are columns of the FROM clause, which the name did not find.
         position += outputWidth(*this, target, *targets, scope);
         continue;
      }
      const sqlparser::Node* alias = target.child(astql::Target::name);
      std::string outputName = alias ? ASTHelper::getText(alias) : implicitColumnName(value);
      if (outputName == name) return take(target, position);
      ++position;
   }
   return true;
}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeGroupBy(const sqlparser::Node& list, const sqlparser::Node* targets,
   Scope& scope, std::unique_ptr<algebra::Operator> input) {
   struct Key {
      CollateInfo collation;
      std::unique_ptr<algebra::Expression> expression;
      const sqlparser::Node* node;
      // A column of a star, found again by the column rather than by its tree.
      bool byColumn = false;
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
      StarKey starKey;
      if (!resolveGroupByReference(item, targets, scope, used, starKey)) continue;
      Key key{CollateInfo(), nullptr, item};
      if (starKey.iu) {
         // A column of a star: the select list finds its key by the column, as a column written by name.
         key.expression = std::make_unique<algebra::IURef>(starKey.iu);
         key.collation = starKey.collation;
         key.byColumn = true;
      } else {
         analyzeExpression(key.expression, *item, scope, &input, Type(), key.collation);
      }
      if (!key.expression->isConstant()) {
         if (isUntyped(*key.expression)) throwCannotDeduceType(*key.expression, nullptr);
         hasVariableKey = true;
      }
      refuseTypeWithoutEquality(key.expression->getType(), *item);
      keys.push_back(std::move(key));
   }
   auto grouping = std::make_unique<algebra::GroupBy>(std::move(input), algebra::AggregationLogic::Behavior::Regular);
   for (Key& key : keys) {
      Scope::GroupingKey entry{key.node, nullptr, SqlValue(), key.collation};
      if (key.expression->isConstant()) {
         // Read as the constant it is, also where a constant is required (a frame offset written as the key); the
         // first key of a grouping by constants alone still groups, so that an empty input has no group.
         entry.value = key.expression->evaluate();
         if (!hasVariableKey) grouping->getAggregation().addAggregate(std::move(key.expression), nullptr);
         hasVariableKey = true;
      } else {
         key.collation.checkUnambiguous(key.node, statementNode());
         const Collator* collator = nullptr;
         if (key.collation.derivation != CollateInfo::Derivation::None && key.expression->getType().isString())
            collator = key.collation.getCollator(key.node, statementNode());
         entry.iu = grouping->getAggregation().addAggregate(std::move(key.expression), collator);
         hasVariableKey = true;
      }
      if (!key.byColumn) scope.groupingKeys.emplace(key.node->hash, std::move(entry));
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
