// Tests of maps compiled to code and run in the VM and as machine code over VALUES lists: computed columns of
// integer and double arithmetic, casts, comparisons, CASE, COALESCE, NULLIF, BETWEEN and the short-circuiting
// junctions, with their NULLs and the errors they raise (each case's rows give one value each, or the SQL state
// of the error the query raises), the columns that read columns of the same map, and the columns no one reads.
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "cts/codegen/querycompilation/CaseExpressionTranslators.hpp"
#include "cts/codegen/querycompilation/JunctionTranslator.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/VMBackend.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using test::BackendKind;
using test::backendOf;

// Rows of a nullable integer x, a nullable integer y and a nullable double z; nullopt is NULL.
struct Row {
   // 64 bits hold the values of the three integer types that the tests choose for x and y:
   // SmallInt, Integer and BigInt. The range that counts is that of the column type, not of this
   // field.
   std::optional<int64_t> x;
   std::optional<int64_t> y;
   std::optional<double> z;
};

// The value is JSON text and goes in as it stands, so a string must arrive with its quotes, as
// text() passes it. The type is nullable even for a present value, which keeps one column's
// constants alike in all rows.
std::string constant(const char* type, const std::optional<std::string>& value) {
   if (!value) return R"({"expression": "const", "value": {"type": [")" + std::string(type) + R"(", "nullable"], "null": true}})";
   return R"({"expression": "const", "value": {"type": [")" + std::string(type) + R"(", "nullable"], "value": )" + *value + "}}";
}

// Builds the VALUES list below the map. x and y share the integer type given, while z is always a
// Double.
std::string valuesOf(const std::vector<Row>& rows, const char* integerType) {
   std::string list;
   for (const Row& row : rows) {
      // Serves both the integers and the bits of the double, and keeps an absent value absent, so
      // that constant() writes it as a NULL.
      auto text = [](auto value) { return value ? std::optional<std::string>(std::to_string(*value)) : std::nullopt; };
      // Plans hold doubles by their bits.
      std::optional<int64_t> bits;
      // 1.5, for instance, is written as 4609434218613702656. This form also carries NaN, which
      // JSON numbers cannot express.
      if (row.z) bits = std::bit_cast<int64_t>(*row.z);
      list += (list.empty() ? "[" : ", [") + constant(integerType, text(row.x)) + ", " + constant(integerType, text(row.y)) + ", " +
              constant("Double", text(bits)) + "]";
   }
   return R"({"operator": "tableconstruction", "output": [["x", [")" + std::string(integerType) + R"(", "nullable"]], ["y", [")" +
          integerType + R"(", "nullable"]], ["z", ["Double", "nullable"]]], "values": [)" + list + "]}";
}

// The values of the map's column at the position for each row as text, NULL as "NULL"; or, when the query
// raises, "error " and the SQL state.
std::vector<std::string> computed(const std::string& columns, const std::vector<Row>& rows, BackendKind backend,
                                  const char* integerType = "Integer", size_t column = 0) {
   // The compilation checks how deep its stack has grown, measured from this point.
   Thread::markStackBase();
   std::string plan = R"({"operator": "map", "input": )" + valuesOf(rows, integerType) + R"(, "values": [)" + columns + "]}";
   // Prints the result rows to stderr, which is why the output is captured and split into lines
   // further down.
   DebugConsumer consumer(false);
   algebra::PlanReader reader(nullptr);
   std::unique_ptr<algebra::Operator> tree = reader.readPlan(plan);
   // Taken before the tree moves into the root, which then keeps the IU alive. A position beyond
   // the map's columns throws.
   const algebra::IU* wanted = static_cast<algebra::Map&>(*tree).getValues().at(column).iu.get();
   // The root requires this one column, so other columns of the map are computed only if it reads
   // them.
   auto root = std::make_unique<algebra::ExecutionTarget>(std::move(tree), true, std::vector<const algebra::IU*>{wanted}, std::vector<std::string>{});
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   test::QueryRun run;
   // Both compilation and execution lie inside the try, so an error counts the same whichever of
   // the two raises it.
   testing::internal::CaptureStderr();
   try {
      std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*root, *target, backendOf(backend));
      run.run(*query);
   } catch (const RuntimeException& error) {
      // The capture has to end on this path too, because GoogleTest allows one capture of stderr
      // at a time and the next call starts another.
      testing::internal::GetCapturedStderr();
      // 0A000 (feature not supported) means that an expression could not be translated. Its
      // message is reported, as the comparison of values alone would not tell which one.
      if (toString(error.state) == "0A000") ADD_FAILURE() << error.message.original();
      // Rows printed before the error are dropped, so an erring query gives exactly one entry,
      // however many rows it had.
      return {"error " + toString(error.state)};
   }
   std::istringstream printed(testing::internal::GetCapturedStderr());
   std::vector<std::string> values;
   // One line is one row, which works as long as no value contains a line break.
   for (std::string line; std::getline(printed, line);) values.push_back(line);
   return values;
}

