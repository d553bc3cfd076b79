// What several sessions of one served database see of each other: uncommitted inserts, updates and deletes stay
// hidden, a block reads the rows as they were when it first read (the answers PostgreSQL gives at REPEATABLE READ),
// two writers of one row leave one winner and a loser whose block is aborted, catalog changes meet running queries
// and open blocks, queries compiled over and over beside changes of their table, readers meet a bulk COPY, many sessions insert side by side without losing or doubling a row,
// and a session or the whole server that dies mid-block leaves nothing of the block behind; changes of a referenced
// table meet statements over the tables referencing it, and readers meet a table that CREATE TABLE AS fills.
#include "PostgresCluster.hpp"
#include "RestartedDatabase.hpp"
#include "SessionAnswers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace server::test {
namespace {

using norda::tpch::Outcome;
using norda::tpch::SqlConnection;

// One statement of a two-session script: which session runs it.
struct Step {
   char session;
   std::string statement;
};

// The answers of a script whose sessions 'a' and 'b' connect with the connection string; each answer is
// prefixed by its statement, so that a difference names it.
std::vector<std::string> answersOfScript(const std::string& connectionInfo, const std::vector<Step>& script) {
   SqlConnection a(connectionInfo), b(connectionInfo);
   for (const char* setup : {"DROP TABLE IF EXISTS r", "CREATE TABLE r (k integer, v text)",
           "INSERT INTO r VALUES (1, 'one'), (2, 'two'), (3, 'three')"})
      run(a, setup);
   std::vector<std::string> answers;
   for (const Step& step : script)
      answers.push_back(std::string(1, step.session) + ": " + step.statement + " -> " +
         answerOf(step.session == 'a' ? a : b, step.statement));
   return answers;
}

const char* const beginBlock = "BEGIN ISOLATION LEVEL REPEATABLE READ";
const char* const readAll = "SELECT k, v FROM r ORDER BY k";

TEST(ConcurrentSessions, TwoSessionsSeeEachOthersChangesAsPostgresShowsThem) {
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   PostgresCluster postgres;
   ASSERT_TRUE(postgres.ready()) << postgres.failure();
   struct Script {
      const char* name;
      std::vector<Step> steps;
   };
   const Script scripts[] = {
      {"uncommitted changes are hidden until the commit, then the next statement sees them",
         {{'a', "BEGIN"}, {'a', "INSERT INTO r VALUES (4, 'four')"}, {'a', "UPDATE r SET v = 'uno' WHERE k = 1"},
            {'a', "DELETE FROM r WHERE k = 2"}, {'a', readAll}, {'b', readAll}, {'b', "SELECT count(*) FROM r WHERE k = 2"},
            {'a', "COMMIT"}, {'b', readAll}}},
      {"a rolled-back block is never seen",
         {{'a', "BEGIN"}, {'a', "INSERT INTO r VALUES (4, 'four')"}, {'a', "DELETE FROM r WHERE k = 3"}, {'b', readAll},
            {'a', "ROLLBACK"}, {'b', readAll}, {'a', readAll}}},
      {"a reading block keeps its rows until it ends",
         {{'b', beginBlock}, {'b', readAll}, {'a', "INSERT INTO r VALUES (4, 'four')"}, {'a', "UPDATE r SET v = 'deux' WHERE k = 2"},
            {'a', "DELETE FROM r WHERE k = 1"}, {'b', readAll}, {'b', "SELECT sum(k), count(*) FROM r"}, {'b', "COMMIT"},
            {'b', readAll}}},
      {"two blocks insert and delete different rows and both commit",
         {{'a', beginBlock}, {'a', readAll}, {'b', beginBlock}, {'b', readAll}, {'a', "INSERT INTO r VALUES (4, 'a4')"},
            {'b', "INSERT INTO r VALUES (5, 'b5')"}, {'a', "DELETE FROM r WHERE k = 1"}, {'b', "UPDATE r SET v = 'b3' WHERE k = 3"},
            {'a', readAll}, {'b', readAll}, {'a', "COMMIT"}, {'b', readAll}, {'b', "COMMIT"}, {'a', readAll}}},
      {"another session's update and delete pass over a block's uncommitted rows",
         {{'a', beginBlock}, {'a', "INSERT INTO r VALUES (4, 'four')"}, {'b', "UPDATE r SET v = v || '+' WHERE k <> 1"},
            {'b', "DELETE FROM r WHERE k = 1 OR k = 4"}, {'a', readAll}, {'b', readAll}, {'a', "COMMIT"}, {'a', readAll}}},
      {"a block's own rows are its own to change before anyone sees them",
         {{'a', "BEGIN"}, {'a', "INSERT INTO r SELECT k + 10, v FROM r"}, {'a', "UPDATE r SET v = v || '!' WHERE k > 10"},
            {'a', "DELETE FROM r WHERE k = 11"}, {'b', "SELECT count(*) FROM r"}, {'a', "COMMIT"}, {'b', readAll}}},
   };
   for (const Script& script : scripts) {
      SCOPED_TRACE(script.name);
      std::vector<std::string> answers = answersOfScript(nordad.connectionInfo(), script.steps);
      EXPECT_EQ(answers, answersOfScript(postgres.connectionInfo(), script.steps));
      // None of these scripts meets a conflict, so that both servers run them without waiting.
      for (const std::string& answer : answers) EXPECT_EQ(answer.find("-> error"), std::string::npos) << answer;
   }
}

// A block reads what was committed when its BEGIN ran, where PostgreSQL takes the rows of its first statement:
// a commit between the two stays unseen, and a table created since cannot be reached.
TEST(ConcurrentSessions, ABlockReadsWhatWasCommittedWhenItBegan) {
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   SqlConnection a(nordad.connectionInfo()), b(nordad.connectionInfo());
   run(a, "CREATE TABLE r (k integer, v text)");
   run(b, "BEGIN");
   run(a, "INSERT INTO r VALUES (1, 'one')");
   run(a, "CREATE TABLE later (k integer)");
   EXPECT_EQ(answerOf(b, "SELECT count(*) FROM r"), "0|;");
   Outcome unreachable = b.run("SELECT count(*) FROM later", statementDeadline);
   ASSERT_FALSE(unreachable.ok());
   EXPECT_EQ(unreachable.error->describe(), "40001: The referenced schema object is no longer valid due to a conflict with a "
                                            "concurrent transaction or a previous DROP statement.");
   EXPECT_EQ(answerOf(b, "COMMIT"), "ROLLBACK");
   EXPECT_EQ(answerOf(b, "SELECT count(*) FROM r"), "1|;");
   EXPECT_EQ(answerOf(b, "SELECT count(*) FROM later"), "0|;");
}

// Where PostgreSQL makes the second writer of a row wait for the first, here it fails at once: its statement
// with 40001, each later statement of its block with 25P02, and its COMMIT rolls the block back.
TEST(ConcurrentSessions, TheSecondWriterOfARowFailsAndItsBlockIsAborted) {
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   struct Case {
      const char* first;
      const char* second;
      const char* afterwards;
   };
   const Case cases[] = {
      {"UPDATE r SET v = 'first' WHERE k = 1", "UPDATE r SET v = 'second' WHERE k = 1", "1|first|;2|two|;3|three|;"},
      {"UPDATE r SET v = 'first' WHERE k = 1", "DELETE FROM r WHERE k = 1", "1|first|;2|two|;3|three|;"},
      {"DELETE FROM r WHERE k = 1", "UPDATE r SET v = 'second' WHERE k = 1", "2|two|;3|three|;"},
      {"DELETE FROM r WHERE k = 1", "DELETE FROM r WHERE k = 1", "2|two|;3|three|;"},
      {"DELETE FROM r WHERE k = 1", "UPDATE r SET v = v || '?'", "2|two|;3|three|;"},
   };
   for (const Case& c : cases) {
      for (bool secondInBlock : {true, false}) {
         for (bool extended : {false, true}) {
            SCOPED_TRACE(std::string(c.first) + " then " + c.second + (secondInBlock ? " in a block" : " alone") +
               (extended ? " through the extended protocol" : ""));
            SqlConnection a(nordad.connectionInfo()), b(nordad.connectionInfo());
            for (const char* setup : {"DROP TABLE IF EXISTS r", "CREATE TABLE r (k integer, v text)",
                    "INSERT INTO r VALUES (1, 'one'), (2, 'two'), (3, 'three')"})
               run(a, setup);
            run(a, "BEGIN");
            run(a, c.first);
            if (secondInBlock) {
               EXPECT_EQ(answerOf(b, "BEGIN", extended), "BEGIN");
               EXPECT_EQ(answerOf(b, "INSERT INTO r VALUES (9, 'nine')", extended), "INSERT 0 1");
            }
            Outcome lost = extended ? b.runExtended(c.second, statementDeadline) : b.run(c.second, statementDeadline);
            ASSERT_FALSE(lost.ok());
            EXPECT_EQ(lost.error->describe(), "40001: conflict with concurrent transaction");
            if (secondInBlock) {
               EXPECT_EQ(answerOf(b, "SELECT count(*) FROM r", extended), "error 25P02");
               EXPECT_EQ(answerOf(b, "COMMIT", extended), "ROLLBACK");
            }
            EXPECT_EQ(answerOf(b, "SELECT count(*) FROM r WHERE k = 1"), "1|;") << "the winner's change is still unseen";
            EXPECT_EQ(answerOf(a, "COMMIT"), "COMMIT");
            EXPECT_EQ(answerOf(b, readAll), c.afterwards);
         }
      }
   }
}

// Whether the statement is seen running on some session before the deadline.
bool seenRunning(SqlConnection& observer, const std::string& statement) {
   const std::string query = "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND current_query = '" + statement + "'";
   for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
      if (answerOf(observer, query) == "1|;") return true;
      std::this_thread::sleep_for(20ms);
   }
   return false;
}

