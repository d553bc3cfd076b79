// Queries of a shape that ran short before, compiled and run on the network thread that read them, through
// psql on nordad beside PostgreSQL 15: point queries with new literals, rows changed between two runs, the table
// changed or made again under its name, the session's own uncommitted rows, a value that fails its statement,
// and the answers of another session; the log shows where the later runs of a shape ran. A short query that meets
// another session's block with pending catalog changes, on a server with two network threads, leaves that block free
// to end.
#include "test/infra/util/LogTestSupport.hpp"
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/PreparedStatementAnswers.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE p (id integer PRIMARY KEY, v integer, s text)",
   "INSERT INTO p SELECT g, g * 2, 's' || g FROM generate_series(1, 1000) g",
};

class NetworkThreadQueries : public PsqlServerPairSuite<NetworkThreadQueries> {
   public:
   static PsqlServerPair* makeServers() { return new PsqlServerPair({"--allow-experimental", "--experimental-index-creation=true"}, schema); }

   protected:
   // Per run of the text, whether its "query-running" record came from the thread that wrote its "query-begin";
   // waits until there are count of them or 60 seconds have passed (the log is written by a thread of its own).
   static std::vector<bool> ranOnReadingThread(const std::string& text, size_t count) {
      std::vector<bool> found;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      do {
         found.clear();
         // By session and request: the thread of each run's "query-begin".
         std::map<std::pair<std::string, std::string>, std::string> began;
         std::string log = servers->nordadServer().output();
         for (std::string::size_type at = log.find("\nlog:\n"); at != std::string::npos && at + 1 < log.size();) {
            std::string::size_type end = log.find('\n', at + 1);
            std::string line = log.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            at = end;
            const bool begins = line.find("\"query-begin\"") != std::string::npos;
            if (!begins && line.find("\"query-running\"") == std::string::npos) continue;
            auto record = norda::test::parseLine(line);
            const norda::JSONNode *session = record->tryFindChild("sess"), *request = record->tryFindChild("req"),
                                  *thread = record->tryFindChild("tid");
            if (!session || !request || !thread) continue;
            std::pair<std::string, std::string> run{session->readString(), request->readString()};
            if (begins) {
               const norda::JSONNode* query = record->findChild("v").tryFindChild("query");
               if (query && query->type == norda::JSONNode::String && query->readString() == text) began[run] = thread->readString();
            } else if (auto beginning = began.find(run); beginning != began.end()) {
               found.push_back(beginning->second == thread->readString());
               began.erase(beginning);
            }
         }
         if (found.size() >= count) break;
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
      } while (std::chrono::steady_clock::now() < deadline);
      return found;
   }
};

std::vector<std::string> pointQueries(const std::string& select, std::initializer_list<int> keys) {
   std::vector<std::string> texts;
   for (int key : keys) texts.push_back(select + std::to_string(key));
   return texts;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
   std::vector<std::string> all;
   for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
   return all;
}

TEST_F(NetworkThreadQueries, PointQueriesWithNewLiteralsAnswerAsPostgresAcrossChanges) {
   const std::string point = "SELECT v, s FROM p WHERE id = ", star = "SELECT * FROM p WHERE id = ";
   servers->expectSameAnswers({
      joined({pointQueries(point, {1, 2, 3, 4, 5, 999, 0, 5000, -1}),
         // Rows changed between two runs, by this session and in a block of its own.
         {"UPDATE p SET v = -v WHERE id = 3"}, pointQueries(point, {3, 4, 3}),
         {"BEGIN", "INSERT INTO p VALUES (1001, 7, 'new')", "UPDATE p SET s = 'changed' WHERE id = 2"},
         pointQueries(point, {1001, 2, 1}), {"ROLLBACK"}, pointQueries(point, {1001, 2}),
         // The table changed and made again under its name: the cached code no longer applies.
         pointQueries(star, {6, 7, 8}), {"ALTER TABLE p ADD COLUMN w integer DEFAULT 5"}, pointQueries(star, {6, 7, 8}),
         {"DROP TABLE p", "CREATE TABLE p (id integer PRIMARY KEY, v integer, s text)", "INSERT INTO p VALUES (6, 60, 'six'), (9, 90, 'nine')"},
         pointQueries(star, {6, 7, 9, 6}), pointQueries(point, {9, 6})}),
      // Another session knows no shapes of the first and finds the same answers.
      pointQueries(point, {9, 6, 1}),
   });
}

TEST_F(NetworkThreadQueries, AValueThatFailsItsRunFailsOnlyThatRun) {
   servers->expectSameAnswers({joined({
      {"CREATE TABLE q (id integer PRIMARY KEY, v integer)", "INSERT INTO q SELECT g, g * 10 FROM generate_series(1, 100) g"},
      pointQueries("SELECT v / (id - 30) FROM q WHERE id = ", {31, 32, 33, 30, 34, 30, 35}), {"DROP TABLE q"}})});
}

