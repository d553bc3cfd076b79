// Queries and query blocks: the dispatch of a query by kind, SELECT with its clauses in their
// fixed order, and the select list that names and computes the result columns.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/operator/Sort.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/Scope.hpp"
#include "cts/semana/StarExpansion.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace norda {

// A testing aid: rows whose order a query leaves open come out in a different order at every run, so
// that a client relying on an accidental order is found.
Setting<bool> randomizeTupleOrder(SettingOptions::Mutable, "randomize_tuple_order_in_underspecified_queries",
   "This setting will make all queries ordered by random() at the lowest level of detail. A query without an order by will be "
   "ordered completely by random(). A query with an order by specified will have random() appended to the order by list. "
   "I.e., ORDER BY A,B will become ORDER BY A,B,random().",
   false);

namespace {

// Outside INSERT a VALUES list has no defaults.
const std::vector<std::unique_ptr<algebra::Expression>> noDefaults;

// Orders the rows of a query last by random(): by the root's own sort when it has one, else by a new
// sort over the root.
void appendRandomOrder(std::unique_ptr<algebra::Operator>& root) {
   {
      logging::Log log(logging::Level::trace, "randomize-tuples");
      if (log.active) {
         log.writer().objectEntry("msg");
         log.writer().stringValue("Appending a sort by random to operator tree because of randomize_tuple_order_in_underspecified_queries flag");
      }
   }
   if (root->getKind() != algebra::OperatorKind::Sort)
      root = std::make_unique<algebra::Sort>(std::move(root), std::vector<algebra::SortOrder::OrderByEntry>{}, 0, 0, 0);
   algebra::SortOrder::OrderByEntry random;
   random.value = std::make_unique<algebra::BuiltinExpression>(algebra::BuiltinExpression::Arguments{},
      algebra::FunctionDescriptor::find("randomdouble")->id, nullptr);
   static_cast<algebra::Sort&>(*root).appendOrder(std::move(random));
}

// Whether the FROM clause is one subquery, whose order the block may pass on.
bool isOneSubquery(const sqlparser::Node& from) {
   ASTHelper::ListIterator item;
   ASTHelper::listBegin(item, &from);
   if (!item.entry) return false;
   const sqlparser::Node* only = ASTHelper::listValue(item);
   ASTHelper::listNext(item);
   return !item.entry && only && only->is(astql::TableRef::kind) && only->variant() == astql::TableRef::SubQuery;
}

// The keys of the sort at the root of a FROM subquery's plan (through its maps), taken off the plan where the sort
// only orders: the block orders by them above its WHERE. None where the root is no such sort.
std::vector<algebra::SortOrder::OrderByEntry> takeSubqueryOrder(std::unique_ptr<algebra::Operator>& plan) {
   std::unique_ptr<algebra::Operator>* slot = &plan;
   while ((*slot)->getKind() == algebra::OperatorKind::Map) slot = &static_cast<algebra::UnaryOperator&>(**slot).getInput();
   if ((*slot)->getKind() != algebra::OperatorKind::Sort) return {};
   auto& sort = static_cast<algebra::Sort&>(**slot);
   if (!sort.getSortGroups().empty() || sort.getDistinct() != 0) return {};
   std::vector<algebra::SortOrder::OrderByEntry> keys;
   for (const algebra::SortOrder::OrderByEntry& key : sort.getOrder())
      keys.push_back({key.value->clone(), key.collate, key.descending, key.nullFirst});
   // A sort that also cuts rows stays below what the block does with them.
   if (sort.getCount() == 0 && sort.getOffset() == 0) *slot = std::move(sort.getInput());
   return keys;
}

}