// Runs each statement on a session of its own, each once the one before it is seen running, and gives
// their answers in that order.
std::vector<std::string> answersSideBySide(const ServedNordad& nordad, SqlConnection& observer, const std::vector<std::string>& statements) {
   std::vector<std::string> answers(statements.size(), "never seen running");
   std::vector<std::thread> sessions;
   for (size_t i = 0; i < statements.size(); ++i) {
      sessions.emplace_back([&, i] {
         SqlConnection session(nordad.connectionInfo());
         answers[i] = answerOf(session, statements[i]);
      });
      if (!seenRunning(observer, statements[i])) break;
   }
   for (auto& session : sessions) session.join();
   return answers;
}

// Changes of a table another session uses: a running query is waited for and answers as its table was, a
// change queued behind a drop fails as the table is gone; a block that only read the table does not hold the
// change back, and its next statement fails.
TEST(ConcurrentSessions, TableChangesMeetRunningQueriesAndOpenBlocks) {
   ServedNordad nordad({"--allow-experimental", "--experimental-index-creation=true"});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   SqlConnection changer(nordad.connectionInfo());
   const std::string longQuery = "SELECT count(*) FROM big x, big y WHERE x.a + y.a = 30000";
   struct Beside {
      std::vector<std::string> statements;
      // Their answers in any order: whichever of two drops gets the table first drops it, the other finds it gone.
      std::multiset<std::string> answers;
      // The long query's answer once they are done.
      const char* after;
   };
   const Beside besides[] = {
      {{"DROP TABLE big"}, {"DROP TABLE"}, "error 42P01"},
      {{"DROP TABLE big", "DROP TABLE IF EXISTS big"}, {"DROP TABLE", "error 40001"}, "error 42P01"},
      // Three more pairs once the row is in, none of them counted by the query that was running.
      {{"INSERT INTO big VALUES (15000)"}, {"INSERT 0 1"}, "10004|;"},
   };
   for (const Beside& beside : besides) {
      SCOPED_TRACE(beside.statements.back());
      run(changer, "DROP TABLE IF EXISTS big");
      run(changer, "CREATE TABLE big (a integer)");
      run(changer, "INSERT INTO big SELECT g FROM generate_series(1, 20000) g");
      std::vector<std::string> statements{longQuery};
      statements.insert(statements.end(), beside.statements.begin(), beside.statements.end());
      std::vector<std::string> answers = answersSideBySide(nordad, changer, statements);
      EXPECT_EQ(answers[0], "10001|;");
      EXPECT_EQ(std::multiset<std::string>(answers.begin() + 1, answers.end()), beside.answers);
      EXPECT_EQ(answerOf(changer, longQuery), beside.after);
   }
   struct Case {
      const char* change;
      const char* readerSees;
   };
   const Case cases[] = {
      {"ALTER TABLE r ADD COLUMN c integer", "error 40001"},
      {"ALTER TABLE r DROP COLUMN v", "error 40001"},
      {"ALTER TABLE r RENAME COLUMN v TO w", "error 40001"},
      {"CREATE INDEX r_k ON r (k)", "error 40001"},
      {"DROP TABLE r", "error 42P01"},
      {"ALTER TABLE r RENAME TO s", "error 42P01"},
      // The emptied table is read as it was when the block first read it.
      {"TRUNCATE r", "1|;2|;"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.change);
      for (const char* setup : {"DROP TABLE IF EXISTS r", "DROP TABLE IF EXISTS s", "CREATE TABLE r (k integer, v text)",
              "INSERT INTO r VALUES (1, 'one'), (2, 'two')"})
         run(changer, setup);
      SqlConnection reader(nordad.connectionInfo());
      run(reader, "BEGIN");
      EXPECT_EQ(answerOf(reader, "SELECT k FROM r ORDER BY k"), "1|;2|;");
      EXPECT_EQ(answerOf(changer, c.change).substr(0, 5), std::string(c.change).substr(0, 5));
      EXPECT_EQ(answerOf(reader, "SELECT k FROM r ORDER BY k"), c.readerSees);
      run(reader, "ROLLBACK");
   }
}

