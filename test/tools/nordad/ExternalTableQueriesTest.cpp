// External tables and external streams through psql against a live server: queries over an external table of a
// CSV file, and over the same file named in FROM, answer as PostgreSQL 15 answers them over the file loaded into a
// table (also joined with a stored table and after a restart and a kill -9, and under limits that end the scan
// before faulty rows); a file of JSON lines without columns is one json column; the refusals of missing files,
// empty names, non-superusers and paths that leave external_file_root through "..", a linked folder or a link in
// the file's place, for the table's creation, for COPY and, once the root has moved, for the stored table's reads;
// the path settings changed at run time by superusers alone;
// streams fed by COPY from a server file and from the client, read back in FROM as PostgreSQL reads the same rows,
// closed and dropped, with the refusals of their statements; an RCFile of values stored by the binary SerDe, written
// by the test, read on the VM and as machine code as PostgreSQL reads the same values from a table; a CSV file's scan
// has no statistics and no key.
#include "test/tools/nordad/GeneratedCodeKinds.hpp"
#include "test/tools/nordad/PostgresCluster.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> externalTableSettings = {"--allow-experimental", "--experimental-persisted-external-tables=true",
   "--experimental-authorization-support=true"};

// 300 orders: customers 0 to 6 with every eleventh one missing, amounts with cents, notes with every thirteenth
// missing and quoted ones that hold the delimiter.
std::string ordersCsv() {
   std::string text;
   for (int i = 1; i <= 300; ++i) {
      text += std::to_string(i) + ",";
      if (i % 11 != 0) text += std::to_string(i % 7);
      int cents = (i * 37) % 1000;
      text += "," + std::to_string(cents / 100) + "." + std::to_string(cents % 100 / 10) + std::to_string(cents % 10) + ",";
      if (i % 17 == 0) text += "\"n" + std::to_string(i) + ",x\"";
      else if (i % 13 != 0) text += "n" + std::to_string(i);
      text += "\n";
   }
   return text;
}

const char* ordersColumns = "(id integer, customer integer, amount numeric(10,2), note text)";

const std::vector<std::string> customers = {
   "CREATE TABLE customers (id integer, name text)",
   "INSERT INTO customers VALUES (0, 'ada'), (1, 'bo'), (2, 'cy'), (3, 'di'), (5, 'eve'), (9, 'nobody')",
};

// The queries over "orders": the external table on nordad, the loaded table on PostgreSQL.
const std::vector<std::string> ordersQueries = {
   "SELECT count(*) FROM orders",
   "SELECT count(customer), count(note), sum(amount), min(amount), max(amount) FROM orders",
   "SELECT customer, count(*), sum(amount) FROM orders GROUP BY customer ORDER BY customer",
   "SELECT id, note FROM orders WHERE amount > 9.5 ORDER BY id",
   "SELECT id FROM orders WHERE note IS NULL ORDER BY id",
   "SELECT id, note FROM orders WHERE note LIKE '%,%' ORDER BY id",
   "SELECT count(*) FROM orders WHERE customer = 3 AND amount BETWEEN 2 AND 6",
   "SELECT c.name, count(*), sum(o.amount) FROM orders o JOIN customers c ON o.customer = c.id GROUP BY c.name ORDER BY c.name",
   "SELECT count(*) FROM orders o LEFT JOIN customers c ON o.customer = c.id WHERE c.id IS NULL",
   "SELECT max(amount) FROM orders WHERE customer IN (SELECT id FROM customers WHERE name < 'd')",
   "SELECT count(*), sum(b.amount - a.amount) FROM orders a JOIN orders b ON a.customer = b.customer AND a.id + 7 = b.id",
};

// Rows, not a refusal or a failure.
bool answered(const std::string& answer) { return !answer.empty() && !answer.starts_with("ERROR") && !answer.starts_with("failed"); }

struct Case {
   std::vector<std::string> statements;
   std::string answer;
};

void expectAnswers(const std::string& connection, const std::vector<Case>& cases) {
   for (const Case& c : cases) EXPECT_EQ(answerOf(connection, c.statements), c.answer) << c.statements.back();
}

class ExternalTableQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      postgres = new PostgresCluster();
      data = new ScratchDirectory();
      writeFile(data->path / "orders.csv", ordersCsv());
   }
   static void TearDownTestSuite() {
      delete postgres;
      postgres = nullptr;
      delete data;
      data = nullptr;
   }
   void SetUp() override { ASSERT_TRUE(postgres->ready()) << postgres->failure(); }

   static std::string ordersFile() { return (data->path / "orders.csv").string(); }
   // The orders as PostgreSQL holds them, in a database of the test's own.
   static std::string loadedOrders(const std::string& database) {
      std::string created = answerOf(postgres->connectionInfo(), {"CREATE DATABASE " + database});
      if (!created.empty()) return created;
      std::vector<std::string> statements = customers;
      statements.push_back(std::string("CREATE TABLE orders ") + ordersColumns);
      statements.push_back("COPY orders FROM '" + ordersFile() + "' (FORMAT csv)");
      return answerOf(postgres->connectionInfo(database), statements);
   }
   static std::string createExternalOrders() {
      return std::string("CREATE EXTERNAL TABLE orders ") + ordersColumns + " FOR '" + ordersFile() + "' (CSV)";
   }
   // Every query answers on nordad as on PostgreSQL.
   static void expectOrdersAnswers(const std::string& nordad, const std::string& reference) {
      for (const std::string& query : ordersQueries) {
         std::string expected = answerOf(reference, {query});
         EXPECT_TRUE(answered(expected)) << query << ": " << expected;
         EXPECT_EQ(answerOf(nordad, {query}), expected) << query;
      }
   }

   static PostgresCluster* postgres;
   static ScratchDirectory* data;
};

