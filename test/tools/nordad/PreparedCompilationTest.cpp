// A prepared statement through the client library is compiled once: its Binds and Executes (and the SQL
// EXECUTEs of a PREPARE) with new values, NULLs among them, compile nothing more (the "compilation-mode"
// record each code generation writes), while a change of a table it reads compiles it once again
// ("prep-stmt-recompiled") and its later executions run the new code; a new search path that resolves
// its names as before keeps it.
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/StartupClient.hpp"

#include "test/infra/util/LogTestSupport.hpp"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace server::test {
namespace {

// A result as a line: every row's values joined by '|', NULL as "-", rows joined by ';'; the command tag of a
// result without rows; or the error's SQL state.
std::string textOf(const PgResult& answer) {
   if (answer.status() != PGRES_TUPLES_OK && answer.status() != PGRES_COMMAND_OK) return "error " + answer.sqlstate();
   std::string rows;
   for (int r = 0; r < PQntuples(answer.result); ++r) {
      if (r) rows += ';';
      for (int c = 0; c < PQnfields(answer.result); ++c) {
         if (c) rows += '|';
         rows += PQgetisnull(answer.result, r, c) ? "-" : PQgetvalue(answer.result, r, c);
      }
   }
   return rows.empty() ? PQcmdStatus(answer.result) : rows;
}

class PreparedCompilation : public testing::Test {
   protected:
   void SetUp() override {
      ASSERT_TRUE(server.listening);
      server.authenticator.setUsers(testUsers());
   }

   std::string connection() const {
      return "host=127.0.0.1 port=" + std::to_string(server.port) + " user=trusty dbname=trusty sslmode=disable connect_timeout=30";
   }

   // A connection of the test's session, with the table made and filled by the statements.
   std::unique_ptr<PgConnection> connectWith(const std::vector<std::string>& statements) {
      auto pg = std::make_unique<PgConnection>(connection());
      EXPECT_EQ(PQstatus(pg->connection), CONNECTION_OK) << PQerrorMessage(pg->connection);
      for (const std::string& statement : statements) EXPECT_NE(run(pg->connection, statement).substr(0, 5), "error") << statement;
      return pg;
   }

   static std::string run(PGconn* connection, const std::string& text) { return textOf(PgResult(PQexec(connection, text.c_str()))); }

   static std::string execute(PGconn* connection, const char* name, const std::vector<std::optional<std::string>>& values) {
      std::vector<const char*> pointers;
      for (const auto& value : values) pointers.push_back(value ? value->c_str() : nullptr);
      return textOf(PgResult(PQexecPrepared(connection, name, static_cast<int>(pointers.size()), pointers.data(), nullptr, nullptr, 0)));
   }

