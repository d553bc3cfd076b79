// Tests of the CSV and TEXT scan translator, compiled to code and run in the VM over files: the NULL
// text and the force options, TEXT unescaping, several types, a residual, a column nobody reads, the
// NOT NULL refusal and a conversion error, and repeated executions of one compiled query.
#include "cts/codegen/operator/CSVScanTranslator.hpp"

#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/osdep/Thread.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/rts/external/ExternalInputTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda::codegen {
namespace {

// A value as text; strings as their bytes.
std::string textOf(const norda::SqlValue& value) {
   // A string column holding the text NULL would look the same as a null value, so test data has
   // to avoid it. An empty string adds nothing: "NULL|" is a null followed by an empty string.
   if (value.isNull()) return "NULL";
   if (!value.getType().isDynamicString()) return value.toString(nullptr);
   RuntimeString string = value.getRuntimeString();
   // The length is passed along, so a zero byte would not cut the text short.
   return std::string(string.data(), string.length());
}

// A column of the file: its name and the JSON of its type.
struct Column {
   // The name goes into the plan without escaping and names both the column and its IU, so
   // residuals refer to the column by it.
   std::string name;
   // This is pasted into the plan as raw JSON, brackets and quotes included, for example
   // ["BigInt"].
   std::string type;
};

// A test writes the file first, then scanOf builds a plan that names its path, and the plan is
// compiled and run. The helper run returns all columns and executes twice; rowsOfSome asks for
// some of the columns and executes once.
class CSVScanTranslatorTest : public ::testing::Test {
   protected:
   // The JSON of a scan of the file with the columns, the options record and the residuals.
   std::string scanOf(const std::vector<Column>& columns, const std::string& options, const std::string& residuals = "") {
      std::string values;
      // The type appears twice per column, once for the file's value and once for the IU, and
      // residuals repeat it in their references.
      for (const Column& c : columns)
         values += (values.empty() ? "" : ", ") + std::string(R"({"name": ")") + c.name + R"(", "type": )" + c.type + R"(, "iu": [")" + c.name +
                   R"(", )" + c.type + "]}";
      // The file must exist before this call, as its name is read here.
      std::string plan = R"({"operator": "csvscan", "values": [)" + values + R"(], "externalTableName": "t", "source": {"kind": "file", "from": ")" +
                         file->name() + R"(", "openShareWrite": false, "offset": 0}, "options": )" + options;
      // Without residuals the key is left out altogether rather than given as an empty list.
      if (!residuals.empty()) plan += R"(, "residuals": [)" + residuals + "]";
      return plan + "}";
   }

   // The rows of the plan over the columns named, each its values joined by "|"; a second execution gives the same.
   std::vector<std::string> run(const std::string& plan, std::vector<std::string> names) {
      // This has to come before the compilation, where ordering the pipelines checks the stack
      // depth measured from here.
      Thread::markStackBase();
      std::vector<std::string> rows;
      // The callback appends to rows in both executions, so rows is copied and cleared between
      // them.
      CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) {
         std::string text;
         for (size_t i = 0; i < row.size(); ++i) text += (i ? "|" : "") + textOf(row[i]);
         rows.push_back(text);
      });
      std::unique_ptr<algebra::ExecutionTarget> root = test::planOf(plan, std::move(names));
      std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
      std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*root, *target);
      test::QueryRun queryRun;
      queryRun.run(*query);
      std::vector<std::string> first = rows;
      rows.clear();
      queryRun.run(*query);
      // State left over from the first execution, such as a position in the file, would show up
      // here as missing or different rows.
      EXPECT_EQ(rows, first) << "a second execution";
      return first;
   }

   // The plan is written after the file, whose path it names.
   std::vector<std::string> scanRows(const std::string& bytes, const std::vector<Column>& columns, const std::string& options,
                                     const std::string& residuals = "") {
      file = std::make_unique<norda::test::TemporaryFile>(bytes);
      return rowsOf(columns, options, residuals);
   }

   // The rows of the file written last.
   std::vector<std::string> rowsOf(const std::vector<Column>& columns, const std::string& options, const std::string& residuals = "") {
      // The plan takes the path from the file member, so a test that calls this directly sets the
      // member beforehand.
      std::string plan = scanOf(columns, options, residuals);
      std::vector<std::string> names;
      for (const Column& c : columns) names.push_back(c.name);
      return run(plan, names);
   }

   // The rows of the plan's columns at the positions given, in file order.
   std::vector<std::string> rowsOfSome(const std::string& plan, const std::vector<size_t>& positions) {
      algebra::PlanReader reader(nullptr);
      std::unique_ptr<algebra::Operator> tree = reader.readPlan(plan);
      std::vector<std::unique_ptr<algebra::IU>*> slots;
      // The slots point at the IUs the tree owns, in the order of the columns, so a position is an
      // index into the column list. The IUs stay where they are when the tree's pointer is moved
      // into the root.
      tree->getProducedIUs(slots);
      std::vector<const algebra::IU*> ius;
      std::vector<std::string> names;
      for (size_t position : positions) {
         ius.push_back(slots[position]->get());
         names.push_back("c" + std::to_string(position));
      }
      // The root asks only for the chosen IUs. That is how a test leaves a column unread, which
      // the plan's own column list cannot express.
      auto root = std::make_unique<algebra::ExecutionTarget>(std::move(tree), true, std::move(ius), std::move(names));
      Thread::markStackBase();
      std::vector<std::string> rows;
      CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) {
         std::string text;
         for (size_t i = 0; i < row.size(); ++i) text += (i ? "|" : "") + textOf(row[i]);
         rows.push_back(text);
      });
      std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
      std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*root, *target);
      test::QueryRun queryRun;
      queryRun.run(*query);
      return rows;
   }

   // Kept as a member so that the file is still there for the second execution and a test can put
   // its name into an expected message.
   std::unique_ptr<norda::test::TemporaryFile> file;
};

