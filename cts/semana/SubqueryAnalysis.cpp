// Subqueries in expressions: each is analysed in a scope of its own and joined to the input of the
// clause it stands in, and the expression reads the joined result: a scalar subquery through its
// value column, EXISTS and the quantified comparisons (IN, op ANY, op ALL, and op ANY or ALL over an
// int2vector or oidvector, whose elements the joined side unnests) through the marker of a mark
// join. A subquery reading columns of the enclosing blocks stays a dependent join here; the
// optimizer unnests it. A scalar subquery in a CASE branch yields its rows only where the branch is reached, and
// its computations meet only the rows of those outer rows.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/conditional/CaseBranches.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/operator/OperatorBases.hpp"
#include "cts/algebra/PlanWalk.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/QuantifiedExpression.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "cts/algebra/operator/Sort.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/algebra/operator/TableFunction.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/OperatorNames.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/types/RuntimeString.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace norda {

namespace {

// Whether an operator of the plan computes an expression that can raise.
bool computesRaisingExpression(algebra::Operator& root) {
   bool raises = false;
   algebra::enumerateOnceImpl(root, [&](algebra::Operator& op) {
      op.enumerateExpressions([&](algebra::Expression& expression, const std::function<double()>&) { raises = raises || expression.canThrow(); });
      return raises ? EnumerationMode::SkipInputs : EnumerationMode::Continue;
   });
   return raises;
}

using algebra::Comparison;

// The first operator below the root that is neither a filter nor a computation of columns.
const algebra::Operator& belowFiltersAndMaps(const algebra::Operator& root) {
   const algebra::Operator* op = &root;
   while (op->getKind() == algebra::OperatorKind::Select || op->getKind() == algebra::OperatorKind::Map) {
      const algebra::Operator* next = nullptr;
      op->enumerateInputs(std::function<void(const algebra::Operator*)>([&](const algebra::Operator* input) { next = input; }));
      if (!next) break;
      op = next;
   }
   return *op;
}

// The comparison an ALL quantifier negates: x op ALL (s) is NOT (x negated-op ANY (s)), which keeps
// the three-valued answer (a NULL comparison stays NULL under NOT).
Comparison::Mode negatedMode(Comparison::Mode mode) {
   switch (mode) {
      case Comparison::Mode::Equal: return Comparison::Mode::NotEqual;
      case Comparison::Mode::NotEqual: return Comparison::Mode::Equal;
      case Comparison::Mode::Less: return Comparison::Mode::GreaterOrEqual;
      case Comparison::Mode::LessOrEqual: return Comparison::Mode::Greater;
      case Comparison::Mode::Greater: return Comparison::Mode::LessOrEqual;
      case Comparison::Mode::GreaterOrEqual: return Comparison::Mode::Less;
      default: return mode;
   }
}

// Whether the plan reads a value that none of its operators defines: a column of an outer row.
bool readsAround(const algebra::Operator& plan) {
   algebra::IUSet read, defined;
   plan.getRequiredIUsRecursively(read);
   collectProducedIndirectly(defined, plan);
   return !read.isSubsetOf(defined);
}

// Puts a filter of the condition over every operator of the plan that reads no input: a computation inside the
// plan then meets only rows the condition lets through, also where unnesting takes the filter above it away
// from the top ((SELECT count(*) FROM u WHERE u.v / t.b > 1) under CASE WHEN t.b <> 0 computes its division
// for every outer row otherwise). A scan of a shared subplan is such an operator: the subplan is not this plan's.
void filterLeaves(std::unique_ptr<algebra::Operator>& slot, const algebra::Expression& condition) {
   bool leaf = dynamic_cast<algebra::LeafOperator*>(slot.get()) != nullptr;
   if (!leaf) {
      leaf = true;
      slot->enumerateInputs(algebra::Operator::SlotCallback([&](std::unique_ptr<algebra::Operator>& input) {
         if (!input) return;
         leaf = false;
         filterLeaves(input, condition);
      }));
   }
   if (leaf) slot = std::make_unique<algebra::Select>(std::move(slot), condition.clone());
}

}

void collectProducedIndirectly(algebra::IUSet& produced, const algebra::Operator& tree) {
   algebra::enumerateOnceImpl(tree, [&](const algebra::Operator& op) {
      produced.insertAll(op.getDefinedIUSet());
      return EnumerationMode::Continue;
   });
}

