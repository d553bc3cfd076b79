// Catalog changes of tables that foreign keys tie together while other sessions write: a DROP ... CASCADE that
// makes the code of the tables referencing the dropped table anew, and of the tables referencing those, meets
// statements over them; a foreign key added while another session commits rows that break it is never kept
// with those rows, and statements of before the key leave no row that breaks it. And row changes of both sides
// of a key side by side: a referenced row removed while another session adds a row referencing it, each checked
// against a snapshot without the other, never both commit.
#include "RestartedDatabase.hpp"
#include "SessionAnswers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace server::test {
namespace {

using norda::tpch::SqlConnection;

// Primary keys are indexes.
const std::vector<std::string> keySettings = {"--allow-experimental", "--experimental-index-creation=true"};

// Session a tries the change again while it is refused because another transaction's rows are open (40001).
std::string changeAnswer(SqlConnection& connection, const std::string& statement, std::chrono::steady_clock::time_point deadline) {
   std::string answer = "error 40001";
   while (answer == "error 40001" && std::chrono::steady_clock::now() < deadline) answer = answerOf(connection, statement);
   return answer;
}

// gp is referenced by fp, which fc references: each DROP TABLE gp CASCADE takes fp's key into gp, so fp's code is
// made anew and fc's with it, while sessions run statements over fp and fc. Every statement answers, fails its
// key check (23503) or is refused as its table changed (40001); the server stays up, no orphan of fp is kept,
// and once the changes are over every statement answers again.
TEST(ReferencedTableChanges, DropCascadeMeetsStatementsOverTheTablesBelowIt) {
   ServedNordad nordad(keySettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   SqlConnection changer(nordad.connectionInfo());
   for (const char* statement : {"CREATE TABLE fp (id integer PRIMARY KEY, gid integer, v integer)",
           "INSERT INTO fp SELECT g, g % 10 + 1, g FROM generate_series(1, 100) g",
           "CREATE TABLE fc (id integer, pid integer REFERENCES fp, w integer)",
           "INSERT INTO fc SELECT g, g % 100 + 1, g FROM generate_series(1, 300000) g"})
      run(changer, statement);
   constexpr int writers = 2, rounds = 10;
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
         {"DELETE FROM fc WHERE id < 0 AND (-id) % " + n + " = " + w, "", false},
         {"UPDATE fp SET v = v + 1 WHERE id % " + n + " = " + w, "", false},
         {"SELECT count(*) FROM fc WHERE pid NOT IN (SELECT id FROM fp)", "0|;", false},
         {"SELECT count(*) FROM fp WHERE gid BETWEEN 1 AND 10", "100|;", false},
      };
   };
   const auto deadline = std::chrono::steady_clock::now() + 240s;
   std::atomic<bool> changed{false};
   Collected wrong;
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
               for (const Case& c : cases) {
                  std::string answer = answerOf(connection, c.statement);
                  bool refused = answer == "error 40001", violated = answer == "error 23503";
                  bool ok = answer.rfind("error", 0) != 0 && (c.answer.empty() || answer == c.answer);
                  if (last ? !(c.violates ? violated : ok) : !(ok || refused || (c.violates && violated)))
                     wrong.add(std::string(last ? "after the changes: " : "") + c.statement + " -> " + answer);
               }
            }
         });
      for (int round = 0; round < rounds && std::chrono::steady_clock::now() < deadline; ++round) {
         for (const char* statement : {"CREATE TABLE gp (id integer PRIMARY KEY)",
                 "INSERT INTO gp SELECT g FROM generate_series(1, 10) g"}) {
            std::string answer = answerOf(changer, statement);
            if (answer.rfind("error", 0) == 0) wrong.add(std::string(statement) + " -> " + answer);
         }
         for (const char* statement : {"ALTER TABLE fp ADD FOREIGN KEY (gid) REFERENCES gp", "DROP TABLE gp CASCADE"}) {
            std::string answer = changeAnswer(changer, statement, deadline);
            if (answer.rfind("error", 0) == 0) wrong.add(std::string(statement) + " -> " + answer);
         }
      }
   }
   for (const std::string& fault : wrong.all()) ADD_FAILURE() << fault;
   EXPECT_TRUE(nordad.running());
   EXPECT_EQ(answerOf(changer, "SELECT count(*), min(id) FROM fc WHERE pid NOT IN (SELECT id FROM fp) OR id < 0"), "0|NULL|;");
   EXPECT_EQ(answerOf(changer, "SELECT count(*), sum(pid) FROM fc"), "300000|" + std::to_string(300000L / 100 * 5050) + "|;");
}

