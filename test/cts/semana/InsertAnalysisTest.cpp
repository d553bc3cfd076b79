// Tests of INSERT analysis over tables of a real catalog: the Insert operator's table, values and
// source, column lists, DEFAULT, coercion to the column types, RETURNING, the recorded catalog
// objects, the materialisation of a source that reads its target, and every refusal.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Insert.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/operator/PassThroughOperators.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "infra/parallel/Transaction.hpp"
#include "test/cts/semana/CatalogAnalysisTest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

// Runs INSERT statements, given as text, through the analysis against tables of one transaction
// and inspects the plan, the recorded context or the error text. The fixture's constructor adds
// table t, and tests that need other columns add their own tables before analysing. The usual path
// is to take the Insert at the plan's root, reduce its values to types or to the IUs they read,
// and compare those by pointer with the outputs of its source. These helpers hand out references
// and raw pointers into the outcome's plan, so the outcome has to outlive their use. Two tests
// also build operator trees by hand to exercise the tree walks directly.
const Type integerType(TypeTag::Integer, false);
const Type textType(TypeTag::Varchar, true);
const Type bigintType(TypeTag::BigInt, true);

// The default is kept as SQL text and not checked here: a malformed one such as "1 +" is only
// refused once an INSERT has to fill the column from it.
Column columnWithDefault(std::string name, Type type, std::string defaultValue) {
   Column column(std::move(name), type);
   column.defaultValue = std::move(defaultValue);
   return column;
}

// Holds table t, whose three columns cover the ways an omitted column can end, and the helpers
// that turn a plan into comparable vectors.
class InsertAnalysis : public test::CatalogAnalysisTest {
   protected:
   InsertAnalysis() {
      // An omitted a is refused, since it is NOT NULL without a default; an omitted b becomes
      // NULL; an omitted c becomes 7, read from text and converted to bigint. Changing a column
      // here changes the expectations of most tests below.
      table = addTable(transaction, "t", {Column("a", integerType), Column("b", textType), columnWithDefault("c", bigintType, "7")});
   }

   // The Insert at the root of a statement without RETURNING.
   static const algebra::Insert& insertOf(const Outcome& outcome) {
      const algebra::Operator& root = treeOf(outcome);
      // A fatal ASSERT_EQ can only be used in a function returning void, so this helper reports a
      // wrong root with EXPECT_EQ.
      EXPECT_EQ(root.getKind(), algebra::OperatorKind::Insert);
      return static_cast<const algebra::Insert&>(root);
   }
   // One type per table column, in table order, because the Insert carries a value for every
   // column whether the statement named it or not.
   static std::vector<Type> valueTypes(const algebra::Insert& insert) {
      std::vector<Type> types;
      for (const auto& value : insert.getValues()) types.push_back(value->getType());
      return types;
   }
   // The IU each value reads, converted or not; null for a value that reads none.
   static std::vector<const algebra::IU*> readIUs(const std::vector<std::unique_ptr<algebra::Expression>>& expressions) {
      // The result keeps one entry per expression, so index i always belongs to expression i.
      // Casts are peeled off however deeply they nest: a cast over a column yields that column's
      // IU, while a constant, with or without a cast, yields null.
      std::vector<const algebra::IU*> ius;
      for (const auto& expression : expressions) {
         const algebra::Expression* value = expression.get();
         while (value->getKind() == algebra::ExpressionKind::Cast) value = &static_cast<const algebra::Cast&>(*value).getOperand();
         ius.push_back(value->getKind() == algebra::ExpressionKind::IURef ? static_cast<const algebra::IURef&>(*value).getIU() : nullptr);
      }
      return ius;
   }
   // The source must already be known to be a TableConstruction, as the cast does not check it.
   // The IUs come in the order of the VALUES columns, which differs from table order when the
   // column list does.
   static std::vector<const algebra::IU*> constructionOutputs(const algebra::Operator& source) {
      std::vector<const algebra::IU*> ius;
      for (const auto& output : static_cast<const algebra::TableConstruction&>(source).getOutput()) ius.push_back(output.get());
      return ius;
   }