std::unique_ptr<algebra::Operator> attachSingleValueSubquery(std::unique_ptr<algebra::Operator> input, std::unique_ptr<algebra::Operator> subquery,
   const std::vector<const algebra::IU*>& results) {
   auto joinWith = [&](algebra::JoinType type, std::unique_ptr<algebra::Operator> right) {
      return algebra::Join::create(type, std::move(input), std::move(right), algebra::Const::createBool(true));
   };
   if (subquery->isSingleton(true)) {
      // A static grouping yields its row for every input row only while it reads nothing of the input.
      const algebra::Operator& below = belowFiltersAndMaps(*subquery);
      bool staticGrouping = below.getKind() == algebra::OperatorKind::GroupBy &&
         static_cast<const algebra::GroupBy&>(below).getAggregation().getBehavior() == algebra::AggregationLogic::Behavior::Static;
      algebra::IUSet required;
      subquery->getRequiredIUsRecursively(required);
      if (!staticGrouping || !required.intersects(input->getProducedIUSet())) return joinWith(algebra::JoinType::Inner, std::move(subquery));
   }
   for (const algebra::IU* iu : results) const_cast<algebra::IU*>(iu)->setType(iu->getType().withNullable(true));
   if (subquery->isSingleton(false)) return joinWith(algebra::JoinType::LeftOuter, std::move(subquery));
   // A second row for one input row fails the left single join at run time (21000); it also stands
   // for the check of an uncorrelated subquery's single row, so that both forms compile alike.
   return joinWith(algebra::JoinType::LeftSingle, std::move(subquery));
}

bool SemanticAnalysis::Impl::underReachConditions(const algebra::Operator& subquery) const {
   return !branchConditions.empty() || (!junctionConditions.empty() && readsAround(subquery));
}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::onlyWhereBranchesTaken(std::unique_ptr<algebra::Operator> subquery,
   const algebra::Operator& input, const Scope& scope) const {
   std::vector<const algebra::Expression*> conditions;
   for (const auto& condition : branchConditions) conditions.push_back(condition.get());
   if (readsAround(*subquery))
      for (const auto& condition : junctionConditions) conditions.push_back(condition.get());
   if (conditions.empty()) return subquery;
   algebra::IUSet read, available = input.getProducedIUSet();
   for (const algebra::Expression* condition : conditions) condition->collectInputs(read);
   // Beside the input's columns, those of enclosing blocks and of a join's other side that the subquery reads
   // already, and those the subquery may read as an outer row's: of the FROM items and groupings in scope (a
   // set-returning call's arguments, a block without FROM, read the rows around them so). A condition over
   // anything else, a window function still to come, is left out: the subquery then yields its rows for every
   // input row, as without the branches.
   subquery->getRequiredIUsRecursively(available);
   for (const Scope* level = &scope; level; level = level->outer) {
      for (const Scope::Binding& binding : level->getBindings())
         for (const Scope::ColumnEntry& column : binding.columns) available.insert(column.iu);
      if (level->groupBy) available.insertAll(level->groupBy->getProducedIUSet());
   }
   if (!read.isSubsetOf(available)) return subquery;
   std::unique_ptr<algebra::Expression> taken;
   for (const algebra::Expression* condition : conditions)
      if (taken) algebra::andPredicates(taken, condition->clone());
      else taken = condition->clone();
   filterLeaves(subquery, *taken);
   return std::make_unique<algebra::Select>(std::move(subquery), std::move(taken));
}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeSubquery(const sqlparser::Node& query, const sqlparser::Node& position, Scope& scope,
   Type hint, bool orderIrrelevant, const char* notOneColumn, const algebra::IU*& column, CollateInfo& collation,
   std::vector<std::pair<const algebra::IU*, CollateInfo>>* columns) {
   Scope own(Scope::Mode::Block, &scope);
   std::unique_ptr<algebra::Operator> tree;
   {
      // The enclosing branches' conditions read this block's input, not the subquery's own.
      std::vector<std::unique_ptr<algebra::Expression>> enclosing = std::exchange(branchConditions, {});
      std::vector<std::unique_ptr<algebra::Expression>> enclosingJunctions = std::exchange(junctionConditions, {});
      struct Restore {
         std::vector<std::unique_ptr<algebra::Expression>>& slot;
         std::vector<std::unique_ptr<algebra::Expression>>& saved;
         ~Restore() { slot = std::move(saved); }
      } restore{branchConditions, enclosing}, restoreJunctions{junctionConditions, enclosingJunctions};
      struct RestoreFlag {
         bool& slot;
         bool saved;
         ~RestoreFlag() { slot = saved; }
      } restoreJoinCondition{inJoinCondition, std::exchange(inJoinCondition, false)};
      analyzeQuery(tree, query, own, {hint}, orderIrrelevant);
   }
   // A value subquery's NULL that its context did not type is text, as in PostgreSQL.
   if (notOneColumn || columns) typeUntypedColumnsAsText(tree, own);
   const auto& bindings = own.getBindings();
   if (columns)
      for (const auto& binding : bindings)
         for (const auto& bound : binding.columns) columns->emplace_back(bound.iu, bound.collation);
   if (notOneColumn && (bindings.size() != 1 || bindings.front().columns.size() != 1))
      throwAtNode(position, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, notOneColumn));
   // A subquery over a growing input cannot be maintained by a continuous view; without a column to take it is
   // the one of EXISTS.
   if (scope.continuousView && own.streamReferences != 0)
      throwAtNode(position, makeSqlstate("0A000"),
         LocalizedString(semanticAnalysisModule, notOneColumn ? "Continuous views do not support subqueries in the SELECT clause."
                                                              : "Continuous views do not support subqueries with streams."));
   if (notOneColumn) {
      column = bindings.front().columns.front().iu;
      collation = bindings.front().columns.front().collation;
      if (subqueryColumnNames) (*subqueryColumnNames)[&position] = bindings.front().columns.front().name;
   }
   return tree;
}