// Sessions that compile a query over a table again and again (each text new, so each one is compiled) while
// another session alters the table, drops it and renames another in its place: every query answers as the table's rows are or
// fails as the table changed under it (40001) or is gone (42P01), and every change goes through.
TEST(ConcurrentSessions, QueriesCompiledBesideChangesOfTheirTableAnswerOrFailCleanly) {
   ServedNordad nordad({"--allow-experimental", "--experimental-index-creation=true"});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   SqlConnection changer(nordad.connectionInfo());
   // A new table takes the place of the dropped one under its name once it is filled, so that no query finds
   // it empty.
   const std::string create = "CREATE TABLE fresh AS SELECT g AS k, 'row ' || g AS v FROM generate_series(1, 2) g";
   run(changer, create);
   run(changer, "ALTER TABLE fresh RENAME TO r");
   const std::vector<std::string> changes{"ALTER TABLE r ADD COLUMN c integer", "CREATE INDEX r_k ON r (k)",
      "ALTER TABLE r RENAME COLUMN v TO w", "ALTER TABLE r DROP COLUMN c", create, "DROP TABLE r",
      "ALTER TABLE fresh RENAME TO r"};
   constexpr int readers = 3, rounds = 4;
   std::atomic<bool> changed{false};
   Collected answers, failures;
   std::vector<std::thread> sessions;
   for (int reader = 0; reader < readers; ++reader) {
      sessions.emplace_back([&, reader] {
         SqlConnection connection(nordad.connectionInfo());
         for (long n = 0; !changed.load(); ++n)
            answers.add(answerOf(connection, "SELECT count(*) FROM r WHERE k <> -" + std::to_string(n * readers + reader), n % 2 == 1));
      });
   }
   for (int round = 0; round < rounds; ++round)
      for (const std::string& change : changes) {
         std::string answer = answerOf(changer, change);
         if (answer.rfind("error", 0) == 0) failures.add(change + " -> " + answer);
      }
   changed = true;
   for (auto& session : sessions) session.join();
   EXPECT_TRUE(failures.all().empty()) << *failures.all().begin();
   for (const std::string& answer : answers.all())
      EXPECT_TRUE(answer == "2|;" || answer == "error 40001" || answer == "error 42P01") << answer;
   EXPECT_TRUE(answers.all().count("2|;"));
   EXPECT_TRUE(nordad.running());
   EXPECT_EQ(answerOf(changer, "SELECT count(*) FROM r WHERE k <> 0"), "2|;");
}

