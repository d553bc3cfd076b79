// WITH clauses: each query of the clause is analysed once where it stands, its columns named by the
// alias list, and registered under its name with its result stored once; every reference in FROM
// scans that stored result. A query that reads the rows of an enclosing query or of a running
// iteration is analysed anew at each reference, unless it computes volatile values that its references must
// share: then it is stored once for each of the enclosing values it reads. A recursive query over
// UNION becomes an iteration: its non-recursive term is the seed, and its recursive term reads the
// rows the step before added through an increment scan.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/operator/ExplicitScan.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/Iteration.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/operator/PassThroughOperators.hpp"
#include "cts/algebra/PlanWalk.hpp"
#include "cts/algebra/SharedOperatorHolder.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>
#include <string>

namespace norda {

namespace {

bool isNumericPair(Type first, Type second) { return first.getTag() == TypeTag::Numeric && second.getTag() == TypeTag::Numeric; }

// A numeric column whose precision or scale the recursive term changed (its arithmetic widens them with every
// step, where PostgreSQL's numeric has no modifiers to keep) takes the largest precision at once, at the larger
// scale, so that the next pass over the widened seed finds the same type.
void widenNumericSeedColumns(std::unique_ptr<algebra::Operator>& seed, std::vector<const algebra::IU*>& ius, const std::vector<Type>& seedTypes) {
   constexpr uint32_t largestPrecision = 18;
   std::vector<algebra::Map::Column> definitions;
   for (size_t i = 0; i < ius.size(); ++i) {
      Type type = ius[i]->getType();
      if (!isNumericPair(type, seedTypes[i]) || type.withNullable(false) == seedTypes[i].withNullable(false)) continue;
      Type widened(TypeTag::Numeric, type.isNullable(), largestPrecision, type.getSecondModifier());
      if (widened == type) continue;
      auto iu = std::make_unique<algebra::IU>(widened);
      definitions.push_back({std::move(iu), std::make_unique<algebra::Cast>(std::make_unique<algebra::IURef>(ius[i]), widened, algebra::Cast::Mode::Trap)});
      ius[i] = definitions.back().iu.get();
   }
   if (!definitions.empty()) seed = std::make_unique<algebra::Map>(std::move(seed), std::move(definitions));
}

// The visible columns of every binding of the scope, in order.
std::vector<Scope::ColumnEntry> visibleColumns(const Scope& scope) {
   std::vector<Scope::ColumnEntry> columns;
   for (const Scope::Binding& part : scope.getBindings())
      for (const Scope::ColumnEntry& column : part.columns)
         if (!column.hidden) columns.push_back({column.name, column.iu, column.collation, column.origin, false});
   return columns;
}

// Whether the subtree reads the rows of the last step.
bool readsIncrement(const algebra::Operator& op) {
   if (op.getKind() == algebra::OperatorKind::IterationIncrement) return true;
   bool found = false;
   op.enumerateInputs([&](const algebra::Operator* input) { found = found || (input && readsIncrement(*input)); });
   return found;
}

// What the tree reads that it does not compute itself: columns of an enclosing query, the rows of an iteration
// outside it.
struct EnclosingReads {
   bool columns = false;
   bool iterationRows = false;
};

EnclosingReads readsOfEnclosingRows(algebra::Operator& tree) {
   algebra::IUSet required;
   algebra::IUSet defined;
   std::vector<const algebra::Operator*> iterations;
   std::vector<const algebra::Operator*> increments;
   algebra::enumerateOnceImpl(tree, [&](algebra::Operator& op) {
      op.getRequiredIUs(required);
      defined.insertAll(op.getDefinedIUSet());
      if (op.getKind() == algebra::OperatorKind::Iteration) iterations.push_back(&op);
      if (op.getKind() == algebra::OperatorKind::IterationIncrement) increments.push_back(static_cast<algebra::IterationIncrement&>(op).getSource());
      return EnumerationMode::Continue;
   });
   EnclosingReads reads;
   for (const algebra::IU* iu : required) reads.columns = reads.columns || !defined.contains(iu);
   for (const algebra::Operator* source : increments)
      reads.iterationRows = reads.iterationRows || std::find(iterations.begin(), iterations.end(), source) == iterations.end();
   return reads;
}

// Whether an expression of the tree may give another value each time it is computed.
bool computesVolatileValues(algebra::Operator& tree) {
   bool found = false;
   algebra::enumerateOnceImpl(tree, [&](algebra::Operator& op) {
      op.enumerateExpressions(algebra::Operator::ExpressionSlotCallback([&](std::unique_ptr<algebra::Expression>& expression, const std::function<double()>&) {
         found = found || (expression && expression->isVolatile());
      }));
      return found ? EnumerationMode::SkipInputs : EnumerationMode::Continue;
   });
   return found;
}

bool hasAggregateFunction(const algebra::GroupBy& groupBy) {
   const auto& entries = groupBy.getAggregation().getEntries();
   return std::any_of(entries.begin(), entries.end(), [](const auto& entry) { return entry.key.operation.function != algebra::AggregateOperation::Function::Keep; });
}

// The forms PostgreSQL refuses in a recursive term, where a step would read its rows otherwise than once per row.
void checkRecursiveTerm(SemanticAnalysis::Impl& impl, const algebra::Operator& op, const std::string& name, const sqlparser::Node& position) {
   using Kind = algebra::OperatorKind;
   auto refuse = [&](Sqlstate state, const char* message) {
      impl.throwAtNode(position, state, LocalizedString(semanticAnalysisModule, message, name));
   };
   std::vector<const algebra::Operator*> inputs;
   op.enumerateInputs([&](const algebra::Operator* input) { inputs.push_back(input); });
   auto sideReads = [&](size_t side) { return side < inputs.size() && inputs[side] && readsIncrement(*inputs[side]); };
   switch (op.getKind()) {
      case Kind::GroupBy:
         // DISTINCT and a GROUP BY without aggregates only drop repeated rows of each step, which PostgreSQL allows.
         if (sideReads(0) && hasAggregateFunction(static_cast<const algebra::GroupBy&>(op)))
            refuse(makeSqlstate("42P19"), "aggregate functions are not allowed in a recursive query's recursive term");
         break;
      case Kind::LeftOuterJoin:
         if (sideReads(1)) refuse(makeSqlstate("42P19"), "recursive reference to query \"{0}\" must not appear within an outer join");
         break;
      case Kind::RightOuterJoin:
         if (sideReads(0)) refuse(makeSqlstate("42P19"), "recursive reference to query \"{0}\" must not appear within an outer join");
         break;
      case Kind::FullOuterJoin:
         if (sideReads(0) || sideReads(1)) refuse(makeSqlstate("42P19"), "recursive reference to query \"{0}\" must not appear within an outer join");
         break;
      case Kind::LeftSemiJoin:
      case Kind::LeftAntiJoin:
      case Kind::LeftMarkJoin:
      case Kind::LeftSingleJoin:
         if (sideReads(1)) refuse(makeSqlstate("42P19"), "recursive reference to query \"{0}\" must not appear within a subquery");
         break;
      case Kind::RightSemiJoin:
      case Kind::RightAntiJoin:
      case Kind::RightMarkJoin:
      case Kind::RightSingleJoin:
         if (sideReads(0)) refuse(makeSqlstate("42P19"), "recursive reference to query \"{0}\" must not appear within a subquery");
         break;
      default: break;
   }
   for (const algebra::Operator* input : inputs)
      if (input) checkRecursiveTerm(impl, *input, name, position);
}

bool isRecursiveUnion(const WithQuery& with) {
   return with.recursive && with.query->is(astql::SetOperation::kind) && with.query->variant() == astql::SetOperation::Union;
}

// The alias list names the first columns; 42P10 at position when it names more columns than there are.
void nameWithColumns(SemanticAnalysis::Impl& impl, const WithQuery& with, const std::string& name, const sqlparser::Node& position,
   std::vector<Scope::ColumnEntry>& columns) {
   uint32_t available = static_cast<uint32_t>(columns.size());
   uint32_t written = 0;
   ASTHelper::ListIterator aliases;
   for (ASTHelper::listBegin(aliases, with.columns); aliases.entry; ASTHelper::listNext(aliases), ++written)
      if (written < available) columns[written].name = ASTHelper::getLiteralText(ASTHelper::listValue(aliases));
   if (written > available)
      impl.throwAtNode(position, makeSqlstate("42P10"),
         LocalizedString(semanticAnalysisModule, "CTE \"{0}\" has {1} columns available but {2} columns specified", name, available, written));
}

}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeWithQuery(const WithQuery& with, const std::string& name,
   const sqlparser::Node& position, Scope& target) {
   if (isRecursiveUnion(with)) {
      std::unique_ptr<algebra::Operator> iteration = analyzeRecursiveWithQuery(with, name, position, target);
      if (iteration) return iteration;
   }
   Scope own(Scope::Mode::Block, with.clauseScope);
   own.visibleOuterWithQueries = with.position;
   if (with.recursive) {
      WithQuery self;
      self.selfReference = true;
      self.query = with.query;
      own.withQueries.emplace(name, self);
   }
   std::unique_ptr<algebra::Operator> tree;
   analyzeQuery(tree, *with.query, own, {}, true);
   typeUntypedColumnsAsText(tree, own);
   Scope::Binding binding;
   binding.name = name;
   binding.columns = visibleColumns(own);
   nameWithColumns(*this, with, name, position, binding.columns);
   target.addBinding(std::move(binding));
   return tree;
}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeRecursiveWithQuery(const WithQuery& with, const std::string& name,
   const sqlparser::Node& position, Scope& target) {
   const sqlparser::Node& query = *with.query;
   const sqlparser::Node* seedNode = query.child(astql::SetOperation::left);
   const sqlparser::Node* stepNode = query.child(astql::SetOperation::right);
   if (!seedNode || !stepNode) ASTHelper::throwInvalidAST();
   Scope seedScope(Scope::Mode::Block, with.clauseScope);
   seedScope.visibleOuterWithQueries = with.position;
   WithQuery seedSelf;
   seedSelf.seedReference = true;
   seedSelf.query = with.query;
   seedScope.withQueries.emplace(name, seedSelf);
   std::unique_ptr<algebra::Operator> seed;
   analyzeQuery(seed, *seedNode, seedScope, {}, true);
   std::vector<Scope::ColumnEntry> columns = visibleColumns(seedScope);
   nameWithColumns(*this, with, name, position, columns);
   SetOperationColumns left;
   for (const Scope::ColumnEntry& column : columns) {
      left.ius.push_back(column.iu);
      left.collations.push_back(column.collation);
      left.names.push_back(column.name);
   }
   // As in PostgreSQL, an untyped NULL of the non-recursive term makes its column text before the recursive term reads it.
   typeUntypedOutputsAsText(seed, left.ius);
   std::vector<Type> types;
   for (const algebra::IU* iu : left.ius) types.push_back(iu->getType());
   auto iteration = std::make_unique<algebra::Iteration>(types, query.child(astql::SetOperation::all) != nullptr);
   // A recursive term that widens the columns' types is analysed once more over the widened types.
   for (int pass = 0; pass < 2; ++pass) {
      Scope stepScope(Scope::Mode::Block, with.clauseScope);
      stepScope.visibleOuterWithQueries = with.position;
      std::vector<const sqlparser::Node*> references;
      WithQuery self;
      self.query = with.query;
      self.iteration = iteration.get();
      self.columnNames = left.names;
      self.references = &references;
      stepScope.withQueries.emplace(name, self);
      std::unique_ptr<algebra::Operator> step;
      analyzeQuery(step, *stepNode, stepScope, {}, true);
      // Without a reference to itself the query is an ordinary set operation.
      if (references.empty()) return nullptr;
      if (references.size() > 1)
         throwAtNode(query, makeSqlstate("42P19"),
            LocalizedString(semanticAnalysisModule, "recursive reference to query \"{0}\" must not appear more than once", name));
      checkRecursiveTerm(*this, *step, name, query);
      SetOperationColumns right;
      for (const Scope::ColumnEntry& column : visibleColumns(stepScope)) {
         right.ius.push_back(column.iu);
         right.collations.push_back(column.collation);
         right.names.push_back(column.name);
      }
      std::vector<CollateInfo> collations;
      if (unifySetOperationColumns(seed, left, step, right, collations, query)) {
         widenNumericSeedColumns(seed, left.ius, types);
         // As in PostgreSQL the recursive term may not change a column's type; only NULLs may join its values.
         for (size_t i = 0; i < types.size(); ++i)
            if (left.ius[i]->getType().withNullable(false) != types[i].withNullable(false) && !isNumericPair(left.ius[i]->getType(), types[i]))
               throwAtNode(query, makeSqlstate("42804"),
                  LocalizedString(semanticAnalysisModule, "recursive query \"{0}\" column {1} has type {2} in non-recursive term but type {3} overall",
                     name, i + 1, formatType(types[i].withNullable(true)), formatType(left.ius[i]->getType().withNullable(true))));
         if (pass == 1)
            throwAtNode(query, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "set operations require an identical schema on both sides"));
         types.clear();
         for (const algebra::IU* iu : left.ius) types.push_back(iu->getType());
         iteration->retype(types);
         continue;
      }
      // UNION without ALL drops the rows seen before, which needs their equality.
      if (!query.child(astql::SetOperation::all))
         for (const algebra::IU* iu : left.ius) refuseTypeWithoutEquality(iu->getType(), query);
      std::vector<const Collator*> collators;
      for (size_t i = 0; i < collations.size(); ++i) {
         collations[i].checkUnambiguous(&query, statementNode());
         collators.push_back(equalityCollator(collations[i], left.ius[i]->getType(), &query));
      }
      iteration->setInputs(std::move(seed), left.ius, std::move(step), right.ius, std::move(collators));
      Scope::Binding binding;
      binding.name = name;
      for (size_t i = 0; i < left.names.size(); ++i)
         binding.columns.push_back({left.names[i], iteration->getResultIUs()[i].get(), collations[i], ColumnReference::none(), false});
      target.addBinding(std::move(binding));
      return iteration;
   }
   ASTHelper::throwInvalidAST();
}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeIterationReference(const WithQuery& self, const std::string& name,
   const sqlparser::Node& reference, Scope& target) {
   if (std::find(self.references->begin(), self.references->end(), &reference) == self.references->end()) self.references->push_back(&reference);
   auto scan = std::make_unique<algebra::IterationIncrement>(*self.iteration);
   Scope::Binding binding;
   binding.name = name;
   for (size_t i = 0; i < self.columnNames.size(); ++i)
      binding.columns.push_back({self.columnNames[i], scan->getValues()[i].get(), CollateInfo(), ColumnReference::none(), false});
   target.addBinding(std::move(binding));
   return scan;
}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::scanSharedWithQuery(const SharedWithResult& shared, const std::string& name, Scope& target) {
   // The scan reads each result column once: columns of the query that are one value (SELECT a, a AS c) are
   // one column of the scan, named twice.
   std::vector<const algebra::IU*> sources;
   std::vector<size_t> sourceOfColumn;
   for (const Scope::ColumnEntry& column : shared.columns) {
      auto found = std::find(sources.begin(), sources.end(), column.iu);
      sourceOfColumn.push_back(static_cast<size_t>(found - sources.begin()));
      if (found == sources.end()) sources.push_back(column.iu);
   }
   ++shared.holder->readers;
   auto scan = std::make_unique<algebra::ExplicitScan>(shared.holder, sources);
   Scope::Binding binding;
   binding.name = name;
   binding.columns = shared.columns;
   for (size_t i = 0; i < binding.columns.size(); ++i) binding.columns[i].iu = scan->getValues()[sourceOfColumn[i]].iu.get();
   target.addBinding(std::move(binding));
   return scan;
}

