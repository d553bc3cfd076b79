// Tests of expression analysis: the algebra node, type and value of operators, comparisons,
// BETWEEN, IN, the conditional shorthands and the IS tests, and the refusals with their states.
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionKind.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "test/cts/semana/AnalysisTestSupport.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace norda {
namespace {

using algebra::ExpressionKind;

// Analyses short SQL texts and checks the tree, type, value or error that comes out, without any
// table. Cases that succeed share one parameterized body, which expects a plan with one output
// above a Map, takes the Map's single value and evaluates it. Cases that are refused share a
// second body, which compares state and message and expects no plan. The plain tests further down
// loop over tables of their own for errors raised at evaluation, deduced parameter types, error
// positions and nesting depth.
struct ExpressionCase {
   // The text that follows SELECT, so it must form exactly one output column.
   const char* expression;
   // The analysed node, before any optimization.
   ExpressionKind kind;
   // Compared as a whole, nullability included: integer() and integer(true) are different
   // expectations even where the value is the same.
   Type type;
   // The folded value's text; none for NULL.
   std::optional<std::string> value;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the case type. Without it a failing case would be listed as the raw bytes of the struct.
void PrintTo(const ExpressionCase& c, std::ostream* out) { *out << c.expression; }

// One fixture for all the suites of succeeding expressions; each instantiation below runs the same
// body under its own prefix.
class Expressions : public testing::TestWithParam<ExpressionCase> {};

TEST_P(Expressions, BuildTheirNodeWithItsTypeAndValue) {
   Outcome outcome = analyze(std::string("SELECT ") + GetParam().expression);
   // Fatal, because the lines below dereference the plan. Comparing with the empty string also
   // prints the actual error when a case is refused.
   ASSERT_EQ(outcome.error, "");
   auto& plan = outcome.analyzed.plan;
   ASSERT_EQ(plan->getOutputs().size(), 1u);
   EXPECT_EQ(plan->getOutputs()[0]->getType(), GetParam().type);
   // The cast on the next line is unchecked, so the operator kind has to be established first.
   ASSERT_EQ(plan->getInput()->getKind(), algebra::OperatorKind::Map);
   auto& map = static_cast<algebra::Map&>(*plan->getInput());
   ASSERT_EQ(map.getValues().size(), 1u);
   // The kind is read from the Map's value, since the plan's output above it is a separate
   // expression; the type was checked on that output.
   const algebra::Expression& analysed = *map.getValues()[0].value;
   EXPECT_EQ(analysed.getKind(), GetParam().kind);
   // There is no row to evaluate against, so an expression that is not constant must stop the test
   // before evaluate is called.
   ASSERT_TRUE(analysed.isConstant());
   SqlValue value = analysed.evaluate();
   // A missing expected text stands for NULL, which keeps it apart from an expected empty string.
   if (GetParam().value)
      EXPECT_EQ(value.toString(nullptr), *GetParam().value);
   else
      EXPECT_TRUE(value.isNull());
}


// Several values pin down grouping and width. 7 - 2 - 1 is 4 because it groups to the left; 7 - (2
// - 1) would be 6. Likewise 5 & 3 | 8 is (5 & 3) | 8 = 1 | 8 = 9, while 5 & (3 | 8) would be 1. A
// shift count wraps at the 32 bits of an integer, so 1 << 33 shifts by 1 and gives 2, and -8 >> 1
// keeps the sign. 2147483648 is one past the integer range and so makes its sum a bigint. 20 is
// the largest argument whose factorial fits in a bigint.
INSTANTIATE_TEST_SUITE_P(Arithmetic, Expressions,
   testing::Values(ExpressionCase{"1 + 2 * 3", ExpressionKind::BinaryFunction, integer(), "7"},
      ExpressionCase{"7 - 2 - 1", ExpressionKind::BinaryFunction, integer(), "4"},
      ExpressionCase{"7 / 2", ExpressionKind::BinaryFunction, integer(), "3"},
      ExpressionCase{"7 % 4", ExpressionKind::BinaryFunction, integer(), "3"},
      ExpressionCase{"5 OPERATOR(pg_catalog.+) 3", ExpressionKind::BinaryFunction, integer(), "8"},
      ExpressionCase{"2147483648 + 1", ExpressionKind::BinaryFunction, Type(TypeTag::BigInt, false), "2147483649"},
      ExpressionCase{"1.5e0 * 2", ExpressionKind::BinaryFunction, Type(TypeTag::Double, false), "3"},
      // A decimal literal is a numeric of its digits while they fit in 18; a zero integer part counts only where
      // the precision has room for it.
      ExpressionCase{"0.5", ExpressionKind::Const, Type(TypeTag::Numeric, false, 2, 1), "0.5"},
      ExpressionCase{"0.123456789012345678", ExpressionKind::Const, Type(TypeTag::Numeric, false, 18, 18), "0.123456789012345678"},
      ExpressionCase{"00.999999999999999999", ExpressionKind::Const, Type(TypeTag::Numeric, false, 18, 18), "0.999999999999999999"},
      ExpressionCase{"1.23456789012345678", ExpressionKind::Const, Type(TypeTag::Numeric, false, 18, 17), "1.23456789012345678"},
      ExpressionCase{"0.1234567890123456789", ExpressionKind::Const, Type(TypeTag::Double, false), "0.12345678901234568"},
      ExpressionCase{"1.234567890123456789", ExpressionKind::Const, Type(TypeTag::Double, false), "1.2345678901234567"},
      // The NULL takes the hint integer and the strict call folds.
      ExpressionCase{"NULL + 1", ExpressionKind::Const, integer(true), std::nullopt},
      ExpressionCase{"CAST('12' AS int) + 1", ExpressionKind::BinaryFunction, integer(), "13"},
      // The factorial operators give a bigint; the bitwise ones keep the integers' width.
      ExpressionCase{"5 !", ExpressionKind::UnaryFunction, Type(TypeTag::BigInt, false), "120"},
      ExpressionCase{"!! 20", ExpressionKind::UnaryFunction, Type(TypeTag::BigInt, false), "2432902008176640000"},
      ExpressionCase{"5 & 3 | 8", ExpressionKind::BinaryFunction, integer(), "9"},
      ExpressionCase{"5 # 3", ExpressionKind::BinaryFunction, integer(), "6"},
      ExpressionCase{"1 << 33", ExpressionKind::BinaryFunction, integer(), "2"},
      ExpressionCase{"-8 >> 1", ExpressionKind::BinaryFunction, integer(), "-4"},
      ExpressionCase{"~ 5", ExpressionKind::UnaryFunction, integer(), "-6"}));

// Two string literals stay a call that is evaluated later, and a chain of three has a call at its
// root as well. A NULL literal beside a string instead folds at once, and the constant it leaves
// is typed as nullable text, not as unknown.
INSTANTIATE_TEST_SUITE_P(Concatenation, Expressions,
   testing::Values(ExpressionCase{"'a' || 'b'", ExpressionKind::BuiltinFunction, text(), "ab"},
      ExpressionCase{"'a' || 'b' || 'c'", ExpressionKind::BuiltinFunction, text(), "abc"},
      ExpressionCase{"NULL || 'a'", ExpressionKind::Const, text(true), std::nullopt}));

// An ordinary comparison with a NULL literal folds to a nullable boolean NULL, whereas the
// DISTINCT forms give a boolean that is not nullable, since they treat two NULLs as equal. With
// NULL on one side only, the test becomes a unary function on the other operand. AND is not folded
// here: true AND NULL stays a call and is NULL when evaluated. IS OF is settled from the types
// alone and wants the same type, so an integer does not match bigint, and the literal 'abc' is
// text and not varchar(3).
INSTANTIATE_TEST_SUITE_P(Comparisons, Expressions,
   testing::Values(ExpressionCase{"1 < 2", ExpressionKind::Comparison, boolean(), "t"},
      ExpressionCase{"2 <= 1", ExpressionKind::Comparison, boolean(), "f"},
      ExpressionCase{"3 >= 3", ExpressionKind::Comparison, boolean(), "t"},
      ExpressionCase{"3 != 3", ExpressionKind::Comparison, boolean(), "f"},
      ExpressionCase{"3 <> 4", ExpressionKind::Comparison, boolean(), "t"},
      ExpressionCase{"'a' = 'a'", ExpressionKind::Comparison, boolean(), "t"},
      // A string constant compared with a number is converted at analysis time.
      ExpressionCase{"1 = '1'", ExpressionKind::Comparison, boolean(), "t"},
      ExpressionCase{"'2' > 1", ExpressionKind::Comparison, boolean(), "t"},
      ExpressionCase{"1 = NULL", ExpressionKind::Const, boolean(true), std::nullopt},
      ExpressionCase{"NULL = NULL", ExpressionKind::Const, boolean(true), std::nullopt},
      ExpressionCase{"NULL IS NOT DISTINCT FROM NULL", ExpressionKind::Const, boolean(), "t"},
      ExpressionCase{"NULL IS DISTINCT FROM NULL", ExpressionKind::Const, boolean(), "f"},
      ExpressionCase{"1 IS DISTINCT FROM NULL", ExpressionKind::UnaryFunction, boolean(), "t"},
      ExpressionCase{"1 IS DISTINCT FROM 2", ExpressionKind::Comparison, boolean(), "t"},
      ExpressionCase{"1 < 2 AND 3 >= 2", ExpressionKind::BuiltinFunction, boolean(), "t"},
      ExpressionCase{"1 > 2 OR 2 > 3 OR 3 > 2", ExpressionKind::BuiltinFunction, boolean(), "t"},
      ExpressionCase{"true AND NULL", ExpressionKind::BuiltinFunction, boolean(true), std::nullopt},
      ExpressionCase{"1 IS OF (integer)", ExpressionKind::Const, boolean(), "t"},
      ExpressionCase{"1 IS OF (bigint, text)", ExpressionKind::Const, boolean(), "f"},
      ExpressionCase{"1 IS NOT OF (bigint)", ExpressionKind::Const, boolean(), "t"},
      ExpressionCase{"'abc' IS OF (varchar(3))", ExpressionKind::Const, boolean(), "f"}));

// The expected kinds show the rewriting. NOT BETWEEN and NOT (1 < 2) have a unary function at the
// root, while NOT IN is a Quantor of its own. SYMMETRIC accepts the bounds in either order, so 2
// lies between 3 and 1. For lists with a NULL, a match decides: 7 IN ('7', NULL) is true, though
// its type stays nullable. Without a match the NULL leaves the answer open, so 5 IN (1, NULL) and
// 8 NOT IN ('7', NULL) are both NULL. Reducing a list to a comparison depends on it having one
// element, which is why 1 IN (NULL) is a constant and 1 IN (NULL, NULL) is not.
INSTANTIATE_TEST_SUITE_P(Predicates, Expressions,
   testing::Values(ExpressionCase{"2 BETWEEN 1 AND 3", ExpressionKind::BuiltinFunction, boolean(), "t"},
      ExpressionCase{"2 NOT BETWEEN 1 AND 3", ExpressionKind::UnaryFunction, boolean(), "f"},
      ExpressionCase{"2 BETWEEN SYMMETRIC 3 AND 1", ExpressionKind::BuiltinFunction, boolean(), "t"},
      ExpressionCase{"2 BETWEEN '1' AND 3", ExpressionKind::BuiltinFunction, boolean(), "t"},
      ExpressionCase{"NULL BETWEEN NULL AND NULL", ExpressionKind::Const, boolean(true), std::nullopt},
      // The second pairing types the value, the third the lower bound.
      ExpressionCase{"NULL BETWEEN NULL AND 5", ExpressionKind::BuiltinFunction, boolean(true), std::nullopt},
      ExpressionCase{"5 IN (1, 5)", ExpressionKind::Quantor, boolean(), "t"},
      ExpressionCase{"5 NOT IN (1, 5)", ExpressionKind::Quantor, boolean(), "f"},
      ExpressionCase{"5 IN (1, NULL)", ExpressionKind::Quantor, boolean(true), std::nullopt},
      ExpressionCase{"2 IN ('1', '2')", ExpressionKind::Quantor, boolean(), "t"},
      ExpressionCase{"NULL IN (1, 2)", ExpressionKind::Const, boolean(true), std::nullopt},
      // A list of literals and NULLs alone takes the tested value's type.
      ExpressionCase{"1 IN (NULL, NULL)", ExpressionKind::Quantor, boolean(true), std::nullopt},
      // One element is a comparison with it, and one with a NULL constant is NULL.
      ExpressionCase{"1 IN (NULL)", ExpressionKind::Const, boolean(true), std::nullopt},
      ExpressionCase{"1 NOT IN (NULL)", ExpressionKind::Const, boolean(true), std::nullopt},
      ExpressionCase{"7 IN ('7', NULL)", ExpressionKind::Quantor, boolean(true), "t"},
      ExpressionCase{"8 NOT IN ('7', NULL)", ExpressionKind::Quantor, boolean(true), std::nullopt},
      // NULLs alone: a typed NULL types them, and a NULL of no type is NULL.
      ExpressionCase{"NULL::integer IN (NULL)", ExpressionKind::Const, boolean(true), std::nullopt},
      ExpressionCase{"NULL NOT IN (NULL, NULL)", ExpressionKind::Const, boolean(true), std::nullopt},
      ExpressionCase{"true IS TRUE", ExpressionKind::Const, boolean(), "t"},
      ExpressionCase{"true IS NOT TRUE", ExpressionKind::UnaryFunction, boolean(), "f"},
      ExpressionCase{"false IS FALSE", ExpressionKind::UnaryFunction, boolean(), "t"},
      ExpressionCase{"true IS UNKNOWN", ExpressionKind::Const, boolean(), "f"},
      ExpressionCase{"NULL IS UNKNOWN", ExpressionKind::Comparison, boolean(), "t"},
      ExpressionCase{"(1 = NULL) IS NOT TRUE", ExpressionKind::Comparison, boolean(), "t"},
      ExpressionCase{"@ (1 - 6)", ExpressionKind::UnaryFunction, integer(), "5"},
      ExpressionCase{"NOT (1 < 2)", ExpressionKind::UnaryFunction, boolean(), "f"}));

// A string literal in a branch is read as the type of the other branches, so ELSE '7' yields the
// integer 7. Leaving out ELSE makes the result nullable even when a branch matches, as in CASE 2
// WHEN 1 THEN 'a' WHEN 2 THEN 'b' END. A constant condition does not by itself select its branch
// during analysis: the node stays a Case and the evaluation picks the value. Branches that are all
// NULL do fold, to the common type of the typed ones (integer and bigint give bigint) or to
// unknown if none has a type.
INSTANTIATE_TEST_SUITE_P(Case, Expressions,
   testing::Values(ExpressionCase{"CASE WHEN 1 < 2 THEN 1 ELSE '7' END", ExpressionKind::Case, integer(), "1"},
      ExpressionCase{"CASE WHEN 1 > 2 THEN 1 ELSE '7' END", ExpressionKind::Case, integer(), "7"},
      ExpressionCase{"CASE WHEN true THEN 'a' ELSE 'bc' END", ExpressionKind::Case, text(), "a"},
      ExpressionCase{"CASE WHEN false THEN 1 END", ExpressionKind::Case, integer(true), std::nullopt},
      ExpressionCase{"CASE WHEN true THEN NULL ELSE NULL END", ExpressionKind::Const, Type(TypeTag::Unknown, true), std::nullopt},
      ExpressionCase{"CASE WHEN true THEN NULL::integer WHEN false THEN NULL ELSE NULL::bigint END", ExpressionKind::Const, Type(TypeTag::BigInt, true), std::nullopt},
      ExpressionCase{"CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'b' END", ExpressionKind::SimpleCase, text(true), "b"},
      ExpressionCase{"CASE 1 WHEN '1' THEN 'one' ELSE 'other' END", ExpressionKind::SimpleCase, text(), "one"},
      // No branch can match a NULL operand.
      ExpressionCase{"CASE NULL WHEN 1 THEN 2 ELSE 3 END", ExpressionKind::Const, integer(), "3"},
      ExpressionCase{"CASE NULL WHEN 1 THEN 2 END", ExpressionKind::Const, integer(true), std::nullopt}));

// CAST('x' AS integer OR NULL) gives NULL where the conversion fails, and it is not folded, so it
// serves as a nullable operand that keeps the Coalesce node in place. In COALESCE(7, -3.25) the
// value is 7, but the type covers both arguments: ten digits for an integer and two places make
// numeric(12,2), hence the text 7.00. With NULL::bigint as second argument just the first one is
// left, cast to bigint. NULLIF is nullable even when it returns its first argument. GREATEST skips
// NULLs unless PRESERVE NULLS is given, yet a NULL among its arguments still makes the type
// nullable.
INSTANTIATE_TEST_SUITE_P(Shorthands, Expressions,
   testing::Values(ExpressionCase{"COALESCE(NULL, 4)", ExpressionKind::Const, integer(), "4"},
      ExpressionCase{"COALESCE(NULL, NULL)", ExpressionKind::Const, Type(TypeTag::Unknown, true), std::nullopt},
      // Of NULL constants alone the typed ones agree on the type, wherever they stand.
      ExpressionCase{"COALESCE(NULL, NULL::integer)", ExpressionKind::Const, integer(true), std::nullopt},
      ExpressionCase{"COALESCE(NULL::integer, NULL)", ExpressionKind::Const, integer(true), std::nullopt},
      ExpressionCase{"COALESCE(NULL::bigint, NULL::integer, NULL)", ExpressionKind::Const, Type(TypeTag::BigInt, true), std::nullopt},
      // Arguments after one that is never NULL are dropped, whatever their type.
      ExpressionCase{"COALESCE(CAST('x' AS integer OR NULL), 2, 'y')", ExpressionKind::Coalesce, integer(true), "2"},
      // A string literal takes the type the other arguments agree on.
      ExpressionCase{"COALESCE(CAST('x' AS integer OR NULL), '7')", ExpressionKind::Coalesce, integer(true), "7"},
      // The dropped arguments and typed NULLs take part in the result's type.
      ExpressionCase{"COALESCE(7, -3.25)", ExpressionKind::Const, Type(TypeTag::Numeric, false, 12, 2), "7.00"},
      ExpressionCase{"COALESCE(CAST('x' AS integer OR NULL), NULL::bigint)", ExpressionKind::Cast, Type(TypeTag::BigInt, true), std::nullopt},
      ExpressionCase{"NULLIF(1, 1)", ExpressionKind::NullIf, integer(true), std::nullopt},
      ExpressionCase{"NULLIF('1', 1)", ExpressionKind::NullIf, integer(true), std::nullopt},
      ExpressionCase{"NULLIF(1, '2')", ExpressionKind::NullIf, integer(true), "1"},
      ExpressionCase{"NULLIF(NULL, NULL)", ExpressionKind::Const, Type(TypeTag::Unknown, true), std::nullopt},
      ExpressionCase{"GREATEST(1, NULL, 3)", ExpressionKind::Greatest, integer(true), "3"},
      ExpressionCase{"GREATEST(PRESERVE NULLS 1, NULL, 3)", ExpressionKind::Const, integer(true), std::nullopt},
      ExpressionCase{"LEAST(3, '2')", ExpressionKind::Least, integer(), "2"},
      ExpressionCase{"GREATEST('a', 'b')", ExpressionKind::Greatest, text(), "b"},
      ExpressionCase{"GREATEST(7)", ExpressionKind::Const, integer(), "7"}));

struct RefusalCase {
   const char* expression;
   // The five-character state, a space and the full message. The comparison is exact, so rewording
   // a message in the analysis means changing it here too.
   const char* error;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.expression; }

// Needs its own fixture because a parameterized body is tied to one parameter type, and a refused
// expression has neither node nor value to compare.
class ExpressionRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(ExpressionRefusals, NameTheirStateAndReason) {
   Outcome outcome = analyze(std::string("SELECT ") + GetParam().expression);
   EXPECT_EQ(outcome.error, GetParam().error);
   // A refused statement must not hand out a plan, not even a partial one.
   EXPECT_FALSE(outcome.analyzed.plan);
}

// Two kinds of refusal are told apart by state. Operands whose types do not fit together give
// 42601. A string constant that a comparison tries to read as the other operand's type, and
// cannot, gives 22P02 with the reason of the failed conversion. CASE, COALESCE and LEAST report
// such a string under 42601 instead. The IN lists show both: (1, 'a') fails because its elements
// find no common type, before the tested value matters, while ('a', 'b') consists of strings
// alone, takes the type of the tested 1 and fails in the conversion.
INSTANTIATE_TEST_SUITE_P(SemanticAnalysis, ExpressionRefusals,
   testing::Values(RefusalCase{"true + 1", "42601 '+' requires numerical arguments"},
      RefusalCase{"'a'::text * 2", "42601 '*' requires numerical arguments"},
      RefusalCase{"5 OPERATOR(myschema.+) 3", "42601 unknown operator 'myschema.+'"},
      RefusalCase{"2 |/ 3", "42601 unknown operator '|/'"}, RefusalCase{"2 @@@ 3", "42601 unknown operator '@@@'"},
      RefusalCase{"1 = true", "42601 cannot compare 'integer not null' and 'boolean not null'"},
      RefusalCase{"1 = 'x'", "22P02 implicit cast of 'text not null' to compare with 'integer not null' failed: invalid character in input string"},
      // A folded constant fails with the message and state of the type's input, as a column's text does at run time.
      RefusalCase{"1.5 = 'x'",
         "22P02 implicit cast of 'text not null' to compare with 'numeric(2,1) not null' failed: invalid number format: invalid character in numeric string"},
      RefusalCase{"CAST(1 AS double precision) = '1x'",
         "22P02 implicit cast of 'text not null' to compare with 'double precision not null' failed: invalid character in input string"},
      RefusalCase{"CAST(1 AS smallint) = ''", "22P02 implicit cast of 'text not null' to compare with 'smallint not null' failed: invalid character in input string"},
      RefusalCase{"1 || 2", "42601 '||' requires at least one string argument"},
      RefusalCase{"1 AND true", "42601 'and' requires boolean arguments"},
      RefusalCase{"1 BETWEEN true AND false", "42601 cannot compare 'integer not null' and 'boolean not null'"},
      RefusalCase{"1 IN (1, 'a')", "42601 'VALUES' elements must have generalizable types"},
      RefusalCase{"1 IN ('a', 'b')", "22P02 implicit cast of 'text not null' to compare with 'integer not null' failed: invalid character in input string"},
      RefusalCase{"true IN (1, 2)", "42601 cannot compare 'boolean not null' and 'integer not null'"},
      RefusalCase{"1 IN (SELECT 1, 2)", "42601 quantifiers require subqueries with one output column on the right hand side"},
      RefusalCase{"COALESCE(CAST('1' AS integer OR NULL), true)", "42601 'coalesce' requires identical types"},
      RefusalCase{"COALESCE(NULL::integer, NULL, NULL::date)", "42601 'coalesce' requires identical types"},
      RefusalCase{"CASE WHEN true THEN NULL::integer ELSE NULL::date END", "42601 'case' requires uniform result types in THEN clauses"},
      RefusalCase{"COALESCE(CAST('1' AS integer OR NULL), 'x')",
         "42601 'coalesce' requires identical types, constant string cast failed: invalid character in input string"},
      RefusalCase{"GREATEST(1, true)", "42601 'GREATEST' requires generalizable types"},
      RefusalCase{"LEAST(1, 'x')", "42601 'LEAST' requires generalizable types, constant string cast failed: invalid character in input string"},
      RefusalCase{"NULLIF(1, true)", "42601 cannot compare 'integer not null' and 'boolean not null'"},
      RefusalCase{"1 < 2 IS OF (boolean) AT TIME ZONE 'utc'", "0A000 AT TIME ZONE not implemented yet"},
      RefusalCase{"1.5 !", "42601 '!' requires an integer argument"}, RefusalCase{"5 ~~~", "42601 unknown postfix operator '~~~'"},
      RefusalCase{"@@@ 5", "42601 unknown prefix operator '@@@'"}, RefusalCase{"CASE WHEN true THEN 1 ELSE 'x' END", "42601 'case' requires the string literal in the ELSE clause to be interpretable as the return type"},
      RefusalCase{"CASE WHEN true THEN 1 WHEN false THEN 'x' END", "42601 'case' requires the string literals in the THEN clauses to be interpretable as the return type"},
      RefusalCase{"CASE 1 WHEN 1 THEN 'a' WHEN 'b' THEN 'c' END",
         "42601 'case' requires the string literals in the WHEN clauses to be interpretable as the type of the expression after 'case'"},
      RefusalCase{"CASE 1 WHEN true THEN 'a' END", "42601 'case' requires uniform types in WHEN clauses"},
      RefusalCase{"CASE WHEN 1 THEN 2 END", "42601 'case' requires boolean arguments in WHEN clauses"},
      RefusalCase{"CASE WHEN true THEN 1 ELSE true END", "42601 'case' requires uniform result types in THEN clauses"},
      RefusalCase{"1 SIMILAR TO 'b'", "42601 'SIMILAR TO' requires string arguments"}));

// Folding must not swallow an error. 1/0 passes analysis and raises division by zero, state 22012,
// when it is evaluated, so a shortcut that drops the operand would turn a failing statement into
// one that returns a result.
TEST(ExpressionAnalysis, FoldsKeepAnOperandThatCanRaise) {
   struct Case {
      const char* expression;
      ExpressionKind kind;
   };
   // Each entry has a tempting shortcut: a null test on a value built from constants, a strict
   // operator with a NULL operand, or a CASE whose branches are equal. NULL + 1 does fold to a
   // constant in the arithmetic cases above; NULL::int + 1/0 must stay a BinaryFunction because
   // its other operand can raise.
   const Case cases[] = {{"(1/0) IS NULL", ExpressionKind::UnaryFunction}, {"(1/0) IS NOT NULL", ExpressionKind::UnaryFunction},
      {"(1/0 = 1) IS UNKNOWN", ExpressionKind::Comparison}, {"NULL::int + 1/0", ExpressionKind::BinaryFunction},
      {"1/0 - NULL::int", ExpressionKind::BinaryFunction},
      // Branches that give what ELSE gives still test their condition.
      {"CASE WHEN 1/0 = 1 THEN 2 ELSE 2 END", ExpressionKind::Case}, {"CASE 1/0 WHEN 1 THEN 2 ELSE 2 END", ExpressionKind::SimpleCase},
      {"CASE 1 WHEN 1/0 THEN 2 ELSE 2 END", ExpressionKind::SimpleCase}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.expression);
      Outcome outcome = analyze(std::string("SELECT ") + c.expression);
      ASSERT_EQ(outcome.error, "");
      auto& map = static_cast<algebra::Map&>(*outcome.analyzed.plan->getInput());
      // Refers into the plan, so it is checked and evaluated before the optimizer is given that
      // plan to rewrite.
      const algebra::Expression& analysed = *map.getValues()[0].value;
      EXPECT_EQ(analysed.getKind(), c.kind);
      try {
         analysed.evaluate();
         // Reached only if evaluate returned normally; without it a fold that lost the error would
         // pass unnoticed.
         ADD_FAILURE() << "no error";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "22012");
      }
      // Optimized, the plan keeps the error for the run time: it has no constant result.
      Optimizer::optimizePlan(outcome.analyzed.plan);
      // An empty result here means that the optimizer has not replaced the statement with a
      // precomputed answer either.
      EXPECT_FALSE(outcome.analyzed.plan->tryEvaluateConstantResult());
   }
}

