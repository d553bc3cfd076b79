// Tests of semantic analysis of constant queries: which statements it takes, the plans and result
// columns of SELECT without FROM and of VALUES lists, literal and cast typing, type names, and the refused forms.
#include "cts/semana/SemanticAnalysis.hpp"

#include "test/cts/semana/AnalysisTestSupport.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/rewrite/Optimizer.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLGrammar.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

// What the two classifiers must answer for one statement. Both flags are false for a statement
// that belongs to neither group, and no case sets both.
struct KindCase {
   const char* text;
   bool query;
   bool dataModification;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of KindCase. A failure then shows the statement instead of the raw bytes of the struct.
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.text; }

class StatementKinds : public testing::TestWithParam<KindCase> {};

// Both predicates look at the parse tree alone, so the tables named in the cases need not exist.
TEST_P(StatementKinds, DecideWhichStatementsAreAnalysed) {
   test::ParsedStatement parsed(GetParam().text);
   EXPECT_EQ(SemanticAnalysis::isQuery(parsed.tree()), GetParam().query);
   EXPECT_EQ(SemanticAnalysis::isDataModification(parsed.tree()), GetParam().dataModification);
}

// SELECT INTO is in neither group, even when the INTO sits in parentheses below an outer ORDER BY.
// EXPLAIN and SHOW count as queries, and TRUNCATE and COPY count as data modification along with
// INSERT, UPDATE and DELETE.
INSTANTIATE_TEST_SUITE_P(SemanticAnalysis, StatementKinds,
   testing::Values(KindCase{"SELECT 1", true, false}, KindCase{"SELECT 1 INTO x", false, false},
      KindCase{"(SELECT 1 INTO x) ORDER BY 1", false, false}, KindCase{"SELECT 1 ORDER BY 1", true, false},
      KindCase{"VALUES (1)", true, false}, KindCase{"EXPLAIN SELECT 1", true, false}, KindCase{"SHOW ALL", true, false},
      KindCase{"SELECT 1 UNION SELECT 2", true, false}, KindCase{"CREATE TABLE t (a integer)", false, false},
      KindCase{"PREPARE p AS SELECT 1", false, false}, KindCase{"EXECUTE p", false, false}, KindCase{"BEGIN", false, false},
      KindCase{"INSERT INTO t VALUES (1)", false, true}, KindCase{"DELETE FROM t", false, true},
      KindCase{"UPDATE t SET a = 1", false, true}, KindCase{"TRUNCATE t", false, true}, KindCase{"COPY t TO STDOUT", false, true}));

// A statement outside both groups is no error: the message stays empty and both the plan and the
// context are null, so a caller has to test for the pair before using it.
TEST(SemanticAnalysis, OtherStatementsGiveTheEmptyPair) {
   for (const char* text : {"CREATE TABLE t (a integer)", "SELECT 1 INTO x", "BEGIN", "PREPARE p AS SELECT 1"}) {
      Outcome outcome = analyze(text);
      EXPECT_EQ(outcome.error, "") << text;
      EXPECT_FALSE(outcome.analyzed.plan) << text;
      EXPECT_FALSE(outcome.analyzed.context) << text;
   }
}

TEST(SemanticAnalysis, ASelectOfConstantsIsOneRowWithNamedTypedColumns) {
   Outcome outcome = analyze("SELECT 1, 'a' AS b, NULL, true");
   ASSERT_EQ(outcome.error, "");
   // This has to be fatal, since the lines below dereference the context and the plan.
   ASSERT_TRUE(outcome.analyzed.plan);
   const CompiledStatementContext& context = *outcome.analyzed.context;
   EXPECT_EQ(context.statementKind, CompiledStatementContext::Query);
   EXPECT_EQ(context.producesRows, 1);
   EXPECT_EQ(context.resultColumnNames, (std::vector<std::string>{"?column?", "b", "?column?", "?column?"}));
   // None of the columns comes from a table, yet the origins and the collations still hold one
   // default entry for each of the four columns.
   EXPECT_EQ(context.resultColumnOrigins, std::vector<ColumnReference>(4, ColumnReference::none()));
   EXPECT_EQ(context.resultColumnCollations, std::vector<CollateInfo>(4));
   EXPECT_TRUE(context.parameterTypes.empty());
   auto& plan = outcome.analyzed.plan;
   EXPECT_TRUE(plan->getProducesRows());
   // The names are held twice, in the plan and in the context, and have to agree.
   EXPECT_EQ(plan->getOutputNames(), context.resultColumnNames);
   std::vector<Type> types;
   for (const auto& output : plan->getOutputs()) types.push_back(output->getType());
   // The literals are not nullable. The bare NULL has nothing to take a type from, so it stays
   // Unknown and nullable instead of defaulting to text.
   EXPECT_EQ(types, (std::vector<Type>{Type(TypeTag::Integer, false), Type(TypeTag::Varchar, false), Type(TypeTag::Unknown, true),
                       Type(TypeTag::Bool, false)}));
   std::vector<SqlValue> row = constantRow(plan);
   // The size is asserted first because the checks below index the row without bounds checks.
   ASSERT_EQ(row.size(), 4u);
   EXPECT_EQ(row[0].toString(nullptr), "1");
   EXPECT_EQ(row[1].toString(nullptr), "a");
   EXPECT_TRUE(row[2].isNull());
   EXPECT_EQ(row[3].toString(nullptr), "t");
}

