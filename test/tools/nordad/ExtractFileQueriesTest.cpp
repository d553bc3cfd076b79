// Extract files through psql against a live server: 1,000 sales rows written by the extract writer, plain and
// encoded, named in FROM and as temporary external tables, answer as PostgreSQL 15 answers over the same rows in a
// table, and as a table of the same server holds them (EXCEPT ALL both ways is empty); the inferred column types;
// damaged copies (truncated, zeroed, bytes flipped) are errors with their states or answers, never a crash, and the
// server goes on; a file replaced under its name is read anew; predicates on one column that the scan tests on the
// column's values answer as those tested on the rows; numeric columns of every stored width, plain and in heaps,
// answer as PostgreSQL casts their numbers (integers also to numeric(p, 0)); date, datetime and duration columns of
// every stored width, plain and in heaps, answer as PostgreSQL over the same dates, timestamps and times; heap text of
// every token and prefix width, UTF-8 and UTF-16, as text and character(n), answers as PostgreSQL over the same strings
// with the fast heap on and off; queries of one column's distinct values read its entries; text under a locale collation.
#include "test/tools/nordad/GeneratedCodeKinds.hpp"
#include "test/tools/nordad/PostgresCluster.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include "infra/util/JSONNode.hpp"
#include "rts/rvx/data/DateText.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "tools/rvxwrite/ExtractWriter.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace server::test {
namespace {

using norda::rvxwrite::ExtractWriter;
using norda::rvxwrite::IntegerColumn;
using norda::rvxwrite::TextColumn;

constexpr int rowCount = 1000;

// The rows as SQL makes them, for PostgreSQL and for the server's own table; the writer below stores the same values.
const char* referenceColumns =
   "(id integer, g smallint, amount double precision, day date, flag boolean, name text, ts timestamp, label text)";
const char* referenceRows =
   "SELECT i, CASE WHEN i % 10 = 0 THEN NULL ELSE (i % 7 - 3)::smallint END, i * 1.25::float8, date '2020-01-01' + i % 400, i % 3 = 0, "
   "CASE WHEN i % 11 = 0 THEN NULL ELSE 'n' || (i % 13) END, timestamp '2021-03-04 05:06:07' + i * 3661 * interval '1 second', "
   "'\u00dcber-' || (i % 5) FROM generate_series(1, 1000) i";

// The extract holding the rows (count of them, 1000 unless given) in the schema "Extract", table "Extract"; encoded, the columns are stored as their
// encodings allow and the label as UTF-16.
std::vector<uint8_t> salesExtract(bool encoded, int64_t count = rowCount) {
   auto encoding = [&](const char* chosen) { return std::string(encoded ? chosen : "none"); };
   IntegerColumn id{u"id", 4, encoding("affine"), {}};
   IntegerColumn g{u"g", 2, encoding("for"), {}};
   IntegerColumn amount{u"amount", 8, "none", {}};
   IntegerColumn day{u"day", 4, encoding("for"), {}};
   IntegerColumn flag{u"flag", 1, "none", {}};
   IntegerColumn ts{u"ts", 8, encoding("delta"), {}};
   TextColumn name;
   name.name = u"name";
   name.tokenWidth = encoded ? 4 : 2;
   TextColumn label;
   label.name = u"label";
   label.scale = encoded ? 2 : 1;
   const int64_t firstDay = norda::rvx::makeDay(2020, 1, 1);
   const int64_t firstTicks = norda::rvx::makeDay(2021, 3, 4) * norda::rvx::ticksPerDay + (5 * 3600 + 6 * 60 + 7) * norda::rvx::ticksPerSecond;
   for (int64_t i = 1; i <= count; ++i) {
      id.values.push_back(i);
      g.values.push_back(i % 10 == 0 ? std::nullopt : std::optional<int64_t>(i % 7 - 3));
      amount.values.push_back(std::bit_cast<int64_t>(static_cast<double>(i) * 1.25));
      day.values.push_back(firstDay + i % 400);
      flag.values.push_back(i % 3 == 0);
      ts.values.push_back(firstTicks + i * 3661 * norda::rvx::ticksPerSecond);
      name.values.push_back(i % 11 == 0 ? std::nullopt : std::optional<std::string>("n" + std::to_string(i % 13)));
      label.values.push_back("\u00dcber-" + std::to_string(i % 5));
   }
   // The stored types of the columns that are not integers.
   ExtractWriter::ExtraProperties types = {{u"amount", {{"builtin", "double"}}}, {u"day", {{"builtin", "date"}}},
      {u"flag", {{"builtin", "bit"}}}, {u"ts", {{"builtin", "datetime"}}}};
   // The distinct values of the columns of few, NULL included, as the planner sees them.
   for (auto [column, distinct] : {std::pair<const char16_t*, const char*>{u"g", "8"}, {u"name", "14"}, {u"label", "5"}, {u"day", "400"}})
      types[column].push_back({"cardinality", distinct});
   // The order of the reference table's columns.
   int ordinal = 0;
   for (const char16_t* column : {u"id", u"g", u"amount", u"day", u"flag", u"name", u"ts", u"label"})
      types[column].push_back({"ordinal", std::to_string(ordinal++)});
   ExtractWriter writer;
   writer.addTable(u"Extract", u"Extract", {id, g, amount, day, flag, ts}, {name, label}, types);
   return writer.package().build();
}

void writeBytes(const boost::filesystem::path& path, const std::vector<uint8_t>& bytes) {
   std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
   out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> readBytes(const boost::filesystem::path& path) {
   std::ifstream in(path.string(), std::ios::binary);
   return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rows, not a refusal or a failure.
bool answered(const std::string& answer) { return !answer.empty() && !answer.starts_with("ERROR") && !answer.starts_with("failed"); }

// The queries over a relation named by %s: the file reference, the external table or the reference table.
const std::vector<std::string> salesQueries = {
   "SELECT count(*), sum(id), min(id), max(id) FROM %s",
   "SELECT count(g), sum(g), min(g), max(g), sum(amount), min(amount), max(amount) FROM %s",
   "SELECT name, count(*), sum(id), sum(amount) FROM %s GROUP BY name ORDER BY name",
   "SELECT min(day), max(day), count(DISTINCT day), sum(CASE WHEN flag THEN 1 ELSE 0 END), min(ts), max(ts) FROM %s",
   "SELECT label, count(*) FROM %s GROUP BY label ORDER BY label",
   "SELECT id, g, amount, day, flag, name, ts, label FROM %s WHERE id % 97 = 0 OR name IS NULL AND id < 60 ORDER BY id",
};

std::string over(std::string query, const std::string& relation) { return query.replace(query.find("%s"), 2, relation); }

// The queries over one integer value %c of a relation %s: count, sum, min and max, and the rows of comparisons,
// BETWEEN, IS NULL and IN.
const std::vector<std::string> integerShapes = {"SELECT count(%c), sum(%c), min(%c), max(%c) FROM %s",
   "SELECT id FROM %s WHERE %c < 2 ORDER BY id", "SELECT id FROM %s WHERE %c BETWEEN -5 AND 100 ORDER BY id",
   "SELECT id FROM %s WHERE %c IS NULL ORDER BY id", "SELECT id, %c FROM %s WHERE %c IN (1, -1, 7, 70000) ORDER BY id"};

std::string shape(std::string query, const std::string& value, const std::string& relation) {
   for (size_t at; (at = query.find("%c")) != std::string::npos;) query.replace(at, 2, value);
   return over(query, relation);
}

class ExtractFileQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      postgres = new PostgresCluster();
      files = new ScratchDirectory();
      writeBytes(files->path / "sales.rvx", salesExtract(false));
      writeBytes(files->path / "encoded.rvx", salesExtract(true));
      // Settings may change while it runs, for the scans with and without lambda restrictions.
      nordad = new ServedNordad({"--allow-experimental", "--experimental-persisted-external-tables=true",
         "--external-file-root=" + files->path.string(), "--enable-runtime-set-settings=true"});
   }
   static void TearDownTestSuite() {
      delete nordad;
      nordad = nullptr;
      delete postgres;
      postgres = nullptr;
      delete files;
      files = nullptr;
   }
   void SetUp() override {
      ASSERT_TRUE(postgres->ready()) << postgres->failure();
      ASSERT_TRUE(nordad->ready()) << nordad->failure();
   }

   static std::string reference() {
      static const std::string loaded = [] {
         std::string answer = answerOf(postgres->connectionInfo(),
            {std::string("CREATE TABLE sales ") + referenceColumns, std::string("INSERT INTO sales ") + referenceRows});
         return answer;
      }();
      EXPECT_EQ(loaded, "");
      return postgres->connectionInfo();
   }
   // The server's own table of the rows, made once.
   static std::string served() {
      static const std::string loaded = answerOf(nordad->connectionInfo(),
         {std::string("CREATE TABLE sales ") + referenceColumns, std::string("INSERT INTO sales ") + referenceRows});
      EXPECT_EQ(loaded, "");
      return nordad->connectionInfo();
   }

   static PostgresCluster* postgres;
   static ScratchDirectory* files;
   static ServedNordad* nordad;
};

PostgresCluster* ExtractFileQueries::postgres = nullptr;
ScratchDirectory* ExtractFileQueries::files = nullptr;
ServedNordad* ExtractFileQueries::nordad = nullptr;

TEST_F(ExtractFileQueries, FileReferencesAnswerAsTheSameRowsInATable) {
   const std::string expectedCount = "1000|500500|1|1000\n";
   for (const char* file : {"'sales.rvx'", "'encoded.rvx'"}) {
      SCOPED_TRACE(file);
      EXPECT_EQ(answerOf(served(), {over(salesQueries[0], file)}), expectedCount);
      for (const std::string& query : salesQueries) {
         std::string expected = answerOf(reference(), {over(query, "sales")});
         ASSERT_TRUE(answered(expected)) << query << ": " << expected;
         EXPECT_EQ(answerOf(served(), {over(query, file)}), expected) << query;
      }
      // Every row of the file is a row of the table and the other way round, with its multiplicity.
      for (const std::string& difference : {std::string("SELECT * FROM ") + file + " EXCEPT ALL SELECT * FROM sales",
              std::string("SELECT * FROM sales EXCEPT ALL SELECT * FROM ") + file})
         EXPECT_EQ(answerOf(served(), {"SELECT count(*) FROM (" + difference + ") d"}), "0\n") << difference;
   }
}

TEST_F(ExtractFileQueries, InferredColumnsHaveTheirTypes) {
   const std::string query = "SELECT pg_typeof(id), pg_typeof(g), pg_typeof(amount), pg_typeof(day), pg_typeof(flag), pg_typeof(name), "
                             "pg_typeof(ts), pg_typeof(label) FROM %s LIMIT 1";
   // As the server types the same columns of its own table.
   const std::string types = answerOf(served(), {over(query, "sales")});
   ASSERT_TRUE(answered(types)) << types;
   EXPECT_EQ(answerOf(served(), {over(query, "'encoded.rvx'")}), types);
   EXPECT_EQ(answerOf(served(), {"CREATE TEMPORARY EXTERNAL TABLE e FOR 'sales.rvx'", over(query, "e")}), types);
}

TEST_F(ExtractFileQueries, ExternalTablesAnswerAsTheSameRowsInATable) {
   for (const char* file : {"sales.rvx", "encoded.rvx"}) {
      SCOPED_TRACE(file);
      const std::string create = std::string("CREATE TEMPORARY EXTERNAL TABLE e FOR '") + file + "'";
      for (const std::string& query : salesQueries) {
         std::string expected = answerOf(reference(), {over(query, "sales")});
         EXPECT_EQ(answerOf(served(), {create, over(query, "e")}), expected) << query;
      }
      const std::string kept = std::string("kept_") + std::string(file).substr(0, std::string(file).find('.'));
      const std::vector<std::string> persisted = {"CREATE EXTERNAL TABLE " + kept + " FOR '" + file + "'",
         "SELECT count(*) FROM (SELECT * FROM " + kept + " EXCEPT ALL SELECT * FROM sales) d",
         "SELECT count(*) FROM (SELECT * FROM sales EXCEPT ALL SELECT * FROM " + kept + ") d"};
      EXPECT_EQ(answerOf(served(), persisted), "0\n0\n") << errorLinesOf(served(), persisted);
   }
}

TEST_F(ExtractFileQueries, OptionsChooseTheTableAndItsRows) {
   const std::string query = "SELECT count(*), min(id), max(id) FROM %s";
   struct Case {
      const char* options;
      std::string answer;
   };
   for (const Case& c : {Case{"(WITH (offset 10, limit 5))", "5|11|15\n"}, Case{"(WITH (offset 995))", "5|996|1000\n"},
           Case{"(WITH (offset 2000))", "0||\n"}, Case{"(WITH (table 'Extract.Extract', limit 0))", "0||\n"},
           Case{"(WITH (table 'Extract.missing'))", "ERROR 42P01"}, Case{"(WITH (table 'Other.Extract'))", "ERROR 3F000"}}) {
      SCOPED_TRACE(c.options);
      const std::string statement = over(query, std::string("'sales.rvx' ") + c.options);
      EXPECT_EQ(answerOf(served(), {statement}), c.answer) << errorLinesOf(served(), {statement});
   }
   // A column list must name columns of the file, as the types the file can give.
   EXPECT_EQ(answerOf(served(), {"SELECT sum(id) FROM 'sales.rvx' (SCHEMA (id bigint))"}), "500500\n");
   EXPECT_EQ(answerOf(served(), {"SELECT count(*) FROM 'sales.rvx' (SCHEMA (nope integer))"}), "ERROR 22000");
   EXPECT_EQ(answerOf(served(), {"SELECT sum(name) FROM 'sales.rvx' (SCHEMA (name integer))"}), "ERROR 42804");
   // Integers read as numeric(p, 0) must fit its precision.
   EXPECT_EQ(answerOf(served(), {"SELECT sum(id) FROM 'sales.rvx' (SCHEMA (id numeric(10,0)))"}), "500500\n");
   EXPECT_EQ(answerOf(served(), {"SELECT sum(id) FROM 'sales.rvx' (SCHEMA (id numeric(3,0)))"}), "ERROR 22003");
   // Types the scan cannot make yet are refused, not read as something else.
   EXPECT_EQ(answerOf(served(), {"SELECT sum(amount) FROM 'sales.rvx' (SCHEMA (amount numeric(10,2)))"}), "ERROR 42804");
   EXPECT_EQ(answerOf(served(), {"SELECT count(*) FROM 'missing.rvx'"}), "ERROR 58P01");
}

// Text from the file that is not UTF-8 is refused, or corrected when the reference asks to sanitize it.
TEST_F(ExtractFileQueries, InvalidTextIsRefusedOrCorrected) {
   IntegerColumn id{u"id", 4, "none", {1, 2}};
   TextColumn name;
   name.name = u"name";
   name.values = {std::string("ok"), std::string("a\xff" "b")};
   ExtractWriter writer;
   writer.addTable(u"Extract", u"Extract", {id}, {name});
   writeBytes(files->path / "invalid.rvx", writer.package().build());
   EXPECT_EQ(answerOf(served(), {"SELECT id, name FROM 'invalid.rvx'"}), "ERROR 22021");
   EXPECT_EQ(answerOf(served(), {"SELECT id FROM 'invalid.rvx'"}), "1\n2\n");
   EXPECT_EQ(answerOf(served(), {"SELECT id, name FROM 'invalid.rvx' (WITH (sanitize 'true')) ORDER BY id"}), "1|ok\n2|a\xef\xbf\xbd" "b\n");
}

// Text of the file read as character(1) or interval is read as those types read their text, as PostgreSQL reads the same texts.
TEST_F(ExtractFileQueries, TextReadsAsCharacterAndInterval) {
   struct Row {
      int64_t id;
      std::optional<std::string> code, span;
   };
   const std::vector<Row> rows = {{1, "a", "1 day 02:03:04"}, {2, "Z", "3 mons"}, {3, "\u00e9", "-00:05:00"}, {4, std::nullopt, std::nullopt},
      {5, "7", "1 year 2 mons 3 days 04:05:06.5"}, {6, "q", "-1 years +2 days"}};
   IntegerColumn id{u"id", 4, "none", {}};
   TextColumn code, span, wide;
   code.name = u"code";
   span.name = u"span";
   wide.name = u"wide";
   wide.scale = 2;
   std::string values;
   auto literal = [](const std::optional<std::string>& text) { return text ? "'" + *text + "'" : std::string("NULL"); };
   for (const Row& row : rows) {
      id.values.push_back(row.id);
      code.values.push_back(row.code);
      span.values.push_back(row.span);
      wide.values.push_back(row.code);
      values += (values.empty() ? "(" : ", (") + std::to_string(row.id) + ", " + literal(row.code) + ", " + literal(row.span) + ")";
   }
   ExtractWriter writer;
   writer.addTable(u"Extract", u"Extract", {id}, {code, span, wide});
   writeBytes(files->path / "typed.rvx", writer.package().build());
   const std::string file = "'typed.rvx' (SCHEMA (id integer, code character(1), span interval))";
   const std::string table = "(SELECT id, code::character(1) AS code, span::interval AS span FROM (VALUES " + values + ") v(id, code, span)) t";
   for (const std::string& query : {std::string("SELECT id, code, span FROM %s ORDER BY id"),
           std::string("SELECT count(code), min(code), max(code), count(span), min(span), max(span), pg_typeof(min(code)), pg_typeof(min(span)) FROM %s"),
           std::string("SELECT id FROM %s WHERE span > interval '1 day' OR code = 'Z' ORDER BY id")}) {
      std::string expected = answerOf(reference(), {over(query, table)});
      ASSERT_TRUE(answered(expected)) << query << ": " << expected;
      EXPECT_EQ(answerOf(served(), {over(query, file)}), expected) << errorLinesOf(served(), {over(query, file)});
   }
   // Text that is no interval fails as the type's input fails; UTF-16 text is no character(1) of this scan.
   IntegerColumn one{u"id", 4, "none", {1}};
   TextColumn soon;
   soon.name = u"span";
   soon.values = {std::string("soon")};
   ExtractWriter bad;
   bad.addTable(u"Extract", u"Extract", {one}, {soon});
   writeBytes(files->path / "badspan.rvx", bad.package().build());
   EXPECT_EQ(answerOf(served(), {"SELECT span FROM 'badspan.rvx' (SCHEMA (span interval))"}), answerOf(served(), {"SELECT 'soon'::interval"}));
   EXPECT_EQ(answerOf(served(), {"SELECT wide FROM 'typed.rvx' (SCHEMA (wide character(1)))"}), "ERROR 42804");
}

TEST_F(ExtractFileQueries, DamagedCopiesAreErrorsAndTheServerGoesOn) {
   const std::vector<uint8_t> good = readBytes(files->path / "sales.rvx");
   ASSERT_GT(good.size(), 4096u);
   struct Damage {
      const char* name;
      std::vector<uint8_t> bytes;
      // Empty: an answer or an error will do, as long as the server survives.
      std::string state;
   };
   std::vector<Damage> damages;
   damages.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)), "ERROR"});
   damages.push_back({"zeroed", std::vector<uint8_t>(good.size(), 0), "ERROR"});
   damages.push_back({"empty", {}, "ERROR"});
   for (size_t at : {0ul, 4ul, 8ul, 16ul, 24ul}) {
      std::vector<uint8_t> flipped = good;
      flipped[at] ^= 0xFF;
      damages.push_back({"header", std::move(flipped), "ERROR"});
   }
   for (size_t at = 28; at < good.size(); at += good.size() / 61 + 1) {
      std::vector<uint8_t> flipped = good;
      flipped[at] ^= 0x5A;
      damages.push_back({"inside", std::move(flipped), ""});
   }
   int index = 0;
   for (const Damage& damage : damages) {
      const std::string file = "damaged" + std::to_string(index++) + ".rvx";
      SCOPED_TRACE(std::string(damage.name) + " " + file);
      writeBytes(files->path / file, damage.bytes);
      std::string answer = answerOf(served(), {"SELECT count(*), sum(id), count(name), max(ts) FROM '" + file + "'"});
      if (!damage.state.empty()) {
         EXPECT_TRUE(answer.starts_with(damage.state)) << answer;
         EXPECT_NE(answer, "ERROR XX000") << "a damaged file is the file's fault, not an internal error";
      }
      EXPECT_FALSE(answer.starts_with("failed")) << answer;
      ASSERT_TRUE(nordad->running()) << nordad->output();
      // Restrictions read the damaged heaps and their references first.
      answer = answerOf(served(), {"SELECT count(*), sum(id) FROM '" + file + "' WHERE upper(name) LIKE 'N1%' AND coalesce(g, 0) < 2"});
      if (!damage.state.empty()) {
         EXPECT_TRUE(answer.starts_with(damage.state)) << answer;
         EXPECT_NE(answer, "ERROR XX000") << "a damaged file is the file's fault, not an internal error";
      }
      EXPECT_FALSE(answer.starts_with("failed")) << answer;
      ASSERT_TRUE(nordad->running()) << nordad->output();
   }
   EXPECT_EQ(answerOf(served(), {over(salesQueries[0], "'sales.rvx'")}), "1000|500500|1|1000\n");
}