// Overflow is an error of evaluation, not of analysis: each statement is analysed without
// complaint and fails when its value is computed. The message names the result type, which shows
// the width the operation was carried out in.
TEST(ExpressionAnalysis, IntegerResultsOutOfTheirTypesRangeNameTheType) {
   struct Case {
      const char* expression;
      const char* error;
   };
   // Each result lies just outside its range, apart from the plain cast of 70000. -2147483647 - 2
   // is -2147483649, one below the smallest integer, and 32767 + 1 is one above the largest
   // smallint, which also shows that adding two smallints does not widen to integer.
   const Case cases[] = {{"2147483647 + 1", "22003 integer out of range"}, {"-2147483647 - 2", "22003 integer out of range"},
      {"9223372036854775807 + 1", "22003 bigint out of range"}, {"CAST(32767 AS smallint) + CAST(1 AS smallint)", "22003 smallint out of range"},
      {"CAST(70000 AS smallint)", "22003 smallint out of range"}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.expression);
      Outcome outcome = analyze(std::string("SELECT ") + c.expression);
      ASSERT_EQ(outcome.error, "");
      auto& map = static_cast<algebra::Map&>(*outcome.analyzed.plan->getInput());
      try {
         map.getValues()[0].value->evaluate();
         ADD_FAILURE() << "no error";
      } catch (const RuntimeException& error) {
         // Joined in the same form as the error text of an Outcome, state first, so the tables of
         // this test and of the refusals read alike.
         EXPECT_EQ(toString(error.state) + " " + error.message.original(), c.error);
      }
   }
}