// With no FROM there is nothing for the star to expand to, so it is accepted and gives the same
// empty column list as a SELECT with no list at all.
TEST(SemanticAnalysis, AnEmptySelectListAndABareStarWithoutFromGiveNoColumns) {
   for (const char* text : {"SELECT", "SELECT *"}) {
      Outcome outcome = analyze(text);
      ASSERT_EQ(outcome.error, "") << text;
      EXPECT_TRUE(outcome.analyzed.context->resultColumnNames.empty()) << text;
      EXPECT_TRUE(constantRow(outcome.analyzed.plan).empty()) << text;
   }
}

// One select item with the type and value it must give. The text is optional so that an expected
// NULL stays distinct from an expected empty string.
struct ConstantCase {
   const char* expression;
   Type type;
   // The value's text; none for NULL.
   std::optional<std::string> text;
};

void PrintTo(const ConstantCase& c, std::ostream* out) { *out << c.expression; }

class Constants : public testing::TestWithParam<ConstantCase> {};

TEST_P(Constants, TakeTheirTypeAndValue) {
   // The expression is pasted into the statement as it stands, so it must be a single select item:
   // a top-level comma would give two outputs and stop the test at the size check.
   Outcome outcome = analyze(std::string("SELECT ") + GetParam().expression);
   ASSERT_EQ(outcome.error, "");
   auto& plan = outcome.analyzed.plan;
   ASSERT_EQ(plan->getOutputs().size(), 1u);
   // The comparison covers nullability and modifiers too, so integer() and integer(true) are
   // different expectations.
   EXPECT_EQ(plan->getOutputs()[0]->getType(), GetParam().type);
   std::vector<SqlValue> row = constantRow(plan);
   ASSERT_EQ(row.size(), 1u);
   if (GetParam().text)
      EXPECT_EQ(row[0].toString(nullptr), *GetParam().text);
   else
      EXPECT_TRUE(row[0].isNull());
}

// Puts nullability last with a default, while the Type constructor takes it before precision and
// scale.
constexpr Type numeric(uint32_t precision, uint16_t scale, bool nullable = false) {
   return Type(TypeTag::Numeric, nullable, precision, scale);
}