TEST_F(ExtractFileQueries, AReplacedFileIsReadAnew) {
   writeBytes(files->path / "replaced.rvx", salesExtract(false));
   const std::string query = "SELECT count(*), sum(id) FROM 'replaced.rvx'";
   ASSERT_EQ(answerOf(served(), {query}), "1000|500500\n");
   // Another file under the same name: the rows of the first 10 ids only.
   IntegerColumn id{u"id", 4, "none", {}};
   for (int64_t i = 1; i <= 10; ++i) id.values.push_back(i);
   ExtractWriter writer;
   writer.addTable(u"Extract", u"Extract", {id}, {});
   const boost::filesystem::path next = files->path / "next.rvx";
   writeBytes(next, writer.package().build());
   boost::filesystem::rename(next, files->path / "replaced.rvx");
   EXPECT_EQ(answerOf(served(), {query}), "10|55\n");
   // Rewritten in place, with the same inode.
   std::vector<uint8_t> again = salesExtract(true);
   writeBytes(files->path / "replaced.rvx", again);
   EXPECT_EQ(answerOf(served(), {query}), "1000|500500\n");
}

// Machine code reads the same rows, and a file of many morsels is read by the workers in parallel.
TEST_F(ExtractFileQueries, MachineCodeAndParallelScansReadTheSameRows) {
   writeBytes(files->path / "large.rvx", salesExtract(true, 50000));
   std::vector<std::string> arguments = MachineCode::arguments();
   arguments.push_back("--external-file-root=" + files->path.string());
   ServedNordad compiled(arguments);
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   for (const std::string& query : salesQueries) {
      std::string expected = answerOf(reference(), {over(query, "sales")});
      EXPECT_EQ(answerOf(compiled.connectionInfo(), {over(query, "'encoded.rvx'")}), expected) << query;
   }
   // The sums of 1 to 50000 and of the non-NULL g and names, counted here.
   int64_t gSum = 0, gCount = 0, names = 0;
   for (int64_t i = 1; i <= 50000; ++i) {
      if (i % 10 != 0) gSum += i % 7 - 3, ++gCount;
      if (i % 11 != 0) ++names;
   }
   const std::string expected =
      "50000|1250025000|" + std::to_string(gCount) + "|" + std::to_string(gSum) + "|" + std::to_string(names) + "\n";
   const std::string query = "SELECT count(*), sum(id), count(g), sum(g), count(name) FROM 'large.rvx'";
   for (const std::string& connection : {compiled.connectionInfo(), served()}) EXPECT_EQ(answerOf(connection, {query}), expected);
   // Lambda restrictions tested by the workers of a parallel scan, which share the outcomes of the names they met.
   int64_t count = 0, sum = 0;
   for (int64_t i = 1; i <= 50000; ++i) {
      const int64_t g = i % 7 - 3;
      if (i % 11 != 0 && i % 13 >= 10 && (i % 10 == 0 || g < 0)) ++count, sum += i;
   }
   const std::string restricted = "SELECT count(*), sum(id) FROM 'large.rvx' WHERE upper(name) LIKE 'N1_' AND coalesce(g, -1) < 0";
   for (const std::string& connection : {compiled.connectionInfo(), served()})
      EXPECT_EQ(answerOf(connection, {restricted}), std::to_string(count) + "|" + std::to_string(sum) + "\n") << errorLinesOf(connection, {restricted});
   const std::string plan = answerOf(compiled.connectionInfo(), {"EXPLAIN (VERBOSE) " + restricted});
   EXPECT_NE(plan.find("\"mode\": \"lambda\""), std::string::npos) << plan;
}