void SemanticAnalysis::Impl::analyzeQuery(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& query, Scope& scope,
   const std::vector<Type>& expectedTypes, bool orderIrrelevant, const std::vector<std::unique_ptr<algebra::Expression>>* defaults) {
   RuntimeException::throwIfStackOverflowImminent(0);
   TransactionBase::checkCurrentForCancelation();
   switch (query.kind()) {
      case astql::Select::kind: result = analyzeSelect(query, scope, expectedTypes, nullptr, orderIrrelevant); break;
      case astql::SelectOptions::kind: result = analyzeSelectOptions(query, scope, expectedTypes, orderIrrelevant); break;
      case astql::Explain::kind: throwNotSupportedYet(query, "EXPLAIN statements");
      case astql::ExplicitTable::kind: result = analyzeExplicitTable(query, scope); break;
      case astql::Join::kind: analyzeJoin(result, query, scope); break;
      case astql::SetOperation::kind: analyzeSetOperation(result, query, scope, expectedTypes); break;
      case astql::Values::kind: result = analyzeValues(query, scope, expectedTypes, defaults ? *defaults : noDefaults); break;
      default: ASTHelper::throwInvalidAST();
   }
   if (!orderIrrelevant && randomizeTupleOrder.get() && result->getKind() != algebra::OperatorKind::TableConstruction &&
       result->getKind() != algebra::OperatorKind::Insert)
      appendRandomOrder(result);
}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeSelectOptions(const sqlparser::Node& node, Scope& scope,
   const std::vector<Type>& expectedTypes, bool orderIrrelevant) {
   if (node.child(astql::SelectOptions::locking))
      ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "locking options not implemented yet"));
   if (const sqlparser::Node* with = node.child(astql::SelectOptions::with)) analyzeWithClause(*with, scope);
   const sqlparser::Node* body = node.child(astql::SelectOptions::select);
   if (!body) ASTHelper::throwInvalidAST();
   if (body->is(astql::Select::kind)) return analyzeSelect(*body, scope, expectedTypes, &node, orderIrrelevant);
   uint64_t limit = analyzeLimit(&node);
   uint64_t offset = analyzeOffset(&node);
   std::unique_ptr<algebra::Operator> result;
   analyzeQuery(result, *body, scope, expectedTypes, true);
   result = analyzeOrderByAndDistinct(node.child(astql::SelectOptions::sort), nullptr, scope, nullptr, scope, std::move(result),
      limit == limitZero ? 0 : limit, offset, orderIrrelevant);
   if (limit == limitZero) {
      evaluateDroppedConstants(*result);
      return makeEmptyResult(scope);
   }
   return result;
}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeSelect(const sqlparser::Node& node, Scope& scope,
   const std::vector<Type>& expectedTypes, const sqlparser::Node* outer, bool orderIrrelevant) {
   if (node.child(astql::Select::into))
      throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "SELECT ... INTO is not allowed here"));
   Scope block(Scope::Mode::Block, &scope);
   std::unique_ptr<algebra::Operator> input;
   const sqlparser::Node* sort = outer ? outer->child(astql::SelectOptions::sort) : nullptr;
   const sqlparser::Node* distinct = node.child(astql::Select::distinct);
   // The rows of one ordered subquery come out in its order where the block cuts them (LIMIT, OFFSET) or makes the
   // statement's result, and orders, groups and deduplicates them no other way, as PostgreSQL's do.
   std::vector<algebra::SortOrder::OrderByEntry> subqueryOrder;
   if (const sqlparser::Node* from = node.child(astql::Select::from)) {
      bool cut = outer && outer->child(astql::SelectOptions::limit);
      bool keepsOrder = (!orderIrrelevant || cut) && !sort && !distinct && !node.child(astql::Select::groupBy) &&
         !node.child(astql::Select::having) && !node.child(astql::Select::window) && isOneSubquery(*from);
      input = analyzeFromClause(*from, block, keepsOrder);
      if (keepsOrder) subqueryOrder = takeSubqueryOrder(input);
   } else {
      // A SELECT without FROM yields one row.
      input = std::make_unique<algebra::TableConstruction>(std::vector<std::unique_ptr<algebra::IU>>{},
         std::vector<algebra::TableConstruction::Row>(1));
   }
   if (const sqlparser::Node* where = node.child(astql::Select::where)) input = analyzeWhere(*where, block, std::move(input));
   // Below the block's select list, so that a limit folds into the sort through it and computes only the rows it keeps.
   if (!subqueryOrder.empty()) input = std::make_unique<algebra::Sort>(std::move(input), std::move(subqueryOrder), 0, 0, 0);
   const sqlparser::Node* targets = node.child(astql::Select::target);
   if (const sqlparser::Node* groupBy = node.child(astql::Select::groupBy)) {
      input = analyzeGroupBy(*groupBy, targets, block, std::move(input));
   } else {
      auto map = std::make_unique<algebra::Map>(std::move(input), std::vector<algebra::Map::Column>{});
      block.map = map.get();
      input = std::move(map);
   }
   block.aggregatesAllowed = true;
   ASTHelper::ListIterator windows;
   for (ASTHelper::listBegin(windows, node.child(astql::Select::window)); windows.entry; ASTHelper::listNext(windows)) {
      const sqlparser::Node* window = ASTHelper::listValue(windows);
      if (!window || !window->is(astql::WindowDefinition::kind) || window->variant() != astql::WindowDefinition::Definition)
         ASTHelper::throwInvalidAST();
      std::string name = ASTHelper::getLiteralText(window->child(astql::WindowDefinition::name));
      const sqlparser::Node* spec = window->child(astql::WindowDefinition::spec);
      if (block.namedWindows.count(name))
         throwAtNode(*window, makeSqlstate("42P20"), LocalizedString(semanticAnalysisModule, "window \"{0}\" is already defined", name));
      // Checked before it is known by its name: a definition copies only the windows before it.
      if (spec) checkWindowDefinition(*spec, block);
      block.namedWindows.emplace(name, spec);
   }
   if (const sqlparser::Node* having = node.child(astql::Select::having)) input = analyzeHaving(*having, block, std::move(input));
   block.windowsAllowed = true;
   if (targets) {
      // Only a select list may hold set-returning functions; a RETURNING list, whose rows are the changed ones, not.
      SetReturningPermission setReturning(block, true);
      input = analyzeTargetList(targets, block, scope, std::move(input), expectedTypes);
   } else {
      scope.clearBindings();
      scope.addBinding({});
   }
   block.mode = Scope::Mode::Block;
   uint64_t limit = analyzeLimit(outer);
   uint64_t offset = analyzeOffset(outer);
   if (limit && limit != limitZero && !sort && !distinct && limit <= INT64_MAX - offset) limitSetReturningRows(*input, block, limit + offset);
   input = analyzeOrderByAndDistinct(sort, distinct, scope, targets, block, std::move(input), limit == limitZero ? 0 : limit, offset,
      orderIrrelevant);
   scope.clearGrouping();
   if (limit == limitZero) {
      evaluateDroppedConstants(*input);
      return makeEmptyResult(scope);
   }
   return input;
}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeTargetList(const sqlparser::Node* targets, Scope& inputScope,
   Scope& outputScope, std::unique_ptr<algebra::Operator> input, const std::vector<Type>& expectedTypes) {
   struct ResultColumn {
      const algebra::IU* iu = nullptr;
      std::unique_ptr<algebra::Expression> expression;
      std::string name;
      CollateInfo collation;
      ColumnReference origin;
   };
   // A grouped block reads its grouping keys in place of the columns they group by, which keep their origins.
   std::unordered_map<const algebra::IU*, ColumnReference> origins;
   for (const Scope::Binding& binding : inputScope.getBindings())
      for (const Scope::ColumnEntry& column : binding.columns) {
         origins.emplace(column.iu, column.origin);
         if (inputScope.hasGroupBy && inputScope.groupBy)
            if (const algebra::IU* key = inputScope.groupBy->getKeyIU(column.iu)) origins.emplace(key, column.origin);
      }
   // Only a column named as such, perhaps in parentheses or cast to its own type, has an origin, not an
   // expression that came down to one (COALESCE of a column without NULLs).
   auto namesColumn = [](const sqlparser::Node* value) {
      while (value) {
         if (value->is(astql::Cast::kind)) {
            value = value->child(astql::Cast::value);
         } else if (value->is(astql::Indirection::kind) && value->variant() == astql::Indirection::Base && !value->child(astql::Indirection::indirection)) {
            value = value->child(astql::Indirection::value);
         } else {
            break;
         }
      }
      return value && value->is(astql::ColumnRef::kind);
   };

   std::vector<ResultColumn> columns;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, targets); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* target = ASTHelper::listValue(iterator);
      if (!target || !target->is(astql::Target::kind)) ASTHelper::throwInvalidAST();
      const sqlparser::Node* value = target->child(astql::Target::value);
      if (isStar(value)) {
         // A plain star keeps its columns' origins; a qualified one, merged columns among them, does not.
         StarColumns star = expandStar(*this, value, *targets, inputScope);
         for (const Scope::ColumnEntry* column : star.columns) {
            const algebra::IU* iu = column->iu;
            checkGrouping(iu, star.scope, star.table, column->name, *target);
            columns.push_back({iu, nullptr, column->name, column->collation, star.table ? ColumnReference::none() : column->origin});
         }
         continue;
      }
      ResultColumn column;
      // A star before the entry fills as many columns as it expands to.
      const size_t ordinal = columns.size();
      Type hint = ordinal < expectedTypes.size() ? expectedTypes[ordinal] : Type();
      SubqueryColumnNames subqueries;
      {
         // A subquery's own select list collects for itself meanwhile.
         struct Collecting {
            SubqueryColumnNames*& slot;
            SubqueryColumnNames* saved;
            ~Collecting() { slot = saved; }
         } collecting{subqueryColumnNames, subqueryColumnNames};
         subqueryColumnNames = &subqueries;
         analyzeExpression(column.expression, *value, inputScope, &input, hint, column.collation);
      }
      // A parameter of no type yet takes the type of the column it fills (INSERT ... SELECT $1), as in VALUES.
      if (ordinal < expectedTypes.size() && hint.getTag() != TypeTag::Void && !isUntypedTag(hint.getTag()) && isUntyped(*column.expression) &&
         dynamic_cast<const algebra::Parameter::ExplicitParameter*>(column.expression.get()))
         assignStoredValueType(column.expression, hint);
      const sqlparser::Node* alias = target->child(astql::Target::name);
      column.name = alias ? ASTHelper::getText(alias) : implicitColumnName(value, &subqueries);
      if (column.expression->getKind() == algebra::ExpressionKind::IURef) {
         column.iu = static_cast<const algebra::IURef&>(*column.expression).getIU();
         column.expression.reset();
         auto found = origins.find(column.iu);
         if (found != origins.end() && namesColumn(value)) column.origin = found->second;
      }
      columns.push_back(std::move(column));
   }

   algebra::IUSet produced = input->getProducedIUSet();
   for (ResultColumn& column : columns) {
      if (column.iu && !produced.contains(column.iu)) {
         column.expression = std::make_unique<algebra::IURef>(column.iu);
         column.iu = nullptr;
      }
   }
   std::vector<algebra::Map::Column> computed;
   for (ResultColumn& column : columns) {
      if (!column.expression) continue;
      auto iu = std::make_unique<algebra::IU>(column.expression->getType());
      column.iu = iu.get();
      computed.push_back({std::move(iu), std::move(column.expression)});
   }
   if (!computed.empty()) input = std::make_unique<algebra::Map>(std::move(input), std::move(computed));

   Scope::Binding result;
   for (ResultColumn& column : columns)
      result.columns.push_back({std::move(column.name), column.iu, std::move(column.collation), column.origin, false});
   outputScope.clearBindings();
   outputScope.addBinding(std::move(result));
   return input;
}

}