// A literal takes the smallest fitting type: 2147483647 is an integer, one more is a bigint, but
// -2147483648 is an integer again because the sign counts with the digits. Leading zeros are
// ignored, so 007.50 has precision 3 and scale 2. With 18 digits a decimal is still numeric, with
// 19 it becomes a double. An exponent shifts the scale: 1.50E+1 has digits 150 and scale 2 - 1 =
// 1, giving 15.0, while -.5e-2 has scale 1 + 2 = 3 and its precision is raised from 1 to 3 to
// match.
INSTANTIATE_TEST_SUITE_P(SemanticAnalysis, Constants,
   testing::Values(ConstantCase{"2147483647", integer(), "2147483647"}, ConstantCase{"2147483648", bigint(), "2147483648"},
      ConstantCase{"9223372036854775807", bigint(), "9223372036854775807"},
      ConstantCase{"000000000000000000000042", integer(), "42"}, ConstantCase{"-2147483648", integer(), "-2147483648"},
      ConstantCase{"-2147483649", bigint(), "-2147483649"}, ConstantCase{"-9223372036854775808", bigint(), "-9223372036854775808"},
      ConstantCase{"-(-5)", integer(), "5"}, ConstantCase{"+7", integer(), "7"}, ConstantCase{"1.5", numeric(2, 1), "1.5"},
      ConstantCase{".5", numeric(1, 1), "0.5"}, ConstantCase{"007.50", numeric(3, 2), "7.50"}, ConstantCase{"5.", numeric(1, 0), "5"},
      ConstantCase{"123456789012.123456", numeric(18, 6), "123456789012.123456"},
      ConstantCase{"1234567890123.123456", Type(TypeTag::Double, false), "1234567890123.1235"},
      ConstantCase{"1e3", Type(TypeTag::Double, false), "1000"}, ConstantCase{"1.5E-2", Type(TypeTag::Double, false), "0.015"},
      ConstantCase{"'it''s'", Type(TypeTag::Varchar, false), "it's"}, ConstantCase{"false", Type(TypeTag::Bool, false), "f"},
      ConstantCase{"NULL::integer", integer(true), std::nullopt}, ConstantCase{"CAST(NULL AS numeric(10,2))", numeric(10, 2, true), std::nullopt},
      ConstantCase{"'42'::integer", integer(), "42"}, ConstantCase{"CAST('x' AS integer OR NULL)", integer(true), std::nullopt},
      ConstantCase{"7::bigint", bigint(), "7"},
      ConstantCase{"1::integer", integer(), "1"}, ConstantCase{"'2.50'::decimal(5,2)", numeric(5, 2), "2.50"},
      // A plain NUMERIC keeps the digits of a text with an exponent and of a double constant.
      ConstantCase{"'15e-1'::numeric", numeric(2, 1), "1.5"}, ConstantCase{"'1.50E+1'::numeric", numeric(3, 1), "15.0"},
      ConstantCase{"' -.5e-2 '::numeric", numeric(3, 3), "-0.005"}, ConstantCase{"'7e2'::numeric", numeric(3, 0), "700"},
      ConstantCase{"1.5::float8::numeric", numeric(2, 1), "1.5"}, ConstantCase{"0.1::float8::numeric", numeric(1, 1), "0.1"},
      ConstantCase{"'ab'::char(3)", Type(TypeTag::Char, false, 3), "ab "},
      ConstantCase{"'ab'::varchar(16001)", Type(TypeTag::Varchar, false), "ab"},
      ConstantCase{"CHAR 'abc'", Type(TypeTag::Char, true, 3), "abc"}, ConstantCase{"'t'::pg_catalog.bool", Type(TypeTag::Bool, false), "t"},
      ConstantCase{"(((3)))", integer(), "3"}, ConstantCase{"-1.5", numeric(2, 1), "-1.5"}, ConstantCase{"+1.5", numeric(2, 1), "1.5"},
      ConstantCase{"-(2.5e1)", Type(TypeTag::Double, false), "-25"}, ConstantCase{"-(7::bigint)", bigint(), "-7"},
      ConstantCase{"-(1 + 2)", integer(), "-3"}, ConstantCase{"- - (2 * 3)", integer(), "6"}, 
      ConstantCase{"NOT true", Type(TypeTag::Bool, false), "f"}, ConstantCase{"NOT NOT false", Type(TypeTag::Bool, false), "f"},
      ConstantCase{"NOT NULL", Type(TypeTag::Bool, true), std::nullopt}, ConstantCase{"-NULL", integer(true), std::nullopt},
      ConstantCase{"NULL IS NULL", Type(TypeTag::Bool, false), "t"}, ConstantCase{"NULL IS NOT NULL", Type(TypeTag::Bool, false), "f"},
      ConstantCase{"1 IS NULL", Type(TypeTag::Bool, false), "f"}, ConstantCase{"'a' IS NOT NULL", Type(TypeTag::Bool, false), "t"},
      ConstantCase{"CAST('x' AS integer OR NULL) IS NULL", Type(TypeTag::Bool, false), "t"},
      ConstantCase{"date '2020-01-02'", Type(TypeTag::Date, false), "2020-01-02"},
      ConstantCase{"pg_catalog.int4 '12'", integer(), "12"}, ConstantCase{"varchar(2) 'ab'", Type(TypeTag::Varchar, true, 2), "ab"}));

// A select list and the column names it must give, in order. The list may hold several items,
// unlike the expression of a ConstantCase.
struct NameCase {
   const char* selectList;
   std::vector<std::string> names;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.selectList; }