// Predicates on one column of the file are tested by the scan on the column's values, once per heap entry for text,
// before any other column of the row is read; they answer as the same predicates tested on the materialised rows, and
// as PostgreSQL 15 over the same rows, errors included.
TEST_F(ExtractFileQueries, LambdaRestrictionsAnswerAsResidualsAndAsPostgres) {
   const std::vector<std::string> queries = {
      "SELECT count(*), sum(id) FROM %s WHERE name LIKE 'n1%'",
      "SELECT id, g, name, day FROM %s WHERE upper(name) = 'N7' AND id < 200 ORDER BY id",
      "SELECT count(*) FROM %s WHERE name IS NULL",
      "SELECT count(*), sum(amount) FROM %s WHERE name IN ('n2', 'n3', 'none') OR name IS NULL",
      "SELECT name, count(*) FROM %s WHERE coalesce(g, -9) < 0 GROUP BY name ORDER BY name",
      "SELECT count(*), min(id), max(id) FROM %s WHERE g IN (1, 2) AND name LIKE '%3'",
      "SELECT label, count(*) FROM %s WHERE label LIKE '%-2' OR label LIKE '%-4' GROUP BY label ORDER BY label",
      "SELECT count(*) FROM %s WHERE extract(dow FROM day) = 3",
      "SELECT count(*) FROM %s WHERE g <> 0 AND 10 / g > 2",
      "SELECT count(*) FROM %s WHERE 10 / g > 2",
   };
   for (const char* file : {"'sales.rvx'", "'encoded.rvx'"}) {
      for (const std::string& query : queries) {
         SCOPED_TRACE(std::string(file) + ": " + query);
         const std::string expected = answerOf(reference(), {over(query, "sales")});
         EXPECT_EQ(answerOf(served(), {over(query, file)}), expected) << errorLinesOf(served(), {over(query, file)});
         const std::vector<std::string> residual = {"SET global.optimize_rvx_lambda_restriction = off", over(query, file)};
         EXPECT_EQ(answerOf(served(), residual), expected) << errorLinesOf(served(), residual);
         // Apart, as an error ends the statements before it.
         EXPECT_EQ(answerOf(served(), {"RESET global.optimize_rvx_lambda_restriction"}), "");
      }
   }
   // Rows that fail a restriction are never materialised: text that is no UTF-8 in them is not read.
   IntegerColumn id{u"id", 4, "none", {}}, k{u"k", 2, "none", {}};
   TextColumn name;
   name.name = u"name";
   for (int64_t i = 1; i <= rowCount; ++i) {
      id.values.push_back(i);
      k.values.push_back(i % 4);
      name.values.push_back(i == 8 ? std::string("a\xff" "b") : std::string("ok"));
   }
   ExtractWriter writer;
   writer.addTable(u"Extract", u"Extract", {id, k}, {name}, {{u"k", {{"cardinality", "4"}}}});
   writeBytes(files->path / "skipped.rvx", writer.package().build());
   const std::string skipping = "SELECT count(*), min(name) FROM 'skipped.rvx' WHERE k * 2 + 1 > 1";
   EXPECT_EQ(answerOf(served(), {skipping}), "750|ok\n");
   EXPECT_EQ(answerOf(served(), {"SET global.optimize_rvx_lambda_restriction = off", skipping}), "ERROR 22021");
   EXPECT_EQ(answerOf(served(), {"RESET global.optimize_rvx_lambda_restriction"}), "");
   // The scan tests them itself, or leaves them to the rows when asked to.
   const std::string explain = "EXPLAIN (VERBOSE) SELECT count(*) FROM 'encoded.rvx' WHERE upper(name) LIKE 'N1%'";
   std::string plan = answerOf(served(), {explain});
   EXPECT_NE(plan.find("\"mode\": \"lambda\""), std::string::npos) << plan;
   plan = answerOf(served(), {"SET global.optimize_rvx_lambda_restriction = off", explain});
   EXPECT_EQ(plan.find("\"mode\": \"lambda\""), std::string::npos) << plan;
   EXPECT_EQ(answerOf(served(), {"RESET global.optimize_rvx_lambda_restriction"}), "");
}