const std::string nullableInteger = R"(["BigInt", "nullable"])";
const std::string nullableText = R"(["Varchar", "nullable"])";
const std::string integer = R"(["BigInt"])";

// The NULL text defaults to empty, which makes an unquoted empty field NULL. The column options
// are pasted into a list, so the default gives an empty one.
std::string csvOptions(const std::string& null = "", const std::string& columnOptions = "") {
   return R"({"sanitize": "false", "options": [)" + columnOptions + R"(], "format": "csv", "delimiter": ",", "null": ")" + null +
          R"(", "quote": "\"", "escape": "\"", "header": false})";
}

std::string textOptions() {
   // The raw string leaves the escapes to the JSON reader: the delimiter becomes a tab, and the
   // NULL text becomes the two characters backslash and N.
   return R"({"sanitize": "false", "options": [], "format": "text", "delimiter": "\t", "null": "\\N", "quote": "\"", "escape": "\"", "header": false})";
}

const std::string truncate = R"({"forceNull": false, "forceNotNull": false, "truncate": true})";
const std::string noForce = R"({"forceNull": false, "forceNotNull": false, "truncate": false})";
const std::string forceNull = R"({"forceNull": true, "forceNotNull": false, "truncate": false})";
const std::string forceNotNull = R"({"forceNull": false, "forceNotNull": true, "truncate": false})";
const std::string forceBoth = R"({"forceNull": true, "forceNotNull": true, "truncate": false})";

// An unquoted empty field is NULL, but a quoted one is an empty string. Inside quotes a comma is
// plain text and a doubled quote stands for one, so "x,""y" gives x,"y.
TEST_F(CSVScanTranslatorTest, CsvFieldsAreConvertedAndAnUnquotedEmptyFieldIsNull) {
   EXPECT_EQ(scanRows("1,abc\n,\"\"\n3,\n-4,\"x,\"\"y\"\n", {{"a", nullableInteger}, {"b", nullableText}}, csvOptions()),
             (std::vector<std::string>{"1|abc", "NULL|", "3|NULL", "-4|x,\"y"}));
}

// The NULL marker is compared with the raw field, before unescaping. A field of two backslashes
// and N therefore becomes the text \N and not NULL. The octal escape \101 is the letter A.
TEST_F(CSVScanTranslatorTest, TextFieldsAreUnescapedAndTheRawNullMarkerIsNull) {
   EXPECT_EQ(scanRows("1\ta\\tb\n\\N\t\\N\n2\t\\\\N\n3\t\\101\\n\n", {{"a", nullableInteger}, {"b", nullableText}}, textOptions()),
             (std::vector<std::string>{"1|a\tb", "NULL|NULL", "2|\\N", "3|A\n"}));
}

TEST_F(CSVScanTranslatorTest, OnlyAFieldOfAllTheNullTextsBytesIsNull) {
   // Fields of the NULL text's length that differ in its first, a middle or its last byte, a shorter and a longer one.
   EXPECT_EQ(scanRows("none\nNone\nnoNe\nnonE\nnon\nnones\n", {{"b", nullableText}}, csvOptions("none")),
             (std::vector<std::string>{"NULL", "None", "noNe", "nonE", "non", "nones"}));
}