class ColumnNames : public testing::TestWithParam<NameCase> {};

// The names are read from the context, so the test covers naming alone and looks at neither types
// nor values.
TEST_P(ColumnNames, ComeFromAliasesOrTheValuesShape) {
   Outcome outcome = analyze(std::string("SELECT ") + GetParam().selectList);
   ASSERT_EQ(outcome.error, "");
   EXPECT_EQ(outcome.analyzed.context->resultColumnNames, GetParam().names);
}

// An alias wins over any derived name, and equal aliases are both kept. A cast without an alias is
// named after the internal type name, so CAST(1 AS int) gives int4. Plain constants and operators
// give "?column?", while CASE and COALESCE give their keyword in lower case.
INSTANTIATE_TEST_SUITE_P(SemanticAnalysis, ColumnNames,
   testing::Values(NameCase{"1, 2 AS two, 'x'", {"?column?", "two", "?column?"}}, NameCase{"CAST(1 AS int), 2::text", {"int4", "text"}},
      NameCase{"CASE WHEN true THEN 1 END, COALESCE(1, 2), -1, 1 + 1", {"case", "coalesce", "?column?", "?column?"}},
      // The special forms as PostgreSQL 15 names them.
      NameCase{"CURRENT_DATE, CURRENT_TIMESTAMP, CURRENT_USER, EXTRACT(YEAR FROM DATE '2020-01-02')",
               {"current_date", "current_timestamp", "current_user", "extract"}},
      NameCase{"(1) AS \"Quoted Name\", 5 AS a", {"Quoted Name", "a"}}, NameCase{"1 AS x, 2 AS x", {"x", "x"}},
      // A scalar subquery is named after its column as analysed, a star's too; its "?column?" outweighs a cast's type.
      NameCase{"(SELECT * FROM (SELECT 1 AS k) s), (SELECT 1)::int, (SELECT (SELECT 2 AS m))::text", {"k", "?column?", "m"}}));

// A statement and its whole expected error: the five-character SQLSTATE, a space and the message.
// The comparison is exact, so rewording a message in the analysis breaks its case here.
struct ErrorCase {
   const char* text;
   const char* error;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.text; }

class Refusals : public testing::TestWithParam<ErrorCase> {};

// A refused statement must also leave the plan empty, so that no half-built tree reaches a caller
// along with the error.
TEST_P(Refusals, NameTheirStateAndReason) {
   Outcome outcome = analyze(GetParam().text);
   EXPECT_EQ(outcome.error, GetParam().error);
   EXPECT_FALSE(outcome.analyzed.plan);
}