// A query that needs the distinct values of one column only reads the entries of a dictionary-coded column and the
// runs of a run-length coded one, and answers as PostgreSQL 15 over the rows; a column without NULLs shows none.
TEST_F(ExtractFileQueries, DomainQueriesReadTheDistinctValuesOfTheirColumn) {
   constexpr int64_t rows = 20000;
   IntegerColumn id{u"id", 4, "none", {}};
   TextColumn name, label, plain;
   name.name = u"name";
   name.encoding = "dict";
   label.name = u"label";
   label.encoding = "rle";
   plain.name = u"plain";
   for (int64_t i = 1; i <= rows; ++i) {
      id.values.push_back(i);
      name.values.push_back(i % 11 == 0 ? std::nullopt : std::optional<std::string>("n" + std::to_string(i % 13)));
      label.values.push_back("L" + std::to_string(i / 1000));
      plain.values.push_back(i % 7 == 0 ? std::nullopt : std::optional<std::string>("p" + std::to_string(i % 5)));
   }
   ExtractWriter writer;
   writer.addTable(u"Extract", u"Extract", {id}, {name, label, plain}, {{u"name", {{"cardinality", "14"}}}});
   writeBytes(files->path / "domain.rvx", writer.package().build());
   const std::string table = "(SELECT i AS id, CASE WHEN i % 11 = 0 THEN NULL ELSE 'n' || (i % 13) END AS name, 'L' || (i / 1000) AS label, "
                             "CASE WHEN i % 7 = 0 THEN NULL ELSE 'p' || (i % 5) END AS plain FROM generate_series(1, 20000) i) t";
   const std::vector<std::string> queries = {
      "SELECT DISTINCT name FROM %s ORDER BY name",
      "SELECT name FROM %s GROUP BY name ORDER BY name",
      "SELECT count(DISTINCT name), min(name), max(name) FROM %s",
      "SELECT DISTINCT label FROM %s ORDER BY label",
      "SELECT min(label), max(label), count(DISTINCT label) FROM %s",
      "SELECT DISTINCT plain FROM %s ORDER BY plain",
      "SELECT DISTINCT name FROM %s WHERE upper(name) LIKE 'N1%' ORDER BY name",
      "SELECT DISTINCT label FROM %s WHERE label > 'L15' ORDER BY label",
      "SELECT count(*), count(DISTINCT label) FROM %s",
   };
   const std::string file = "'domain.rvx'";
   for (const std::string& query : queries) {
      SCOPED_TRACE(query);
      const std::string expected = answerOf(reference(), {over(query, table)});
      ASSERT_TRUE(answered(expected)) << expected;
      EXPECT_EQ(answerOf(served(), {over(query, file)}), expected) << errorLinesOf(served(), {over(query, file)});
   }
   for (const char* column : {"name", "label"}) {
      const std::string plan = answerOf(served(), {std::string("EXPLAIN (VERBOSE) SELECT DISTINCT ") + column + " FROM " + file});
      EXPECT_NE(plan.find("\"mightScanDomain\": true"), std::string::npos) << plan;
   }
}

// The distinct values of an integer column stored as tokens into a heap of its values are read from the heap, and
// answer as PostgreSQL 15 over the rows: a NULL where some row is NULL, none for a column that may hold NULLs but
// holds none, whatever the tokens' width and coding.
TEST_F(ExtractFileQueries, DomainQueriesOfHeapIntegerColumnsAnswerAsPostgres) {
   constexpr int64_t rows = 20000;
   IntegerColumn id{u"id", 4, "none", {}}, a{u"a", 2, "none", {}}, b{u"b", 4, "dict", {}}, c{u"c", 8, "none", {}}, d{u"d", 2, "rle", {}};
   a.tokenWidth = 1;
   b.tokenWidth = 2;
   c.tokenWidth = 4;
   d.tokenWidth = 2;
   for (int64_t i = 1; i <= rows; ++i) {
      id.values.push_back(i);
      a.values.push_back(i % 9 == 0 ? std::nullopt : std::optional<int64_t>(i % 17 - 8));
      b.values.push_back((i % 300) * 1000 - 150000);
      c.values.push_back((i % 50) << 33);
      d.values.push_back(i / 2000 == 3 ? std::nullopt : std::optional<int64_t>(i / 1000));
   }
   ExtractWriter writer;
   writer.addTable(u"Extract", u"Extract", {id, a, b, c, d}, {}, {{u"c", {{"not-null", "true"}}}});
   writeBytes(files->path / "heapdomain.rvx", writer.package().build());
   const std::string table =
      "(SELECT i AS id, CASE WHEN i % 9 = 0 THEN NULL ELSE (i % 17 - 8)::smallint END AS a, (i % 300) * 1000 - 150000 AS b, "
      "(i % 50)::bigint * 8589934592 AS c, CASE WHEN i / 2000 = 3 THEN NULL ELSE (i / 1000)::smallint END AS d FROM generate_series(1, 20000) i) t";
   const std::string file = "'heapdomain.rvx'";
   for (const char* column : {"a", "b", "c", "d"}) {
      for (const std::string& query : {std::string("SELECT DISTINCT %c FROM %s ORDER BY %c"), std::string("SELECT %c FROM %s GROUP BY %c ORDER BY %c"),
              std::string("SELECT count(DISTINCT %c), min(%c), max(%c) FROM %s")}) {
         SCOPED_TRACE(shape(query, column, file));
         const std::string expected = answerOf(reference(), {shape(query, column, table)});
         ASSERT_TRUE(answered(expected)) << expected;
         EXPECT_EQ(answerOf(served(), {shape(query, column, file)}), expected) << errorLinesOf(served(), {shape(query, column, file)});
      }
      const std::string plan = answerOf(served(), {std::string("EXPLAIN (VERBOSE) SELECT DISTINCT ") + column + " FROM " + file});
      EXPECT_NE(plan.find("\"mightScanDomain\": true"), std::string::npos) << plan;
   }
}

// Text whose type names a locale collation is read and answers as PostgreSQL 15 over the same rows; a collation
// the engine does not know is an error of the query, and the server goes on.
TEST_F(ExtractFileQueries, TextWithALocaleCollationAnswersAsPostgres) {
   constexpr int64_t rows = 3000;
   for (const char* collation : {"de", "xx_Nowhere"}) {
      IntegerColumn id{u"id", 4, "none", {}};
      TextColumn name;
      name.name = u"name";
      for (int64_t i = 1; i <= rows; ++i) {
         id.values.push_back(i);
         name.values.push_back(i % 11 == 0 ? std::nullopt : std::optional<std::string>("n" + std::to_string(i % 13)));
      }
      ExtractWriter writer;
      writer.addTable(u"Extract", u"Extract", {id}, {name}, {{u"name", {{"collation", collation}}}});
      writeBytes(files->path / (std::string("collated-") + collation + ".rvx"), writer.package().build());
   }
   const std::string table =
      "(SELECT i AS id, CASE WHEN i % 11 = 0 THEN NULL ELSE 'n' || (i % 13) END AS name FROM generate_series(1, 3000) i) t";
   for (const std::string& query : {std::string("SELECT name, count(*), sum(id) FROM %s GROUP BY name ORDER BY name"),
           std::string("SELECT count(*), sum(id) FROM %s WHERE name = 'n3'"), std::string("SELECT count(*) FROM %s WHERE name IN ('n1', 'n12', 'x')")}) {
      SCOPED_TRACE(query);
      const std::string expected = answerOf(reference(), {over(query, table)});
      ASSERT_TRUE(answered(expected)) << expected;
      EXPECT_EQ(answerOf(served(), {over(query, "'collated-de.rvx'")}), expected);
   }
   EXPECT_EQ(answerOf(served(), {"SELECT count(*) FROM 'collated-xx_Nowhere.rvx'"}).substr(0, 5), "ERROR");
   EXPECT_EQ(answerOf(served(), {"SELECT 1"}), "1\n");
}