// Each round a fresh table of rows that all hold the key ALTER TABLE adds, while a writer commits one row that
// breaks it (an orphan, or the delete of a referenced row) at some moment during the change. The key is added only
// when no such row is there: the change fails its check (23503) or is refused (40001) otherwise, and a key that
// was added holds for every row.
TEST(ReferencedTableChanges, ForeignKeyAddedBesideACommittedOrphanIsNeverKeptWithIt) {
   ServedNordad nordad(keySettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   SqlConnection changer(nordad.connectionInfo()), writer(nordad.connectionInfo());
   const auto deadline = std::chrono::steady_clock::now() + 240s;
   constexpr int rounds = 16;
   for (int round = 0; round < rounds && std::chrono::steady_clock::now() < deadline; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      std::string p = "op" + std::to_string(round), c = "oc" + std::to_string(round);
      run(changer, "CREATE TABLE " + p + " (id integer PRIMARY KEY)");
      run(changer, "INSERT INTO " + p + " SELECT g FROM generate_series(1, 100) g");
      run(changer, "CREATE TABLE " + c + " (id integer, pid integer)");
      run(changer, "INSERT INTO " + c + " SELECT g, g % 100 + 1 FROM generate_series(1, 200000) g");
      // Even rounds insert an orphan, odd ones delete a referenced row; the moment moves from round to round.
      std::string breaking = round % 2 ? "DELETE FROM " + p + " WHERE id = 7" : "INSERT INTO " + c + " VALUES (0, 1000)";
      std::atomic<bool> started{false};
      std::string written;
      {
         std::jthread breaker([&] {
            while (!started.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(round * 3 / 2));
            written = answerOf(writer, breaking);
         });
         started = true;
         std::string added = changeAnswer(changer, "ALTER TABLE " + c + " ADD FOREIGN KEY (pid) REFERENCES " + p, deadline);
         EXPECT_TRUE(added == "ALTER TABLE" || added == "error 23503") << added;
         breaker.join();
         std::string orphans = answerOf(changer, "SELECT count(*) FROM " + c + " WHERE pid NOT IN (SELECT id FROM " + p + ")");
         // The breaking statement either went in before the key, or after it and failed the key's check.
         if (added == "ALTER TABLE")
            EXPECT_EQ(orphans, "0|;") << "the key was added beside: " << breaking << " -> " << written;
         else
            EXPECT_EQ(orphans, round % 2 ? "2000|;" : "1|;");
      }
   }
   EXPECT_TRUE(nordad.running());
}

// The statement with its placeholders ({p}) replaced by their names.
std::string withNames(std::string statement, const std::vector<std::pair<std::string, std::string>>& names) {
   for (const auto& [placeholder, name] : names)
      for (size_t at; (at = statement.find(placeholder)) != std::string::npos;) statement.replace(at, placeholder.size(), name);
   return statement;
}

// The breaking statement and the key meet in a fixed order: a change of either table held open in a transaction
// while the key is added, a statement prepared before the key and executed after it, a transaction whose snapshot
// is older than the key. The key is never added beside a committed orphan, and a statement of before the key
// never leaves one under it: it fails the key's check (23503) or is refused (40001).
TEST(ReferencedTableChanges, StatementsOfBeforeAnAddedKeyNeverLeaveOrphansUnderIt) {
   ServedNordad nordad(keySettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   SqlConnection changer(nordad.connectionInfo()), writer(nordad.connectionInfo());
   struct Step {
      bool byWriter;
      std::string statement;
      std::set<std::string> answers;
   };
   const std::string addKey = "ALTER TABLE {c} ADD FOREIGN KEY (pid) REFERENCES {p}";
   const std::set<std::string> refused = {"error 23503", "error 40001"};
   struct Case {
      std::string name;
      std::vector<Step> steps;
      std::string orphans;
   };
   const std::vector<Case> cases = {
      {"delete held open",
         {{true, "BEGIN", {"BEGIN"}}, {true, "DELETE FROM {p} WHERE id = 7", {"DELETE 1"}}, {false, addKey, {"error 40001"}},
            {true, "COMMIT", {"COMMIT"}}, {false, addKey, {"error 23503"}}},
         "2000|;"},
      {"orphan held open",
         {{true, "BEGIN", {"BEGIN"}}, {true, "INSERT INTO {c} VALUES (0, 1000)", {"INSERT 0 1"}}, {false, addKey, {"error 40001"}},
            {true, "COMMIT", {"COMMIT"}}, {false, addKey, {"error 23503"}}},
         "1|;"},
      {"delete prepared before the key",
         {{true, "PREPARE breaking AS DELETE FROM {p} WHERE id = 7", {"PREPARE"}}, {false, addKey, {"ALTER TABLE"}},
            {true, "EXECUTE breaking", refused}, {true, "EXECUTE breaking", refused}, {true, "DEALLOCATE breaking", {"DEALLOCATE"}}},
         "0|;"},
      {"orphan prepared before the key",
         {{true, "PREPARE breaking AS INSERT INTO {c} VALUES (0, 1000)", {"PREPARE"}}, {false, addKey, {"ALTER TABLE"}},
            {true, "EXECUTE breaking", refused}, {true, "EXECUTE breaking", refused}, {true, "DEALLOCATE breaking", {"DEALLOCATE"}}},
         "0|;"},
      {"delete in a snapshot older than the key",
         {{true, "BEGIN", {"BEGIN"}}, {true, "SELECT count(*) FROM {p}", {"100|;"}}, {false, addKey, {"ALTER TABLE"}},
            {true, "DELETE FROM {p} WHERE id = 7", refused}, {true, "COMMIT", {"ROLLBACK"}}},
         "0|;"},
   };
   for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.name);
      std::string p = "kp" + std::to_string(i), ch = "kc" + std::to_string(i);
      const std::vector<std::pair<std::string, std::string>> names = {{"{p}", p}, {"{c}", ch}};
      auto named = [&](const std::string& statement) { return withNames(statement, names); };
      run(changer, named("CREATE TABLE {p} (id integer PRIMARY KEY)"));
      run(changer, named("INSERT INTO {p} SELECT g FROM generate_series(1, 100) g"));
      run(changer, named("CREATE TABLE {c} (id integer, pid integer)"));
      run(changer, named("INSERT INTO {c} SELECT g, g % 100 + 1 FROM generate_series(1, 200000) g"));
      for (const Step& step : c.steps) {
         std::string statement = named(step.statement);
         std::string answer = answerOf(step.byWriter ? writer : changer, statement);
         EXPECT_TRUE(step.answers.contains(answer)) << statement << " -> " << answer;
      }
      EXPECT_EQ(answerOf(changer, named("SELECT count(*) FROM {c} WHERE pid NOT IN (SELECT id FROM {p})")), c.orphans);
   }
   EXPECT_TRUE(nordad.running());
}