// Several cases sit just past a limit. 9223372036854775808 is one above the largest bigint and
// overflows, although the same digits behind a minus sign are accepted. Parameter 32768 is one
// above the highest number allowed. For numeric(19) the message reads '19,0' because an omitted
// scale counts as 0. Statements that name a table stop at the absent session with 3F000, before
// the table itself is looked up. State 0A000 marks forms that parse but are not implemented, and
// 42601 covers most of the semantic errors.
INSTANTIATE_TEST_SUITE_P(SemanticAnalysis, Refusals,
   testing::Values(ErrorCase{"SELECT 9223372036854775808", "22003 numeric overflow"},
      ErrorCase{"SELECT 123456789012345678901", "22003 numeric overflow"},
      ErrorCase{"SELECT 1 FROM t", "3F000 no session to resolve names in"}, ErrorCase{"SELECT x", "42601 unknown column 'x'"},
      ErrorCase{"SELECT 1 && 2", "42601 unknown operator '&&'"}, ErrorCase{"SELECT 1 WHERE 1", "42601 boolean expression requires as argument for where"},
      ErrorCase{"SELECT DISTINCT 1 ORDER BY 0", "42601 invalid column number in order-by"}, ErrorCase{"SELECT 1 ORDER BY 2", "42601 invalid column number in order-by"},
      // An output name stands for its column only written alone.
      ErrorCase{"SELECT 1 AS k ORDER BY k + 1", "42601 unknown column 'k'"}, ErrorCase{"SELECT DISTINCT ON (-k) 1 AS k", "42601 unknown column 'k'"},
      ErrorCase{"SELECT 1 LIMIT -1", "42601 the limit clause must not be negative"}, ErrorCase{"WITH w AS (SELECT 1), w AS (SELECT 2) SELECT 2", "42712 duplicate view definition \"w\""},
      ErrorCase{"SELECT 1, 2 UNION SELECT 3", "42601 set operations require an identical schema on both sides"}, ErrorCase{"VALUES (1, 2), (3)", "42601 'values' elements must have identical number of columns"},
      ErrorCase{"VALUES (1), (DEFAULT)", "42601 DEFAULT can only appear in a VALUES list within INSERT"},
      ErrorCase{"VALUES (1), (true)", "42601 'values' elements must have identical types"},
      ErrorCase{"UPDATE t SET a = 1", "3F000 no session to resolve names in"}, ErrorCase{"SELECT $0", "42601 invalid parameter '$0', the first parameter is $1"},
      ErrorCase{"SELECT $32768", "42601 invalid parameter '$32768', at most 32767 parameters allowed"},
      // A parameter is subscripted once its type is known.
      ErrorCase{"SELECT $1[2]", "42601 unable to deduce parameter type, use '$x::<type>' to specify the type"},
      ErrorCase{"SELECT ARRAY[ARRAY[1], ARRAY[2]]", "0A000 multi-dimensional ARRAY constructor not implemented yet"},
      ErrorCase{"SELECT +'a'", "42601 '+' requires a numerical argument"}, ErrorCase{"SELECT -true", "42601 '-' requires a numerical argument"},
      ErrorCase{"SELECT NOT 1", "42601 'not' requires a boolean argument"}, ErrorCase{"SELECT (SELECT 1, 2)", "42601 subquery expressions must produce a single value"},
      ErrorCase{"SELECT t.*", "42601 unknown table 't'"},
      ErrorCase{"SELECT 1 FOR UPDATE", "0A000 locking options not implemented yet"},
      ErrorCase{"SELECT ROW(1, 2)", "0A000 ROW construction not implemented yet"},
      ErrorCase{"SELECT B'1010'", "0A000 bit strings not implemented yet"},
      ErrorCase{"SELECT t.*.x", "42601 improper use of '*'"},
      ErrorCase{"SELECT 1::numeric(19)", "42601 invalid NUMERIC modifiers '19,0'. Precision must be between 1 and 18. Scale must be >=0."},
      ErrorCase{"SELECT 1::numeric(5,6)", "42601 invalid NUMERIC modifiers '5,6'. Precision must be greater than or equal to scale."},
      ErrorCase{"SELECT 1::numeric(1,2,3)", "42601 NUMERIC may have at most two length modifiers"},
      ErrorCase{"SELECT 'a'::char(0)", "42601 length for type char must be at least 1"},
      ErrorCase{"SELECT 1::date(3)", "42601 invalid type modifier"}, ErrorCase{"SELECT 1::no_such_type", "42704 type \"no_such_type\" does not exist"},
      ErrorCase{"SELECT 1::time with time zone", "0A000 WITH TIME ZONE not implemented yet"},
      ErrorCase{"SELECT 1::bit(3)", "0A000 BIT data type not implemented yet"},
      ErrorCase{"SELECT true::date", "42601 invalid cast"}, ErrorCase{"SELECT TIMESTAMP 'x'", "22P02 Invalid string token in timestamp literal 'x'"},
      ErrorCase{"SELECT date '2020-13-01'", "22P02 invalid timestamp literal '2020-13-01': Overflowing Date Unit. Parsed with lenient date style MDY."},
      ErrorCase{"SELECT INTERVAL '1 fortnight'", "22P02 invalid interval literal '1 fortnight'"},
      ErrorCase{"SELECT int4(1.5) 'x'", "42601 invalid type modifier"},
      ErrorCase{"SELECT nosuchtype(1 ORDER BY 1) 'x'", "42601 type modifier cannot have ORDER BY"},
      ErrorCase{"SELECT nosuchtype 'x'", "42704 type \"nosuchtype\" does not exist"}));