// The time a statement spent opening extract files is logged with its storage figures; a statement that opens none
// logs none.
TEST_F(ExtractFileQueries, OpeningAFileIsLoggedWithTheStatementsStorageFigures) {
   ServedNordad logging({"--external-file-root=" + files->path.string(), "--log-query-cpu=true"});
   ASSERT_TRUE(logging.ready()) << logging.failure();
   const std::string query = "SELECT sum(id) FROM 'sales.rvx'";
   ASSERT_EQ(answerOf(logging.connectionInfo(), {query, "SELECT 1"}), "500500\n1\n");
   // The storage figures of the finished statements, in order; the log is written by a thread of its own.
   std::vector<std::unique_ptr<norda::JSONNode>> storage;
   const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
   do {
      storage.clear();
      std::istringstream log(logging.output());
      for (std::string line; std::getline(log, line);) {
         if (line.find("\"query-end\"") == std::string::npos || line.find("\"exec-threads\"") == std::string::npos) continue;
         std::unique_ptr<norda::JSONNode> record = norda::test::parseLine(line);
         storage.push_back(std::move(record));
      }
      if (storage.size() >= 2) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
   } while (std::chrono::steady_clock::now() < deadline);
   ASSERT_EQ(storage.size(), 2u) << logging.output();
   auto connectTime = [&](size_t statement) {
      return storage[statement]->findChild("v").findChild("exec-threads").findChild("storage").tryFindChild("rvx-connect-time");
   };
   ASSERT_NE(connectTime(0), nullptr) << logging.output();
   EXPECT_GT(connectTime(0)->readDouble(), 0.0);
   EXPECT_EQ(connectTime(1), nullptr);
}

// Every stored integer width (signed, and unsigned for index columns) read as smallint, integer, bigint and oid, and
// 4- and 8-byte reals with NaN, -0 and infinities read as double precision, answer as PostgreSQL casts the same
// numbers: a value that does not fit is 22003 in both, never a wrapped number.
TEST_F(ExtractFileQueries, NumericColumnsReadAsPostgreSQLCastsTheirNumbers) {
   struct Stored {
      const char16_t* name;
      const char* builtin;
      uint32_t width;
      std::vector<std::optional<int64_t>> values;
      // The index types: uchr, usht, ulng and oid.
      bool isUnsigned() const { return builtin[0] == 'u' || builtin[0] == 'o'; }
   };
   const std::optional<int64_t> null;
   const std::vector<Stored> columns = {
      {u"i1", "tiny", 1, {0, 1, -1, 127, -127, 42, null, -5, 3, 100}},
      {u"i2", "short", 2, {0, 32767, -32767, -1, 1000, null, 7, -300, 2, 5}},
      {u"i4", "long", 4, {70000, -2, 0, null, 1, 2147483647, -2147483647, 9, 12, -8}},
      {u"i4s", "long", 4, {-32768, 32767, 0, 1, -1, null, 100, -100, 8, 3}},
      {u"i8", "bigint", 8, {int64_t{1} << 40, 0, -1, 2147483647, null, 5, 9223372036854775807, -9223372036854775807, 4, 4}},
      {u"i8s", "bigint", 8, {-2147483648, 2147483647, 0, 1, 2, -3, null, 40, 41, -42}},
      {u"u1", "uchr", 1, {0, 1, 254, 200, null, 7, 8, 9, 10, 11}},
      {u"u2", "usht", 2, {65534, 32767, 0, null, 1, 2, 3, 4, 5, 6}},
      {u"u4", "ulng", 4, {4294967294, 0, 1, 2147483647, null, 6, 7, 8, 9, 10}},
      // 2^63, beyond bigint.
      {u"u8", "oid", 8, {0, 1, null, std::numeric_limits<int64_t>::min(), 9223372036854775807, 5, 6, 7, 8, 9}},
   };
   auto floatBits = [](float v) { return std::optional<int64_t>(std::bit_cast<uint32_t>(v)); };
   auto doubleBits = [](double v) { return std::optional<int64_t>(std::bit_cast<int64_t>(v)); };
   const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
   std::vector<IntegerColumn> integers;
   IntegerColumn id{u"id", 4, "none", {}};
   IntegerColumn f4{u"f4", 4, "none", {}};
   IntegerColumn f8{u"f8", 8, "none", {}};
   const double reals[] = {1.5, -0.0, 0.0, -2.25, inf, -inf, nan, 3.0e10, 0.125, -7.0};
   for (int i = 0; i < 10; ++i) {
      id.values.push_back(i + 1);
      f4.values.push_back(i == 3 ? std::optional<int64_t>(0x7fc10000) : floatBits(static_cast<float>(reals[i])));
      f8.values.push_back(i == 5 ? std::optional<int64_t>(0x7FF9000000000000) : doubleBits(reals[i]));
   }
   ExtractWriter::ExtraProperties types = {{u"f4", {{"builtin", "float"}}}, {u"f8", {{"builtin", "double"}}}};
   integers.push_back(id);
   for (const Stored& column : columns) {
      // The writer marks NULL as signed columns do; an unsigned column's null value is all ones.
      std::vector<std::optional<int64_t>> values = column.values;
      if (column.isUnsigned())
         for (auto& value : values)
            if (!value) value = static_cast<int64_t>(column.width == 8 ? ~0ull : (1ull << (8 * column.width)) - 1);
      integers.push_back({column.name, column.width, "none", values});
      types[column.name] = {{"builtin", column.builtin}};
   }
   integers.push_back(f4);
   integers.push_back(f8);
   ExtractWriter writer;
   writer.addTable(u"Extract", u"Extract", integers, {}, types);
   writeBytes(files->path / "numbers.rvx", writer.package().build());

   // The same numbers in PostgreSQL: integers as numeric, reals as real and double precision with their NULLs.
   std::string create = "CREATE TABLE numbers (id integer";
   for (const Stored& column : columns) create += ", " + norda::rvx::toUtf8(column.name) + " numeric";
   create += ", f4 real, f8 double precision)";
   std::string insert = "INSERT INTO numbers VALUES ";
   auto realText = [](double v) -> std::string {
      if (std::isnan(v)) return "'NaN'";
      if (std::isinf(v)) return v > 0 ? "'Infinity'" : "'-Infinity'";
      if (v == 0 && std::signbit(v)) return "'-0'";
      return std::to_string(v);
   };
   for (int i = 0; i < 10; ++i) {
      insert += std::string(i ? ", " : "") + "(" + std::to_string(i + 1);
      for (const Stored& column : columns) {
         const std::optional<int64_t>& value = column.values[i];
         insert += ", " + (!value ? std::string("NULL") : column.isUnsigned() ? std::to_string(static_cast<uint64_t>(*value)) : std::to_string(*value));
      }
      insert += ", " + (i == 3 ? std::string("NULL") : realText(reals[i])) + ", " + (i == 5 ? std::string("NULL") : realText(reals[i])) + ")";
   }
   const std::string loaded = answerOf(postgres->connectionInfo(), {"DROP TABLE IF EXISTS numbers", create, insert});
   ASSERT_EQ(loaded, "") << loaded;

   for (const Stored& column : columns)
      for (const char* type : {"smallint", "integer", "bigint", "numeric(5,0)", "numeric(18,0)"}) {
         const std::string name = norda::rvx::toUtf8(column.name);
         SCOPED_TRACE(name + " as " + type);
         const std::string file = "'numbers.rvx' (SCHEMA (id integer, " + name + " " + type + "))";
         // Index columns are not read as numeric.
         if (column.isUnsigned() && std::string(type).starts_with("numeric")) {
            EXPECT_EQ(answerOf(served(), {shape(integerShapes[0], name, file)}), "ERROR 42804");
            continue;
         }
         for (const std::string& query : integerShapes) {
            const std::string expected = answerOf(postgres->connectionInfo(), {shape(query, "(" + name + ")::" + type, "numbers")});
            EXPECT_EQ(answerOf(served(), {shape(query, name, file)}), expected) << query;
         }
      }
   // As oid: a narrower signed number as PostgreSQL casts an integer to oid, an 8-byte or unsigned one as it casts a bigint.
   for (const Stored& column : columns) {
      const std::string name = norda::rvx::toUtf8(column.name);
      SCOPED_TRACE(name + " as oid");
      const std::string file = "'numbers.rvx' (SCHEMA (id integer, " + name + " oid))";
      const std::string cast = "(" + name + ")::" + (column.isUnsigned() || column.width == 8 ? "bigint" : "integer") + "::oid";
      for (const std::string& query : {std::string("SELECT count(%c), min(%c), max(%c) FROM %s"),
              std::string("SELECT id, %c FROM %s WHERE %c < 100 ORDER BY id"), std::string("SELECT id FROM %s WHERE %c IS NULL ORDER BY id")}) {
         const std::string expected = answerOf(postgres->connectionInfo(), {shape(query, cast, "numbers")});
         EXPECT_EQ(answerOf(served(), {shape(query, name, file)}), expected) << query;
      }
   }
   for (const char* name : {"f4", "f8"}) {
      SCOPED_TRACE(name);
      const std::string file = std::string("'numbers.rvx' (SCHEMA (id integer, ") + name + " double precision))";
      for (const std::string& query : {std::string("SELECT id, %c FROM %s ORDER BY %c, id"), std::string("SELECT count(%c), min(%c), max(%c) FROM %s"),
              std::string("SELECT id FROM %s WHERE %c < 0 OR %c IS NULL ORDER BY id")}) {
         const std::string expected = answerOf(postgres->connectionInfo(), {shape(query, std::string(name) + "::double precision", "numbers")});
         ASSERT_TRUE(answered(expected)) << expected;
         EXPECT_EQ(answerOf(served(), {shape(query, name, file)}), expected) << query;
      }
   }
}

