// COPY FROM and TO through psql and psycopg2 against a live server, each answer compared with what a private
// PostgreSQL 15 cluster answers to the same script: loads from the client's stream in CSV, text and binary (psql's
// own end line included), \copy of files, COPY TO STDOUT of tables and queries, round trips through every format, a
// binary file PostgreSQL wrote, Arrow IPC files (compared with the same rows loaded into PostgreSQL from CSV), and the
// errors of bad input, which leave the table without a row of the load.
#include "test/tools/nordad/DatabaseFileSupport.hpp"
#include "test/tools/nordad/PostgresCluster.hpp"
#include "test/tools/nordad/ProgramRunner.hpp"
#include "test/tools/nordad/StartupClient.hpp"

#include "cts/compiler/DdlSettings.hpp"
#include "cts/semana/ExternalFormatLogic.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/arrow/ArrowTestWriter.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace server::test {
namespace {

// Starting a Python interpreter takes long on a loaded machine.
constexpr auto clientPatience = std::chrono::seconds(120);

class CopyStatements : public testing::Test {
   protected:
   static void SetUpTestSuite() { postgres = new PostgresCluster(); }
   static void TearDownTestSuite() {
      delete postgres;
      postgres = nullptr;
   }

   void SetUp() override {
      ASSERT_TRUE(postgres->ready()) << postgres->failure();
      server.emplace();
      ASSERT_TRUE(server->listening);
      server->authenticator.setUsers(testUsers());
      createDatabaseFile(*server, databasePath(), "trusty");
      // Every test works in a database of its own on the reference side as well.
      database = "copy_" + std::to_string(++databaseCount);
      ProgramResult created = runPsql(postgres->connectionInfo(), "CREATE DATABASE " + database + ";\n");
      ASSERT_EQ(created.exitCode, 0) << created.err;
   }

   std::string databasePath() const { return (folder.path / "copy.db").string(); }
   std::string nordadConnection(const std::string& user = "trusty") const {
      std::string dbname = user == "trusty" ? databasePath() : user;
      return "host=127.0.0.1 port=" + std::to_string(server->port) + " user=" + user + " dbname=" + dbname +
             " sslmode=disable connect_timeout=30 application_name=copy-statements password=" + md5Password;
   }
   std::string postgresConnection() const { return postgres->connectionInfo(database); }

   // Runs the script with psql (unaligned rows without headers, errors with their SQL state); killed at the deadline.
   ProgramResult runPsql(const std::string& connection, const std::string& script, bool stopOnError = true) const {
      ScratchDirectory home;
      writeFile(home.path / "script.sql", script);
      std::vector<std::string> arguments{"-X", "-w", "-q", "-A", "-t", "-v", "VERBOSITY=verbose", "-f", (home.path / "script.sql").string()};
      if (stopOnError) arguments.insert(arguments.begin(), {"-v", "ON_ERROR_STOP=1"});
      arguments.push_back(connection);
      // psql runs in the folder, so that \copy finds the files the test wrote there.
      return runClient(PSQL_PROGRAM, arguments,
                       {"HOME=" + home.path.string(), "PGCONNECT_TIMEOUT=30", "PATH=/usr/bin:/bin", "PGTZ=UTC"}, patience);
   }

   // The script's output from both servers, which must agree and succeed.
   std::string expectSameOutput(const std::string& script) const {
      ProgramResult reference = runPsql(postgresConnection(), script);
      EXPECT_EQ(reference.exitCode, 0) << "PostgreSQL: " << reference.err;
      ProgramResult tested = runPsql(nordadConnection(), script);
      EXPECT_EQ(tested.exitCode, 0) << tested.err;
      EXPECT_EQ(tested.out, reference.out) << script;
      return tested.out;
   }

   std::string file(const std::string& name) const { return (folder.path / name).string(); }

   // After the load, the table goes out to a file and back into its copy in each of the three formats, and the
   // query reads the copy: the same output on both servers every time.
   void expectSameRoundTrips(const std::string& load, const std::string& table, const std::string& copy, const std::string& query) const {
      for (const char* options : {"(FORMAT text)", "(FORMAT csv, HEADER)", "(FORMAT binary)"}) {
         SCOPED_TRACE(options);
         std::string path = file(table + ".out");
         expectSameOutput(load + "\\copy " + table + " TO '" + path + "' " + options + "\n\\copy " + copy + " FROM '" + path + "' " +
                          options + "\n" + query);
      }
   }

