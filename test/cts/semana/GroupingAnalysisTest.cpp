// Tests of grouped queries: aggregate calls with the grouping they register with, GROUP BY keys and
// the references that name them, HAVING, ORDER BY, DISTINCT and DISTINCT ON, and their refusals.
#include "cts/algebra/aggregation/AggregationLogic.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/PlanTree.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "cts/algebra/operator/Sort.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "test/cts/semana/CatalogAnalysisTest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

using Function = algebra::AggregateOperation::Function;

const Type integer(TypeTag::Integer, true);
const Type bigint(TypeTag::BigInt, false);
const Type text(TypeTag::Varchar, true);

// t (a integer, b text, c integer, d numeric(10,2), e numeric(10,0), f boolean), all nullable.
class GroupingAnalysisTest : public test::CatalogAnalysisTest {
   protected:
   GroupingAnalysisTest() {
      addTable(transaction, "t",
         {{"a", integer}, {"b", text}, {"c", integer}, {"d", Type(TypeTag::Numeric, true, 10, 2)}, {"e", Type(TypeTag::Numeric, true, 10, 0)},
            {"f", Type(TypeTag::Bool, true)}});
   }

   static const algebra::IU* output(const Outcome& outcome, size_t i) {
      return static_cast<const algebra::IURef&>(*outcome.analyzed.plan->getOutputs()[i]).getIU();
   }
   static const algebra::IU* readIU(const algebra::Expression& expression) {
      return expression.getKind() == algebra::ExpressionKind::IURef ? static_cast<const algebra::IURef&>(expression).getIU() : nullptr;
   }
   // The operator below a unary operator.
   static const algebra::Operator& below(const algebra::Operator& op) { return *static_cast<const algebra::UnaryOperator&>(op).getInput(); }
   // The first GroupBy on the path of first inputs from the operator down.
   static const algebra::GroupBy* findGroupBy(const algebra::Operator* op) {
      while (op && op->getKind() != algebra::OperatorKind::GroupBy)
         op = op->getKind() == algebra::OperatorKind::TableScan ? nullptr : &below(*op);
      return static_cast<const algebra::GroupBy*>(op);
   }
   // The functions of the grouping's entries in order, keys as Keep.
   static std::vector<Function> functionsOf(const algebra::GroupBy& groupBy) {
      std::vector<Function> result;
      for (const auto& entry : groupBy.getAggregation().getEntries()) result.push_back(entry.key.operation.function);
      return result;
   }
   static const algebra::IU* entryIU(const algebra::GroupBy& groupBy, size_t i) { return groupBy.getAggregation().getEntries()[i].iu.get(); }
};