// Integer columns stored as tokens of every width into a heap of their values answer as PostgreSQL casts their
// numbers, whether the scan reads the heap in place (rvx_fast_heap, the default) or through its lookup.
TEST_F(ExtractFileQueries, HeapIntegerColumnsAnswerAlikeWithTheFastHeapOnAndOff) {
   struct Stored {
      const char16_t* name;
      uint32_t width;
      uint32_t tokenWidth;
      int64_t (*value)(int64_t row);
      int nullEvery;
   };
   const Stored columns[] = {
      {u"h2", 2, 1, [](int64_t i) { return (i % 37) * 100 - 1800; }, 13},
      {u"h4", 4, 2, [](int64_t i) { return (i % 50) * 100000 - 2500000 + i % 3; }, 7},
      {u"h8", 8, 4, [](int64_t i) { return i % 4 == 0 ? (i % 20) << 33 : i % 9 - 4; }, 11},
      {u"h1", 1, 8, [](int64_t i) { return i % 100 - 50; }, 5},
   };
   constexpr int64_t rows = 300;
   std::vector<IntegerColumn> integers{{u"id", 4, "none", {}}};
   std::string create = "CREATE TABLE heaps (id integer";
   for (int64_t i = 1; i <= rows; ++i) integers[0].values.push_back(i);
   for (const Stored& column : columns) {
      IntegerColumn stored{column.name, column.width, "none", {}};
      stored.tokenWidth = column.tokenWidth;
      const std::string name = norda::rvx::toUtf8(column.name);
      for (int64_t i = 1; i <= rows; ++i) stored.values.push_back(i % column.nullEvery == 0 ? std::nullopt : std::optional<int64_t>(column.value(i)));
      integers.push_back(stored);
      create += ", " + name + " numeric";
   }
   std::string insert = "INSERT INTO heaps VALUES ";
   for (int64_t i = 1; i <= rows; ++i) {
      insert += std::string(i > 1 ? ", " : "") + "(" + std::to_string(i);
      for (const Stored& column : columns) insert += ", " + (i % column.nullEvery == 0 ? std::string("NULL") : std::to_string(column.value(i)));
      insert += ")";
   }
   ExtractWriter writer;
   writer.addTable(u"Extract", u"Extract", integers, {});
   writeBytes(files->path / "heaps.rvx", writer.package().build());
   const std::string loaded = answerOf(postgres->connectionInfo(), {"DROP TABLE IF EXISTS heaps", create + ")", insert});
   ASSERT_EQ(loaded, "") << loaded;

   ServedNordad lookup({"--allow-experimental", "--rvx-fast-heap=false", "--external-file-root=" + files->path.string()});
   ASSERT_TRUE(lookup.ready()) << lookup.failure();
   {
      // The lookup is the slow path, which rvx_abort_if_slow refuses: the setting reaches the scan.
      ServedNordad strict({"--allow-experimental", "--rvx-fast-heap=false", "--rvx-abort-if-slow=true", "--external-file-root=" + files->path.string()});
      ASSERT_TRUE(strict.ready()) << strict.failure();
      EXPECT_EQ(answerOf(strict.connectionInfo(), {"SELECT sum(h4) FROM 'heaps.rvx'"}), "ERROR 0A000");
      EXPECT_EQ(answerOf(strict.connectionInfo(), {"SELECT sum(id) FROM 'heaps.rvx'"}), std::to_string(rows * (rows + 1) / 2) + "\n");
   }
   for (const Stored& column : columns)
      for (const char* type : {"smallint", "integer", "bigint", "numeric(5,0)", "numeric(18,0)"}) {
         const std::string name = norda::rvx::toUtf8(column.name);
         SCOPED_TRACE(name + " as " + type);
         const std::string file = "'heaps.rvx' (SCHEMA (id integer, " + name + " " + type + "))";
         for (const std::string& query : integerShapes) {
            const std::string expected = answerOf(postgres->connectionInfo(), {shape(query, "(" + name + ")::" + type, "heaps")});
            EXPECT_EQ(answerOf(served(), {shape(query, name, file)}), expected) << query;
            EXPECT_EQ(answerOf(lookup.connectionInfo(), {shape(query, name, file)}), expected) << "without the fast heap: " << query;
         }
      }
}

// Text stored in heaps of every prefix width under tokens of every width, UTF-8 and UTF-16, read as text and as
// character(n), answers as PostgreSQL over the same strings with the fast heap on and off: short, inline-sized and long
// values, trailing spaces, NULLs, and several restrictions on one column.
TEST_F(ExtractFileQueries, HeapTextColumnsAnswerAlikeWithTheFastHeapOnAndOff) {
   struct Stored {
      const char16_t* name;
      uint32_t tokenWidth;
      uint64_t heapSize;
      uint32_t scale;
      std::string (*value)(int64_t row);
      int nullEvery;
   };
   const Stored columns[] = {
      {u"t1", 1, 255, 1, [](int64_t i) { return "v" + std::to_string(i % 9) + (i % 4 == 0 ? "  " : ""); }, 7},
      {u"t2", 2, 65535, 1,
         [](int64_t i) { return i % 6 == 0 ? "long value number " + std::to_string(i % 5) + " of the column" : "v" + std::to_string(i % 7); }, 5},
      {u"t4", 4, 255, 2, [](int64_t i) { return i % 2 ? "\u00dcber-" + std::to_string(i % 5) + " " : "v" + std::to_string(i % 3); }, 11},
      {u"t8", 8, 1 << 20, 1, [](int64_t i) { return "v" + std::to_string(i % 10) + std::string(i % 3 * 60, 'z'); }, 13},
   };
   constexpr int64_t rows = 300;
   std::vector<IntegerColumn> integers{{u"id", 4, "none", {}}};
   for (int64_t i = 1; i <= rows; ++i) integers[0].values.push_back(i);
   std::vector<TextColumn> texts;
   ExtractWriter::ExtraProperties properties;
   std::string create = "CREATE TABLE texts (id integer";
   for (const Stored& column : columns) {
      TextColumn stored;
      stored.name = column.name;
      stored.tokenWidth = column.tokenWidth;
      stored.heapSize = column.heapSize;
      stored.scale = column.scale;
      std::set<std::string> distinct;
      for (int64_t i = 1; i <= rows; ++i) {
         const bool null = i % column.nullEvery == 0;
         stored.values.push_back(null ? std::nullopt : std::optional<std::string>(column.value(i)));
         distinct.insert(null ? std::string("\xff") : column.value(i));
      }
      // The restrictions keep their outcomes by heap entry, for as many as the column says it holds.
      properties[column.name].push_back({"cardinality", std::to_string(distinct.size())});
      texts.push_back(stored);
      create += ", " + norda::rvx::toUtf8(column.name) + " text";
   }
   std::string insert = "INSERT INTO texts VALUES ";
   for (int64_t i = 1; i <= rows; ++i) {
      insert += std::string(i > 1 ? ", " : "") + "(" + std::to_string(i);
      for (const Stored& column : columns) insert += ", " + (i % column.nullEvery == 0 ? std::string("NULL") : "'" + column.value(i) + "'");
      insert += ")";
   }
   ExtractWriter writer;
   writer.addTable(u"Extract", u"Extract", integers, texts, properties);
   writeBytes(files->path / "texts.rvx", writer.package().build());
   const std::string loaded = answerOf(postgres->connectionInfo(), {"DROP TABLE IF EXISTS texts", create + ")", insert});
   ASSERT_EQ(loaded, "") << loaded;

   ServedNordad lookup({"--allow-experimental", "--rvx-fast-heap=false", "--external-file-root=" + files->path.string()});
   ASSERT_TRUE(lookup.ready()) << lookup.failure();
   // One row per query, whatever the rows that pass: the count and the sum of their ids.
   const std::string passing = "SELECT count(*), sum(id), min(id), max(id) FROM %s WHERE ";
   const std::vector<std::string> textShapes = {"SELECT count(%c), min(%c), max(%c), sum(length(%c)), count(DISTINCT %c) FROM %s",
      passing + "%c = 'v3'", passing + "%c < 'v2'", passing + "%c BETWEEN 'long' AND 'v4'", passing + "%c IS NULL",
      passing + "%c IN ('v1', 'v2  ', 'long value number 3 of the column', '\u00dcber-4 ')", passing + "%c LIKE 'v1%'",
      passing + "%c LIKE '%e%' AND %c <> 'v0' AND %c >= 'l'", passing + "%c LIKE '%2%' AND %c NOT LIKE 'v%'"};
   for (const Stored& column : columns)
      for (const char* type : {"text", "character(130)"}) {
         const std::string name = norda::rvx::toUtf8(column.name);
         SCOPED_TRACE(name + " as " + type);
         const std::string file = "'texts.rvx' (SCHEMA (id integer, " + name + " " + type + "))";
         for (const std::string& query : textShapes) {
            const std::string expected = answerOf(postgres->connectionInfo(), {shape(query, "(" + name + ")::" + type, "texts")});
            ASSERT_TRUE(answered(expected)) << query << ": " << expected;
            EXPECT_EQ(answerOf(served(), {shape(query, name, file)}), expected) << query;
            EXPECT_EQ(answerOf(lookup.connectionInfo(), {shape(query, name, file)}), expected) << "without the fast heap: " << query;
         }
      }
}