PostgresCluster* ExternalTableQueries::postgres = nullptr;
ScratchDirectory* ExternalTableQueries::data = nullptr;

TEST_F(ExternalTableQueries, QueriesOverAnExternalTableAnswerAsOverTheLoadedFile) {
   ASSERT_EQ(loadedOrders("loaded"), "");
   ServedNordad nordad(externalTableSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   std::vector<std::string> schema = customers;
   schema.push_back(createExternalOrders());
   ASSERT_EQ(answerOf(nordad.connectionInfo(), schema), "") << nordad.output();
   expectOrdersAnswers(nordad.connectionInfo(), postgres->connectionInfo("loaded"));
   // The name is taken, IF NOT EXISTS keeps the table, and it is dropped like any other.
   expectAnswers(nordad.connectionInfo(), {
      {{"CREATE EXTERNAL TABLE orders (a integer) FOR '" + ordersFile() + "' (CSV)"}, "ERROR 42P07"},
      {{"CREATE EXTERNAL TABLE IF NOT EXISTS orders (a integer) FOR '" + ordersFile() + "' (CSV)"}, ""},
      {{"SELECT count(*) FROM orders"}, "300\n"},
      {{"DROP EXTERNAL TABLE orders"}, ""},
      {{"SELECT count(*) FROM orders"}, "ERROR 42P01"},
   });
}

TEST_F(ExternalTableQueries, QueriesOverAFileNamedInFromAnswerAsOverTheLoadedFile) {
   ASSERT_EQ(loadedOrders("named"), "");
   ServedNordad nordad(externalTableSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   ASSERT_EQ(answerOf(nordad.connectionInfo(), customers), "") << nordad.output();
   // The file's base name names its binding, so the queries read it where they read the table.
   const std::string file = "'" + ordersFile() + "' (SCHEMA " + ordersColumns + " CSV)";
   auto overFile = [&](std::string query) {
      for (const std::string from : {"FROM orders", "JOIN orders"})
         for (size_t at = query.find(from); at != std::string::npos; at = query.find(from, at + 1))
            query.replace(at + from.size() - 6, 6, file);
      return query;
   };
   for (const std::string& query : ordersQueries) {
      std::string expected = answerOf(postgres->connectionInfo("named"), {query});
      EXPECT_TRUE(answered(expected)) << query << ": " << expected;
      EXPECT_EQ(answerOf(nordad.connectionInfo(), {overFile(query)}), expected) << overFile(query);
   }
   expectAnswers(nordad.connectionInfo(), {
      {{"SELECT orders.id FROM " + file + " WHERE id < 3 ORDER BY 1"}, "1\n2\n"},
      {{"SELECT count(*) FROM '" + ordersFile() + "'"}, "ERROR 42601"},
      {{"CREATE ROLE reader LOGIN", "SET ROLE reader", "SELECT count(*) FROM " + file}, "ERROR 42501"},
   });
}

// CSV keeps nothing of a file's contents: the scan of the file, named in FROM or as an external table, shows the
// statistics that hold nothing (10000 rows assumed) and no key, although every id of the file is distinct.
TEST_F(ExternalTableQueries, ACsvFileGivesItsScanNoStatisticsAndNoKey) {
   ServedNordad nordad(externalTableSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   ASSERT_EQ(answerOf(nordad.connectionInfo(), {createExternalOrders()}), "") << nordad.output();
   const std::string named = "'" + ordersFile() + "' (SCHEMA " + ordersColumns + " CSV)";
   for (const std::string& from : {named, std::string("orders")}) {
      std::string plan = answerOf(nordad.connectionInfo(), {"EXPLAIN VERBOSE SELECT id FROM " + from});
      EXPECT_NE(plan.find("\"statistics\": {\"valid\": false, \"timestamp\": 0, \"cardinality\": 10000, \"columns\": []}"), std::string::npos)
         << from << ": " << plan;
      EXPECT_NE(plan.find("\"primaryKey\": []"), std::string::npos) << from << ": " << plan;
   }
}

// A file of JSON lines named without columns, in FROM and as an external table, is one NOT NULL json column "json",
// as PostgreSQL holds the same lines loaded into such a table.
TEST_F(ExternalTableQueries, AJsonFileWithoutColumnsIsOneJsonColumn) {
   writeFile(data->path / "events.json", "{\"k\": 1, \"v\": \"a\"}\n{\"k\": 2, \"v\": \"b\"}\n{\"k\": 3, \"v\": null}\n[4, 5]\n");
   const std::string file = (data->path / "events.json").string();
   ASSERT_EQ(answerOf(postgres->connectionInfo(), {"CREATE DATABASE lines"}), "");
   ASSERT_EQ(answerOf(postgres->connectionInfo("lines"), {"CREATE TABLE events (json json NOT NULL)", "COPY events FROM '" + file + "'"}), "");
   ServedNordad nordad(externalTableSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   ASSERT_EQ(answerOf(nordad.connectionInfo(), {"CREATE EXTERNAL TABLE events FOR '" + file + "'"}), "") << nordad.output();
   const std::vector<std::string> queries = {
      "SELECT count(*) FROM events",
      "SELECT json->>'k', json->>'v', json->>0 FROM events ORDER BY 1, 3",
      "SELECT pg_typeof(json), json IS NULL FROM events LIMIT 1",
      "SELECT sum((json->>'k')::int) FROM events WHERE json->>'v' IS NOT NULL",
   };
   for (const std::string& query : queries) {
      std::string expected = answerOf(postgres->connectionInfo("lines"), {query});
      EXPECT_TRUE(answered(expected)) << query << ": " << expected;
      EXPECT_EQ(answerOf(nordad.connectionInfo(), {query}), expected) << query;
      std::string named = query;
      named.replace(named.find("FROM events"), 11, "FROM '" + file + "'");
      EXPECT_EQ(answerOf(nordad.connectionInfo(), {named}), expected) << named;
   }
   // The lines are one JSON column: another column list is refused, a CSV file still needs one.
   expectAnswers(nordad.connectionInfo(), {
      {{"SELECT count(*) FROM '" + file + "' (SCHEMA (k int))"}, "ERROR 42601"},
      {{"CREATE EXTERNAL TABLE wrong (k int) FOR '" + file + "'"}, "ERROR 42601"},
      {{"CREATE EXTERNAL TABLE untyped FOR '" + ordersFile() + "' (CSV)"}, "ERROR 42601"},
   });
}

// A CSV file's rows come in order from one worker, so a LIMIT ends the scan at its last row: a later row that would
// raise, in the query or in the file's text, leaves no error; where the limit needs it, it raises.
TEST_F(ExternalTableQueries, ALimitEndsTheScanOfAFileBeforeItsFaultyRows) {
   std::string numbers, faulty;
   for (int i = 1; i <= 300000; ++i) {
      numbers += std::to_string(i) + "\n";
      faulty += (i == 150001 ? std::string("x") : std::to_string(i)) + "\n";
   }
   writeFile(data->path / "numbers.csv", numbers);
   writeFile(data->path / "faulty.csv", faulty);
   ASSERT_EQ(answerOf(postgres->connectionInfo(), {"CREATE DATABASE limited"}), "");
   const std::string reference = postgres->connectionInfo("limited");
   ASSERT_EQ(answerOf(reference, {"CREATE TABLE numbers (n integer)", "COPY numbers FROM '" + (data->path / "numbers.csv").string() + "' (FORMAT csv)"}),
             "");
   ServedNordad nordad(externalTableSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   ASSERT_EQ(answerOf(nordad.connectionInfo(), {"CREATE EXTERNAL TABLE numbers (n integer) FOR '" + (data->path / "numbers.csv").string() + "' (CSV)",
                                                "CREATE EXTERNAL TABLE faulty (n integer) FOR '" + (data->path / "faulty.csv").string() + "' (CSV)"}),
             "")
      << nordad.output();
   for (const char* query : {
           "SELECT count(*) FROM (SELECT n FROM numbers WHERE 1 / (n % 50000) <> 7 LIMIT 1000) l",
           "SELECT count(*) FROM (SELECT n FROM numbers WHERE 1 / (n % 50000) <> 7 LIMIT 49999) l",
           "SELECT count(*) FROM (SELECT n FROM numbers WHERE 1 / (n % 50000) <> 7 LIMIT 50000) l",
           "SELECT count(*) FROM (SELECT * FROM numbers, LATERAL (SELECT n * 100000 AS m) b LIMIT 5) l",
           "SELECT sum(m) FROM (SELECT n * 100000 AS m FROM numbers LIMIT 21474) l",
           "SELECT sum(m) FROM (SELECT n * 100000 AS m FROM numbers LIMIT 21475) l",
           "SELECT sum(n) FROM (SELECT n FROM numbers LIMIT 150000) l",
        })
      EXPECT_EQ(answerOf(nordad.connectionInfo(), {query}), answerOf(reference, {query})) << query;
   expectAnswers(nordad.connectionInfo(), {
      {{"SELECT sum(n) FROM (SELECT n FROM faulty LIMIT 150000) l"}, answerOf(reference, {"SELECT sum(n) FROM (SELECT n FROM numbers LIMIT 150000) l"})},
      {{"SELECT sum(n) FROM (SELECT n FROM faulty LIMIT 150001) l"}, "ERROR 22P02"},
   });
}

// The bytes of a record-columnar file as the binary SerDe writes them, built here from the values themselves.
namespace binaryserde {

std::string bigEndian(uint64_t value, int width) {
   std::string bytes;
   for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<char>(value >> (8 * i)));
   return bytes;
}
// A variable-length integer: one byte from -112 to 127, else a byte for count and sign and the big-endian bytes
// of the value, or of its complement when it is negative.
std::string vint(int64_t value) {
   if (value >= -112 && value <= 127) return std::string(1, static_cast<char>(value));
   const uint64_t bits = static_cast<uint64_t>(value < 0 ? ~value : value);
   int count = 0;
   for (uint64_t rest = bits; rest != 0; rest >>= 8) ++count;
   return std::string(1, static_cast<char>((value < 0 ? -120 : -112) - count)) + bigEndian(bits, count);
}
// A decimal: its scale, the byte count and the fewest big-endian two's complement bytes of the unscaled value.
std::string decimal(int64_t unscaled, int scale) {
   int count = 1;
   while (count < 8 && (unscaled >> (8 * count - 1)) != 0 && (unscaled >> (8 * count - 1)) != -1) ++count;
   return vint(scale) + vint(count) + bigEndian(static_cast<uint64_t>(unscaled), count);
}
// Seconds from the form's base, 1970-01-01 01:00, below 2^31 and without a fraction: four bytes, the top bit clear.
std::string wholeSeconds(int64_t seconds) { return bigEndian(static_cast<uint64_t>(seconds), 4); }

// One record group of columns of fields, an empty field for NULL.
std::string recordColumnarFile(const std::vector<std::vector<std::optional<std::string>>>& columns) {
   const std::string sync(16, '\x5A');
   std::string file = std::string("RCF\x01\x00", 5) + bigEndian(1, 4) + vint(28) + "hive.io.rcfile.column.number";
   file += vint(static_cast<int64_t>(std::to_string(columns.size()).size())) + std::to_string(columns.size()) + sync;
   std::string key = vint(static_cast<int64_t>(columns.front().size())), values;
   for (const auto& column : columns) {
      std::string lengths, joined;
      for (const auto& field : column) {
         lengths += vint(field ? static_cast<int64_t>(field->size()) : 0);
         joined += field.value_or("");
      }
      key += vint(static_cast<int64_t>(joined.size())) + vint(static_cast<int64_t>(joined.size())) + vint(static_cast<int64_t>(lengths.size())) + lengths;
      values += joined;
   }
   const auto keyLength = static_cast<uint32_t>(key.size());
   return file + bigEndian(keyLength + values.size(), 4) + bigEndian(keyLength, 4) + bigEndian(keyLength, 4) + key + values;
}

}

// 300 rows of ten columns, each but k with NULLs of its own rhythm; the text has letters outside ASCII and a
// backslash-N, which only the text SerDe reads as NULL.
TEST_F(ExternalTableQueries, AnRCFileOfTheBinarySerDeIsReadAsItsValues) {
   using namespace binaryserde;
   std::vector<std::vector<std::optional<std::string>>> fields(10);
   std::string inserts = "INSERT INTO t VALUES ";
   for (int64_t i = 1; i <= 300; ++i) {
      const int64_t k = i * 1000003 - 150000000, v = i * i * 97 - 50000, w = (i * 13) % 500 - 250, cents = i * 1234 - 70000;
      const double d = static_cast<double>(i) * 0.25 - 10;
      const int64_t days = i * 50 - 3000, seconds = i * 259197;
      const std::string text = i % 4 == 0 ? "\xC3\xA9t\xC3\xA9 " + std::to_string(i) : i == 7 ? "\\N" : "s" + std::to_string(i);
      auto cell = [&](int column, bool null, const std::string& bytes, const std::string& literal) {
         fields[column].push_back(null ? std::nullopt : std::optional(bytes));
         inserts += (column == 0 ? (i == 1 ? "(" : ", (") : ", ") + (null ? std::string("NULL") : literal);
      };
      cell(0, false, vint(k), std::to_string(k));
      cell(1, i % 7 == 0, vint(v), std::to_string(v));
      cell(2, i % 11 == 0, bigEndian(static_cast<uint64_t>(w), 2), std::to_string(w));
      cell(3, i % 13 == 0, bigEndian(std::bit_cast<uint64_t>(d), 8), std::to_string(d));
      // Whole amounts come with scale 0, which the column's scale 2 scales up.
      cell(4, i % 5 == 0, cents % 100 == 0 ? decimal(cents / 100, 0) : decimal(cents, 2), std::to_string(cents) + " / 100.0");
      cell(5, i % 9 == 0, text, "'" + text + "'");
      cell(6, i % 17 == 0, std::string(1, static_cast<char>(i % 3 == 0)), i % 3 == 0 ? "true" : "false");
      cell(7, i % 19 == 0, vint(days), "date '1970-01-01' + " + std::to_string(days));
      cell(8, i % 23 == 0, wholeSeconds(seconds), "timestamp '1970-01-01 01:00' + interval '" + std::to_string(seconds) + " seconds'");
      cell(9, i % 29 == 0, bigEndian(static_cast<uint64_t>(i * 0x01FF00FF), 1 + i % 4), "substr(int8send(" + std::to_string(i * 0x01FF00FF) + "), " +
              std::to_string(8 - i % 4) + ")");
      inserts += ")";
   }
   writeFile(data->path / "values.rc", recordColumnarFile(fields));
   const char* columns = "(k bigint, v integer, w smallint, d double precision, n numeric(10,2), s text, b boolean, dt date, ts timestamp, x bytea)";
   ASSERT_EQ(answerOf(postgres->connectionInfo(), {"CREATE DATABASE serde"}), "");
   const std::string reference = postgres->connectionInfo("serde");
   ASSERT_EQ(answerOf(reference, {std::string("CREATE TABLE t ") + columns, inserts}), "");
   const std::string file = "'" + (data->path / "values.rc").string() + "' (SCHEMA " + columns + " (FORMAT rcfile, SERDE 'binary'))";
   const std::vector<std::string> queries = {
      "SELECT count(*), count(v), count(w), count(d), count(n), count(s), count(b), count(dt), count(ts) FROM t",
      "SELECT sum(k), sum(v), sum(w), sum(d), sum(n), min(s), max(s), min(dt), max(dt), min(ts), max(ts) FROM t",
      "SELECT k, v, w, d, n, s, b, dt, ts, x FROM t ORDER BY k",
      "SELECT length(x), count(*) FROM t GROUP BY 1 ORDER BY 1",
      "SELECT b, count(*), sum(n), max(v) FROM t GROUP BY b ORDER BY b",
      "SELECT k FROM t WHERE s IS NULL OR s = '\\N' OR s LIKE 'é%5' ORDER BY k",
   };
   for (const auto& arguments : {VMCode::arguments(), MachineCode::arguments()}) {
      SCOPED_TRACE(arguments.front());
      std::vector<std::string> settings = externalTableSettings;
      settings.insert(settings.end(), arguments.begin(), arguments.end());
      settings.push_back("--experimental-external-format-rcfile=true");
      ServedNordad nordad(settings);
      ASSERT_TRUE(nordad.ready()) << nordad.failure();
      for (const std::string& query : queries) {
         std::string expected = answerOf(reference, {query});
         EXPECT_TRUE(answered(expected)) << query << ": " << expected;
         std::string overFile = query;
         overFile.replace(overFile.find("FROM t"), 6, "FROM " + file);
         EXPECT_EQ(answerOf(nordad.connectionInfo(), {overFile}), expected) << overFile;
      }
      // A NULL cannot enter a NOT NULL column; a type without a binary SerDe form raises its own error once a value
      // is read, not for NULLs; one without any input of the format is refused when compiled.
      auto over = [&](const std::string& schema) {
         return "SELECT * FROM '" + (data->path / "values.rc").string() + "' (SCHEMA " + schema + " (FORMAT rcfile, SERDE 'binary'))";
      };
      const std::string rest = "n numeric(10,2), s text, b boolean, dt date, ts timestamp, x bytea)";
      expectAnswers(nordad.connectionInfo(), {
         {{over("(k bigint, v integer NOT NULL, w smallint, d double precision, " + rest)}, "ERROR 23502"},
         {{over("(k bigint, v integer, w time, d double precision, " + rest)}, "ERROR 42883"},
         {{over("(k bigint, v integer, w smallint, d double precision, n numeric(10,2), s text, b boolean, dt interval, ts timestamp, x bytea)")},
          "ERROR 42883"},
         {{over("(k bigint, v integer, w smallint, d integer[], " + rest)}, "ERROR 0A000"},
         {{"SELECT count(*) FROM '" + (data->path / "values.rc").string() + "' (SCHEMA (k bigint) (FORMAT rcfile, SERDE 'binary'))"}, "ERROR 22P04"},
      });
   }
}

TEST_F(ExternalTableQueries, AnExternalTableSurvivesARestartAndAKill) {
   ASSERT_EQ(loadedOrders("kept"), "");
   ScratchDirectory directory;
   {
      ServedNordad first(directory.path, externalTableSettings);
      ASSERT_TRUE(first.ready()) << first.failure();
      std::vector<std::string> schema = customers;
      schema.push_back(createExternalOrders());
      ASSERT_EQ(answerOf(first.connectionInfo(), schema), "") << first.output();
      first.kill();
   }
   {
      ServedNordad second(directory.path, externalTableSettings);
      ASSERT_TRUE(second.ready()) << second.failure();
      expectOrdersAnswers(second.connectionInfo(), postgres->connectionInfo("kept"));
   }
   ServedNordad third(directory.path, externalTableSettings);
   ASSERT_TRUE(third.ready()) << third.failure();
   expectOrdersAnswers(third.connectionInfo(), postgres->connectionInfo("kept"));
   EXPECT_EQ(answerOf(third.connectionInfo(), {"DROP EXTERNAL TABLE orders"}), "") << third.output();
}

// The directories "root" and "outside" of the scratch directory, holding in.csv (1, 2) and out.csv (3).
std::pair<boost::filesystem::path, boost::filesystem::path> rootAndOutside(const ScratchDirectory& files) {
   boost::filesystem::path root = files.path / "root", outside = files.path / "outside";
   boost::filesystem::create_directories(root);
   boost::filesystem::create_directories(outside);
   writeFile(root / "in.csv", "1\n2\n");
   writeFile(outside / "out.csv", "3\n");
   return {root, outside};
}

TEST(ExternalTables, RefusalsNameTheirStates) {
   ScratchDirectory files;
   const auto [root, outside] = rootAndOutside(files);
   boost::filesystem::create_symlink(outside / "out.csv", root / "link.csv");
   boost::filesystem::create_directory_symlink(outside, root / "linked");
   std::vector<std::string> settings = externalTableSettings;
   settings.push_back("--external-file-root=" + root.string());
   ServedNordad nordad(settings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   auto create = [](const std::string& file) { return "CREATE TEMPORARY EXTERNAL TABLE e (a integer) FOR '" + file + "' (CSV)"; };
   expectAnswers(connection, {
      // Relative names are taken against the root, absolute ones within it pass.
      {{create("in.csv")}, ""},
      {{create((root / "in.csv").string())}, ""},
      {{create("missing.csv")}, "ERROR 58P01"},
      {{create("")}, "ERROR 42601"},
      {{"CREATE TEMPORARY EXTERNAL TABLE e FOR 'in.csv' (CSV)"}, "ERROR 42601"},
      // Paths that leave the root, through "..", a linked folder, a link in the file's place or by name.
      {{create("../outside/out.csv")}, "ERROR 58P01"},
      {{create("linked/out.csv")}, "ERROR 58P01"},
      {{create("link.csv")}, "ERROR 58P01"},
      {{create((outside / "out.csv").string())}, "ERROR 58P01"},
      {{create("nofolder/in.csv")}, "ERROR 58P01"},
   });
   EXPECT_EQ(answerOf(connection, {create("in.csv"), "SELECT sum(a) FROM e"}), "3\n");
   // A file gone since the table was made fails the query that reads it.
   writeFile(root / "gone.csv", "1\n");
   ASSERT_EQ(answerOf(connection, {"CREATE EXTERNAL TABLE gone (a integer) FOR 'gone.csv' (CSV)"}), "");
   boost::filesystem::remove(root / "gone.csv");
   EXPECT_EQ(answerOf(connection, {"SELECT count(*) FROM gone"}), "ERROR 58P01");
   // The columns of a table LIKE names.
   ASSERT_EQ(answerOf(connection, {"CREATE TABLE shape (a integer)"}), "");
   auto like = [](const std::string& table) { return "CREATE TEMPORARY EXTERNAL TABLE l LIKE " + table + " FOR 'in.csv' (CSV)"; };
   expectAnswers(connection, {
      {{like("shape"), "SELECT sum(a) FROM l"}, "3\n"},
      {{like("nosuch")}, "ERROR 42P01"},
   });
   // Files pushed into a stream follow the same rules.
   ASSERT_EQ(answerOf(connection, {"CREATE BUFFERED EXTERNAL STREAM st (a integer) (CSV)"}), "");
   auto copy = [](const std::string& file) { return "COPY st FROM '" + file + "' (FORMAT csv)"; };
   expectAnswers(connection, {
      {{copy("../outside/out.csv")}, "ERROR 58P01"},
      {{copy("linked/out.csv")}, "ERROR 58P01"},
      {{copy("link.csv")}, "ERROR 58P01"},
      {{copy((outside / "out.csv").string())}, "ERROR 58P01"},
      {{copy("in.csv"), "CLOSE EXTERNAL STREAM st", "SELECT sum(a) FROM EXTERNAL STREAM st"}, "3\n"},
   });
   // COPY into a stored table takes its server file by the same rules.
   ASSERT_EQ(answerOf(connection, {"CREATE TABLE loaded (a integer)"}), "");
   auto load = [](const std::string& file) { return "COPY loaded FROM '" + file + "' (FORMAT csv)"; };
   expectAnswers(connection, {
      {{load("../outside/out.csv")}, "ERROR 58P01"},
      {{load("linked/out.csv")}, "ERROR 58P01"},
      {{load((outside / "out.csv").string())}, "ERROR 58P01"},
      {{load("in.csv"), "SELECT sum(a) FROM loaded"}, "3\n"},
   });
   // Files are for superusers only, whatever the role may create; the privilege is looked at first.
   ASSERT_EQ(answerOf(connection, {"CREATE ROLE u LOGIN", "CREATE SCHEMA s"}), "");
   EXPECT_EQ(answerOf(connection, {"SET ROLE u", "CREATE EXTERNAL TABLE s.e (a integer) FOR 'in.csv' (CSV)"}), "ERROR 42501");
   ASSERT_EQ(answerOf(connection, {"GRANT CREATE ON SCHEMA s TO u"}), "");
   EXPECT_EQ(answerOf(connection, {"SET ROLE u", "CREATE EXTERNAL TABLE s.e (a integer) FOR 'in.csv' (CSV)"}), "ERROR 42501");
   EXPECT_EQ(answerOf(connection, {"CREATE EXTERNAL TABLE s.e (a integer) FOR 'in.csv' (CSV)", "SELECT sum(a) FROM s.e"}), "3\n");
   // Reading one needs the SELECT privilege on it.
   EXPECT_EQ(answerOf(connection, {"SET ROLE u", "SELECT sum(a) FROM s.e"}), "ERROR 42501");
   EXPECT_EQ(answerOf(connection, {"GRANT SELECT ON s.e TO u", "SET ROLE u", "SELECT sum(a) FROM s.e"}), "3\n");
}

// The path settings are listed for everybody and changed by SET GLOBAL by a superuser alone (not under a role that is
// none), and the next statement's check reads what was set: a root elsewhere, a deny list, their reset.
TEST(ExternalTables, ThePathSettingsChangeAtRunTimeBySuperusersAlone) {
   ScratchDirectory files;
   const auto [root, outside] = rootAndOutside(files);
   std::vector<std::string> settings = externalTableSettings;
   settings.insert(settings.end(), {"--enable-runtime-set-settings=true", "--external-file-root=" + root.string()});
   ServedNordad nordad(settings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   ASSERT_EQ(answerOf(connection, {"CREATE ROLE u LOGIN"}), "");
   auto read = [](const std::string& file) { return "SELECT sum(a) FROM '" + file + "' (SCHEMA (a int) CSV)"; };
   const std::string out = (outside / "out.csv").string();
   for (const char* setting : {"external_file_root", "restrict_external_file_root", "external_file_whitelist", "external_file_blacklist"}) {
      const std::string name = std::string("global.") + setting;
      const std::string value = std::string(setting) == "restrict_external_file_root" ? "false" : "'" + outside.string() + "'";
      EXPECT_EQ(answerOf(connection, {"SET ROLE u", "SET " + name + " = " + value}), "ERROR 42501") << setting;
      EXPECT_EQ(answerOf(connection, {"SET ROLE u", "RESET " + name}), "ERROR 42501") << setting;
   }
   expectAnswers(connection, {
      {{"SET ROLE u", "SHOW global.external_file_root"}, root.string() + "\n"},
      {{read("in.csv")}, "3\n"},
      {{read(out)}, "ERROR 58P01"},
      // Nothing of the refused changes took effect.
      {{"SHOW global.restrict_external_file_root", "SHOW global.external_file_blacklist"}, "1\n\n"},
      {{"SET global.external_file_root = '" + outside.string() + "'", read("out.csv")}, "3\n"},
      // Another session's next statement sees the new root.
      {{read(out)}, "3\n"},
      {{read((root / "in.csv").string())}, "ERROR 58P01"},
      {{"SET global.external_file_blacklist = '" + outside.string() + "'", read(out)}, "ERROR 58P01"},
      {{"SET global.external_file_blacklist = 'relative'"}, "ERROR 22023"},
      {{"RESET global.external_file_blacklist", "RESET global.external_file_root", read("in.csv")}, "3\n"},
      {{read(out)}, "ERROR 58P01"},
   });
}

TEST(ExternalTables, AStoredFileIsReadOnlyWhileThePathRulesAdmitIt) {
   ScratchDirectory files, directory;
   boost::filesystem::path root = files.path / "root", other = files.path / "other";
   boost::filesystem::create_directories(root);
   boost::filesystem::create_directories(other);
   writeFile(root / "in.csv", "1\n2\n");
   auto settingsWithRoot = [](const boost::filesystem::path& at) {
      std::vector<std::string> settings = externalTableSettings;
      settings.push_back("--external-file-root=" + at.string());
      return settings;
   };
   {
      ServedNordad first(directory.path, settingsWithRoot(root));
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(), {"CREATE EXTERNAL TABLE e (a integer) FOR 'in.csv' (CSV)", "SELECT sum(a) FROM e"}), "3\n");
   }
   // The root moved away from the table's file: the file is no longer read.
   ServedNordad second(directory.path, settingsWithRoot(other));
   ASSERT_TRUE(second.ready()) << second.failure();
   EXPECT_EQ(answerOf(second.connectionInfo(), {"SELECT sum(a) FROM e"}), "ERROR 58P01");
}

TEST(ExternalTables, LoadPathHoldsTheirFilesAsItHoldsThoseOfCopy) {
   ScratchDirectory files;
   boost::filesystem::path loads = files.path / "loads";
   boost::filesystem::create_directories(loads);
   writeFile(loads / "in.csv", "1\n2\n");
   writeFile(files.path / "out.csv", "3\n");
   std::vector<std::string> settings = externalTableSettings;
   settings.push_back("--load-path=" + loads.string() + "/");
   ServedNordad nordad(settings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   auto create = [](const std::string& file) { return "CREATE TEMPORARY EXTERNAL TABLE e (a integer) FOR '" + file + "' (CSV)"; };
   expectAnswers(connection, {
      {{create("in.csv"), "SELECT sum(a) FROM e"}, "3\n"},
      {{create("../out.csv")}, "ERROR 42501"},
      {{"CREATE BUFFERED EXTERNAL STREAM s (a integer) (CSV)", "COPY s FROM 'in.csv' (FORMAT csv)", "CLOSE EXTERNAL STREAM s",
          "SELECT sum(a) FROM EXTERNAL STREAM s"},
         "3\n"},
      {{"CREATE BUFFERED EXTERNAL STREAM t (a integer) (CSV)", "COPY t FROM '../out.csv' (FORMAT csv)"}, "ERROR 42501"},
      // So do a file named in FROM and the file of a COPY into a stored table.
      {{"SELECT sum(a) FROM 'in.csv' (SCHEMA (a integer) CSV)"}, "3\n"},
      {{"SELECT sum(a) FROM '../out.csv' (SCHEMA (a integer) CSV)"}, "ERROR 42501"},
      {{"CREATE TEMPORARY TABLE loaded (a integer)", "COPY loaded FROM 'in.csv' (FORMAT csv)", "SELECT sum(a) FROM loaded"}, "3\n"},
      {{"CREATE TEMPORARY TABLE loaded (a integer)", "COPY loaded FROM '../out.csv' (FORMAT csv)"}, "ERROR 42501"},
   });
}

TEST(ExternalTables, PersistedOnesStayBehindTheirGate) {
   ScratchDirectory files;
   writeFile(files.path / "in.csv", "1\n2\n");
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   std::string file = (files.path / "in.csv").string();
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"CREATE EXTERNAL TABLE e (a integer) FOR '" + file + "' (CSV)"}), "ERROR 0A000");
   EXPECT_EQ(answerOf(nordad.connectionInfo(),
                {"CREATE TEMPORARY EXTERNAL TABLE e (a integer) FOR '" + file + "' (CSV)", "SELECT count(*), sum(a) FROM e"}),
      "2|3\n");
}

TEST_F(ExternalTableQueries, StreamsFedByCopyAreReadBackAsTheirRows) {
   ASSERT_EQ(loadedOrders("streamed"), "");
   ServedNordad nordad(externalTableSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   ASSERT_EQ(answerOf(connection, customers), "");
   // The orders arrive in two files: one from the server's disk, one from the client.
   std::string csv = ordersCsv();
   std::string::size_type half = csv.find("\n151,") + 1;
   ScratchDirectory files;
   writeFile(files.path / "first.csv", csv.substr(0, half));
   std::string script = std::string("CREATE BUFFERED EXTERNAL STREAM orders ") + ordersColumns + " (CSV);\n" +
                        "COPY orders FROM '" + (files.path / "first.csv").string() + "' (FORMAT csv);\n" +
                        "COPY orders FROM STDIN (FORMAT csv);\n" + csv.substr(half) + "\\.\n" + "CLOSE EXTERNAL STREAM orders;\n";
   ASSERT_EQ(answerOfScript(connection, script), "") << nordad.output();
   // A buffered stream is read again by every query.
   for (const std::string& query : ordersQueries) {
      // One query claims a stream once only: the self-join is left out.
      if (query.find("JOIN orders") != std::string::npos) continue;
      std::string streamed = query;
      std::string::size_type at = streamed.find("FROM orders");
      streamed.replace(at, 11, "FROM EXTERNAL STREAM orders");
      std::string expected = answerOf(postgres->connectionInfo("streamed"), {query});
      EXPECT_TRUE(answered(expected)) << query << ": " << expected;
      EXPECT_EQ(answerOf(connection, {streamed}), expected) << streamed;
   }
   expectAnswers(connection, {
      {{"COPY orders FROM STDIN (FORMAT csv)"}, "ERROR 55000"},
      {{"CLOSE EXTERNAL STREAM orders"}, "ERROR 55000"},
      {{"DROP EXTERNAL STREAM orders"}, ""},
      {{"SELECT count(*) FROM EXTERNAL STREAM orders"}, "ERROR 42704"},
      {{"DROP EXTERNAL STREAM orders"}, "ERROR 42704"},
      {{"DROP EXTERNAL STREAM IF EXISTS orders"}, ""},
   });
}

TEST(ExternalStreams, StatementsRefuseWithTheirStates) {
   ScratchDirectory files;
   writeFile(files.path / "in.txt", "1\n");
   ServedNordad nordad(externalTableSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   ASSERT_EQ(answerOf(connection, {"CREATE BOUNDED EXTERNAL STREAM s (a integer)", "CREATE TABLE t (a integer)"}), "");
   expectAnswers(connection, {
      // Made in the catalog at once, a stream cannot follow its block's ROLLBACK.
      {{"BEGIN", "CREATE BOUNDED EXTERNAL STREAM x (a integer)"}, "ERROR 25001"},
      {{"BEGIN", "DROP EXTERNAL STREAM s"}, "ERROR 25001"},
      {{"CREATE TEMPORARY BOUNDED EXTERNAL STREAM x (a integer)"}, "ERROR 42P17"},
      {{"CREATE EXTERNAL STREAM x (a integer)"}, "ERROR 42P17"},
      {{"CREATE BUFFERED EXTERNAL STREAM x (a integer) ((format 'parquet'))"}, "ERROR 42P17"},
      {{"CREATE BUFFERED EXTERNAL STREAM x (a integer) ((format 'rvx'))"}, "ERROR 42P17"},
      {{"CREATE BOUNDED EXTERNAL STREAM s (a integer)"}, "ERROR 42P07"},
      {{"CREATE BOUNDED EXTERNAL STREAM IF NOT EXISTS s (a integer)"}, ""},
      {{"CREATE BOUNDED EXTERNAL STREAM t (a integer)"}, "ERROR 42P07"},
      {{"COPY s (a) FROM STDIN"}, "ERROR 0A000"},
      {{"COPY s TO STDOUT"}, "ERROR 0A000"},
      {{"COPY s FROM PROGRAM 'true'"}, "ERROR 0A000"},
      {{"COPY s FROM STDIN (FORMAT csv)"}, "ERROR 22P04"},
      {{"COPY s FROM ''"}, "ERROR 42601"},
      {{"COPY s FROM '" + (files.path / "missing.txt").string() + "'"}, "ERROR 58P01"},
      {{"CLOSE EXTERNAL STREAM nosuch"}, "ERROR 42704"},
      {{"CLOSE EXTERNAL STREAM IF EXISTS nosuch"}, ""},
      {{"CLOSE EXTERNAL STREAM t"}, "ERROR 42804"},
      {{"CLOSE EXTERNAL STREAM IF EXISTS t"}, ""},
      {{"SELECT * FROM EXTERNAL STREAM t"}, "ERROR 42804"},
      {{"SELECT * FROM s"}, "ERROR 42601"},
      {{"DROP EXTERNAL STREAM t"}, "ERROR 42804"},
   });
   // Feeding needs INSERT and a superuser, closing and dropping ownership.
   ASSERT_EQ(answerOf(connection, {"CREATE ROLE u LOGIN"}), "");
   std::string copy = "COPY s FROM '" + (files.path / "in.txt").string() + "'";
   expectAnswers(connection, {
      {{"SET ROLE u", copy}, "ERROR 42501"},
      {{"GRANT INSERT ON s TO u"}, ""},
      {{"SET ROLE u", copy}, "ERROR 42501"},
      {{"SET ROLE u", "CLOSE EXTERNAL STREAM s"}, "ERROR 42501"},
      {{"SET ROLE u", "DROP EXTERNAL STREAM s"}, "ERROR 42501"},
      {{copy}, ""},
      {{"CLOSE EXTERNAL STREAM s"}, ""},
      {{"SELECT a FROM EXTERNAL STREAM s"}, "1\n"},
      // An unbuffered stream is consumed once.
      {{"SELECT a FROM EXTERNAL STREAM s"}, "ERROR 55006"},
   });
}

TEST(ExternalStreams, AQueryReadsTheFilesAsTheyArriveUntilTheClose) {
   ScratchDirectory files;
   writeFile(files.path / "first.csv", "1\n2\n");
   writeFile(files.path / "second.csv", "30\n");
   ServedNordad nordad(externalTableSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   ASSERT_EQ(answerOf(connection, {"CREATE BOUNDED EXTERNAL STREAM s (a integer) (CSV)"}), "");
   // The reader waits for files in a session of its own; psql's deadline bounds the wait.
   std::future<std::string> read =
      std::async(std::launch::async, [&] { return answerOf(connection, {"SELECT count(*), sum(a) FROM EXTERNAL STREAM s"}); });
   EXPECT_EQ(answerOf(connection, {"COPY s FROM '" + (files.path / "first.csv").string() + "' (FORMAT csv)"}), "");
   EXPECT_EQ(answerOf(connection, {"COPY s FROM '" + (files.path / "second.csv").string() + "' (FORMAT csv)"}), "");
   EXPECT_EQ(answerOf(connection, {"CLOSE EXTERNAL STREAM s"}), "");
   EXPECT_EQ(read.get(), "3|33\n") << nordad.output();
}

}
}