// Refers to a column by name: x, y or z of the VALUES list, or an earlier column of the same map.
std::string ref(const char* name) { return R"({"expression": "iuref", "iu": ")" + std::string(name) + R"("})"; }
std::string integer(int64_t value) { return constant("Integer", std::to_string(value)); }
// Doubles are given by their bits here as well, as in the rows.
std::string floating(double value) { return constant("Double", std::to_string(std::bit_cast<int64_t>(value))); }
// The characters go into the JSON unescaped, so a backslash has to be doubled for JSON and again
// for C++: four in the source make one in the value.
std::string text(const char* value) { return constant("Varchar", "\"" + std::string(value) + "\""); }
// Plans name the operands differently from one kind of expression to another: left and right here,
// "input" for unary(), "arguments" for nary() and "value" for coalesce(). The helper has to fit
// the expression.
std::string binary(const char* function, const std::string& left, const std::string& right) {
   return R"({"expression": ")" + std::string(function) + R"(", "left": )" + left + R"(, "right": )" + right + "}";
}
std::string unary(const char* function, const std::string& operand) {
   return R"({"expression": ")" + std::string(function) + R"(", "input": )" + operand + "}";
}
std::string compare(const char* mode, const std::string& left, const std::string& right) {
   return R"({"expression": "comparison", "mode": ")" + std::string(mode) + R"(", "left": )" + left + R"(, "right": )" + right + "}";
}
std::string nary(const char* function, const std::vector<std::string>& arguments) {
   std::string list;
   for (const std::string& argument : arguments) list += (list.empty() ? "" : ", ") + argument;
   return R"({"expression": ")" + std::string(function) + R"(", "arguments": [)" + list + "]}";
}
std::string coalesce(const std::vector<std::string>& arguments) {
   std::string list;
   for (const std::string& argument : arguments) list += (list.empty() ? "" : ", ") + argument;
   return R"({"expression": "coalesce", "value": [)" + list + "]}";
}
// With "trap", a value that does not convert raises an error, such as 22003 for a number out of
// range.
std::string cast(const std::string& value, const char* type) {
   return R"({"expression": "cast", "value": )" + value + R"(, "type": [")" + std::string(type) + R"(", "nullable"], "errorHandling": "trap"})";
}
// A CASE with a single WHEN. A condition that is NULL does not hold and leads to the ELSE.
std::string searchedCase(const std::string& condition, const std::string& then, const std::string& otherwise) {
   return R"({"expression": "case", "cases": [{"case": )" + condition + R"(, "value": )" + then + R"(}], "else": )" + otherwise + "}";
}
// One column c of the value's type.
std::string column(const std::string& value, const char* type) {
   // The declared type has to be the one the value yields, for example Bool for a comparison even
   // when its operands are integers.
   return R"({"iu": ["c", [")" + std::string(type) + R"(", "nullable"]], "value": )" + value + "}";
}

// One expected value for each row, or a single "error" entry for the whole query. An error case
// therefore cannot show which row raised.
struct Case {
   const char* name;
   std::string column;
   std::vector<Row> rows;
   std::vector<std::string> values;
};

void expectCases(const std::vector<Case>& cases, const char* integerType = "Integer") {
   // Each case is compiled afresh for each backend and must give the same result on both. The name
   // in the message tells them apart.
   for (BackendKind backend : {BackendKind::VM, BackendKind::MachineCode})
      for (const Case& c : cases)
         EXPECT_EQ(computed(c.column, c.rows, backend, integerType), c.values) << c.name << (backend == BackendKind::VM ? " (VM)" : " (machine code)");
}

// An empty optional, so that the tables of rows can spell a NULL as null.
const std::optional<int64_t> null;
// The ends of the Integer range, kept in 64 bits. One step beyond either of them has to raise.
constexpr int64_t int32Max = 2147483647, int32Min = -2147483648LL;

// Truncation shows in the signs: -7 / 2 is -3 with remainder -1, where rounding down would give -4
// and 1. Quotient and remainder have to agree, as -3 * 2 + -1 = -7.
TEST(MapTranslatorTest, IntegerArithmeticTruncatesTowardZeroAndRaisesOnOverflowAndDivisionByZero) {
   const std::vector<Row> rows = {{7, 2, 0}, {-7, 2, 0}, {7, -2, 0}, {null, 3, 0}, {5, null, 0}};
   // 65536 * 65536 is 2^32, which is 0 in the low 32 bits, so the sign of a wrapped result would
   // not reveal the overflow. The minimum divided by -1 would be 2147483648, one above the
   // maximum, and raises. Its remainder is 0 and must not raise, although the x86 division
   // instruction faults on these operands for both.
   expectCases({
      {"sum", column(binary("add", ref("x"), ref("y")), "Integer"), rows, {"9", "-5", "5", "NULL", "NULL"}},
      {"difference", column(binary("sub", ref("x"), ref("y")), "Integer"), rows, {"5", "-9", "9", "NULL", "NULL"}},
      {"product", column(binary("mul", ref("x"), ref("y")), "Integer"), rows, {"14", "-14", "-14", "NULL", "NULL"}},
      {"quotient", column(binary("div", ref("x"), ref("y")), "Integer"), rows, {"3", "-3", "-3", "NULL", "NULL"}},
      {"remainder", column(binary("mod", ref("x"), ref("y")), "Integer"), rows, {"1", "-1", "1", "NULL", "NULL"}},
      {"negation", column(unary("neg", ref("x")), "Integer"), rows, {"-7", "7", "-7", "NULL", "-5"}},
      {"absolute value", column(unary("abs", ref("x")), "Integer"), rows, {"7", "7", "7", "NULL", "5"}},
      // A NULL operand's bytes never raise: the NULL divisor and the NULL dividend give NULL.
      {"NULL divisor", column(binary("div", ref("x"), ref("y")), "Integer"), {{1, null, 0}, {null, 0, 0}}, {"NULL", "NULL"}},
      {"division by zero", column(binary("div", ref("x"), ref("y")), "Integer"), {{1, 0, 0}}, {"error 22012"}},
      {"remainder by zero", column(binary("mod", ref("x"), ref("y")), "Integer"), {{1, 0, 0}}, {"error 22012"}},
      {"sum out of range", column(binary("add", ref("x"), ref("y")), "Integer"), {{int32Max, 1, 0}}, {"error 22003"}},
      {"difference out of range", column(binary("sub", ref("x"), ref("y")), "Integer"), {{int32Min, 1, 0}}, {"error 22003"}},
      {"product out of range", column(binary("mul", ref("x"), ref("y")), "Integer"), {{65536, 65536, 0}}, {"error 22003"}},
      {"minimum by -1", column(binary("div", ref("x"), ref("y")), "Integer"), {{int32Min, -1, 0}}, {"error 22003"}},
      {"remainder of the minimum by -1", column(binary("mod", ref("x"), ref("y")), "Integer"), {{int32Min, -1, 0}}, {"0"}},
      {"negated minimum", column(unary("neg", ref("x")), "Integer"), {{int32Min, 0, 0}}, {"error 22003"}},
      {"extremes in range", column(binary("add", ref("x"), ref("y")), "Integer"), {{int32Max, int32Min, 0}}, {"-1"}},
   });
}