TEST_F(GroupingAnalysisTest, AGroupedQueryWithHavingAndOrderByBuildsItsPlanBottomUp) {
   Outcome outcome =
      analyzed("SELECT a, count(*), count(DISTINCT b), sum(c) FROM t WHERE c IS NOT NULL GROUP BY a HAVING count(*) > 1 ORDER BY 2 DESC");
   EXPECT_EQ(outcome.analyzed.context->resultColumnNames, (std::vector<std::string>{"a", "count", "count", "sum"}));
   EXPECT_EQ(resultTypes(outcome), (std::vector<Type>{integer, bigint, bigint, Type(TypeTag::BigInt, true)}));
   // Sort over the HAVING filter over the grouping over the WHERE filter over the scan; the
   // select list reads the grouping's results and computes nothing.
   const algebra::Operator& root = treeOf(outcome);
   ASSERT_EQ(root.getKind(), algebra::OperatorKind::Sort);
   const auto& sort = static_cast<const algebra::Sort&>(root);
   ASSERT_EQ(sort.getOrder().size(), 1u);
   EXPECT_EQ(readIU(*sort.getOrder()[0].value), output(outcome, 1));
   EXPECT_TRUE(sort.getOrder()[0].descending);
   EXPECT_TRUE(sort.getOrder()[0].nullFirst);
   EXPECT_EQ(sort.getDistinct(), 0u);
   ASSERT_EQ(below(sort).getKind(), algebra::OperatorKind::Select);
   ASSERT_EQ(below(below(sort)).getKind(), algebra::OperatorKind::GroupBy);
   const auto& groupBy = static_cast<const algebra::GroupBy&>(below(below(sort)));
   EXPECT_EQ(groupBy.getAggregation().getBehavior(), algebra::AggregationLogic::Behavior::Regular);
   // HAVING's count(*) is the select list's.
   EXPECT_EQ(functionsOf(groupBy), (std::vector<Function>{Function::Keep, Function::Count, Function::Count, Function::Sum}));
   EXPECT_TRUE(groupBy.getAggregation().getEntries()[2].key.operation.distinct);
   for (size_t i = 0; i < 4; ++i) EXPECT_EQ(output(outcome, i), entryIU(groupBy, i)) << i;
   ASSERT_EQ(below(groupBy).getKind(), algebra::OperatorKind::Select);
   EXPECT_EQ(below(below(groupBy)).getKind(), algebra::OperatorKind::TableScan);
   // The written plan draws the same tree.
   LeanStringStream<4096> tree;
   algebra::writePlanTree(tree, *outcome.analyzed.plan, &transaction, algebra::PlanWriter::Verbosity::Terse);
   std::string text = tree.str();
   size_t sortAt = text.find("sort"), havingAt = text.find("select"), groupAt = text.find("groupby"), whereAt = text.find("select", groupAt),
          scanAt = text.find("tablescan");
   ASSERT_NE(scanAt, std::string::npos) << text;
   EXPECT_LT(sortAt, havingAt) << text;
   EXPECT_LT(havingAt, groupAt) << text;
   EXPECT_LT(groupAt, whereAt) << text;
   EXPECT_LT(whereAt, scanAt) << text;
}

TEST_F(GroupingAnalysisTest, AggregatesWithoutGroupByGroupAllRowsBelowTheBlocksMap) {
   struct Case {
      const char* text;
      std::vector<Function> functions;
      std::vector<Type> types;
   };
   for (const Case& c : {
           Case{"SELECT count(*), count(a), min(b), max(a) FROM t", {Function::Count, Function::Count, Function::Min, Function::Max},
              {bigint, bigint, text, integer}},
           // The variance of a numeric(10,2) has the ten integer digits of its squares.
           Case{"SELECT avg(a), sum(e), stddev(c), var_pop(d) FROM t", {Function::Avg, Function::Sum, Function::StddevSamp, Function::VarPop},
              {Type(TypeTag::Numeric, true, 14, 4), Type(TypeTag::Numeric, true, 10, 0), Type(TypeTag::Numeric, true, 14, 4),
                 Type(TypeTag::Numeric, true, 14, 4)}},
           Case{"SELECT bit_and(e), bit_or(a), bool_and(f), every(f), bool_or(f) FROM t",
              {Function::BitAnd, Function::BitOr, Function::BitAnd, Function::BitOr},
              {Type(TypeTag::Numeric, true, 10, 0), integer, Type(TypeTag::Bool, true), Type(TypeTag::Bool, true), Type(TypeTag::Bool, true)}},
           // Each paired statistic is one aggregate over the pair of its double precision arguments; the same pair
           // twice is one entry, the pair the other way round another.
           Case{"SELECT covar_pop(a, c), covar_samp(a, c), corr(c, a), covar_pop(a, c) + 1, covar_pop(c, a) FROM t",
              {Function::CovarPop, Function::CovarSamp, Function::Corr, Function::CovarPop},
              {Type(TypeTag::Double, true), Type(TypeTag::Double, true), Type(TypeTag::Double, true), Type(TypeTag::Double, true),
               Type(TypeTag::Double, true)}},
           // A count of a value that cannot be NULL counts rows.
           Case{"SELECT count(1), count(*) FROM t", {Function::Count}, {bigint, bigint}},
           // DISTINCT of min changes nothing; the same aggregate twice is one entry.
           Case{"SELECT min(DISTINCT a), min(a), sum(a) + 1 FROM t", {Function::Min, Function::Sum}, {integer, integer, Type(TypeTag::BigInt, true)}},
        }) {
      Outcome outcome = analyzed(c.text);
      const algebra::GroupBy* groupBy = findGroupBy(&treeOf(outcome));
      ASSERT_NE(groupBy, nullptr) << c.text;
      EXPECT_EQ(groupBy->getAggregation().getBehavior(), algebra::AggregationLogic::Behavior::Static) << c.text;
      EXPECT_EQ(functionsOf(*groupBy), c.functions) << c.text;
      EXPECT_EQ(resultTypes(outcome), c.types) << c.text;
      EXPECT_EQ(below(*groupBy).getKind(), algebra::OperatorKind::TableScan) << c.text;
   }
}

