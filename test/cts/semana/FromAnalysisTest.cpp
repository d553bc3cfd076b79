// Tests of queries over catalog tables: relation names found through the search path, FROM items
// with their aliases, column references through the scope chain, stars, and the refusals.
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/PlanTree.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "cts/algebra/operator/Sort.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/algebra/operator/VirtualTable.hpp"
#include "cts/infra/RoleInfo.hpp"
#include "cts/infra/VirtualTable.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLGrammar.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace norda {
namespace {

// The second argument is nullability: integer is declared not null here, text and boolean are
// nullable. This is why an outer join changes only the type of the integer columns, while b and c
// look the same on either side.
const Type integerType(TypeTag::Integer, false);
const Type textType(TypeTag::Varchar, true);
const Type booleanType(TypeTag::Bool, true);

// One statement's parse tree and its analysis, or the error's state and message.
struct Outcome {
   // The source string moves into the outcome, because the lexer reads the member and errorText is
   // later cut from that same text.
   explicit Outcome(std::string source) : text(std::move(source)) {}
   std::string text;
   // Declared before analyzed, so it is destroyed after it: the parse tree's storage outlives the
   // plan and context made from it.
   sqlparser::ParserArena arena;
   SemanticAnalysis::AnalyzedStatement analyzed;
   // Holds the state, one space and the message, as in "42P01 table "t" does not exist". Empty
   // means the analysis succeeded, so tests assert that first and only then touch the plan.
   std::string error;
   // The statement text from the error's position on; empty without one.
   std::string errorText;

   // Steps past the plan's topmost node, which carries the outputs, to the operator below it. It
   // dereferences the plan, which is set only when the analysis did not throw.
   algebra::Operator& root() { return *analyzed.plan->getInput(); }
   // The types come in output order, so they line up with resultColumnNames and
   // resultColumnOrigins index by index.
   std::vector<Type> types() const {
      std::vector<Type> result;
      for (const auto& output : analyzed.plan->getOutputs()) result.push_back(output->getType());
      return result;
   }
   // The cast is unchecked, so this is only for outputs that are plain column references. The
   // returned pointer serves as the column's identity: two outputs with the same pointer read the
   // same value, whatever they are named.
   const algebra::IU* output(size_t i) const { return static_cast<const algebra::IURef&>(*analyzed.plan->getOutputs()[i]).getIU(); }
};

// A system table of a hidden integer id and a visible grade; one instance presents itself as a view.
class GradesTable final : public VirtualTableBase {
   public:
   GradesTable(std::string name, bool view) : VirtualTableBase(std::move(name), AccessScope::None), view(view) {}
   // The three vectors run in parallel, one entry per column. The hidden id takes index 0, so
   // grade is column 1, and that is the number its origin must show.
   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden, bool& isView) const override {
      names = {"id", "grade"};
      types = {integerType, textType};
      hidden = {true, false};
      isView = view;
   }
   // Produces no rows: the queries over these tables are analyzed here but not run.
   void produce(Transaction&, Schema&, const Configuration&, VirtualTableRowData&, VirtualTableRowOffsets&) const override {}

   bool view;
};

// Both instances live at namespace scope, so they exist before a test runs and stay valid for the
// references that the test cases keep to them.
const GradesTable gradesTable("test_grades", false);
const GradesTable gradesView("test_grades_view", true);

// The tables s.t (a integer, b text, c boolean) and u (a integer, d integer) and the view v of the
// user namespace.
class FromAnalysisTest : public test::SchemaTest {
   protected:
   // The namespace comes first because the relation is created under its id. The transaction is a
   // member with its own initializer, so it is already open when this body runs.
   FromAnalysisTest() {
      SchemaObjectId ns = ddl(transaction, [&] { return catalog().addNamespace(transaction, "s", 1, false).id; });
      RelationOptions options;
      Relation::ConstraintSet constraints;
      Dependencies dependencies;
      // This table lands in namespace s, which the search path does not cover: queries must write
      // s.t, and a bare t is refused as not existing.
      tableT = ddl(transaction, [&] {
         return catalog().addRelation(transaction, ns, "t", 1, {{"a", integerType}, {"b", textType}, {"c", booleanType}}, constraints, false,
            options, dependencies);
      });
      // Table u shares the column name a with s.t on purpose. With both in FROM a bare a is
      // ambiguous, while b and c can only be t's and d can only be u's.
      tableU = addTable(transaction, "u", {{"a", integerType}, {"d", integerType}});
      addView(transaction, "v");
      // A stored text that no longer parses.
      ddl(transaction, [&] {
         Dependencies none;
         // Creating the view succeeds with this text. The failure appears only when a query reads
         // the view, as "view parsing failed" positioned at the view's name in the outer query.
         return catalog().addView(transaction, Schema::userNamespaceId, "broken", "SELEC 1", 1, {}, noSchemaObjectId, none);
      });
   }