void SemanticAnalysis::Impl::analyzeWithClause(const sqlparser::Node& clause, Scope& scope) {
   if (!clause.is(astql::WithClause::kind)) ASTHelper::throwInvalidAST();
   if (clause.variant() != astql::WithClause::Normal && clause.variant() != astql::WithClause::Recursive) ASTHelper::throwInvalidAST();
   uint32_t position = 0;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, clause.child(astql::WithClause::views)); iterator.entry; ASTHelper::listNext(iterator), ++position) {
      const sqlparser::Node* definition = ASTHelper::listValue(iterator);
      if (!definition || !definition->is(astql::CommonTableExpr::kind)) ASTHelper::throwInvalidAST();
      const sqlparser::Node* nameNode = definition->child(astql::CommonTableExpr::name);
      const sqlparser::Node* query = definition->child(astql::CommonTableExpr::query);
      if (!nameNode || !query) ASTHelper::throwInvalidAST();
      std::string name = ASTHelper::getLiteralText(nameNode);
      // Only this clause's names count: a WITH query may hide one of an enclosing query, or a table, and one of a
      // clause a recursive query's body starts with may hide that query's own name, which shares the scope. A name
      // given twice is a duplicate alias (42712), as clients expect.
      std::shared_ptr<const WithQuery> hiddenOwnName;
      if (auto previous = scope.withQueries.find(name); previous != scope.withQueries.end()) {
         if (!previous->second.namesItsOwnBody())
            throwAtNode(*nameNode, makeSqlstate("42712"), LocalizedString(semanticAnalysisModule, "duplicate view definition \"{0}\"", name));
         hiddenOwnName = std::make_shared<const WithQuery>(previous->second);
      }
      WithQuery with;
      with.hiddenOwnName = hiddenOwnName;
      with.query = query;
      with.columns = definition->child(astql::CommonTableExpr::columns);
      with.clauseScope = &scope;
      with.position = position;
      with.recursive = clause.variant() == astql::WithClause::Recursive;
      Scope checked(Scope::Mode::Block, &scope);
      std::unique_ptr<algebra::Operator> tree = analyzeWithQuery(with, name, *nameNode, checked);
      const EnclosingReads reads = readsOfEnclosingRows(*tree);
      const bool volatileValues = computesVolatileValues(*tree);
      // A query reading an enclosing query's columns is analysed anew at each reference, unless its references must
      // share volatile values: stored once then, for each of the enclosing values it reads.
      if (!reads.iterationRows && (!reads.columns || volatileValues)) {
         // Read only once, the query runs where it is read, unless it computes values its readers must share: one that
         // reads an enclosing query's columns runs where it is read for each of their values anyway.
         bool inlineSingleReader = !volatileValues || reads.columns;
         auto shared = std::make_shared<SharedWithResult>();
         shared->holder = std::make_shared<algebra::SharedOperatorHolder>(std::make_unique<algebra::Temp>(std::move(tree)));
         shared->holder->inlineSingleReader = inlineSingleReader;
         shared->holder->optimizedByScans = true;
         shared->columns = checked.getBindings().front().columns;
         with.shared = std::move(shared);
      }
      if (hiddenOwnName) scope.withQueries.erase(name);
      scope.withQueries.emplace(std::move(name), with);
   }
}