TEST_F(GroupingAnalysisTest, GroupByItemsNameOutputColumnsAndConstantsAreOnlyRemembered) {
   struct Case {
      const char* text;
      // The number of keys, and the outputs that read key 0.
      size_t keys;
      std::vector<size_t> readKey;
   };
   for (const Case& c : {
           Case{"SELECT a, count(*) FROM t GROUP BY 1, 1", 1, {0}},
           Case{"SELECT a AS x FROM t GROUP BY 1, x", 1, {0}},
           Case{"SELECT a + 1 AS x, count(*) FROM t GROUP BY x", 1, {0}},
           // A column of the FROM clause wins over an output name.
           Case{"SELECT c AS a FROM t GROUP BY a, c", 2, {}},
           Case{"SELECT a, 'k' FROM t GROUP BY a, 'k'", 1, {0}},
           // Constants alone keep one key, so that an empty input has no group, and are read as their values.
           Case{"SELECT 'k', count(*) FROM t GROUP BY 'k', 'j'", 1, {}},
           // Only an integer literal is a position: in parentheses or after a sign a number is a constant key.
           Case{"SELECT a, count(*) FROM t GROUP BY a, (2)", 1, {0}},
           Case{"SELECT a, count(*) FROM t GROUP BY -1, a, 1.5", 1, {0}},
           Case{"SELECT (a + 1) * 2 FROM t GROUP BY a + 1", 1, {}},
           // Positions count the columns of a star; 7 is the entry after it.
           Case{"SELECT *, count(*) FROM t GROUP BY 1, 2, 3, 4, 5, 6", 6, {0}},
           Case{"SELECT t.*, a + 1 AS n FROM t GROUP BY 6, 5, 4, 3, 2, 1, 7", 7, {5}},
           Case{"SELECT a + 1 AS n, t.* FROM t GROUP BY 4, 2, 3, 5, 6, 7, n", 7, {3}},
        }) {
      Outcome outcome = analyzed(c.text);
      const algebra::GroupBy* groupBy = findGroupBy(&treeOf(outcome));
      ASSERT_NE(groupBy, nullptr) << c.text;
      EXPECT_EQ(groupBy->getAggregation().getBehavior(), algebra::AggregationLogic::Behavior::Regular) << c.text;
      size_t keys = 0;
      for (Function function : functionsOf(*groupBy)) keys += function == Function::Keep;
      EXPECT_EQ(keys, c.keys) << c.text;
      for (size_t i : c.readKey) EXPECT_EQ(output(outcome, i), entryIU(*groupBy, 0)) << c.text;
   }
   // The constant key beside a variable one is read as its value.
   Outcome constant = analyzed("SELECT a, 'k' FROM t GROUP BY a, 'k'");
   EXPECT_EQ(resultTypes(constant)[1].getTag(), TypeTag::Varchar);
   EXPECT_NE(output(constant, 1), output(constant, 0));
   Outcome constantsAlone = analyzed("SELECT 'k', count(*) FROM t GROUP BY 'k', 'j'");
   EXPECT_EQ(resultTypes(constantsAlone)[0].getTag(), TypeTag::Varchar);
   EXPECT_NE(output(constantsAlone, 0), entryIU(*findGroupBy(&treeOf(constantsAlone)), 0));
}