   // Parses and analyzes one statement and never lets a RuntimeException out: the result has
   // either an empty error and a plan, or a filled error and no plan.
   std::unique_ptr<Outcome> analyze(const std::string& text) {
      // The stack depth is measured from here: the fixture's constructor may run deeper than the
      // test body, and a base below the analysis would count as an overflow.
      Thread::markStackBase();
      // The outcome is on the heap, so its text and arena keep their addresses when it is handed
      // back to the test.
      auto outcome = std::make_unique<Outcome>(text);
      SQLLexer lexer(outcome->text);
      sqlparser::SQLParser parser(lexer, outcome->arena);
      // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
      // function that returns something. All test statements must be valid syntax; the refusals
      // tested here come from the analysis.
      EXPECT_EQ(parser.parse(), 0) << text;
      try {
         SemanticAnalysis analysis(&transaction, {});
         // The assignment happens only after the analysis has returned. If it throws, the plan
         // stays null, which the refusal tests check.
         outcome->analyzed = analysis.analyzeStatement(*outcome->arena.getParseResult());
      } catch (const RuntimeException& error) {
         outcome->error = toString(error.state) + " " + error.message.original();
         // Positions count from 1 and 0 stands for none. In "SELECT z FROM s.t" the unknown z is
         // at position 8, so substr(7) gives "z FROM s.t".
         if (error.position > 0) outcome->errorText = outcome->text.substr(error.position - 1);
      }
      return outcome;
   }

   // The fixture's DDL and the analyses share this one transaction, so the queries see the new
   // tables without a commit in the tests.
   Transaction transaction{session};
   SchemaObjectId tableT = 0;
   SchemaObjectId tableU = 0;
};

TEST_F(FromAnalysisTest, ATableReadsItsColumnsNamedTypedAndWithTheirOrigins) {
   auto outcome = analyze("SELECT a, b AS x, * FROM s.t AS v");
   ASSERT_EQ(outcome->error, "");
   const CompiledStatementContext& context = *outcome->analyzed.context;
   EXPECT_EQ(context.resultColumnNames, (std::vector<std::string>{"a", "x", "a", "b", "c"}));
   EXPECT_EQ(outcome->types(), (std::vector<Type>{integerType, textType, integerType, textType, booleanType}));
   // Builds the expected origin of a column of s.t: relation id, the relation's oid, the column's
   // index from 0, and a last field that is 0 for ordinary relations. The local table keeps the
   // relation locked while its oid is read.
   auto origin = [&](uint32_t column) {
      auto table = catalog().getLocked<Relation>(transaction, tableT);
      return ColumnReference{static_cast<int32_t>(tableT), static_cast<uint32_t>(table->oid), column, 0};
   };
   // Renaming b to x leaves its origin alone, and the star's columns have the same origins as
   // those named one by one.
   EXPECT_EQ(context.resultColumnOrigins, (std::vector<ColumnReference>{origin(0), origin(1), origin(0), origin(1), origin(2)}));
   // The block's empty Map over the scan; columns pass through without computing.
   ASSERT_EQ(outcome->root().getKind(), algebra::OperatorKind::Map);
   auto& map = static_cast<algebra::Map&>(outcome->root());
   EXPECT_TRUE(map.getValues().empty());
   ASSERT_EQ(map.getInput()->getKind(), algebra::OperatorKind::TableScan);
   const auto& scan = static_cast<const algebra::TableScan&>(*map.getInput());
   EXPECT_EQ(scan.getRelationId(), tableT);
   // The scan reports the relation's own name t, although the query binds it as v.
   EXPECT_EQ(scan.getFrom(), "t");
   // Checks identity, not just type: the output must be the very column the scan produces, with no
   // copy in between.
   EXPECT_EQ(outcome->output(0), scan.getValues()[0].iu.get());
   EXPECT_EQ(outcome->output(2), outcome->output(0));
   EXPECT_EQ(outcome->output(4), scan.getValues()[2].iu.get());
}

TEST_F(FromAnalysisTest, SystemColumnsAreHiddenFromStarsButResolvable) {
   auto outcome = analyze("SELECT tableoid, ctid, xmin, cmin, cmax, xmax FROM u");
   ASSERT_EQ(outcome->error, "");
   // The root is the block's Map, so its input is the scan of u.
   const auto& scan = static_cast<const algebra::TableScan&>(*static_cast<algebra::Map&>(outcome->root()).getInput());
   EXPECT_EQ(outcome->output(0), scan.getTableOid());
   EXPECT_EQ(outcome->output(1), scan.getTid());
   // The four columns xmin, cmin, cmax and xmax have no values of their own in the scan: outputs 2
   // to 5 all read its one tuple flags column.
   for (size_t i = 2; i < 6; ++i) EXPECT_EQ(outcome->output(i), scan.getTupleFlags()) << i;
   // A system column is not one of the table's declared columns, so it reports no origin even
   // though it is read straight from the scan.
   EXPECT_EQ(outcome->analyzed.context->resultColumnOrigins[0], ColumnReference::none());
   EXPECT_EQ(analyze("SELECT * FROM u")->analyzed.context->resultColumnNames, (std::vector<std::string>{"a", "d"}));
}

TEST_F(FromAnalysisTest, QualifiedReferencesAndStarsFindTheirBinding) {
   struct Case {
      const char* text;
      std::vector<std::string> names;
   };
   // Stars expand where they are written, not in FROM order: "u.*, t.*" over "s.t, u" gives a, d,
   // a, b, c. A table without an alias can be addressed as t or s.t. An expression with no name of
   // its own, such as 1 or ctid IS NULL, is called "?column?".
   for (const Case& c : {Case{"SELECT t.a, s.t.b, u.d FROM s.t, u", {"a", "b", "d"}}, Case{"SELECT u.*, t.* FROM s.t, u", {"a", "d", "a", "b", "c"}},
           Case{"SELECT s.t.* FROM s.t", {"a", "b", "c"}}, Case{"SELECT v.a, b FROM s.t AS v", {"a", "b"}},
           // A short alias list renames the first columns; the others keep their names, the hidden ones stay hidden.
           Case{"SELECT * FROM s.t AS x(p), u AS y(q, r)", {"p", "b", "c", "q", "r"}}, Case{"SELECT x.p, y.* FROM s.t AS x(p, q), u AS y", {"p", "a", "d"}},
           Case{"SELECT * FROM (SELECT a AS i, d FROM u) AS w(j)", {"j", "d"}}, Case{"SELECT x.c, b, ctid IS NULL FROM s.t AS x(p)", {"c", "b", "?column?"}}, Case{"SELECT * FROM s.t, u AS t2, (SELECT 1 AS z) AS one", {"a", "b", "c", "a", "d", "z"}},
           Case{"SELECT *, 1, u.*, 2 AS two, NULL FROM u", {"a", "d", "?column?", "a", "d", "two", "?column?"}},
           Case{"SELECT a FROM u WINDOW w AS (ORDER BY a), v AS (PARTITION BY d)", {"a"}}}) {
      auto outcome = analyze(c.text);
      ASSERT_EQ(outcome->error, "") << c.text;
      EXPECT_EQ(outcome->analyzed.context->resultColumnNames, c.names) << c.text;
   }
}

