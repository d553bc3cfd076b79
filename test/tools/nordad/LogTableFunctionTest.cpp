// norda_log over psql against a live server: the gate of a default server with its message, a session
// reading back its own log records (without those of the reading statement, also when prepared), one
// earlier query by its position, every session's records as a superuser, and a JSON-lines file named
// explicitly; the columns' types, the refusals of bad arguments, the privileges it needs, and
// passwords that never reach the log.
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> introspectionSettings = {"--allow-experimental", "--experimental-norda-introspection-functions=true",
   "--experimental-authorization-support=true"};

// The statement texts of the session's query-begin records that norda_log(arguments) returns.
std::string loggedQueries(const std::string& arguments) {
   return "SELECT v->>'query' FROM norda_log(" + arguments + ") WHERE k = 'query-begin' ORDER BY ts, v->>'query'";
}

TEST(LogTableFunction, ADefaultServerKeepsTheFunctionBehindItsGate) {
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"SELECT count(*) FROM norda_log()"}), "ERROR 0A000");
   // The gate is looked at before the arguments are.
   PgConnection connection(nordad.connectionInfo());
   ASSERT_EQ(PQstatus(connection.connection), CONNECTION_OK) << PQerrorMessage(connection.connection);
   for (const char* query : {"SELECT * FROM norda_log()", "SELECT * FROM norda_log(1, 2, 3)"}) {
      PgResult result(PQexec(connection.connection, query));
      EXPECT_EQ(result.sqlstate(), "0A000") << query;
      const char* message = PQresultErrorField(result.result, PG_DIAG_MESSAGE_PRIMARY);
      EXPECT_STREQ(message ? message : "", "Norda introspection functions (e.g. norda_log) are disabled") << query;
   }
}

TEST(LogTableFunction, ASessionReadsItsOwnRecordsWithoutThoseOfTheReadingStatement) {
   ServedNordad nordad(introspectionSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   // Another session's statement lies in the same file, before and between this session's.
   ASSERT_EQ(answerOf(connection, {"SELECT 'other'"}), "other\n");
   struct Case {
      std::vector<std::string> statements;
      std::string answer;
   };
   const std::vector<Case> cases = {
      {{"SELECT 1", "SELECT 2", loggedQueries("")}, "1\n2\nSELECT 1\nSELECT 2\n"},
      {{"SELECT 1", "SELECT 2", loggedQueries("current_session => true, last_log_scope => true")}, "1\n2\nSELECT 1\nSELECT 2\n"},
      {{loggedQueries("")}, ""},
      {{"SELECT 1", "SELECT 2", "SELECT 3", loggedQueries("nth_query => 0")}, "1\n2\n3\nSELECT 1\n"},
      {{"SELECT 1", "SELECT 2", "SELECT 3", loggedQueries("nth_query => 1")}, "1\n2\n3\nSELECT 2\n"},
      {{"SELECT 1", "SELECT 2", "SELECT 3", loggedQueries("nth_query => -1")}, "1\n2\n3\nSELECT 3\n"},
      {{"SELECT 1", "SELECT 2", "SELECT 3", loggedQueries("nth_query => -3")}, "1\n2\n3\nSELECT 1\n"},
      // The statements that read the log are recorded too.
      {{"SELECT 1", loggedQueries(""), loggedQueries("nth_query => -1")}, "1\nSELECT 1\n" + loggedQueries("") + "\n"},
      // A session's records end the query with its outcome.
      {{"SELECT 1", "SELECT k FROM norda_log() WHERE k IN ('query-begin', 'query-end') ORDER BY ts, k"}, "1\nquery-begin\nquery-end\n"},
      {{"SELECT 1", "SELECT DISTINCT pg_typeof(ts) = pg_typeof('2026-01-01 00:00'::timestamp), pg_typeof(pid)::text, pg_typeof(tid)::text, "
                    "pg_typeof(ctx)::text, pg_typeof(v)::text, sev FROM norda_log() WHERE k = 'query-begin'"},
         "1\nt|integer|text|json|json|info\n"},
   };
   for (const Case& c : cases) {
      std::string statements;
      for (const std::string& statement : c.statements) statements += statement + "; ";
      EXPECT_EQ(answerOf(connection, c.statements), c.answer) << statements;
   }
}

// A prepared reading is analysed again for each run: every EXECUTE leaves out its own records, not the
// preparation's, and reads what was logged up to it.
TEST(LogTableFunction, APreparedReadingReadsTheLogAsItIsAtEachRun) {
   ServedNordad nordad(introspectionSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   // In the order of the texts: statements run in one psql call may share a time stamp.
   const std::string prepare = "PREPARE q AS SELECT v->>'query' FROM norda_log() WHERE k = 'query-begin' ORDER BY 1";
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {prepare, "SELECT 1", "EXECUTE q", "SELECT 2", "EXECUTE q"}),
      "1\n" + prepare + "\nSELECT 1\n2\nEXECUTE q\n" + prepare + "\nSELECT 1\nSELECT 2\n");
}