   // The id of t, set by the constructor; tests use it to compare the Insert's target and to reach
   // the catalog entry whose grants and foreign keys they change.
   SchemaObjectId table;
};

TEST_F(InsertAnalysis, ValuesWithAColumnListBecomeAnInsertOfEveryColumnInTableOrder) {
   Outcome outcome = analyze("INSERT INTO t (a, b) VALUES (1, 'x'), (2, DEFAULT)");
   const algebra::Insert& insert = insertOf(outcome);
   // A relation is identified by its schema together with its id; the id alone is not enough, as
   // the last test shows with the system schema.
   EXPECT_EQ(insert.getRelation(), (algebra::TableId{&catalog(), table}));
   EXPECT_EQ(insert.getRelationName(), "t");
   EXPECT_FALSE(insert.getBulkInsert());
   EXPECT_EQ(valueTypes(insert), (std::vector<Type>{integerType, textType, bigintType}));
   const algebra::Operator& source = *insert.getInput();
   ASSERT_EQ(source.getKind(), algebra::OperatorKind::TableConstruction);
   std::vector<const algebra::IU*> outputs = constructionOutputs(source);
   // The values of a and b read the two VALUES columns, while c reads none because its default is
   // a constant in the Insert itself.
   EXPECT_EQ(readIUs(insert.getValues()), (std::vector<const algebra::IU*>{outputs[0], outputs[1], nullptr}));
   // The unnamed column takes its DEFAULT, converted to bigint as the analysis reads it.
   const algebra::Expression& third = *insert.getValues()[2];
   ASSERT_EQ(third.getKind(), algebra::ExpressionKind::Const);
   EXPECT_EQ(third.getType(), bigintType);
   EXPECT_EQ(third.evaluate().getIntegerValue(bigintType), 7);
   // DEFAULT in the VALUES list is b's default: NULL of its type.
   const auto& rows = static_cast<const algebra::TableConstruction&>(source).getRows();
   // An explicit DEFAULT is resolved inside the source's row, unlike the default of an unnamed
   // column, which is a value of the Insert. Here rows[1][1] is the DEFAULT of the second row.
   ASSERT_EQ(rows.size(), 2u);
   EXPECT_TRUE(rows[1][1]->evaluate().isNull());
   EXPECT_EQ(rows[1][1]->getType(), textType);

   const CompiledStatementContext& context = *outcome.analyzed.context;
   EXPECT_EQ(context.statementKind, CompiledStatementContext::Insert);
   EXPECT_EQ(context.producesRows, 0);
   EXPECT_TRUE(context.resultColumnNames.empty());
   EXPECT_FALSE(outcome.analyzed.plan->getProducesRows());
   // The target is recorded twice among the referenced objects, as the table and as its data, and
   // its data once more among the indirect dependencies.
   EXPECT_TRUE(context.referencedObjects.contains({&catalog(), table, SchemaEntryKind::Table}));
   EXPECT_TRUE(context.referencedObjects.contains({&catalog(), table, SchemaEntryKind::TableData}));
   EXPECT_TRUE(context.indirectDependencies.contains({&catalog(), table, SchemaEntryKind::TableData}));
}