TEST(SemanticAnalysis, AValuesListTypesItsColumnsAndNamesThemByPosition) {
   struct Case {
      const char* text;
      std::vector<Type> types;
      size_t rows;
   };
   // Each case gives the column types after all rows are combined, then the row count. In the
   // first, column 1 holds 1 and 2 and stays non-null, while the NULL in row 2 makes column 2
   // nullable.
   const Case cases[] = {
      {"VALUES (1, 'a'), (2, NULL)", {Type(TypeTag::Integer, false), Type(TypeTag::Varchar, true)}, 2},
      // An untyped NULL takes the type of a later typed value.
      {"VALUES (NULL), (1), (2)", {Type(TypeTag::Integer, true)}, 3},
      {"VALUES (NULL), (NULL)", {Type(TypeTag::Unknown, true)}, 2},
      {"VALUES (true)", {Type(TypeTag::Bool, false)}, 1},
      // Values of different types take their common type, nullable when any value is.
      {"VALUES (1), (10000000000)", {Type(TypeTag::BigInt, false)}, 2},
      {"VALUES (1, 'a'), (NULL::bigint, 'bc')", {Type(TypeTag::BigInt, true), Type(TypeTag::Varchar, false)}, 2},
   };
   for (const Case& c : cases) {
      // Adds the statement to each failure message in this iteration, since the loop runs all
      // cases in one test. A failed ASSERT still ends the whole test, leaving the later cases
      // unrun.
      SCOPED_TRACE(c.text);
      Outcome outcome = analyze(c.text);
      ASSERT_EQ(outcome.error, "");
      const auto& plan = *outcome.analyzed.plan;
      std::vector<std::string> names;
      // Columns are named by their position counted from 1, so a list with two columns gives "1"
      // and "2".
      for (size_t i = 1; i <= c.types.size(); ++i) names.push_back(std::to_string(i));
      EXPECT_EQ(outcome.analyzed.context->resultColumnNames, names);
      std::vector<Type> types;
      for (const auto& output : plan.getOutputs()) types.push_back(output->getType());
      EXPECT_EQ(types, c.types);
      // The plan's input has to be the table construction itself. The kind is asserted because the
      // cast on the next line does not check it.
      ASSERT_EQ(plan.getInput()->getKind(), algebra::OperatorKind::TableConstruction);
      EXPECT_EQ(static_cast<const algebra::TableConstruction&>(*plan.getInput()).getRows().size(), c.rows);
   }
}

TEST(SemanticAnalysis, ErrorsPointAtTheirNode) {
   Outcome outcome = analyze("SELECT 1, x");
   EXPECT_EQ(outcome.error, "42601 unknown column 'x'");
   // Positions count characters from 1: "SELECT " fills 1 to 7, the constant is at 8, the comma at
   // 9, the space at 10 and the x at 11. The error therefore points at the failing column and not
   // at the start of the statement.
   EXPECT_EQ(outcome.position, 11u);
}

TEST(SemanticAnalysis, TypeNamesAreNullableAndTakeSetofOnlyWhereAsked) {
   // PREPARE serves only as a way to get type name nodes from the parser. The statement itself is
   // never analysed, and the nodes belong to parsed, which has to stay alive while they are used.
   test::ParsedStatement parsed("PREPARE p (integer[], SETOF text) AS SELECT 1");
   const sqlparser::Node* list = parsed.tree().child(astql::Prepare::argtypes);
   ASSERT_TRUE(list);
   const sqlparser::Node* array = list->child(astql::ListEntry::head);
   // The list is linked: head holds an entry and tail the rest of the list, so the second type is
   // the head of the tail.
   const sqlparser::Node* setOf = list->child(astql::ListEntry::tail)->child(astql::ListEntry::head);
   SemanticAnalysis analysis(nullptr, {});
   // Starts as true so that the first call has to write false. Starting from false would not show
   // whether a plain type clears the flag.
   bool flag = true;
   // An array type has the tag of its element type with the lowest bit set, hence Integer | 1. The
   // result is nullable, as a type name says nothing about NULLs.
   EXPECT_EQ(analysis.analyzeTypeName(*array, 0, &flag), Type(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Integer) | 1), true));
   EXPECT_FALSE(flag);
   // SETOF is reported through the flag alone: the returned type is that of one element, here text
   // as a Varchar without a length.
   EXPECT_EQ(analysis.analyzeTypeName(*setOf, 0, &flag), Type(TypeTag::Varchar, true));
   EXPECT_TRUE(flag);
   try {
      // A null flag pointer means that the caller cannot take a set, so the same node that was
      // accepted above must now throw.
      analysis.analyzeTypeName(*setOf, 0, nullptr);
      // Reached only when nothing was thrown. The exception is caught by hand because both its
      // state and its message are checked, which EXPECT_THROW would not allow.
      ADD_FAILURE() << "SETOF accepted";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "42601");
      EXPECT_STREQ(error.message.original(), "SETOF not allowed here");
   }
}

}
}
