// statement_latency: round trips of small statements through libpq against one server, each figure the
// median of its runs in microseconds: SELECT 1; a table query whose compiled code the server can reuse
// (the same text each time); the same query with a new constant each time (compiled anew); a 4-table
// join with a new constant each time; a point query on a primary key of 10^4 rows with a new key literal each
// time (nordad: the code of the first, run with the new value); a prepared SELECT 1, a prepared table query and
// a prepared point query bound with a new value each time (Bind and Execute of one prepared statement); and the
// executions of a prepared INSERT with two parameters, bound anew each time. Each figure is printed as
// "name: value us", for statement-latency.sh to set the two servers' side by side.
// Usage: statement_latency CONNECTION [ROUNDS] [INSERTS].
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration duration) { return std::chrono::duration<double, std::micro>(duration).count(); }

double median(std::vector<double> values) {
   std::sort(values.begin(), values.end());
   size_t middle = values.size() / 2;
   return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Ends the program when the statement failed.
void check(PGresult* result, const std::string& what) {
   ExecStatusType status = PQresultStatus(result);
   if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      std::fprintf(stderr, "%s failed: %s\n", what.c_str(), PQresultErrorMessage(result));
      PQclear(result);
      std::exit(1);
   }
   PQclear(result);
}

void run(PGconn* connection, const std::string& statement) { check(PQexec(connection, statement.c_str()), statement); }

// The median round trip of rounds statements, the i-th given by text(i).
double measure(PGconn* connection, unsigned rounds, const std::function<std::string(unsigned)>& text) {
   std::vector<double> trips;
   for (unsigned i = 0; i < rounds; ++i) {
      std::string statement = text(i);
      Clock::time_point start = Clock::now();
      check(PQexec(connection, statement.c_str()), statement);
      trips.push_back(micros(Clock::now() - start));
   }
   return median(trips);
}

}

int main(int argc, char** argv) {
   if (argc < 2) {
      std::fprintf(stderr, "usage: %s CONNECTION [ROUNDS] [INSERTS]\n", argv[0]);
      return 2;
   }
   unsigned rounds = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1000;
   unsigned inserts = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 100000;
   PGconn* connection = PQconnectdb(argv[1]);
   if (PQstatus(connection) != CONNECTION_OK) {
      std::fprintf(stderr, "cannot connect: %s\n", PQerrorMessage(connection));
      PQfinish(connection);
      return 1;
   }
   // The notices of dropping tables that are not there would only clutter the figures.
   PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
   for (const char* table : {"latency_t", "latency_u", "latency_v", "latency_w", "latency_ins", "latency_p"})
      run(connection, std::string("DROP TABLE IF EXISTS ") + table);
   for (const char* table : {"latency_t", "latency_u", "latency_v", "latency_w"}) {
      run(connection, std::string("CREATE TABLE ") + table + " (a integer, b integer)");
      run(connection, std::string("INSERT INTO ") + table + " VALUES (1, 1), (2, 2), (3, 3)");
   }
   run(connection, "CREATE TABLE latency_ins (a integer, b text)");
   run(connection, "CREATE TABLE latency_p (id integer PRIMARY KEY, v integer)");
   run(connection, "INSERT INTO latency_p SELECT g, g * 2 FROM generate_series(1, 10000) g");
   // Keys in a sequence that visits the table in no order.
   auto key = [](unsigned i) { return std::to_string(1 + (i * 7919u) % 10000u); };

   // Warm-up: connections, caches and the first compilations.
   measure(connection, 20, [](unsigned) { return std::string("SELECT 1"); });
   double selectOne = measure(connection, rounds, [](unsigned) { return std::string("SELECT 1"); });
   double reused = measure(connection, rounds, [](unsigned) { return std::string("SELECT a FROM latency_t WHERE b = 2"); });
   double compiled = measure(connection, rounds, [](unsigned i) {
      return "SELECT a FROM latency_t WHERE b = " + std::to_string(1000 + i);
   });
   double join = measure(connection, std::max(1u, rounds / 10), [](unsigned i) {
      return "SELECT count(*) FROM latency_t t JOIN latency_u u ON t.a = u.a JOIN latency_v v ON u.a = v.a "
             "JOIN latency_w w ON v.a = w.a WHERE t.b <> " + std::to_string(1000 + i);
   });
   double point = measure(connection, rounds, [&](unsigned i) { return "SELECT v FROM latency_p WHERE id = " + key(i); });

   // The median round trip of rounds executions of a prepared statement with one parameter, the i-th
   // bound to value(i), or without parameters when value is null.
   auto measurePrepared = [&](const char* name, const char* text, const std::function<std::string(unsigned)>& value) {
      check(PQprepare(connection, name, text, value ? 1 : 0, nullptr), "PREPARE");
      std::vector<double> trips;
      for (unsigned i = 0; i < rounds; ++i) {
         std::string bound = value ? value(i) : std::string();
         const char* values[] = {bound.c_str()};
         Clock::time_point begin = Clock::now();
         check(PQexecPrepared(connection, name, value ? 1 : 0, values, nullptr, nullptr, 0), "EXECUTE");
         trips.push_back(micros(Clock::now() - begin));
      }
      return median(trips);
   };
   double preparedOne = measurePrepared("latency_one", "SELECT 1", nullptr);
   double preparedSelect =
      measurePrepared("latency_select", "SELECT a FROM latency_t WHERE b = $1", [](unsigned i) { return std::to_string(i); });
   double preparedPoint = measurePrepared("latency_point", "SELECT v FROM latency_p WHERE id = $1", key);

   check(PQprepare(connection, "latency_insert", "INSERT INTO latency_ins VALUES ($1, $2)", 2, nullptr), "PREPARE");
   Clock::time_point start = Clock::now();
   for (unsigned i = 0; i < inserts; ++i) {
      std::string number = std::to_string(i);
      const char* values[] = {number.c_str(), "row"};
      check(PQexecPrepared(connection, "latency_insert", 2, values, nullptr, nullptr, 0), "EXECUTE");
   }
   double insertSeconds = std::chrono::duration<double>(Clock::now() - start).count();

   std::printf("SELECT 1: %.1f us\n", selectOne);
   std::printf("table query, same text: %.1f us\n", reused);
   std::printf("table query, new constant: %.1f us\n", compiled);
   std::printf("4-table join, new constant: %.1f us\n", join);
   std::printf("point query, new key literal: %.1f us\n", point);
   std::printf("prepared SELECT 1: %.1f us\n", preparedOne);
   std::printf("prepared table query, new value: %.1f us\n", preparedSelect);
   std::printf("prepared point query, new key: %.1f us\n", preparedPoint);
   std::printf("prepared INSERT, each of %u: %.1f us\n", inserts, inserts ? insertSeconds * 1e6 / inserts : 0.0);
   for (const char* table : {"latency_t", "latency_u", "latency_v", "latency_w", "latency_ins", "latency_p"})
      run(connection, std::string("DROP TABLE ") + table);
   PQfinish(connection);
   return 0;
}