// Two sessions change the two sides of a key in a fixed order, one of them or both inside a transaction block.
// PostgreSQL makes the second change wait for the first one's row lock and then fails it (23503, or 40001 in a
// snapshot that cannot see the first): here the second one to commit is refused (40001) when the first one's
// change breaks what its key check found, and run again it fails the check (23503) as PostgreSQL's does. Changes
// that break nothing (a column outside the key, another reference) commit side by side. A refused COMMIT leaves its
// block failed until ROLLBACK, as any failed commit here.
TEST(ReferencedTableChanges, KeyAndReferenceChangedSideBySideNeverBothCommit) {
   ServedNordad nordad(keySettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   SqlConnection a(nordad.connectionInfo()), b(nordad.connectionInfo()), checker(nordad.connectionInfo());
   struct Step {
      bool byA;
      std::string statement;
      std::string answer;
   };
   struct Case {
      std::string name;
      std::vector<Step> steps;
      // Rows of {c} and {d} without their row of {p}, and the rows of {p}, at the end.
      std::string orphans, referenced;
   };
   const std::string refused = "error 40001", violated = "error 23503";
   const std::vector<Case> cases = {
      {"delete held open, insert of a reference committed beside it",
         {{true, "BEGIN", "BEGIN"}, {true, "DELETE FROM {p} WHERE id = 1", "DELETE 1"},
            {false, "INSERT INTO {c} VALUES (1, 1)", "INSERT 0 1"}, {true, "COMMIT", refused}, {true, "ROLLBACK", "ROLLBACK"},
            {true, "DELETE FROM {p} WHERE id = 1", violated}},
         "0|;", "3|;"},
      {"insert of a reference held open, delete committed beside it",
         {{true, "BEGIN", "BEGIN"}, {true, "INSERT INTO {c} VALUES (1, 1)", "INSERT 0 1"},
            {false, "DELETE FROM {p} WHERE id = 1", "DELETE 1"}, {true, "COMMIT", refused}, {true, "ROLLBACK", "ROLLBACK"},
            {true, "INSERT INTO {c} VALUES (1, 1)", violated}},
         "0|;", "2|;"},
      {"key update held open, insert of a reference to the old key committed beside it",
         {{true, "BEGIN", "BEGIN"}, {true, "UPDATE {p} SET id = 4 WHERE id = 1", "UPDATE 1"},
            {false, "INSERT INTO {c} VALUES (1, 1)", "INSERT 0 1"}, {true, "COMMIT", refused}, {true, "ROLLBACK", "ROLLBACK"},
            {true, "UPDATE {p} SET id = 4 WHERE id = 1", violated}},
         "0|;", "3|;"},
      {"reference update held open, delete of the new referenced row committed beside it",
         {{true, "BEGIN", "BEGIN"}, {true, "UPDATE {c} SET pid = 1 WHERE id = 10", "UPDATE 1"},
            {false, "DELETE FROM {p} WHERE id = 1", "DELETE 1"}, {true, "COMMIT", refused}, {true, "ROLLBACK", "ROLLBACK"},
            {true, "UPDATE {c} SET pid = 1 WHERE id = 10", violated}},
         "0|;", "2|;"},
      {"both held open, the delete commits first",
         {{true, "BEGIN", "BEGIN"}, {true, "DELETE FROM {p} WHERE id = 1", "DELETE 1"}, {false, "BEGIN", "BEGIN"},
            {false, "INSERT INTO {c} VALUES (1, 1)", "INSERT 0 1"}, {true, "COMMIT", "COMMIT"}, {false, "COMMIT", refused}, {false, "ROLLBACK", "ROLLBACK"},
            {false, "INSERT INTO {c} VALUES (1, 1)", violated}},
         "0|;", "2|;"},
      {"both held open, the insert commits first",
         {{true, "BEGIN", "BEGIN"}, {true, "DELETE FROM {p} WHERE id = 1", "DELETE 1"}, {false, "BEGIN", "BEGIN"},
            {false, "INSERT INTO {c} VALUES (1, 1)", "INSERT 0 1"}, {false, "COMMIT", "COMMIT"}, {true, "COMMIT", refused}, {true, "ROLLBACK", "ROLLBACK"}},
         "0|;", "3|;"},
      {"insert of a reference in a snapshot older than a committed delete",
         {{false, "BEGIN", "BEGIN"}, {false, "SELECT count(*) FROM {p}", "3|;"}, {true, "DELETE FROM {p} WHERE id = 1", "DELETE 1"},
            {false, "INSERT INTO {c} VALUES (1, 1)", "INSERT 0 1"}, {false, "COMMIT", refused}, {false, "ROLLBACK", "ROLLBACK"}},
         "0|;", "2|;"},
      {"delete held open with a cascade, insert of a reference committed beside it",
         {{true, "BEGIN", "BEGIN"}, {true, "DELETE FROM {p} WHERE id = 3", "DELETE 1"},
            {false, "INSERT INTO {d} VALUES (3)", "INSERT 0 1"}, {true, "COMMIT", refused}, {true, "ROLLBACK", "ROLLBACK"},
            {true, "DELETE FROM {p} WHERE id = 3", "DELETE 1"}},
         "0|;", "2|;"},
      {"delete committed before the insert of a reference",
         {{true, "BEGIN", "BEGIN"}, {true, "DELETE FROM {p} WHERE id = 1", "DELETE 1"}, {true, "COMMIT", "COMMIT"},
            {false, "INSERT INTO {c} VALUES (1, 1)", violated}},
         "0|;", "2|;"},
      {"insert of a reference held open, update outside the key committed beside it",
         {{true, "BEGIN", "BEGIN"}, {true, "INSERT INTO {c} VALUES (1, 1)", "INSERT 0 1"},
            {false, "UPDATE {p} SET v = v + 1 WHERE id = 1", "UPDATE 1"}, {true, "COMMIT", "COMMIT"}},
         "0|;", "3|;"},
      {"reference update held open, insert of a reference to the same row committed beside it",
         {{true, "BEGIN", "BEGIN"}, {true, "UPDATE {c} SET pid = 1 WHERE id = 10", "UPDATE 1"},
            {false, "INSERT INTO {c} VALUES (1, 1)", "INSERT 0 1"}, {true, "COMMIT", "COMMIT"}},
         "0|;", "3|;"},
   };
   for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.name);
      const std::string n = std::to_string(i);
      const std::vector<std::pair<std::string, std::string>> names = {{"{p}", "sp" + n}, {"{c}", "sc" + n}, {"{d}", "sd" + n}};
      for (const char* statement : {"CREATE TABLE {p} (id integer PRIMARY KEY, v integer)", "INSERT INTO {p} VALUES (1, 0), (2, 0), (3, 0)",
              "CREATE TABLE {c} (id integer, pid integer REFERENCES {p})", "INSERT INTO {c} VALUES (10, 2)",
              "CREATE TABLE {d} (pid integer REFERENCES {p} ON DELETE CASCADE)"})
         run(checker, withNames(statement, names));
      bool asExpected = true;
      for (const Step& step : c.steps) {
         std::string statement = withNames(step.statement, names);
         std::string answer = answerOf(step.byA ? a : b, statement);
         EXPECT_EQ(answer, step.answer) << (step.byA ? "a: " : "b: ") << statement;
         asExpected = asExpected && answer == step.answer;
      }
      // Neither session is left inside a block for the next case.
      if (!asExpected)
         for (SqlConnection* session : {&a, &b}) answerOf(*session, "ROLLBACK");
      EXPECT_EQ(answerOf(checker, withNames("SELECT count(*) FROM (SELECT pid FROM {c} UNION ALL SELECT pid FROM {d}) r "
                                            "WHERE pid NOT IN (SELECT id FROM {p})", names)), c.orphans);
      EXPECT_EQ(answerOf(checker, withNames("SELECT count(*) FROM {p}", names)), c.referenced);
   }
   EXPECT_TRUE(nordad.running());
}