namespace {

// The algebra comparison of a comparison operator; none for other operators.
std::optional<Comparison::Mode> comparisonModeOf(OperatorCode code) {
   switch (code) {
      case OperatorCode::Equal: return Comparison::Mode::Equal;
      case OperatorCode::NotEqual: return Comparison::Mode::NotEqual;
      case OperatorCode::Less: return Comparison::Mode::Less;
      case OperatorCode::LessOrEqual: return Comparison::Mode::LessOrEqual;
      case OperatorCode::Greater: return Comparison::Mode::Greater;
      case OperatorCode::GreaterOrEqual: return Comparison::Mode::GreaterOrEqual;
      default: return std::nullopt;
   }
}

// A quantified comparison over a VALUES list is compared with its rows one after the other, as a list of values
// is, so that a row after the one that decides is not computed (x IN (VALUES (3), (10 / i)) is true for x = 3 and
// i = 0), and in the order written, so that one before it is. The condition built for the join gives the comparison and the types: each row's value takes the place
// of the list's column in its right side. Empty when the subquery is no VALUES list or the condition no plain
// comparison of a tested value with the column.
std::unique_ptr<algebra::Expression> compareWithRows(const algebra::Operator& subquery, const algebra::IU* column, const algebra::Expression& condition) {
   if (subquery.getKind() != algebra::OperatorKind::TableConstruction || condition.getKind() != algebra::ExpressionKind::Comparison) return nullptr;
   const auto& values = static_cast<const algebra::TableConstruction&>(subquery);
   const auto& output = values.getOutput();
   auto found = std::find_if(output.begin(), output.end(), [&](const auto& iu) { return iu.get() == column; });
   if (values.getInput() || found == output.end()) return nullptr;
   const size_t position = static_cast<size_t>(found - output.begin());
   const auto& comparison = static_cast<const algebra::Comparison&>(condition);
   if (comparison.getLeft().collectInputs().contains(column) || !comparison.getRight().collectInputs().contains(column)) return nullptr;
   std::optional<algebra::QuantifiedExpression::Mode> mode;
   for (auto some = static_cast<uint8_t>(algebra::QuantifiedExpression::Mode::EqualSome); some <= static_cast<uint8_t>(algebra::QuantifiedExpression::Mode::GreaterOrEqualSome); ++some)
      if (algebra::comparisonModeOf(static_cast<algebra::QuantifiedExpression::Mode>(some)) == static_cast<uint8_t>(comparison.getMode()))
         mode = static_cast<algebra::QuantifiedExpression::Mode>(some);
   if (!mode) return nullptr;
   algebra::QuantifiedExpression::Elements elements;
   for (const auto& row : values.getRows()) {
      std::unique_ptr<algebra::Expression> element = comparison.getRight().clone();
      algebra::Expression::enumerate(element, [&](std::unique_ptr<algebra::Expression>& slot) {
         if (algebra::referencedIU(*slot) != column) return EnumerationMode::Continue;
         slot = row[position]->clone();
         return EnumerationMode::SkipInputs;
      });
      elements.push_back(std::move(element));
   }
   return std::make_unique<algebra::QuantifiedExpression>(comparison.getLeft().clone(), std::move(elements), *mode, comparison.getCollation(),
      algebra::QuantifiedExpression::Form::Rows);
}

}