// Dates, datetimes and durations stored plainly at each width and as tokens into heaps answer as PostgreSQL over the
// same values, with the fast heap on and off: dates before the calendar reform by the names they have in the Julian
// calendar (a Julian leap day the Gregorian calendar lacks as the day before it), values out of range as NULL.
TEST_F(ExtractFileQueries, TemporalColumnsAnswerAsPostgreSQLOverTheSameValues) {
   using norda::rvx::makeDay;
   using norda::rvx::ticksPerDay;
   using norda::rvx::ticksPerSecond;
   struct Day {
      int64_t year, month, day;
      // As PostgreSQL reads it.
      const char* text;
   };
   const std::optional<Day> noDay;
   const std::vector<std::optional<Day>> days = {Day{2020, 1, 1, "2020-01-01"}, Day{1, 1, 1, "0001-01-01"}, noDay, Day{1500, 2, 29, "1500-02-28"},
      Day{1500, 3, 1, "1500-03-01"}, Day{1582, 10, 4, "1582-10-04"}, Day{1582, 10, 15, "1582-10-15"}, Day{1900, 1, 1, "1900-01-01"},
      Day{2000, 2, 29, "2000-02-29"}, Day{9999, 12, 31, "9999-12-31"}, Day{-43, 3, 15, "0044-03-15 BC"}, Day{1000, 2, 29, "1000-02-28"}};
   // Ticks of the day, and whether PostgreSQL's time has the value (a duration of a day or more reads as NULL).
   const int64_t times[] = {0, 7, (13 * 3600 + 14 * 60 + 15) * ticksPerSecond + 1234, ticksPerDay - 1, ticksPerDay, 3600 * ticksPerSecond, -1,
      59 * ticksPerSecond, 12 * 3600 * ticksPerSecond, 1, 2 * ticksPerDay, 23 * 3600 * ticksPerSecond};
   // Days stored in two bytes: 4713 BC and after; 0 is out of range.
   const int64_t shortDays[] = {35, 36, 1000, 65535, 0, 400, 35, 2000, 60000, 0, 100, 12345};
   auto timeText = [](int64_t ticks) {
      char text[32];
      std::snprintf(text, sizeof text, "'%02lld:%02lld:%02lld.%04lld'", static_cast<long long>(ticks / ticksPerSecond / 3600),
         static_cast<long long>(ticks / ticksPerSecond / 60 % 60), static_cast<long long>(ticks / ticksPerSecond % 60),
         static_cast<long long>(ticks % ticksPerSecond));
      return std::string(text);
   };
   const size_t rows = days.size();
   IntegerColumn id{u"id", 4, "none", {}}, d4{u"d4", 4, "none", {}}, d2{u"d2", 2, "none", {}}, dh{u"dh", 4, "none", {}};
   IntegerColumn ts{u"ts", 8, "none", {}}, tsh{u"tsh", 8, "none", {}}, du{u"du", 8, "none", {}}, du4{u"du4", 4, "none", {}}, duh{u"duh", 8, "none", {}};
   dh.tokenWidth = 2;
   tsh.tokenWidth = 1;
   duh.tokenWidth = 4;
   std::string insert = "INSERT INTO temporal VALUES ";
   for (size_t i = 0; i < rows; ++i) {
      const std::optional<int64_t> day = days[i] ? std::optional<int64_t>(makeDay(days[i]->year, days[i]->month, days[i]->day)) : std::nullopt;
      // A time of day within the day's ticks; the timestamp of a missing day is missing.
      const int64_t ofDay = (times[i] % ticksPerDay + ticksPerDay) % ticksPerDay;
      const std::optional<int64_t> stamp = day ? std::optional<int64_t>(*day * ticksPerDay + ofDay) : std::nullopt;
      const std::optional<int64_t> duration = times[i] < 0 ? std::nullopt : std::optional<int64_t>(times[i]);
      id.values.push_back(static_cast<int64_t>(i + 1));
      for (IntegerColumn* column : {&d4, &dh}) column->values.push_back(day);
      d2.values.push_back(shortDays[i]);
      for (IntegerColumn* column : {&ts, &tsh}) column->values.push_back(stamp);
      for (IntegerColumn* column : {&du, &du4, &duh}) column->values.push_back(duration);
      const std::string dayText = days[i] ? std::string("'") + days[i]->text + "'" : "NULL";
      const std::string shortText = shortDays[i] < 35 ? "NULL" : "'J" + std::to_string(shortDays[i] + 3) + "'";
      const std::string stampText = days[i] ? "'" + std::string(days[i]->text).insert(10, " " + timeText(ofDay).substr(1, 13)) + "'" : "NULL";
      const std::string timeValue = duration && *duration < ticksPerDay ? timeText(*duration) : "NULL";
      insert += std::string(i ? ", " : "") + "(" + std::to_string(i + 1) + ", " + dayText + ", " + shortText + ", " + dayText + ", " + stampText + ", " +
         stampText + ", " + timeValue + ", " + timeValue + ", " + timeValue + ")";
   }
   ExtractWriter::ExtraProperties types = {{u"d4", {{"builtin", "date"}}}, {u"d2", {{"builtin", "date"}, {"storagewidth", "2"}}},
      {u"dh", {{"builtin", "date"}}}, {u"ts", {{"builtin", "datetime"}}}, {u"tsh", {{"builtin", "datetime"}}}, {u"du", {{"builtin", "duration"}}},
      {u"du4", {{"builtin", "duration"}, {"storagewidth", "4"}}}, {u"duh", {{"builtin", "duration"}}}};
   ExtractWriter writer;
   writer.addTable(u"Extract", u"Extract", {id, d4, d2, dh, ts, tsh, du, du4, duh}, {}, types);
   writeBytes(files->path / "temporal.rvx", writer.package().build());
   const std::string loaded = answerOf(postgres->connectionInfo(),
      {"DROP TABLE IF EXISTS temporal",
         "CREATE TABLE temporal (id integer, d4 date, d2 date, dh date, ts timestamp, tsh timestamp, du time, du4 time, duh time)", insert});
   ASSERT_EQ(loaded, "") << loaded;

   ServedNordad lookup({"--allow-experimental", "--rvx-fast-heap=false", "--external-file-root=" + files->path.string()});
   ASSERT_TRUE(lookup.ready()) << lookup.failure();
   struct Typed {
      const char* type;
      std::vector<std::string> columns;
      const char* low;
      const char* high;
      const char* listed;
   };
   const Typed typed[] = {
      {"date", {"d4", "d2", "dh"}, "'1582-10-10'", "'2000-02-29'", "'1500-02-28', '1582-10-15', 'J1003', '0044-03-15 BC'"},
      {"timestamp", {"ts", "tsh"}, "'1582-10-15 00:00:01'", "'2020-01-01 00:00:00.0007'",
         "'1900-01-01 00:00:00', '1500-02-28 00:00:00.0007', '9999-12-31 23:59:59.9999'"},
      {"time", {"du", "du4", "duh"}, "'00:00:59'", "'13:14:15.1234'", "'00:00:00', '23:59:59.9999', '01:00:00'"},
   };
   for (const Typed& family : typed)
      for (const std::string& name : family.columns) {
         SCOPED_TRACE(name + " as " + family.type);
         const std::string file = "'temporal.rvx' (SCHEMA (id integer, " + name + " " + family.type + "))";
         const std::string queries[] = {"SELECT count(%c), min(%c), max(%c) FROM %s", "SELECT id, %c FROM %s ORDER BY id",
            std::string("SELECT id FROM %s WHERE %c < ") + family.low + " ORDER BY id",
            std::string("SELECT id FROM %s WHERE %c BETWEEN ") + family.low + " AND " + family.high + " ORDER BY id",
            "SELECT id FROM %s WHERE %c IS NULL ORDER BY id", std::string("SELECT id FROM %s WHERE %c IN (") + family.listed + ") ORDER BY id"};
         for (const std::string& query : queries) {
            const std::string expected = answerOf(postgres->connectionInfo(), {shape(query, name, "temporal")});
            // No rows is an answer too.
            ASSERT_TRUE(expected.empty() || answered(expected)) << query << ": " << expected;
            EXPECT_EQ(answerOf(served(), {shape(query, name, file)}), expected) << query;
            EXPECT_EQ(answerOf(lookup.connectionInfo(), {shape(query, name, file)}), expected) << "without the fast heap: " << query;
         }
      }
}

