// Fails the sync that follows the write of a database file's root record, as a disk that loses a flush does.
// Preloaded into a program (LD_PRELOAD), NORDA_TEST_SYNC_FAILURE_FILE names the file by the end of its path
// and NORDA_TEST_SYNC_FAILURE_COUNT how many such syncs fail (1 when unset); linked into a test program, the
// test arms it (SyncFailure.hpp), and may count the syncs of a file. Preloaded with NORDA_TEST_SYNC_HOLD_FILE
// (the end of a path) and NORDA_TEST_SYNC_HOLD_GATE (a path), a sync of that file waits while the gate file
// exists, as a slow disk does, at most a minute; while one waits, "<gate>.held" exists. Preloaded with
// NORDA_TEST_DIRECTORY_SYNC_FAILURE_GATE (a path), every sync of a directory fails with EIO while that file
// exists. Every other write and sync passes to the kernel unchanged.
#include "SyncFailure.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace {

constexpr size_t rootRecordSize = 4096;

struct Injection {
   std::mutex mutex;
   std::string fileEnding;
   int remaining = 0;
   int failed = 0;
   // Files whose root record was written since their last sync.
   std::set<int> written;
   std::string countedEnding;
   int counted = 0;
};

Injection& injection() {
   static Injection instance;
   return instance;
}

bool namesTheFile(int fd, const std::string& ending) {
   char link[64], target[PATH_MAX];
   std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
   ssize_t length = ::readlink(link, target, sizeof(target));
   if (length <= 0) return false;
   std::string path(target, static_cast<size_t>(length));
   return path.size() >= ending.size() && path.compare(path.size() - ending.size(), ending.size(), ending) == 0;
}

ssize_t writeAt(int fd, const void* buffer, size_t count, off_t offset) {
   ssize_t written = ::syscall(SYS_pwrite64, fd, buffer, count, offset);
   if (written == static_cast<ssize_t>(rootRecordSize) && count == rootRecordSize &&
      (offset == 0 || offset == static_cast<off_t>(rootRecordSize))) {
      Injection& state = injection();
      std::lock_guard lock(state.mutex);
      if (state.remaining > 0 && namesTheFile(fd, state.fileEnding)) state.written.insert(fd);
   }
   return written;
}

bool exists(const std::string& path) {
   struct stat status;
   return ::stat(path.c_str(), &status) == 0;
}

// Waits while the gate exists, for a sync of the held file; the marker tells the test a sync is held.
void holdWhileGated(int fd) {
   static const char* ending = std::getenv("NORDA_TEST_SYNC_HOLD_FILE");
   static const char* gate = std::getenv("NORDA_TEST_SYNC_HOLD_GATE");
   if (!ending || !*ending || !gate || !*gate || !exists(gate) || !namesTheFile(fd, ending)) return;
   std::string marker = std::string(gate) + ".held";
   int created = ::open(marker.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
   if (created >= 0) ::close(created);
   const timespec pause{0, 10 * 1000 * 1000};
   for (int round = 0; round < 6000 && exists(gate); ++round) ::nanosleep(&pause, nullptr);
   ::unlink(marker.c_str());
}

bool failsAsGatedDirectory(int fd) {
   static const char* gate = std::getenv("NORDA_TEST_DIRECTORY_SYNC_FAILURE_GATE");
   struct stat status;
   return gate && *gate && ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && exists(gate);
}

int syncFile(int fd, long call) {
   holdWhileGated(fd);
   if (failsAsGatedDirectory(fd)) {
      errno = EIO;
      return -1;
   }
   {
      Injection& state = injection();
      std::lock_guard lock(state.mutex);
      if (!state.countedEnding.empty() && namesTheFile(fd, state.countedEnding)) ++state.counted;
      if (state.written.erase(fd) && state.remaining > 0) {
         --state.remaining;
         ++state.failed;
         errno = EIO;
         return -1;
      }
   }
   return static_cast<int>(::syscall(call, fd));
}

__attribute__((constructor)) void armFromEnvironment() {
   const char* ending = std::getenv("NORDA_TEST_SYNC_FAILURE_FILE");
   if (!ending || !*ending) return;
   const char* count = std::getenv("NORDA_TEST_SYNC_FAILURE_COUNT");
   nordaTestArmSyncFailure(ending, count ? std::atoi(count) : 1);
}

}

extern "C" {

void nordaTestArmSyncFailure(const char* fileEnding, int count) {
   Injection& state = injection();
   std::lock_guard lock(state.mutex);
   state.fileEnding = fileEnding;
   state.remaining = count;
   state.written.clear();
   // Each arming counts its own failures; disarming keeps them for the test to read.
   if (count > 0) state.failed = 0;
}

int nordaTestFailedSyncs() {
   Injection& state = injection();
   std::lock_guard lock(state.mutex);
   return state.failed;
}

void nordaTestCountSyncs(const char* fileEnding) {
   Injection& state = injection();
   std::lock_guard lock(state.mutex);
   state.countedEnding = fileEnding;
   state.counted = 0;
}

int nordaTestCountedSyncs() {
   Injection& state = injection();
   std::lock_guard lock(state.mutex);
   return state.counted;
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) { return writeAt(fd, buffer, count, offset); }
ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) { return writeAt(fd, buffer, count, offset); }
int fsync(int fd) { return syncFile(fd, SYS_fsync); }
int fdatasync(int fd) { return syncFile(fd, SYS_fdatasync); }

}