// Sessions updating, inserting into and deleting from a table whose foreign key references another while a session
// creates and drops indexes of that other table and adds a constraint to it, each change making the referencing
// table's code anew: no statement runs the replaced code, neither while it is replaced nor from a plan cached
// before, and no change moves the rows of a transaction that has not ended. Every statement answers, fails its key check (23503) or is refused as its table changed (40001); the
// server stays up, no row without its referenced row is ever kept, and once the changes are over every statement
// answers again.
TEST(ConcurrentSessions, ChangesOfAReferencedTableMeetStatementsOverTheReferencingTable) {
   ServedNordad nordad({"--allow-experimental", "--experimental-index-creation=true"});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   SqlConnection changer(nordad.connectionInfo());
   for (const char* statement : {"CREATE TABLE fp (id integer PRIMARY KEY, v integer)",
           "INSERT INTO fp SELECT g, g FROM generate_series(1, 100) g",
           "CREATE TABLE fc (id integer, pid integer REFERENCES fp, w integer)",
           "INSERT INTO fc SELECT g, g % 100 + 1, g FROM generate_series(1, 400000) g"})
      run(changer, statement);
   // Each writer changes rows of its own, so that the writers never conflict with each other.
   constexpr int writers = 2, rounds = 12;
   struct Case {
      std::string statement;
      std::string answer;  // when it passes; an empty one is not compared
      bool violates;
   };
   auto casesOf = [](int writer) {
      std::string w = std::to_string(writer), n = std::to_string(writers);
      return std::vector<Case>{
         {"UPDATE fc SET w = w + 1 WHERE id % " + n + " = " + w, "", false},
         {"INSERT INTO fc SELECT -g * " + n + " - " + w + ", g % 100 + 1, 0 FROM generate_series(1, 20000) g", "", false},
         {"INSERT INTO fc VALUES (-" + w + ", 1000, 0)", "", true},
         {"UPDATE fc SET pid = pid + 100 WHERE id = " + std::to_string(writers * 7 + writer), "", true},
         {"DELETE FROM fc WHERE id < 0 AND (-id) % " + n + " = " + w, "", false},
         {"SELECT count(*) FROM fc WHERE pid NOT IN (SELECT id FROM fp)", "0|;", false},
      };
   };
   const size_t caseCount = casesOf(0).size();
   const auto deadline = std::chrono::steady_clock::now() + 240s;
   std::atomic<bool> changed{false};
   Collected wrong, passed;
   {
      std::vector<std::jthread> sessions;
      // Declared after the sessions, so that it ends their loops before they are joined, also on an early return.
      struct Ending {
         std::atomic<bool>& changed;
         ~Ending() { changed = true; }
      } ending{changed};
      for (int writer = 0; writer < writers; ++writer)
         sessions.emplace_back([&, writer] {
            SqlConnection connection(nordad.connectionInfo());
            const std::vector<Case> cases = casesOf(writer);
            // A last round once the changes are over, which must pass whole.
            for (bool last = false; !last && std::chrono::steady_clock::now() < deadline;) {
               last = changed.load();
               for (size_t i = 0; i < cases.size(); ++i) {
                  const Case& c = cases[i];
                  std::string answer = answerOf(connection, c.statement);
                  bool refused = answer == "error 40001", violated = answer == "error 23503";
                  bool ok = answer.rfind("error", 0) != 0 && (c.answer.empty() || answer == c.answer);
                  if (last ? !(c.violates ? violated : ok) : !(ok || refused || (c.violates && violated)))
                     wrong.add(std::string(last ? "after the changes: " : "") + c.statement + " -> " + answer);
                  if (ok) passed.add(std::to_string(writer) + ":" + std::to_string(i));
               }
            }
         });
      // A change is refused (40001) while a writer's transaction holds uncommitted rows of the referencing table, as
      // making its code anew moves its rows; it is tried again then.
      auto change = [&](const std::string& statement) {
         for (std::string answer = "error 40001"; answer == "error 40001" && std::chrono::steady_clock::now() < deadline;) {
            answer = answerOf(changer, statement);
            if (answer.rfind("error", 0) == 0 && answer != "error 40001") wrong.add(statement + " -> " + answer);
         }
      };
      for (int round = 0; round < rounds; ++round) {
         change("CREATE INDEX fp_v ON fp (v)");
         change("DROP INDEX fp_v");
      }
      change("ALTER TABLE fp ADD ASSUMED UNIQUE (v)");
   }
   for (const std::string& fault : wrong.all()) ADD_FAILURE() << fault;
   EXPECT_TRUE(nordad.running());
   // Each writer's last round passed every statement but the violating ones.
   EXPECT_EQ(passed.all().size(), writers * (caseCount - 2));
   EXPECT_EQ(answerOf(changer, "SELECT count(*), count(DISTINCT id), min(id) FROM fc WHERE pid NOT IN (SELECT id FROM fp) OR id < 0"), "0|0|NULL|;");
   EXPECT_EQ(answerOf(changer, "SELECT count(*), sum(pid) FROM fc"), "400000|" + std::to_string(400000L / 100 * 5050) + "|;");
}

