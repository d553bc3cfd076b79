// tpch_run: loads generated TPC-H files into a server and runs the 22 queries through the wire protocol,
// printing each query's median of N runs and its first (or why it did not run), the geometric mean, the server's peak
// memory and the load time; optionally the latency of SELECT 1, the read bandwidth of the machine with the
// least time Q1 and Q6 can take, and the ratios to a peer's figures in the same tab-separated form it writes.
#include "bench/tpch/QueryRunner.hpp"
#include "bench/tpch/TpchLoader.hpp"

#include "infra/util/CommandLineOptions.hpp"
#include "infra/util/RuntimeException.hpp"

#include <chrono>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace norda::tpch;

// Measures a server in one pass: optional SELECT 1 round trips, the load, the queries, peak memory
// and the bandwidth bounds, in that order. Most figures go to the console and, when a results file
// is named, also to that file as tab-separated lines. The comparison with a peer comes last and
// reads both sides back from such files, so it needs a results file of its own. One connection
// serves the steps in turn and is replaced during the queries when it is no longer alive.
struct RunOptions : norda::cl::CommandLineOptions {
   RunOptions() : CommandLineOptions("Loads the TPC-H tables into a server and runs the 22 queries.", false) {}

   norda::cl::Option<std::string> connection{*this, {.shortName = 'c', .longName = "connection", .description = "The libpq connection string of the server"}};
   norda::cl::Option<std::string> data{*this, {.longName = "data", .description = "The folder of the generated files to load (none: the tables are there)"}};
   norda::cl::Option<std::string> copy{*this, {.longName = "copy", .description = "COPY from 'stdin' (default) or from the 'file' the server reads"}, "stdin"};
   norda::cl::Option<unsigned> loadConnections{*this, {.longName = "load-connections", .description = "Connections that fill the tables side by side, the largest first (default 3; 1: one table after another)"}, 3};
   norda::cl::Option<std::string> folder{*this, {.longName = "tpch-folder", .description = "The folder of schema.sql, keys.sql and queries/"}, defaultTpchFolder()};
   norda::cl::Option<unsigned> runs{*this, {.longName = "runs", .description = "Runs of each query (default 5)"}, 5};
   norda::cl::Option<unsigned> timeout{*this, {.longName = "timeout", .description = "Seconds a statement may take (default 600)"}, 600};
   norda::cl::Option<bool> skipQueries{*this, {.longName = "skip-queries", .description = "Run no query"}};
   norda::cl::Option<unsigned> serverPid{*this, {.longName = "server-pid", .description = "The server's process, whose peak memory is reported"}, 0};
   norda::cl::Option<unsigned> selectOne{*this, {.longName = "select-one", .description = "Round trips of SELECT 1 whose median is reported (0: none)"}, 0};
   norda::cl::Option<bool> bandwidth{*this, {.longName = "bandwidth", .description = "Measure the read bandwidth and the least time of Q1 and Q6 (needs --data)"}};
   norda::cl::Option<std::string> results{*this, {.longName = "results", .description = "A file for the figures, tab-separated"}};
   norda::cl::Option<std::string> peer{*this, {.longName = "peer", .description = "A peer's figures file, compared query by query"}};
   norda::cl::Option<std::string> peerName{*this, {.longName = "peer-name", .description = "The peer's name in the comparison"}, "peer"};
   norda::cl::Option<bool> help{*this, {.shortName = 'h', .longName = "help", .description = "Show this help"}};
};