// With a small size limit the log moves to a new file every few records: the session's records lie in
// several files, read one after the other from the file and offset where its scope began.
TEST(LogTableFunction, RecordsSpreadOverSeveralFilesAreReadInFileOrder) {
   std::vector<std::string> settings = introspectionSettings;
   settings.push_back("--log-file-size-limit=3000");
   ServedNordad nordad(settings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   std::vector<std::string> statements;
   std::string answer, queries;
   for (int i = 1; i <= 12; ++i) {
      statements.push_back("SELECT " + std::to_string(100 + i));
      answer += std::to_string(100 + i) + "\n";
      queries += "SELECT " + std::to_string(100 + i) + "\n";
   }
   std::vector<std::string> withFiles = statements;
   withFiles.push_back("SELECT count(*) > 2 FROM norda_log(current_session => false, last_log_scope => false) WHERE k = 'log-rotate'");
   EXPECT_EQ(answerOf(connection, withFiles), answer + "t\n");
   for (const char* arguments : {"", "last_log_scope => false"}) {
      std::vector<std::string> reading = statements;
      reading.push_back(loggedQueries(arguments));
      EXPECT_EQ(answerOf(connection, reading), answer + queries) << arguments;
   }
}

TEST(LogTableFunction, ASuperuserReadsEverySessionsRecords) {
   ServedNordad nordad(introspectionSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   ASSERT_EQ(answerOf(connection, {"SELECT 'earlier session'"}), "earlier session\n");
   const std::string earlier = "SELECT count(*) > 0 FROM norda_log({0}) WHERE k = 'query-begin' AND v->>'query' = 'SELECT ''earlier session'''";
   auto with = [&](const std::string& arguments) { return std::string(earlier).replace(earlier.find("{0}"), 3, arguments); };
   struct Case {
      std::string arguments;
      const char* answer;
   };
   // The earlier session's records lie before this session's scope began.
   const std::vector<Case> cases = {
      {"current_session => false, last_log_scope => false", "t\n"},
      {"current_session => false", "f\n"},
      {"last_log_scope => false", "f\n"},
      {"", "f\n"},
   };
   for (const Case& c : cases) EXPECT_EQ(answerOf(connection, {with(c.arguments)}), c.answer) << c.arguments;
   // Records of every session since the scope began, still without the reading statement's.
   EXPECT_EQ(answerOf(connection, {"SELECT 'mine'", "SELECT count(*) FROM norda_log(current_session => false) WHERE k = 'query-begin'"}),
      "mine\n1\n");
}

TEST(LogTableFunction, BadArgumentsAreRefused) {
   ServedNordad nordad(introspectionSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   ASSERT_EQ(answerOf(connection, {"CREATE TABLE t (a int, b int, s text)", "INSERT INTO t VALUES (1, 2, 'x')"}), "");
   struct Case {
      std::vector<std::string> statements;
      const char* answer;
   };
   const std::vector<Case> cases = {
      {{"SELECT count(*) FROM norda_log(current_session => 'maybe')"}, "ERROR 42601"},
      {{"SELECT count(*) FROM norda_log(current_session => random() > 0.5)"}, "ERROR 42601"},
      {{"SELECT count(*) FROM norda_log(last_log_scope => 1.5)"}, "ERROR 42601"},
      {{"SELECT count(*) FROM norda_log(nth_query => 'first')"}, "ERROR 42601"},
      {{"SELECT count(*) FROM norda_log(nth_query => NULL::int)"}, "ERROR 42601"},
      {{"SELECT count(*) FROM norda_log(filename => 'x.log', current_session => false)"}, "ERROR 42601"},
      {{"SELECT count(*) FROM norda_log(filename => 'x.log', nth_query => 0)"}, "ERROR 42601"},
      {{"SELECT count(*) FROM norda_log(filename => 'x' || random()::text)"}, "ERROR 42601"},
      {{"SELECT count(*) FROM norda_log(filename => NULL::text)"}, "ERROR 42601"},
      {{"SELECT count(*) FROM norda_log(nosuch => 1)"}, "ERROR 42601"},
      {{"SELECT count(*) FROM norda_log(nth_query => 16)"}, "ERROR 42601"},
      {{"SELECT count(*) FROM norda_log(nth_query => -17)"}, "ERROR 42601"},
      {{"SELECT 1", "SELECT 2", "SELECT count(*) FROM norda_log(nth_query => 2)"}, "ERROR 42601"},
      {{"SELECT 1", "SELECT 2", "SELECT count(*) FROM norda_log(nth_query => -3)"}, "ERROR 42601"},
      {{"SELECT count(*) FROM norda_log(nth_query => 0)"}, "ERROR 42601"},
      {{"SELECT count(*) FROM norda_log(filename => 'no/such/file.log')"}, "ERROR 58P01"},
   };
   for (const Case& c : cases) EXPECT_EQ(answerOf(connection, c.statements), c.answer) << c.statements.back();
}

TEST(LogTableFunction, OtherSessionsAndNamedFilesAreForSuperusersOnly) {
   ServedNordad nordad(introspectionSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   ASSERT_EQ(answerOf(connection, {"CREATE ROLE u"}), "");
   struct Case {
      std::string arguments;
      const char* answer;
   };
   const std::vector<Case> cases = {
      {"", "t\n"},
      {"last_log_scope => false", "t\n"},
      {"nth_query => 0", "t\n"},
      {"current_session => false", "ERROR 42501"},
      {"current_session => false, last_log_scope => false", "ERROR 42501"},
      {"filename => 'x.log'", "ERROR 42501"},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answerOf(connection, {"SET ROLE u", "SELECT count(*) >= 0 FROM norda_log(" + c.arguments + ")"}), c.answer) << c.arguments;
}

TEST(LogTableFunction, PasswordsNeverReachTheLog) {
   ServedNordad nordad(introspectionSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   EXPECT_EQ(answerOf(connection, {"CREATE ROLE secretive PASSWORD 'hush-hush-4711'", "ALTER ROLE secretive PASSWORD 'hush-hush-4712'",
                                    "SELECT sum(CASE WHEN v->>'query' LIKE 'CREATE ROLE secretive PASSWORD %' THEN 1 ELSE 0 END) > 0, "
                                    "sum(CASE WHEN v::text LIKE '%hush-hush%' OR ctx::text LIKE '%hush-hush%' THEN 1 ELSE 0 END) "
                                    "FROM norda_log(current_session => false, last_log_scope => false)"}),
      "t|0\n");
}

TEST(LogTableFunction, ANamedFileIsReadAsJsonLines) {
   ServedNordad nordad(introspectionSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   ScratchDirectory folder;
   const std::string path = (folder.path / "records.log").string();
   // The second record has no session and no context; the third is of another session, its value a text
   // with a comma, quotes and a backslash.
   writeFile(folder.path / "records.log",
      "{\"ts\":\"2026-01-02T03:04:05.678\",\"pid\":41,\"tid\":\"7f\",\"sev\":\"info\",\"req\":\"3\",\"sess\":\"9\",\"ctx\":{\"user\":\"a\"},"
      "\"k\":\"first\",\"v\":{\"n\":1}}\n"
      "{\"ts\":\"2026-01-02T03:04:06.000\",\"pid\":41,\"tid\":\"7f\",\"sev\":\"warning\",\"req\":\"-\",\"k\":\"second\",\"v\":\"text\"}\n"
      "{\"ts\":\"2026-01-02T03:04:07.125\",\"pid\":42,\"tid\":\"80\",\"sev\":\"error\",\"req\":\"1\",\"sess\":\"10\",\"k\":\"third\","
      "\"v\":{\"s\":\"a,\\\"b\\\"\\\\c\"}}\n");
   EXPECT_EQ(answerOf(nordad.connectionInfo(),
                {"SELECT ts, pid, tid, sev, req, sess, ctx::text, k, v::text FROM norda_log(filename => '" + path + "') ORDER BY ts"}),
      "2026-01-02 03:04:05.678|41|7f|info|3|9|{\"user\":\"a\"}|first|{\"n\":1}\n"
      "2026-01-02 03:04:06|41|7f|warning|-|||second|\"text\"\n"
      "2026-01-02 03:04:07.125|42|80|error|1|10||third|{\"s\":\"a,\\\"b\\\"\\\\c\"}\n");
}

}
}