TEST_F(GroupingAnalysisTest, ColumnsOfAGroupedBlockAreReadThroughTheKeysOrInsideAggregates) {
   // Every select-list column reads a result of the grouping; WHERE reads the rows below it.
   for (const char* text : {"SELECT count(b) FROM t GROUP BY a", "SELECT t.a, a FROM t WHERE b IS NULL GROUP BY a",
           "SELECT a FROM t GROUP BY a HAVING a > 1 ORDER BY a", "SELECT max(b), a + 1 FROM t GROUP BY a + 1"}) {
      Outcome outcome = analyzed(text);
      const algebra::GroupBy* groupBy = findGroupBy(&treeOf(outcome));
      ASSERT_NE(groupBy, nullptr) << text;
      algebra::IUSet produced = groupBy->getProducedIUSet();
      for (size_t i = 0; i < outcome.analyzed.plan->getOutputs().size(); ++i) EXPECT_TRUE(produced.contains(output(outcome, i))) << text << " " << i;
   }
}

TEST_F(GroupingAnalysisTest, GroupedBlocksNestAndCombineWithTheOtherClauses) {
   struct Case {
      const char* text;
      std::vector<Type> types;
   };
   const Type nullableBigint(TypeTag::BigInt, true);
   for (const Case& c : {Case{"SELECT count(*) FROM t, t AS u WHERE t.a = u.a", {bigint}}, Case{"SELECT DISTINCT count(*) FROM t", {bigint}},
           Case{"SELECT a, count(*) FROM t GROUP BY a ORDER BY count(*) DESC, a LIMIT 10", {integer, bigint}},
           Case{"SELECT count(*) FROM (SELECT a FROM t GROUP BY a) AS g", {bigint}},
           Case{"SELECT g.n + 1 FROM (SELECT a, count(*) AS n FROM t GROUP BY a) AS g WHERE g.a > 0", {bigint}},
           Case{"INSERT INTO t (a) SELECT max(a) FROM t", {}}, Case{"SELECT a FROM t UNION SELECT count(*) FROM t ORDER BY 1", {nullableBigint}}})
      EXPECT_EQ(resultTypes(analyzed(c.text)), c.types) << c.text;
}

TEST_F(GroupingAnalysisTest, HavingCountGreaterThanZeroGroupsWithoutKeysInsteadOfFiltering) {
   struct Case {
      const char* text;
      bool filtered;
      algebra::AggregationLogic::Behavior behavior;
   };
   using B = algebra::AggregationLogic::Behavior;
   for (const Case& c : {Case{"SELECT count(*) FROM t HAVING count(*) > 0", false, B::Regular},
           Case{"SELECT 1 FROM t HAVING ((count(1) > 00))", false, B::Regular},
           Case{"SELECT count(*) FROM t HAVING count(*) >= 0", true, B::Static}, Case{"SELECT 1 FROM t HAVING count(a) > 0", true, B::Static},
           Case{"SELECT 1 FROM t HAVING count(DISTINCT 1) > 0", true, B::Static}, Case{"SELECT 1 FROM t HAVING 0 < count(*)", true, B::Static},
           Case{"SELECT a FROM t GROUP BY a HAVING count(*) > 0", true, B::Regular}}) {
      Outcome outcome = analyzed(c.text);
      const algebra::Operator* op = &treeOf(outcome);
      bool filtered = false;
      while (op->getKind() != algebra::OperatorKind::GroupBy) {
         filtered |= op->getKind() == algebra::OperatorKind::Select;
         op = &below(*op);
      }
      EXPECT_EQ(filtered, c.filtered) << c.text;
      EXPECT_EQ(static_cast<const algebra::GroupBy&>(*op).getAggregation().getBehavior(), c.behavior) << c.text;
   }
   // An untyped condition becomes a boolean one.
   for (const char* text : {"SELECT a FROM t WHERE $1", "SELECT a FROM t GROUP BY a HAVING $1"})
      EXPECT_EQ(analyzed(text).analyzed.context->parameterTypes, (std::vector<Type>{Type(TypeTag::Bool, true)})) << text;
   // Without GROUP BY and aggregates HAVING still makes the block one group, filtered by the condition: one row
   // at most, even for an empty input.
   Outcome plain = analyzed("SELECT 1 FROM t HAVING 2 > 1");
   const algebra::GroupBy* grouping = findGroupBy(&treeOf(plain));
   ASSERT_NE(grouping, nullptr);
   EXPECT_EQ(grouping->getAggregation().getBehavior(), B::Static);
   EXPECT_TRUE(grouping->getAggregation().getEntries().empty());
}