TEST_F(FromAnalysisTest, AQualifiedStarCarriesNoOriginsAndABareStarDoes) {
   auto outcome = analyze("SELECT t.*, * FROM s.t");
   ASSERT_EQ(outcome->error, "");
   const auto& origins = outcome->analyzed.context->resultColumnOrigins;
   // Outputs 0 to 2 come from t.* and 3 to 5 from the bare star, so i and i + 3 are the same table
   // column.
   ASSERT_EQ(origins.size(), 6u);
   for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(origins[i], ColumnReference::none()) << i;
      EXPECT_TRUE(origins[i + 3].hasSource()) << i;
      // Both stars read the same scan columns; they differ only in the origin they report.
      EXPECT_EQ(outcome->output(i), outcome->output(i + 3)) << i;
   }
}

// A result column that names a table column, grouped by, returned by INSERT, merged by a join or cast to its own
// type, tells its origin; an expression that came down to a column does not.
TEST_F(FromAnalysisTest, ColumnsNamedAsSuchTellTheirOrigins) {
   ColumnReference none = ColumnReference::none();
   auto origin = [&](uint32_t column) {
      auto table = catalog().getLocked<Relation>(transaction, tableT);
      return ColumnReference{static_cast<int32_t>(tableT), static_cast<uint32_t>(table->oid), column, 0};
   };
   // The same as origin, but for u. It is needed for the right join, where the merged column comes
   // from u's side.
   auto originInU = [&](uint32_t column) {
      auto table = catalog().getLocked<Relation>(transaction, tableU);
      return ColumnReference{static_cast<int32_t>(tableU), static_cast<uint32_t>(table->oid), column, 0};
   };
   // Column a is not nullable and adding 0 changes nothing, so coalesce(a, 1) and a + 0 can both
   // shrink to plain a, yet they must report none. Origins therefore follow what the statement
   // wrote, not what the expression became. RETURNING follows the same rule, also for c when the
   // INSERT did not list it.
   const std::pair<const char*, std::vector<ColumnReference>> cases[] = {
      {"SELECT a, count(*), b FROM s.t GROUP BY a, b", {origin(0), none, origin(1)}},
      {"SELECT coalesce(a, 1), a::integer, (a), a + 0 FROM s.t", {none, origin(0), origin(0), none}},
      {"INSERT INTO s.t VALUES (1, 'x', true) RETURNING c, a + 1, *", {origin(2), none, origin(0), origin(1), origin(2)}},
      {"INSERT INTO s.t (a, b) VALUES (1, 'x') RETURNING c, b", {origin(2), origin(1)}},
      {"UPDATE s.t SET b = 'y' RETURNING b, a", {origin(1), origin(0)}},
      {"DELETE FROM s.t RETURNING c", {origin(2)}},
      // A merged column names the column of the side the join keeps, none for a full join.
      {"SELECT a FROM s.t JOIN u USING (a)", {origin(0)}},
      {"SELECT a FROM s.t LEFT JOIN u USING (a)", {origin(0)}},
      {"SELECT a FROM s.t RIGHT JOIN u USING (a)", {originInU(0)}},
      {"SELECT a FROM s.t FULL JOIN u USING (a)", {none}},
   };
   for (const auto& [text, origins] : cases) {
      auto outcome = analyze(text);
      ASSERT_EQ(outcome->error, "") << text;
      EXPECT_EQ(outcome->analyzed.context->resultColumnOrigins, origins) << text;
   }
}

TEST_F(FromAnalysisTest, FromItemsAreCrossJoinedLeftDeepInListOrder) {
   auto outcome = analyze("SELECT 1 FROM s.t, u, s.t AS w");
   ASSERT_EQ(outcome->error, "");
   // The select list's Map of the constant over the block's empty Map over the joins.
   auto& constants = static_cast<algebra::Map&>(outcome->root());
   // Two Maps are unwrapped: the upper one computes the constant 1, the lower one is the block's
   // own and computes nothing.
   algebra::Operator& top = *static_cast<algebra::Map&>(*constants.getInput()).getInput();
   ASSERT_EQ(top.getKind(), algebra::OperatorKind::Join);
   auto& outer = static_cast<algebra::Join&>(top);
   // Three items give two joins shaped as ((t, u), w): the left input of the upper join is the
   // join of the first two items.
   ASSERT_EQ(outer.getLeft()->getKind(), algebra::OperatorKind::Join);
   auto& inner = static_cast<algebra::Join&>(*outer.getLeft());
   EXPECT_EQ(static_cast<const algebra::TableScan&>(*inner.getLeft()).getRelationId(), tableT);
   EXPECT_EQ(static_cast<const algebra::TableScan&>(*inner.getRight()).getRelationId(), tableU);
   // The third item is bound as w, but its scan still names the relation t, as the second scan of
   // the same table.
   EXPECT_EQ(static_cast<const algebra::TableScan&>(*outer.getRight()).getFrom(), "t");
}

