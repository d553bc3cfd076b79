// Processor times from /proc and getrusage, memory from /proc status files, clock limits from cpufreq in sysfs.
#include "infra/parallel/CpuStatistics.hpp"

#include "infra/util/Log.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

namespace norda {

namespace {

// Turns cumulative processor times into loads by subtracting the reading kept from the previous
// call. The machine's times come from the first line of the stat file, a process's own from
// getrusage, and another process's from its held /proc directory; they are converted to
// 100-nanosecond units before use. CPUStatistics takes both baselines when it is built, and a
// later sample covers the time since the last successful one. The baselines are updated without a
// lock, so threads that share an object must take turns.
constexpr int64_t unitsPerSecond = 10'000'000;

// Shared by the two error records of the CPU statistics.
logging::RateLimiter cpuStatisticsRateLimiter(1, 900);

// The fallback of 100 also covers a failing sysconf, so the division in ticksToUnits has a
// positive divisor.
int64_t ticksPerSecond() {
   static const int64_t ticks = [] {
      long value = ::sysconf(_SC_CLK_TCK);
      return value > 0 ? static_cast<int64_t>(value) : int64_t{100};
   }();
   return ticks;
}

// At 100 ticks per second one tick is 100,000 units, so 250 ticks give 25,000,000, or 2.5 s. The
// inner division comes first and is exact only when the tick rate divides 10,000,000.
int64_t ticksToUnits(uint64_t ticks) { return static_cast<int64_t>(ticks) * (unitsPerSecond / ticksPerSecond()); }

// Read once and kept: processors that go online or offline later do not change the divisor of the
// CPU percentage.
uint64_t processorCount() {
   static const uint64_t count = [] {
      long value = ::sysconf(_SC_NPROCESSORS_ONLN);
      return value > 0 ? static_cast<uint64_t>(value) : uint64_t{1};
   }();
   return count;
}

int64_t monotonicUnits() {
   timespec now;
   ::clock_gettime(CLOCK_MONOTONIC, &now);
   // Nanoseconds below a full unit are cut off: 2 s and 350 ns give 20,000,003.
   return static_cast<int64_t>(now.tv_sec) * unitsPerSecond + now.tv_nsec / 100;
}

int64_t timevalToUnits(const timeval& value) {
   return static_cast<int64_t>(value.tv_sec) * unitsPerSecond + static_cast<int64_t>(value.tv_usec) * 10;
}

// The whole of a small file below a directory descriptor (or of a path when the descriptor is
// AT_FDCWD); empty when it cannot be read.
std::optional<std::string> readSmallFile(int directory, const char* name) {
   osdep::UniqueHandle file(::openat(directory, name, O_RDONLY | O_CLOEXEC));
   if (!file) return std::nullopt;
   std::string content;
   char buffer[4096];
   for (;;) {
      // A read may return less than the whole file, so only a result of 0 ends the loop. A signal
      // that interrupts the call leads to another try, not to a failure.
      ssize_t n = ::read(file.get(), buffer, sizeof buffer);
      if (n < 0) {
         if (errno == EINTR) continue;
         return std::nullopt;
      }
      if (n == 0) break;
      content.append(buffer, static_cast<size_t>(n));
   }
   return content;
}

// The fields of a /proc/<pid>/stat line after the command name, which may hold blanks and
// parentheses itself: field 0 is the state, 11 utime and 12 stime.
std::optional<std::vector<std::string>> statFieldsAfterName(const std::string& line) {
   // The last parenthesis ends the name: in "42 (a) b) S 1" the fields start at "S", where the
   // first one would have given "b)".
   auto close = line.rfind(')');
   if (close == std::string::npos) return std::nullopt;
   std::istringstream in(line.substr(close + 1));
   std::vector<std::string> fields;
   for (std::string field; in >> field;) fields.push_back(std::move(field));
   // Callers index up to field 12 unchecked, so a shorter line must be refused here.
   if (fields.size() < 13) return std::nullopt;
   return fields;
}

// Sums the named kB figures of a /proc status file, in bytes; nothing when one is missing.
std::optional<uint64_t> sumStatusFields(const std::string& status, std::initializer_list<std::string_view> names) {
   uint64_t total = 0;
   for (auto name : names) {
      size_t at = 0;
      for (;;) {
         at = status.find(name, at);
         if (at == std::string::npos) return std::nullopt;
         // A hit counts only as a whole key, at the start of a line and followed by a colon.
         // Otherwise the search goes on behind it, so a longer key that contains the name is not
         // taken for it.
         if ((at == 0 || status[at - 1] == '\n') && status.compare(at + name.size(), 1, ":") == 0) break;
         at += name.size();
      }
      unsigned long long kilobytes = 0;
      if (std::sscanf(status.c_str() + at + name.size() + 1, " %llu", &kilobytes) != 1) return std::nullopt;
      total += kilobytes * 1024;
   }
   return total;
}

[[noreturn]] void throwSystemTimesError(int error) {
   // An error of 0 would read as success in the exception, so EIO stands in for it.
   throw std::system_error(error ? error : EIO, std::system_category(), "GetSystemTimes()");
}

[[noreturn]] void throwNotRunning(int32_t processId) {
   throw std::runtime_error("Process pid=" + std::to_string(processId) + " is not running");
}

std::optional<uint64_t> readNumberFile(const boost::filesystem::path& file) {
   std::ifstream in(file.string());
   uint64_t value;
   // A file that did not open fails this extraction too, so both cases end here.
   if (!(in >> value)) return std::nullopt;
   return value;
}

}

double updateSystemCpuLoad(SystemCpuLoad& record, int64_t total, int64_t idle) {
   if (total <= record.lastTotal) {
      // No time passed in the system's accounting, or the counters were reset: keep the value
      // and start the next interval from here.
      if (total < record.lastTotal) {
         record.lastTotal = total;
         record.lastIdle = idle;
      }
      return record.lastLoad;
   }
   // With a last reading of total 1000 and idle 600, a new one of 1200 and 650 gives 1 - 50/200 =
   // 0.75. Idle time that ran backwards would give more than 1, and idle time that grew more than
   // the total less than 0; the clamp catches both.
   double load = 1.0 - static_cast<double>(idle - record.lastIdle) / static_cast<double>(total - record.lastTotal);
   load = std::clamp(load, 0.0, 1.0);
   record.lastLoad = load;
   record.lastTotal = total;
   record.lastIdle = idle;
   return load;
}

double sampleSystemCpuLoad(SystemCpuLoad& record, const char* statFile) {
   // Cleared so that an error left by an earlier call is not reported as the cause.
   errno = 0;
   auto content = readSmallFile(AT_FDCWD, statFile);
   if (!content) throwSystemTimesError(errno);
   // The first line sums all processors: user nice system idle iowait irq softirq steal
   // (guest time is part of user time already).
   std::istringstream in(*content);
   std::string label;
   uint64_t values[8];
   in >> label;
   for (auto& value : values) in >> value;
   // One failed extraction makes the later ones fail as well, so this single check covers the
   // label and the eight numbers. They must not be used before it.
   if (!in || label != "cpu") throwSystemTimesError(EINVAL);
   // Waiting for I/O counts as idle, since the processor is free for other work meanwhile.
   uint64_t idleTicks = values[3] + values[4];
   uint64_t totalTicks = 0;
   for (auto value : values) totalTicks += value;
   return updateSystemCpuLoad(record, ticksToUnits(totalTicks), ticksToUnits(idleTicks));
}

ProcessSampler::ProcessSampler() : processId(static_cast<int32_t>(::getpid())) {
   if (!readTimes(lastTimes)) throwNotRunning(processId);
}

ProcessSampler::ProcessSampler(int32_t processId) : processId(processId) {
   // The caller's own id leaves the handle empty, which makes readTimes and getPrivateMemoryUsage
   // take the path for the current process.
   if (processId != static_cast<int32_t>(::getpid())) {
      if (processId <= 0) throwNotRunning(processId);
      std::string directory = "/proc/" + std::to_string(processId);
      process.reset(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!process) throwNotRunning(processId);
   }
   // Sets the baseline for the first getCpuPercent and catches a process that ended after its
   // directory was opened.
   if (!readTimes(lastTimes)) throwNotRunning(processId);
}

bool ProcessSampler::readTimes(Times& times) const {
   if (!process) {
      rusage usage;
      if (::getrusage(RUSAGE_SELF, &usage) != 0) return false;
      times = Times{timevalToUnits(usage.ru_stime), timevalToUnits(usage.ru_utime), monotonicUnits()};
      return true;
   }
   auto line = readSmallFile(process.get(), "stat");
   if (!line) return false;
   auto fields = statFieldsAfterName(*line);
   if (!fields) return false;
   uint64_t user = std::strtoull((*fields)[11].c_str(), nullptr, 10);
   uint64_t kernel = std::strtoull((*fields)[12].c_str(), nullptr, 10);
   // Times holds kernel before user, the reverse of the order in the stat line.
   times = Times{ticksToUnits(kernel), ticksToUnits(user), monotonicUnits()};
   return true;
}

uint64_t ProcessSampler::getPrivateMemoryUsage(bool) const {
   auto status = process ? readSmallFile(process.get(), "status") : readSmallFile(AT_FDCWD, "/proc/self/status");
   if (!status) return 0;
   return sumStatusFields(*status, {"VmData", "VmStk"}).value_or(0);
}

uint8_t ProcessSampler::computeCpuPercent(const Times& previous, const Times& current, uint64_t processors) {
   int64_t elapsed = current.time - previous.time;
   int64_t used = (current.kernel + current.user) - (previous.kernel + previous.user);
   if (elapsed <= 0 || used <= 0 || processors == 0) return 0;
   // On 4 processors, 20,000,000 units used in 10,000,000 elapsed are 200 percent of one processor
   // and 50 of the machine. Fractions are dropped, so a share below 1 percent reads as 0.
   uint64_t percent = static_cast<uint64_t>(used) * 100 / static_cast<uint64_t>(elapsed) / processors;
   return static_cast<uint8_t>(std::min<uint64_t>(percent, 100));
}

uint8_t ProcessSampler::getCpuPercent() {
   Times now;
   // A failed reading leaves lastTimes alone, so the next good one covers the whole time since the
   // last success.
   if (!readTimes(now)) return 0;
   uint8_t percent = computeCpuPercent(lastTimes, now, processorCount());
   lastTimes = now;
   return percent;
}

bool isProcessRunning(int32_t processId) {
   if (processId <= 0) return false;
   std::string directory = "/proc/" + std::to_string(processId);
   auto status = readSmallFile(AT_FDCWD, (directory + "/status").c_str());
   if (!status) return false;
   // /proc also answers for the ids of threads, which are no processes.
   auto tgid = status->find("\nTgid:");
   // The 6 skips the newline and "Tgid:"; strtol passes over the blanks that follow. A thread's id
   // differs from the Tgid of its process and is turned down.
   if (tgid == std::string::npos || std::strtol(status->c_str() + tgid + 6, nullptr, 10) != processId) return false;
   auto state = status->find("State:");
   if (state == std::string::npos) return false;
   auto code = status->find_first_not_of(" \t", state + 6);
   return code != std::string::npos && (*status)[code] != 'Z' && (*status)[code] != 'X';
}

bool allProcessorsAtFullClock(const boost::filesystem::path& cpuDirectory) {
   boost::system::error_code ec;
   // With the error code overloads a missing directory throws nothing: the loop does not run and
   // the answer is true.
   boost::filesystem::directory_iterator it(cpuDirectory, ec), end;
   for (; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      // Takes "cpu0" and "cpu12", but skips "cpu" itself and siblings such as "cpufreq" and
      // "cpuidle".
      if (name.size() <= 3 || name.compare(0, 3, "cpu") != 0 ||
          name.find_first_not_of("0123456789", 3) != std::string::npos)
         continue;
      auto maximum = readNumberFile(it->path() / "cpufreq" / "cpuinfo_max_freq");
      auto limit = readNumberFile(it->path() / "cpufreq" / "scaling_max_freq");
      // A limit of 2400000 under a maximum of 3000000 gives false at once. A processor that lacks
      // either figure has no say.
      if (maximum && limit && *limit < *maximum) return false;
   }
   return true;
}

bool allProcessorsAtFullClock() { return allProcessorsAtFullClock("/sys/devices/system/cpu"); }

CPUStatistics::CPUStatistics(std::string statFile) : statFile(std::move(statFile)) {
   try {
      // Uses the member, since the parameter of the same name has been moved from. The result, the
      // load since boot, is dropped; the call matters for the baseline it leaves in the record.
      sampleSystemCpuLoad(system, this->statFile.c_str());
      valid = true;
   } catch (const std::system_error& e) {
      logging::Log log(cpuStatisticsRateLimiter.check("cpu-statistics-initialization-error"), logging::Level::error,
         "cpu-statistics-initialization-error");
      if (log.active) log << e;
   }
}

CPUStatistics::Sample CPUStatistics::sample() {
   if (!valid) return {0, 0, false};
   try {
      // The system times are read first: if that throws, neither baseline has moved, and the next
      // good sample spans the same longer interval for both loads.
      double systemLoad = sampleSystemCpuLoad(system, statFile.c_str());
      double processLoad = process.getCpuPercent() / 100.0;
      return {systemLoad, processLoad, true};
   } catch (const std::system_error& e) {
      logging::Log log(cpuStatisticsRateLimiter.check("cpu-statistics-retrieve-error"), logging::Level::error,
         "cpu-statistics-retrieve-error");
      if (log.active) log << e;
      return {0, 0, false};
   }
}

}