TEST_F(GroupingAnalysisTest, OrderByKeysComeFromPositionsNamesOrExpressions) {
   Outcome outcome = analyzed("SELECT b AS a, c FROM t ORDER BY a, 2 DESC, c NULLS FIRST, a + 1 DESC NULLS LAST LIMIT 5 OFFSET 2");
   ASSERT_EQ(treeOf(outcome).getKind(), algebra::OperatorKind::Sort);
   const auto& sort = static_cast<const algebra::Sort&>(treeOf(outcome));
   ASSERT_EQ(sort.getOrder().size(), 4u);
   // The output name a is b, not the input column a.
   EXPECT_EQ(readIU(*sort.getOrder()[0].value), output(outcome, 0));
   EXPECT_EQ(readIU(*sort.getOrder()[1].value), output(outcome, 1));
   EXPECT_EQ(readIU(*sort.getOrder()[2].value), output(outcome, 1));
   EXPECT_EQ(readIU(*sort.getOrder()[3].value), nullptr);
   std::vector<std::pair<bool, bool>> directions;
   for (const auto& key : sort.getOrder()) directions.emplace_back(key.descending, key.nullFirst);
   EXPECT_EQ(directions, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}, {false, true}, {true, false}}));
   EXPECT_EQ(sort.getCount(), 5u);
   EXPECT_EQ(sort.getOffset(), 2u);
   // LIMIT alone limits through a Sort without keys; ORDER BY -1 is a constant expression.
   Outcome limitedOutcome = analyzed("SELECT a FROM t LIMIT 3");
   EXPECT_TRUE(static_cast<const algebra::Sort&>(treeOf(limitedOutcome)).getOrder().empty());
   EXPECT_EQ(static_cast<const algebra::Sort&>(treeOf(analyzed("SELECT a FROM t ORDER BY -1"))).getOrder().size(), 1u);
   // So are (1) and 1.5: only an integer literal names an output column.
   for (const char* text : {"SELECT a, c FROM t ORDER BY (2)", "SELECT a, c FROM t ORDER BY 1.5"}) {
      Outcome constantOutcome = analyzed(text);
      const auto& constantSort = static_cast<const algebra::Sort&>(treeOf(constantOutcome));
      ASSERT_EQ(constantSort.getOrder().size(), 1u) << text;
      EXPECT_EQ(readIU(*constantSort.getOrder()[0].value), nullptr) << text;
   }
   // In a grouped block ORDER BY may add aggregates.
   Outcome grouped = analyzed("SELECT a FROM t GROUP BY a ORDER BY sum(c)");
   EXPECT_EQ(functionsOf(*findGroupBy(&treeOf(grouped))), (std::vector<Function>{Function::Keep, Function::Sum}));
}