TEST_F(CSVScanTranslatorTest, TheForceOptionsDecideWhichFieldsMatchTheNullText) {
   struct Case {
      const char* name;
      std::string flags;
      std::vector<std::string> rows;
   };
   const Case cases[] = {
      {"neither: only unquoted", noForce, {"NULL", "N"}},
      {"forceNull: quoted as well", forceNull, {"NULL", "NULL"}},
      {"both: only quoted", forceBoth, {"N", "NULL"}},
      {"forceNotNull: never", forceNotNull, {"N", "N"}},
   };
   // The file has the NULL text N once unquoted and once quoted, so the two rows show separately
   // which form matches.
   for (const Case& c : cases)
      EXPECT_EQ(scanRows("N\n\"N\"\n", {{"b", nullableText}}, csvOptions("N", c.flags)), c.rows) << c.name;
}

// The empty first field of the second record is refused. The message counts lines from 1 but
// columns from 0.
TEST_F(CSVScanTranslatorTest, ANullTextInAColumnThatIsNotNullableIsRefused) {
   norda::test::expectRuntimeError([&] { scanRows("1,2\n,3\n", {{"a", integer}, {"b", integer}}, csvOptions()); }, "23502",
                            "The scanned data violates the NOT NULL constraint of column \"a\" (line: 2, column 0)");
   // Forced not to be NULL, the field is converted and refused as text.
   EXPECT_EQ(scanRows("x,1\n", {{"a", nullableText}, {"b", integer}}, csvOptions("x", forceNotNull)), (std::vector<std::string>{"x|1"}));
}

// The filter is a >= 2. The first row fails it, and the third has a NULL there, so the comparison
// is not true and the row goes too. Converting any value of c would raise an error, so the test
// passes only if c is left alone.
TEST_F(CSVScanTranslatorTest, AResidualDropsRowsAndAColumnNobodyReadsIsNotConverted) {
   const std::string residual = R"({"expression": "comparison", "mode": ">=", "left": {"expression": "iuref", "iu": ["a", ["BigInt", "nullable"]]}, "right": {"expression": "const", "value": {"type": ["BigInt"], "value": 2}}})";
   // The query reads b only, and a through the residual; c holds no integer.
   file = std::make_unique<norda::test::TemporaryFile>("1,one,x\n2,two,y\n,none,z\n3,three,w\n");
   // Position 1 is column b; a is read for the residual without being returned.
   EXPECT_EQ(rowsOfSome(scanOf({{"a", nullableInteger}, {"b", nullableText}, {"c", nullableInteger}}, csvOptions(), residual), {1}),
             (std::vector<std::string>{"two", "three"}));
}

// The residuals apply in their order: first the flag, then n >= -3. The two rows with "bad" in the
// last column are dropped by the flag, f and \N, so the text that is no integer is never
// converted. In the last row "on" counts as true and -2 passes.
TEST_F(CSVScanTranslatorTest, ATextScanOfSeveralTypesFiltersOnAColumnItDoesNotReturn) {
   // Rows whose flag is false or NULL are dropped; the small integers are only read where the flag holds.
   const std::string residual = R"({"expression": "iuref", "iu": ["f", ["Bool", "nullable"]]}, )"
                                R"({"expression": "comparison", "mode": ">=", "left": {"expression": "iuref", "iu": ["n", ["SmallInt", "nullable"]]}, )"
                                R"("right": {"expression": "const", "value": {"type": ["SmallInt"], "value": -3}}})";
   file = std::make_unique<norda::test::TemporaryFile>("1\tt\ta\\tb\t7\n2\tf\tx\tbad\n3\t\\N\ty\tbad\n\\N\ton\t\\N\t-2\n");
   std::string plan = scanOf({{"k", nullableInteger}, {"f", R"(["Bool", "nullable"])"}, {"s", nullableText}, {"n", R"(["SmallInt", "nullable"])"}},
                             textOptions(), residual);
   // Positions 0 and 2 are k and s. In the last row both are NULL, which does not matter to the
   // residuals.
   EXPECT_EQ(rowsOfSome(plan, {0, 2}), (std::vector<std::string>{"1|a\tb", "NULL|NULL"}));
}

// The second record has one field for two columns. It is an error rather than a row filled up with
// NULL.
TEST_F(CSVScanTranslatorTest, MalformedInputIsRefusedWithItsRecord) {
   file = std::make_unique<norda::test::TemporaryFile>("1,a\n2\n", boost::filesystem::temp_directory_path() / "malformed.csv");
   norda::test::expectRuntimeError([&] { rowsOf({{"a", nullableInteger}, {"b", nullableText}}, csvOptions()); }, "22P02",
                            "too few columns in input file:'" + file->name() + "' line:2");
}

