// Tests of the analysis of built-in scalar function calls: the expression and type each call
// becomes, the defaults of shorter forms, aliases, and the refusals with their states, messages and
// positions.
#include "cts/algebra/BinaryExpression.hpp"
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ExpressionKind.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/algebra/rewrite/Optimizer.hpp"
#include "infra/parallel/Transaction.hpp"
#include "rts/types/ArrayTypes.hpp"
#include "test/cts/semana/CatalogAnalysisTest.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace norda {
namespace {

using algebra::ExpressionKind;

// Gives the tests in this file a table t with one column for each type family that the calls need,
// and a way to reach the single expression that a one-value query is analysed into. A test writes
// a SELECT, passes it to the base fixture for analysis, asserts that there is a plan and then
// inspects the expression that valueOf finds. Two parameterised fixtures derive from it, one for
// calls that succeed and one for calls that are refused, so their rows may name the columns of t.
class BuiltinFunctionAnalysisTest : public test::CatalogAnalysisTest {
   protected:
   BuiltinFunctionAnalysisTest() {
      // The second argument of Type is nullability, and c is the one column that is not nullable.
      // The rows rely on this: upper(b) is expected as a nullable varchar and upper(c) as one that
      // is never NULL. The numeric d has ten digits, two of them after the point, from which the
      // types of the rounding rows are derived. A change to a type here therefore changes the
      // expected results far below.
      addTable(transaction, "t",
         {{"a", Type(TypeTag::Integer, true)}, {"b", Type(TypeTag::Varchar, true)}, {"c", Type(TypeTag::Varchar, false, 5)},
            {"d", Type(TypeTag::Numeric, true, 10, 2)}, {"f", Type(TypeTag::Double, true)}, {"g", Type(TypeTag::Bool, true)},
            {"h", Type(TypeTag::Date, true)}});
   }
   // The single select-list value of a query over t, as analysed.
   const algebra::Expression& valueOf(const Outcome& outcome) {
      // For a query over t with one computed value, the root of the tree is the Map that computes
      // it, so no search through the tree is needed. A select list holding a bare column would not
      // be covered by this.
      const algebra::Operator& tree = treeOf(outcome);
      EXPECT_EQ(tree.getKind(), algebra::OperatorKind::Map);
      // getValues() is called through a non-const Map here, while treeOf hands out a const tree,
      // hence the cast. The list is only read.
      auto& map = const_cast<algebra::Map&>(static_cast<const algebra::Map&>(tree));
      EXPECT_EQ(map.getValues().size(), 1u);
      // The reference points into the plan held by the outcome. Callers therefore keep the Outcome
      // in a named local for as long as they use the expression. With a single value in the list,
      // back() is that value.
      return *map.getValues().back().value;
   }
};

// One row of the tables below: a piece of SQL and the shape of the expression that analysis must
// give for it. Rows describe the tree before any optimization, so a call of constants may still be
// listed as a call.
struct CallCase {
   // Text for the select list, without SELECT or FROM. It need not look like a call: "-d", "!! a"
   // and CURRENT_DATE are rows too.
   const char* call;
   // The kind of the top node alone. Functions are split by the number of arguments the operation
   // takes after defaults, not by the number written: btrim(b) is a BinaryFunction because the
   // characters to trim are filled in.
   ExpressionKind kind;
   // The full expected type, including nullability and, for numerics, precision and scale.
   Type type;
   // The plan name of the operation called; empty for a constant or parameter.
   const char* operation;
   // The argument count of the built operation, defaults included.
   size_t arguments;
};

// GoogleTest finds this overload through the namespace of CallCase and uses it to print the
// parameter, so a failing row is shown by its SQL text and not as the raw bytes of the struct. It
// has to stay in the same namespace as the struct.
void PrintTo(const CallCase& c, std::ostream* out) { *out << c.call; }

// Joins the table fixture with GetParam(). Both instantiations below, of ordinary calls and of
// special forms, run the one test body defined for this class.
class BuiltinCalls : public BuiltinFunctionAnalysisTest, public testing::WithParamInterface<CallCase> {};

// Checks a row from the outside in: first the node kind and type, then, for the kinds that carry a
// function id, the name behind that id and the number of arguments.
TEST_P(BuiltinCalls, BecomeTheirOperationWithItsResultType) {
   const CallCase& c = GetParam();
   // FROM t is added to every row, also to those such as pi() that use no column, so that one
   // template serves all of them.
   Outcome outcome = analyzed(std::string("SELECT ") + c.call + " FROM t");
   // This has to be an ASSERT, since the next step walks into the plan and must not run without
   // one.
   ASSERT_TRUE(outcome.analyzed.plan);
   const algebra::Expression& value = valueOf(outcome);
   EXPECT_EQ(value.getKind(), c.kind);
   EXPECT_EQ(value.getType(), c.type);
   // The switch goes by the kind actually found, not by the one the row expects. Each downcast
   // below therefore matches the real node even when the kind check above has already failed, and
   // the failure report still gets the name of the operation.
   switch (value.getKind()) {
      case ExpressionKind::UnaryFunction: {
         auto& call = static_cast<const algebra::UnaryExpression&>(value);
         // The name compared is that of the plan operation, which often differs from the SQL name:
         // upper is "toupper", div is "idiv", and degrees is a plain "mul". STREQ compares the
         // characters, where EXPECT_EQ on two C strings would compare their addresses.
         EXPECT_STREQ(algebra::FunctionDescriptor::get(call.getFunctionId()).name, c.operation);
         // A unary node has one argument by its nature, so there is nothing to count on the node.
         // What is checked is that the row states the matching number; the binary case does the
         // same with 2.
         EXPECT_EQ(c.arguments, 1u);
         break;
      }
      case ExpressionKind::BinaryFunction: {
         auto& call = static_cast<const algebra::BinaryExpression&>(value);
         EXPECT_STREQ(algebra::FunctionDescriptor::get(call.getFunctionId()).name, c.operation);
         EXPECT_EQ(c.arguments, 2u);
         break;
      }
      case ExpressionKind::BuiltinFunction: {
         auto& call = static_cast<const algebra::BuiltinExpression&>(value);
         EXPECT_STREQ(algebra::FunctionDescriptor::get(call.getFunctionId()).name, c.operation);
         // Only this kind has an argument list of variable length, so here the count is taken from
         // the node. It shows defaults added and arguments dropped: lpad(b, 5) is built with 3
         // arguments, concat(b, a, g, NULL) with 3, and concat(NULL, NULL) with none.
         EXPECT_EQ(call.getArguments().size(), c.arguments);
         break;
      }
      // Constants, session parameters and casts have no function id to look up, so the row must
      // leave its operation empty. If a call unexpectedly became a constant, the row would fail
      // here as well as at the kind. The argument count is not compared for these kinds, which is
      // why floor(d) can state 1 and round(d) 2 though both are casts.
      default: EXPECT_STREQ(c.operation, ""); break;
   }
}

using algebra::Parameter;

// Result types that recur in the rows, all nullable because most columns of t are. This varchar
// has no length, unlike column c. Rows whose result cannot be NULL spell out their type with false
// instead.
const Type nullableText(TypeTag::Varchar, true);
const Type nullableInteger(TypeTag::Integer, true);
const Type nullableDouble(TypeTag::Double, true);
// EXTRACT gives a whole numeric for the year, as PostgreSQL does.
const Type nullableYear(TypeTag::Numeric, true, 10, 0);

// Worked example for the rounding rows: d has 10 - 2 = 8 digits before the point. floor(d) and
// round(d) keep no places and add one digit for a carry, giving precision 8 + 1 = 9 and scale 0.
// round(d, 1) gives 8 + 1 + 1 = 10 and scale 1. round(d, 2) keeps the scale d already has, and
// round(d, a) has no constant number of places, so both stay calls of round with the type of d.
// Some korvane rows, such as korvane.mid(c, 2), expect a nullable result although their arguments
// are not nullable.
INSTANTIATE_TEST_SUITE_P(BuiltinFunctionAnalysis, BuiltinCalls,
   testing::Values(CallCase{"upper(b)", ExpressionKind::UnaryFunction, nullableText, "toupper", 1},
      // Of a varchar(5) too the result is text, as in PostgreSQL.
      CallCase{"upper(c)", ExpressionKind::UnaryFunction, Type(TypeTag::Varchar, false), "toupper", 1},
      // An idempotent function over a call of itself is that call.
      CallCase{"lower(lower(b))", ExpressionKind::UnaryFunction, nullableText, "tolower", 1},
      CallCase{"length(b)", ExpressionKind::UnaryFunction, nullableInteger, "length", 1},
      CallCase{"char_length(c)", ExpressionKind::UnaryFunction, Type(TypeTag::Integer, false), "length", 1},
      CallCase{"octet_length(b)", ExpressionKind::UnaryFunction, nullableInteger, "octetlength", 1},
      CallCase{"md5(b)", ExpressionKind::UnaryFunction, nullableText, "md5", 1},
      CallCase{"norda_thread_id()", ExpressionKind::BuiltinFunction, Type(TypeTag::Integer, false), "nordaThreadId", 0},
      CallCase{"abs(a)", ExpressionKind::UnaryFunction, nullableInteger, "abs", 1},
      CallCase{"abs(d)", ExpressionKind::UnaryFunction, Type(TypeTag::Numeric, true, 10, 2), "abs", 1},
      // Unary minus of a numeric that is no literal is the negation, keeping the scale.
      CallCase{"-d", ExpressionKind::UnaryFunction, Type(TypeTag::Numeric, true, 10, 2), "neg", 1},
      CallCase{"-(d * 2)", ExpressionKind::UnaryFunction, Type(TypeTag::Numeric, true, 18, 2), "neg", 1},
      // Integers are promoted to double precision.
      CallCase{"sqrt(a)", ExpressionKind::UnaryFunction, nullableDouble, "sqrt", 1},
      CallCase{"ceiling(a)", ExpressionKind::UnaryFunction, nullableDouble, "ceil", 1},
      // floor, ceil, round and trunc of a numeric have the places they keep as their scale, with room for a carry.
      CallCase{"floor(d)", ExpressionKind::Cast, Type(TypeTag::Numeric, true, 9, 0), "", 1},
      // The factorial operators give a bigint of any integer.
      CallCase{"!! a", ExpressionKind::UnaryFunction, Type(TypeTag::BigInt, true), "factorial", 1},
      CallCase{"~ a", ExpressionKind::UnaryFunction, nullableInteger, "bitnot", 1},
      CallCase{"chr(a)", ExpressionKind::UnaryFunction, nullableText, "chr", 1},
      CallCase{"to_hex(a)", ExpressionKind::UnaryFunction, nullableText, "tohex", 1},
      // The shorter forms take their defaults.
      CallCase{"btrim(b)", ExpressionKind::BinaryFunction, nullableText, "trimboth", 2},
      CallCase{"rtrim(b, 'x')", ExpressionKind::BinaryFunction, nullableText, "trimtrailing", 2},
      CallCase{"round(d)", ExpressionKind::Cast, Type(TypeTag::Numeric, true, 9, 0), "", 2},
      CallCase{"round(d, 1)", ExpressionKind::Cast, Type(TypeTag::Numeric, true, 10, 1), "", 2},
      CallCase{"round(d, 2)", ExpressionKind::BinaryFunction, Type(TypeTag::Numeric, true, 10, 2), "round", 2},
      CallCase{"round(d, a)", ExpressionKind::BinaryFunction, Type(TypeTag::Numeric, true, 10, 2), "round", 2},
      CallCase{"trunc(f, 2)", ExpressionKind::BinaryFunction, nullableDouble, "trunc", 2},
      CallCase{"log(f)", ExpressionKind::BinaryFunction, nullableDouble, "log", 2},
      CallCase{"power(a, 2)", ExpressionKind::BinaryFunction, nullableDouble, "power", 2},
      CallCase{"mod(a, 3)", ExpressionKind::BinaryFunction, nullableInteger, "mod", 2},
      // div() of integers is a whole numeric, as in PostgreSQL.
      CallCase{"div(a, 3)", ExpressionKind::BinaryFunction, Type(TypeTag::Numeric, true, 10, 0), "idiv", 2},
      CallCase{"left(b, 2)", ExpressionKind::BinaryFunction, nullableText, "left", 2},
      CallCase{"repeat(c, 2)", ExpressionKind::BinaryFunction, Type(TypeTag::Varchar, false), "repeat", 2},
      CallCase{"degrees(f)", ExpressionKind::BinaryFunction, nullableDouble, "mul", 2},
      CallCase{"substr(b, 2)", ExpressionKind::BuiltinFunction, nullableText, "substring", 3},
      CallCase{"substr(b, 2, 3)", ExpressionKind::BuiltinFunction, nullableText, "substring", 3},
      CallCase{"strpos(b, 'x')", ExpressionKind::BuiltinFunction, nullableInteger, "position", 4},
      CallCase{"lpad(b, 5)", ExpressionKind::BuiltinFunction, nullableText, "lpad", 3},
      CallCase{"replace(b, 'x', 'y')", ExpressionKind::BuiltinFunction, nullableText, "replace", 3},
      CallCase{"split_part(b, ',', 2)", ExpressionKind::BuiltinFunction, nullableText, "splitpart", 3},
      CallCase{"random()", ExpressionKind::BuiltinFunction, Type(TypeTag::Double, false), "randomdouble", 0},
      // concat casts values of other types to text and drops the NULL constants; the result is never NULL.
      CallCase{"concat(b, a, g, NULL)", ExpressionKind::BuiltinFunction, Type(TypeTag::Varchar, false), "concatvar", 3},
      CallCase{"concat(NULL, NULL)", ExpressionKind::BuiltinFunction, Type(TypeTag::Varchar, false), "concatvar", 0},
      // textcat is the || of two strings, NULL when either is.
      CallCase{"textcat(b, c)", ExpressionKind::BuiltinFunction, nullableText, "concat", 2},
      // concat_ws puts the separator last; the result is NULL as the separator is.
      CallCase{"concat_ws(',', b, NULL, h)", ExpressionKind::BuiltinFunction, Type(TypeTag::Varchar, false), "concatws", 3},
      CallCase{"concat_ws(b, 'x')", ExpressionKind::BuiltinFunction, nullableText, "concatws", 2},
      CallCase{"concat_ws(NULL, b)", ExpressionKind::Const, nullableText, "", 0},
      CallCase{"quote_literal(d)", ExpressionKind::UnaryFunction, nullableText, "quoteliteral", 1},
      // The korvane functions: searches from a start, mid with the longest length, counts rounded down.
      CallCase{"korvane.find(b, 'x')", ExpressionKind::BuiltinFunction, nullableInteger, "position", 4},
      CallCase{"korvane.findnth(b, 'x', a)", ExpressionKind::BuiltinFunction, nullableInteger, "position", 4},
      CallCase{"korvane.mid(c, 2)", ExpressionKind::BuiltinFunction, nullableText, "mid", 3},
      CallCase{"korvane.mid(b, d, f)", ExpressionKind::BuiltinFunction, nullableText, "mid", 3},
      CallCase{"korvane.left(c, 2.9)", ExpressionKind::BinaryFunction, nullableText, "kvleft", 2},
      CallCase{"korvane.right(b, a)", ExpressionKind::BinaryFunction, nullableText, "kvright", 2},
      CallCase{"korvane.space(f)", ExpressionKind::UnaryFunction, nullableText, "space", 1},
      CallCase{"korvane.char(a)", ExpressionKind::UnaryFunction, nullableText, "kvchr", 1},
      CallCase{"korvane.ascii(c)", ExpressionKind::UnaryFunction, nullableInteger, "kvascii", 1},
      CallCase{"korvane.regexp_extract(c, 'x')", ExpressionKind::BuiltinFunction, nullableText, "kvregexpextractnth", 3},
      CallCase{"korvane.regexp_replace(b, 'x', 'y')", ExpressionKind::BuiltinFunction, nullableText, "kvregexpreplace", 4},
      CallCase{"korvane.regexp_match(c, 'x')", ExpressionKind::BinaryFunction, Type(TypeTag::Bool, false), "kvregexpmatch", 2},
      CallCase{"upper_full(c)", ExpressionKind::BuiltinFunction, Type(TypeTag::Varchar, false), "toupperfull", 1},
      // Calls that are constants or built-in parameters.
      CallCase{"now()", ExpressionKind::SessionParameter, algebra::Parameter::Builtin::typeOf(algebra::Parameter::BuiltinKind::CurrentTimestamp), "", 0},
      CallCase{"version()", ExpressionKind::Const, Type(TypeTag::Varchar, false), "", 0},
      CallCase{"pi()", ExpressionKind::Const, Type(TypeTag::Double, false), "", 0},
      CallCase{"current_query()", ExpressionKind::Const, nullableText, "", 0},
      CallCase{"pg_client_encoding()", ExpressionKind::Const, Type(TypeTag::Varchar, false), "", 0},
      CallCase{"pg_is_in_recovery()", ExpressionKind::Const, Type(TypeTag::Bool, false), "", 0},
      CallCase{"pg_typeof(a)", ExpressionKind::Const, Type(TypeTag::RegType, false), "", 0},
      // A strict call over a NULL is a NULL of its result type.
      CallCase{"length(NULL::text)", ExpressionKind::Const, nullableInteger, "", 0},
      // An integer is rounded as a double precision value without places, as a numeric of its digits with them.
      CallCase{"round(a)", ExpressionKind::BinaryFunction, nullableDouble, "round", 2},
      CallCase{"trunc(a, 0)", ExpressionKind::BinaryFunction, Type(TypeTag::Numeric, true, 10, 0), "trunc", 2},
      CallCase{"round(a, -1)", ExpressionKind::BinaryFunction, Type(TypeTag::Numeric, true, 10, 0), "round", 2},
      CallCase{"korvane.icontains(b, 'x')", ExpressionKind::BuiltinFunction, Type(TypeTag::Bool, true), "contains", 2},
      CallCase{"korvane.icontains(c COLLATE \"de\", b)", ExpressionKind::BuiltinFunction, Type(TypeTag::Bool, true), "contains", 2},
      // A date is midnight of its day; a time or interval counts from 1899-12-30; a timestamp stays as it is.
      CallCase{"korvane.normalize_datetime(h)", ExpressionKind::BinaryFunction, Type(TypeTag::Timestamp, true), "add", 2},
      CallCase{"korvane.normalize_datetime(TIME '10:00')", ExpressionKind::BinaryFunction, Type(TypeTag::Timestamp, true), "add", 2},
      CallCase{"korvane.normalize_datetime(TIMESTAMP '2020-01-01')", ExpressionKind::Const, Type(TypeTag::Timestamp, true), "", 0},
      CallCase{"korvane.to_datetime(TIMESTAMP '2020-01-01', h)", ExpressionKind::Const, Type(TypeTag::Timestamp, true), "", 0},
      CallCase{"korvane.to_datetime(TIMESTAMP '2020-01-01', INTERVAL '1 hour')", ExpressionKind::BinaryFunction, Type(TypeTag::Timestamp, true),
         "add", 2},
      // Arrays of one element type join whatever their elements' nullability.
      CallCase{"array_cat(ARRAY[a], ARRAY[1])", ExpressionKind::BuiltinFunction, codegen::arrayrules::arrayOf(nullableInteger), "arrayconcat", 2},
      // A trim of each side over a trim of the other with the same characters trims both.
      CallCase{"ltrim(rtrim(b))", ExpressionKind::BinaryFunction, nullableText, "trimboth", 2},
      CallCase{"rtrim(ltrim(b, 'x'), 'x')", ExpressionKind::BinaryFunction, nullableText, "trimboth", 2},
      CallCase{"rtrim(ltrim(b, 'x'), 'y')", ExpressionKind::BinaryFunction, nullableText, "trimtrailing", 2},
      // age of one instant counts from the current date.
      CallCase{"age(h)", ExpressionKind::BinaryFunction, Type(TypeTag::Interval, true), "age", 2},
      CallCase{"date_part('year', h)", ExpressionKind::BinaryFunction, Type(TypeTag::Double, true), "datepart", 2},
      // radians multiplies by pi / 180 as degrees by its inverse.
      CallCase{"radians(f)", ExpressionKind::BinaryFunction, nullableDouble, "mul", 2},
      CallCase{"ltrunc(b, 2)", ExpressionKind::BinaryFunction, nullableText, "left", 2},
      CallCase{"rtrunc(b, 2)", ExpressionKind::BinaryFunction, nullableText, "right", 2},
      CallCase{"int4larger(a, a)", ExpressionKind::BinaryFunction, nullableInteger, "int4larger", 2},
      CallCase{"int8smaller(a, 1)", ExpressionKind::BinaryFunction, Type(TypeTag::BigInt, true), "int8smaller", 2},
      CallCase{"initcap_full(b)", ExpressionKind::BuiltinFunction, nullableText, "initcapfull", 1},
      CallCase{"lower_full(c)", ExpressionKind::BuiltinFunction, Type(TypeTag::Varchar, false), "tolowerfull", 1},
      CallCase{"korvane.startswith(b, 'x')", ExpressionKind::BuiltinFunction, Type(TypeTag::Bool, true), "startswith", 2},
      CallCase{"korvane.endswith(c, 'x')", ExpressionKind::BuiltinFunction, Type(TypeTag::Bool, false), "endswith", 2},
      // isdate tells of a NULL that it is no date.
      CallCase{"korvane.isdate(b)", ExpressionKind::UnaryFunction, Type(TypeTag::Bool, false), "isdate", 1},
      // The server's start is a parameter of the statement; the functions of a standby answer as on a primary.
      CallCase{"pg_conf_load_time()", ExpressionKind::SessionParameter, Parameter::Builtin::typeOf(Parameter::BuiltinKind::StartupTimestamp), "", 0},
      CallCase{"pg_postmaster_start_time()", ExpressionKind::SessionParameter, Parameter::Builtin::typeOf(Parameter::BuiltinKind::StartupTimestamp), "",
         0},
      CallCase{"pg_is_xlog_replay_paused()", ExpressionKind::Const, Type(TypeTag::Bool, false), "", 0},
      CallCase{"pg_last_xlog_receive_location()", ExpressionKind::Const, nullableText, "", 0},
      CallCase{"pg_last_xlog_replay_location()", ExpressionKind::Const, nullableText, "", 0},
      // random of a bound draws an integer.
      CallCase{"random(a)", ExpressionKind::BuiltinFunction, nullableInteger, "random", 1},
      CallCase{"pg_last_xact_replay_timestamp()", ExpressionKind::Const, Type(TypeTag::Timestamp, true), "", 0},
      CallCase{"pg_is_other_temp_schema(a)", ExpressionKind::Const, Type(TypeTag::Bool, false), "", 0},
      // The definitions of objects nordad does not keep as text are NULL, once the arguments fit.
      CallCase{"pg_get_functiondef(a)", ExpressionKind::Const, nullableText, "", 0},
      CallCase{"pg_get_function_arguments(a)", ExpressionKind::Const, nullableText, "", 0},
      CallCase{"pg_get_function_identity_arguments(a)", ExpressionKind::Const, nullableText, "", 0},
      CallCase{"pg_get_ruledef(a)", ExpressionKind::Const, nullableText, "", 0},
      CallCase{"pg_get_triggerdef(a, g)", ExpressionKind::Const, nullableText, "", 0}));

// Forms with their own syntax instead of a plain argument list, run through the same test body as
// the calls above. Several spellings are listed for one result on purpose: the three ways of
// writing the year field must all reach extractyear, and SUBSTRING with FROM, with FOR or with a
// comma must all give the three-argument substring. The prefix SpecialForms keeps the names of
// these tests apart from those of the first instantiation. Types of session parameters are asked
// of Parameter::Builtin, so the rows do not repeat them.
INSTANTIATE_TEST_SUITE_P(SpecialForms, BuiltinCalls,
   testing::Values(CallCase{"CURRENT_DATE", ExpressionKind::SessionParameter, Parameter::Builtin::typeOf(Parameter::BuiltinKind::CurrentDate), "", 0},
      CallCase{"CURRENT_TIMESTAMP", ExpressionKind::SessionParameter, Parameter::Builtin::typeOf(Parameter::BuiltinKind::CurrentTimestamp), "", 0},
      // Without a collation COLLATION FOR is NULL.
      CallCase{"COLLATION FOR (b)", ExpressionKind::Const, nullableText, "", 0},
      CallCase{"CURRENT_USER", ExpressionKind::SessionParameter, Parameter::Builtin::typeOf(Parameter::BuiltinKind::CurrentUser), "", 0},
      CallCase{"SESSION_USER", ExpressionKind::SessionParameter, Parameter::Builtin::typeOf(Parameter::BuiltinKind::SessionUser), "", 0},
      CallCase{"EXTRACT(YEAR FROM h)", ExpressionKind::UnaryFunction, nullableYear, "extractyear", 1},
      CallCase{"EXTRACT(year FROM h)", ExpressionKind::UnaryFunction, nullableYear, "extractyear", 1},
      CallCase{"EXTRACT('year' FROM h)", ExpressionKind::UnaryFunction, nullableYear, "extractyear", 1},
      // POSITION(a IN b) is strpos(b, a).
      CallCase{"POSITION('x' IN b)", ExpressionKind::BuiltinFunction, nullableInteger, "position", 4},
      CallCase{"SUBSTRING(b FROM 2)", ExpressionKind::BuiltinFunction, nullableText, "substring", 3},
      CallCase{"SUBSTRING(b FOR 3)", ExpressionKind::BuiltinFunction, nullableText, "substring", 3},
      CallCase{"SUBSTRING(b, 2)", ExpressionKind::BuiltinFunction, nullableText, "substring", 3},
      // A pattern makes SUBSTRING a regular-expression search; with an escape, a SIMILAR TO pattern.
      CallCase{"SUBSTRING(b FROM 'a.c')", ExpressionKind::BuiltinFunction, nullableText, "substringregexp", 2},
      CallCase{"SUBSTRING(b SIMILAR 'a%' ESCAPE '#')", ExpressionKind::BuiltinFunction, nullableText, "substring", 3},
      CallCase{"SUBSTRING(b FROM 'a%' FOR '#')", ExpressionKind::BuiltinFunction, nullableText, "substring", 3},
      CallCase{"TRIM(BOTH FROM b)", ExpressionKind::BinaryFunction, nullableText, "trimboth", 2},
      CallCase{"TRIM(LEADING 'x' FROM b)", ExpressionKind::BinaryFunction, nullableText, "trimleading", 2},
      CallCase{"TRIM(TRAILING FROM c)", ExpressionKind::BinaryFunction, Type(TypeTag::Varchar, false), "trimtrailing", 2},
      CallCase{"TRIM(b, 'x')", ExpressionKind::BinaryFunction, nullableText, "trimboth", 2},
      // Without FOR the placed string replaces as many characters as it has.
      CallCase{"OVERLAY(b PLACING 'ab' FROM 2)", ExpressionKind::BuiltinFunction, nullableText, "overlay", 4},
      CallCase{"OVERLAY(b PLACING 'ab' FROM 2 FOR 1)", ExpressionKind::BuiltinFunction, nullableText, "overlay", 4}));

// The argument counts in the tables above show that a default was added, but not which value it
// has or where it stands. This test looks at the arguments themselves.
TEST_F(BuiltinFunctionAnalysisTest, SpecialFormsTakeTheirDefaultsInPlace) {
   struct Case {
      const char* form;
      // The value of the last argument, as text.
      const char* last;
   };
   // 2147483647 is the largest signed 32-bit integer; as the length it lets SUBSTRING(b FROM 2)
   // run to the end of the string. For POSITION the value checked is the fourth argument of the
   // operation, of which the SQL form supplies only two.
   const Case cases[] = {{"SUBSTRING(b FROM 2)", "2147483647"}, {"POSITION('x' IN b)", "1"}};
   for (const Case& c : cases) {
      // Adds the form to each failure message of this iteration, since all forms share the same
      // lines of code.
      SCOPED_TRACE(c.form);
      Outcome outcome = analyzed(std::string("SELECT ") + c.form + " FROM t");
      // An ASSERT leaves the whole test and not just this iteration, so after a failure here the
      // remaining forms and the OVERLAY checks do not run.
      ASSERT_TRUE(outcome.analyzed.plan);
      const algebra::Expression& value = valueOf(outcome);
      // Checked before the downcast below, which is valid only for a BuiltinExpression.
      ASSERT_EQ(value.getKind(), ExpressionKind::BuiltinFunction);
      const algebra::Expression& last = *static_cast<const algebra::BuiltinExpression&>(value).getArguments().back();
      // evaluate() is called without any input row, which makes sense only for an expression that
      // does not depend on one, so this is established first.
      ASSERT_TRUE(last.isConstant());
      // Comparing the text form lets the table hold plain strings, whatever type the default has.
      EXPECT_EQ(last.evaluate().toString(nullptr), c.last);
   }
   // OVERLAY without FOR replaces the length of the placed string.
   Outcome overlay = analyzed("SELECT OVERLAY(b PLACING 'abc' FROM 2) FROM t");
   ASSERT_TRUE(overlay.analyzed.plan);
   const algebra::Expression& count = *static_cast<const algebra::BuiltinExpression&>(valueOf(overlay)).getArguments().back();
   // The count is expected as a call of length, although the placed string 'abc' is a constant and
   // the result could be worked out as 3. Analysis only builds the expression; folding is left to
   // the optimizer.
   ASSERT_EQ(count.getKind(), ExpressionKind::UnaryFunction);
   EXPECT_STREQ(algebra::FunctionDescriptor::get(static_cast<const algebra::UnaryExpression&>(count).getFunctionId()).name, "length");
   // SUBSTRING(b FOR 3) starts at 1.
   Outcome outcome = analyzed("SELECT SUBSTRING(b FOR 3) FROM t");
   ASSERT_TRUE(outcome.analyzed.plan);
   auto& call = static_cast<const algebra::BuiltinExpression&>(valueOf(outcome));
   // Argument 0 is the string, 1 the start and 2 the length. With only FOR given, the written 3
   // must land in the last place and the default 1 before it, not the other way round.
   EXPECT_EQ(call.getArguments()[1]->evaluate().toString(nullptr), "1");
   EXPECT_EQ(call.getArguments()[2]->evaluate().toString(nullptr), "3");
}

// These calls are Const nodes straight after analysis; the optimizer is not run here. The values
// are compared in one of two ways, as the start of their text or as a number, depending on the
// row.
TEST_F(BuiltinFunctionAnalysisTest, ConstantCallsHoldTheirValues) {
   struct Case {
      const char* call;
      // The start of the value's text; for oid values their number.
      const char* text;
      // Read only when text is null. Rows with a text put 0 here, which is not compared with
      // anything.
      int64_t number;
   };
   // In PostgreSQL 25 is the oid of text and 23 that of integer, so pg_typeof(b) also shows that a
   // varchar without a length reports itself as text. The row for version() stops before the
   // version number, so the row need not follow each new one. The last row takes its collation
   // through upper(), which shows that the collation is derived and not just read off a COLLATE
   // clause.
   const Case cases[] = {{"version()", "PostgreSQL 9.1.0 compatible, nordad version ", 0}, {"pi()", "3.141592653589793", 0},
      {"getdatabaseencoding()", "UTF8", 0}, {"pg_my_temp_schema()", nullptr, 42}, {"pg_typeof(b)", nullptr, 25}, {"pg_typeof(a)", nullptr, 23},
      // COLLATION FOR names the operand's collation, as its derivation gives it.
      {"COLLATION FOR (b COLLATE \"C\")", "C", 0}, {"COLLATION FOR (upper(b COLLATE \"de\"))", "de", 0}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.call);
      Outcome outcome = analyzed(std::string("SELECT ") + c.call + " FROM t");
      ASSERT_TRUE(outcome.analyzed.plan);
      const algebra::Expression& value = valueOf(outcome);
      ASSERT_EQ(value.getKind(), ExpressionKind::Const);
      const SqlValue& constant = static_cast<const algebra::Const&>(value).getValue();
      // A null text marks a row that is compared by number.
      if (!c.text) {
         // The constant's own type is passed in, so the row does not have to say under which type
         // its number is stored.
         EXPECT_EQ(constant.getIntegerValue(constant.getType()), c.number);
         // Skips the text comparison, which would otherwise build a std::string from a null
         // pointer.
         continue;
      }
      std::string text = constant.toString(nullptr);
      // Only a prefix is compared: pi() may print more digits than the row lists. substr(0, n)
      // cuts at the end of a shorter text instead of throwing, so a value that is too short simply
      // compares unequal.
      EXPECT_EQ(text.substr(0, std::string(c.text).size()), c.text);
   }
}