TEST_F(GroupingAnalysisTest, DistinctSortsOverAllOutputColumnsOrGroupsByThem) {
   // Plain DISTINCT with an order: the order's columns first, then the others, all defining duplicates.
   Outcome sorted = analyzed("SELECT DISTINCT a, b, c FROM t ORDER BY b");
   ASSERT_EQ(treeOf(sorted).getKind(), algebra::OperatorKind::Sort);
   const auto& sort = static_cast<const algebra::Sort&>(treeOf(sorted));
   ASSERT_EQ(sort.getOrder().size(), 3u);
   EXPECT_EQ(readIU(*sort.getOrder()[0].value), output(sorted, 1));
   EXPECT_EQ(readIU(*sort.getOrder()[1].value), output(sorted, 0));
   EXPECT_EQ(readIU(*sort.getOrder()[2].value), output(sorted, 2));
   EXPECT_EQ(sort.getDistinct(), 3u);

   // Without an order it groups by every output column and reads the keys.
   Outcome grouped = analyzed("SELECT DISTINCT a, b FROM t");
   ASSERT_EQ(treeOf(grouped).getKind(), algebra::OperatorKind::GroupBy);
   const auto& groupBy = static_cast<const algebra::GroupBy&>(treeOf(grouped));
   EXPECT_EQ(functionsOf(groupBy), (std::vector<Function>{Function::Keep, Function::Keep}));
   EXPECT_EQ(output(grouped, 0), entryIU(groupBy, 0));
   EXPECT_EQ(output(grouped, 1), entryIU(groupBy, 1));

   // DISTINCT ON: the order's keys then the surplus DISTINCT ON keys; without an order a grouping
   // by the keys that keeps any row of each group.
   Outcome ordered = analyzed("SELECT DISTINCT ON (a, b) a, b, c FROM t ORDER BY a");
   const auto& on = static_cast<const algebra::Sort&>(treeOf(ordered));
   EXPECT_EQ(on.getOrder().size(), 2u);
   EXPECT_EQ(on.getDistinct(), 2u);
   Outcome any = analyzed("SELECT DISTINCT ON (a) b, c FROM t");
   const auto& anyGroupBy = static_cast<const algebra::GroupBy&>(treeOf(any));
   EXPECT_EQ(functionsOf(anyGroupBy), (std::vector<Function>{Function::Keep, Function::Any, Function::Any}));
   EXPECT_EQ(output(any, 1), entryIU(anyGroupBy, 2));

   // An order a subquery's reader ignores (a join) is dropped, and DISTINCT then groups; where the subquery's
   // rows are the result, its order holds.
   Outcome inner = analyzed("SELECT * FROM (SELECT DISTINCT a FROM t ORDER BY a) AS s, t AS u");
   EXPECT_NE(findGroupBy(&treeOf(inner)), nullptr);
   Outcome result = analyzed("SELECT * FROM (SELECT DISTINCT a FROM t ORDER BY a) AS s");
   EXPECT_EQ(findGroupBy(&treeOf(result)), nullptr);
}

TEST_F(GroupingAnalysisTest, EveryRoleMayCallTheBuiltInAggregates) {
   actAsNewRole("caller");
   EXPECT_EQ(analyze("SELECT count(*), sum(1)").error, "");
}

TEST_F(GroupingAnalysisTest, AUserDefinedAggregateTakesItsArgumentAsItsParameterType) {
   Dependencies dependencies;
   ddl(transaction, [&] {
      return catalog().addUserDefinedAggregate(transaction, Schema::userNamespaceId, "total", 1, {Type(TypeTag::BigInt, false)}, bigint, bigint,
         "0", false, noSchemaObjectId, noSchemaObjectId, noSchemaObjectId, dependencies);
   });
   // The grouping reads the aggregate's result type under the thread's transaction, as compiling does.
   struct CurrentTransaction {
      explicit CurrentTransaction(TransactionBase* transaction) : previous(TransactionBase::setCurrentTransaction(transaction)) {}
      ~CurrentTransaction() { TransactionBase::setCurrentTransaction(previous); }
      TransactionBase* previous;
   } current(&transaction);
   Outcome outcome = analyzed("SELECT total(a) FROM t");
   const algebra::GroupBy* groupBy = findGroupBy(&treeOf(outcome));
   ASSERT_NE(groupBy, nullptr);
   EXPECT_EQ(functionsOf(*groupBy), (std::vector<Function>{Function::UserDefined}));
   EXPECT_EQ(groupBy->getAggregation().getValues()[0].value->getType(), Type(TypeTag::BigInt, true));
   EXPECT_EQ(resultTypes(outcome), (std::vector<Type>{Type(TypeTag::BigInt, true)}));
   EXPECT_EQ(analyze("SELECT total(DISTINCT a) FROM t").error, "0A000 User-defined aggregates with DISTINCT are not supported.");
   EXPECT_EQ(analyze("SELECT total(a, c) FROM t").error, "42601 invalid argument type in call to user-defined aggregate");
   EXPECT_EQ(analyze("SELECT a, total(c) FROM t").error, "42601 aggregates are not allowed here");
}

