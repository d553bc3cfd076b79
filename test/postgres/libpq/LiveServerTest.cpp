// One table of statements run through the protocol client against the built nordad (TCP and its
// local pipe) and a private PostgreSQL 15 cluster (TCP and its socket directory): every target
// gives the same answers.
#include "ProtocolTestSupport.hpp"

#include "PostgresCluster.hpp"
#include "ServedNordad.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace norda::pq::test {

namespace {

using server::test::PostgresCluster;
using server::test::ServedNordad;

// Runs statements through the client against real servers, started anew for each test, and
// compares what comes back with fixed expectations. A target picks which server is started and
// which options reach it; helpers turn results into plain answers of status, rows, SQLSTATE and
// command count. The case table runs in order on one connection, and later cases depend on rows
// left by earlier ones. Helpers report trouble as an extra row or an error status, so it shows up
// in the comparison. Two further tests use PostgreSQL alone, for its version and for cancelling.
enum class Target { NordadTcp, NordadPipe, PostgresTcp, PostgresSocket };

// The process id keeps test processes running side by side apart. Within one process the name
// stays the same, so the server's arguments and the client's options agree on it.
std::string pipeName() { return "libpq-test-" + std::to_string(::getpid()); }

// A started server and the options that reach it.
class Server {
   public:
   // Exactly one of the two pointers is set, and the other methods rely on that. The tests check
   // that failure() is empty before they ask for options().
   explicit Server(Target target) : target(target) {
      if (target == Target::NordadTcp || target == Target::NordadPipe) {
         // Both nordad targets listen on TCP and on the pipe; only the client's options differ.
         // The TCP port is left to the server and asked for afterwards.
         nordad = std::make_unique<ServedNordad>(std::vector<std::string>{
            "--listen-connection=krv.tcp://127.0.0.1:auto,krv.pipe://./pipe/" + pipeName()});
      } else {
         postgres = std::make_unique<PostgresCluster>();
      }
   }

   std::string failure() const {
      if (nordad) return nordad->ready() ? "" : nordad->failure();
      return postgres->ready() ? "" : postgres->failure();
   }

   Options options() const {
      switch (target) {
         case Target::NordadTcp:
            return {{"host", "127.0.0.1"}, {"port", std::to_string(nordad->listeningPort())}, {"user", "harness"},
               {"dbname", nordad->databasePath()}, {"sslmode", "disable"}, {"connect_timeout", "30"}};
         case Target::NordadPipe:
            return {{"host", "\\\\.\\pipe\\" + pipeName()}, {"user", "harness"}, {"dbname", nordad->databasePath()},
               {"connect_timeout", "30"}};
         case Target::PostgresTcp:
            return {{"hostaddr", "127.0.0.1"}, {"port", std::to_string(postgres->port())}, {"user", "postgres"},
               {"dbname", "postgres"}, {"connect_timeout", "30"}};
         case Target::PostgresSocket: {
            // The connection string names the socket directory as its host.
            std::string info = postgres->connectionInfo();
            // Skips the five characters of host= and stops at the first blank: from "host=/tmp/pg
            // port=5" it takes 12 - 5 = 7 characters, /tmp/pg.
            std::string directory = info.substr(5, info.find(' ') - 5);
            return {{"host", directory}, {"port", std::to_string(postgres->port())}, {"user", "postgres"},
               {"dbname", "postgres"}, {"connect_timeout", "30"}};
         }
      }
      // Reached only by a value outside the enumeration, since the switch returns for each of its
      // names.
      return {};
   }

