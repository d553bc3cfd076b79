// Tests of the analysis of COPY over a real catalog: COPY FROM becomes an insert over the format's
// scan with the columns in input order and their DEFAULT, or NULL, for the columns left out, COPY TO
// an export of the table's or the query's columns; the format and option rules and every refusal
// with its state.
#include "cts/algebra/operator/CSVScan.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/ExternalFormatExport.hpp"
#include "cts/algebra/operator/ExternalFormatScan.hpp"
#include "cts/algebra/operator/ExternalFormatSource.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Insert.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/semana/ExternalFilePath.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/Setting.hpp"
#include "test/cts/semana/CatalogAnalysisTest.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

namespace norda {
namespace {

// Sends COPY statements through the analysis and checks the operator tree it returns or the error
// text; no plan is run. SetUp creates table t before each test body. analyzed() serves statements
// that must succeed, while analyze() serves comparisons of the error itself, where an empty string
// means the statement was accepted. treeOf() yields the operator below the plan root, an Insert
// for COPY FROM and an ExternalFormatExport for COPY TO, and the tests cast their way from there
// to the scan, its source and its options. Some tests change the role or a setting midway, so
// their later statements depend on that order.
class CopyAnalysis : public test::CatalogAnalysisTest {
   protected:
   // The nullability of the columns matters to the tests: a is NOT NULL and has no DEFAULT, so an
   // input that leaves it out is refused, while b and c may be left out and become NULL. The three
   // types differ, which lets the TRUNCATE (c) refusal rest on c being a BigInt.
   void SetUp() override {
      table = addTable(transaction, "t",
         {Column("a", Type(TypeTag::Integer, false)), Column("b", Type(TypeTag::Varchar, true)), Column("c", Type(TypeTag::BigInt, true))});
   }