TEST_F(FromAnalysisTest, InnerNamesHideOuterOnesAndOuterOnesAreReadThroughTheBlock) {
   // Inside the subquery a is u's own; b is only t's and is read as a computed column.
   auto outcome = analyze("SELECT * FROM s.t, (SELECT a AS inner_a, b AS outer_b FROM u) AS w");
   ASSERT_EQ(outcome->error, "");
   EXPECT_EQ(outcome->analyzed.context->resultColumnNames, (std::vector<std::string>{"a", "b", "c", "inner_a", "outer_b"}));
   EXPECT_EQ(outcome->types(), (std::vector<Type>{integerType, textType, booleanType, integerType, textType}));
   // The star needs no computing Map, so a single Map stands between the root and the join.
   auto& join = static_cast<algebra::Join&>(*static_cast<algebra::Map&>(outcome->root()).getInput());
   const auto& scanT = static_cast<const algebra::TableScan&>(*join.getLeft());
   ASSERT_EQ(join.getRight()->getKind(), algebra::OperatorKind::Map);
   auto& subquery = static_cast<algebra::Map&>(*join.getRight());
   // Only the outer b is computed. The subquery's a is u's own column and passes through without
   // an entry in the Map.
   ASSERT_EQ(subquery.getValues().size(), 1u);
   const auto& read = static_cast<const algebra::IURef&>(*subquery.getValues()[0].value);
   // The computed value reads t's column at index 1, which is b, directly from the scan on the
   // join's left side.
   EXPECT_EQ(read.getIU(), scanT.getValues()[1].iu.get());
   // The query's outer_b must be the new column that the subquery's Map makes, not t's b.
   // Otherwise the read would go round the subquery.
   EXPECT_EQ(outcome->output(4), subquery.getValues()[0].iu.get());
}

TEST_F(FromAnalysisTest, WhereFiltersTheRowsOfTheFromItemsByABooleanCondition) {
   struct Case {
      const char* text;
      algebra::ExpressionKind condition;
   };
   // The cases cover a bare column, functions over a column and constants. Parentheses around true
   // leave no trace, and a constant condition still gets its filter instead of being dropped.
   for (const Case& c : {Case{"SELECT a FROM s.t WHERE c", algebra::ExpressionKind::IURef}, Case{"SELECT a FROM s.t WHERE NOT c", algebra::ExpressionKind::UnaryFunction},
           Case{"SELECT a FROM s.t WHERE b IS NULL", algebra::ExpressionKind::UnaryFunction}, Case{"SELECT a FROM s.t WHERE NULL", algebra::ExpressionKind::Const},
           Case{"SELECT a FROM s.t WHERE (true)", algebra::ExpressionKind::Const}}) {
      auto outcome = analyze(c.text);
      ASSERT_EQ(outcome->error, "") << c.text;
      // The block's empty Map over the filter over the scan.
      algebra::Operator& filter = *static_cast<algebra::Map&>(outcome->root()).getInput();
      ASSERT_EQ(filter.getKind(), algebra::OperatorKind::Select) << c.text;
      const auto& select = static_cast<algebra::Select&>(filter);
      EXPECT_EQ(select.getCondition()->getKind(), c.condition) << c.text;
      // This matters most for WHERE NULL: the untyped NULL must have been given the type boolean.
      EXPECT_EQ(select.getCondition()->getType().getTag(), TypeTag::Bool) << c.text;
      EXPECT_EQ(select.getInput()->getKind(), algebra::OperatorKind::TableScan) << c.text;
   }
   auto outcome = analyze("SELECT a FROM s.t WHERE c");
   const auto& select = static_cast<algebra::Select&>(*static_cast<algebra::Map&>(outcome->root()).getInput());
   const auto& scan = static_cast<const algebra::TableScan&>(*select.getInput());
   // Column c is the scan's third column, so the condition must read index 2.
   EXPECT_EQ(static_cast<const algebra::IURef&>(*select.getCondition()).getIU(), scan.getValues()[2].iu.get());
}