   ScratchDirectory folder;
   std::optional<LiveServer> server;
   std::string database;
   static PostgresCluster* postgres;
   static int databaseCount;
};

PostgresCluster* CopyStatements::postgres = nullptr;
int CopyStatements::databaseCount = 0;

// The values of character(n) columns are not compared yet: the server keeps them without their padding blanks and
// writes them so (PostgreSQL pads them to n).
const std::string itemsTable = "CREATE TABLE items (id integer NOT NULL, qty bigint, name text, flag boolean, code varchar(4));\n";

TEST_F(CopyStatements, CopyFromStdinLoadsCsvAndTextUpToPsqlsEndLine) {
   std::string out = expectSameOutput(itemsTable +
                                      "COPY items FROM STDIN WITH (FORMAT csv, DELIMITER '|');\n"
                                      "1|10|bolt|true|AB\n"
                                      "2||\"nut, hex\"|false|\n"
                                      "3|30|\"say \"\"hi\"\"\"|t|XYZW\n"
                                      "4|40|\"two\nlines\"||\"\"\n"
                                      "\\.\n"
                                      "COPY items FROM STDIN;\n"
                                      "5\t50\ttab\\tbed\\\\slash\tf\tQ\n"
                                      "6\t\\N\t\\N\t\\N\t\\N\n"
                                      "\\.\n"
                                      "COPY items (name, id) FROM STDIN (FORMAT csv, HEADER true, NULL 'none');\n"
                                      "name,id\n"
                                      "none,7\n"
                                      "\"none\",8\n"
                                      "\\.\n"
                                      "SELECT id, qty, name, flag, code FROM items ORDER BY id;\n"
                                      "SELECT count(*), sum(qty) FROM items;\n");
   EXPECT_NE(out.find("3|30|say \"hi\"|t|XYZW\n"), std::string::npos) << out;
}

// FORCE_NOT_NULL reads the NULL string of the columns it names as text and FORCE_NULL a quoted one as NULL; NULL,
// QUOTE, ESCAPE and DELIMITER shape what COPY TO writes of queries, with and without a header, quoted names included.
TEST_F(CopyStatements, CsvOptionsReadAndWriteColumnsAsPostgresqlDoes) {
   const std::string load = itemsTable +
                            "COPY items FROM STDIN (FORMAT csv, FORCE_NOT_NULL (name));\n"
                            "1,,,t,\n"
                            "\\.\n"
                            "COPY items FROM STDIN (FORMAT csv, FORCE_NULL (name, code));\n"
                            "2,20,\"\",f,\"\"\n"
                            "3,,\"x\",,\n"
                            "\\.\n"
                            "COPY items FROM STDIN (FORMAT csv, NULL 'NA', FORCE_NOT_NULL (code));\n"
                            "4,NA,NA,NA,NA\n"
                            "5,50,\"NA\",t,\"NA\"\n"
                            "\\.\n"
                            "COPY items FROM STDIN (FORMAT csv, NULL 'NA', FORCE_NULL (name));\n"
                            "6,60,\"NA\",f,\"NA\"\n"
                            "\\.\n"
                            "COPY items (code, id) FROM STDIN (FORMAT csv, DELIMITER ';', QUOTE '''', ESCAPE '\\', HEADER);\n"
                            "code;id\n"
                            "'a;\\'b';7\n"
                            "\\.\n";
   expectSameOutput(load +
                    "SELECT id, qty IS NULL, name IS NULL, name, code IS NULL, code FROM items ORDER BY id;\n"
                    "COPY (SELECT * FROM items ORDER BY id) TO STDOUT (FORMAT csv, HEADER);\n"
                    "COPY (SELECT * FROM items ORDER BY id) TO STDOUT (FORMAT csv, NULL 'NUL', QUOTE '''', ESCAPE '\\');\n"
                    "COPY (SELECT code, id FROM items ORDER BY id) TO STDOUT (FORMAT csv, DELIMITER ';', NULL '');\n"
                    "COPY (SELECT name AS \"the,name\", id AS \"q\"\"id\" FROM items WHERE id > 4 ORDER BY id) TO STDOUT (FORMAT csv, HEADER);\n"
                    "COPY (SELECT * FROM items WHERE id < 0) TO STDOUT (FORMAT csv, HEADER);\n"
                    "COPY (SELECT name, id FROM items ORDER BY id) TO STDOUT (FORMAT text, DELIMITER '|', NULL '-');\n");
}

// Without ESCAPE the quote character escapes itself, as "" does by default, when read and when written.
TEST_F(CopyStatements, AQuoteGivenWithoutEscapeAlsoEscapes) {
   std::string out = expectSameOutput(itemsTable +
                                      "COPY items (id, name, code) FROM STDIN (FORMAT csv, QUOTE '|');\n"
                                      "1,|c|||,|d||e|\n"
                                      "2,||||,|\"|\n"
                                      "3,|a,b|,||\n"
                                      "\\.\n"
                                      "COPY items (id, name) FROM STDIN (FORMAT csv, QUOTE '|', ESCAPE '\\');\n"
                                      "4,|x\\|y|\n"
                                      // Before any other byte the escape is content: a path keeps its backslashes.
                                      "6,|C:\\dir\\\\sub\\n|\n"
                                      "\\.\n"
                                      "COPY items (id, name) FROM STDIN (FORMAT csv, QUOTE '''');\n"
                                      "5,'it''s'\n"
                                      "\\.\n"
                                      "SELECT id, name, code FROM items ORDER BY id;\n"
                                      "COPY items (id, name, code) TO STDOUT (FORMAT csv, QUOTE '|');\n"
                                      "COPY items (id, name) TO STDOUT (FORMAT csv, QUOTE '|', ESCAPE '!');\n"
                                      "COPY items (id, name) TO STDOUT (FORMAT csv, QUOTE '|', ESCAPE '\\');\n");
   EXPECT_NE(out.find("1,|c|||,|d||e|\n"), std::string::npos) << out;
}

TEST_F(CopyStatements, ColumnsLeftOutOfTheListTakeTheirDefaults) {
   // qty is NOT NULL, so it can be left out only because it has a DEFAULT; note has none and becomes NULL.
   expectSameOutput("CREATE TABLE d (id integer NOT NULL, qty bigint NOT NULL DEFAULT 5, name text DEFAULT 'none', "
                    "tag varchar(4) DEFAULT upper('ab') || 'c', day date DEFAULT current_date, note text);\n"
                    "COPY d (id) FROM STDIN (FORMAT csv);\n"
                    "1\n"
                    "\\.\n"
                    "COPY d (note, id, name) FROM STDIN;\n"
                    "first\t2\t\\N\n"
                    "\\N\t3\tthree\n"
                    "\\.\n"
                    "COPY d (qty, id) FROM STDIN (FORMAT csv, HEADER true);\n"
                    "qty,id\n"
                    "40,4\n"
                    "\\.\n"
                    "SELECT id, qty, name, tag, day = current_date, note FROM d ORDER BY id;\n");
}

TEST_F(CopyStatements, ALineitemFileOfNumbersDatesAndFixedTextLoads) {
   std::string lines;
   for (int i = 1; i <= 300; ++i) {
      std::string day = std::to_string(10 + i % 18);
      lines += std::to_string(i / 4 + 1) + "|" + std::to_string(i % 7 + 1) + "|" + std::to_string(i % 50 + 1) + "." + std::to_string(i % 10) + "0|" +
               std::to_string(i * 913 % 100000) + "." + std::to_string(i % 100 / 10) + std::to_string(i % 10) + "|" + (i % 3 ? "N" : "R") +
               "|199" + std::to_string(2 + i % 7) + "-0" + std::to_string(1 + i % 9) + "-" + day + "|" + (i % 2 ? "TRUCK" : "MAIL") + "\n";
   }
   writeFile(file("lineitem.tbl"), lines);
   expectSameOutput("CREATE TABLE lineitem (l_orderkey bigint NOT NULL, l_linenumber integer NOT NULL, l_quantity numeric(15,2) NOT NULL, "
                    "l_extendedprice numeric(15,2) NOT NULL, l_returnflag char(1) NOT NULL, l_shipdate date NOT NULL, l_shipmode char(10) NOT NULL);\n"
                    "\\copy lineitem FROM '" + file("lineitem.tbl") + "' WITH (FORMAT csv, DELIMITER '|')\n"
                    "SELECT count(*), sum(l_quantity), sum(l_extendedprice), min(l_shipdate), max(l_shipdate) FROM lineitem;\n"
                    "SELECT l_orderkey, l_linenumber, l_quantity, l_extendedprice, l_shipdate FROM lineitem WHERE l_orderkey < 4 ORDER BY 1, 2;\n"
                    "SELECT count(*) FROM lineitem WHERE l_shipmode = 'TRUCK';\n");
}

// Numbers, dates and character(1) go through their own readers: their plain forms and the others, TEXT escapes and
// CSV quotes around them, NULLs, a field that crosses the read buffer and a row of many such columns.
TEST_F(CopyStatements, NumbersDatesAndSingleCharactersReadAsPostgresqlReadsThem) {
   const std::string table = "CREATE TABLE f (id integer NOT NULL, n numeric(12,2), d date, c char(1), b bigint);\n";
   const std::string query = "SELECT id, n, d, c = 'N', c = ' ', c IS NULL, b FROM f ORDER BY id;\n";
   std::string out = expectSameOutput(table +
                    "COPY f FROM STDIN (DELIMITER '|');\n"
                    "1|1.50|1996-03-13|N|42\n"
                    "2|-0.05|2000-02-29| |-9223372036854775808\n"
                    "3|+7|1996-3-5|R| 17\n"
                    "4|\\N|\\N|\\N|\\N\n"
                    "5|1\\0611|199\\x36-01-02|\\N|1\\062\n"
                    "6|2e2|19960305|A|+5\n"
                    "7|3.|  1900-03-01|\xC3\xA9|0\n"
                    "\\.\n"
                    "COPY f FROM STDIN (FORMAT csv);\n"
                    "8,\"12.25\",\"2024-12-31\",\"N\",\"8\"\n"
                    "9,,,,\n"
                    "10,0,0001-01-01,\" \",10\n"
                    "\\.\n" +
                    query);
   EXPECT_NE(out.find("1|1.50|1996-03-13|t|f|f|42\n"), std::string::npos) << out;
   // A date past the buffer's end, and one row of many dated columns.
   std::string wide = "CREATE TABLE w (id integer, note text";
   std::string row = "1\t" + std::string(70000, 'x');
   for (int i = 0; i < 120; ++i) {
      wide += ", d" + std::to_string(i) + " date";
      row += "\t" + std::to_string(1990 + i % 30) + "-" + (i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "-" + std::to_string(10 + i % 19);
   }
   writeFile(file("wide.txt"), row + "\n" + row + "\n");
   expectSameOutput(wide + ");\n\\copy w FROM '" + file("wide.txt") + "'\nSELECT count(*), length(min(note)), min(d0), max(d119), min(d57) FROM w;\n");
   // A bad date or character ends the load with nothing of it in the table.
   for (const char* bad : {"1996-02-30|N", "1996-13-01|N", "1996-01-01|NO"}) {
      const std::string script = "DROP TABLE IF EXISTS g;\nCREATE TABLE g (d date, c char(1));\nCOPY g FROM STDIN (DELIMITER '|');\n1996-01-01|N\n" +
                                 std::string(bad) + "\n\\.\nSELECT count(*) FROM g;\n";
      ProgramResult reference = runPsql(postgresConnection(), script, false);
      ProgramResult tested = runPsql(nordadConnection(), script, false);
      EXPECT_NE(reference.err.find("ERROR"), std::string::npos) << bad << ": " << reference.err;
      EXPECT_NE(tested.err.find("line:2"), std::string::npos) << bad << ": " << tested.err;
      EXPECT_EQ(tested.out, reference.out) << bad << ": " << tested.err;
   }
}

TEST_F(CopyStatements, FixedAndBoundedTextRefuseLongerValues) {
   std::string script = "CREATE TABLE t (c char(3), v varchar(3));\n"
                        "COPY t FROM STDIN (FORMAT csv);\nab ,abc\nabc   ,ab  \n\\.\n"
                        "SELECT count(*) FROM t WHERE c = 'ab';\nSELECT v FROM t ORDER BY v;\n";
   expectSameOutput(script);
   ProgramResult refused = runPsql(nordadConnection(), "COPY t FROM STDIN (FORMAT csv);\nabcd,x\n\\.\nSELECT count(*) FROM t;\n", false);
   EXPECT_NE(refused.err.find("22001"), std::string::npos) << refused.err;
   EXPECT_EQ(refused.out, "2\n") << refused.err;
}

TEST_F(CopyStatements, PsqlCopiesFilesInAndOutInEveryFormat) {
   writeFile(file("lines.csv"), "1|10|bolt|true|AB\n2||nut|false|\n3|30|\"a|b\"|t|XYZW\n");
   std::string load = "DROP TABLE IF EXISTS items;\nDROP TABLE IF EXISTS back;\n" + itemsTable + "\\copy items FROM '" + file("lines.csv") + "' WITH (FORMAT csv, DELIMITER '|')\n" +
                      "COPY items FROM STDIN;\n4\t-5\ttab\\there\\\\\t\\N\tx\n5\t\\N\t\ttrue\t\\N\n\\.\n"
                      "CREATE TABLE back (id integer NOT NULL, qty bigint, name text, flag boolean, code varchar(4));\n";
   struct Case {
      const char* name;
      const char* options;
   };
   const Case cases[] = {{"text", "(FORMAT text)"}, {"csv", "(FORMAT csv, HEADER)"}, {"pipes", "(FORMAT text, DELIMITER '|')"},
                         {"csvpipes", "(FORMAT csv, DELIMITER '|', NULL 'N')"}, {"binary", "(FORMAT binary)"}};
   for (const Case& c : cases) {
      std::string path = file(std::string("out.") + c.name);
      std::string script = load + "\\copy items TO '" + path + "' " + c.options + "\n" + "\\copy back FROM '" + path + "' " + c.options +
                           "\n" + "SELECT * FROM back ORDER BY id;\n";
      expectSameOutput(script);
   }
}

// A bytea column is read in its hex and escape text forms and written in hex; every format gives the same
// bytes back, zero and high bytes and backslashes included.
TEST_F(CopyStatements, ByteaColumnsRoundTripThroughEveryFormat) {
   std::string load = "DROP TABLE IF EXISTS blobs;\nDROP TABLE IF EXISTS back;\n"
                      "CREATE TABLE blobs (id integer, b bytea);\nCREATE TABLE back (id integer, b bytea);\n"
                      "COPY blobs FROM STDIN;\n1\t\\\\x00ff5c0a\n2\t\\N\n3\ta\\\\\\\\b\\\\001\n4\t\\\\x\n"
                      "5\thello world, longer than twelve\n\\.\n"
                      "COPY blobs TO STDOUT;\nCOPY blobs TO STDOUT (FORMAT csv);\n";
   expectSameRoundTrips(load, "blobs", "back", "SELECT id, b, length(b) FROM back ORDER BY id;\n");
   // A bad hex form stops the load with 22023 on both servers.
   std::string bad = "DROP TABLE IF EXISTS blobs;\nCREATE TABLE blobs (id integer, b bytea);\nCOPY blobs FROM STDIN;\n1\t\\\\xZZ\n\\.\n";
   ProgramResult reference = runPsql(postgresConnection(), bad);
   ProgramResult tested = runPsql(nordadConnection(), bad);
   EXPECT_NE(reference.err.find("22023"), std::string::npos) << reference.err;
   EXPECT_NE(tested.err.find("22023"), std::string::npos) << tested.err;
}

// uuid and json columns are read from their text forms and written back; every format gives the same values, and
// a malformed value stops the load with 22P02.
TEST_F(CopyStatements, UuidAndJsonColumnsRoundTripThroughEveryFormat) {
   std::string load = "DROP TABLE IF EXISTS docs;\nDROP TABLE IF EXISTS back;\n"
                      "CREATE TABLE docs (id integer, u uuid, j json);\nCREATE TABLE back (id integer, u uuid, j json);\n"
                      "COPY docs FROM STDIN;\n1\tA0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11\t{\"a\": [1, \"x\"]}\n2\t\\N\t\\N\n"
                      "3\t{00000000-0000-0000-0000-0000000000ff}\t\"a string longer than twelve bytes\"\n\\.\n"
                      "COPY docs TO STDOUT;\nCOPY docs TO STDOUT (FORMAT csv);\n";
   expectSameRoundTrips(load, "docs", "back", "SELECT id, u, j::text FROM back ORDER BY id;\n");
   for (const char* bad : {"1\tnot-a-uuid\t1\n", "1\t\\N\t[1,\n"}) {
      std::string script = "DROP TABLE IF EXISTS docs;\nCREATE TABLE docs (id integer, u uuid, j json);\nCOPY docs FROM STDIN;\n" +
                           std::string(bad) + "\\.\n";
      ProgramResult reference = runPsql(postgresConnection(), script);
      ProgramResult tested = runPsql(nordadConnection(), script);
      EXPECT_NE(reference.err.find("22P02"), std::string::npos) << reference.err;
      EXPECT_NE(tested.err.find("22P02"), std::string::npos) << tested.err;
   }
}

TEST_F(CopyStatements, ObjectIdentifierColumnsRoundTripThroughEveryFormat) {
   std::string load = "DROP TABLE IF EXISTS ids;\nDROP TABLE IF EXISTS back;\n"
                      "CREATE TABLE ids (id integer, o oid, c regclass, t regtype);\nCREATE TABLE back (id integer, o oid, c regclass, t regtype);\n"
                      "COPY ids FROM STDIN;\n1\t4294967295\tpg_class\tinteger\n2\t 0 \t1259\t23\n3\t\\N\tpg_catalog.pg_type\t\\N\n\\.\n"
                      "COPY ids TO STDOUT;\nSELECT '{4294967295, 0 ,NULL}'::oid[], '{pg_class,1259}'::regclass[];\n";
   expectSameRoundTrips(load, "ids", "back", "SELECT id, o, c, t FROM back ORDER BY id;\n");
   for (const char* bad : {"1\tx\tpg_class\t23\n", "1\t4294967296\tpg_class\t23\n", "1\t1\tno_such_table\t23\n"}) {
      SCOPED_TRACE(bad);
      std::string script = "DROP TABLE IF EXISTS ids;\nCREATE TABLE ids (id integer, o oid, c regclass, t regtype);\nCOPY ids FROM STDIN;\n" +
                           std::string(bad) + "\\.\n";
      ProgramResult reference = runPsql(postgresConnection(), script);
      ProgramResult tested = runPsql(nordadConnection(), script);
      EXPECT_NE(reference.exitCode, 0);
      EXPECT_NE(tested.exitCode, 0) << tested.out;
   }
}

TEST_F(CopyStatements, CopyToStdoutWritesWhatCopyFromReadsBack) {
   std::string out = expectSameOutput(itemsTable +
                                      "COPY items FROM STDIN (FORMAT csv);\n1,10,plain,true,ab\n2,,\"a,b\",false,\n3,3,\"x\ny\",,\"\"\n"
                                      "4,4,\"quote\"\"d\",true,q\n5,5,\"\\.\",false,r\n6,6,\"\",,s\n7,7,\"cr\rhere\",true,t\n8,8,pipe|tab\t,true,u\n\\.\n"
                                      "COPY (SELECT 1 AS a, NULL::text AS b, 'x\ny' AS c) TO STDOUT (FORMAT csv, HEADER);\n"
                                      // A NULL without a type is written as text is.
                                      "COPY (SELECT 2 AS a, NULL AS b, 'z' AS c) TO STDOUT (FORMAT csv);\n"
                                      "COPY (SELECT NULL AS a, NULL AS b) TO STDOUT;\n"
                                      "COPY (SELECT b, a FROM (SELECT 3 AS a, NULL AS b) AS q ORDER BY a) TO STDOUT (FORMAT csv);\n"
                                      "COPY items TO STDOUT;\n"
                                      "COPY items TO STDOUT WITH (FORMAT csv);\n"
                                      "COPY items (id, name) TO STDOUT WITH (FORMAT csv, DELIMITER '|', NULL 'NULL');\n"
                                      "COPY (SELECT name, id FROM items WHERE id > 5 ORDER BY id DESC) TO STDOUT WITH (FORMAT text, DELIMITER '|');\n"
                                      "COPY (SELECT name FROM items WHERE id = 5) TO STDOUT WITH (FORMAT csv);\n");
   EXPECT_EQ(out.substr(0, 15), "a,b,c\n1,,\"x\ny\"\n") << out;
}

// The NULL string is matched against a field before its escapes are resolved, and an escape that ends a field
// (\x without its digits, a digit short of three) stands for what it stands for elsewhere in a field.
TEST_F(CopyStatements, TextEscapesAtAFieldsEndAndNullStringsReadAsPostgresqlReadsThem) {
   expectSameOutput("CREATE TABLE nn (a integer, s text, t text);\n"
                    "COPY nn FROM STDIN (NULL 'x');\n"
                    "1\tx\t\\x\n"
                    "2\t\\x\t\\\\x\n"
                    "3\t\\N\t\n"
                    "4\t\\x4\t\\101\n"
                    "5\ta\\x\tb\\1\n"
                    "\\.\n"
                    "COPY nn FROM STDIN (NULL '');\n"
                    "6\t\t\\N\n"
                    "\\.\n"
                    "COPY nn FROM STDIN (NULL 'a\\b');\n"
                    "7\ta\\b\ta\\\\b\n"
                    "\\.\n"
                    "SELECT a, s IS NULL, s, length(s), t IS NULL, t, length(t) FROM nn ORDER BY a;\n"
                    "COPY nn TO STDOUT (NULL 'x');\n"
                    "COPY nn TO STDOUT (NULL '');\n"
                    "COPY nn TO STDOUT (FORMAT csv, NULL 'x');\n");
}

// A file whose last line has no line end and stops right after a delimiter ends with an empty field there (NULL in
// CSV, an empty text in TEXT), not with the value of the line before.
TEST_F(CopyStatements, AFileEndingRightAfterADelimiterEndsWithAnEmptyField) {
   writeFile(file("cut.csv"), "1,a\n2,");
   writeFile(file("cut.txt"), "3\tb\n4\t");
   expectSameOutput("CREATE TABLE cut (a integer, s text);\n"
                    "\\copy cut FROM '" + file("cut.csv") + "' (FORMAT csv)\n"
                    "\\copy cut FROM '" + file("cut.txt") + "'\n"
                    "SELECT a, s, s IS NULL FROM cut ORDER BY a;\n");
}

TEST_F(CopyStatements, ABinaryFileOfPostgresqlLoads) {
   std::string path = file("items.bin");
   std::string fill = itemsTable +
                      "INSERT INTO items VALUES (1, 10, 'bolt', true, 'AB'), (2, NULL, 'nut', false, NULL), (3, -30, NULL, NULL, 'XYZW'), "
                      "(4, 9223372036854775807, '', true, '');\n";
   ProgramResult written = runPsql(postgresConnection(), fill + "\\copy items TO '" + path + "' WITH (FORMAT binary)\n");
   ASSERT_EQ(written.exitCode, 0) << written.err;
   std::string load = itemsTable + "\\copy items FROM '" + path + "' WITH (FORMAT binary)\nSELECT * FROM items ORDER BY id;\n";
   ProgramResult tested = runPsql(nordadConnection(), load);
   ASSERT_EQ(tested.exitCode, 0) << tested.err;
   EXPECT_EQ(tested.out, runPsql(postgresConnection(), "SELECT * FROM items ORDER BY id;\n").out);
}

// PostgreSQL's binary file of a column of each type, the ends of their ranges and NULLs among them, loads with
// the values PostgreSQL wrote: object identifiers (regclass as well), NaN and -0, BC dates, arrays of other
// lower bounds and of two dimensions.
TEST_F(CopyStatements, ABinaryFileOfPostgresqlLoadsColumnsOfEveryType) {
   const std::string path = file("typed.bin");
   const std::string session = "SET TimeZone = 'UTC';\nSET IntervalStyle = 'iso_8601';\n";
   // A temporary table, as a stored one takes no array column without the experimental settings.
   const std::string table = "CREATE TEMP TABLE typed (k integer, f double precision, n numeric(18,4), d date, "
                             "ts timestamp, tz timestamptz, iv interval, u uuid, j json, o oid, rc regclass, ia integer[], ta text[], "
                             "ch char(4), vc varchar(3), by bytea, b boolean, t time, s smallint, l bigint);\n";
   const std::string fill = session + table +
      "INSERT INTO typed VALUES (1, 'NaN', -12345678901234.5678, '0044-03-15 BC', '0044-03-15 12:00 BC', '2001-01-01 00:00+05', "
      "'-1 year 2 mons -3 days 04:05:06.000001', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"a\": [1]}', 4294967295, 'pg_class', "
      "'[0:2]={1,NULL,3}', '{{a,b},{c,NULL}}', 'ab', 'xyz', '\\x00ff', true, '24:00', -32768, -9223372036854775807), "
      "(2, '-0', 0.0001, '2024-02-29', '2000-01-01', '1970-01-01 00:00+00', '0', '00000000-0000-0000-0000-000000000000', '[]', 0, "
      "'pg_type', '{}', '{NULL}', '', '', '', false, '00:00', 0, 0), "
      "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);\n";
   const std::string read = "SELECT * FROM typed ORDER BY k;\n";
   ProgramResult reference = runPsql(postgresConnection(), fill + "\\copy typed TO '" + path + "' WITH (FORMAT binary)\n" + read);
   ASSERT_EQ(reference.exitCode, 0) << reference.err;
   ProgramResult tested = runPsql(nordadConnection(), session + table + "\\copy typed FROM '" + path + "' WITH (FORMAT binary)\n" + read);
   ASSERT_EQ(tested.exitCode, 0) << tested.err;
   EXPECT_EQ(tested.out, reference.out);
}

TEST_F(CopyStatements, BadInputFailsTheWholeLoadNamingLineAndColumn) {
   struct Case {
      const char* name;
      std::string script;
      std::vector<std::string> inMessage;
   };
   writeFile(file("bad.csv"), "1|10|a|t|x\n2|20|b|f|y\n3|thirty|c|t|z\n4|40|d|f|w\n");
   writeFile(file("cut.bin"), std::string("PGCOPY\n\xff\r\n\0\0\0\0\0\0\0\0\0\0\x05\0\0\0\x04\0\0\0\x01\0\0", 29));
   // A row of five fields whose first, the NOT NULL id, is NULL (length -1); PostgreSQL answers 23502 as well.
   writeFile(file("nullid.bin"), std::string("PGCOPY\n\xff\r\n\0\0\0\0\0\0\0\0\0\0\x05\xff\xff\xff\xff", 25));
   const Case cases[] = {
      {"text stdin", "COPY items FROM STDIN;\n1\t10\ta\tt\tx\n2\t20\tb\tf\ty\n3\tthirty\tc\tt\tz\n\\.\n", {"22P02", "line:3", "column:2"}},
      {"csv file", "\\copy items FROM '" + file("bad.csv") + "' WITH (FORMAT csv, DELIMITER '|')\n", {"22P02", "line:3", "column:2"}},
      {"missing column", "COPY items FROM STDIN (FORMAT csv);\n1,2,a,t,x\n2,3\n\\.\n", {"22P02", "too few columns"}},
      {"null in not null", "COPY items FROM STDIN;\n\\N\t1\ta\tt\tx\n\\.\n", {"23502"}},
      {"truncated binary", "\\copy items FROM '" + file("cut.bin") + "' WITH (FORMAT binary)\n", {"22P04"}},
      {"null in not null, binary", "\\copy items FROM '" + file("nullid.bin") + "' WITH (FORMAT binary)\n", {"23502"}},
   };
   for (const Case& c : cases) {
      ProgramResult tested = runPsql(nordadConnection(), "DROP TABLE IF EXISTS items;\n" + itemsTable + c.script + "SELECT count(*) FROM items;\n", false);
      for (const std::string& part : c.inMessage) EXPECT_NE(tested.err.find(part), std::string::npos) << c.name << ": " << tested.err;
      // The statement failed as a whole: no row of it is in the table, and the session goes on.
      EXPECT_EQ(tested.out, "0\n") << c.name << ": " << tested.err;
   }
}

// Experimental features may be switched on while it lives.
struct AllowExperimental {
   AllowExperimental() { norda::ExperimentalFeature::enablingAllowed = true; }
   ~AllowExperimental() { norda::ExperimentalFeature::enablingAllowed = false; }
};

// With COPY TO switched on, reading and writing server files are both refused to other roles, before a file is
// opened: the file to write is not created.
TEST_F(CopyStatements, ServerFilesNeedASuperuser) {
   AllowExperimental allowed;
   norda::test::ScopedSetting<bool> copyTo(norda::copyToFeature, true);
   const std::string denied = file("denied.csv");
   ProgramResult tested = runPsql(nordadConnection("md5user"),
                                  "CREATE TEMPORARY TABLE t (a text);\n"
                                  "COPY t FROM '/etc/passwd';\n"
                                  "COPY t TO '" + denied + "';\n"
                                  "SELECT count(*) FROM t;\n",
                                  false);
   EXPECT_NE(tested.err.find("42501: COPY requires superuser privileges"), std::string::npos) << tested.err;
   EXPECT_NE(tested.err.find("42501: COPY TO <file> requires superuser privileges"), std::string::npos) << tested.err;
   EXPECT_EQ(tested.out, "0\n") << tested.err;
   EXPECT_FALSE(boost::filesystem::exists(denied));
}

TEST_F(CopyStatements, ASuperuserCopiesServerFilesThatOnlyTheServerReads) {
   AllowExperimental allowed;
   norda::test::ScopedSetting<bool> copyTo(norda::copyToFeature, true);
   std::string path = file("out.csv");
   boost::filesystem::create_symlink(file("elsewhere.csv"), file("link.csv"));
   std::string script = itemsTable +
                        "COPY items FROM STDIN (FORMAT csv);\n1,10,a,t,x\n2,,\"b,c\",f,\n\\.\n"
                        "COPY items TO '" + path + "' (FORMAT csv);\n"
                        "CREATE TABLE back (id integer NOT NULL, qty bigint, name text, flag boolean, code varchar(4));\n"
                        "COPY back FROM '" + path + "' (FORMAT csv);\nSELECT * FROM back ORDER BY id;\n";
   ProgramResult tested = runPsql(nordadConnection(), script);
   ASSERT_EQ(tested.exitCode, 0) << tested.err;
   EXPECT_EQ(tested.out, "1|10|a|t|x\n2||b,c|f|\n");
   EXPECT_EQ(readFile(path), "1,10,a,t,x\n2,,\"b,c\",f,\n");
   EXPECT_EQ(boost::filesystem::status(path).permissions() & boost::filesystem::perms::all_all, boost::filesystem::perms::owner_read | boost::filesystem::perms::owner_write);
   // A link in the target's place is not followed.
   ProgramResult linked = runPsql(nordadConnection(), "COPY items TO '" + file("link.csv") + "';\n", false);
   EXPECT_NE(linked.err.find("ERROR"), std::string::npos) << linked.err;
   EXPECT_FALSE(boost::filesystem::exists(file("elsewhere.csv")));
}

TEST_F(CopyStatements, Psycopg2CopiesInAndOutThroughCopyExpert) {
   ProgramResult created = runPsql(nordadConnection(), itemsTable);
   ASSERT_EQ(created.exitCode, 0) << created.err;
   ProgramResult reference = runPsql(postgresConnection(), itemsTable);
   ASSERT_EQ(reference.exitCode, 0) << reference.err;
   auto run = [](const std::string& dsn) {
      return runClient(DEBIAN_PYTHON, {CLIENT_SCRIPTS "/psycopg2_copy.py", dsn},
                       {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "PYTHONDONTWRITEBYTECODE=1"}, clientPatience);
   };
   ProgramResult expected = run(postgresConnection());
   ASSERT_EQ(expected.exitCode, 0) << expected.err;
   ProgramResult tested = run(nordadConnection());
   ASSERT_EQ(tested.exitCode, 0) << tested.err;
   EXPECT_EQ(tested.out, expected.out);
}

namespace arrow = norda::test::arrow;

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
   std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Integers of every width, doubles and text read into integer, double, text, date, numeric and varchar columns, with
// NULLs, over three record batches; PostgreSQL loads the same rows from CSV.
TEST_F(CopyStatements, ArrowFilesLoadLikeTheSameRowsInCsv) {
   AllowExperimental allowed;
   norda::test::ScopedSetting<bool> arrowScans(norda::externalFormatArrowFeature, true);
   const std::string table = "CREATE TABLE facts (big bigint, small smallint, mid integer NOT NULL, ratio double precision, note text, "
                             "day date, amount numeric(10,2), code varchar(5));\n";
   std::vector<arrow::Column> fields{arrow::Column::integers({}),      arrow::Column::integers({}, 16), arrow::Column::integers({}, 32),
                                     arrow::Column::floats({}),        arrow::Column::texts({}),        arrow::Column::texts({}),
                                     arrow::Column::texts({}),         arrow::Column::texts({})};
   fields[2].nullable = false;
   std::vector<arrow::Batch> batches;
   std::string csv;
   int row = 0;
   for (int rows : {3, 0, 5}) {
      arrow::Batch batch = fields;
      for (int i = 0; i < rows; ++i, ++row) {
         const bool nulls = row % 4 == 1;
         const int64_t big = row == 0 ? -9223372036854775807LL : row * 1000003LL;
         const int64_t small = row == 2 ? -32768 : row * 7;
         const double ratio = row * 0.25 - 1;
         const std::string note = row == 3 ? "say \"hi\", grüße" : "note " + std::to_string(row);
         const std::string day = "2024-0" + std::to_string(1 + row % 9) + "-1" + std::to_string(row % 10);
         const std::string amount = std::to_string(row * 13) + "." + std::to_string(row % 10) + "5";
         const std::string code = row == 4 ? "" : "c" + std::to_string(row);
         auto put = [&](auto& values, auto value) { values.push_back(nulls ? std::nullopt : std::optional(value)); };
         put(batch[0].ints, big);
         put(batch[1].ints, small);
         batch[2].ints.push_back(row - 3);
         put(batch[3].doubles, ratio);
         put(batch[4].strings, note);
         put(batch[5].strings, day);
         put(batch[6].strings, amount);
         put(batch[7].strings, code);
         auto text = [&](const std::string& value) { return nulls ? std::string() : value; };
         csv += text(std::to_string(big)) + "," + text(std::to_string(small)) + "," + std::to_string(row - 3) + "," + text(std::to_string(ratio)) +
                "," + (nulls ? std::string() : "\"" + (row == 3 ? std::string("say \"\"hi\"\", grüße") : note) + "\"") + "," + text(day) + "," +
                text(amount) + "," + (nulls ? std::string() : "\"" + code + "\"") + "\n";
      }
      batches.push_back(batch);
   }
   writeBytes(file("facts.arrow"), arrow::writeFile(fields, batches));
   writeFile(file("facts.csv"), csv);
   ProgramResult loaded = runPsql(nordadConnection(), table + "COPY facts FROM '" + file("facts.arrow") + "' (FORMAT apachearrow);\n");
   ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
   ProgramResult reference = runPsql(postgresConnection(), table + "\\copy facts FROM '" + file("facts.csv") + "' (FORMAT csv)\n");
   ASSERT_EQ(reference.exitCode, 0) << reference.err;
   std::string out = expectSameOutput("SELECT * FROM facts ORDER BY mid;\n"
                                      "SELECT count(*), count(big), sum(small), sum(ratio), max(note), min(day), sum(amount), count(code) FROM facts;\n");
   EXPECT_NE(out.find("say \"hi\", grüße"), std::string::npos) << out;
}

// Each bad file or column is refused with its state, and the table holds no row of the load.
TEST_F(CopyStatements, ArrowFilesThatDoNotFitAreRefused) {
   AllowExperimental allowed;
   const std::string table = "CREATE TABLE t (a bigint, b smallint);\n";
   arrow::Column ints = arrow::Column::integers({1, 2});
   arrow::Column wide = arrow::Column::integers({5, 40000});
   arrow::Column texts = arrow::Column::texts({"x", "y"});
   writeBytes(file("ok.arrow"), arrow::writeFile({ints, ints}, {{ints, ints}}));
   writeBytes(file("wide.arrow"), arrow::writeFile({ints, wide}, {{ints, wide}}));
   writeBytes(file("texts.arrow"), arrow::writeFile({texts, ints}, {{texts, ints}}));
   writeBytes(file("narrow.arrow"), arrow::writeFile({ints}, {{ints}}));
   arrow::Forgery forged;
   forged.length = 1LL << 40;
   writeBytes(file("forged.arrow"), arrow::writeFile({ints, ints}, {{ints, ints}}, forged));
   ProgramResult created = runPsql(nordadConnection(), table);
   ASSERT_EQ(created.exitCode, 0) << created.err;
   {
      ProgramResult gated = runPsql(nordadConnection(), "COPY t FROM '" + file("ok.arrow") + "' (FORMAT apachearrow);\n", false);
      EXPECT_NE(gated.err.find("Apache Arrow scan is disabled."), std::string::npos) << gated.err;
   }
   norda::test::ScopedSetting<bool> arrowScans(norda::externalFormatArrowFeature, true);
   struct Case {
      std::string statement;
      const char* state;
      const char* message;
   };
   const Case cases[] = {
      {"COPY t FROM '" + file("wide.arrow") + "' (FORMAT apachearrow);", "22003", "smallint out of range"},
      {"COPY t FROM '" + file("texts.arrow") + "' (FORMAT apachearrow);", "22P04", "holds Utf8 values, but the query reads it as Int"},
      {"COPY t FROM '" + file("narrow.arrow") + "' (FORMAT apachearrow);", "22P04", "The query reads 2 columns"},
      {"COPY t FROM '" + file("forged.arrow") + "' (FORMAT apachearrow);", "22P04", "has fewer values than its rows"},
      {"COPY t FROM '" + file("missing.arrow") + "' (FORMAT apachearrow);", "58P01", "missing.arrow"},
      {"COPY t FROM STDIN (FORMAT apachearrow);", "0A000", "can only be read from a server file"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.statement);
      ProgramResult refused = runPsql(nordadConnection(), c.statement + "\n", false);
      EXPECT_NE(refused.err.find(c.state), std::string::npos) << refused.err;
      EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
   }
   ProgramResult after = runPsql(nordadConnection(), "SELECT count(*) FROM t;\nCOPY t FROM '" + file("ok.arrow") + "' (FORMAT apachearrow);\n"
                                                     "SELECT a, b FROM t ORDER BY a;\n");
   EXPECT_EQ(after.exitCode, 0) << after.err;
   EXPECT_EQ(after.out, "0\n1|1\n2|2\n");
}

// A NULL in a unique key, loaded or left out of the column list, repeats no other key, NULL or not, as on an
// insert; a key that is repeated still fails the whole load.
TEST_F(CopyStatements, NullKeysLoadIntoUniqueColumnsAsTheyInsert) {
   AllowExperimental allowed;
   norda::test::ScopedSetting<bool> indexes{norda::indexCreationFeature, true};
   const std::string keyed = "CREATE TABLE keyed (id integer NOT NULL, code integer UNIQUE, tag text);\n"
                             "CREATE TABLE pair (a integer, b text, UNIQUE (a, b));\n";
   expectSameOutput(keyed +
                    "COPY keyed FROM STDIN;\n"
                    "1\t\\N\ta\n"
                    "2\t\\N\tb\n"
                    "\\.\n"
                    "COPY keyed (id) FROM STDIN (FORMAT csv);\n"
                    "3\n"
                    "4\n"
                    "\\.\n"
                    "INSERT INTO keyed (id) VALUES (5);\n"
                    "COPY keyed FROM STDIN (FORMAT csv);\n"
                    "6,7,c\n"
                    "8,,d\n"
                    "\\.\n"
                    "COPY pair FROM STDIN (FORMAT csv);\n"
                    "1,\n"
                    "1,\n"
                    ",x\n"
                    ",x\n"
                    "1,x\n"
                    "\\.\n"
                    "SELECT id, code, tag FROM keyed ORDER BY id;\n"
                    "SELECT a, b FROM pair ORDER BY a, b;\n");
   ProgramResult repeated = runPsql(nordadConnection(), "DROP TABLE keyed, pair;\n" + keyed +
                                    "COPY keyed FROM STDIN (FORMAT csv);\n1,7,a\n2,,b\n3,7,c\n\\.\n"
                                    "COPY pair FROM STDIN (FORMAT csv);\n1,x\n1,\n1,x\n\\.\n"
                                    "SELECT (SELECT count(*) FROM keyed) + (SELECT count(*) FROM pair);\n",
                                    false);
   EXPECT_EQ(repeated.out, "0\n") << repeated.err;
   // Both loads fail.
   std::string::size_type first = repeated.err.find("ERROR:  23505");
   ASSERT_NE(first, std::string::npos) << repeated.err;
   EXPECT_NE(repeated.err.find("ERROR:  23505", first + 1), std::string::npos) << repeated.err;
}

}
}
