// The client library against the system's PostgreSQL client on the same served nordad and the same
// table: rows per second and client CPU per row fetched by "SELECT x FROM t" (a rowset against a
// text result), insertion throughput (an inserter's binary chunks against COPY FROM STDIN text),
// and the time norda_instance_create takes to start a private server. Both clients talk to one
// instance that the library started on TCP; the system client logs in with the instance's
// generated password, which the program takes from the library's registry.
// Usage: clientlib_bench NORDAD_DIR WORK_DIR [ROWS]
#include "api/Instances.hpp"
#include "api/Parameters.hpp"
#include "api/include/norda/nordaapi.h"

#include <libpq-fe.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Wall time and the process's CPU time (user and system, all threads) of one measured stretch.
class Stopwatch {
   public:
   // The members are initialised in the order of their declaration, wall clock first. Construction
   // starts the measurement; nothing stops it, so each reading covers the time up to that call.
   Stopwatch() : wall(Clock::now()), cpu(processCpuSeconds()) {}
   double wallSeconds() const { return std::chrono::duration<double>(Clock::now() - wall).count(); }
   double cpuSeconds() const { return processCpuSeconds() - cpu; }

   private:
   // RUSAGE_SELF covers the threads of this process but not its child processes, so work done in a
   // separate server process does not enter the CPU figure.
   static double processCpuSeconds() {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      // Whole seconds and microseconds are summed apart and joined as doubles: 1 s + 0 s and
      // 700000 us + 600000 us give 2.3 s, with no carry needed.
      return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
   }
   Clock::time_point wall;
   double cpu;
};

// Turns a library error into an exception; null means success. It consumes the error: the message
// is copied to a local buffer before the error is destroyed, cut to 2047 bytes if longer. If no
// message can be read, the exception carries only the name of the failed step.
void check(norda_error_t* error, const char* what) {
   if (!error) return;
   char text[2048] = {};
   norda_error_value_t value{};
   if (!norda_error_get_field(error, NORDA_ERRFLD_MESSAGE, &value) && value.value.text)
      std::snprintf(text, sizeof(text), "%s", value.value.text);
   norda_error_destroy(error);
   throw std::runtime_error(std::string(what) + ": " + text);
}

void report(const char* name, int64_t rows, double bytes, const Stopwatch& watch) {
   // Both clocks are read before printing, so the output itself is not measured. For example,
   // 10,000,000 rows in 2 s of wall time and 1 s of CPU time give 5000000 rows/s and 0.100 us
   // CPU/row. A megabyte is 10^6 bytes here.
   double wall = watch.wallSeconds(), cpu = watch.cpuSeconds();
   std::printf("%-36s %10.0f rows/s %8.1f MB/s %8.3f us CPU/row (%.2f s)\n", name, rows / wall, bytes / wall / 1e6,
      cpu * 1e6 / rows, wall);
}

// Opens a library connection that the caller must end with norda_disconnect. The database is
// opened in create-and-replace mode, and main then issues plain CREATE TABLE statements, which
// would fail if t or u already existed.
norda_connection_t* connectLibrary(norda_instance_t* instance, const std::string& database) {
   norda_parameters_t* parameters = nullptr;
   check(norda_create_connection_parameters(instance, &parameters), "parameters");
   norda_parameters_set(parameters, "dbname", database.c_str());
   norda_connection_t* connection = nullptr;
   // The error is held back until the parameters are destroyed, because check throws and would
   // skip their release.
   norda_error_t* error = norda_connect(parameters, &connection, NORDA_CREATE_REPLACE);
   norda_parameters_destroy(parameters);
   check(error, "norda_connect");
   return connection;
}