TEST(MapTranslatorTest, SmallintAndBigintArithmeticRaiseAtTheirOwnRange) {
   // 182 * 182 = 33124 lies above 32767, while -128 * 256 = -32768 is just in range. In the
   // product case the first row is fine and the second raises, which makes the whole query fail.
   // The last case shows the first row alone passing.
   expectCases({{"smallint sum", column(binary("add", ref("x"), ref("y")), "SmallInt"), {{32767, 1, 0}}, {"error 22003"}},
                {"smallint product", column(binary("mul", ref("x"), ref("y")), "SmallInt"), {{-128, 256, 0}, {182, 182, 0}}, {"error 22003"}},
                {"smallint in range", column(binary("mul", ref("x"), ref("y")), "SmallInt"), {{-128, 256, 0}}, {"-32768"}}},
               "SmallInt");
   // The minimum is written as -int64Max - 1 below, because 9223372036854775808 does not fit a
   // signed 64-bit literal.
   constexpr int64_t int64Max = 9223372036854775807LL;
   // No wider integer type of the tests could catch these overflows. -int64Max - 2 is one below
   // the minimum and raises, while -int64Max - 1 is the minimum itself and passes.
   expectCases({{"bigint sum", column(binary("add", ref("x"), ref("y")), "BigInt"), {{int64Max, 1, 0}}, {"error 22003"}},
                {"bigint difference", column(binary("sub", ref("x"), ref("y")), "BigInt"), {{-int64Max, 2, 0}}, {"error 22003"}},
                {"bigint product", column(binary("mul", ref("x"), ref("y")), "BigInt"), {{int64Max, 2, 0}}, {"error 22003"}},
                {"bigint minimum by -1", column(binary("div", ref("x"), ref("y")), "BigInt"), {{-int64Max - 1, -1, 0}}, {"error 22003"}},
                {"bigint in range", column(binary("sub", ref("x"), ref("y")), "BigInt"), {{-int64Max, 1, 0}}, {"-9223372036854775808"}}},
               "BigInt");
}

TEST(MapTranslatorTest, DoubleArithmeticAndComparisonsTreatNaNAsAValueAndRaiseOnRangeErrors) {
   const double nan = std::numeric_limits<double>::quiet_NaN();
   // The same four values go through the first cases: two ordinary numbers, NaN and NULL. NaN has
   // to stay apart from NULL throughout.
   const std::vector<Row> rows = {{0, 0, 1.5}, {0, 0, -2.0}, {0, 0, nan}, {0, 0, std::nullopt}};
   const std::string z = ref("z");
   const std::string two = floating(2.0);
   // By IEEE rules each comparison with NaN here would be false. SQL as in PostgreSQL takes NaN as
   // equal to itself and above all other numbers. 1e300 squared becomes infinite and 1e-300
   // squared becomes 0, although the operands are finite and not 0, so both raise, while a NaN
   // operand passes through. In the last case the integer is compared as a double: 1 is below 1.5
   // and 2 is not.
   expectCases({
      {"product", column(binary("mul", z, two), "Double"), rows, {"3", "-4", "NaN", "NULL"}},
      {"quotient", column(binary("div", z, two), "Double"), rows, {"0.75", "-1", "NaN", "NULL"}},
      {"NaN equals NaN", column(compare("=", z, z), "Bool"), rows, {"t", "t", "t", "NULL"}},
      {"NaN above all", column(compare(">", z, two), "Bool"), rows, {"f", "f", "t", "NULL"}},
      {"NaN above the constant", column(compare("<", two, z), "Bool"), rows, {"f", "f", "t", "NULL"}},
      {"division by zero", column(binary("div", z, floating(0.0)), "Double"), {{0, 0, 1.0}}, {"error 22012"}},
      {"overflow", column(binary("mul", z, z), "Double"), {{0, 0, 1e300}}, {"error 22003"}},
      {"underflow", column(binary("mul", z, z), "Double"), {{0, 0, 1e-300}}, {"error 22003"}},
      {"integer against double", column(compare("<", ref("x"), z), "Bool"), {{1, 0, 1.5}, {2, 0, 1.5}}, {"t", "f"}},
   });
}

TEST(MapTranslatorTest, CastsBetweenNumberTypesRoundToEvenAndCheckTheRange) {
   // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. 2147483647.5
   // lies between the largest Integer and the number after it, and rounding to even would leave
   // the range, so it raises. NaN has no integer value and raises the same error. For SmallInt,
   // -32768 is the last value that fits and 32768 the first that does not.
   expectCases({
      {"double to integer", column(cast(ref("z"), "Integer"), "Integer"), {{0, 0, 2.5}, {0, 0, 3.5}, {0, 0, -2.5}, {0, 0, 1.4999}, {0, 0, std::nullopt}},
       {"2", "4", "-2", "1", "NULL"}},
      {"double out of range", column(cast(ref("z"), "Integer"), "Integer"), {{0, 0, 2147483647.5}}, {"error 22003"}},
      {"NaN to integer", column(cast(ref("z"), "BigInt"), "BigInt"), {{0, 0, std::numeric_limits<double>::quiet_NaN()}}, {"error 22003"}},
      {"integer to smallint", column(cast(ref("x"), "SmallInt"), "SmallInt"), {{-32768, 0, 0}, {null, 0, 0}}, {"-32768", "NULL"}},
      {"integer out of smallint", column(cast(ref("x"), "SmallInt"), "SmallInt"), {{32768, 0, 0}}, {"error 22003"}},
      {"integer to double", column(cast(ref("x"), "Double"), "Double"), {{int32Min, 0, 0}}, {"-2147483648"}},
   });
}