TEST(ConcurrentSessions, ReadersDuringABulkCopySeeNoneOfItOrAll) {
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   SqlConnection loader(nordad.connectionInfo());
   run(loader, "CREATE TABLE loaded (a integer, b text)");
   constexpr long rows = 400000;
   std::string data;
   for (long id = 1; id <= rows; ++id) data += std::to_string(id) + "\tline " + std::to_string(id % 101) + "\n";
   // A block that read before the load keeps reading none of it.
   SqlConnection before(nordad.connectionInfo());
   run(before, "BEGIN");
   EXPECT_EQ(answerOf(before, "SELECT count(*) FROM loaded"), "0|;");

   std::atomic<bool> loaded{false};
   Collected seen;
   std::vector<std::thread> readers;
   for (int reader = 0; reader < 3; ++reader) {
      readers.emplace_back([&] {
         SqlConnection connection(nordad.connectionInfo());
         // One more read after the load, so that every reader sees it whole at least once.
         for (bool last = false; !last;) {
            last = loaded.load();
            seen.add(answerOf(connection, "SELECT count(*), count(DISTINCT a), sum(a) FROM loaded"));
         }
      });
   }
   std::istringstream stream(data);
   Outcome copied = loader.copyIn("COPY loaded FROM STDIN", stream, statementDeadline);
   loaded = true;
   for (auto& reader : readers) reader.join();
   ASSERT_TRUE(copied.ok()) << copied.error->describe();
   EXPECT_EQ(copied.result->commandTag, "COPY " + std::to_string(rows));
   const std::string whole = std::to_string(rows) + "|" + std::to_string(rows) + "|" + std::to_string(rows * (rows + 1) / 2) + "|;";
   for (const std::string& answer : seen.all()) EXPECT_TRUE(answer == "0|0|NULL|;" || answer == whole) << answer;
   EXPECT_TRUE(seen.all().count(whole));
   EXPECT_EQ(answerOf(before, "SELECT count(*) FROM loaded"), "0|;");
   run(before, "COMMIT");
   EXPECT_EQ(answerOf(before, "SELECT count(*) FROM loaded"), std::to_string(rows) + "|;");
}