void SemanticAnalysis::Impl::analyzeSubLink(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation) {
   const sqlparser::Node* query = node.child(astql::SubLink::subquery);
   if (!query) ASTHelper::throwInvalidAST();
   // A subquery joins the operator its expression is evaluated over; a standalone expression has none. A quantified
   // comparison with a VALUES list needs none.
   if (!input && node.variant() != astql::SubLink::Quantifier)
      throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "subqueries are not supported in this context"));
   switch (node.variant()) {
      case astql::SubLink::Scalar: {
         // (SELECT ...)[i]: the hint is for the element, so the subquery's value is analysed without one.
         const sqlparser::Node* steps = node.child(astql::SubLink::indirection);
         const algebra::IU* column = nullptr;
         std::unique_ptr<algebra::Operator> subquery =
            analyzeSubquery(*query, node, scope, steps ? Type() : hint, true, "subquery expressions must produce a single value", column, collation);
         // A subquery of one row is filtered too where it computes something that can raise: (SELECT 10 / x) in
         // CASE WHEN x <> 0 THEN ... END.
         if (underReachConditions(*subquery) && (!subquery->isSingleton(false) || computesRaisingExpression(*subquery)))
            subquery = onlyWhereBranchesTaken(std::move(subquery), **input, scope);
         std::unique_ptr<algebra::Operator>& slot = attachmentSlot(*input, *subquery, nullptr);
         slot = attachSingleValueSubquery(std::move(slot), std::move(subquery), {column});
         result = std::make_unique<algebra::IURef>(column);
         if (steps) applySubscripts(result, *steps, scope, input);
         return;
      }
      case astql::SubLink::Quantifier: {
         const sqlparser::Node* op = node.child(astql::SubLink::op);
         const sqlparser::Node* type = node.child(astql::SubLink::type);
         const sqlparser::Node* test = node.child(astql::SubLink::test);
         if (!op || !type || !test) ASTHelper::throwInvalidAST();
         if (op->is(astql::BinaryExpression::kind))
            ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "LIKE ALL not implemented yet"));
         std::string text = getOperatorName(*op);
         std::optional<OperatorCode> code = lookupOperatorName(text);
         std::optional<Comparison::Mode> mode = code ? comparisonModeOf(*code) : std::nullopt;
         if (!mode)
            throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "quantified comparison with '{0}' not supported", text));
         const bool all = type->variant() == astql::QuantifierType::All;
         // A row = ANY a subquery's rows is the row IN them, <> ALL the row NOT IN them.
         if (const sqlparser::Node* row = rowConstructorOf(*test);
            row && ((*mode == Comparison::Mode::Equal && !all) || (*mode == Comparison::Mode::NotEqual && all))) {
            analyzeRowInSubquery(result, node, *row, *query, scope, input, all, collation);
            return;
         }
         analyzeQuantifiedSubquery(result, node, *test, *query, scope, input, static_cast<uint8_t>(*mode), all, collation);
         return;
      }
      case astql::SubLink::Array: {
         const algebra::IU* column = nullptr;
         CollateInfo columnCollation;
         std::unique_ptr<algebra::Operator> subquery =
            analyzeSubquery(*query, node, scope, hint, false, "ARRAY() subqueries must produce a single column", column, columnCollation);
         // In a CASE branch, rows that do not take it collect no element, and the CASE never reads their array.
         if (underReachConditions(*subquery) && computesRaisingExpression(*subquery)) subquery = onlyWhereBranchesTaken(std::move(subquery), **input, scope);
         // One row for every input row, also for no subquery row: the empty array then, not NULL.
         auto grouping = std::make_unique<algebra::GroupBy>(std::move(subquery), algebra::AggregationLogic::Behavior::Static);
         const algebra::IU* array = grouping->getAggregation().addArrayAgg(std::make_unique<algebra::IURef>(column));
         std::unique_ptr<algebra::Operator>& slot = attachmentSlot(*input, *grouping, nullptr);
         slot = algebra::Join::create(algebra::JoinType::Inner, std::move(slot), std::move(grouping), algebra::Const::createBool(true));
         std::vector<std::unique_ptr<algebra::Expression>> operands;
         operands.push_back(std::make_unique<algebra::IURef>(array));
         operands.push_back(algebra::Const::createEmptyArray(array->getType()));
         CollateInfo none;
         result = makeNaryFunction(std::move(operands), {columnCollation, CollateInfo()}, algebra::FunctionDescriptor::find("arrayconcat")->id,
            nullptr, none);
         // Until the type rules know the concatenation of arrays of the element type.
         if (!result) throwNotSupportedYet(node, "ARRAY subqueries of this element type");
         collation = columnCollation;
         return;
      }
      default: ASTHelper::throwInvalidAST();
   }
}