TEST(MapTranslatorTest, ConditionalExpressionsEvaluateOnlyTheChosenBranch) {
   // Between them the rows have a usable divisor, a zero divisor, a NULL x and a NULL y, so the
   // same four serve most of the cases below.
   const std::vector<Row> rows = {{6, 3, 0}, {6, 0, 0}, {null, 2, 0}, {4, null, 0}};
   const std::string x = ref("x"), y = ref("y");
   // In the guarded division, y = 3 gives 6 / 3 = 2 and y = 0 gives -1. A NULL y makes the
   // condition NULL, so the ELSE runs and 4 / NULL is NULL. In the simple CASE a NULL y equals
   // neither 3 nor 2 and gives 20. In the first coalesce, row 2 has x = 6, so 12 / 0 is not
   // reached, while row 3 goes on to 12 / 2 = 6.
   expectCases({
      // The quotient of the branch that a zero divisor rules out is never computed.
      {"guarded division", column(searchedCase(compare("=", y, integer(0)), integer(-1), binary("div", x, y)), "Integer"), rows,
       {"2", "-1", "NULL", "NULL"}},
      {"without else", R"({"iu": ["c", ["Integer", "nullable"]], "value": {"expression": "case", "cases": [{"case": )" + compare(">", x, integer(5)) +
                          R"(, "value": )" + x + "}]}}",
       rows, {"6", "6", "NULL", "NULL"}},
      {"simple case", R"({"iu": ["c", ["Integer", "nullable"]], "value": {"expression": "simplecase", "value": )" + y + R"(, "cases": [{"cases": [)" +
                         integer(3) + ", " + integer(2) + R"(], "value": )" + integer(10) + R"(}], "else": )" + integer(20) + "}}",
       rows, {"10", "20", "10", "20"}},
      {"coalesce", column(coalesce({x, binary("div", integer(12), y), integer(0)}), "Integer"), rows, {"6", "6", "6", "4"}},
      {"coalesce of the later ones", column(coalesce({binary("div", integer(12), y), x}), "Integer"), {{4, null, 0}, {null, 3, 0}},
       {"4", "4"}},
      {"nullif", R"({"iu": ["c", ["Integer", "nullable"]], "value": {"expression": "nullif", "value": )" + x + R"(, "valueForComparison": )" +
                    integer(6) + "}}",
       rows, {"NULL", "NULL", "NULL", "4"}},
   });
}

// A searched CASE over WHEN conditions (each on x or y, "=" or "is", with a constant or NULL) gives, under both
// settings of optimize_searched_case_const_lookup and on both backends, the value that testing the conditions one
// by one gives; with the setting on, a run of five or more conditions on x that can hold is decided by one switch.
TEST(MapTranslatorTest, ASearchedCaseOverConstantsOfOneOperandChoosesAsTestingEachConditionDoes) {
   // One condition in a form that can both be written into the plan and be evaluated in C++ for
   // the expected values.
   struct When {
      // 'x' or 'y'; a condition on 'y' is what breaks a run of conditions on x.
      char operand;
      const char* mode;
      // nullopt stands for NULL, under which the two modes part: "=" then holds for no operand,
      // "is" holds for a NULL operand.
      std::optional<int64_t> constant;
   };
   // Hides the outer Case within this test.
   struct Case {
      const char* name;
      std::vector<When> whens;
      // Whether the module must contain a jump table when the setting is on. With the setting off
      // it must not, whatever this says.
      bool jumpTable;
   };
   // Five is the smallest run that gets the switch, so the cases lie on both sides of it. "is NULL
   // inside" has five usable conditions on x, but the IS NULL splits them into runs of 2 and 3,
   // both too short. With the IS NULL in front, the five after it still form one run.
   const Case cases[] = {
      {"five", {{'x', "=", 1}, {'x', "=", 2}, {'x', "=", 3}, {'x', "=", 4}, {'x', "=", 5}}, true},
      {"four", {{'x', "=", 1}, {'x', "=", 2}, {'x', "=", 3}, {'x', "=", 4}}, false},
      // "= NULL" never holds and does not count.
      {"four and a NULL", {{'x', "=", 1}, {'x', "=", 2}, {'x', "=", std::nullopt}, {'x', "=", 3}, {'x', "=", 4}}, false},
      {"five and a NULL", {{'x', "=", 1}, {'x', "=", std::nullopt}, {'x', "=", 2}, {'x', "=", 3}, {'x', "=", 4}, {'x', "=", 5}}, true},
      // The first case of a constant wins.
      {"a constant twice", {{'x', "=", 1}, {'x', "=", 2}, {'x', "=", 2}, {'x', "=", 3}, {'x', "=", 4}, {'x', "=", 5}}, true},
      // Another operand ends the run; the cases after it are tested one by one.
      {"then another operand",
       {{'x', "=", 1}, {'x', "=", 2}, {'x', "=", 3}, {'x', "=", 4}, {'x', "=", 5}, {'y', "=", 2}, {'x', "=", 6}, {'x', "=", 7}},
       true},
      {"is", {{'x', "is", 1}, {'x', "is", 2}, {'x', "=", 3}, {'x', "is", 4}, {'x', "is", 5}}, true},
      // IS NULL holds for a NULL operand, which a switch cannot take.
      {"is NULL first", {{'x', "is", std::nullopt}, {'x', "=", 1}, {'x', "=", 2}, {'x', "=", 3}, {'x', "=", 4}, {'x', "=", 5}}, true},
      {"is NULL inside", {{'x', "=", 1}, {'x', "=", 2}, {'x', "is", std::nullopt}, {'x', "=", 3}, {'x', "=", 4}, {'x', "=", 5}}, false},
   };
   const std::optional<int64_t> null;
   std::vector<Row> rows;
   // Takes in each constant the cases use on x, along with 0 below them, 9 above them and NULL,
   // which must all fall through to the ELSE unless an IS NULL catches the NULL. With the two
   // values of y this makes 20 rows.
   for (std::optional<int64_t> x : {null, std::optional<int64_t>(0), std::optional<int64_t>(1), std::optional<int64_t>(2),
                                    std::optional<int64_t>(3), std::optional<int64_t>(4), std::optional<int64_t>(5),
                                    std::optional<int64_t>(6), std::optional<int64_t>(7), std::optional<int64_t>(9)})
      for (std::optional<int64_t> y : {null, std::optional<int64_t>(2)}) rows.push_back({x, y, 0});
   for (const Case& c : cases) {
      // Case i gives 10 * (i + 1), the ELSE -1.
      std::string list;
      // The result names the position of the case and not its constant. For "a constant twice", x
      // = 2 must give 20, and 30 would betray that the later duplicate won.
      for (size_t i = 0; i < c.whens.size(); ++i) {
         const When& when = c.whens[i];
         // A missing constant becomes a typed NULL in the plan, so both operands of the comparison
         // are Integers.
         const std::string constantValue = when.constant ? integer(*when.constant) : constant("Integer", std::nullopt);
         list += std::string(i ? ", " : "") + R"({"case": )" + compare(when.mode, ref(when.operand == 'x' ? "x" : "y"), constantValue) +
                 R"(, "value": )" + integer(10 * static_cast<int64_t>(i + 1)) + "}";
      }
      const std::string value = R"({"expression": "case", "cases": [)" + list + R"(], "else": )" + integer(-1) + "}";
      // The reference: the conditions tested one by one in C++.
      std::vector<std::string> expected;
      for (const Row& row : rows) {
         // Stands for the ELSE and stays if no condition holds.
         int64_t result = -1;
         for (size_t i = 0; i < c.whens.size(); ++i) {
            const When& when = c.whens[i];
            const std::optional<int64_t> operand = when.operand == 'x' ? row.x : row.y;
            // Comparing the optionals gives just what IS needs, as two empty ones are equal. "="
            // additionally requires both sides to be present, since NULL = NULL does not hold.
            const bool holds = std::string(when.mode) == "is" ? operand == when.constant : operand && when.constant && *operand == *when.constant;
            if (holds) {
               result = 10 * static_cast<int64_t>(i + 1);
               // The first condition that holds decides, even when a later one would hold as well.
               break;
            }
         }
         expected.push_back(std::to_string(result));
      }
      for (bool on : {true, false}) {
         SCOPED_TRACE(std::string(c.name) + (on ? " with the lookup" : " without the lookup"));
         // Set before computed(), which compiles the query anew on each call. The old value
         // returns at the end of the loop's body.
         norda::test::ScopedSetting<bool> setting(optimizeSearchedCaseConstLookup, on);
         // Runs before the capture and the dump setting are in place, so that the log holds the
         // module of the VM run alone.
         EXPECT_EQ(computed(column(value, "Integer"), rows, BackendKind::MachineCode), expected);
         norda::test::LogCapture capture;
         norda::test::ScopedSetting<bool> ir(logIR, true);
         EXPECT_EQ(computed(column(value, "Integer"), rows, BackendKind::VM), expected);
         std::vector<std::unique_ptr<JSONNode>> dumps = capture.records("module-ir-dump");
         // Has to stop the test on failure, because the next line reads the first record.
         ASSERT_EQ(dumps.size(), 1u);
         const std::string module = dumps[0]->findChild("v").findChild("module").readString();
         // The line break ties the search to a block's label at the start of a line, so a mere
         // mention of the name in a jump does not count.
         EXPECT_EQ(module.find("\njumpTableEntry") != std::string::npos, on && c.jumpTable);
      }
   }
}