struct Refusal {
   const char* text;
   const char* error;
   // The statement text from the error position on; empty for no position.
   const char* at;
};

class GroupingRefusals : public GroupingAnalysisTest, public testing::WithParamInterface<Refusal> {};

TEST_P(GroupingRefusals, NameTheirStateMessageAndPosition) {
   const Refusal& c = GetParam();
   Outcome outcome = analyze(c.text);
   EXPECT_EQ(outcome.error, c.error);
   std::string text = c.text;
   EXPECT_EQ(outcome.position ? text.substr(outcome.position - 1) : std::string(), c.at);
}

INSTANTIATE_TEST_SUITE_P(GroupingAnalysis, GroupingRefusals,
   testing::Values(Refusal{"SELECT a FROM t WHERE count(*) > 1", "42601 aggregates are not allowed here", "count(*) > 1"},
      Refusal{"SELECT sum(sum(a)) FROM t", "42601 aggregates are not allowed here", "sum(a)) FROM t"},
      Refusal{"SELECT a, count(*) FROM t", "42601 aggregates are not allowed here", ""},
      Refusal{"SELECT b FROM t GROUP BY a", "42601 column 'b' must appear in the GROUP BY clause or be used in an aggregate function",
         "b FROM t GROUP BY a"},
      Refusal{"SELECT t.b FROM t GROUP BY a", "42601 column 't'.'b' must appear in the GROUP BY clause or be used in an aggregate function",
         "t.b FROM t GROUP BY a"},
      Refusal{"SELECT a + 1 FROM t GROUP BY a + 2", "42601 column 'a' must appear in the GROUP BY clause or be used in an aggregate function",
         "a + 1 FROM t GROUP BY a + 2"},
      Refusal{"SELECT * FROM t GROUP BY a", "42601 column 'b' must appear in the GROUP BY clause or be used in an aggregate function",
         "* FROM t GROUP BY a"},
      // A position counts the columns of a star: 1 is a, and the star's other columns are not grouped.
      Refusal{"SELECT * FROM t GROUP BY 1", "42601 column 'b' must appear in the GROUP BY clause or be used in an aggregate function",
         "* FROM t GROUP BY 1"},
      Refusal{"SELECT t.*, count(*) FROM t GROUP BY 8", "42601 invalid projection column reference", "8"},
      Refusal{"SELECT a FROM t GROUP BY 0", "42601 invalid projection column reference", "0"},
      Refusal{"SELECT a FROM t GROUP BY 2", "42601 invalid projection column reference", "2"},
      Refusal{"SELECT a FROM t GROUP BY a, 99999999999999999999", "42601 invalid projection column reference", "99999999999999999999"},
      Refusal{"SELECT a FROM t GROUP BY (1)", "42601 column 'a' must appear in the GROUP BY clause or be used in an aggregate function",
         "a FROM t GROUP BY (1)"},
      Refusal{"SELECT DISTINCT ON (0) a FROM t", "42P10 DISTINCT ON position 0 is not in select list", "0) a FROM t"},
      Refusal{"SELECT DISTINCT ON ('x') a FROM t", "42601 non-integer constant in DISTINCT ON", "'x') a FROM t"},
      Refusal{"SELECT DISTINCT ON ((1)) a FROM t ORDER BY (1)", "42601 SELECT DISTINCT ON expressions must match initial ORDER BY expressions",
         "(1)) a FROM t ORDER BY (1)"},
      Refusal{"SELECT count(*) FROM t GROUP BY $1", "42601 unable to deduce parameter type, use '$x::<type>' to specify the type", ""},
      Refusal{"SELECT sum(b) FROM t", "42601 SUM requires numerical arguments", "sum(b) FROM t"},
      Refusal{"SELECT avg(f) FROM t", "42601 AVG requires numerical arguments", "avg(f) FROM t"},
      Refusal{"SELECT sum($1) FROM t", "42601 unable to deduce parameter type, use '$x::<type>' to specify the type", ""},
      Refusal{"SELECT count(a, b) FROM t", "42601 too many arguments to COUNT", "count(a, b) FROM t"},
      Refusal{"SELECT max() FROM t", "42601 invalid arguments in call to MAX", "max() FROM t"},
      Refusal{"SELECT bit_and(d) FROM t", "42601 BIT_AND requires integer arguments", "bit_and(d) FROM t"},
      Refusal{"SELECT bool_or(a) FROM t", "42601 BOOL_OR requires boolean arguments", "bool_or(a) FROM t"},
      Refusal{"SELECT corr(DISTINCT a, b) FROM t", "0A000 CORR/COVAR_POP/COVAR_SAMP DISTINCT not implemented yet", ""},
      Refusal{"SELECT covar_pop(a, b) FROM t", "42601 CORR/COVAR_POP/COVAR_SAMP requires two numerical arguments", "covar_pop(a, b) FROM t"},
      Refusal{"SELECT corr(a) FROM t", "42601 CORR/COVAR_POP/COVAR_SAMP requires two numerical arguments", "corr(a) FROM t"},
      Refusal{"SELECT avg(a ORDER BY b) FROM t", "42601 ORDER BY is not allowed in call to \"avg\"", "b) FROM t"},
      Refusal{"SELECT count(*) FILTER (WHERE f) FROM t", "0A000 FILTER not implemented yet", ""},
      Refusal{"SELECT median(DISTINCT a) FROM t", "0A000 MEDIAN DISTINCT not implemented yet", ""},
      Refusal{"SELECT median(a, c) FROM t", "42883 median requires 1 argument", "median(a, c) FROM t"},
      Refusal{"SELECT median() FROM t", "42883 median requires 1 argument", "median() FROM t"},
      Refusal{"SELECT median(b) FROM t", "42883 ordered-set aggregate \"median\" expects numeric argument", "median(b) FROM t"},
      Refusal{"SELECT a FROM t WHERE median(a) > 1", "42601 aggregates are not allowed here", "median(a) > 1"},
      Refusal{"SELECT sum(x => a) FROM t", "42601 named arguments not supported here", "x => a) FROM t"},
      Refusal{"SELECT nosuch(a) FROM t", "42883 function \"nosuch\" does not exist", "nosuch(a) FROM t"},
      Refusal{"SELECT 1 FROM t HAVING max(a)", "42601 boolean expression requires as argument for having", "max(a)"},
      // HAVING groups the block even without GROUP BY: the columns it reads must be grouped.
      Refusal{"SELECT 1 FROM t HAVING a > 1", "42601 column 'a' must appear in the GROUP BY clause or be used in an aggregate function", "a > 1"},
      Refusal{"SELECT a FROM t ORDER BY 3", "42601 invalid column number in order-by", "3"},
      Refusal{"SELECT a FROM t ORDER BY 0", "42601 invalid column number in order-by", "0"},
      Refusal{"SELECT a FROM t ORDER BY count(*)", "42601 aggregates are not allowed here", ""},
      Refusal{"SELECT a FROM t GROUP BY a ORDER BY c", "42601 column 'c' must appear in the GROUP BY clause or be used in an aggregate function", "c"},
      Refusal{"SELECT a FROM t GROUP BY a HAVING c > 1", "42601 column 'c' must appear in the GROUP BY clause or be used in an aggregate function",
         "c > 1"},
      Refusal{"SELECT DISTINCT a FROM t ORDER BY b",
         "42601 in a SELECT DISTINCT expression the ORDER BY clause can only reference the projection", "b"},
      Refusal{"SELECT DISTINCT *, a + 1 FROM t ORDER BY a + 1",
         "42601 in a SELECT DISTINCT expression the ORDER BY clause can only reference the projection", "a + 1"},
      Refusal{"SELECT DISTINCT ON (a) a, b FROM t ORDER BY b", "42601 SELECT DISTINCT ON expressions must match initial ORDER BY expressions",
         "a) a, b FROM t ORDER BY b"}));

}
}