// The limit counts characters, not bytes: two characters of two bytes each stay whole under a
// limit of 3. For char(3) the order matters: "ab    c" is cut to "ab " first and then loses its
// blank, whereas trimming first would find none at the end.
TEST_F(CSVScanTranslatorTest, TruncatedColumnsKeepTheirFirstCharacters) {
   struct Case {
      const char* name;
      std::string type;
      std::string field;
      std::string value;
   };
   const Case cases[] = {
      {"varchar(3) of six letters", R"(["Varchar", 3, "nullable"])", "abcdef", "abc"},
      {"char(3): cut, then its trailing blanks go", R"(["Char", 3, "nullable"])", "ab    c", "ab"},
      {"three bytes stay", R"(["Varchar", 3, "nullable"])", "abc", "abc"},
      {"four bytes of two characters stay", R"(["Varchar", 3, "nullable"])", "\xC3\xA4\xC3\xB6", "\xC3\xA4\xC3\xB6"},
   };
   for (const Case& c : cases)
      EXPECT_EQ(scanRows(c.field + "\n", {{"b", c.type}}, csvOptions("", truncate)), std::vector<std::string>{c.value}) << c.name;
}

// Two different failures have to point at their place: a byte that is no UTF-8 in the text column,
// and a text that is no integer in the BigInt column.
TEST_F(CSVScanTranslatorTest, InvalidTextAndUnreadableValuesNameTheFileLineAndColumn) {
   file = std::make_unique<norda::test::TemporaryFile>("1,a\n2,\xFF\n", boost::filesystem::temp_directory_path() / "invalid.csv");
   norda::test::Failure invalid = norda::test::failureOf([&] { rowsOf({{"a", nullableInteger}, {"b", nullableText}}, csvOptions()); });
   EXPECT_EQ(invalid.state, "22021");
   // The hex part shows the offending byte, which could not be printed as text.
   EXPECT_EQ(invalid.message, "invalid UTF-8 sequence in file:'" + file->name() + "' line:2 (hex 'FF')");
   file = std::make_unique<norda::test::TemporaryFile>("1,a\nx,b\n", boost::filesystem::temp_directory_path() / "unreadable.csv");
   auto [state, message] = norda::test::failureOf([&] { rowsOf({{"a", nullableInteger}, {"b", nullableText}}, csvOptions()); });
   EXPECT_EQ(state, "22P02");
   // Here the column is counted from 1, unlike in the NOT NULL message.
   const std::string where = " file:'" + file->name() + "' line:2 column:1";
   // Only the end of the message is compared, since its start describes the failed conversion. The
   // length check comes first because the subtraction below is unsigned and would wrap for a
   // shorter message.
   ASSERT_GT(message.size(), where.size());
   EXPECT_EQ(message.substr(message.size() - where.size()), where) << message;
}

TEST_F(CSVScanTranslatorTest, TextEscapesThatMakeInvalidUtf8AreRefused) {
   // The raw field is plain ASCII; only its escapes make the bytes that are no UTF-8 (or a zero byte).
   for (const char* field : {"a\\xFFb", "\\303", "x\\000"}) {
      norda::test::Failure invalid = norda::test::failureOf([&] { scanRows(std::string("1\t") + field + "\n", {{"a", nullableInteger}, {"b", nullableText}}, textOptions()); });
      EXPECT_EQ(invalid.state, "22021") << field;
   }
   // The escapes 303 and 244 give C3 A4, together one valid character. The check must therefore
   // look at the unescaped field as a whole, since the first escape alone is refused above.
   EXPECT_EQ(scanRows("1\t\\303\\244\n", {{"a", nullableInteger}, {"b", nullableText}}, textOptions()), std::vector<std::string>{"1|\xC3\xA4"});
}

// With sanitizing on, the bad byte is replaced by U+FFFD, the bytes EF BF BD, and the scan goes
// on; valid text passes unchanged.
TEST_F(CSVScanTranslatorTest, ASanitizingScanRepairsInvalidText) {
   const std::string options = R"({"sanitize": "true", "options": [], "format": "csv", "delimiter": ",", "null": "", "quote": "\"", "escape": "\"", "header": false})";
   // The literals are split after the hex escapes because a following b would be read as another
   // hex digit.
   EXPECT_EQ(scanRows("a\xFF" "b,1\n\xC3\xA4,2\n", {{"b", nullableText}, {"n", nullableInteger}}, options),
             (std::vector<std::string>{"a\xEF\xBF\xBD" "b|1", "\xC3\xA4|2"}));
}

}
}