// Under both settings of short_circuiting: an operand that can raise never runs where the ones before it decided.
TEST(MapTranslatorTest, JunctionsShortCircuitUnderThreeValuedLogic) {
   const std::string x = ref("x"), y = ref("y");
   // One condition on x and one on y, so each can be made true, false or NULL independently of the
   // other.
   const std::string positive = compare(">", x, integer(0)), small = compare("<", y, integer(3));
   const std::string quotientPositive = compare(">", binary("div", x, y), integer(0));
   // The nine combinations of true, false and NULL for the two conditions: x is 1, -1 or NULL, and
   // y is 1, 5 or NULL. The rows thus spell out the whole truth table of AND and OR.
   const std::vector<Row> rows = {{1, 1, 0}, {1, 5, 0}, {-1, 1, 0}, {-1, 5, 0}, {null, 1, 0}, {null, 5, 0}, {1, null, 0}, {-1, null, 0}, {null, null, 0}};
   // Dividing raises in rows 2 and 4, where y is 0 and x is present. In the last row x is NULL, so
   // the quotient would be NULL without raising.
   const std::vector<Row> divisors = {{4, 2, 0}, {4, 0, 0}, {4, -2, 0}, {-4, 0, 0}, {null, 0, 0}};
   // The setting may change how a junction is evaluated but not its outcome, so both rounds expect
   // the same values and errors.
   for (bool on : {true, false}) {
   SCOPED_TRACE(on ? "short_circuiting on" : "short_circuiting off");
   norda::test::ScopedSetting<bool> setting(shortCircuiting, on);
   // A NULL operand does not decide an AND: for x NULL and y = 0, "NULL, then the test" has to go
   // on to y <> 0, whose false then decides before the division. An inverted BETWEEN 5 AND 1 holds
   // for nothing. With SYMMETRIC and a NULL bound, both orders of the bounds are tried: for 3,
   // "NULL to 5" is NULL and "5 to NULL" is false, and NULL OR false is NULL.
   expectCases({
      {"and", column(nary("and", {positive, small}), "Bool"), rows, {"t", "f", "f", "f", "NULL", "f", "NULL", "f", "NULL"}},
      {"or", column(nary("or", {positive, small}), "Bool"), rows, {"t", "t", "t", "f", "t", "NULL", "t", "NULL", "NULL"}},
      {"not", column(unary("not", positive), "Bool"), {{1, 0, 0}, {-1, 0, 0}, {null, 0, 0}}, {"f", "t", "NULL"}},
      // The division after a test of its divisor runs only where the test lets it.
      {"guarded and", column(nary("and", {compare("<>", y, integer(0)), compare(">", binary("div", x, y), integer(0))}), "Bool"),
       {{4, 2, 0}, {4, 0, 0}, {4, -2, 0}}, {"t", "f", "f"}},
      {"guarded or", column(nary("or", {compare("=", y, integer(0)), compare(">", binary("div", x, y), integer(0))}), "Bool"),
       {{4, 2, 0}, {4, 0, 0}, {4, -2, 0}}, {"t", "t", "f"}},
      // A cheap operand between the test and the division, which may run without a branch before it.
      {"guarded and of three", column(nary("and", {compare("<>", y, integer(0)), positive, quotientPositive}), "Bool"), divisors,
       {"t", "f", "f", "f", "f"}},
      {"guarded or of three", column(nary("or", {compare("=", y, integer(0)), unary("isnull", x), quotientPositive}), "Bool"), divisors,
       {"t", "t", "f", "t", "t"}},
      // A NULL before the decisive test does not let the division run either.
      {"NULL, then the test", column(nary("and", {positive, compare("<>", y, integer(0)), quotientPositive}), "Bool"), divisors,
       {"t", "f", "f", "f", "f"}},
      // Written before its test, the division runs first and raises, as in PostgreSQL.
      {"division before its test", column(nary("and", {quotientPositive, compare("<>", y, integer(0))}), "Bool"), {{4, 0, 0}}, {"error 22012"}},
      {"between", column(nary("between", {x, integer(0), integer(5)}), "Bool"), {{1, 0, 0}, {7, 0, 0}, {null, 0, 0}}, {"t", "f", "NULL"}},
      {"inverted between", column(nary("between", {x, integer(5), integer(1)}), "Bool"), {{3, 0, 0}, {5, 0, 0}}, {"f", "f"}},
      {"symmetric with NULL", column(nary("betweensymmetric", {x, constant("Integer", std::nullopt), integer(5)}), "Bool"),
       {{3, 0, 0}, {6, 0, 0}}, {"NULL", "NULL"}},
   });
   }
}