// CREATE TABLE AS commits its table before it fills it: readers meanwhile find no table (42P01), the table empty or
// all of its rows, never a part of them, and a fill that fails takes the table away again without leaving any of
// its rows behind. A session that writes into the table once it is there keeps every row it was told was written:
// the failed fill leaves the table then, with those rows and none of its own.
TEST(ConcurrentSessions, ReadersOfATableBeingCreatedAsAQuerySeeNoneOfItsRowsOrAll) {
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   SqlConnection creator(nordad.connectionInfo());
   constexpr long rows = 2000000;
   const std::string all = std::to_string(rows) + "|" + std::to_string(rows * (rows + 1) / 2) + "|;";
   const std::string failing = " AS SELECT g, 1 / (g - " + std::to_string(rows) + ") AS q FROM generate_series(1, " + std::to_string(rows) + ") g";
   struct Case {
      const char* name;
      std::string table, create, answer;
      bool fills, written;
   };
   const Case cases[] = {
      {"a fill that succeeds", "made", "CREATE TABLE made AS SELECT g FROM generate_series(1, " + std::to_string(rows) + ") g",
         "SELECT " + std::to_string(rows), true, false},
      {"a fill that fails at its last row", "failed", "CREATE TABLE failed" + failing, "error 22012", false, false},
      {"a fill that fails while another session writes", "written", "CREATE TABLE written" + failing, "error 22012", false, true},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const auto deadline = std::chrono::steady_clock::now() + 120s;
      std::atomic<bool> created{false};
      std::atomic<long> acknowledged{0};
      Collected seen;
      std::string answer;
      {
         std::vector<std::jthread> sessions;
         // Declared after the sessions, so that it ends their loops before they are joined, also on an early return.
         struct Ending {
            std::atomic<bool>& created;
            ~Ending() { created = true; }
         } ending{created};
         for (int reader = 0; reader < 3; ++reader)
            sessions.emplace_back([&] {
               SqlConnection connection(nordad.connectionInfo());
               while (!created.load() && std::chrono::steady_clock::now() < deadline)
                  seen.add(answerOf(connection, "SELECT count(*), sum(g) FROM " + c.table));
            });
         if (c.written)
            sessions.emplace_back([&] {
               SqlConnection connection(nordad.connectionInfo());
               while (!created.load() && std::chrono::steady_clock::now() < deadline)
                  if (answerOf(connection, "INSERT INTO " + c.table + " VALUES (-1, 0)") == "INSERT 0 1") ++acknowledged;
            });
         answer = answerOf(creator, c.create);
      }
      EXPECT_EQ(answer, c.answer);
      for (const std::string& text : seen.all()) {
         // Rows of the writer only (each -1), or all of the fill's.
         long count = std::atol(text.c_str());
         std::string own = std::to_string(count) + "|" + (count ? std::to_string(-count) : "NULL") + "|;";
         EXPECT_TRUE(text == "error 42P01" || text == "error 40001" || (text == all && c.fills) || text == own) << text;
      }
      EXPECT_TRUE(nordad.running());
      std::string left = answerOf(creator, "SELECT count(*), sum(g) FROM " + c.table);
      if (c.fills)
         EXPECT_EQ(left, all);
      else if (acknowledged.load() == 0)
         EXPECT_EQ(left, "error 42P01");
      else
         EXPECT_EQ(left, std::to_string(acknowledged.load()) + "|" + std::to_string(-acknowledged.load()) + "|;");
   }
}