// Unlike 1 || 2, which is refused, one string operand is enough for a concatenation. The number
// may stand on either side, and the result is text that is not nullable.
TEST(ExpressionAnalysis, ANonStringOperandBesideAStringIsCastToText) {
   // Converting a number to text at analysis time needs a transaction; the value is checked over the wire.
   for (const char* text : {"SELECT 'a' || 1", "SELECT 2.5 || 'x'"}) {
      SCOPED_TRACE(text);
      Outcome outcome = analyze(text);
      ASSERT_EQ(outcome.error, "");
      auto& map = static_cast<algebra::Map&>(*outcome.analyzed.plan->getInput());
      auto& call = static_cast<const algebra::BuiltinExpression&>(*map.getValues()[0].value);
      ASSERT_EQ(call.getKind(), ExpressionKind::BuiltinFunction);
      EXPECT_EQ(call.getType(), Type(TypeTag::Varchar, false));
      ASSERT_EQ(call.getArguments().size(), 2u);
      // The two statements have the number on opposite sides, so the cast is looked for. If
      // neither argument is a cast, the second one is taken and the kind check below fails.
      bool castFirst = call.getArguments()[0]->getKind() == ExpressionKind::Cast;
      const algebra::Expression& cast = *call.getArguments()[castFirst ? 0 : 1];
      EXPECT_EQ(cast.getKind(), ExpressionKind::Cast);
      EXPECT_EQ(cast.getType(), Type(TypeTag::Varchar, false));
   }
}

