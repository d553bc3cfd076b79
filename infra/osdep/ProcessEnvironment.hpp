// The process's version record, random UUIDs and small process services.
#pragma once

#include <cstdint>
#include <string>

namespace boost::filesystem {
class path;
}

namespace norda {

// What this build is; set once by start-up before anything reads it.
struct VersionInfo {
   std::string serverVersion;
   // Both are written into newly created database files; the second is the build number proper.
   uint64_t buildNumbers[2] = {0, 0};
   std::string buildTimestamp;
   std::string buildYear;
   std::string longBuildVersion;
   std::string shortBuildVersion;

   // The current record (the placeholder until set is called); marks it as read.
   static const VersionInfo& get();
   // Replaces the record. Doing so after anything read it is a start-up fault: the message goes
   // to the standard error stream and the process aborts.
   static void set(VersionInfo record);
};

// "Release": the build type that start-up and crash records name, made once on first use.
const std::string& buildType();

struct UUID {
   uint8_t bytes[16] = {};
};

// A version-4 UUID from 16 random bytes; a failing generator throws std::system_error "RAND_bytes()".
UUID generateUUID();
// Writes 36 characters (lower-case 8-4-4-4-12 groups, no terminator) to out.
void formatUUID(const UUID& uuid, char* out);

// Raises the system timer resolution while it exists, for latency-sensitive threads. Linux
// timers already have sub-millisecond resolution, so there is nothing to raise.
class TimerResolutionGuard {
   public:
   TimerResolutionGuard() = default;
   TimerResolutionGuard(const TimerResolutionGuard&) = delete;
   TimerResolutionGuard& operator=(const TimerResolutionGuard&) = delete;
};

namespace osdep {

uint32_t currentProcessId();
// The parent's process id; 0 when the parent is outside the process's view.
uint32_t parentProcessId();
// Core dumps are the system's business here; both switches keep their place for callers.
void enableCoreDumps();
void disableCoreDumps();
// Raises the soft limit of open files to newLimit (capped by the hard limit) and returns the
// previous soft limit; 0 when the limits cannot be read.
uint64_t setOpenFilesLimit(uint64_t newLimit);
// Makes the entries of the directory durable after a file in it was created or renamed:
// Linux keeps directory entries only in the page cache until the directory itself is synced.
// Throws std::system_error "fsync(" + quoted directory + ")".
void directoryHook(const boost::filesystem::path& directory);
// The full path of the running program; failure throws std::system_error "readlink(/proc/self/exe)".
boost::filesystem::path executablePath();
// Ends the process at once with exit code 1: no handlers, no destructors.
[[noreturn]] void terminateProcess();

}

}