   private:
   Target target;
   std::unique_ptr<ServedNordad> nordad;
   std::unique_ptr<PostgresCluster> postgres;
};

// What one statement of the table gives.
struct Answer {
   ExecStatus status;
   std::vector<std::string> rows;
   // Empty when the result has no such field, as for the successful statements of the table.
   std::string sqlstate;
   // Kept as the client's text, which is empty where a command has no count, so that no count and
   // a count of 0 stay distinct.
   std::string commandRows;
};

struct Case {
   const char* name;
   std::function<Answer(PGconnection*)> run;
   Answer expected;
};

// Copies what it needs and leaves freeing the result to the caller, so the answer outlives the
// result.
Answer answerOf(PGresult* result) {
   Answer answer{PQresultStatus(result), rowsOf(result), "", PQcmdTuples(result)};
   if (const char* sqlstate = PQresultErrorField(result, 'C')) answer.sqlstate = sqlstate;
   return answer;
}

// The temporary result lives until the whole expression is done, long enough for the answer to be
// copied from it.
Answer simple(PGconnection* conn, const char* sql) { return answerOf(exec(conn, sql).get()); }

// The results of one statement in chunks of two rows: their statuses and row counts as rows.
Answer chunked(PGconnection* conn, const char* sql) {
   Answer answer{PGRES_COMMAND_OK, {}, "", ""};
   // The chunk size has to be set straight after sending; refusals() shows it rejected once a
   // result has arrived.
   if (!PQsendQuery(conn, sql) || !PQsetSingleRowMode(conn, 2)) return {PGRES_FATAL_ERROR, {PQerrorMessage(conn)}, "", ""};
   while (Result result{PQgetResult(conn)}) {
      std::string rows;
      for (const std::string& row : rowsOf(result.get())) rows += (rows.empty() ? "" : ",") + row;
      // Three rows give "9:1,2" and "2:3", where 9 is the status of a full chunk and 2 the final
      // PGRES_TUPLES_OK. Four rows end with "2:" and no rows, because the final result comes even
      // when nothing is left over.
      answer.rows.push_back(std::to_string(PQresultStatus(result.get())) + ":" + rows);
      // Overwritten on each turn, so status and count are those of the last result, whose count
      // covers the rows of all chunks.
      answer.status = PQresultStatus(result.get());
      answer.commandRows = PQcmdTuples(result.get());
   }
   return answer;
}

Answer copyIn(PGconnection* conn) {
   Result started = exec(conn, "COPY lib_t FROM STDIN");
   if (PQresultStatus(started.get()) != PGRES_COPY_IN) return answerOf(started.get());
   const char data[] = "4\n5\n";
   // Each call hands over one line of two bytes. Null for PQputCopyEnd ends the data normally,
   // where a text would make the COPY fail.
   if (PQputCopyData(conn, data, 2) != 1 || PQputCopyData(conn, data + 2, 2) != 1 || PQputCopyEnd(conn, nullptr) != 1) {
      return {PGRES_FATAL_ERROR, {PQerrorMessage(conn)}, "", ""};
   }
   Result done{PQgetResult(conn)};
   Answer answer = answerOf(done.get());
   Result end{PQgetResult(conn)};
   // Put among the rows so that the comparison with the expected answer fails and shows it.
   if (end) answer.rows.push_back("unexpected result after COPY");
   return answer;
}

Answer copyOut(PGconnection* conn) {
   Result started = exec(conn, "COPY lib_t TO STDOUT");
   if (PQresultStatus(started.get()) != PGRES_COPY_OUT) return answerOf(started.get());
   Answer answer{PGRES_COPY_OUT, {}, "", ""};
   char* line = nullptr;
   int length;
   // A server may put several lines into one data message: the lines are compared, not the messages.
   std::string data;
   // A positive value is the length of data in a buffer the caller must free, -1 is the regular
   // end and -2 an error.
   while ((length = PQgetCopyData(conn, &line, 0)) > 0) {
      data.append(line, size_t(length));
      PQfreemem(line);
   }
   std::istringstream lines(data);
   for (std::string text; std::getline(lines, text);) answer.rows.push_back(text);
   if (length != -1) answer.rows.push_back("COPY OUT ended with " + std::to_string(length));
   // A table has no order of its own, so the lines are sorted as text to match the expected ones.
   std::sort(answer.rows.begin(), answer.rows.end());
   // The end of the data is not the end of the command: the final status and row count come as a
   // separate result.
   Result done{PQgetResult(conn)};
   answer.status = PQresultStatus(done.get());
   answer.commandRows = PQcmdTuples(done.get());
   while (Result rest{PQgetResult(conn)}) answer.rows.push_back("unexpected result after COPY");
   return answer;
}

// A new statement ends a COPY that is still open, and the COPY adds nothing.
Answer execDuringCopy(PGconnection* conn) {
   Result started = exec(conn, "COPY lib_t FROM STDIN");
   if (PQresultStatus(started.get()) != PGRES_COPY_IN) return answerOf(started.get());
   // The value 99 must not reach the table; the Aggregate case would otherwise give 114|6 and not
   // 15|5.
   if (PQputCopyData(conn, "99\n", 3) != 1) return {PGRES_FATAL_ERROR, {PQerrorMessage(conn)}, "", ""};
   return answerOf(exec(conn, "SELECT 7").get());
}

// Until a null result has been fetched the connection counts as busy and refuses the next
// asynchronous send.
void drain(PGconnection* conn) {
   while (Result result{PQgetResult(conn)}) {
   }
}

// Row chunks only right after a simple or extended send, and one command at a time.
Answer refusals(PGconnection* conn) {
   Answer answer{PGRES_COMMAND_OK, {}, "", ""};
   PQsendPrepare(conn, "s1", "SELECT 1", 0, nullptr);
   answer.rows.push_back("prepare:" + std::to_string(PQsetSingleRowMode(conn, 2)));
   drain(conn);
   PQsendQuery(conn, "SELECT 1");
   // The first result has arrived and is not collected yet.
   while (PQisBusy(conn)) {
      pollfd entry{PQsocket(conn), POLLIN, 0};
      if (::poll(&entry, 1, 30000) != 1 || !PQconsumeInput(conn)) return {PGRES_FATAL_ERROR, {PQerrorMessage(conn)}, "", ""};
   }
   answer.rows.push_back("late:" + std::to_string(PQsetSingleRowMode(conn, 2)));
   answer.rows.push_back("second:" + std::to_string(PQsendQuery(conn, "SELECT 2")));
   // Taken before draining, while the message still belongs to the refused second statement.
   answer.rows.push_back(PQerrorMessage(conn));
   drain(conn);
   return answer;
}

Answer withParameters(PGconnection* conn) {
   // The text 41 is cast on the server and gives 42, and the null pointer is an SQL null. The null
   // arrays below leave types, lengths and formats at their defaults, and the last 0 asks for text
   // results.
   const char* values[] = {"41", nullptr};
   if (!PQsendQueryParams(conn, "SELECT CAST($1 AS integer) + 1, CAST($2 AS text)", 2, nullptr, values, nullptr,
          nullptr, 0)) {
      return {PGRES_FATAL_ERROR, {PQerrorMessage(conn)}, "", ""};
   }
   Result result{PQgetResult(conn)};
   Answer answer = answerOf(result.get());
   while (Result rest{PQgetResult(conn)}) answer.rows.push_back("unexpected further result");
   return answer;
}

// The order matters. CreateTable and Insert set up 1 to 3, CopyIn adds 4 and 5, and the later
// counts and the sum 1 + 2 + 3 + 4 + 5 = 15 rest on that. A case that changes lib_t also changes
// what the cases after it must expect.
const Case cases[] = {
   {"Constants", [](PGconnection* c) { return simple(c, "SELECT 1 AS a, 'x' AS b"); }, {PGRES_TUPLES_OK, {"1|x"}, "", "1"}},
   {"Null", [](PGconnection* c) { return simple(c, "SELECT CAST(NULL AS integer)"); }, {PGRES_TUPLES_OK, {"<null>"}, "", "1"}},
   {"EmptyQuery", [](PGconnection* c) { return simple(c, ""); }, {PGRES_EMPTY_QUERY, {}, "", ""}},
   {"DivisionByZero", [](PGconnection* c) { return simple(c, "SELECT 1/0"); }, {PGRES_FATAL_ERROR, {}, "22012", ""}},
   {"SyntaxError", [](PGconnection* c) { return simple(c, "SELEC 1"); }, {PGRES_FATAL_ERROR, {}, "42601", ""}},
   {"CreateTable", [](PGconnection* c) { return simple(c, "CREATE TABLE lib_t (x integer)"); }, {PGRES_COMMAND_OK, {}, "", ""}},
   {"Insert", [](PGconnection* c) { return simple(c, "INSERT INTO lib_t VALUES (1), (2), (3)"); }, {PGRES_COMMAND_OK, {}, "", "3"}},
   {"RowChunks", [](PGconnection* c) { return chunked(c, "SELECT x FROM lib_t ORDER BY x"); },
      {PGRES_TUPLES_OK, {"9:1,2", "2:3"}, "", "3"}},
   {"CopyIn", copyIn, {PGRES_COMMAND_OK, {}, "", "2"}},
   {"CopyOut", copyOut, {PGRES_COMMAND_OK, {"1", "2", "3", "4", "5"}, "", "5"}},
   {"RowChunksEvenCount", [](PGconnection* c) { return chunked(c, "SELECT x FROM lib_t WHERE x < 5 ORDER BY x"); },
      {PGRES_TUPLES_OK, {"9:1,2", "9:3,4", "2:"}, "", "4"}},
   {"Parameters", withParameters, {PGRES_TUPLES_OK, {"42|<null>"}, "", "1"}},
   {"ExecDuringCopy", execDuringCopy, {PGRES_TUPLES_OK, {"7"}, "", "1"}},
   {"Refusals", refusals,
      {PGRES_COMMAND_OK, {"prepare:0", "late:0", "second:0", "Another command is already in progress over the given connection."}, "", ""}},
   {"Aggregate", [](PGconnection* c) { return simple(c, "SELECT sum(x), count(*) FROM lib_t"); }, {PGRES_TUPLES_OK, {"15|5"}, "", "1"}},
   {"ErrorThenUsable", [](PGconnection* c) { return simple(c, "SELECT x FROM no_such_table"); }, {PGRES_FATAL_ERROR, {}, "42P01", ""}},
   {"AfterError", [](PGconnection* c) { return simple(c, "SELECT 2"); }, {PGRES_TUPLES_OK, {"2"}, "", "1"}},
};

class LiveServerTest : public testing::TestWithParam<Target> {};

TEST_P(LiveServerTest, TheCaseTableGivesTheSameAnswersOnEveryServer) {
   Server server(GetParam());
   ASSERT_EQ(server.failure(), "");
   Connection conn = connect(server.options());
   ASSERT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
   EXPECT_NE(PQparameterStatus(conn.get(), "server_version"), nullptr);
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Answer answer = c.run(conn.get());
      EXPECT_EQ(answer.status, c.expected.status) << PQerrorMessage(conn.get());
      EXPECT_EQ(answer.rows, c.expected.rows);
      EXPECT_EQ(answer.sqlstate, c.expected.sqlstate);
      EXPECT_EQ(answer.commandRows, c.expected.commandRows);
      // Stops at the first lost connection, as the later cases would fail for that reason alone.
      // An SQL error must leave the connection usable.
      ASSERT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
   }
}