// Sessions writing side by side: every acknowledged row is there once, and increments of one row by several
// sessions are either kept or refused as conflicts, never lost.
TEST(ConcurrentSessions, SessionsWritingSideBySideLoseAndDoubleNothing) {
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   SqlConnection setup(nordad.connectionInfo());
   for (const char* statement : {"CREATE TABLE written (session integer, n integer)", "CREATE TABLE counter (n integer)",
           "INSERT INTO counter VALUES (0)", "CREATE TABLE source AS SELECT g FROM generate_series(1, 20000) g"})
      run(setup, statement);
   constexpr int sessions = 8, rowsEach = 120, copiedEach = 5000, increments = 40;
   std::atomic<long> kept{0};
   Collected failures;
   std::vector<std::thread> writers;
   for (int session = 0; session < sessions; ++session) {
      writers.emplace_back([&, session] {
         SqlConnection connection(nordad.connectionInfo());
         // Single rows, in blocks of ten on every other session, a large INSERT ... SELECT and a COPY.
         for (int n = 0; n < rowsEach; ++n) {
            bool inBlocks = session % 2 == 0;
            if (inBlocks && n % 10 == 0) run(connection, "BEGIN");
            run(connection, "INSERT INTO written VALUES (" + std::to_string(session) + ", " + std::to_string(n) + ")");
            if (inBlocks && n % 10 == 9) run(connection, "COMMIT");
         }
         run(connection, "INSERT INTO written SELECT " + std::to_string(session) + ", -g FROM source");
         std::string copied;
         for (int n = 1; n <= copiedEach; ++n) copied += std::to_string(session) + "\t" + std::to_string(n + 1000) + "\n";
         std::istringstream stream(copied);
         Outcome copy = connection.copyIn("COPY written FROM STDIN", stream, statementDeadline);
         if (!copy.ok()) failures.add(copy.error->describe());
         for (int n = 0; n < increments; ++n) {
            Outcome outcome = connection.run("UPDATE counter SET n = n + 1", statementDeadline);
            if (outcome.ok()) {
               ++kept;
            } else if (outcome.error->describe() != "40001: conflict with concurrent transaction") {
               failures.add(outcome.error->describe());
            }
         }
      });
   }
   for (auto& writer : writers) writer.join();
   EXPECT_TRUE(failures.all().empty()) << *failures.all().begin();
   const long perSession = rowsEach + 20000 + copiedEach;
   EXPECT_EQ(answerOf(setup, "SELECT count(*), count(DISTINCT session * 100000 + n) FROM written"),
      std::to_string(sessions * perSession) + "|" + std::to_string(sessions * perSession) + "|;");
   EXPECT_EQ(answerOf(setup, "SELECT count(*) FROM (SELECT session FROM written GROUP BY session HAVING count(*) = " +
                                std::to_string(perSession) + ") s"),
      std::to_string(sessions) + "|;");
   EXPECT_GT(kept.load(), 0);
   EXPECT_EQ(answerOf(setup, "SELECT n, count(*) FROM counter GROUP BY n"), std::to_string(kept.load()) + "|1|;");
}

// Blocks moving amounts between rows while others read: every read, and every pair of reads of one block,
// finds the total as it was; a mover that meets a conflict rolls back and leaves the total whole.
TEST(ConcurrentSessions, ReadersNeverSeePartOfAnotherSessionsBlock) {
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   SqlConnection setup(nordad.connectionInfo());
   run(setup, "CREATE TABLE account (id integer, balance integer)");
   run(setup, "INSERT INTO account SELECT g, 100 FROM generate_series(1, 20) g");
   constexpr int movers = 6, moves = 80;
   std::atomic<bool> moved{false};
   std::atomic<long> committed{0};
   Collected wrong;
   std::vector<std::thread> sessions;
   for (int mover = 0; mover < movers; ++mover) {
      sessions.emplace_back([&, mover] {
         SqlConnection connection(nordad.connectionInfo());
         for (int move = 0; move < moves; ++move) {
            int from = 1 + (mover * 7 + move * 3) % 20, to = 1 + (mover * 5 + move * 11 + 1) % 20;
            if (from == to) to = to % 20 + 1;
            run(connection, "BEGIN");
            std::string first = answerOf(connection, "UPDATE account SET balance = balance - 1 WHERE id = " + std::to_string(from));
            std::string second = first == "UPDATE 1"
               ? answerOf(connection, "UPDATE account SET balance = balance + 1 WHERE id = " + std::to_string(to))
               : "skipped";
            std::string end = answerOf(connection, "COMMIT");
            if (end == "COMMIT" && second == "UPDATE 1") {
               ++committed;
            } else if (end != "ROLLBACK" || (first != "error 40001" && second != "error 40001")) {
               wrong.add(first + ", " + second + ", " + end);
            }
         }
      });
   }
   for (int reader = 0; reader < 2; ++reader) {
      sessions.emplace_back([&] {
         SqlConnection connection(nordad.connectionInfo());
         for (bool last = false; !last;) {
            last = moved.load();
            std::string whole = answerOf(connection, "SELECT sum(balance), count(*) FROM account");
            if (whole != "2000|20|;") wrong.add("read " + whole);
            run(connection, "BEGIN");
            std::string low = answerOf(connection, "SELECT sum(balance) FROM account WHERE id <= 10");
            std::string high = answerOf(connection, "SELECT sum(balance) FROM account WHERE id > 10");
            run(connection, "COMMIT");
            if (std::strtol(low.c_str(), nullptr, 10) + std::strtol(high.c_str(), nullptr, 10) != 2000) wrong.add("block read " + low + " and " + high);
         }
      });
   }
   for (int mover = 0; mover < movers; ++mover) sessions[mover].join();
   moved = true;
   for (size_t reader = movers; reader < sessions.size(); ++reader) sessions[reader].join();
   EXPECT_TRUE(wrong.all().empty()) << *wrong.all().begin();
   EXPECT_GT(committed.load(), 0);
   EXPECT_EQ(answerOf(setup, "SELECT sum(balance), count(*) FROM account"), "2000|20|;");
}