TEST(ExpressionAnalysis, ParametersTakeTheTypeTheirContextDeduces) {
   struct Case {
      const char* text;
      // Indexed by parameter number less one: $1 is entry 0. SELECT $2 = 5 therefore expects two
      // entries, the first unknown because $1 is not mentioned.
      std::vector<Type> parameterTypes;
      const char* error;
   };
   const Type unknown(TypeTag::Unknown, false);
   // Nullability depends on the context as well as the type does. Compared with 5 a parameter
   // becomes an integer that is not nullable, while in $1 + 1 or under a cast it is nullable. A
   // type once deduced holds for the other uses in the statement, so the bare $1 after $1 + 1
   // needs no cast. Where nothing gives a type, as in $1 = $2, the statement is refused.
   const Case cases[] = {
      {"SELECT $2 = 5", {unknown, integer()}, ""},
      {"SELECT $1::bigint", {Type(TypeTag::BigInt, true)}, ""},
      // The other operand's type; a numeric with all digits and the other's scale.
      {"SELECT $1 + 1, $1", {Type(TypeTag::Integer, true)}, ""},
      {"SELECT 1::bigint - $1", {Type(TypeTag::BigInt, true)}, ""},
      {"SELECT 1.50 + $1", {Type(TypeTag::Numeric, true, 18, 2)}, ""},
      {"SELECT COALESCE(1, $1)", {integer()}, ""},
      // One before the typed arguments takes their type, one among untyped ones only is text, as PostgreSQL reads them.
      {"SELECT COALESCE($1, 1)", {Type(TypeTag::Integer, true)}, ""},
      {"SELECT COALESCE($1, $2)", {Type(TypeTag::Varchar, true), Type(TypeTag::Varchar, true)}, ""},
      {"SELECT 5 IN ($1, 2)", {integer()}, ""},
      {"SELECT $1 BETWEEN 1 AND $2", {integer(), integer()}, ""},
      // A parameter whose type is known takes subscripts and slices.
      {"SELECT $1::integer[], $1[2], $1[1:2]", {codegen::arrayrules::arrayOf(Type(TypeTag::Integer, true)).withNullable(true)}, ""},
      {"SELECT $1[2]", {}, "42601 unable to deduce parameter type, use '$x::<type>' to specify the type"},
      {"SELECT $1 = $2", {}, "42601 unable to deduce parameter type, use '$x::<type>' to specify the type"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      Outcome outcome = analyze(c.text);
      EXPECT_EQ(outcome.error, c.error);
      // The refused entries leave their type list empty, and the context is looked at only after a
      // successful analysis.
      if (outcome.error.empty()) {
         EXPECT_EQ(outcome.analyzed.context->parameterTypes, c.parameterTypes);
      }
   }
}

// A parameter compared once with a smallint, integer or bigint takes that type, declared numeric or not (an index
// lookup needs the column's), and is recorded with its comparison, so that a declared numeric with places or beyond
// the type's range can be read as a value that compares the same; one met twice or in another way is not recorded,
// and a declared numeric met so stays a numeric.
TEST(ExpressionAnalysis, ParametersComparedWithIntegersKeepTheirTypeAndRecordTheComparison) {
   struct Case {
      const char* text;
      // One flag per parameter, true where the client declared it numeric; an empty list declares
      // nothing. It is passed to analyze along with the text.
      std::vector<bool> numeric;
      std::vector<TypeTag> parameterTypes;
      // Recorded as if the parameter stood on the right. 5 < $1 is Less, and $1 >= 5 is turned
      // round to 5 <= $1 and so is LessOrEqual. BETWEEN splits in two: 7 >= $1 gives
      // GreaterOrEqual and 7 <= $2 gives LessOrEqual.
      std::vector<ParameterComparison> comparisons;
   };
   // Hides the integer() helper of the other tests within this one: here the name is a bare tag,
   // not a Type.
   const TypeTag integer = TypeTag::Integer;
   const Case cases[] = {
      {"SELECT $1 = 5", {true}, {integer}, {ParameterComparison::Equal}},
      {"SELECT $1 = 5", {}, {integer}, {ParameterComparison::Equal}},
      {"SELECT 5 < $1", {true}, {integer}, {ParameterComparison::Less}},
      {"SELECT $1 >= 5::smallint", {true}, {TypeTag::SmallInt}, {ParameterComparison::LessOrEqual}},
      {"SELECT 7 BETWEEN $1 AND $2", {true, true}, {integer, integer}, {ParameterComparison::GreaterOrEqual, ParameterComparison::LessOrEqual}},
      {"SELECT 5::bigint <> $1", {true}, {TypeTag::BigInt}, {ParameterComparison::NotEqual}},
      {"SELECT 5 IN ($1, 2)", {true}, {integer}, {ParameterComparison::Equal}},
      // A declared numeric in arithmetic, or named twice, stays a numeric beside integers; an undeclared one takes
      // their type.
      {"SELECT $1 + 1", {true}, {TypeTag::Numeric}, {}},
      {"SELECT $1 + 1", {}, {integer}, {}},
      {"SELECT $1 = 5 OR $1 = 6", {true}, {TypeTag::Numeric}, {}},
      {"SELECT $1 = 5 OR $1 = 6", {}, {integer}, {}},
      {"SELECT 5 IN ($1, $2)", {true, true}, {integer, integer}, {ParameterComparison::Equal, ParameterComparison::Equal}},
   };
   // Reduces the types to their tags, so this test does not depend on nullability, precision or
   // scale.
   auto tags = [](const std::vector<Type>& types) {
      std::vector<TypeTag> result;
      for (Type type : types) result.push_back(type.getTag());
      return result;
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      Outcome outcome = analyze(c.text, c.numeric);
      ASSERT_EQ(outcome.error, "");
      const CompiledStatementContext& context = *outcome.analyzed.context;
      EXPECT_EQ(tags(context.parameterTypes), c.parameterTypes);
      // Works on a copy because the context is const. Trailing None entries are cut off, so a
      // parameter without a recorded comparison matches an empty expectation; a None in front of a
      // recorded entry would stay and count as a difference.
      std::vector<ParameterComparison> comparisons = context.parameterComparisons;
      while (!comparisons.empty() && comparisons.back() == ParameterComparison::None) comparisons.pop_back();
      EXPECT_EQ(comparisons, c.comparisons);
   }
}

// Position 0 means that no position is given. Others count characters from 1 and point at the
// start of the whole construct, not at its operator.
TEST(ExpressionAnalysis, OperatorErrorsCarryNoPositionAndCastErrorsPointAtTheCast) {
   Outcome noOverload = analyze("SELECT 1, true + 1");
   EXPECT_EQ(noOverload.error, "42601 '+' requires numerical arguments");
   EXPECT_EQ(noOverload.position, 0u);
   Outcome badCast = analyze("SELECT 1, true::date");
   EXPECT_EQ(badCast.error, "42601 invalid cast");
   // "SELECT 1, " is ten characters long, so 11 is the t of true, the operand with which the cast
   // begins, and not the two colons after it.
   EXPECT_EQ(badCast.position, 11u);
   Outcome badValues = analyze("SELECT 1 IN (1, 'a')");
   // Points at the tested value 1, where the IN expression starts, not at the element 'a' that
   // does not fit.
   EXPECT_EQ(badValues.position, 8u);
}

// Nesting must end in an ordinary error with state 54001, not in an overflow of the real stack,
// which would take the whole test program down.
TEST(ExpressionAnalysis, DeeplyNestedExpressionsEndWithTheStackDepthError) {
   std::string text = "SELECT ";
   // Each NOT adds one level of nesting, so recursion over the text has 200000 levels to descend
   // before it meets the operand.
   for (int i = 0; i < 200000; ++i) text += "NOT ";
   text += "true";
   Outcome outcome;
   // The parser and the analysis both descend: run on a thread with a known stack.
   Thread::markStackBase();
   outcome = analyze(text);
   EXPECT_EQ(outcome.error, "54001 statement too complex, stack depth limit exceeded");
}

}
}
