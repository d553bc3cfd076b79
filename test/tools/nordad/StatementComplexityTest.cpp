// Wide and deep statements through the server: long select lists, IN lists, AND, OR and || chains and nested
// subqueries answer as PostgreSQL 15 does, or fail with 54001 where their depth exceeds the stack, and the server
// goes on serving. Time limits, a client that went away and shutdown reach statements still being compiled, and a pattern that makes a
// backtracking matcher run for ages answers at once where a linear-time matcher reads it.
#include "DifferentialServers.hpp"
#include "RawSession.hpp"
#include "ServedNordad.hpp"

#include "bench/tpch/SqlClient.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace server::test {
namespace {

using namespace std::chrono_literals;
using norda::tpch::Outcome;
using norda::tpch::SqlConnection;

// Generous: a loaded machine compiles a statement of megabytes slowly.
constexpr auto statementDeadline = 120s;
// Far beyond the statement timeouts set below, far below the compile time of the nested statements.
constexpr auto cancelDeadline = 60s;
// Below the default draining limit (20 s): the short limit given to the server is what ended it.
constexpr auto cancelledExitDeadline = 15s;

std::string describe(const Outcome& outcome) { return outcome.ok() ? "a result" : outcome.error->describe(); }

// The SQL state of an error, empty for a result.
std::string stateOf(const Outcome& outcome) { return outcome.ok() ? "" : outcome.error->state; }

std::string repeated(size_t count, const std::function<std::string(size_t)>& term, const std::string& separator) {
   std::string text;
   for (size_t i = 0; i < count; ++i) {
      if (i) text += separator;
      text += term(i);
   }
   return text;
}

std::string nestedSubqueries(size_t depth) {
   std::string text = "SELECT ";
   for (size_t i = 0; i < depth; ++i) text += "(SELECT ";
   text += "1";
   text.append(depth, ')');
   return text;
}

std::string number(size_t i) { return std::to_string(i); }

// Whether the statement's 57014 came from the server's statement_timeout, not from the client's own deadline.
bool endedByStatementTimeout(const Outcome& outcome) {
   return !outcome.ok() && outcome.error->state == "57014" &&
      outcome.error->message.find("statement timeout") != std::string::npos;
}

// What a shape answers: PostgreSQL's answer; a single value, where PostgreSQL takes minutes (its planner is
// quadratic in the length of an OR chain) and the test computes the value itself; or nordad's SQL state, for
// depths beyond its stack.
struct Expected {
   enum class Kind { AsPostgres, Value, State } kind;
   std::string text;
};
const Expected asPostgres{Expected::Kind::AsPostgres, ""};
Expected value(std::string text) { return {Expected::Kind::Value, std::move(text)}; }
Expected state(std::string text) { return {Expected::Kind::State, std::move(text)}; }

struct ShapeCase {
   const char* shape;
   size_t size;
   std::function<std::string(size_t)> statement;
   Expected expected;
};

TEST(StatementComplexity, WideAndDeepStatementsAnswerOrFailCleanlyAndTheServerGoesOn) {
   DifferentialServers servers({"CREATE TABLE t (a integer)", "INSERT INTO t SELECT i FROM generate_series(1, 1000) AS i"});
   ASSERT_TRUE(servers.failure().empty()) << servers.failure();
   const std::vector<ShapeCase> cases = {
      {"select list of constants", 300000, [](size_t n) { return "SELECT " + repeated(n, [](size_t) { return "1"; }, ","); }, asPostgres},
      {"IN list of constants over a table", 300000,
       [](size_t n) { return "SELECT count(*) FROM t WHERE a IN (" + repeated(n, number, ",") + ")"; }, asPostgres},
      {"IN list of constants without table", 1000000,
       [](size_t n) { return "SELECT 1 WHERE 999999 IN (" + repeated(n, number, ",") + ")"; }, asPostgres},
      // Out of order, each value many times, matching half the rows: the list is sorted, reduced and searched.
      {"IN list of repeated constants out of order over a table", 1000000,
       [](size_t n) { return "SELECT count(*), sum(a) FROM t WHERE a IN (" + repeated(n, [n](size_t i) { return number((n - i) * 7919 % 1000 * 2); }, ",") + ")"; },
       asPostgres},
      {"NOT IN list of repeated constants with a NULL over a table", 300000,
       [](size_t n) { return "SELECT count(*) FROM t WHERE a NOT IN (" + repeated(n, [](size_t i) { return i == 7 ? std::string("NULL") : number(i * 31 % 1500); }, ",") + ")"; },
       asPostgres},
      {"NOT IN list of repeated constants over a table", 300000,
       [](size_t n) { return "SELECT count(*), min(a), max(a) FROM t WHERE a NOT IN (" + repeated(n, [](size_t i) { return number(i * 31 % 1500 + 20); }, ",") + ")"; },
       asPostgres},
      // Integers beside numerics with and without fractions, bigints, strings and NULLs, each many times over.
      {"IN list of repeated mixed literals with NULLs over a table", 300000,
       [](size_t n) {
          return "SELECT count(*), sum(a) FROM t WHERE a IN (" + repeated(n, [](size_t i) {
             const std::string v = number(i * 37 % 1200);
             switch (i % 6) {
                case 0: return v;
                case 1: return v + ".0";
                case 2: return v + ".5";
                case 3: return v + "::bigint";
                case 4: return "'" + v + "'";
                default: return i % 12 == 5 ? std::string("NULL") : v;
             }
          }, ",") + ")";
       },
       asPostgres},
      {"NOT IN list of repeated mixed literals with NULLs over a table", 300000,
       [](size_t n) {
          return "SELECT count(*) FROM t WHERE a NOT IN (" + repeated(n, [](size_t i) {
             const std::string v = number(i * 37 % 1200);
             return i == 11 ? std::string("NULL") : i % 3 == 0 ? v + ".0" : i % 3 == 1 ? "'" + v + "'" : v;
          }, ",") + ") OR a > 990";
       },
       asPostgres},
      {"IN list of text constants over a table", 300000,
       [](size_t n) { return "SELECT count(*) FROM t WHERE a::text IN (" + repeated(n, [](size_t i) { return "'" + number(i * 13 % 5000) + "'"; }, ",") + ")"; },
       asPostgres},
      {"OR chain over a table", 100000,
       // Every a of 1 to 1000 is one of the constants.
       [](size_t n) { return "SELECT count(*) FROM t WHERE " + repeated(n, [](size_t i) { return "a = " + number(i); }, " OR "); }, value("1000")},
      {"AND chain over a table", 100000,
       // No a of 1 to 1000 differs from every constant.
       [](size_t n) { return "SELECT count(*) FROM t WHERE " + repeated(n, [](size_t i) { return "a <> " + number(i); }, " AND "); }, value("0")},
      {"OR chain of constants", 100000,
       // The last term is true.
       [](size_t n) { return "SELECT " + repeated(n, [](size_t i) { return number(i) + " = 99999"; }, " OR "); }, value("t")},
      {"|| chain", 100000, [](size_t n) { return "SELECT length(" + repeated(n, [](size_t) { return "'x'"; }, " || ") + ")"; }, state("54001")},
      {"|| chain over a table", 100000,
       [](size_t n) { return "SELECT length(" + repeated(n, [](size_t) { return "a::text"; }, " || ") + ") FROM t"; }, state("54001")},
      {"nested subqueries", 10000, nestedSubqueries, state("54001")},
      {"ARRAY constructor of constants", 300000,
       [](size_t n) { return "SELECT cardinality(ARRAY[" + repeated(n, number, ",") + "])"; }, state("54001")},
   };
   for (const ShapeCase& shape : cases) {
      SCOPED_TRACE(std::string(shape.shape) + " of " + std::to_string(shape.size));
      const std::string statement = shape.statement(shape.size);
      switch (shape.expected.kind) {
         case Expected::Kind::AsPostgres: {
            auto [expected, answer] = servers.answersOf(statement);
            ASSERT_EQ(stateOf(answer), stateOf(expected)) << describe(answer) << " where PostgreSQL answers " << describe(expected);
            if (expected.ok()) {
               EXPECT_EQ(answer.result->rows, expected.result->rows);
            }
            break;
         }
         case Expected::Kind::Value: {
            Outcome answer = servers.runOnNordad(statement);
            ASSERT_TRUE(answer.ok()) << describe(answer);
            EXPECT_EQ(answer.result->rows, (std::vector<norda::tpch::QueryResult::Row>{{shape.expected.text}}));
            break;
         }
         case Expected::Kind::State: {
            Outcome answer = servers.runOnNordad(statement);
            EXPECT_EQ(stateOf(answer), shape.expected.text) << describe(answer);
            break;
         }
      }
      Outcome after = servers.runOnNordad("SELECT 1");
      ASSERT_TRUE(after.ok()) << describe(after);
      EXPECT_EQ(after.result->rows, (std::vector<norda::tpch::QueryResult::Row>{{"1"}}));
   }
}

// A join of many tables, each joined with the first.
std::string manyTableJoin(size_t tables) {
   return "SELECT count(*) FROM " + repeated(tables, [](size_t i) { return "t t" + number(i); }, ", ") + " WHERE " +
      repeated(tables - 1, [](size_t i) { return "t" + number(i + 1) + ".a = t0.a"; }, " AND ");
}

TEST(StatementComplexity, StatementTimeoutEndsAStatementStillCompiling) {
   ServedNordad server;
   ASSERT_TRUE(server.ready()) << server.failure();
   SqlConnection connection(server.connectionInfo());
   ASSERT_TRUE(connection.run("CREATE TABLE t (a integer)", cancelDeadline).ok());
   ASSERT_TRUE(connection.run("SET statement_timeout = '2s'", cancelDeadline).ok());
   // Each compiles for far longer than the limit: the analysis and optimization of the subqueries, the search
   // for a join order.
   for (const std::string& statement : {nestedSubqueries(2000), manyTableJoin(200)}) {
      SCOPED_TRACE(statement.substr(0, 60));
      Outcome compiling = connection.run(statement, cancelDeadline);
      EXPECT_TRUE(endedByStatementTimeout(compiling)) << describe(compiling);
      Outcome after = connection.run("SELECT 1", cancelDeadline);
      ASSERT_TRUE(after.ok()) << describe(after);
   }
}

// Waits until the server shows a connection whose statement starts with the prefix: one being compiled is not
// shown as active yet, but its connection, new to the server, has no other statement to show.
bool waitUntilReceived(const ServedNordad& server, const std::string& prefix) {
   SqlConnection watcher(server.connectionInfo());
   const std::string probe = "SELECT count(*) FROM pg_stat_activity WHERE current_query LIKE '" + prefix + "%'";
   for (auto deadline = std::chrono::steady_clock::now() + cancelDeadline; std::chrono::steady_clock::now() < deadline;) {
      Outcome seen = watcher.run(probe, cancelDeadline);
      if (seen.ok() && !seen.result->rows.empty() && seen.result->rows[0][0] != "0") return true;
      std::this_thread::sleep_for(10ms);
   }
   return false;
}

TEST(StatementComplexity, AStatementStillCompilingEndsWhenItsClientHasGone) {
   ServedNordad server;
   ASSERT_TRUE(server.ready()) << server.failure();
   {
      RawSession session(server.listeningPort(), "harness", server.databasePath());
      ASSERT_TRUE(session.ready);
      ASSERT_TRUE(session.client.send(frontend('Q', nestedSubqueries(2000) + std::string(1, '\0'))));
      ASSERT_TRUE(waitUntilReceived(server, "SELECT (SELECT"));
   }
   // The server finds the socket closed when its periodic check writes to it, and ends the connection once
   // the statement stops: long before compiling would end.
   SqlConnection watcher(server.connectionInfo());
   bool ended = false;
   for (auto deadline = std::chrono::steady_clock::now() + cancelDeadline; !ended && std::chrono::steady_clock::now() < deadline;) {
      Outcome seen = watcher.run("SELECT count(*) FROM pg_stat_activity WHERE current_query LIKE 'SELECT (SELECT%'", cancelDeadline);
      ASSERT_TRUE(seen.ok()) << describe(seen);
      ended = seen.result->rows[0][0] == "0";
      if (!ended) std::this_thread::sleep_for(100ms);
   }
   EXPECT_TRUE(ended);
}

TEST(StatementComplexity, TheDrainingLimitEndsAStatementStillCompiling) {
   ServedNordad server({"--shutdown-draining-period-limit=300ms"});
   ASSERT_TRUE(server.ready()) << server.failure();
   SqlConnection busy(server.connectionInfo());
   Outcome running;
   std::thread query([&] { running = busy.run(nestedSubqueries(2000), statementDeadline); });
   bool received = waitUntilReceived(server, "SELECT (SELECT");
   std::optional<int> status = server.stop(SIGTERM, cancelledExitDeadline);
   if (!status) server.kill();
   query.join();
   ASSERT_TRUE(received) << "the statement never came\n" << server.output();
   ASSERT_TRUE(status.has_value()) << "the server did not end\n" << server.output();
   EXPECT_EQ(*status, 0) << server.output();
   EXPECT_FALSE(running.ok());
}

TEST(StatementComplexity, PatternsThatMakeABacktrackerRunForAgesAnswerAsPostgresDoes) {
   DifferentialServers servers({"CREATE TABLE s (v text)", "INSERT INTO s VALUES ('" + std::string(43, 'a') + "!'), ('aaaa'), (''), (NULL)"});
   ASSERT_TRUE(servers.failure().empty()) << servers.failure();
   // The limit a backtracking match of these runs into: they answer long before it.
   servers.runOnBoth("SET statement_timeout = '30s'");
   servers.expectSameAnswers({
      "SELECT '" + std::string(43, 'a') + "!' ~ '^(a+)+$'",
      "SELECT v, v ~ '^(a+)+$', v ~ '(a|aa)+!$', v ~* '^(A*)*B', v !~ '^(a|a?)+$' FROM s ORDER BY v",
      "SELECT v, regexp_like(v, '^(a+)+$'), regexp_like(v, '^(A+)+!$', 'i') FROM s ORDER BY v",
   });
}

TEST(StatementComplexity, StatementTimeoutEndsABacktrackingMatchOfAPatternOnlyTheBacktrackerReads) {
   ServedNordad server;
   ASSERT_TRUE(server.ready()) << server.failure();
   SqlConnection connection(server.connectionInfo());
   ASSERT_TRUE(connection.run("SET statement_timeout = '1s'", cancelDeadline).ok());
   // The back reference needs the backtracking matcher.
   Outcome match = connection.run("SELECT '" + std::string(44, 'a') + "!' ~ '^(a+)+\\1$'", cancelDeadline);
   EXPECT_TRUE(endedByStatementTimeout(match)) << describe(match);
   Outcome after = connection.run("SELECT 1", cancelDeadline);
   EXPECT_TRUE(after.ok()) << describe(after);
}

}
}