// Takes each call through analysis, optimization and, where possible, evaluation of the whole
// plan. A row passes if its type tag survives, no error node appears and any value obtained is the
// listed one.
TEST_F(BuiltinFunctionAnalysisTest, CallsOfConstantsFoldToTheirValueOrWaitForTheRunTime) {
   // The folds run the run time's kernels, which read the current transaction.
   CurrentTransactionScope current(transaction);
   struct Case {
      const char* call;
      const char* value;
   };
   // Some values are worth tracing. The \xc3\xa9 in 'h..llo' is one character of two bytes in
   // UTF-8, so octet_length is 1 + 2 + 3 = 6. The inner substring gives 'ppl', and the outer one
   // asks for three characters from the second but finds only 'pl'. In concat the NULL adds
   // nothing and 'b'::char(3) keeps its two padding blanks. In concat_ws the NULL gets no
   // separator of its own and true is written as t. quote_literal doubles the quote again and adds
   // the outer ones.
   const Case cases[] = {{"length('abc')", "3"}, {"upper('abc')", "ABC"}, {"abs(-4)", "4"}, {"octet_length('h\xc3\xa9llo')", "6"},
      {"pi()", "3.141592653589793"}, {"power(2, 10)", "1024"}, {"substring('apple' FROM 2 FOR 3)", "ppl"},
      {"substring(substring('apple' FROM 2 FOR 3) FROM 2 FOR 3)", "pl"}, {"strpos('apple', 'p')", "2"}, {"md5('a')", "0cc175b9c0f1b6a831c399e269772661"},
      {"concat('a', NULL, 1, 'b'::char(3))", "a1b  "}, {"concat_ws('-', 'a', NULL, 2.5, true)", "a-2.5-t"}, {"quote_literal('it''s')", "'it''s'"}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.call);
      // No FROM clause here: the result has to depend on constants alone, or the plan could not be
      // evaluated to a single row.
      Outcome outcome = analyzed(std::string("SELECT ") + c.call);
      ASSERT_TRUE(outcome.analyzed.plan);
      // Copied before the optimizer changes the plan, since afterwards the type as analysed could
      // no longer be read from it. Only the tag is compared later, so a fold may change other
      // parts of the type, such as nullability.
      Type analysed = outcome.analyzed.plan->getOutputs().at(0)->getType();
      // Works on the plan in place, so the outputs and the tree are fetched from the plan again
      // afterwards and nothing obtained earlier is used.
      Optimizer::optimizePlan(outcome.analyzed.plan);
      // The fold keeps the type.
      EXPECT_EQ(outcome.analyzed.plan->getOutputs().at(0)->getType().getTag(), analysed.getTag());
      // A call that no compile-time kernel computes stays a call, never an error.
      const algebra::Operator& tree = *outcome.analyzed.plan->getInput();
      // After optimization the root need not be a Map any more. In that case there is no value
      // list to look into and the check is passed over.
      if (tree.getKind() == algebra::OperatorKind::Map) {
         EXPECT_NE(const_cast<algebra::Map&>(static_cast<const algebra::Map&>(tree)).getValues().at(0).value->getKind(), ExpressionKind::Error);
      }
      // A result is present only if the whole plan could be computed now. Without one the value in
      // the row is not compared, and the row passes on its type and on the absence of an error
      // node.
      if (auto row = outcome.analyzed.plan->tryEvaluateConstantResult()) {
         EXPECT_EQ(row->at(0).toString(nullptr), c.value);
      }
   }
}