// A column without nulls whose heap token lies past the heap is damage (XX001, naming the file and the column),
// not a NULL nor a made-up number; the same token in a column that may hold nulls is NULL.
TEST_F(ExtractFileQueries, ATokenPastTheHeapOfAColumnWithoutNullsIsDamage) {
   IntegerColumn strict{u"strict", 4, "none", {1, 2, std::nullopt, 3}};
   strict.tokenWidth = 2;
   IntegerColumn loose = strict;
   loose.name = u"loose";
   ExtractWriter writer;
   writer.addTable(u"Extract", u"Extract", {strict, loose}, {}, {{u"strict", {{"not-null", "true"}}}});
   writeBytes(files->path / "pastheap.rvx", writer.package().build());
   EXPECT_EQ(answerOf(served(), {"SELECT count(loose), sum(loose) FROM 'pastheap.rvx'"}), "3|6\n");
   EXPECT_EQ(answerOf(served(), {"SELECT sum(strict) FROM 'pastheap.rvx'"}), "ERROR XX001");
   const std::string error = errorLinesOf(served(), {"SELECT sum(strict) FROM 'pastheap.rvx'"});
   EXPECT_NE(error.find("strict"), std::string::npos) << error;
   EXPECT_NE(error.find("pastheap.rvx"), std::string::npos) << error;
}

// A million rows of heap integer and date columns and of timestamps, read by the workers of a query and by one
// thread, answer as PostgreSQL over the same values.
// The same for text, read in place and through the heap's lookup, materialised and under a restriction: NULL where
// the column may hold nulls, XX001 naming the column and the file where it may not.
TEST_F(ExtractFileQueries, ATokenThatNamesNoTextEntryOfAColumnWithoutNullsIsDamage) {
   IntegerColumn id{u"id", 4, "none", {1, 2, 3, 4}};
   TextColumn strict;
   strict.name = u"strict";
   strict.tokenWidth = 2;
   strict.values = {std::string("a"), std::string("a value longer than twelve"), std::nullopt, std::string("b")};
   TextColumn loose = strict;
   loose.name = u"loose";
   ExtractWriter writer;
   writer.addTable(u"Extract", u"Extract", {id}, {strict, loose}, {{u"strict", {{"not-null", "true"}}}});
   writeBytes(files->path / "pasttextheap.rvx", writer.package().build());
   ServedNordad lookup({"--allow-experimental", "--rvx-fast-heap=false", "--external-file-root=" + files->path.string()});
   ASSERT_TRUE(lookup.ready()) << lookup.failure();
   for (const std::string& server : {served(), lookup.connectionInfo()}) {
      EXPECT_EQ(answerOf(server, {"SELECT count(loose), max(loose), sum(CASE WHEN loose IS NULL THEN id END) FROM 'pasttextheap.rvx'"}),
         "3|b|3\n");
      EXPECT_EQ(answerOf(server, {"SELECT count(*) FROM 'pasttextheap.rvx' WHERE loose LIKE 'a%'"}), "2\n");
      for (const char* query : {"SELECT max(strict) FROM 'pasttextheap.rvx'", "SELECT count(*) FROM 'pasttextheap.rvx' WHERE strict LIKE 'a%'"}) {
         EXPECT_EQ(answerOf(server, {query}), "ERROR XX001") << query;
         const std::string error = errorLinesOf(server, {query});
         EXPECT_NE(error.find("strict"), std::string::npos) << error;
         EXPECT_NE(error.find("pasttextheap.rvx"), std::string::npos) << error;
      }
   }
}

TEST_F(ExtractFileQueries, AMillionHeapRowsAnswerAlikeInParallelAndSerially) {
   constexpr int64_t rows = 1000000;
   IntegerColumn id{u"id", 4, "none", {}}, a{u"a", 4, "none", {}}, b{u"b", 8, "none", {}}, d{u"d", 4, "none", {}}, ts{u"ts", 8, "none", {}};
   a.tokenWidth = 2;
   b.tokenWidth = 4;
   d.tokenWidth = 2;
   const int64_t firstDay = norda::rvx::makeDay(2000, 1, 1);
   for (int64_t i = 1; i <= rows; ++i) {
      id.values.push_back(i);
      a.values.push_back(i % 13 == 0 ? std::nullopt : std::optional<int64_t>((i % 1000) * 1000 - 500000));
      b.values.push_back(i % 7 == 0 ? std::nullopt : std::optional<int64_t>((i % 5000) << 20));
      d.values.push_back(i % 17 == 0 ? std::nullopt : std::optional<int64_t>(firstDay + i % 3000));
      ts.values.push_back(i % 19 == 0 ? std::nullopt : std::optional<int64_t>(firstDay * norda::rvx::ticksPerDay + i * 7 * norda::rvx::ticksPerSecond));
   }
   ExtractWriter writer;
   writer.addTable(u"Extract", u"Extract", {id, a, b, d, ts}, {}, {{u"d", {{"builtin", "date"}}}, {u"ts", {{"builtin", "datetime"}}}});
   writeBytes(files->path / "million.rvx", writer.package().build());
   const std::string loaded = answerOf(postgres->connectionInfo(),
      {"DROP TABLE IF EXISTS million", "CREATE TABLE million AS SELECT i AS id, CASE WHEN i % 13 = 0 THEN NULL ELSE (i % 1000) * 1000 - 500000 END AS a, "
                                       "CASE WHEN i % 7 = 0 THEN NULL ELSE (i % 5000)::bigint * 1048576 END AS b, "
                                       "CASE WHEN i % 17 = 0 THEN NULL ELSE date '2000-01-01' + i % 3000 END AS d, "
                                       "CASE WHEN i % 19 = 0 THEN NULL ELSE timestamp '2000-01-01' + i * 7 * interval '1 second' END AS ts "
                                       "FROM generate_series(1, 1000000) i"});
   ASSERT_EQ(loaded, "") << loaded;
   ServedNordad serial({"--allow-experimental", "--hard-concurrent-query-thread-limit=1", "--soft-concurrent-query-thread-limit=1",
      "--external-file-root=" + files->path.string()});
   ASSERT_TRUE(serial.ready()) << serial.failure();
   struct Query {
      std::string served, reference;
   };
   const Query queries[] = {
      {"SELECT count(*), sum(id), count(a), sum(a), min(a), max(a), count(b), sum(b), min(b), max(b) FROM 'million.rvx'",
         "SELECT count(*), sum(id), count(a), sum(a), min(a), max(a), count(b), sum(b), min(b), max(b) FROM million"},
      {"SELECT count(*) FROM 'million.rvx' WHERE a BETWEEN -1000 AND 250000 OR b IS NULL",
         "SELECT count(*) FROM million WHERE a BETWEEN -1000 AND 250000 OR b IS NULL"},
      {"SELECT count(*), sum(a) FROM 'million.rvx' WHERE b < 104857600", "SELECT count(*), sum(a) FROM million WHERE b < 104857600"},
      {"SELECT sum(a) FROM 'million.rvx' (SCHEMA (a smallint))", "SELECT sum(a::smallint) FROM million"},
      {"SELECT count(d), min(d), max(d), count(DISTINCT d), count(ts), min(ts), max(ts) FROM 'million.rvx'",
         "SELECT count(d), min(d), max(d), count(DISTINCT d), count(ts), min(ts), max(ts) FROM million"},
      {"SELECT count(*), sum(id) FROM 'million.rvx' WHERE d BETWEEN '2003-02-01' AND '2006-06-30' AND ts < '2000-02-01'",
         "SELECT count(*), sum(id) FROM million WHERE d BETWEEN '2003-02-01' AND '2006-06-30' AND ts < '2000-02-01'"},
   };
   for (const Query& query : queries) {
      const std::string expected = answerOf(postgres->connectionInfo(), {query.reference});
      EXPECT_EQ(answerOf(served(), {query.served}), expected) << query.served;
      EXPECT_EQ(answerOf(serial.connectionInfo(), {query.served}), expected) << "serially: " << query.served;
   }
}

}
}