void SemanticAnalysis::Impl::analyzeQuantifiedSubquery(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node,
   const sqlparser::Node& testNode, const sqlparser::Node& query, Scope& scope, std::unique_ptr<algebra::Operator>* input, uint8_t comparison,
   bool all, CollateInfo& collation) {
   auto mode = static_cast<Comparison::Mode>(comparison);
   const algebra::IU* column = nullptr;
   CollateInfo columnCollation;
   std::unique_ptr<algebra::Operator> subquery = analyzeSubquery(query, node, scope, Type(), true,
      "quantifiers require subqueries with one output column on the right hand side", column, columnCollation);
   std::unique_ptr<algebra::Expression> test;
   CollateInfo testCollation;
   analyzeExpression(test, testNode, scope, input, column->getType(), testCollation);
   testCollation.merge(std::move(columnCollation));
   std::unique_ptr<algebra::Expression> condition = makeComparison(node, std::move(test), std::make_unique<algebra::IURef>(column),
      static_cast<uint8_t>(all ? negatedMode(mode) : mode), testCollation);
   collation = CollateInfo();
   if ((result = compareWithRows(*subquery, column, *condition))) {
      if (all) makeNot(result, std::move(result));
      return;
   }
   attachMarkJoin(result, node, std::move(subquery), std::move(condition), scope, input, all);
}

void SemanticAnalysis::Impl::attachMarkJoin(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node,
   std::unique_ptr<algebra::Operator> subquery, std::unique_ptr<algebra::Expression> condition, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, bool negate) {
   if (!input) throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "subqueries are not supported in this context"));
   // In a CASE branch, rows that do not take it compare with no row, which the CASE never reads.
   if (underReachConditions(*subquery) && computesRaisingExpression(*subquery)) subquery = onlyWhereBranchesTaken(std::move(subquery), **input, scope);
   std::unique_ptr<algebra::Operator>& slot = attachmentSlot(*input, *subquery, condition.get());
   auto join = algebra::Join::create(algebra::JoinType::LeftMark, std::move(slot), std::move(subquery), std::move(condition));
   result = std::make_unique<algebra::IURef>(join->getMarker());
   slot = std::move(join);
   if (negate) makeNot(result, std::move(result));
}

void SemanticAnalysis::Impl::analyzeRowInSubquery(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node,
   const sqlparser::Node& row, const sqlparser::Node& query, Scope& scope, std::unique_ptr<algebra::Operator>* input, bool negate,
   CollateInfo& collation) {
   const algebra::IU* unused = nullptr;
   CollateInfo unusedCollation;
   std::vector<std::pair<const algebra::IU*, CollateInfo>> columns;
   std::unique_ptr<algebra::Operator> subquery = analyzeSubquery(query, node, scope, Type(), true, nullptr, unused, unusedCollation, &columns);
   std::vector<const sqlparser::Node*> fields = rowFields(row);
   if (fields.size() != columns.size())
      throwAtNode(node, makeSqlstate("42601"),
         LocalizedString(semanticAnalysisModule, fields.size() < columns.size() ? "subquery has too many columns" : "subquery has too few columns"));
   // Field by field equal, so that the join's marker is true where a row matches, NULL where none does but a NULL
   // comparison might, as PostgreSQL answers IN; NOT IN is its negation.
   std::vector<std::unique_ptr<algebra::Expression>> equalities;
   for (size_t i = 0; i < fields.size(); ++i) {
      std::unique_ptr<algebra::Expression> test;
      CollateInfo testCollation;
      analyzeExpression(test, *fields[i], scope, input, columns[i].first->getType(), testCollation);
      testCollation.merge(CollateInfo(columns[i].second));
      equalities.push_back(makeComparison(node, std::move(test), std::make_unique<algebra::IURef>(columns[i].first),
         static_cast<uint8_t>(Comparison::Mode::Equal), testCollation));
   }
   collation = CollateInfo();
   attachMarkJoin(result, node, std::move(subquery), makeJunction(std::move(equalities), true), scope, input, negate);
}