// Where the branches of a junction stand: before an operand that can raise, under either setting; before an
// expensive one only with short_circuiting on; never between cheap ones. Each branch is logged with
// log_short_circuiting on, with the operands from the branch on.
TEST(MapTranslatorTest, JunctionsBranchBeforeOperandsThatRaiseOrCostMoreThanTheBranch) {
   const std::string x = ref("x"), y = ref("y");
   // A search through a string costs more than a branch but cannot raise, which separates the two
   // reasons for branching.
   const std::string expensive = nary("contains", {text("a long text to search"), text("search")});
   // Expected branch counts for one junction under each setting. A difference between them comes
   // from operands that are merely expensive.
   struct BranchCase {
      const char* name;
      std::string junction;
      size_t branchesOn;
      size_t branchesOff;
      // The operands the first branch's record lists.
      size_t firstLogged;
   };
   // The fifth case has both reasons: with the setting on, it branches before the division and
   // again before the search, giving 2, and with it off, only before the division. Its first
   // record then lists the division and the search, which are the 2 operands from that branch on.
   const BranchCase cases[] = {
      {"cheap operands", nary("and", {compare(">", x, integer(0)), compare("<", y, integer(3))}), 0, 0, 0},
      {"an expensive operand", nary("and", {compare(">", x, integer(0)), expensive}), 1, 0, 1},
      {"a division under OR", nary("or", {compare("=", y, integer(0)), compare(">", binary("div", x, y), integer(0))}), 1, 1, 1},
      {"a division", nary("and", {compare("<>", y, integer(0)), compare(">", binary("div", x, y), integer(0))}), 1, 1, 1},
      {"a division and an expensive operand", nary("and", {compare("<>", y, integer(0)), compare(">", binary("div", x, y), integer(0)), expensive}), 2, 1,
       2},
      // The first operand has nothing before it to branch on.
      {"a division first", nary("and", {compare(">", binary("div", x, y), integer(0)), compare("<>", y, integer(0))}), 0, 0, 0},
   };
   for (const BranchCase& c : cases)
      for (bool on : {true, false}) {
         SCOPED_TRACE(std::string(c.name) + (on ? ", short_circuiting on" : ", short_circuiting off"));
         // Created before the query is compiled, as both the branch records and the module dump
         // are written during compilation.
         norda::test::LogCapture capture;
         norda::test::ScopedSetting<bool> setting(shortCircuiting, on);
         // Turns on the record for each branch, while logIR below supplies the module in which the
         // blocks are counted.
         norda::test::ScopedSetting<bool> logged(logShortCircuiting, true);
         norda::test::ScopedSetting<bool> ir(logIR, true);
         // One row is enough, for the branches are laid down at compile time. The check merely
         // makes sure that the query ran and gave its row.
         EXPECT_EQ(computed(column(c.junction, "Bool"), {{1, 1, 0}}, BackendKind::VM).size(), 1u);
         const size_t expected = on ? c.branchesOn : c.branchesOff;
         std::vector<std::unique_ptr<JSONNode>> dumps = capture.records("module-ir-dump");
         ASSERT_EQ(dumps.size(), 1u);
         const std::string module = dumps[0]->findChild("v").findChild("module").readString();
         size_t blocks = 0;
         // Counts the block labels at line starts, with the search going on one character after
         // each hit. Each junction is either an AND or an OR, so one of the two names finds
         // nothing.
         for (const char* name : {"\nandNext", "\norNext"})
            for (size_t at = module.find(name); at != std::string::npos; at = module.find(name, at + 1)) ++blocks;
         EXPECT_EQ(blocks, expected);
         std::vector<std::unique_ptr<JSONNode>> branches = capture.records("short-circuited-junction");
         // The log must report as many branches as the generated code contains.
         ASSERT_EQ(branches.size(), expected);
         // Without a branch there is no record whose fields could be read below.
         if (expected == 0) continue;
         const JSONNode& first = branches[0]->findChild("v");
         // The expected type is read from the plan itself: the quoted name "or" appears in it only
         // for an OR junction.
         EXPECT_EQ(first.findChild("junction-type").readString(), c.junction.find("\"or\"") != std::string::npos ? "OR" : "AND");
         // Pins no figure, so the cost model can be tuned without touching this test.
         EXPECT_GT(first.findChild("estimated-costs").readDouble(), 0.0);
         // The operands from the branch to the last one.
         EXPECT_EQ(first.findChild("expressions").size(), c.firstLogged);
      }
}