TEST_P(LiveServerTest, AServerErrorIsAStructuredTextWithItsSqlstate) {
   Server server(GetParam());
   ASSERT_EQ(server.failure(), "");
   Connection conn = connect(server.options());
   ASSERT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
   Result result = exec(conn.get(), "SELECT 1/0");
   std::string message = PQresultErrorMessage(result.get());
   EXPECT_NE(message.find("<sqlstate>22012</sqlstate><primary>"), std::string::npos) << message;
   EXPECT_EQ(message, PQerrorMessage(conn.get()));
}

// The generator puts target names in place of indices in the test names, so a new target needs an
// entry here as well as its options above.
INSTANTIATE_TEST_SUITE_P(Servers, LiveServerTest,
   testing::Values(Target::NordadTcp, Target::NordadPipe, Target::PostgresTcp, Target::PostgresSocket),
   [](const testing::TestParamInfo<Target>& info) {
      switch (info.param) {
         case Target::NordadTcp: return std::string("NordadTcp");
         case Target::NordadPipe: return std::string("NordadPipe");
         case Target::PostgresTcp: return std::string("PostgresTcp");
         case Target::PostgresSocket: return std::string("PostgresSocket");
      }
      return std::string();
   });

TEST(PostgresVersionTest, TheProtocolClientAloneRunsSelectVersionOnPostgres15) {
   PostgresCluster cluster;
   ASSERT_TRUE(cluster.ready()) << cluster.failure();
   Connection conn = connect({{"hostaddr", "127.0.0.1"}, {"port", std::to_string(cluster.port())},
      {"user", "postgres"}, {"dbname", "postgres"}, {"connect_timeout", "30"}});
   ASSERT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
   Result result = exec(conn.get(), "SELECT version()");
   ASSERT_EQ(PQresultStatus(result.get()), PGRES_TUPLES_OK) << PQresultErrorMessage(result.get());
   // A search with rfind from position 0 can match only at the start, so this tests the prefix.
   EXPECT_EQ(std::string(PQgetvalue(result.get(), 0, 0)).rfind("PostgreSQL 15.", 0), 0u) << PQgetvalue(result.get(), 0, 0);
}