void SemanticAnalysis::Impl::analyzeVectorQuantifier(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node,
   std::unique_ptr<algebra::Expression> test, std::unique_ptr<algebra::Expression> vector, std::unique_ptr<algebra::Operator>* input,
   OperatorCode comparison, bool all, CollateInfo& collation) {
   if (!input) throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "subqueries are not supported in this context"));
   Comparison::Mode mode = *comparisonModeOf(comparison);
   Type element(vector->getType().getTag() == TypeTag::Int2Vector ? TypeTag::SmallInt : TypeTag::Oid, true);
   if (isUntyped(*test)) assignDeducedType(test, element);
   std::vector<std::unique_ptr<algebra::IU>> produced;
   produced.push_back(std::make_unique<algebra::IU>(element));
   const algebra::IU* column = produced.front().get();
   // A NULL vector unnests to no elements, but compares as unknown.
   std::unique_ptr<algebra::Expression> present;
   if (vector->getType().isNullable()) present = std::make_unique<algebra::UnaryExpression>(vector->clone(), algebra::FunctionDescriptor::isNotNull);
   std::vector<std::unique_ptr<algebra::Expression>> arguments;
   arguments.push_back(std::move(vector));
   auto row = std::make_unique<algebra::TableConstruction>(std::vector<std::unique_ptr<algebra::IU>>{}, std::vector<algebra::TableConstruction::Row>(1));
   std::unique_ptr<algebra::Operator> elements =
      std::make_unique<algebra::TableFunction>(algebra::TableFunctionKind::UnnestVector, std::move(row), std::move(arguments), std::move(produced));
   CollateInfo none;
   std::unique_ptr<algebra::Expression> condition =
      makeComparison(node, std::move(test), std::make_unique<algebra::IURef>(column), static_cast<uint8_t>(all ? negatedMode(mode) : mode), none);
   std::unique_ptr<algebra::Operator>& slot = attachmentSlot(*input, *elements, condition.get());
   auto join = algebra::Join::create(algebra::JoinType::LeftMark, std::move(slot), std::move(elements), std::move(condition));
   result = std::make_unique<algebra::IURef>(join->getMarker());
   slot = std::move(join);
   if (all) makeNot(result, std::move(result));
   if (present) {
      std::vector<algebra::CaseExpression::SearchedCase::Case> cases;
      cases.push_back({std::move(present), std::move(result)});
      result = std::make_unique<algebra::CaseExpression::SearchedCase>(std::move(cases), algebra::Const::createNull(Type(TypeTag::Bool, true)));
   }
   collation = CollateInfo();
}

void SemanticAnalysis::Impl::analyzeExists(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, CollateInfo& collation) {
   if (!input) throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "subqueries are not supported in this context"));
   const sqlparser::Node* query = node.child(astql::UnaryExpression::value);
   if (!query) ASTHelper::throwInvalidAST();
   const algebra::IU* none = nullptr;
   std::unique_ptr<algebra::Operator> subquery = analyzeSubquery(*query, node, scope, Type(), true, nullptr, none, collation);
   // One row of a subquery that reads nothing around it decides: a limit of one ends its input at the first, where
   // the join would otherwise take in all its rows. A correlated one stays as it is, to be unnested.
   if (!readsAround(*subquery)) subquery = std::make_unique<algebra::Sort>(std::move(subquery), std::vector<algebra::SortOrder::OrderByEntry>{}, 1, 0, 0);
   // In a CASE branch, rows that do not take it find no row, which the CASE never reads.
   if (underReachConditions(*subquery) && computesRaisingExpression(*subquery)) subquery = onlyWhereBranchesTaken(std::move(subquery), **input, scope);
   // The marker of a join under TRUE is never NULL: a row exists or none does.
   std::unique_ptr<algebra::Operator>& slot = attachmentSlot(*input, *subquery, nullptr);
   auto join = algebra::Join::create(algebra::JoinType::LeftMark, std::move(slot), std::move(subquery), algebra::Const::createBool(true));
   result = std::make_unique<algebra::IURef>(join->getMarker());
   slot = std::move(join);
   collation = CollateInfo();
}

}
