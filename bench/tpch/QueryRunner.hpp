// Running the TPC-H queries and the figures of a run: medians, the geometric mean, the server's peak memory,
// the machine's read bandwidth.
#pragma once

#include "bench/tpch/SqlClient.hpp"
#include "bench/tpch/SqlScript.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace norda::tpch {

// Runs a query file's statements in order and answers with the outcome of the one that returns rows. The
// first error stops it, except that the file's DROP statements always run, so that a failed query leaves
// no view behind.
Outcome runQuery(SqlConnection& connection, const TpchQuery& query, std::chrono::steady_clock::duration timeout);

double median(std::vector<double> values);
double geometricMean(const std::vector<double>& values);

// The peak resident memory of a process (VmHWM of /proc/<pid>/status), none when it cannot be read.
std::optional<uint64_t> peakResidentBytes(pid_t process);

// The read bandwidth of main memory in bytes per second: the best of a few passes of all processors
// summing a buffer far larger than the caches.
double measureReadBandwidth();

// The bytes that Q1 and Q6 must read per line item: the columns they touch as the engine holds them
// (numeric(15,2) as 64-bit integers, dates as 32-bit day numbers, char(1) as one byte).
constexpr uint64_t q1BytesPerLineItem = 4 * 8 + 2 * 1 + 4;
constexpr uint64_t q6BytesPerLineItem = 3 * 8 + 4;

}