TEST_F(InsertAnalysis, ValuesGoToTheirColumnsByNameAndMissingOnesTakeDefaultOrNull) {
   struct Case {
      const char* text;
      // Per table column: the source column it reads, or -1 for a default or NULL.
      std::vector<int> reads;
   };
   // In the first case the list is (b, a), so a reads source column 1, b reads source column 0 and
   // c reads none: {1, 0, -1}.
   const Case cases[] = {
      {"INSERT INTO t (b, a) VALUES ('x', 1)", {1, 0, -1}},
      {"INSERT INTO t (c, a) VALUES (5, 1)", {1, -1, 0}},
      // Without a column list, trailing columns are left to their defaults.
      {"INSERT INTO t VALUES (1)", {0, -1, -1}},
      {"INSERT INTO t VALUES (1, 'x', 3)", {0, 1, 2}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      Outcome outcome = analyze(c.text);
      const algebra::Insert& insert = insertOf(outcome);
      std::vector<const algebra::IU*> outputs = constructionOutputs(*insert.getInput());
      std::vector<const algebra::IU*> expected;
      // Turns the indexes into the IUs of this very plan, as each analysis creates its own; -1
      // becomes the null that readIUs gives for a constant.
      for (int read : c.reads) expected.push_back(read < 0 ? nullptr : outputs[read]);
      EXPECT_EQ(readIUs(insert.getValues()), expected);
      // The types stay in table order however the column list was arranged.
      EXPECT_EQ(valueTypes(insert), (std::vector<Type>{integerType, textType, bigintType}));
   }
}

TEST_F(InsertAnalysis, UntypedAndNullableValuesTakeTheColumnTypes) {
   // A NULL literal becomes NULL of the column type; a nullable value passes into a NOT NULL
   // column, whose violation is a matter of the row.
   Outcome outcome = analyze("INSERT INTO t (a, b, c) VALUES (NULL, NULL, 1)");
   const algebra::Insert& insert = insertOf(outcome);
   // Only a differs from its column's type: the value becomes nullable, as the NULL does not fail
   // the analysis. The 1 for c takes the nullable bigint of its column.
   EXPECT_EQ(valueTypes(insert), (std::vector<Type>{integerType.withNullable(true), textType, bigintType}));
   const auto& row = static_cast<const algebra::TableConstruction&>(*insert.getInput()).getRows().at(0);
   EXPECT_EQ(row[0]->getType(), integerType.withNullable(true));
   EXPECT_EQ(row[1]->getType(), textType);
}

TEST_F(InsertAnalysis, StringLiteralsAreReadAsValuesOfTheirColumnsType) {
   const Type jsonType(TypeTag::JSON, true);
   addTable(transaction, "s", {Column("state", jsonType), Column("n", integerType)});
   struct Case {
      const char* text;
      // Where the first row holds the state, and its text; empty for an error.
      size_t stateAt;
      // The expected text is compared byte for byte, so the spaces around "x" in the second case
      // have to survive. Cases with an error leave it empty and never read it.
      const char* state;
      const char* error;
   };
   const Case cases[] = {
      // The literal takes the column's type through its input, which keeps the text as written.
      {"INSERT INTO s VALUES ('{\"a\": [1, true, null]}', '7')", 0, "{\"a\": [1, true, null]}", ""},
      {"INSERT INTO s VALUES ('  \"x\"  ', 1), (NULL, '2')", 0, "  \"x\"  ", ""},
      {"INSERT INTO s (n, state) VALUES (1, '-0.5e3')", 1, "-0.5e3", ""},
      // Text that is no JSON, or no integer, fails as the type's input does.
      {"INSERT INTO s VALUES ('{\"a\":}', 1)", 0, "", "22P02 invalid JSON document"},
      {"INSERT INTO s VALUES ('not json', 1)", 0, "", "22P02 invalid JSON document"},
      {"INSERT INTO s VALUES ('{}', 'x')", 0, "", "22P02 invalid character in input string"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      Outcome outcome = analyze(c.text);
      ASSERT_EQ(outcome.error, c.error);
      // A non-empty error means the statement was refused, so there is no Insert to look at.
      if (*c.error) continue;
      const algebra::Insert& insert = insertOf(outcome);
      // Holds for the swapped list (n, state) too, since the Insert's values follow the table and
      // only the source's row follows the list.
      EXPECT_EQ(valueTypes(insert), (std::vector<Type>{jsonType, integerType}));
      const auto& row = static_cast<const algebra::TableConstruction&>(*insert.getInput()).getRows().at(0);
      const algebra::Expression& state = *row[c.stateAt];
      ASSERT_EQ(state.getKind(), algebra::ExpressionKind::Const);
      // The constant in the row is not NULL and so has the non-nullable type, while the Insert's
      // value above has the column's nullable one.
      EXPECT_EQ(state.getType(), Type(TypeTag::JSON, false));
      EXPECT_EQ(state.evaluate().getPayload(), c.state);
   }
}

TEST_F(InsertAnalysis, ConstantsThatConvertWithoutErrorTakeTheirColumnsType) {
   // The limits are chosen so that the cases fall on either side: three characters for v and c,
   // and three decimals for n, which turn 1.5 into 1.500.
   const Type smallintType(TypeTag::SmallInt, true), varcharType(TypeTag::Varchar, true, 3), charType(TypeTag::Char, true, 3),
      numericType(TypeTag::Numeric, true, 12, 3);
   addTable(transaction, "m", {Column("s", smallintType), Column("v", varcharType), Column("c", charType), Column("n", numericType)});
   // Numbers convert to text through the run time's conversion, which reads the current transaction.
   CurrentTransactionScope current(transaction);
   struct Case {
      const char* text;
      // Per column: the value's text once converted to the column's type; empty where the value
      // stays as written, for the conversion at the store.
      std::vector<std::string> converted;
   };
   // -32768 is the smallest smallint and converts, while 32768 is one above the largest. 'abcd'
   // and 1234 need four characters where three fit, so they stay as written, yet 1.5 in the same
   // row is still converted: each value is decided by itself.
   const Case cases[] = {
      // character(n) is compared without its padding, which is the output's matter.
      {"INSERT INTO m VALUES (1, 12, 5, 1.5)", {"1", "12", "5", "1.500"}},
      {"INSERT INTO m VALUES (-32768, 'abc', 'ab', 7)", {"-32768", "abc", "ab", "7.000"}},
      // Out of range or too long: the error is the store's.
      {"INSERT INTO m VALUES (32768, 'abcd', 1234, 1.5)", {"", "", "", "1.500"}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      Outcome outcome = analyzed(c.text);
      const algebra::Insert& insert = insertOf(outcome);
      // Checked for the unconverted values as well: the Insert's value has the column's type even
      // where the constant in the row keeps its own.
      EXPECT_EQ(valueTypes(insert), (std::vector<Type>{smallintType, varcharType, charType, numericType}));
      const auto& row = static_cast<const algebra::TableConstruction&>(*insert.getInput()).getRows().at(0);
      const Type columnTypes[] = {smallintType, varcharType, charType, numericType};
      for (size_t i = 0; i < row.size(); ++i) {
         SCOPED_TRACE(i);
         ASSERT_EQ(row[i]->getKind(), algebra::ExpressionKind::Const);
         if (c.converted[i].empty()) {
            // The constant's type is made nullable first, as the column types are; otherwise the
            // difference in nullability alone would satisfy the check and hide a conversion that
            // did take place.
            EXPECT_NE(row[i]->getType().withNullable(true), columnTypes[i]);
            continue;
         }
         // A converted constant is known not to be NULL, so it takes the column's type without its
         // nullability.
         EXPECT_EQ(row[i]->getType(), columnTypes[i].withNullable(false));
         std::string text = row[i]->evaluate().toString(nullptr);
         while (i == 2 && !text.empty() && text.back() == ' ') text.pop_back();
         EXPECT_EQ(text, c.converted[i]);
      }
   }
}

TEST_F(InsertAnalysis, ATextValueGoesIntoAJsonColumnThroughTheCast) {
   addTable(transaction, "s", {Column("state", Type(TypeTag::JSON, true))});
   Outcome outcome = analyze("INSERT INTO s VALUES ('{}'::text)");
   ASSERT_EQ(outcome.error, "");
   // The explicit ::text gives the literal a type, so it is not read as JSON the way an untyped
   // literal is; the conversion remains a Cast in the Insert's value.
   const algebra::Expression& value = *insertOf(outcome).getValues().at(0);
   ASSERT_EQ(value.getKind(), algebra::ExpressionKind::Cast);
   EXPECT_EQ(value.getType(), Type(TypeTag::JSON, true));
   // A type without a cast from text still refuses it.
   addTable(transaction, "d", {Column("day", Type(TypeTag::Date, true))});
   // The value here is a boolean, and the refusal names the target column rather than the types
   // involved.
   EXPECT_EQ(analyze("INSERT INTO d VALUES (true)").error, "42601 invalid data type for attribute 'day'");
}

TEST_F(InsertAnalysis, DefaultValuesInsertOneRowOfDefaults) {
   // x has neither a default nor NOT NULL and so becomes NULL, while y is NOT NULL and passes only
   // through its default.
   addTable(transaction, "d", {Column("x", textType), columnWithDefault("y", integerType, "42")});
   Outcome outcome = analyze("INSERT INTO d DEFAULT VALUES");
   const algebra::Insert& insert = insertOf(outcome);
   const algebra::Operator& source = *insert.getInput();
   ASSERT_EQ(source.getKind(), algebra::OperatorKind::TableConstruction);
   // The source is one row without columns: the row makes the Insert run once, and every value
   // comes from the Insert's own defaults.
   EXPECT_TRUE(constructionOutputs(source).empty());
   EXPECT_EQ(static_cast<const algebra::TableConstruction&>(source).getRows().size(), 1u);
   ASSERT_EQ(insert.getValues().size(), 2u);
   EXPECT_TRUE(insert.getValues()[0]->evaluate().isNull());
   EXPECT_EQ(insert.getValues()[1]->evaluate().getIntegerValue(integerType), 42);
}

TEST_F(InsertAnalysis, BulkSetsTheInsertsFlag) {
   // The outcome is a temporary that lives until the end of the full expression, so the flag has
   // to be read within it.
   EXPECT_TRUE(insertOf(analyze("INSERT BULK INTO t VALUES (1)")).getBulkInsert());
}

TEST_F(InsertAnalysis, ReturningReadsTheInsertedValues) {
   Outcome outcome = analyze("INSERT INTO t (a) VALUES (1) RETURNING *, c AS x");
   ASSERT_EQ(outcome.error, "");
   const CompiledStatementContext& context = *outcome.analyzed.context;
   EXPECT_EQ(context.producesRows, 1);
   // The star expands to the three table columns under their own names, and c follows once more
   // under its alias, which is why the third output is expected twice below.
   EXPECT_EQ(context.resultColumnNames, (std::vector<std::string>{"a", "b", "c", "x"}));
   const algebra::ExecutionTarget& plan = *outcome.analyzed.plan;
   EXPECT_TRUE(plan.getProducesRows());
   const algebra::Operator* op = plan.getInput();
   // Skips the Maps that RETURNING may place above the Insert. The assertion inside stops the test
   // at any other operator before it is cast to a Map.
   while (op->getKind() != algebra::OperatorKind::Insert) {
      ASSERT_EQ(op->getKind(), algebra::OperatorKind::Map);
      op = static_cast<const algebra::Map&>(*op).getInput();
   }
   const auto& insert = static_cast<const algebra::Insert&>(*op);
   // The unmentioned column is returned as inserted, that is with its default.
   EXPECT_EQ(readIUs(plan.getOutputs()),
      (std::vector<const algebra::IU*>{insert.getOutputs()[0].get(), insert.getOutputs()[1].get(), insert.getOutputs()[2].get(),
         insert.getOutputs()[2].get()}));
   EXPECT_EQ(insert.getOutputs()[2]->getType(), bigintType);
}

TEST_F(InsertAnalysis, RefusalsNameTheirStateAndReason) {
   // The broken default of y does not disturb adding the table; the case that omits y is the one
   // that meets it.
   addTable(transaction, "n", {Column("x", integerType), columnWithDefault("y", integerType, "1 +")});
   addView(transaction, "v");
   struct Case {
      const char* text;
      const char* error;
   };
   // The cases also fix which check speaks. A surplus DEFAULT has no column to take a default from
   // and is refused as such, not as a wrong number of attributes. The CTE w is refused for its
   // column count although the INSERT never reads it.
   const Case cases[] = {
      {"INSERT INTO missing VALUES (1)", "42P01 table \"missing\" does not exist"},
      {"INSERT INTO db.public.missing VALUES (1)", "42P01 table \"db\".\"public\".\"missing\" does not exist"},
      {"INSERT INTO nowhere.t VALUES (1)", "42P01 table \"nowhere\".\"t\" does not exist"},
      {"INSERT INTO v VALUES (1)", "55000 cannot insert into \"v\" since it is not a table"},
      {"INSERT INTO pg_stat_activity VALUES (1)", "42601 cannot modify system table \"pg_stat_activity\""},
      {"INSERT INTO t (a, zz) VALUES (1, 2)", "42601 unknown column 'zz'"},
      {"INSERT INTO t (a, b, a) VALUES (1, 'x', 2)", "42601 duplicate reference to 'a'"},
      {"INSERT INTO t (a[1]) VALUES (1)", "42601 invalid target column after 'a'"},
      {"INSERT INTO t (a) VALUES (1, 2)", "42601 wrong number of attributes in insert statement"},
      {"INSERT INTO t (a, b) VALUES (1)", "42601 wrong number of attributes in insert statement"},
      {"INSERT INTO t VALUES (1, 'x', 3, 4)", "42601 wrong number of attributes in insert statement"},
      {"INSERT INTO t (b) VALUES ('x')", "42601 attribute 'a' must be specified in insert statement"},
      {"INSERT INTO t DEFAULT VALUES", "42601 attribute 'a' must be specified in insert statement"},
      {"INSERT INTO t (a) VALUES ('2020-01-01'::date)", "42601 invalid data type for attribute 'a'"},
      {"INSERT INTO t (a) VALUES (1, DEFAULT)", "42601 No 'DEFAULT' available for this column"},
      {"INSERT INTO n (x) VALUES (1)", "42601 invalid expression in default value for column `y`: parsing failed"},
      {"WITH w(a, b) AS (SELECT 1) INSERT INTO t VALUES (1)", "42P10 CTE \"w\" has 1 columns available but 2 columns specified"},
      // The table is checked before the WITH clause is looked at.
      {"WITH w AS (SELECT 1) INSERT INTO missing VALUES (1)", "42P01 table \"missing\" does not exist"},
      {"WITH w AS (SELECT 1) INSERT INTO t (zz) VALUES (1)", "42601 unknown column 'zz'"},
   };
   for (const Case& c : cases) EXPECT_EQ(analyze(c.text).error, c.error) << c.text;
}

TEST_F(InsertAnalysis, TheTablesForeignKeysReferToAreRecordedUnlessAssumed) {
   SchemaObjectId enforced = addTable(transaction, "p", {Column("k", integerType)});
   SchemaObjectId assumed = addTable(transaction, "q", {Column("k", integerType)});
   auto& keys = catalog().getRelations()[table].foreignKeys;
   // The two keys differ only in the flag, false for the enforced one and true for the assumed
   // one, and in the table they refer to.
   keys.push_back({0, false, {0}, enforced});
   keys.push_back({0, true, {0}, assumed});
   Outcome outcome = analyze("INSERT INTO t VALUES (1)");
   ASSERT_EQ(outcome.error, "");
   const auto& referenced = outcome.analyzed.context->referencedObjects;
   EXPECT_TRUE(referenced.contains({&catalog(), enforced, SchemaEntryKind::Table}));
   EXPECT_FALSE(referenced.contains({&catalog(), assumed, SchemaEntryKind::Table}));
   // For a table behind a foreign key only the table itself is expected, not a dependency on its
   // data as for the target.
   EXPECT_FALSE(outcome.analyzed.context->indirectDependencies.contains({&catalog(), enforced, SchemaEntryKind::TableData}));
}

TEST_F(InsertAnalysis, InsertingNeedsTheInsertPrivilege) {
   // The fixture has already added t when the role changes, so bob starts without a grant on it.
   uint32_t bob = actAsNewRole("bob");
   struct Case {
      std::vector<RolePermissions> grants;
      const char* error;
   };
   // The permission 2 alone is refused and 1 alone suffices; 3 contains the bits of both, so it
   // admits bob through role 0.
   const Case cases[] = {
      {{}, "42501 permission denied to insert into \"t\""},
      {{{bob, 2}}, "42501 permission denied to insert into \"t\""},
      {{{bob, 1}}, ""},
      // Role 0 stands for every role.
      {{{0, 3}}, ""},
   };
   for (const Case& c : cases) {
      // The grants are changed in the catalog between analyses, and each analysis has to see the
      // current ones.
      setGrants(catalog().getRelations()[table], c.grants);
      EXPECT_EQ(analyze("INSERT INTO t VALUES (1)").error, c.error);
   }
}

// The IUs a tree defines anywhere: the scan's columns and what a Map over it computes; the set keeps
// what it held.
TEST_F(InsertAnalysis, TheProducedIUsOfATreeAreThoseOfEveryOperator) {
   auto scan = std::make_unique<algebra::TableScan>(&transaction, &catalog(), table, "t", std::vector<std::string>{"a", "b"},
      std::vector<Type>{integerType, textType});
   // The pointers are collected before the scan is moved into the tree. They stay valid because
   // each IU is held by its own pointer, so the move does not relocate it.
   std::vector<const algebra::IU*> expected{scan->getValues()[0].iu.get(), scan->getValues()[1].iu.get()};
   std::vector<algebra::Map::Column> computed;
   computed.push_back({std::make_unique<algebra::IU>(integerType), std::make_unique<algebra::IURef>(scan->getValues()[0].iu.get())});
   expected.push_back(computed.back().iu.get());
   // The Temp on top puts the Map one level and the scan two levels down, so the walk has to
   // descend to find any expected IU.
   algebra::Temp tree(std::make_unique<algebra::Map>(std::move(scan), std::move(computed)));
   algebra::IU earlier(integerType);
   algebra::IUSet produced;
   // An IU that belongs to no operator of the tree, put in beforehand to show that the walk adds
   // to the set instead of replacing its content.
   produced.insert(&earlier);
   collectProducedIndirectly(produced, tree);
   EXPECT_TRUE(produced.contains(&earlier));
   for (const algebra::IU* iu : expected) EXPECT_TRUE(produced.contains(iu));
   // The scan's hidden columns come along; walking again adds nothing.
   const uint64_t size = produced.size();
   // Three expected IUs and the earlier one make at least four; the check is a lower bound because
   // the scan's hidden columns are counted too.
   EXPECT_GE(size, expected.size() + 1);
   collectProducedIndirectly(produced, tree);
   EXPECT_EQ(produced.size(), size);
   algebra::IU outside(integerType);
   EXPECT_FALSE(produced.contains(&outside));
}

TEST_F(InsertAnalysis, ASourceThatReadsTheTargetIsMaterialised) {
   SchemaObjectId other = addTable(transaction, "u", {Column("a", integerType)});
   struct Case {
      const char* text;
      bool materialised;
   };
   // Reading t while inserting into it could let the scan meet rows the same statement has just
   // added, so the source is stored in a Temp first. Reading u carries no such risk.
   const Case cases[] = {{"INSERT INTO t SELECT * FROM t", true}, {"INSERT INTO t SELECT a FROM u", false}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      Outcome outcome = analyze(c.text);
      const algebra::Insert& insert = insertOf(outcome);
      EXPECT_EQ(insert.getInput()->getKind() == algebra::OperatorKind::Temp, c.materialised);
      // Both sources supply fewer checks than columns only in the case of u, whose single column
      // fills a while b and c come from their defaults.
      EXPECT_EQ(valueTypes(insert), (std::vector<Type>{integerType, textType, bigintType}));
   }
   auto scan = std::make_unique<algebra::TableScan>(&transaction, &catalog(), table, "t", std::vector<std::string>{"a"},
      std::vector<Type>{integerType});
   algebra::Temp tree(std::move(scan));
   // The scan lies below the Temp, so the search has to look through the tree and not just at its
   // root.
   EXPECT_TRUE(accessesRelation(tree, {&catalog(), table}));
   EXPECT_FALSE(accessesRelation(tree, {&catalog(), other}));
   // The same id under the built-in system schema is another relation, so the comparison has to
   // include the schema.
   EXPECT_FALSE(accessesRelation(*tree.getInput(), {&Schema::getBuiltinSystemSchema(), table}));
}

}
}