   // Set anew by SetUp for each test, and used to find t's entry in the catalog's relations when a
   // test changes its grants.
   SchemaObjectId table = 0;
};

// The column list reverses the table's order and omits b, so the scan's order (c, a) and the
// insert's order (a, b, c) cannot be confused without a check failing.
TEST_F(CopyAnalysis, CopyFromStdinIsAnInsertOverTheScanInInputOrder) {
   Outcome outcome = analyzed("COPY t (c, a) FROM STDIN WITH (FORMAT csv, DELIMITER '|', NULL 'n', FORCE_NULL (c))");
   ASSERT_TRUE(outcome.analyzed.plan);
   EXPECT_TRUE(outcome.analyzed.context->copyFromStdin);
   EXPECT_FALSE(outcome.analyzed.context->copyToStdout);
   // COPY FROM returns no rows to the client, so there are no result columns to name.
   EXPECT_TRUE(outcome.analyzed.context->resultColumnNames.empty());
   // The kind is asserted before each static_cast, because the cast itself checks nothing; a wrong
   // operator ends the test here instead of being read as an Insert.
   ASSERT_EQ(treeOf(outcome).getKind(), algebra::OperatorKind::Insert);
   const auto& insert = static_cast<const algebra::Insert&>(treeOf(outcome));
   ASSERT_EQ(insert.getInput()->getKind(), algebra::OperatorKind::CSVScan);
   const auto& scan = static_cast<const algebra::CSVScan&>(*insert.getInput());
   // The size is asserted, not merely expected, since the following lines index both elements.
   ASSERT_EQ(scan.getValues().size(), 2u);
   EXPECT_EQ(scan.getValues()[0].name, "c");
   EXPECT_EQ(scan.getValues()[1].name, "a");
   EXPECT_EQ(scan.getSource()->getKind(), algebra::ExternalFormatSource::Kind::Stdin);
   // The source counts the fields of an input line, which are the two listed columns and not the
   // three of the table.
   EXPECT_EQ(static_cast<const algebra::StdinSource&>(*scan.getSource()).columnCount, 2);
   const CSVOptions& options = scan.getOptions();
   EXPECT_EQ(options.format, CSVFormat::Csv);
   EXPECT_EQ(options.delimiter, '|');
   EXPECT_EQ(options.null, "n");
   // The per-column options run parallel to the scan's columns, not the table's: index 0 is c,
   // named in FORCE_NULL, and index 1 is a, which is not.
   ASSERT_EQ(options.columnOptions.size(), 2u);
   EXPECT_TRUE(options.columnOptions[0].forceNull);
   EXPECT_FALSE(options.columnOptions[1].forceNull);
   // a from the scan's second column, b NULL, c from its first.
   const auto& values = insert.getValues();
   // The insert holds one value for each table column in table order, whatever the input lists.
   ASSERT_EQ(values.size(), 3u);
   // The comparison is by address: the value must refer to the very IU the scan produces for a, so
   // an equal-looking IU from elsewhere would fail.
   EXPECT_EQ(static_cast<const algebra::IURef&>(*values[0]).getIU(), scan.getValues()[1].iu.get());
   EXPECT_EQ(values[1]->getKind(), algebra::ExpressionKind::Const);
   EXPECT_EQ(static_cast<const algebra::IURef&>(*values[2]).getIU(), scan.getValues()[0].iu.get());
}

// Uses a table of its own, u, because t has no column with a DEFAULT. The single listed column
// leaves three to be filled: two from their defaults and one with NULL.
TEST_F(CopyAnalysis, ColumnsLeftOutOfTheInputTakeTheirDefault) {
   // d is NOT NULL with a DEFAULT, so it need not be listed; e's DEFAULT is a text, f has none.
   auto withDefault = [](Column column, std::string text) {
      // The column is taken by value, so the default is set on the lambda's own copy and the
      // caller's Column stays as it was. The default is stored as SQL text, which is why the
      // string default carries its own quotes.
      column.defaultValue = std::move(text);
      return column;
   };
   const Type integerType(TypeTag::Integer, false), textType(TypeTag::Varchar, true), bigintType(TypeTag::BigInt, true);
   addTable(transaction, "u",
      {Column("a", integerType), withDefault(Column("d", integerType), "6 + 1"), withDefault(Column("e", textType), "'none'"), Column("f", bigintType)});
   // Accepting this statement is itself a check: d is NOT NULL and not listed, and its DEFAULT is
   // what keeps it from the refusal that t's column a meets.
   Outcome outcome = analyzed("COPY u (a) FROM STDIN");
   ASSERT_TRUE(outcome.analyzed.plan);
   ASSERT_EQ(treeOf(outcome).getKind(), algebra::OperatorKind::Insert);
   const auto& insert = static_cast<const algebra::Insert&>(treeOf(outcome));
   const auto& values = insert.getValues();
   ASSERT_EQ(values.size(), 4u);
   // The listed column is read from the scan, so its value is a reference and not something that
   // can be evaluated here.
   EXPECT_EQ(values[0]->getKind(), algebra::ExpressionKind::IURef);
   struct Expected {
      size_t column;
      Type type;
      const char* text;
   };
   // The texts are the evaluated defaults: '6 + 1' gives 7, so the expression has been parsed and
   // computed, and the quoted 'none' loses its quotes. The first member is the position in table
   // u.
   const Expected expected[] = {{1, integerType, "7"}, {2, textType, "none"}};
   for (const Expected& e : expected) {
      SCOPED_TRACE(e.column);
      // Both sides are made nullable first, so the check covers the base type and leaves open
      // whether the analysis marks a default as NOT NULL.
      EXPECT_EQ(values[e.column]->getType().withNullable(true), e.type.withNullable(true));
      EXPECT_EQ(values[e.column]->evaluate().toString(nullptr), e.text);
   }
   // A column without a DEFAULT still needs a typed value: the NULL for f carries f's own bigint
   // type.
   EXPECT_TRUE(values[3]->evaluate().isNull());
   EXPECT_EQ(values[3]->getType(), bigintType);
}

// Each case gives the scan operator a spelling leads to and, for the text formats, the options
// that result. Cases that name no delimiter or NULL string thereby pin the defaults: tab and \N
// for text, comma and the empty string for CSV.
TEST_F(CopyAnalysis, TheFormatComesFromTheOptionsTheKeywordsOrText) {
   struct Case {
      const char* text;
      algebra::OperatorKind scan;
      CSVFormat format;
      char delimiter;
      // A null pointer marks a binary case, for which only the kind of scan is compared; the
      // format and delimiter in those rows are fillers. It differs from "", which is a real NULL
      // string and is checked.
      const char* null;
   };
   const Case cases[] = {
      {"COPY t FROM STDIN", algebra::OperatorKind::CSVScan, CSVFormat::Text, '\t', "\\N"},
      {"COPY t FROM STDIN CSV", algebra::OperatorKind::CSVScan, CSVFormat::Csv, ',', ""},
      {"COPY t FROM STDIN WITH DELIMITER ';' NULL ''", algebra::OperatorKind::CSVScan, CSVFormat::Text, ';', ""},
      {"COPY t FROM STDIN USING DELIMITERS ';'", algebra::OperatorKind::CSVScan, CSVFormat::Text, ';', "\\N"},
      {"COPY t FROM STDIN (FORMAT binary)", algebra::OperatorKind::BinaryScan, CSVFormat::Text, 0, nullptr},
      {"COPY BINARY t FROM STDIN", algebra::OperatorKind::BinaryScan, CSVFormat::Text, 0, nullptr},
      {"COPY t FROM STDIN (FORMAT nordabinary)", algebra::OperatorKind::BinaryScan, CSVFormat::Text, 0, nullptr},
      // single_column reads each line whole; single_column false keeps the delimiter.
      {"COPY t FROM STDIN (SINGLE_COLUMN)", algebra::OperatorKind::CSVScan, CSVFormat::Text, 0, "\\N"},
      {"COPY t FROM STDIN (SINGLE_COLUMN false)", algebra::OperatorKind::CSVScan, CSVFormat::Text, '\t', "\\N"},
      {"COPY t FROM STDIN (FORMAT csv, SINGLE_COLUMN false, QUOTE '|')", algebra::OperatorKind::CSVScan, CSVFormat::Csv, ',', ""},
   };
   for (const Case& c : cases) {
      Outcome outcome = analyzed(c.text);
      // An assertion ends the whole test, so cases after the first one without a plan do not run.
      // Going on would make treeOf() throw.
      ASSERT_TRUE(outcome.analyzed.plan) << c.text << ": " << outcome.error;
      const auto& scan = *static_cast<const algebra::Insert&>(treeOf(outcome)).getInput();
      ASSERT_EQ(scan.getKind(), c.scan) << c.text;
      // This must come before the cast below, because a BinaryScan is not a CSVScan and has to be
      // left before its options are read as one.
      if (!c.null) continue;
      const CSVOptions& options = static_cast<const algebra::CSVScan&>(scan).getOptions();
      EXPECT_EQ(options.format, c.format) << c.text;
      EXPECT_EQ(options.delimiter, c.delimiter) << c.text;
      EXPECT_EQ(options.null, c.null) << c.text;
   }
}

// Covers both sources of an export: a table without a column list, which exports its columns in
// table order, and a query, whose select list decides names and order.
TEST_F(CopyAnalysis, CopyToStdoutExportsTheColumnsOfTheTableOrQuery) {
   Outcome table = analyzed("COPY t TO STDOUT (FORMAT csv, HEADER)");
   ASSERT_TRUE(table.analyzed.plan);
   EXPECT_TRUE(table.analyzed.context->copyToStdout);
   ASSERT_EQ(treeOf(table).getKind(), algebra::OperatorKind::ExternalFormatExport);
   const auto& exported = static_cast<const algebra::ExternalFormatExport&>(treeOf(table));
   EXPECT_EQ(exported.getColumnNames(), (std::vector<std::string>{"a", "b", "c"}));
   // The target is a variant, so the alternative it holds tells standard output from other
   // destinations.
   EXPECT_TRUE(std::holds_alternative<algebra::ExternalFormatExport::StdoutTarget>(exported.getTarget()));
   // std::get throws if the format options hold another alternative, so this line also proves that
   // FORMAT csv produced CSV options.
   EXPECT_TRUE(std::get<CSVOptions>(exported.getOptions().formatOptions).header);
   // The alias and the swapped order show that names come from the query: c is exported as x and
   // stands before a.
   Outcome query = analyzed("COPY (SELECT c AS x, a FROM t) TO STDOUT WITH BINARY");
   ASSERT_TRUE(query.analyzed.plan);
   const auto& binary = static_cast<const algebra::ExternalFormatExport&>(treeOf(query));
   EXPECT_EQ(binary.getColumnNames(), (std::vector<std::string>{"x", "a"}));
   EXPECT_EQ(binary.getOptions().format, ExternalFormat::Binary);
}

// The expected text is the SQL state, a space and the message, as analyze() builds it. Two cases
// expect an empty error and mark where a rule ends: 'n' is refused as a delimiter in text format
// but accepted in CSV, and 'X' is accepted where 'x' is not.
TEST_F(CopyAnalysis, RefusalsCarryTheirStates) {
   struct Case {
      const char* text;
      const char* error;
   };
   // Several CSV cases set one option and clash with the default of another: DELIMITER '"' meets
   // the default quote, and NULL 'a,b' contains the default comma. Backslashes in the E'...'
   // strings are doubled for C++, so the SQL text holds \n or \r and the SQL parser turns it into
   // the line break.
   const Case cases[] = {
      {"COPY t WITH OIDS FROM STDIN", "0A000 WITH OIDS not implemented yet"},
      {"COPY t FROM STDIN WITH OIDS", "42601 unknown option 'oids' for format 'text'"},
      {"COPY t FROM PROGRAM 'cat'", "0A000 COPY ... PROGRAM not implemented yet"},
      {"COPY t FROM ''", "42601 file name must be non-empty"},
      {"COPY nosuch FROM STDIN", "42P01 table \"nosuch\" does not exist"},
      {"COPY t (a, a) FROM STDIN", "42601 duplicate reference to 'a'"},
      {"COPY t (a, d) FROM STDIN", "42601 unknown column 'd'"},
      {"COPY t (b) FROM STDIN", "42601 column 'a' must be included in the input"},
      {"COPY t FROM STDIN (bulk, bulk)", "42601 conflicting or redundant option 'bulk'"},
      {"COPY t FROM STDIN (FORMAT csv, FORMAT text)", "42601 conflicting or redundant option 'format'"},
      {"COPY t FROM STDIN (FORMAT 'CSV')", "42601 format 'CSV' not recognized"},
      {"COPY t FROM STDIN (FORMAT sequencefile)", "0A000 Support for SequenceFile is disabled."},
      {"COPY t FROM STDIN (DELIMITER ',', DELIMITER ';')", "42601 conflicting or redundant option 'delimiter'"},
      {"COPY t FROM STDIN USING DELIMITERS ';' (DELIMITER ';')", "42601 conflicting or redundant option 'delimiter'"},
      {"COPY t FROM STDIN (DELIMITER 'ab')", "42601 delimiter must be a single one-byte character"},
      {"COPY t FROM STDIN (FORMAT csv, DELIMITER '\"')", "42601 delimiter and quote must be different"},
      {"COPY t FROM STDIN (FORMAT csv, NULL 'a\"')", "42601 quote must not appear in the NULL string"},
      {"COPY t FROM STDIN (FORMAT csv, NULL 'a,b')", "42601 delimiter must not appear in the NULL string"},
      {"COPY t FROM STDIN (HEADER false)", "42601 header available only in CSV mode"},
      {"COPY t FROM STDIN (QUOTE '''')", "42601 quote available only in CSV mode"},
      {"COPY t FROM STDIN (DELIMITER '\\')", "42601 delimiter cannot be ''"},
      // After a backslash these would read back as an escape: \n a line feed, \7 and \x7 a byte, \. the end line.
      {"COPY t FROM STDIN (DELIMITER 'n')", "42601 delimiter cannot be 'n'"},
      {"COPY t TO STDOUT (DELIMITER 'x')", "42601 delimiter cannot be 'x'"},
      {"COPY t TO STDOUT (DELIMITER '7')", "42601 delimiter cannot be '7'"},
      {"COPY t FROM STDIN (DELIMITER '.')", "42601 delimiter cannot be '.'"},
      // CSV has no backslash escapes, and an upper-case letter means nothing after a backslash.
      {"COPY t FROM STDIN (FORMAT csv, DELIMITER 'n')", ""},
      {"COPY t FROM STDIN (DELIMITER 'X')", ""},
      {"COPY t FROM STDIN (FORMAT csv, FORCE_NULL (z))", "42601 unknown column 'z'"},
      {"COPY t FROM STDIN (FORMAT csv, FORCE_NULL)", "42601 invalid option argument; list expected"},
      {"COPY t FROM STDIN (TRUNCATE (c))", "42601 truncate option only allowed for char and varchar columns"},
      {"COPY t FROM STDIN (FREEZE)", "42601 unknown option 'freeze' for format 'text'"},
      {"COPY t FROM STDIN (FORMAT binary, DELIMITER ',')", "42601 unknown option 'delimiter' for format 'binary'"},
      {"COPY t FROM STDIN (SINGLE_COLUMN, QUOTE 'x')", "42601 option 'single_column' cannot be combined with 'delimiter', 'escape' or 'quote'"},
      // A line break can neither separate nor quote fields nor stand for NULL.
      {"COPY t FROM STDIN (DELIMITER E'\\n')", "42601 delimiter cannot be newline or carriage return"},
      {"COPY t FROM STDIN (FORMAT csv, DELIMITER E'\\r')", "42601 delimiter cannot be newline or carriage return"},
      {"COPY t FROM STDIN (FORMAT csv, QUOTE E'\\n')", "42601 quote cannot be newline or carriage return"},
      {"COPY t FROM STDIN (NULL E'a\\rb')", "42601 NULL string cannot contain a newline or carriage return"},
      {"COPY t FROM STDIN (FORMAT csv, NULL E'\\n')", "42601 NULL string cannot contain a newline or carriage return"},
      {"COPY t TO '/tmp/out'", "0A000 The COPY TO statement is disabled."},
      {"COPY t TO STDOUT (FORMAT parquet)", "0A000 The specified COPY TO format is not supported."},
      {"COPY t FROM STDIN (FORMAT parquet)", "0A000 Parquet scan is disabled."},
      {"COPY t TO STDOUT (FORMAT json)", "0A000 The specified COPY TO format is not supported."},
   };
   // An expectation rather than an assertion, so one wrong message does not hide the cases after
   // it; the statement is printed to identify the case.
   for (const Case& c : cases) EXPECT_EQ(analyze(c.text).error, c.error) << c.text;
}

// The binary row header counts its fields in a signed 16-bit word: 32767 columns fit, one more is refused
// before a wrapped count could reach the client; the text formats have no such word.
TEST_F(CopyAnalysis, BinaryFormatsHoldAtMost32767Columns) {
   // Builds a query with the given number of columns from t's single column a. The first is
   // written outside the loop, which therefore starts at 1: three columns give 'SELECT a, a AS a1,
   // a AS a2'. The numbered aliases keep the output names distinct.
   auto exportOf = [](size_t columns, const char* format) {
      std::string text = "COPY (SELECT a";
      for (size_t i = 1; i < columns; ++i) text += ", a AS a" + std::to_string(i);
      return text + " FROM t) TO STDOUT (FORMAT " + format + ")";
   };
   struct Case {
      size_t columns;
      const char* format;
      const char* error;
   };
   // Both binary formats are tested on each side of the limit, 32767 being the largest signed
   // 16-bit value. The CSV case uses the refused count, which shows that the limit belongs to the
   // format and not to the query.
   const Case cases[] = {
      {32767, "binary", ""},
      {32768, "binary", "42601 too many columns for binary mode"},
      {32767, "nordabinary", ""},
      {32768, "nordabinary", "42601 too many columns for binary mode"},
      {32768, "csv", ""},
   };
   // A failure prints the count and the format, since the statement itself is hundreds of
   // kilobytes long at these sizes.
   for (const Case& c : cases) EXPECT_EQ(analyze(exportOf(c.columns, c.format)).error, c.error) << c.columns << " " << c.format;
}

// The statements build on each other: the role is switched first, then granted one privilege, and
// the later refusals show what that privilege does not cover.
TEST_F(CopyAnalysis, ServerFilesNeedASuperuserAndStdinOnlyTheInsertPrivilege) {
   // From here on the session acts as clerk, a role without superuser and without memberships; t
   // already exists because SetUp ran earlier.
   uint32_t clerk = actAsNewRole("clerk");
   EXPECT_EQ(analyze("COPY t FROM STDIN").error, "42501 permission denied to insert into \"t\"");
   // The grant list is replaced as a whole. The value 1 is the bit that lets COPY FROM insert; the
   // checks below show that it opens neither server files nor reading the table.
   setGrants(catalog().getRelations()[table], {{clerk, 1}});
   EXPECT_EQ(analyze("COPY t FROM STDIN").error, "");
   // The insert privilege is in place by now, so what is refused here is the file and not the
   // table.
   EXPECT_EQ(analyze("COPY t FROM '/etc/passwd'").error, "42501 COPY requires superuser privileges");
   // Writing the client's stream needs only the right to read the table.
   EXPECT_EQ(analyze("COPY t TO STDOUT").error, "42501 permission denied to select \"t\"");
}

// Runs under the fixture's initial role, which passes the superuser check that stops clerk, so the
// path itself decides the outcome.
TEST_F(CopyAnalysis, ServerFilesFollowThePathRules) {
   // canonical() gives an absolute path with symbolic links resolved, so the expected strings
   // below start from one settled spelling of the directory.
   const std::string root = boost::filesystem::canonical(boost::filesystem::temp_directory_path()).string();
   // The object needs a name: an unnamed temporary would be destroyed at the end of this
   // statement, before any COPY is analysed.
   test::ScopedSetting<std::string> rooted(externalFileRoot, root);
   // Returns the path stored in the scan's source or, without a plan, the error, so that a failed
   // comparison shows why the statement was refused.
   auto readFrom = [&](const std::string& statement) {
      Outcome outcome = analyzed(statement);
      // Has to precede treeOf(), which throws when there is no plan.
      if (!outcome.analyzed.plan) return outcome.error;
      const auto& insert = static_cast<const algebra::Insert&>(treeOf(outcome));
      return static_cast<const algebra::ExternalFormatScan&>(*insert.getInput()).getSource()->getFrom();
   };
   // A relative name lies in the root; a name outside it is refused, by COPY FROM as by COPY TO.
   EXPECT_EQ(readFrom("COPY t FROM 'in.csv'"), root + "/in.csv");
   // An absolute name is accepted as well, provided it lies under the root, and is kept unchanged.
   EXPECT_EQ(readFrom("COPY t FROM '" + root + "/in.csv'"), root + "/in.csv");
   const char* refused = "58P01 The file \"/etc/passwd\" is inaccessible or the file path is not whitelisted.";
   EXPECT_EQ(analyze("COPY t FROM '/etc/passwd'").error, refused);
   // COPY TO a file is refused as disabled by default, as the refusal cases show. The feature is
   // switched on so that the path check is reached and its error can be compared.
   test::ScopedSetting<bool> copyTo(copyToFeature, true);
   EXPECT_EQ(analyze("COPY t TO '/etc/passwd'").error, refused);
   EXPECT_EQ(analyze("COPY t TO 'out.csv'").error, "");
}

}
}