// Many rounds of one session adding a row and then removing it, in a block that stays open a while or in a single
// statement, beside another that adds references to the newest row, in blocks and single statements. Each change
// commits, fails its key check (23503) or is refused (40001); no orphan is left at the end.
TEST(ReferencedTableChanges, RacingKeysAndReferencesLeaveNoOrphan) {
   ServedNordad nordad(keySettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   SqlConnection remover(nordad.connectionInfo()), referrer(nordad.connectionInfo());
   for (const char* statement : {"CREATE TABLE rp (id integer PRIMARY KEY)", "CREATE TABLE rc (id integer, pid integer REFERENCES rp)"})
      run(remover, statement);
   const auto deadline = std::chrono::steady_clock::now() + 120s;
   constexpr int rounds = 300;
   const std::set<std::string> changeAnswers = {"error 23503", "error 40001"};
   Collected wrong;
   // A round of a session: its statements in order, a block ended with ROLLBACK once one of them failed (its COMMIT
   // too).
   auto runRound = [&](SqlConnection& connection, const std::vector<std::string>& statements, bool block) {
      if (block) run(connection, "BEGIN");
      for (const std::string& statement : statements) {
         std::string answer = answerOf(connection, statement);
         if (answer.rfind("error", 0) != 0) continue;
         if (!changeAnswers.contains(answer)) wrong.add(statement + " -> " + answer);
         if (block) run(connection, "ROLLBACK");
         return;
      }
   };
   std::atomic<int> newest{0};
   std::atomic<bool> removed{false};
   {
      std::jthread removing([&] {
         struct Ending {
            std::atomic<bool>& removed;
            ~Ending() { removed = true; }
         } ending{removed};
         for (int round = 1; round <= rounds && std::chrono::steady_clock::now() < deadline; ++round) {
            std::string key = std::to_string(round);
            run(remover, "INSERT INTO rp VALUES (" + key + ")");
            newest = round;
            bool block = round % 3 != 0;
            std::vector<std::string> statements = {"DELETE FROM rp WHERE id = " + key};
            if (block) statements.insert(statements.end(), {"SELECT count(*) FROM rc", "COMMIT"});
            runRound(remover, statements, block);
         }
      });
      for (int round = 0; !removed && std::chrono::steady_clock::now() < deadline; ++round) {
         int key = newest;
         if (!key) {
            std::this_thread::yield();
            continue;
         }
         bool block = round % 2 != 0;
         std::vector<std::string> statements = {"INSERT INTO rc VALUES (" + std::to_string(round) + ", " + std::to_string(key) + ")"};
         if (block) statements.insert(statements.end(), {"SELECT count(*) FROM rp", "COMMIT"});
         runRound(referrer, statements, block);
      }
   }
   for (const std::string& fault : wrong.all()) ADD_FAILURE() << fault;
   EXPECT_TRUE(nordad.running());
   EXPECT_EQ(answerOf(referrer, "SELECT count(*) FROM rc WHERE pid NOT IN (SELECT id FROM rp)"), "0|;");
}

}
}