TEST_F(FromAnalysisTest, LimitAndOffsetBecomeAKeylessSortAndLimitZeroAnEmptyTable) {
   struct Case {
      const char* text;
      // 0 for no Sort.
      uint64_t count;
      // Also 0 when there is no offset. With count and offset both 0 the case expects that no Sort
      // is added at all.
      uint64_t offset;
   };
   // NULL counts as no limit or no offset, OFFSET -1 acts like 0, and the quoted '5' is read as
   // the integer 5. An offset alone gives a Sort with count 0, which there means unlimited; this
   // is why LIMIT 0 cannot be expressed as a Sort and is tested apart below.
   for (const Case& c : {Case{"SELECT a FROM s.t LIMIT 2", 2, 0}, Case{"SELECT a FROM s.t LIMIT 2 OFFSET 3", 2, 3}, Case{"SELECT a FROM s.t OFFSET 3", 0, 3},
           Case{"SELECT a FROM s.t LIMIT 7::bigint", 7, 0}, Case{"SELECT a FROM s.t LIMIT '5'", 5, 0}, Case{"SELECT a FROM s.t LIMIT NULL OFFSET NULL", 0, 0},
           Case{"SELECT a FROM s.t OFFSET -1", 0, 0}, Case{"VALUES (1), (2) LIMIT 1", 1, 0}}) {
      auto outcome = analyze(c.text);
      ASSERT_EQ(outcome->error, "") << c.text;
      EXPECT_EQ(outcome->analyzed.context->resultColumnNames.size(), 1u) << c.text;
      if (!c.count && !c.offset) {
         EXPECT_NE(outcome->root().getKind(), algebra::OperatorKind::Sort) << c.text;
         continue;
      }
      ASSERT_EQ(outcome->root().getKind(), algebra::OperatorKind::Sort) << c.text;
      const auto& sort = static_cast<algebra::Sort&>(outcome->root());
      EXPECT_EQ(sort.getCount(), c.count) << c.text;
      EXPECT_EQ(sort.getOffset(), c.offset) << c.text;
      // The Sort only cuts rows off: it has no order and no distinct, so the rows keep the order
      // in which they arrive.
      EXPECT_TRUE(sort.getOrder().empty()) << c.text;
      EXPECT_EQ(sort.getDistinct(), 0u) << c.text;
   }
   // LIMIT 0 replaces the whole query, its WHERE included, by a table construction without rows.
   // The result must still describe its two columns as if rows could come.
   for (const char* text : {"SELECT a, b AS x FROM s.t WHERE c LIMIT 0", "VALUES (1, 'a'), (2, 'b') LIMIT 0"}) {
      auto outcome = analyze(text);
      ASSERT_EQ(outcome->error, "") << text;
      ASSERT_EQ(outcome->root().getKind(), algebra::OperatorKind::TableConstruction) << text;
      auto& empty = static_cast<algebra::TableConstruction&>(outcome->root());
      EXPECT_TRUE(empty.getRows().empty()) << text;
      ASSERT_EQ(outcome->types().size(), 2u) << text;
      EXPECT_EQ(outcome->types()[0], integerType) << text;
      // The replaced operators no longer produce anything, so each output must refer to a column
      // that the empty table itself produces. An output left pointing at the old scan would have
      // no source in the plan.
      algebra::IUSet produced = empty.getProducedIUSet();
      EXPECT_TRUE(produced.contains(outcome->output(0))) << text;
      EXPECT_TRUE(produced.contains(outcome->output(1))) << text;
   }
}

TEST_F(FromAnalysisTest, AQueryOverATableBecomesItsWholePlan) {
   auto outcome = analyze("SELECT a, b AS x, * FROM s.t AS u WHERE NOT c LIMIT 2");
   ASSERT_EQ(outcome->error, "");
   EXPECT_EQ(outcome->analyzed.context->resultColumnNames, (std::vector<std::string>{"a", "x", "a", "b", "c"}));
   EXPECT_EQ(outcome->types(), (std::vector<Type>{integerType, textType, integerType, textType, booleanType}));
   LeanStringStream<1024> tree;
   algebra::writePlanTree(tree, *outcome->analyzed.plan, &transaction, algebra::PlanWriter::Verbosity::Terse);
   std::string text = tree.str();
   // The tree prints from the top down, so a smaller text position means a higher operator.
   // Asserting only the scan is enough: a missing sort, map or select gives npos, which is not
   // less than the position after it, so one of the comparisons fails.
   size_t sort = text.find("sort"), map = text.find("map"), select = text.find("select"), scan = text.find("tablescan");
   ASSERT_NE(scan, std::string::npos) << text;
   EXPECT_LT(sort, map) << text;
   EXPECT_LT(map, select) << text;
   EXPECT_LT(select, scan) << text;
}

// A role that holds no SELECT privilege on the table cannot read it; its owner can.
TEST_F(FromAnalysisTest, ReadingATableNeedsTheSelectPrivilege) {
   RoleInfo info;
   info.login = true;
   // The role is created with login and no memberships, and nothing is granted to it, so it has no
   // route to the SELECT privilege.
   auto bob = static_cast<int32_t>(ddl(transaction, [&] { return catalog().addRole(transaction, "bob", info, {}, {}); }));
   DatabaseAttachment* attachment = session.findAttachmentByAlias("db");
   const int32_t owner = attachment->currentRoleId;
   // Switches the role on the attachment itself, so the following analyses are checked as bob. The
   // owner's id was saved before, since it is needed to switch back.
   attachment->currentRoleId = bob;
   // The memberships belong to the role that was current before, so they are cleared with each
   // change of role, here and when switching back.
   attachment->roleMemberships.clear();
   const std::pair<const char*, const char*> cases[] = {{"SELECT a FROM s.t", "\"s\".\"t\""}, {"SELECT 1 FROM u WHERE d > 0", "\"u\""}};
   for (const auto& [text, name] : cases) {
      auto outcome = analyze(text);
      EXPECT_EQ(outcome->error, std::string("42501 permission denied to select ") + name) << text;
      // The whole rest of the text is compared, which pins the exact position. In "SELECT a FROM
      // s.t" the word FROM starts at index 9, so 9 + 5 = 14 leaves "s.t".
      EXPECT_EQ(outcome->errorText, std::string(text).substr(std::string(text).find("FROM ") + 5)) << text;
   }
   attachment->currentRoleId = owner;
   attachment->roleMemberships.clear();
   // The same query that was refused above now passes, so the refusal came from the role and not
   // from the statement.
   EXPECT_EQ(analyze("SELECT a FROM s.t")->error, "");
}