// The strings come from casts of the integer column, so that the functions run in generated code; results of
// more than 12 bytes live in memory the query allocates.
TEST(MapTranslatorTest, StringFunctionsAndCastsIntoStringsRunOnEveryRowAndKeepNulls) {
   // Here x is the integer's text, and the raw integer is reached with ref("x") where a function
   // needs a number. y stays an integer, used as a position, a length or a count.
   const std::string x = cast(ref("x"), "Varchar"), y = ref("y");
   // The texts are "12345", "-7", NULL and "0". The NULL in y falls on a row whose x is present,
   // so NULLs in either argument are seen separately.
   const std::vector<Row> rows = {{12345, 2, 0}, {-7, 1, 0}, {null, 3, 0}, {0, null, 0}};
   // Lengths count characters, not bytes: "12345é" has 6. lpad fills "12345" to 8 by repeating
   // "*+" and cutting it to "*+*". to_hex shows -7 as the 32-bit pattern fffffff9. For mid the
   // length is y * 2 - 3, so y = 2 gives 1 and the text "2", while y = 1 gives -1 and thus NULL.
   // For korvane chr, 55231 + 65 = 55296 is the first surrogate, which is no character, and so
   // yields NULL.
   expectCases({
      {"integer as text", column(x, "Varchar"), rows, {"12345", "-7", "NULL", "0"}},
      {"double as text", column(cast(ref("z"), "Varchar"), "Varchar"), {{0, 0, 1.5}, {0, 0, -2.25e-10}, {0, 0, std::nullopt}}, {"1.5", "-2.25e-10", "NULL"}},
      {"concatenation", column(nary("concat", {x, text("-"), x}), "Varchar"), rows, {"12345-12345", "-7--7", "NULL", "0-0"}},
      {"long concatenation", column(nary("concat", {x, text("abcdefghij"), x}), "Varchar"), {{12345, 0, 0}}, {"12345abcdefghij12345"}},
      // concat and concat_ws skip NULL values; concat_ws is NULL when its separator, the last argument, is.
      {"concatenation skipping NULLs", column(nary("concatvar", {x, text("-"), x}), "Varchar"), rows, {"12345-12345", "-7--7", "-", "0-0"}},
      {"concatenation with a separator", column(nary("concatws", {x, text("b"), x, text(", ")}), "Varchar"), rows,
       {"12345, b, 12345", "-7, b, -7", "b", "0, b, 0"}},
      {"NULL separator", column(nary("concatws", {text("a"), text("b"), x}), "Varchar"), rows, {"a12345b", "a-7b", "NULL", "a0b"}},
      {"substring", column(nary("substring", {x, y, integer(2)}), "Varchar"), rows, {"23", "-7", "NULL", "NULL"}},
      {"negative length", column(nary("substring", {x, integer(1), binary("sub", integer(0), y)}), "Varchar"), {{1, 2, 0}}, {"error 22011"}},
      {"NULL never raises", column(nary("substring", {x, integer(1), binary("sub", integer(0), y)}), "Varchar"), {{null, 2, 0}}, {"NULL"}},
      {"lpad", column(nary("lpad", {x, integer(8), text("*+")}), "Varchar"), rows, {"*+*12345", "*+*+*+-7", "NULL", "*+*+*+*0"}},
      {"repeat", column(binary("repeat", x, y), "Varchar"), rows, {"1234512345", "-7", "NULL", "NULL"}},
      {"length", column(unary("length", nary("concat", {x, text("é")})), "Integer"), rows, {"6", "3", "NULL", "2"}},
      {"position", column(nary("position", {x, text("3"), integer(1), integer(1)}), "Integer"), rows, {"3", "0", "NULL", "0"}},
      {"upper", column(unary("toupper", nary("concat", {text("ab"), x})), "Varchar"), {{1, 0, 0}}, {"AB1"}},
      {"like", column(nary("like", {x, text("%3%"), text("\\\\")}), "Bool"), rows, {"t", "f", "NULL", "f"}},
      {"like with a column pattern", column(nary("like", {text("-7"), x, text("!")}), "Bool"), rows, {"f", "t", "NULL", "f"}},
      {"replace", column(nary("replace", {x, text("3"), text("three")}), "Varchar"), rows, {"12three45", "-7", "NULL", "0"}},
      {"to_hex", column(unary("tohex", ref("x")), "Varchar"), rows, {"3039", "fffffff9", "NULL", "0"}},
      // A negative count gives NULL.
      {"space", column(nary("concat", {unary("space", ref("x")), text("|")}), "Varchar"), {{2, 0, 0}, {-1, 0, 0}, {null, 0, 0}}, {"  |", "NULL", "NULL"}},
      // The korvane variants answer NULL where the others raise or drop characters.
      {"mid", column(nary("mid", {x, integer(2), binary("sub", binary("mul", y, integer(2)), integer(3))}), "Varchar"), rows,
       {"2", "NULL", "NULL", "NULL"}},
      {"korvane left", column(binary("kvleft", x, y), "Varchar"), {{12345, 3, 0}, {-7, -1, 0}, {null, 1, 0}}, {"123", "NULL", "NULL"}},
      {"korvane right", column(binary("kvright", x, y), "Varchar"), rows, {"45", "7", "NULL", "NULL"}},
      {"korvane chr", column(unary("kvchr", binary("add", ref("x"), integer(65))), "Varchar"), {{0, 0, 0}, {-65, 0, 0}, {55231, 0, 0}, {null, 0, 0}},
       {"A", "NULL", "NULL", "NULL"}},
      {"korvane ascii", column(unary("kvascii", nary("substring", {x, y, integer(1)})), "Integer"), {{12345, 2, 0}, {-7, 5, 0}, {null, 1, 0}},
       {"50", "NULL", "NULL"}},
      // The korvane hash is the same for equal values, NULL among them, and never NULL.
      {"hash", column(compare("=", nary("hash", {ref("x"), x}), nary("hash", {ref("x"), x})), "Bool"), rows, {"t", "t", "t", "t"}},
      {"hash of NULL", column(unary("isnull", nary("hash", {ref("x")})), "Bool"), rows, {"f", "f", "f", "f"}},
      {"hashes differ", column(compare("=", nary("hash", {ref("x")}), nary("hash", {ref("y")})), "Bool"), {{1, 2, 0}, {3, 3, 0}}, {"f", "t"}},
      {"full upper case", column(nary("toupperfull", {nary("concat", {x, text("ß")})}), "Varchar"), rows, {"12345SS", "-7SS", "NULL", "0SS"}},
      {"split_part", column(nary("splitpart", {nary("concat", {x, text(",b,"), x}), text(","), y}), "Varchar"), rows, {"b", "-7", "NULL", "NULL"}},
   });
}