TEST(PostgresCancelTest, ACancelFromAnotherThreadEndsARunningStatement) {
   PostgresCluster cluster;
   ASSERT_TRUE(cluster.ready()) << cluster.failure();
   Connection conn = connect({{"hostaddr", "127.0.0.1"}, {"port", std::to_string(cluster.port())},
      {"user", "postgres"}, {"dbname", "postgres"}, {"connect_timeout", "30"}});
   ASSERT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
   ASSERT_TRUE(PQsendQuery(conn.get(), "SELECT pg_sleep(120)"));
   // The handle is taken on this thread before the other one starts, and that thread then uses the
   // handle and not the connection.
   std::unique_ptr<PGcancelHandle, void (*)(PGcancelHandle*)> cancel(PQgetCancel(conn.get()), PQfreeCancel);
   ASSERT_TRUE(cancel);
   // The cancel may arrive before the statement starts; it is repeated until the statement ends.
   std::atomic<bool> finished{false};
   std::thread canceller([&] {
      // Gives up after 60 seconds, before pg_sleep(120) ends by itself, so a cancel without effect
      // shows up as a missing SQLSTATE and not as an endless wait.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      char error[256];
      while (!finished && std::chrono::steady_clock::now() < deadline) {
         PQcancel(cancel.get(), error, sizeof(error));
         std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
   });
   Result result{PQgetResult(conn.get())};
   // The canceller is stopped and joined before SELECT 3, so that it sends no further cancel while
   // that statement runs.
   finished = true;
   canceller.join();
   // 57014 is PostgreSQL's code for a cancelled query, which tells this end apart from a lost
   // connection.
   EXPECT_STREQ(PQresultErrorField(result.get(), 'C'), "57014") << PQresultErrorMessage(result.get());
   while (Result rest{PQgetResult(conn.get())}) {
   }
   EXPECT_EQ(rowsOf(exec(conn.get(), "SELECT 3").get()), std::vector<std::string>{"3"});
}

}

}