TEST_F(FromAnalysisTest, JoinsTakeTheirKindConditionAndNullSupplyingSides) {
   // The only type that an outer join visibly changes here, as text and boolean are nullable from
   // the start.
   const Type nullableInteger = integerType.withNullable(true);
   struct Case {
      const char* text;
      algebra::OperatorKind kind;
      std::vector<Type> types;
   };
   // The side that may lack a match becomes nullable: u's columns for LEFT, t's for RIGHT, both
   // for FULL. In the left join a and d of u turn nullable while t's a stays not null. The star
   // lists the left side first for every kind, RIGHT included.
   for (const Case& c :
      {Case{"SELECT * FROM s.t JOIN u ON c", algebra::OperatorKind::Join, {integerType, textType, booleanType, integerType, integerType}},
         Case{"SELECT * FROM s.t CROSS JOIN u", algebra::OperatorKind::Join, {integerType, textType, booleanType, integerType, integerType}},
         Case{"SELECT * FROM s.t LEFT JOIN u ON c", algebra::OperatorKind::LeftOuterJoin, {integerType, textType, booleanType, nullableInteger, nullableInteger}},
         Case{"SELECT * FROM s.t RIGHT JOIN u ON u.d IS NULL", algebra::OperatorKind::RightOuterJoin,
            {nullableInteger, textType, booleanType, integerType, integerType}},
         Case{"SELECT * FROM s.t FULL JOIN u ON NULL", algebra::OperatorKind::FullOuterJoin,
            {nullableInteger, textType, booleanType, nullableInteger, nullableInteger}}}) {
      auto outcome = analyze(c.text);
      ASSERT_EQ(outcome->error, "") << c.text;
      EXPECT_EQ(outcome->analyzed.context->resultColumnNames, (std::vector<std::string>{"a", "b", "c", "a", "d"})) << c.text;
      EXPECT_EQ(outcome->types(), c.types) << c.text;
      algebra::Operator& join = *static_cast<algebra::Map&>(outcome->root()).getInput();
      ASSERT_EQ(join.getKind(), c.kind) << c.text;
      EXPECT_EQ(static_cast<algebra::Join&>(join).getLeft()->getKind(), algebra::OperatorKind::TableScan) << c.text;
   }
   // The condition reads the sides' columns; a cross join's condition is true.
   auto on = analyze("SELECT 1 FROM s.t JOIN u ON c");
   // SELECT 1 puts a Map for the constant above the block's own Map, so two Maps are passed before
   // the join, unlike the star queries above.
   auto& join = static_cast<algebra::Join&>(*static_cast<algebra::Map&>(*static_cast<algebra::Map&>(on->root()).getInput()).getInput());
   const auto& scanT = static_cast<const algebra::TableScan&>(*join.getLeft());
   ASSERT_EQ(join.getCondition()->getKind(), algebra::ExpressionKind::IURef);
   EXPECT_EQ(static_cast<const algebra::IURef&>(*join.getCondition()).getIU(), scanT.getValues()[2].iu.get());
   auto cross = analyze("SELECT 1 FROM s.t CROSS JOIN u");
   auto& crossJoin = static_cast<algebra::Join&>(*static_cast<algebra::Map&>(*static_cast<algebra::Map&>(cross->root()).getInput()).getInput());
   // A cross join is an ordinary Join with a constant condition, so code that reads the condition
   // finds one here too.
   EXPECT_EQ(crossJoin.getCondition()->getKind(), algebra::ExpressionKind::Const);
}

TEST_F(FromAnalysisTest, JoinedTablesNestTakeAliasesAndLetTheRightSideSeeTheLeft) {
   struct Case {
      const char* text;
      std::vector<std::string> names;
   };
   // An alias on a parenthesized join makes all its columns reachable through j, from either side.
   // Unaliased joins leave the inner names t, u and w usable, also when nested on the right. In
   // the last case the subquery on the right reads b of the left side.
   for (const Case& c : {Case{"SELECT * FROM (s.t JOIN u ON true) AS j", {"a", "b", "c", "a", "d"}}, Case{"SELECT j.d, j.b FROM (s.t JOIN u ON true) AS j", {"d", "b"}},
           Case{"SELECT * FROM s.t JOIN u ON c JOIN s.t AS w ON w.c", {"a", "b", "c", "a", "d", "a", "b", "c"}},
           Case{"SELECT t.b, u.d, w.b FROM s.t JOIN (u JOIN s.t AS w ON true) ON true", {"b", "d", "b"}},
           Case{"SELECT * FROM s.t JOIN (SELECT b AS bb FROM u) AS w ON true", {"a", "b", "c", "bb"}}}) {
      auto outcome = analyze(c.text);
      ASSERT_EQ(outcome->error, "") << c.text;
      EXPECT_EQ(outcome->analyzed.context->resultColumnNames, c.names) << c.text;
   }
}

