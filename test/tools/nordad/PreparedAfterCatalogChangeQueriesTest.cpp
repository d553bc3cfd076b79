// Prepared statements run again after the objects they name changed, on nordad and PostgreSQL 15 through the
// client library: SQL PREPARE and EXECUTE, and the extended protocol's named statements. A dropped table or
// column is reported as missing (42P01, 42703) on every execution, a table made again under the name, a column
// added, or a renamed column named again is found by the next execution, a row shape that would change is
// refused (0A000), and the parameter types stay those the statement was prepared with. A prepared catalog change
// (DROP, ALTER, TRUNCATE through the protocol) acts on what its names denote when it runs. Changes made by
// another session count as the session's own. A query text a session runs again, which finds its plan without
// being analysed again, resolves its names anew once a table that takes the name's place appears or goes (in
// another schema of the search path, as a temporary table, made by another session), and reads rows changed since.
// A text parsed again into the unnamed statement, as drivers do for every execution, answers as a new statement:
// after catalog changes in the session or elsewhere, after rows changed elsewhere (NULLs where there were none,
// a table emptied), with other declared parameter types, in a failed block.
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace server::test {
namespace {

// One step of a session: a simple query, the protocol's Parse (prepare) or Bind and Execute (run) of the
// statement named "s", a Parse, Bind and Execute of the unnamed statement with the declared parameter types,
// or a simple query of another session (elsewhere), which commits before the next step.
struct Step {
   // The kind alone decides which libpq call answersOf makes and on which of its two connections.
   // Elsewhere uses the second connection and the others use the first. Kind and text come first
   // in the struct because the helpers below fill it by position, so a new member belongs at the
   // end with a default.
   enum Kind { Query, Prepare, Run, Unnamed, Elsewhere } kind;
   std::string text;  // the query or the prepared text; unused for Run
   // Element 0 is the value of $1, element 1 that of $2. An empty optional is sent as SQL NULL,
   // while an empty string stays a value of length zero. Only Run and Unnamed steps read this.
   std::vector<std::optional<std::string>> values = {};
   // Type OIDs for an Unnamed step. When left empty, the server infers each parameter type. When
   // filled, it needs one entry for each value, since libpq reads as many types as it is told
   // there are values.
   std::vector<Oid> types = {};
};

// SQL-level PREPARE, EXECUTE, SET and transaction commands are sent through this helper too, as
// plain query text on the first connection.
Step query(std::string text) { return {Step::Query, std::move(text)}; }
Step prepare(std::string text) { return {Step::Prepare, std::move(text)}; }
// Carries no text because it runs whatever the case's Prepare step stored under "s". For example,
// run({"1"}) binds the text 1 to $1, run() binds nothing, and the statement must take as many
// values as are given.
Step run(std::vector<std::optional<std::string>> values = {}) { return {Step::Run, {}, std::move(values)}; }
// Unlike run, this sends the whole text each time, so the server parses it anew at every step.
// Repeating the same text in a case therefore checks that a plan found again by its text does not
// bring back an outdated answer, as when d23 is dropped and made again with a bigint and an
// integer column.
Step unnamed(std::string text, std::vector<std::optional<std::string>> values = {}, std::vector<Oid> types = {}) {
   return {Step::Unnamed, std::move(text), std::move(values), std::move(types)};
}
// The other session has its own search path and its own temporary tables. A SET in the first
// session does not reach it, which is why the cases write s19.d19 in full here, while a plain d24
// still means the table in public.
Step elsewhere(std::string text) { return {Step::Elsewhere, std::move(text)}; }

// Every step yields exactly one answer, so answer 5 in a failure message is steps[5], counting
// from zero. Prepared names such as p1 and "s" live only as long as the case's connections, but
// tables and schemas stay on the shared servers after the case ends.
struct Case {
   // Becomes the last part of the test's name, so it has to be unique in the list and made of
   // letters, digits or underscores, as GoogleTest requires.
   const char* name;
   std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it, the
// struct would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The error's SQL state, or the command tag and every row.
std::string describe(const PgResult& answer) {
   // Rows and row-less commands have different success statuses, and both are accepted. Anything
   // else is reduced to its SQL state, so the wording of messages is not compared between the
   // servers. A SELECT from a dropped table gives "error 42P01", and asNordadStates relies on
   // exactly this spelling.
   if (answer.status() != PGRES_TUPLES_OK && answer.status() != PGRES_COMMAND_OK) return "error " + answer.sqlstate();
   // The tag already tells part of the result, such as "SELECT 2" or "INSERT 0 1". An SQL EXECUTE
   // carries the tag of the statement it ran, and a successful PQprepare has an empty tag, so its
   // answer is an empty string. The first EXECUTE p1(1) reads "SELECT 2 : 1 | one ; 2 | two".
   std::string line = PQcmdStatus(answer.result);
   // Rows are taken in the order the server sent them, so a query that returns several rows needs
   // an ORDER BY to compare equal. With no rows the line is the tag alone, as in "SELECT 0".
   // Column names and types are not written: an integer 5 and a bigint 5 look the same here.
   for (int r = 0; r < PQntuples(answer.result); ++r) {
      line += r ? " ; " : " : ";
      for (int c = 0; c < PQnfields(answer.result); ++c) {
         if (c) line += " | ";
         // The null test must come first, because PQgetvalue returns an empty string for a NULL
         // and the two could not be told apart afterwards.
         line += PQgetisnull(answer.result, r, c) ? "NULL" : PQgetvalue(answer.result, r, c);
      }
   }
   return line;
}

// Every answer of the case's steps in two sessions of the server.
std::vector<std::string> answersOf(const std::string& connectionInfo, const Case& c) {
   // New connections for each case and server mean that settings, prepared statements and
   // temporary tables start out empty. The timeout is appended as a keyword and value pair, so the
   // connection string has to be in that form and not a URI. It limits connecting only, not the
   // running of a query.
   PgConnection pg(connectionInfo + " connect_timeout=30");
   // Opened before the first step and kept to the end, so changes made here reach the first
   // session from a connection that existed all along.
   PgConnection other(connectionInfo + " connect_timeout=30");
   for (PGconn* connection : {pg.connection, other.connection}) {
      // Both connections are checked before any step runs. If one server cannot be reached, the
      // single line returned here differs in number from the other server's answers, and the size
      // check of the test fails with the message in view.
      if (PQstatus(connection) != CONNECTION_OK) return {std::string("cannot connect: ") + PQerrorMessage(connection)};
      // libpq prints notices and warnings to stderr by default. This empty function drops them, so
      // they are neither shown nor compared.
      PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
   }
   std::vector<std::string> answers;
   // An error is an answer like any other and does not end the case. In
   // UnnamedStatementInAFailedBlock the division by zero aborts the block, PostgreSQL then answers
   // 25P02 to the count, and after the ROLLBACK the count is 1 again. Each call waits for its
   // result, so the steps of the two sessions never overlap.
   for (const Step& step : c.steps) {
      switch (step.kind) {
         // PQexec returns only the last result of a text that holds several statements, so each
         // statement gets a step of its own. Statements prepared through the protocol and by SQL
         // share one set of names in a session, which is how EXECUTE s in SqlExecuteOfProtocolDdl
         // reaches the statement made by a Prepare step.
         case Step::Query: answers.push_back(describe(PgResult(PQexec(pg.connection, step.text.c_str())))); break;
         // Outside a block the statement commits before PQexec returns. The first session must not
         // hold a conflicting lock at this point: a DROP TABLE here while that session has an open
         // block using the table would wait for a COMMIT or ROLLBACK that can never come, since
         // this thread is the one waiting.
         case Step::Elsewhere: answers.push_back(describe(PgResult(PQexec(other.connection, step.text.c_str())))); break;
         // No types are declared, so the server settles them now from the catalog as it stands. In
         // ParameterTypesStayThoseOfThePrepare, $1 is compared with an integer column and becomes
         // an integer, and stays one after d9 is remade with a bigint or text column. A second
         // Prepare step in one case would find the name "s" taken, which PostgreSQL answers with
         // 42P05.
         case Step::Prepare: answers.push_back(describe(PgResult(PQprepare(pg.connection, "s", step.text.c_str(), 0, nullptr)))); break;
         case Step::Run:
         case Step::Unnamed: {
            std::vector<const char*> values;
            // The pointers refer to strings owned by the step, which outlives the call. Iterating
            // by reference matters here: a copy would be destroyed at the end of each round and
            // leave its pointer dangling. A null pointer is libpq's way to send SQL NULL.
            for (const auto& value : step.values) values.push_back(value ? value->c_str() : nullptr);
            int count = static_cast<int>(values.size());
            // The null lengths and formats mean that all values go as zero-terminated text, and
            // the final 0 asks for text results. PQexecPrepared sends a Bind and Execute for "s";
            // PQexecParams puts a Parse of the unnamed statement before them. A null type list
            // leaves the types to the server. UnnamedStatementWithOtherDeclaredTypes sends one
            // text with different type lists, so the answer has to follow the declared type and
            // not the text alone.
            answers.push_back(describe(PgResult(step.kind == Step::Run
                  ? PQexecPrepared(pg.connection, "s", count, values.data(), nullptr, nullptr, 0)
                  : PQexecParams(pg.connection, step.text.c_str(), count, step.types.empty() ? nullptr : step.types.data(),
                       values.data(), nullptr, nullptr, 0))));
            break;
         }
      }
   }
   return answers;
}

// Settings handed to SharedDifferentialServers as a template argument. The members are read by
// name there, so they keep these names.
struct PreparedAfterCatalogChangeSchema {
   // Left empty because each case creates its tables in its own first steps, and dropping and
   // remaking them is what is tested.
   static inline const std::vector<std::string> schema = {};
   // ViewDroppedAndMadeAgain is the case that runs CREATE VIEW.
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-view-creation=true",
                                                                     "--experimental-persisted-view-creation=true"};
};

// The semantic analysis reports a column it cannot resolve and operands no operator takes with 42601, for prepared
// statements as for any other: where PostgreSQL answers 42703 or 42883, nordad may answer 42601.
std::string asNordadStates(std::string answer) {
   // Applied to PostgreSQL's answer only, and only to these two states. When d6 has its column b
   // renamed to bb, EXECUTE p6 answers 42703 on PostgreSQL and 42601 is accepted from nordad. A
   // missing table, 42P01, and a refused row shape, 0A000, pass through unchanged and must match
   // exactly.
   if (answer == "error 42703" || answer == "error 42883") return "error 42601";
   return answer;
}

// The base class supplies the two servers, postgres and nordad, and WithParamInterface supplies
// the case through GetParam.
class PreparedAfterCatalogChangeQueries : public SharedDifferentialServers<PreparedAfterCatalogChangeSchema>,
                                          public testing::WithParamInterface<Case> {};

TEST_P(PreparedAfterCatalogChangeQueries, AnswerAsPostgresql) {
   const Case& c = GetParam();
   // PostgreSQL's answers are the expectation and are gathered live, so a new case or step needs
   // no expected text written down. The whole case runs on one server and then from the start on
   // the other.
   std::vector<std::string> expected = answersOf(postgres->connectionInfo(), c);
   std::vector<std::string> answered = answersOf(nordad->connectionInfo(), c);
   // This has to stop the test, not merely record a failure, because the loop below indexes both
   // lists up to the size of the expected one.
   ASSERT_EQ(answered.size(), expected.size());
   for (size_t i = 0; i < expected.size(); ++i) {
      // Equal answers are accepted before any mapping. Comparing with the mapped state alone would
      // reject nordad for answering 42703 just as PostgreSQL does.
      if (answered[i] != expected[i]) {
         // A failure shows the mapped expectation, so 42601 may stand where PostgreSQL really said
         // 42703. The loop goes on after a difference, and later ones may merely follow from the
         // first, so start with the lowest number. In SqlSelectAfterDropAndRecreate, answer 5 is
         // the first EXECUTE after the DROP.
         EXPECT_EQ(answered[i], asNordadStates(expected[i])) << "answer " << i;
      }
   }
}

// Each case works on tables of its own, so that the cases share the servers.
INSTANTIATE_TEST_SUITE_P(Cases, PreparedAfterCatalogChangeQueries,
   testing::Values(
      Case{"SqlSelectAfterDropAndRecreate",
         {query("CREATE TABLE d1 (a integer, b text)"), query("INSERT INTO d1 VALUES (1, 'one'), (2, 'two')"),
            query("PREPARE p1(integer) AS SELECT a, b FROM d1 WHERE a >= $1 ORDER BY a"), query("EXECUTE p1(1)"),
            query("DROP TABLE d1"), query("EXECUTE p1(1)"), query("EXECUTE p1(2)"),
            query("CREATE TABLE d1 (a integer, b text)"), query("INSERT INTO d1 VALUES (5, 'five')"), query("EXECUTE p1(1)"),
            query("EXECUTE p1(9)")}},
      Case{"ProtocolSelectAfterDropAndRecreate",
         {query("CREATE TABLE d2 (a integer, b text)"), query("INSERT INTO d2 VALUES (1, 'one'), (2, 'two')"),
            prepare("SELECT a, b FROM d2 WHERE a >= $1 ORDER BY a"), run({"1"}), query("DROP TABLE d2"), run({"1"}), run({"2"}),
            query("CREATE TABLE d2 (a integer, b text)"), query("INSERT INTO d2 VALUES (7, 'seven')"), run({"1"}), run({"8"})}},
      Case{"ProtocolSelectAfterRenamedTable",
         {query("CREATE TABLE d3 (a integer)"), query("INSERT INTO d3 VALUES (1)"), prepare("SELECT a FROM d3 ORDER BY a"), run(),
            query("ALTER TABLE d3 RENAME TO d3_old"), run(), query("CREATE TABLE d3 (a integer)"), query("INSERT INTO d3 VALUES (3)"),
            run(), query("DROP TABLE d3_old")}},
      Case{"SqlDataChangesAfterDropAndRecreate",
         {query("CREATE TABLE d4 (a integer, b text)"), query("PREPARE i4(integer, text) AS INSERT INTO d4 VALUES ($1, $2)"),
            query("PREPARE u4(integer) AS UPDATE d4 SET b = b || '!' WHERE a = $1"), query("PREPARE x4(integer) AS DELETE FROM d4 WHERE a = $1"),
            query("EXECUTE i4(1, 'one')"), query("DROP TABLE d4"), query("EXECUTE i4(2, 'two')"), query("EXECUTE u4(1)"),
            query("EXECUTE x4(1)"), query("CREATE TABLE d4 (a integer, b text)"), query("EXECUTE i4(3, 'three')"),
            query("EXECUTE i4(4, 'four')"), query("EXECUTE u4(3)"), query("EXECUTE x4(4)"), query("SELECT a, b FROM d4 ORDER BY a")}},
      Case{"ProtocolDataChangeAfterDropAndRecreate",
         {query("CREATE TABLE d5 (a integer)"), prepare("INSERT INTO d5 VALUES ($1) RETURNING a"), run({"1"}), query("DROP TABLE d5"),
            run({"2"}), query("CREATE TABLE d5 (a integer)"), run({"3"}), query("SELECT a FROM d5 ORDER BY a")}},
      Case{"ColumnsAddedDroppedAndRenamed",
         {query("CREATE TABLE d6 (a integer, b text, c integer)"), query("INSERT INTO d6 VALUES (1, 'one', 10)"),
            query("PREPARE p6 AS SELECT a, b FROM d6 ORDER BY a"), query("EXECUTE p6"), query("ALTER TABLE d6 ADD COLUMN e text"),
            query("EXECUTE p6"), query("ALTER TABLE d6 DROP COLUMN c"), query("EXECUTE p6"), query("ALTER TABLE d6 RENAME COLUMN b TO bb"),
            query("EXECUTE p6"), query("EXECUTE p6"), query("ALTER TABLE d6 RENAME COLUMN bb TO b"), query("EXECUTE p6"),
            query("ALTER TABLE d6 DROP COLUMN b"), query("EXECUTE p6")}},
      Case{"ProtocolInsertAfterColumnChanges",
         {query("CREATE TABLE d7 (a integer, b text)"), prepare("INSERT INTO d7 (a, b) VALUES ($1, $2)"), run({"1", "one"}),
            query("ALTER TABLE d7 ADD COLUMN c integer DEFAULT 5"), run({"2", "two"}), query("ALTER TABLE d7 DROP COLUMN b"),
            run({"3", "three"}), query("ALTER TABLE d7 ADD COLUMN b text"), run({"4", "four"}), query("SELECT a, b, c FROM d7 ORDER BY a")}},
      Case{"ARowShapeThatWouldChangeIsRefused",
         {query("CREATE TABLE d8 (a integer, b text)"), query("INSERT INTO d8 VALUES (1, 'one')"), prepare("SELECT * FROM d8"), run(),
            query("ALTER TABLE d8 ADD COLUMN c integer"), run(), run(), query("ALTER TABLE d8 DROP COLUMN c"), run(),
            query("PREPARE p8 AS SELECT a FROM d8"), query("DROP TABLE d8"), query("CREATE TABLE d8 (a bigint)"),
            query("EXECUTE p8"), run()}},
      Case{"ParameterTypesStayThoseOfThePrepare",
         {query("CREATE TABLE d9 (a integer, b text)"), query("INSERT INTO d9 VALUES (1, 'one')"),
            prepare("SELECT b FROM d9 WHERE a = $1"), run({"1"}), query("DROP TABLE d9"), query("CREATE TABLE d9 (a bigint, b text)"),
            query("INSERT INTO d9 VALUES (1, 'bigint one')"), run({"1"}), run({"x"}), query("DROP TABLE d9"),
            query("CREATE TABLE d9 (a text, b text)"), query("INSERT INTO d9 VALUES ('1', 'text one')"), run({"1"})}},
      Case{"ViewDroppedAndMadeAgain",
         {query("CREATE TABLE d10 (a integer)"), query("INSERT INTO d10 VALUES (1), (2)"), query("CREATE VIEW w10 AS SELECT a FROM d10 WHERE a > 1"),
            prepare("SELECT a FROM w10 ORDER BY a"), run(), query("DROP VIEW w10"), run(),
            query("CREATE VIEW w10 AS SELECT a FROM d10 WHERE a < 2"), run()}},
      Case{"ProtocolDdlRunsAgainAgainstTheCatalog",
         {prepare("CREATE TABLE d11 (a integer)"), run(), run(), query("DROP TABLE d11"), run(), query("SELECT count(*) FROM d11"),
            query("DROP TABLE d11")}},
      Case{"ProtocolDropOfATableMadeAgain",
         {query("CREATE TABLE d12 (a integer)"), prepare("DROP TABLE d12"), run(), run(), run(), query("CREATE TABLE d12 (a integer)"),
            run(), query("SELECT count(*) FROM d12")}},
      Case{"ProtocolAlterOfATableDroppedAndMadeAgain",
         {query("CREATE TABLE d13 (a integer)"), prepare("ALTER TABLE d13 ADD COLUMN c integer"), run(), run(), query("DROP TABLE d13"),
            run(), query("CREATE TABLE d13 (a integer)"), run(), query("SELECT a, c FROM d13")}},
      Case{"ProtocolRenameAndTruncateAfterChanges",
         {query("CREATE TABLE d14 (a integer)"), query("INSERT INTO d14 VALUES (1)"), prepare("ALTER TABLE d14 RENAME COLUMN a TO b"), run(),
            run(), query("ALTER TABLE d14 RENAME COLUMN b TO a"), run(), query("DROP TABLE d14"), query("CREATE TABLE d14 (a integer)"), run(),
            query("SELECT b FROM d14")}},
      Case{"ProtocolTruncateOfATableMadeAgain",
         {query("CREATE TABLE d16 (a integer)"), query("INSERT INTO d16 VALUES (1)"), prepare("TRUNCATE d16"), run(), query("DROP TABLE d16"),
            query("CREATE TABLE d16 (b integer)"), query("INSERT INTO d16 VALUES (2), (3)"), run(), query("SELECT count(*) FROM d16")}},
      Case{"ChangesMadeByAnotherSession",
         {query("CREATE TABLE d17 (a integer)"), query("INSERT INTO d17 VALUES (1)"), prepare("SELECT a FROM d17 WHERE a >= $1 ORDER BY a"),
            run({"0"}), query("PREPARE i17(integer) AS INSERT INTO d17 VALUES ($1)"), elsewhere("DROP TABLE d17"), run({"0"}),
            query("EXECUTE i17(2)"), elsewhere("CREATE TABLE d17 (a integer)"), query("EXECUTE i17(3)"), run({"0"}),
            elsewhere("ALTER TABLE d17 ADD COLUMN b text"), elsewhere("INSERT INTO d17 VALUES (4, 'four')"), run({"0"}),
            query("EXECUTE i17(5)"), elsewhere("SELECT a, b FROM d17 ORDER BY a")}},
      Case{"ProtocolDdlAfterChangesByAnotherSession",
         {query("CREATE TABLE d18 (a integer)"), prepare("ALTER TABLE d18 ADD COLUMN c integer"), run(), elsewhere("DROP TABLE d18"), run(),
            elsewhere("CREATE TABLE d18 (a integer)"), run(), elsewhere("SELECT a, c FROM d18")}},
      Case{"RepeatedQueryAfterATableTakesItsNameElsewhere",
         {query("CREATE SCHEMA s19"), query("CREATE TABLE d19 (a integer)"), query("INSERT INTO d19 VALUES (1)"),
            query("SET search_path = s19, public"), query("SELECT a FROM d19"), query("SELECT a FROM d19"),
            elsewhere("CREATE TABLE s19.d19 (a integer)"), elsewhere("INSERT INTO s19.d19 VALUES (2)"), query("SELECT a FROM d19"),
            query("SELECT a FROM d19"), elsewhere("DROP TABLE s19.d19"), query("SELECT a FROM d19"), query("SELECT a FROM d19")}},
      Case{"RepeatedQueryAfterATableTakesItsNameInTheSession",
         {query("CREATE SCHEMA s20"), query("CREATE TABLE d20 (a integer)"), query("INSERT INTO d20 VALUES (1)"),
            query("SET search_path = s20, public"), query("SELECT a FROM d20"), query("SELECT a FROM d20"),
            query("CREATE TABLE s20.d20 (a integer)"), query("INSERT INTO s20.d20 VALUES (2)"), query("SELECT a FROM d20"),
            query("SET search_path = public, s20"), query("SELECT a FROM d20"), query("SET search_path = s20, public"),
            query("SELECT a FROM d20"), query("DROP TABLE s20.d20"), query("SELECT a FROM d20")}},
      Case{"RepeatedQueryAfterATemporaryTableTakesItsName",
         {query("CREATE TABLE d21 (a integer)"), query("INSERT INTO d21 VALUES (1)"), query("SELECT a FROM d21"),
            query("SELECT a FROM d21"), query("CREATE TEMPORARY TABLE d21 (a integer)"), query("INSERT INTO d21 VALUES (3)"),
            query("SELECT a FROM d21"), query("SELECT a FROM d21"), query("DROP TABLE d21"), query("SELECT a FROM d21")}},
      Case{"RepeatedQueryAfterRowsChange",
         {query("CREATE TABLE d22 (a integer)"), query("INSERT INTO d22 VALUES (1), (2)"), query("SELECT count(*), sum(a) FROM d22"),
            query("SELECT count(*), sum(a) FROM d22"), elsewhere("INSERT INTO d22 VALUES (3)"), query("SELECT count(*), sum(a) FROM d22"),
            query("BEGIN"), query("INSERT INTO d22 VALUES (4)"), query("SELECT count(*), sum(a) FROM d22"), query("ROLLBACK"),
            query("SELECT count(*), sum(a) FROM d22"), elsewhere("DELETE FROM d22 WHERE a = 1"), query("SELECT count(*), sum(a) FROM d22")}},
      Case{"UnnamedStatementAfterCatalogChanges",
         {query("CREATE TABLE d23 (a integer, b text)"), query("INSERT INTO d23 VALUES (1, 'one')"),
            unnamed("SELECT * FROM d23 WHERE a >= $1 ORDER BY a", {"0"}), unnamed("SELECT * FROM d23 WHERE a >= $1 ORDER BY a", {"1"}),
            query("ALTER TABLE d23 ADD COLUMN c integer"), query("INSERT INTO d23 VALUES (2, 'two', 20)"),
            unnamed("SELECT * FROM d23 WHERE a >= $1 ORDER BY a", {"0"}), query("DROP TABLE d23"),
            unnamed("SELECT * FROM d23 WHERE a >= $1 ORDER BY a", {"0"}), query("CREATE TABLE d23 (a bigint, b integer)"),
            query("INSERT INTO d23 VALUES (5, 6)"), unnamed("SELECT * FROM d23 WHERE a >= $1 ORDER BY a", {"0"}),
            unnamed("SELECT * FROM d23 WHERE a >= $1 ORDER BY a", {"x"}), unnamed("SELECT * FROM d23 WHERE a >= $1 ORDER BY a", {"5"})}},
      Case{"UnnamedStatementAfterChangesElsewhere",
         {query("CREATE SCHEMA s24"), query("CREATE TABLE d24 (a integer)"), query("INSERT INTO d24 VALUES (1)"),
            query("SET search_path = s24, public"), unnamed("SELECT a FROM d24 ORDER BY a"), unnamed("SELECT a FROM d24 ORDER BY a"),
            elsewhere("INSERT INTO d24 VALUES (2)"), unnamed("SELECT a FROM d24 ORDER BY a"), elsewhere("CREATE TABLE s24.d24 (a integer)"),
            elsewhere("INSERT INTO s24.d24 VALUES (3)"), unnamed("SELECT a FROM d24 ORDER BY a"), query("SET search_path = public"),
            unnamed("SELECT a FROM d24 ORDER BY a"), elsewhere("DROP TABLE d24"), unnamed("SELECT a FROM d24 ORDER BY a")}},
      Case{"TextsRunAgainAfterRowChangesElsewhere",
         {query("CREATE TABLE d26 (a integer, b text)"), query("INSERT INTO d26 VALUES (1, 'one')"),
            unnamed("SELECT * FROM d26 ORDER BY a"), query("SELECT count(b), max(b) FROM d26"),
            elsewhere("INSERT INTO d26 VALUES (2, NULL), (NULL, 'three')"), unnamed("SELECT * FROM d26 ORDER BY a"),
            query("SELECT count(b), max(b) FROM d26"), elsewhere("UPDATE d26 SET b = 'two' WHERE a = 2"),
            unnamed("SELECT * FROM d26 ORDER BY a"), query("SELECT count(b), max(b) FROM d26"), elsewhere("TRUNCATE d26"),
            unnamed("SELECT * FROM d26 ORDER BY a"), query("SELECT count(b), max(b) FROM d26"), query("INSERT INTO d26 VALUES (4, 'four')"),
            unnamed("SELECT * FROM d26 ORDER BY a"), elsewhere("ALTER TABLE d26 ADD COLUMN c integer DEFAULT 7"),
            unnamed("SELECT * FROM d26 ORDER BY a"), query("SELECT count(b), max(b) FROM d26"), elsewhere("DELETE FROM d26"),
            unnamed("SELECT * FROM d26 ORDER BY a"), query("SELECT count(b), max(b) FROM d26")}},
      Case{"UnnamedStatementWithOtherDeclaredTypes",
         {unnamed("SELECT $1 / 2", {"7"}, {23}), unnamed("SELECT $1 / 2", {"7"}, {701}), unnamed("SELECT $1 / 2", {"7"}, {23}),
            unnamed("SELECT $1 / 2", {"7.5"}, {23}), unnamed("SELECT $1 / 2", {"7"}, {20})}},
      Case{"UnnamedStatementUnderOtherSettings",
         {query("SET DateStyle = 'ISO, MDY'"), unnamed("SELECT '03/04/2020'::date"), unnamed("SELECT '03/04/2020'::date"),
            query("SET DateStyle = 'ISO, DMY'"), unnamed("SELECT '03/04/2020'::date"), query("SET DateStyle = 'ISO, MDY'"),
            unnamed("SELECT '03/04/2020'::date")}},
      Case{"UnnamedStatementInAFailedBlock",
         {query("CREATE TABLE d25 (a integer)"), query("INSERT INTO d25 VALUES (1)"), query("BEGIN"), unnamed("SELECT count(*) FROM d25"),
            query("INSERT INTO d25 VALUES (2)"), unnamed("SELECT count(*) FROM d25"), query("SELECT 1 / 0"),
            unnamed("SELECT count(*) FROM d25"), query("ROLLBACK"), unnamed("SELECT count(*) FROM d25")}},
      Case{"SqlPreparedAfterSearchPathChanges",
         {query("CREATE SCHEMA s27"), query("CREATE TABLE d27 (a integer)"), query("INSERT INTO d27 VALUES (1)"),
            query("CREATE TABLE s27.d27 (a integer)"), query("INSERT INTO s27.d27 VALUES (2)"),
            query("PREPARE p27(integer) AS SELECT a + $1 FROM d27"), query("EXECUTE p27(0)"), query("SET search_path = s27, public"),
            query("EXECUTE p27(10)"), query("EXECUTE p27(20)"), query("SET search_path = public, s27"), query("EXECUTE p27(30)"),
            query("SET search_path = s27, public"), query("DROP TABLE s27.d27"), query("EXECUTE p27(40)"),
            prepare("SELECT count(*) FROM d27 WHERE a >= $1"), run({"0"}), query("SET search_path = public"), run({"0"})}},
      Case{"SqlPreparedJoinAfterAlterTable",
         {query("CREATE TABLE d28 (k integer, a integer)"), query("CREATE TABLE e28 (k integer, b text)"),
            query("INSERT INTO d28 VALUES (1, 10), (2, 20), (2, 21)"), query("INSERT INTO e28 VALUES (1, 'x'), (2, 'y')"),
            query("PREPARE p28(integer) AS SELECT b, count(*), sum(a) FROM d28 JOIN e28 USING (k) WHERE a >= $1 GROUP BY b ORDER BY b"),
            query("ALTER TABLE e28 ADD COLUMN z integer DEFAULT 3"), query("INSERT INTO e28 VALUES (2, 'y', 4)"), query("EXECUTE p28(0)"),
            query("ALTER TABLE d28 RENAME COLUMN a TO aa"), query("EXECUTE p28(0)"), query("ALTER TABLE d28 RENAME COLUMN aa TO a"),
            query("EXECUTE p28(11)"), query("ALTER TABLE d28 ADD COLUMN c text"), query("INSERT INTO d28 VALUES (1, 30, 'c')"),
            query("EXECUTE p28(0)"), query("EXECUTE p28(25)"), query("ALTER TABLE e28 DROP COLUMN b"), query("EXECUTE p28(0)")}},
      Case{"SqlExecuteOfProtocolDdl",
         {query("CREATE TABLE d15 (a integer)"), prepare("DROP TABLE d15"), query("EXECUTE s"), query("EXECUTE s"),
            query("CREATE TABLE d15 (a integer)"), query("EXECUTE s"), query("SELECT count(*) FROM d15")}}),
   [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}
}
