// Catalog changes of tables that foreign keys tie together while other sessions write: a DROP ... CASCADE that
// makes the code of the tables referencing the dropped table anew, and of the tables referencing those, meets
// statements over them; a foreign key added while another session commits rows that break it is never kept
// with those rows, and statements of before the key leave no row that breaks it.
#include "RestartedDatabase.hpp"
#include "SessionAnswers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
      auto named = [&](std::string statement) {
         for (const auto& [placeholder, name] : names)
            for (size_t at; (at = statement.find(placeholder)) != std::string::npos;) statement.replace(at, placeholder.size(), name);
         return statement;
      };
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

}
}