TEST_F(FromAnalysisTest, SystemTablesReadTheirDeclaredColumnsAndSystemColumnsUnlessTheyAreViews) {
   struct Case {
      const GradesTable& table;
      const char* reference;
   };
   // One table is named with its schema and the other without, so both ways of finding a system
   // table are covered.
   for (const Case& c : {Case{gradesTable, "pg_catalog.test_grades"}, Case{gradesView, "test_grades_view"}}) {
      auto outcome = analyze(std::string("SELECT *, id FROM ") + c.reference);
      ASSERT_EQ(outcome->error, "") << c.reference;
      // The hidden id is left out of the star but resolves by name.
      EXPECT_EQ(outcome->analyzed.context->resultColumnNames, (std::vector<std::string>{"grade", "id"})) << c.reference;
      EXPECT_EQ(outcome->types(), (std::vector<Type>{textType, integerType})) << c.reference;
      // The index is 1 because the hidden id still counts as column 0. The oid field is 0 and the
      // last field is 1, where ordinary relations have their oid and 0.
      EXPECT_EQ(outcome->analyzed.context->resultColumnOrigins[0], (ColumnReference{static_cast<int32_t>(c.table.getId()), 0, 1, 1})) << c.reference;
      algebra::Operator& leaf = *static_cast<algebra::Map&>(outcome->root()).getInput();
      ASSERT_EQ(leaf.getKind(), algebra::OperatorKind::VirtualTable) << c.reference;
      auto& scan = static_cast<algebra::VirtualTable&>(leaf);
      EXPECT_EQ(scan.getId(), c.table.getId()) << c.reference;
      auto system = analyze(std::string("SELECT ctid, xmin FROM ") + c.reference);
      // The view flag decides: a system table that presents itself as a view has no system
      // columns, so ctid is simply an unknown name, while its declared columns resolve as usual.
      if (c.table.view) {
         EXPECT_EQ(system->error, "42601 unknown column 'ctid'") << c.reference;
      } else {
         ASSERT_EQ(system->error, "") << c.reference;
         auto& systemScan = static_cast<algebra::VirtualTable&>(*static_cast<algebra::Map&>(system->root()).getInput());
         EXPECT_EQ(system->output(0), systemScan.getTid());
         EXPECT_EQ(system->output(1), systemScan.getTupleFlags());
      }
   }
}

TEST_F(FromAnalysisTest, AQualifiedStarOfAnOuterBindingReadsItsColumnsAsComputedOnes) {
   // The alias list names all four columns of the subquery: x, y and z for the three of t.* and e
   // for d.
   auto outcome = analyze("SELECT * FROM s.t, (SELECT t.*, d FROM u) AS w(x, y, z, e)");
   ASSERT_EQ(outcome->error, "");
   EXPECT_EQ(outcome->analyzed.context->resultColumnNames, (std::vector<std::string>{"a", "b", "c", "x", "y", "z", "e"}));
   auto& join = static_cast<algebra::Join&>(*static_cast<algebra::Map&>(outcome->root()).getInput());
   const auto& scanT = static_cast<const algebra::TableScan&>(*join.getLeft());
   ASSERT_EQ(join.getRight()->getKind(), algebra::OperatorKind::Map);
   auto& subquery = static_cast<algebra::Map&>(*join.getRight());
   // One computed column for each column of t. The subquery's d adds none.
   ASSERT_EQ(subquery.getValues().size(), 3u);
   for (size_t i = 0; i < 3; ++i) {
      const auto& read = static_cast<const algebra::IURef&>(*subquery.getValues()[i].value);
      EXPECT_EQ(read.getIU(), scanT.getValues()[i].iu.get()) << i;
      // The outputs 0 to 2 are t's own columns from the first FROM item, so the subquery's start
      // at 3.
      EXPECT_EQ(outcome->output(3 + i), subquery.getValues()[i].iu.get()) << i;
   }
   // d is the subquery's own column and passes through.
   const auto& own = static_cast<const algebra::Map&>(*subquery.getInput());
   // Below the computing Map lies the block's empty Map and then the scan of u, where d has index
   // 1.
   EXPECT_EQ(outcome->output(6), static_cast<const algebra::TableScan&>(*own.getInput()).getValues()[1].iu.get());
}

struct ErrorCase {
   const char* text;
   // The complete expected text as analyze builds it, state first, so a change in the wording of a
   // message fails the case.
   const char* error;
   // The text the error points at; empty for none.
   const char* at;
};

// GoogleTest finds this function by argument type and uses it to print a parameter, so a failing
// case shows its statement instead of raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.text; }

// Takes the tables and views from the fixture and the case from the parameter interface. Each case
// runs as its own test with a freshly built fixture.
class FromRefusals : public FromAnalysisTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(FromRefusals, NameTheirStateReasonAndPlace) {
   auto outcome = analyze(GetParam().text);
   EXPECT_EQ(outcome->error, GetParam().error);
   // The error's text runs to the end of the statement, so only its beginning is compared: for the
   // expected "z" the actual text is "z FROM s.t".
   EXPECT_EQ(outcome->errorText.substr(0, std::string(GetParam().at).size()), GetParam().at);
   EXPECT_FALSE(outcome->analyzed.plan);
}