// The same server, user and database through the system client.
PGconn* connectLibpq(norda_instance_t* instance, const std::string& database) {
   norda_parameters_t* parameters = nullptr;
   check(norda_create_connection_parameters(instance, &parameters), "parameters");
   // The user name is copied into a string of its own, since the parameters are destroyed on the
   // next line.
   std::string user = parameters->parameters.get("user");
   norda_parameters_destroy(parameters);
   std::string endpoint = norda_instance_get_endpoint_descriptor(instance);
   // Takes what follows the last colon: an endpoint ending in ":7483" yields "7483". This relies
   // on main having asked for a TCP port.
   std::string port = endpoint.substr(endpoint.rfind(':') + 1);
   auto password = nordaapi::passwordOfStartedInstance(endpoint);
   if (!password) throw std::runtime_error("no password for " + endpoint);
   // The two arrays run in parallel and libpq stops at the null keyword, so an entry added to one
   // needs its partner at the same position in the other.
   const char* keywords[] = {"host", "port", "user", "password", "dbname", "sslmode", nullptr};
   const char* values[] = {"127.0.0.1", port.c_str(), user.c_str(), password->c_str(), database.c_str(), "disable", nullptr};
   // The final 0 makes libpq take dbname literally as a name instead of expanding it as a
   // connection string. The call blocks until the connection is made or has failed.
   PGconn* connection = PQconnectdbParams(keywords, values, 0);
   if (PQstatus(connection) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(connection));
   return connection;
}

// Rows 1..rows in binary chunks of about 1 MiB through one inserter.
void insertThroughLibrary(norda_connection_t* connection, int64_t rows) {
   // The definition is read from the existing table, so t must have been created before.
   norda_table_definition_t* definition = nullptr;
   check(norda_get_table_definition(connection, nullptr, nullptr, "t", &definition), "definition");
   norda_inserter_t* inserter = nullptr;
   check(norda_create_inserter(connection, definition, &inserter), "inserter");
   std::vector<uint8_t> chunk(1 << 20);
   double bytes = 0;
   // The watch starts once the inserter exists, leaving the definition lookup and the inserter's
   // creation out of the figure.
   Stopwatch watch;
   for (int64_t next = 1; next <= rows;) {
      // Every chunk begins with its own header; used is then the offset at which the next value
      // goes.
      uint64_t used = norda_write_header(chunk.data(), chunk.size());
      // A non-null bigint takes 8 bytes. At used = 1048568 one more value fits exactly into the
      // 1048576 bytes; beyond that the chunk is sent and next carries on in a new one.
      while (next <= rows && used + 8 <= chunk.size())
         used += norda_write_int64_not_null(chunk.data() + used, chunk.size() - used, next++);
      check(norda_inserter_insert_chunk(inserter, chunk.data(), used), "insert chunk");
      bytes += static_cast<double>(used);
   }
   // The close lies inside the measured stretch, as report reads the watch only afterwards.
   check(norda_close_inserter(inserter, true), "close inserter");
   report("insert: library inserter", rows, bytes, watch);
   norda_destroy_table_definition(definition);
}

// The same rows as text lines through COPY FROM STDIN, in pieces of about 1 MiB.
void insertThroughLibpq(PGconn* connection, int64_t rows) {
   std::string piece;
   double bytes = 0;
   Stopwatch watch;
   PGresult* started = PQexec(connection, "COPY u FROM STDIN");
   // The status is read before PQclear frees the result, and the result is freed before a possible
   // throw.
   bool copying = PQresultStatus(started) == PGRES_COPY_IN;
   PQclear(started);
   if (!copying) throw std::runtime_error(PQerrorMessage(connection));
   for (int64_t x = 1; x <= rows; ++x) {
      piece += std::to_string(x);
      piece += '\n';
      // A piece goes out once it reaches 1 MiB, so it exceeds that by less than one line. The test
      // for the last row sends the remainder: with three rows, the single piece is "1\n2\n3\n", 6
      // bytes.
      if (piece.size() >= (1 << 20) || x == rows) {
         if (PQputCopyData(connection, piece.data(), static_cast<int>(piece.size())) != 1)
            throw std::runtime_error(PQerrorMessage(connection));
         bytes += static_cast<double>(piece.size());
         piece.clear();
      }
   }
   // The null message ends the copy normally; a text there would make the server fail it.
   if (PQputCopyEnd(connection, nullptr) != 1) throw std::runtime_error(PQerrorMessage(connection));
   // The outcome of the COPY arrives only here, so rejected data shows up as a status other than
   // PGRES_COMMAND_OK. Reading on until null is also what frees the connection for its next
   // command.
   for (PGresult* result; (result = PQgetResult(connection));) {
      bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
      PQclear(result);
      if (!ok) throw std::runtime_error(PQerrorMessage(connection));
   }
   report("insert: libpq COPY FROM STDIN (text)", rows, bytes, watch);
}