// The Executes of a prepared point query after its first, with a new value each, one of them failing.
TEST_F(NetworkThreadQueries, PreparedPointQueriesAnswerAsPostgresForEachValue) {
   using prepared::text;
   const prepared::Case cases[] = {
      {"SELECT v, s FROM p WHERE id = $1", {23},
         {{text("1")}, {text("2")}, {text("999")}, {text("5000")}, {prepared::Value{}}, {text("-3")}, {text("2")}}},
      {"SELECT v / ($1 - id) FROM p WHERE id = 4", {23}, {{text("5")}, {text("6")}, {text("4")}, {text("7")}, {text("4")}, {text("8")}}},
   };
   for (const prepared::Case& c : cases)
      EXPECT_EQ(prepared::answersOf(servers->nordadServer().connectionInfo(), c), prepared::answersOf(servers->postgresServer().connectionInfo(), c))
         << c.statement;
}

TEST_F(NetworkThreadQueries, LaterRunsOfAShortShapeRunOnTheThreadThatReadThem) {
   const std::string point = "SELECT s FROM p WHERE v = 2 AND id = ";
   std::vector<std::string> texts = pointQueries(point, {1, 2, 3, 4, 5, 6});
   servers->expectSameAnswers({texts});
   // The first run finds no code in the cache, the second finds it on a worker; from then on the shape is known.
   const std::vector<bool> last = ranOnReadingThread(texts.back(), 1);
   ASSERT_EQ(last.size(), 1u);
   EXPECT_TRUE(last[0]);
   const std::vector<bool> first = ranOnReadingThread(texts.front(), 1);
   ASSERT_EQ(first.size(), 1u);
   EXPECT_FALSE(first[0]);
}

class NetworkThreadWaits : public PsqlServerPairSuite<NetworkThreadWaits> {
   public:
   static PsqlServerPair* makeServers() {
      return new PsqlServerPair({"--allow-experimental", "--experimental-index-creation=true", "--network-threads=2"}, schema);
   }
};

// The rows of the result the connection is busy with ("a|b" lines), or "error STATE", or "no answer" when none came
// within the deadline.
std::string awaitedRows(PGconn* connection, std::chrono::seconds patience) {
   auto deadline = std::chrono::steady_clock::now() + patience;
   while (PQisBusy(connection)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return "no answer";
      pollfd entry{PQsocket(connection), POLLIN, 0};
      ::poll(&entry, 1, static_cast<int>(std::min<long>(left, 100)));
      if (!PQconsumeInput(connection)) return "connection lost";
   }
   std::string rows;
   while (PGresult* next = PQgetResult(connection)) {
      PgResult result(next);
      if (result.status() == PGRES_FATAL_ERROR) rows += "error " + result.sqlstate();
      for (int r = 0; r < PQntuples(next); ++r)
         for (int f = 0; f < PQnfields(next); ++f) rows += std::string(f ? "|" : r ? "\n" : "") + PQgetvalue(next, r, f);
   }
   return rows;
}

// The answer of the statement sent on the connection, as awaitedRows gives it.
std::string answerWithin(PGconn* connection, const std::string& statement, std::chrono::seconds patience) {
   if (!PQsendQuery(connection, statement.c_str())) return "cannot send";
   return awaitedRows(connection, patience);
}

// Over the simple protocol and as the Execute of a prepared statement: the reader's query, of a shape that ran
// short before, waits for the block; the block's COMMIT, read on the other network thread, ends the wait.
TEST_F(NetworkThreadWaits, AShortQueryMeetingAPendingBlockLetsTheBlockEnd) {
   const std::string info = servers->nordadServer().connectionInfo();
   constexpr auto patience = std::chrono::seconds(60);
   for (bool prepared : {false, true}) {
      SCOPED_TRACE(prepared ? "prepared" : "simple");
      PgConnection reader(info), changer(info);
      ASSERT_EQ(PQstatus(reader.connection), CONNECTION_OK);
      ASSERT_EQ(PQstatus(changer.connection), CONNECTION_OK);
      ASSERT_EQ(answerWithin(reader.connection, "CREATE TABLE w (id integer PRIMARY KEY, v integer)", patience), "");
      ASSERT_EQ(answerWithin(reader.connection, "INSERT INTO w VALUES (1, 10), (2, 20), (3, 30)", patience), "");
      if (prepared) {
         PgResult made(PQprepare(reader.connection, "point", "SELECT v FROM w WHERE id = $1", 0, nullptr));
         ASSERT_EQ(made.status(), PGRES_COMMAND_OK);
      }
      auto send = [&](int key) {
         const std::string text = std::to_string(key);
         const char* values[] = {text.c_str()};
         return prepared ? PQsendQueryPrepared(reader.connection, "point", 1, values, nullptr, nullptr, 0)
                         : PQsendQuery(reader.connection, ("SELECT v FROM w WHERE id = " + text).c_str());
      };
      for (int key : {1, 2, 3}) {
         ASSERT_TRUE(send(key));
         EXPECT_EQ(awaitedRows(reader.connection, patience), std::to_string(10 * key));
      }
      ASSERT_EQ(answerWithin(changer.connection, "BEGIN", patience), "");
      ASSERT_EQ(answerWithin(changer.connection, "ALTER TABLE w ADD COLUMN z integer", patience), "");
      ASSERT_TRUE(send(2));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(answerWithin(changer.connection, "COMMIT", patience), "");
      EXPECT_EQ(awaitedRows(reader.connection, patience), "20");
      EXPECT_EQ(answerWithin(reader.connection, "SELECT v, z FROM w WHERE id = 3", patience), "30|");
      EXPECT_EQ(answerWithin(reader.connection, "DROP TABLE w", patience), "");
   }
}

}
}