// An alias replaces the table's name, so t.a fails once s.t is bound as v, and a renamed column
// loses its old name. Duplicate bindings are refused between FROM items, but inside one join only
// when the name is used. ORDER BY in a table function call is reported before DISTINCT when both
// are present, and at the ordering expression. A negative LIMIT is an error, although a negative
// OFFSET is accepted above.
INSTANTIATE_TEST_SUITE_P(FromAnalysis, FromRefusals,
   testing::Values(ErrorCase{"SELECT 1 FROM nosuch", "42P01 table \"nosuch\" does not exist", "nosuch"},
      ErrorCase{"SELECT 1 FROM db.nosuch.t", "42P01 table \"db\".\"nosuch\".\"t\" does not exist", "db.nosuch.t"},
      ErrorCase{"SELECT 1 FROM t", "42P01 table \"t\" does not exist", "t"}, ErrorCase{"SELECT z FROM s.t", "42601 unknown column 'z'", "z"},
      ErrorCase{"SELECT a FROM s.t, u", "42601 'a' is ambiguous", "a"}, ErrorCase{"SELECT q.a FROM s.t", "42601 unknown table 'q'", "q.a"},
      ErrorCase{"SELECT x.t.a FROM s.t", "42601 unknown table 'x'.'t'", "x.t.a"},
      ErrorCase{"SELECT t.z FROM s.t", "42601 unknown column 't'.'z'", "t.z"},
      ErrorCase{"SELECT t.a FROM s.t AS v", "42601 unknown table 't'", "t.a"},
      ErrorCase{"SELECT a FROM s.t AS x(p)", "42601 unknown column 'a'", "a"},
      ErrorCase{"SELECT x.a FROM s.t AS x(p, q)", "42601 unknown column 'x'.'a'", "x.a"},
      ErrorCase{"SELECT t.a FROM (SELECT 1 AS a) AS t, s.t", "42601 table 't' is ambiguous", "t.a"},
      ErrorCase{"SELECT a.b.c.d FROM s.t", "42601 invalid column reference", "a.b.c.d"},
      ErrorCase{"SELECT 1 FROM s.t WHERE t.*", "42601 invalid column reference", "t.*"},
      ErrorCase{"SELECT a[1] FROM s.t", "42804 cannot subscript type integer because it is not an array", "[1]"},
      // A string takes one subscript, and no slice.
      ErrorCase{"SELECT b[1][2] FROM s.t", "42601 '[]' is only supported for array types", "[1][2]"},
      ErrorCase{"SELECT b[1:2] FROM s.t", "42601 '[]' is only supported for array types", "[1:2]"},
      ErrorCase{"SELECT 1 FROM s.t, s.t", "42601 binding 't' already defined", "s.t"},
      ErrorCase{"SELECT 1 FROM (SELECT 1) AS x, (SELECT 2) AS x", "42601 binding 'x' already defined", "(SELECT 2) AS x"},
      ErrorCase{"SELECT 1 FROM s.t AS x(a, b, c, d)", "42P10 more alias names specified than table 'x' has columns", "s.t AS x(a, b, c, d)"},
      ErrorCase{"SELECT q.* FROM s.t", "42601 unknown table 'q'", "q.*"},
      ErrorCase{"SELECT t.* FROM (SELECT 1) AS t, s.t", "42601 't'.* is ambiguous", "t.*"},
      ErrorCase{"SELECT a FROM s.t AS x(a), s.t AS y(a)", "42601 'a' is ambiguous", "a"},
      ErrorCase{"SELECT a FROM s.t WHERE a", "42601 boolean expression requires as argument for where", "a"},
      ErrorCase{"SELECT a FROM s.t WHERE 'x'", "42601 boolean expression requires as argument for where", "'x'"},
      ErrorCase{"SELECT a FROM s.t WHERE nosuch", "42601 unknown column 'nosuch'", "nosuch"},
      ErrorCase{"SELECT 1 FROM broken", "42601 view parsing failed", "broken"},
      ErrorCase{"SELECT 1 FROM generate_series(1, 2) AS g(x integer)", "0A000 typed table function results not implemented yet", ""},
      ErrorCase{"SELECT 1 FROM generate_series(1, 2) WITH ORDINALITY AS g", "0A000 WITH ORDINALITY not implemented yet", ""},
      ErrorCase{"SELECT 1 FROM generate_series('a', 'b') AS g", "42883 'generate_series' requires numerical types or date-like types",
                "generate_series('a', 'b')"},
      ErrorCase{"SELECT 1 FROM sum(1) AS g", "42601 \"sum\" is not a table function", "sum(1)"},
      // A table function's call takes none of an aggregate's modifiers, the order first.
      ErrorCase{"SELECT 1 FROM generate_series(1, 2 ORDER BY 1) AS g", "42601 ORDER BY invalid in call to \"generate_series\"", "1) AS g"},
      ErrorCase{"SELECT 1 FROM generate_series(DISTINCT 1, 2 ORDER BY 1) AS g",
                "42601 ORDER BY invalid in call to \"generate_series\"", "1) AS g"},
      ErrorCase{"SELECT 1 FROM generate_series(DISTINCT 1, 2) AS g", "42601 DISTINCT invalid in call to \"generate_series\"", "DISTINCT 1, 2)"},
      ErrorCase{"SELECT a FROM s.t WINDOW w AS (ORDER BY a), v AS (), w AS ()", "42P20 window \"w\" is already defined", "w AS ()"},
      ErrorCase{"SELECT a FROM s.t LIMIT -1", "42601 the limit clause must not be negative", "SELECT a FROM s.t LIMIT -1"},
      ErrorCase{"SELECT a FROM s.t LIMIT 'x'", "42601 LIMIT requires an integer argument", ""},
      ErrorCase{"SELECT a FROM s.t OFFSET 'x'", "42601 OFFSET requires an integer argument", ""},
      ErrorCase{"SELECT a FROM s.t LIMIT a", "42601 unknown column 'a'", "a"},
      ErrorCase{"SELECT 1 FROM s.t JOIN u ON 1", "42601 type of join condition must be boolean", "s.t JOIN u ON 1"},
      ErrorCase{"SELECT 1 FROM s.t JOIN u ON a", "42601 'a' is ambiguous", "a"},
      ErrorCase{"SELECT 1 FROM s.t JOIN u ON w.a", "42601 unknown table 'w'", "w.a"},
      ErrorCase{"SELECT t.a FROM s.t JOIN s.t ON true", "42601 table 't' is ambiguous", "t.a"},
      ErrorCase{"SELECT 1 FROM u JOIN (SELECT 1) AS x ON true, (SELECT 2) AS x", "42601 binding 'x' already defined", "(SELECT 2) AS x"},
      ErrorCase{"SELECT 1 FROM s.t JOIN u USING (nosuch)", "42601 unknown column 'nosuch'", ""}));

}
}