   LiveServer server;
};

TEST_F(PreparedCompilation, BindsWithNewValuesCompileNothing) {
   norda::test::LogCapture capture;
   std::unique_ptr<PgConnection> session =
      connectWith({"CREATE TEMP TABLE p (a integer, s text)", "INSERT INTO p VALUES (1, 'one'), (2, 'a text longer than twelve bytes'), (3, NULL)"});
   PgConnection& pg = *session;
   ASSERT_EQ(PgResult(PQprepare(pg.connection, "find", "SELECT a, s, $2::text FROM p WHERE a >= $1 ORDER BY a", 0, nullptr)).status(),
      PGRES_COMMAND_OK);
   ASSERT_EQ(PgResult(PQprepare(pg.connection, "put", "INSERT INTO p VALUES ($1, $2)", 0, nullptr)).status(), PGRES_COMMAND_OK);
   size_t compiled = capture.records("compilation-mode").size();
   struct Case {
      const char* statement;
      std::vector<std::optional<std::string>> values;
      std::string expected;
   };
   const Case cases[] = {
      {"find", {"3", "x"}, "3|-|x"},
      {"find", {"2", std::nullopt}, "2|a text longer than twelve bytes|-;3|-|-"},
      {"find", {std::nullopt, "y"}, "SELECT 0"},
      {"find", {"4", "z"}, "SELECT 0"},
      {"put", {"4", "four and more than twelve"}, "INSERT 0 1"},
      {"put", {std::nullopt, std::nullopt}, "INSERT 0 1"},
      {"find", {"4", "a value the row carries along"}, "4|four and more than twelve|a value the row carries along"},
      {"find", {"x", "z"}, "error 22P02"},
      {"find", {"1", "z"}, "1|one|z;2|a text longer than twelve bytes|z;3|-|z;4|four and more than twelve|z"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.statement + std::string(" ") + c.expected);
      EXPECT_EQ(execute(pg.connection, c.statement, c.values), c.expected);
   }
   EXPECT_EQ(capture.records("compilation-mode").size(), compiled);
   EXPECT_TRUE(capture.records("prep-stmt-recompiled").empty());
}

// A numeric value stored into a numeric column takes the column's places whatever places it has itself, so its Bind
// or EXECUTE compiles nothing, as an INSERT or UPDATE of a driver's decimal values does not.
TEST_F(PreparedCompilation, NumericsStoredIntoNumericColumnsCompileNothing) {
   norda::test::LogCapture capture;
   std::unique_ptr<PgConnection> session = connectWith({"CREATE TEMP TABLE m (k integer, n numeric(10,2))"});
   PgConnection& pg = *session;
   ASSERT_EQ(PgResult(PQprepare(pg.connection, "put", "INSERT INTO m VALUES ($1, $2)", 0, nullptr)).status(), PGRES_COMMAND_OK);
   ASSERT_EQ(PgResult(PQprepare(pg.connection, "set", "UPDATE m SET n = $1 WHERE k = $2", 0, nullptr)).status(), PGRES_COMMAND_OK);
   ASSERT_EQ(PgResult(PQprepare(pg.connection, "all", "SELECT k, n FROM m ORDER BY k", 0, nullptr)).status(), PGRES_COMMAND_OK);
   size_t compiled = capture.records("compilation-mode").size();
   struct Case {
      const char* statement;
      std::vector<std::optional<std::string>> values;
      std::string expected;
   };
   const Case cases[] = {
      {"put", {"1", "3"}, "INSERT 0 1"},
      {"put", {"2", "0.5"}, "INSERT 0 1"},
      {"put", {"3", "1.25"}, "INSERT 0 1"},
      {"put", {"4", "2.000"}, "INSERT 0 1"},
      {"set", {"7", "1"}, "UPDATE 1"},
      {"set", {"-0.125", "2"}, "UPDATE 1"},
      {"all", {}, "1|7.00;2|-0.13;3|1.25;4|2.00"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.statement + std::string(" ") + c.expected);
      EXPECT_EQ(execute(pg.connection, c.statement, c.values), c.expected);
   }
   ASSERT_EQ(run(pg.connection, "PREPARE keep AS INSERT INTO m VALUES ($1, $2)"), "PREPARE");
   compiled = capture.records("compilation-mode").size();
   EXPECT_EQ(run(pg.connection, "EXECUTE keep(5, 3)"), "INSERT 0 1");
   EXPECT_EQ(run(pg.connection, "EXECUTE keep(6, 0.5)"), "INSERT 0 1");
   EXPECT_EQ(capture.records("compilation-mode").size(), compiled);
   EXPECT_EQ(run(pg.connection, "SELECT n FROM m WHERE k > 4 ORDER BY k"), "3.00;0.50");
}

// The SQL form: each EXECUTE's arguments reach the code PREPARE compiled.
TEST_F(PreparedCompilation, SqlExecutesWithNewValuesCompileNothing) {
   norda::test::LogCapture capture;
   std::unique_ptr<PgConnection> session = connectWith({"CREATE TEMP TABLE q (a integer, s text)", "INSERT INTO q VALUES (1, 'one'), (2, NULL)",
      "PREPARE pick(integer, text) AS SELECT a, coalesce(s, $2) FROM q WHERE a <= $1 ORDER BY a",
      "PREPARE add(integer, text) AS INSERT INTO q VALUES ($1, $2)"});
   PgConnection& pg = *session;
   size_t compiled = capture.records("compilation-mode").size();
   const std::pair<const char*, const char*> cases[] = {
      {"EXECUTE pick(1, 'x')", "1|one"},
      {"EXECUTE pick(2, 'a text longer than twelve bytes')", "1|one;2|a text longer than twelve bytes"},
      {"EXECUTE pick(NULL, 'x')", "SELECT 0"},
      {"EXECUTE pick(2, NULL)", "1|one;2|-"},
      {"EXECUTE add(3, 'three')", "INSERT 0 1"},
      {"EXECUTE add('4', NULL)", "INSERT 0 1"},
      {"EXECUTE pick(9, '-')", "1|one;2|-;3|three;4|-"},
      {"EXECUTE pick('x', '-')", "error 22P02"},
      {"EXECUTE pick(1)", "error 42601"},
   };
   for (const auto& [statement, expected] : cases) EXPECT_EQ(run(pg.connection, statement), expected) << statement;
   EXPECT_EQ(capture.records("compilation-mode").size(), compiled);
}

TEST_F(PreparedCompilation, AChangedTableCompilesTheStatementOnceAgain) {
   norda::test::LogCapture capture;
   std::unique_ptr<PgConnection> session = connectWith({"CREATE TEMP TABLE r (a integer)", "INSERT INTO r VALUES (1), (2)"});
   PgConnection& pg = *session;
   ASSERT_EQ(PgResult(PQprepare(pg.connection, "everything", "SELECT a FROM r WHERE a <= $1 ORDER BY a", 0, nullptr)).status(),
      PGRES_COMMAND_OK);
   EXPECT_EQ(execute(pg.connection, "everything", {"2"}), "1;2");
   ASSERT_EQ(run(pg.connection, "ALTER TABLE r ADD COLUMN b text"), "ALTER TABLE");
   ASSERT_EQ(run(pg.connection, "INSERT INTO r VALUES (3, 'new')"), "INSERT 0 1");
   EXPECT_EQ(execute(pg.connection, "everything", {"3"}), "1;2;3");
   size_t compiled = capture.records("compilation-mode").size();
   EXPECT_EQ(execute(pg.connection, "everything", {"1"}), "1");
   EXPECT_EQ(execute(pg.connection, "everything", {std::nullopt}), "SELECT 0");
   EXPECT_EQ(capture.records("compilation-mode").size(), compiled);
   auto recompiled = capture.records("prep-stmt-recompiled");
   ASSERT_EQ(recompiled.size(), 1u);
   EXPECT_NE(recompiled[0]->findChild("v").findChild("statement-id").readInt(), 0);
}

// A statement whose rows would take another shape after a change of its table is refused while they would, whether
// it was compiled once or is compiled with each Bind's values (a LIMIT's), as its row description stays the one
// its clients were given; a statement whose rows keep their shape runs on.
TEST_F(PreparedCompilation, AStatementWhoseRowsWouldChangeTheirShapeIsRefused) {
   std::unique_ptr<PgConnection> session = connectWith({"CREATE TEMP TABLE g (a integer, s text)", "INSERT INTO g VALUES (1, 'one'), (2, 'two')"});
   PgConnection& pg = *session;
   const std::pair<const char*, const char*> statements[] = {{"every", "SELECT * FROM g WHERE a <= $1 ORDER BY a"},
                                                            {"first", "SELECT * FROM g ORDER BY a LIMIT $1"},
                                                            {"column", "SELECT s FROM g WHERE a <= $1 ORDER BY a"}};
   for (const auto& [name, text] : statements) {
      ASSERT_EQ(PgResult(PQprepare(pg.connection, name, text, 0, nullptr)).status(), PGRES_COMMAND_OK) << text;
   }
   struct Case {
      const char* change;  // run before the executions; null for none
      std::string every, first, column;
   };
   const Case cases[] = {
      {nullptr, "1|one", "1|one", "one"},
      {"ALTER TABLE g ADD COLUMN n integer", "error 0A000", "error 0A000", "one"},
      {nullptr, "error 0A000", "error 0A000", "one"},
      {"ALTER TABLE g DROP COLUMN n", "1|one", "1|one", "one"},
   };
   for (const Case& c : cases) {
      if (c.change) {
         ASSERT_EQ(run(pg.connection, c.change), "ALTER TABLE");
      }
      SCOPED_TRACE(c.change ? c.change : "unchanged");
      EXPECT_EQ(execute(pg.connection, "every", {"1"}), c.every);
      EXPECT_EQ(execute(pg.connection, "first", {"1"}), c.first);
      EXPECT_EQ(execute(pg.connection, "column", {"1"}), c.column);
   }
}

// A new search path makes the statement be analysed again; where that gives the plan it has, it is kept:
// nothing is generated and nothing is recompiled.
TEST_F(PreparedCompilation, ASearchPathThatResolvesTheSameNamesKeepsTheStatement) {
   norda::test::LogCapture capture;
   std::unique_ptr<PgConnection> session = connectWith({"CREATE TEMP TABLE k (a integer)", "INSERT INTO k VALUES (1), (2)"});
   PgConnection& pg = *session;
   ASSERT_EQ(PgResult(PQprepare(pg.connection, "some", "SELECT a FROM k WHERE a <= $1 ORDER BY a", 0, nullptr)).status(), PGRES_COMMAND_OK);
   EXPECT_EQ(execute(pg.connection, "some", {"1"}), "1");
   size_t compiled = capture.records("compilation-mode").size();
   ASSERT_EQ(run(pg.connection, "SET search_path = public, pg_catalog"), "SET");
   EXPECT_EQ(execute(pg.connection, "some", {"2"}), "1;2");
   EXPECT_EQ(execute(pg.connection, "some", {"0"}), "SELECT 0");
   EXPECT_EQ(capture.records("compilation-mode").size(), compiled);
   EXPECT_TRUE(capture.records("prep-stmt-recompiled").empty());
}

}
}