void SemanticAnalysis::Impl::throwSelfReference(const WithQuery& self, const sqlparser::Node& reference) {
   if (self.seedReference)
      throwAtNode(reference, makeSqlstate("42P19"),
         LocalizedString(semanticAnalysisModule, "recursive reference to query \"{0}\" must not appear within its non-recursive term",
            ASTHelper::getQualifiedName(&reference, ASTHelper::NameKind::Qualified).name));
   // ORDER BY or LIMIT around the UNION of a recursive query, as PostgreSQL says.
   const sqlparser::Node* query = self.query;
   if (query && query->is(astql::SelectOptions::kind)) {
      const sqlparser::Node* inner = query->child(astql::SelectOptions::select);
      if (inner && inner->is(astql::SetOperation::kind) && inner->variant() == astql::SetOperation::Union)
         throwAtNode(reference, makeSqlstate("0A000"),
            LocalizedString(semanticAnalysisModule, query->child(astql::SelectOptions::sort) ? "ORDER BY in a recursive query is not implemented"
                                                                                             : "LIMIT in a recursive query is not implemented"));
   }
   // A syntax fault of the whole WITH query, not of the reference: unpositioned.
   throw RuntimeException(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "WITH RECURSIVE requires UNION or UNION ALL as top element"));
}

}