// Converts to a floating-point count, so fractions survive: 1500 microseconds become 1.5.
double milliseconds(std::chrono::steady_clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// The figures file: "Qnn<TAB>median ms" or "Qnn<TAB>not run<TAB>reason", and "load<TAB>seconds".
using Figures = std::map<std::string, std::vector<std::string>>;

// Maps the first field of a line to the fields after it. A name that occurs twice keeps its last
// line, and a file that cannot be opened gives an empty map.
Figures readFigures(const std::string& path) {
   Figures figures;
   std::ifstream in(path);
   for (std::string line; std::getline(in, line);) {
      std::vector<std::string> fields;
      std::istringstream split(line);
      for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
      // Lines without a value are dropped, so each stored vector has at least one element;
      // compareWithPeer relies on that when it takes second[0].
      if (fields.size() >= 2) figures[fields[0]] = {fields.begin() + 1, fields.end()};
   }
   return figures;
}

// Prints one line per query number, with "missing" for a side that has no figure. The ratio is our
// time divided by the peer's, so 12 ms against 8 ms prints 1.50 and a value below 1 means that
// nordad was faster.
void compareWithPeer(const Figures& ours, const Figures& peer, const std::string& peerName) {
   std::cout << "\nbeside " << peerName << " (median ms, ratio nordad / " << peerName << ")\n";
   // Filled in step, and just for queries with a time on both sides, so that the two geometric
   // means cover the same queries.
   std::vector<double> oursBoth, peerBoth;
   for (int number = 1; number <= 22; ++number) {
      char name[8];
      // Two digits with a leading zero, as in Q07, to match the keys of the figures files.
      std::snprintf(name, sizeof(name), "Q%02d", number);
      auto a = ours.find(name), b = peer.find(name);
      std::string left = a == ours.end() ? "missing" : a->second[0];
      std::string right = b == peer.end() ? "missing" : b->second[0];
      std::cout << name << "  nordad " << std::setw(12) << left << "  " << peerName << " " << std::setw(12) << right;
      // Tested before std::stod, which would throw on the words "missing" or "not run".
      if (a != ours.end() && b != peer.end() && left != "not run" && right != "not run") {
         double x = std::stod(left), y = std::stod(right);
         oursBoth.push_back(x), peerBoth.push_back(y);
         std::cout << "  ratio " << std::fixed << std::setprecision(2) << x / y;
      }
      std::cout << '\n';
   }
   if (!oursBoth.empty())
      std::cout << "geometric means over the " << oursBoth.size() << " queries both ran: nordad " << std::fixed
                << std::setprecision(3) << geometricMean(oursBoth) << " ms, " << peerName << ' ' << geometricMean(peerBoth)
                << " ms, ratio " << std::setprecision(2) << geometricMean(oursBoth) / geometricMean(peerBoth) << '\n';
   else
      std::cout << "no query ran on both\n";
}

// Counts rows as lines of the generated file, without asking the server. A file that cannot be
// opened counts as 0.
int64_t lineItemCount(const std::string& dataFolder) {
   std::ifstream in(dataFolder + "/" + tableFileName(Table::LineItem), std::ios::binary);
   int64_t count = 0;
   for (std::string line; std::getline(in, line);) ++count;
   return count;
}

// Carries out the steps that the options ask for. A failing SELECT 1 ends the run with 1, whereas
// a failing query is reported and the next one follows, so 0 does not mean that all queries ran.
int run(const RunOptions& options) {
   std::ofstream results;
   if (!options.results.get().empty()) results.open(options.results.get());
   // Held by pointer because the query loop may have to put a new connection in its place.
   auto connection = std::make_unique<SqlConnection>(options.connection.get());
   auto timeout = std::chrono::seconds(options.timeout.get());

   if (options.selectOne.get()) {
      std::vector<double> trips;
      for (unsigned i = 0; i < options.selectOne.get(); ++i) {
         auto start = std::chrono::steady_clock::now();
         Outcome outcome = connection->run("SELECT 1", timeout);
         if (!outcome.ok()) {
            std::cout << "SELECT 1 failed: " << outcome.error->describe() << '\n';
            return 1;
         }
         // Milliseconds times 1000 give the microseconds printed below: 0.05 ms is 50 us.
         trips.push_back(milliseconds(std::chrono::steady_clock::now() - start) * 1000);
      }
      std::cout << "SELECT 1 median " << std::fixed << std::setprecision(1) << median(trips) << " us over " << trips.size() << " round trips\n";
      if (results.is_open()) results << "select_one_us\t" << median(trips) << '\n';
   }

   if (!options.data.get().empty()) {
      LoadOptions load;
      load.dataFolder = options.data.get();
      load.tpchFolder = options.folder.get();
      // A value other than "file" selects the client's STDIN.
      load.copyMethod = options.copy.get() == "file" ? LoadMethod::CopyFromFile : LoadMethod::CopyFromStdin;
      load.connections = options.loadConnections.get();
      // The loader opens its additional connections with the same connection string.
      load.connectionInfo = options.connection.get();
      LoadReport report = loadDatabase(*connection, load);
      report.print(std::cout);
      if (results.is_open()) results << "load\t" << report.seconds << '\n';
   }

   if (!options.skipQueries.get()) {
      std::vector<double> medians;
      for (const TpchQuery& query : readQueries(options.folder.get())) {
         std::vector<double> times;
         std::optional<SqlError> error;
         // Runs at least once even with --runs 0, so times is never empty when the median is
         // taken, and stops at the first error.
         for (unsigned i = 0; i < std::max(1u, options.runs.get()) && !error; ++i) {
            // A statement past its deadline closed the connection: the next run gets a new one.
            if (!connection->alive()) connection = std::make_unique<SqlConnection>(options.connection.get());
            // Taken after a possible reconnect, so the cost of connecting stays out of the query's
            // time.
            auto start = std::chrono::steady_clock::now();
            Outcome outcome = runQuery(*connection, query, timeout);
            times.push_back(milliseconds(std::chrono::steady_clock::now() - start));
            error = outcome.error;
         }
         // One failed run discards the query's earlier times too, so it adds nothing to the
         // geometric mean. The line written to the results file lets the comparison show "not run"
         // instead of "missing".
         if (error) {
            std::cout << query.name << " not run: " << error->describe() << '\n';
            if (results.is_open()) results << query.name << "\tnot run\t" << error->describe() << '\n';
            continue;
         }
         double middle = median(times);
         medians.push_back(middle);
         // The first run compiles the plan and the later ones run it cached, its code upgraded by the runs before:
         // the first shows what a query run once costs, the median what a query run again does.
         std::cout << query.name << " median " << std::fixed << std::setprecision(3) << middle << " ms of " << times.size()
                   << " runs, the first " << times.front() << " ms\n";
         // The file stream keeps its default of six significant digits, since the formatting above
         // applies to std::cout: 1234.5678 is stored as 1234.57, and the peer comparison works
         // with that rounded value.
         if (results.is_open()) results << query.name << '\t' << middle << '\n';
      }
      if (medians.empty())
         std::cout << "no query ran\n";
      else
         std::cout << "geometric mean " << std::fixed << std::setprecision(3) << geometricMean(medians) << " ms over "
                   << medians.size() << " of 22 queries\n";
   }

   // The default 0 stands for no process, so nothing is reported then.
   if (options.serverPid.get()) {
      if (auto peak = peakResidentBytes(static_cast<pid_t>(options.serverPid.get())))
         std::cout << "peak server memory " << std::fixed << std::setprecision(1) << static_cast<double>(*peak) / (1 << 20) << " MiB\n";
      else
         std::cout << "peak server memory: cannot read /proc/" << options.serverPid.get() << "/status\n";
   }

   // Needs the data folder because the row count comes from the lineitem file there, even when the
   // queries were skipped.
   if (options.bandwidth.get() && !options.data.get().empty()) {
      double bandwidth = measureReadBandwidth();
      int64_t lineItems = lineItemCount(options.data.get());
      std::cout << "read bandwidth " << std::fixed << std::setprecision(2) << bandwidth / 1e9 << " GB/s\n";
      // The bound is rows times bytes per row, divided by the bandwidth. With 6 million rows, 10
      // bytes each and 20 GB/s, that would be 60e6 / 20e9 * 1000 = 3 ms.
      for (auto [name, perRow] : {std::pair{"Q01", q1BytesPerLineItem}, std::pair{"Q06", q6BytesPerLineItem}}) {
         double bytes = static_cast<double>(perRow) * static_cast<double>(lineItems);
         std::cout << name << " must read " << std::setprecision(1) << bytes / (1 << 20) << " MiB: at least "
                   << std::setprecision(3) << bytes / bandwidth * 1000 << " ms at that bandwidth\n";
         // The suffix keeps these keys apart from the measured "Q01" and "Q06", so they neither
         // replace those figures nor enter the comparison.
         if (results.is_open()) results << name << "_bound_ms\t" << bytes / bandwidth * 1000 << '\n';
      }
   }
   // Flushes the figures to disk; without this, readFigures below could open a file whose last
   // lines are still in the buffer.
   results.close();

   if (!options.peer.get().empty() && !options.results.get().empty())
      compareWithPeer(readFigures(options.results.get()), readFigures(options.peer.get()), options.peerName.get());
   return 0;
}

}

int main(int argc, char** argv) {
   RunOptions options;
   if (!options.parse(argc, argv)) return 2;
   // The connection string is required: without it the help appears and the status is 2, while
   // --help gives 0.
   if (options.help.get() || options.connection.get().empty()) {
      options.showHelp(std::cout);
      return options.help.get() ? 0 : 2;
   }
   try {
      return run(options);
   } catch (const norda::RuntimeException& error) {
      std::cerr << "tpch_run: " << error.getDebugStringRepresentation() << '\n';
      return 1;
   }
}