// A block whose session dies, or whose server is killed, leaves nothing behind; the other sessions' committed
// work stays, and the rows the dead block had changed are free to change again.
TEST(ConcurrentSessions, ABlockWhoseSessionOrServerDiesLeavesNothingBehind) {
   // With a key and an index, which must lose the dead block's entries as the rows do.
   RestartedDatabase database({"--allow-experimental", "--experimental-index-creation=true"});
   ASSERT_TRUE(database.start());
   auto setup = database.connect();
   for (const char* statement : {"CREATE TABLE r (k integer PRIMARY KEY, v text)", "CREATE INDEX r_v ON r (v)",
           "INSERT INTO r VALUES (1, 'one'), (2, 'two'), (3, 'three')"})
      run(*setup, statement);
   const char* dying[] = {"INSERT INTO r VALUES (4, 'four')", "UPDATE r SET v = 'changed' WHERE k = 1", "DELETE FROM r WHERE k = 2",
      "INSERT INTO r SELECT k + 100, v FROM r"};
   {
      auto victim = database.connect();
      run(*victim, "BEGIN");
      for (const char* statement : dying) run(*victim, statement);
      victim->sever();
      // The server ends the dead session's block: the row it updated can be changed by another session
      // once the block is gone, which the deadline bounds.
      std::string freed;
      for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
         freed = answerOf(*setup, "UPDATE r SET v = 'uno' WHERE k = 1");
         if (freed != "error 40001") break;
         std::this_thread::sleep_for(20ms);
      }
      EXPECT_EQ(freed, "UPDATE 1");
      // Nor does its key hold back another session's row.
      EXPECT_EQ(answerOf(*setup, "INSERT INTO r VALUES (4, 'four')"), "INSERT 0 1");
      EXPECT_EQ(answerOf(*setup, "DELETE FROM r WHERE k = 4"), "DELETE 1");
   }
   EXPECT_EQ(answerOf(*setup, readAll), "1|uno|;2|two|;3|three|;");
   // Killed with one block open and one committed just before.
   auto committer = database.connect();
   run(*committer, "BEGIN");
   run(*committer, "INSERT INTO r VALUES (5, 'five')");
   auto open = database.connect();
   run(*open, "BEGIN");
   for (const char* statement : dying) run(*open, statement);
   run(*committer, "COMMIT");
   database.kill();
   committer.reset();
   open.reset();
   setup.reset();
   ASSERT_TRUE(database.start());
   auto after = database.connect();
   EXPECT_EQ(answerOf(*after, readAll), "1|uno|;2|two|;3|three|;5|five|;");
   EXPECT_EQ(answerOf(*after, "UPDATE r SET v = 'again' WHERE k = 1"), "UPDATE 1");
   EXPECT_EQ(answerOf(*after, "DELETE FROM r WHERE k = 2"), "DELETE 1");
   EXPECT_EQ(answerOf(*after, "SELECT k FROM r WHERE v = 'changed' OR v = 'four' OR k = 4 OR k > 100"), "");
   EXPECT_EQ(answerOf(*after, "SELECT k FROM r WHERE v = 'three'"), "3|;");
   EXPECT_EQ(answerOf(*after, "INSERT INTO r VALUES (4, 'four'), (101, 'one')"), "INSERT 0 2");
   EXPECT_EQ(answerOf(*after, "INSERT INTO r VALUES (5, 'dup')"), "error 23505");
}

}
}