// One refused statement with the error it must give. Unlike a CallCase it holds the whole
// statement, because positions are counted from its start and some rows need no table.
struct CallRefusal {
   const char* text;
   // The five-character SQLSTATE, a blank and the message. Most rows have 42601, a syntax error;
   // an unknown function has 42883, an unsupported feature 0A000, an operand of the wrong type for
   // collations 42804 and a collation conflict 42P21.
   const char* error;
   // The statement text from the error position on; empty for none.
   const char* at;
};

// Prints a failing row as its statement, in the same way as for CallCase.
void PrintTo(const CallRefusal& c, std::ostream* out) { *out << c.text; }

class BuiltinCallRefusals : public BuiltinFunctionAnalysisTest, public testing::WithParamInterface<CallRefusal> {};

// Only the error and its position are looked at; no plan is needed. Both are plain EXPECTs, so a
// row with a wrong message still reports whether its position is right.
TEST_P(BuiltinCallRefusals, NameTheirStateMessageAndPosition) {
   const CallRefusal& c = GetParam();
   Outcome outcome = analyze(c.text);
   // Compared as a whole, so any change to the wording or quoting of a message has to be made in
   // the rows too.
   EXPECT_EQ(outcome.error, c.error);
   std::string text = c.text;
   // Positions count from 1, and 0 means that the error has none. For "SELECT version(1)" the
   // position is 8, and substr(7) gives "version(1)". Without the test for 0 the subtraction would
   // wrap around and substr would throw. An empty expectation is a real check: the error must then
   // come without a position.
   EXPECT_EQ(outcome.position ? text.substr(outcome.position - 1) : std::string(), c.at);
}