// Returns the sum of the fetched values for main to compare with the expected one. The watch
// starts before the query is sent, so its execution on the server counts towards the wall time.
int64_t fetchThroughLibrary(norda_connection_t* connection, int64_t rows) {
   int64_t sum = 0, seen = 0;
   double bytes = 0;
   Stopwatch watch;
   norda_rowset_t* rowset = nullptr;
   check(norda_execute_query(connection, "SELECT x FROM t", &rowset), "query");
   for (;;) {
      norda_rowset_chunk_t* chunk = nullptr;
      check(norda_rowset_get_next_chunk(rowset, &chunk), "next chunk");
      // A null chunk without an error marks the end of the rowset.
      if (!chunk) break;
      uint64_t count = norda_rowset_chunk_row_count(chunk);
      for (uint64_t row = 0; row < count; ++row) {
         norda_value_t value = norda_rowset_chunk_field_value(chunk, static_cast<int32_t>(row), 0);
         sum += norda_read_int64(value.data);
         // Only the values' own bytes are counted, not the chunks' framing.
         bytes += static_cast<double>(value.size);
      }
      seen += static_cast<int64_t>(count);
      norda_destroy_rowset_chunk(chunk);
   }
   norda_close_rowset(rowset);
   // The row count is checked before report, so an incomplete fetch prints no figure.
   if (seen != rows) throw std::runtime_error("the rowset gave " + std::to_string(seen) + " rows");
   report("fetch: library rowset (binary)", rows, bytes, watch);
   return sum;
}

int64_t fetchThroughLibpq(PGconn* connection, int64_t rows, bool singleRows) {
   int64_t sum = 0, seen = 0;
   double bytes = 0;
   Stopwatch watch;
   if (!PQsendQuery(connection, "SELECT x FROM t")) throw std::runtime_error(PQerrorMessage(connection));
   // libpq accepts this mode only directly after the query is sent and before its first result is
   // fetched.
   if (singleRows && !PQsetSingleRowMode(connection)) throw std::runtime_error("single-row mode refused");
   // Without single-row mode one result holds all rows. With it, each row arrives as its own
   // PGRES_SINGLE_TUPLE, followed by an empty PGRES_TUPLES_OK: three rows come as four results of
   // 1, 1, 1 and 0 rows. The same loop adds up both.
   for (PGresult* result; (result = PQgetResult(connection));) {
      ExecStatusType status = PQresultStatus(result);
      if (status != PGRES_TUPLES_OK && status != PGRES_SINGLE_TUPLE) {
         // The message belongs to the result, so it is copied before PQclear frees it.
         std::string message = PQresultErrorMessage(result);
         PQclear(result);
         throw std::runtime_error(message);
      }
      for (int row = 0; row < PQntuples(result); ++row) {
         sum += std::strtoll(PQgetvalue(result, row, 0), nullptr, 10);
         // Counts the digits of the text form: 42 adds 2 bytes here, but 8 as a binary bigint. The
         // MB/s of the two clients therefore measure different amounts for the same rows.
         bytes += PQgetlength(result, row, 0);
      }
      seen += PQntuples(result);
      PQclear(result);
   }
   if (seen != rows) throw std::runtime_error("libpq gave " + std::to_string(seen) + " rows");
   report(singleRows ? "fetch: libpq single-row mode (text)" : "fetch: libpq whole result (text)", rows, bytes, watch);
   return sum;
}

