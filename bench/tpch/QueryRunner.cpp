// Query runs and the figures around them.
#include "bench/tpch/QueryRunner.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <thread>

namespace norda::tpch {

namespace {
// Looks at the first five characters in lower case, blank included: "DROP VIEW v" matches, a
// statement with leading whitespace or a comment before the keyword does not.
bool isDrop(const std::string& statement) {
   std::string head = statement.substr(0, 5);
   std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
   return head == "drop ";
}
}

Outcome runQuery(SqlConnection& connection, const TpchQuery& query, std::chrono::steady_clock::duration timeout) {
   Outcome answer;
   bool failed = false;
   for (const std::string& statement : query.statements) {
      if (failed && !isDrop(statement)) continue;
      Outcome outcome = connection.run(statement, timeout);
      // A DROP that runs after the failure has its outcome discarded, so the first error stays the
      // answer.
      if (failed) continue;
      if (!outcome.ok()) {
         answer = outcome;
         failed = true;
      } else if (!outcome.result->columnNames.empty()) {
         // A later statement with columns replaces an earlier one. When none has columns, the
         // answer keeps neither result nor error, and its ok() is still true.
         answer = std::move(outcome);
      }
   }
   return answer;
}

double median(std::vector<double> values) {
   if (values.empty()) return 0;
   std::sort(values.begin(), values.end());
   size_t middle = values.size() / 2;
   return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Averages logarithms rather than multiplying, as a long product could overflow: 2 and 8 give 4.
// The values must be positive; a single zero makes the mean 0.
double geometricMean(const std::vector<double>& values) {
   if (values.empty()) return 0;
   double logs = 0;
   for (double value : values) logs += std::log(value);
   return std::exp(logs / static_cast<double>(values.size()));
}

std::optional<uint64_t> peakResidentBytes(pid_t process) {
   std::ifstream status("/proc/" + std::to_string(process) + "/status");
   // The kernel gives the figure in kB: "VmHWM: 2048 kB" becomes 2097152, as stoull skips the
   // blanks and stops at the unit. A file that did not open ends the loop at once.
   for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
   return std::nullopt;
}

double measureReadBandwidth() {
   constexpr size_t bytes = size_t{1} << 30;
   size_t words = bytes / sizeof(uint64_t);
   std::unique_ptr<uint64_t[]> buffer(new uint64_t[words]);
   // Writing the buffer first makes the kernel back it with real pages, so page faults stay out of
   // the timed passes.
   std::iota(buffer.get(), buffer.get() + words, uint64_t{0});
   unsigned threads = std::max(1u, std::thread::hardware_concurrency());
   double best = 0;
   for (int pass = 0; pass < 5; ++pass) {
      std::vector<uint64_t> sums(threads);
      auto start = std::chrono::steady_clock::now();
      {
         // The jthreads join at the end of this block, so the sums are complete and the time runs
         // until the slowest worker is done.
         std::vector<std::jthread> workers;
         for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
               // The last worker takes the remainder: with 3 threads and 134217728 words, two read
               // 44739242 words and the last range has 44739244.
               size_t first = words / threads * t, end = t + 1 == threads ? words : words / threads * (t + 1);
               // Four independent sums keep the additions from waiting on one another, and locals
               // keep the workers from writing to shared cache lines inside the loop.
               uint64_t a = 0, b = 0, c = 0, d = 0;
               for (size_t i = first; i + 4 <= end; i += 4) a += buffer[i], b += buffer[i + 1], c += buffer[i + 2], d += buffer[i + 3];
               sums[t] = a + b + c + d;
            });
      }
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // The sums are used, so the reads are not optimised away.
      if (std::accumulate(sums.begin(), sums.end(), uint64_t{0}) == 1) best = -1;
      best = std::max(best, static_cast<double>(bytes) / seconds);
   }
   return best;
}

}