// Byte strings made of the integers' text: their functions count bytes and keep NULLs, and a NULL never raises.
TEST(MapTranslatorTest, ByteStringFunctionsWorkOnBytesAndKeepNulls) {
   // The cast takes over the bytes of the text, so 12345 becomes the five bytes 31 to 35 in hex
   // and -7 becomes 2d 37. This makes the expected values below readable digit by digit.
   const std::string b = cast(cast(ref("x"), "Varchar"), "Bytea"), y = ref("y");
   // The single bytes 31 and 33 in hex, used for trimming, searching and comparing.
   const std::string one = cast(text("1"), "Bytea"), three = cast(text("3"), "Bytea");
   const std::vector<Row> rows = {{12345, 2, 0}, {-7, 1, 0}, {null, 3, 0}, {0, null, 0}};
   // Bit 0 is the lowest bit of the first byte: 31 hex has it set and 30 hex does not. Setting bit
   // 1 turns 31 into 33 and 2d into 2f. Byte positions start at 0, while substring and position
   // start at 1. In the order case 12345 is above "1" because it is longer with the same first
   // byte, and 2d and 30 are below 31. The bad hex form has a single digit after its \x, and
   // digits come in pairs.
   expectCases({
      {"text into bytes", column(b, "Bytea"), rows, {"\\x3132333435", "\\x2d37", "NULL", "\\x30"}},
      {"bytes into text", column(cast(b, "Varchar"), "Varchar"), rows, {"\\x3132333435", "\\x2d37", "NULL", "\\x30"}},
      {"bad hex form", column(cast(text("\\\\x4"), "Bytea"), "Bytea"), {{1, 0, 0}}, {"error 22023"}},
      {"length", column(unary("octetlength", b), "Integer"), rows, {"5", "2", "NULL", "1"}},
      {"md5", column(unary("md5", b), "Varchar"), rows,
       {"827ccb0eea8a706c4c34a16891f84e7b", "74687a12d3915d3c4d83f1af7b3683d5", "NULL", "cfcd208495d565ef66e7dff9f98764da"}},
      {"concatenation", column(nary("concat", {b, one, b}), "Bytea"), rows, {"\\x3132333435313132333435", "\\x2d37312d37", "NULL", "\\x303130"}},
      {"substring", column(nary("substring", {b, y, integer(2)}), "Bytea"), rows, {"\\x3233", "\\x2d37", "NULL", "NULL"}},
      {"position", column(nary("position", {b, three, integer(1), integer(1)}), "Integer"), rows, {"3", "0", "NULL", "0"}},
      {"trim", column(binary("trimboth", b, one), "Bytea"), rows, {"\\x32333435", "\\x2d37", "NULL", "\\x30"}},
      {"byte", column(nary("getbyte", {b, integer(0)}), "Integer"), rows, {"49", "45", "NULL", "48"}},
      {"bit", column(nary("getbit", {b, integer(0)}), "Integer"), rows, {"1", "1", "NULL", "0"}},
      {"set byte", column(nary("setbyte", {b, integer(0), integer(65)}), "Bytea"), rows, {"\\x4132333435", "\\x4137", "NULL", "\\x41"}},
      {"set bit", column(nary("setbit", {b, integer(1), integer(1)}), "Bytea"), rows, {"\\x3332333435", "\\x2f37", "NULL", "\\x32"}},
      {"byte beyond the value", column(nary("getbyte", {b, y}), "Integer"), {{1, 5, 0}}, {"error 2202E"}},
      {"NULL never raises", column(nary("getbyte", {b, y}), "Integer"), {{null, 5, 0}}, {"NULL"}},
      {"encode", column(nary("encode", {b, text("base64")}), "Varchar"), rows, {"MTIzNDU=", "LTc=", "NULL", "MA=="}},
      {"decode", column(nary("decode", {nary("encode", {b, text("hex")}), text("HEX")}), "Bytea"), rows, {"\\x3132333435", "\\x2d37", "NULL", "\\x30"}},
      {"unknown encoding", column(nary("encode", {b, text("b64")}), "Varchar"), {{1, 0, 0}}, {"error 22023"}},
      {"order", column(compare(">", b, one), "Bool"), rows, {"t", "f", "NULL", "f"}},
      {"equality", column(compare("=", nary("substring", {b, integer(1), integer(1)}), one), "Bool"), rows, {"t", "f", "NULL", "f"}},
   });
}

TEST(MapTranslatorTest, AColumnReadsAnEarlierColumnAndUnreadColumnsAreNotComputed) {
   // e reads c, and the root reads e only; d, which no one reads, would raise 22012 on every row if it were
   // computed.
   const std::string columns = column(binary("add", ref("x"), integer(1)), "Integer") + R"(, {"iu": ["d", ["Integer", "nullable"]], "value": )" +
                               binary("div", ref("x"), integer(0)) + R"(}, {"iu": ["e", ["Integer", "nullable"]], "value": )" +
                               binary("mul", ref("c"), integer(2)) + "}";
   // Position 2 picks e, after c and d. For x = 1 it is (1 + 1) * 2 = 4, for -3 it is (-3 + 1) * 2
   // = -4, and a NULL carries through both steps. An "error 22012" here would mean that d had been
   // computed.
   for (BackendKind backend : {BackendKind::VM, BackendKind::MachineCode})
      EXPECT_EQ(computed(columns, {{1, 0, 0}, {-3, 0, 0}, {null, 0, 0}}, backend, "Integer", 2), (std::vector<std::string>{"4", "-4", "NULL"}));
}

}
}