// Times only the norda_instance_create call; the parameters are built before the clock starts, and
// the instance is closed after it was read. Each instance is closed before the next round starts
// another. At least one round is needed, since the median and minimum index into the list.
void instanceStartup(const char* nordadDirectory, const char* logDirectory, int rounds) {
   std::vector<double> times;
   for (int round = 0; round < rounds; ++round) {
      norda_parameters_t* parameters = nullptr;
      check(norda_create_instance_parameters(&parameters, true), "instance parameters");
      norda_parameters_set(parameters, "log_dir", logDirectory);
      norda_instance_t* instance = nullptr;
      auto begin = Clock::now();
      norda_error_t* error = norda_instance_create(nordadDirectory, 0, parameters, &instance);
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
      norda_parameters_destroy(parameters);
      check(error, "norda_instance_create");
      norda_instance_close(instance);
   }
   std::sort(times.begin(), times.end());
   double total = 0;
   for (double t : times) total += t;
   // With an even number of rounds the median is the upper of the two middle values: for 10
   // rounds, index 5, the sixth smallest time.
   std::printf("%-36s median %.1f ms, min %.1f ms, mean %.1f ms over %d starts\n", "instance start-up",
      times[times.size() / 2], times.front(), total / static_cast<double>(times.size()), rounds);
}

}

int main(int argc, char** argv) {
   if (argc < 3) {
      std::fprintf(stderr, "usage: %s NORDAD_DIR WORK_DIR [ROWS]\n", argv[0]);
      return 2;
   }
   std::string database = std::string(argv[2]) + "/clientlib.norda";
   // Ten million rows by default; std::atoll turns an argument that is not a number into 0.
   int64_t rows = argc > 3 ? std::atoll(argv[3]) : 10000000;
   // Declared outside the try block so that the handler can still close a running instance.
   norda_instance_t* instance = nullptr;
   try {
      norda_parameters_t* parameters = nullptr;
      check(norda_create_instance_parameters(&parameters, true), "instance parameters");
      norda_parameters_set(parameters, "use_tcp_port", "auto");
      norda_parameters_set(parameters, "log_dir", argv[2]);
      norda_error_t* error = norda_instance_create(argv[1], 0, parameters, &instance);
      norda_parameters_destroy(parameters);
      check(error, "norda_instance_create");
      // The library's sessions want the database to themselves: one client at a time.
      norda_connection_t* library = connectLibrary(instance, database);
      check(norda_execute_command(library, "CREATE TABLE t (x BIGINT NOT NULL)", nullptr), "create t");
      check(norda_execute_command(library, "CREATE TABLE u (x BIGINT NOT NULL)", nullptr), "create u");
      insertThroughLibrary(library, rows);
      // The sum of 1 to rows, 50,000,005,000,000 for ten million. It catches wrong values that a
      // matching row count would let through.
      int64_t expected = rows * (rows + 1) / 2;
      for (int round = 0; round < 2; ++round)
         if (fetchThroughLibrary(library, rows) != expected) throw std::runtime_error("wrong sum through the rowset");
      // The library's session must end before the system client connects, as only one client at a
      // time may use the database.
      norda_disconnect(library);

      PGconn* libpq = connectLibpq(instance, database);
      // The COPY fills u, while the fetches below read t, the table filled by the library's
      // inserter, so both clients fetch the same rows.
      insertThroughLibpq(libpq, rows);
      for (int round = 0; round < 2; ++round) {
         if (fetchThroughLibpq(libpq, rows, false) != expected) throw std::runtime_error("wrong sum through libpq");
         if (fetchThroughLibpq(libpq, rows, true) != expected) throw std::runtime_error("wrong sum through libpq");
      }
      PQfinish(libpq);
      norda_instance_close(instance);
      // Cleared so that the handler does not close the instance a second time if a start-up round
      // below throws.
      instance = nullptr;
      instanceStartup(argv[1], argv[2], 10);
   } catch (const std::exception& failure) {
      std::fprintf(stderr, "clientlib_bench: %s\n", failure.what());
      if (instance) norda_instance_close(instance);
      return 1;
   }
   return 0;
}