// The expected tail runs to the end of the statement, not of the call, hence "current_schemas(g)
// FROM t". It also shows which part is blamed: the whole call for a wrong count, but DISTINCT, the
// parentheses after OVER or the name of a named argument when that is what does not fit. The
// expected count in a message is not always that of the operation built: korvane.find reports 3,
// while a valid call of it becomes position with 4 arguments.
INSTANTIATE_TEST_SUITE_P(BuiltinFunctionAnalysis, BuiltinCallRefusals,
   testing::Values(CallRefusal{"SELECT upper(a) FROM t", "42601 'upper' requires a string argument", ""},
      CallRefusal{"SELECT length(g) FROM t", "42601 'length' requires a string argument", ""},
      CallRefusal{"SELECT sqrt(b) FROM t", "42601 'sqrt' requires a double precision argument", ""},
      // A fixed message names the row's function, also for an alias.
      CallRefusal{"SELECT ceiling(b) FROM t", "42601 unsupported data types in call to 'ceil'", ""},
      CallRefusal{"SELECT version(1)", "42601 wrong number of arguments when calling \"version\"; expected: 0, received: 1", "version(1)"},
      CallRefusal{"SELECT current_query(1)", "42601 wrong number of arguments when calling \"current_query\"; expected: 0, received: 1",
         "current_query(1)"},
      CallRefusal{"SELECT pg_catalog.abs(1, 2)", "42601 wrong number of arguments when calling \"pg_catalog\".\"abs\"; expected: 1, received: 2",
         "pg_catalog.abs(1, 2)"},
      // The count reported is the one after the defaults.
      CallRefusal{"SELECT btrim()", "42601 wrong number of arguments when calling \"btrim\"; expected: 2, received: 0", "btrim()"},
      CallRefusal{"SELECT btrim('a', 'b', 'c')", "42601 wrong number of arguments when calling \"btrim\"; expected: 2, received: 3",
         "btrim('a', 'b', 'c')"},
      CallRefusal{"SELECT lpad('a')", "42601 wrong number of arguments when calling 'lpad'", "lpad('a')"},
      CallRefusal{"SELECT convert('a')", "0A000 `convert()` is not supported.", "convert('a')"},
      CallRefusal{"SELECT current_schemas(g) FROM t", "42601 argument to 'current_schema' must be a boolean constant", "current_schemas(g) FROM t"},
      // array_cat refuses arrays of two element types at its name, and anything else that is no array without a position.
      CallRefusal{"SELECT array_cat(ARRAY[a], ARRAY[d]) FROM t", "42601 'array_cat' requires compatible array arguments",
         "array_cat(ARRAY[a], ARRAY[d]) FROM t"},
      CallRefusal{"SELECT array_cat(a, ARRAY[a]) FROM t", "42601 'array_cat' requires array arguments", ""},
      CallRefusal{"SELECT convert_from('a', 'UTF8')", "0A000 `convert_from()` is not supported.", "convert_from('a', 'UTF8')"},
      CallRefusal{"SELECT convert_to('a', 'UTF8')", "0A000 `convert_to()` is not supported.", "convert_to('a', 'UTF8')"},
      CallRefusal{"SELECT has_table_privilege('t')", "42601 wrong number of arguments when calling 'has_table_privilege'", "has_table_privilege('t')"},
      CallRefusal{"SELECT has_schema_privilege('a', 'b', 'c', 'd')", "42601 wrong number of arguments when calling 'has_schema_privilege'",
         "has_schema_privilege('a', 'b', 'c', 'd')"},
      CallRefusal{"SELECT pg_get_functiondef(h) FROM t", "42601 unsupported data types in 'pg_get_functiondef'", "pg_get_functiondef(h) FROM t"},
      CallRefusal{"SELECT pg_get_ruledef(a, h) FROM t", "42601 unsupported data types in 'pg_get_ruledef'", "pg_get_ruledef(a, h) FROM t"},
      CallRefusal{"SELECT radians(b) FROM t", "42601 'radians' requires a double precision argument", ""},
      CallRefusal{"SELECT korvane.startswith(a, 'x') FROM t", "42601 'startswith' requires string arguments", ""},
      CallRefusal{"SELECT concat()", "42601 'concat' requires at least one argument", "concat()"},
      CallRefusal{"SELECT korvane.mid(a, 1) FROM t", "42601 unsupported data types in call to 'korvane.mid'", "korvane.mid(a, 1) FROM t"},
      CallRefusal{"SELECT korvane.mid(b, 'x') FROM t", "42601 unsupported data types in call to korvane.mid", "korvane.mid(b, 'x') FROM t"},
      CallRefusal{"SELECT korvane.space(g) FROM t", "42601 unsupported data types in call to korvane.space", "korvane.space(g) FROM t"},
      CallRefusal{"SELECT korvane.find('a')", "42601 wrong number of arguments when calling \"korvane\".\"find\"; expected: 3, received: 1",
         "korvane.find('a')"},
      CallRefusal{"SELECT korvane.findnth('a', 'x')", "42601 wrong number of arguments when calling \"korvane\".\"findnth\"; expected: 3, received: 2",
         "korvane.findnth('a', 'x')"},
      CallRefusal{"SELECT concat_ws(',')", "42601 'concat_ws' requires a separator and at least one argument", "concat_ws(',')"},
      // The separator is never cast, a parameter of unknown type neither.
      CallRefusal{"SELECT concat_ws(1, 'a')", "42601 'concat_ws' requires a string separator argument", "concat_ws(1, 'a')"},
      CallRefusal{"SELECT concat_ws($1, 'a')", "42601 'concat_ws' requires a string separator argument", "concat_ws($1, 'a')"},
      CallRefusal{"SELECT textcat('a')", "42601 wrong number of arguments when calling \"textcat\"; expected: 2, received: 1", "textcat('a')"},
      CallRefusal{"SELECT quote_literal()", "42601 wrong number of arguments when calling \"quote_literal\"; expected: 1, received: 0",
         "quote_literal()"},
      CallRefusal{"SELECT nosuchfn(1)", "42883 function \"nosuchfn\" does not exist", "nosuchfn(1)"},
      CallRefusal{"SELECT upper(DISTINCT b) FROM t", "42601 DISTINCT invalid in call to \"upper\"", "DISTINCT b) FROM t"},
      CallRefusal{"SELECT upper(b) OVER () FROM t", "42601 invalid aggregate clause in call to \"upper\"", "() FROM t"},
      CallRefusal{"SELECT upper(x => b) FROM t", "42601 named arguments not supported here", "x => b) FROM t"},
      // Field names are matched as written; each field names the types it takes.
      CallRefusal{"SELECT EXTRACT(fortnight FROM h) FROM t", "42601 unknown extract field 'fortnight'", "EXTRACT(fortnight FROM h) FROM t"},
      CallRefusal{"SELECT EXTRACT('Year' FROM h) FROM t", "42601 unknown extract field 'Year'", "EXTRACT('Year' FROM h) FROM t"},
      CallRefusal{"SELECT EXTRACT(year FROM b) FROM t", "42601 'year' requires a date, interval, or timestamp argument", ""},
      CallRefusal{"SELECT EXTRACT(hour FROM h) FROM t", "42601 'hour' requires a time, interval, or timestamp argument", ""},
      CallRefusal{"SELECT EXTRACT(microseconds FROM INTERVAL '1 second')", "42601 'microseconds' requires a time or timestamp argument", ""},
      CallRefusal{"SELECT EXTRACT(dow FROM INTERVAL '1 day')", "42601 'dow' requires a date or timestamp argument", ""},
      CallRefusal{"SELECT EXTRACT(epoch FROM TIME '01:00')", "42601 'epoch' requires a date, interval, or timestamp argument", ""},
      CallRefusal{"SELECT EXTRACT(timezone_minute FROM TIMESTAMP '2020-01-01')", "42601 'timezone_minute' requires a timestamptz argument", ""},
      CallRefusal{"SELECT LOCALTIME", "0A000 LOCALTIME not implemented yet", ""},
      CallRefusal{"SELECT LOCALTIMESTAMP", "0A000 LOCALTIMESTAMP not implemented yet", ""},
      CallRefusal{"SELECT TRIM(b, 'x', 'y') FROM t", "42601 too many arguments in call to 'TRIM'", "TRIM(b, 'x', 'y') FROM t"},
      CallRefusal{"SELECT TRIM(BOTH FROM g) FROM t", "42601 'TRIM' requires string arguments", ""},
      CallRefusal{"SELECT norda_thread_id(1)", "42601 wrong number of arguments when calling \"norda_thread_id\"; expected: 0, received: 1",
         "norda_thread_id(1)"},
      // The geography functions count their arguments, then name the function as called when the types do not fit.
      CallRefusal{"SELECT geo_distance(1, 2)", "42601 wrong number of arguments when calling \"geo_distance\"; expected: 3, received: 2", "geo_distance(1, 2)"},
      CallRefusal{"SELECT geo_distance(1, 2, 'meter')", "42601 unsupported data types in call to 'geo_distance'", ""},
      CallRefusal{"SELECT korvane.make_point('x'::bytea, 1)", "42601 unsupported data types in call to 'make_point'", ""},
      CallRefusal{"SELECT geo_buffer(b, 1, 'meter') FROM t", "42601 'geo_buffer' requires a geography point, a radius, and a unit", ""},
      // Its experimental feature is off: refused before the arguments are counted.
      CallRefusal{"SELECT korvane.dumpsqlast('SELECT 1')", "0A000 Function KORVANE.DUMPSQLAST is disabled.", ""},
      CallRefusal{"SELECT korvane.dumpsqlast()", "0A000 Function KORVANE.DUMPSQLAST is disabled.", ""},
      CallRefusal{"SELECT COLLATION FOR (a) FROM t", "42804 collations are not supported by type integer", "COLLATION FOR (a) FROM t"},
      CallRefusal{"SELECT COLLATION FOR (b COLLATE \"C\" || c COLLATE \"de\") FROM t", "42P21 collation mismatch, use COLLATE statements to resolve",
         "COLLATION FOR (b COLLATE \"C\" || c COLLATE \"de\") FROM t"},
      CallRefusal{"SELECT korvane.icontains(b COLLATE \"C\", c COLLATE \"de\") FROM t", "42P21 collation mismatch, use COLLATE statements to resolve", ""},
      CallRefusal{"SELECT korvane.icontains(b) FROM t", "42601 wrong number of arguments when calling \"korvane\".\"icontains\"; expected: 2, received: 1",
         "korvane.icontains(b) FROM t"},
      CallRefusal{"SELECT korvane.normalize_datetime(b) FROM t", "42601 unsupported data types in call to korvane.normalize_datetime",
         "korvane.normalize_datetime(b) FROM t"},
      // Only a timestamp is moved on.
      CallRefusal{"SELECT korvane.to_datetime(h, h) FROM t", "42601 unsupported data types in call to korvane.to_datetime",
         "korvane.to_datetime(h, h) FROM t"},
      CallRefusal{"SELECT korvane.to_datetime(TIMESTAMP '2020-01-01', 1)", "42601 unsupported data types in call to korvane.to_datetime",
         "korvane.to_datetime(TIMESTAMP '2020-01-01', 1)"}));

}
}
