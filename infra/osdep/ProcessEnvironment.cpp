// Version record, UUIDs and process services on Linux.
#include "infra/osdep/ProcessEnvironment.hpp"

#include "infra/osdep/TextConversion.hpp"

#include <boost/filesystem/path.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace norda {

namespace {

// Keeps one process-wide version record and wraps a few Linux process calls. The record sits
// beside a flag that get raises before handing out a reference to the record itself. Since set
// replaces the record only while the flag is down, it must run before the first get. The osdep
// functions share no state with this and go straight to the system.
struct VersionState {
   VersionInfo record{"9.1.0", {0, 0}, "__UNVERSIONED_NORDA__", "__UNVERSIONED_NORDA__",
      "__unversioned_norda__.0.0.0.r00000000", "__unversioned_norda__.0.0.r00000000"};
   std::atomic<bool> read{false};
};

// Built on the first call, so static initialisers in other files can use it whatever their order.
VersionState& versionState() {
   static VersionState state;
   return state;
}

// Closes a descriptor when the scope ends.
struct DescriptorCloser {
   int fd;
   ~DescriptorCloser() {
      if (fd >= 0) ::close(fd);
   }
};

}

const VersionInfo& VersionInfo::get() {
   auto& state = versionState();
   state.read.store(true, std::memory_order_relaxed);
   return state.record;
}

void VersionInfo::set(VersionInfo record) {
   auto& state = versionState();
   // References from get point into this record, so replacing it now would change strings their
   // holders may still use.
   if (state.read.load(std::memory_order_relaxed)) {
      std::fputs("Norda version info shall be set, but the placeholder version got already retrieved by other code\n", stderr);
      std::abort();
   }
   state.record = std::move(record);
}

const std::string& buildType() {
   static const std::string type = "Release";
   return type;
}

void formatUUID(const UUID& uuid, char* out) {
   static constexpr char digits[] = "0123456789abcdef";
   for (unsigned i = 0; i < 16; ++i) {
      // Hyphens precede bytes 4, 6, 8 and 10: 32 digits plus 4 hyphens fill the 36 characters.
      if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
      *out++ = digits[uuid.bytes[i] >> 4];
      *out++ = digits[uuid.bytes[i] & 0xF];
   }
}

namespace osdep {

uint32_t currentProcessId() { return static_cast<uint32_t>(::getpid()); }

uint32_t parentProcessId() { return static_cast<uint32_t>(::getppid()); }

void enableCoreDumps() {}

void disableCoreDumps() {}

uint64_t setOpenFilesLimit(uint64_t newLimit) {
   rlimit limits;
   if (::getrlimit(RLIMIT_NOFILE, &limits) != 0) return 0;
   uint64_t previous = limits.rlim_cur;
   // With soft 1024 and hard 4096, asking for 10000 sets 4096; asking for 512 changes nothing, as
   // the limit is never lowered.
   rlim_t wanted = newLimit < limits.rlim_max ? static_cast<rlim_t>(newLimit) : limits.rlim_max;
   if (wanted > limits.rlim_cur) {
      limits.rlim_cur = wanted;
      // A refusal leaves the old limit, which is what the caller gets back.
      ::setrlimit(RLIMIT_NOFILE, &limits);
   }
   return previous;
}

void directoryHook(const boost::filesystem::path& directory) {
   DescriptorCloser dir{::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
   // A failed open takes the same throw, so it too is reported as fsync.
   if (dir.fd < 0 || ::fsync(dir.fd) != 0)
      throw std::system_error(errno, std::system_category(), "fsync(" + toQuotedString(directory) + ")");
}

boost::filesystem::path executablePath() {
   std::string buffer(4096, '\0');
   for (;;) {
      ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
      if (length < 0) throw std::system_error(errno, std::system_category(), "readlink(/proc/self/exe)");
      // readlink cuts silently and adds no terminator, so a completely filled buffer may hold a
      // truncated path and is retried at twice the size.
      if (static_cast<size_t>(length) < buffer.size()) {
         buffer.resize(static_cast<size_t>(length));
         return boost::filesystem::path(buffer);
      }
      buffer.resize(buffer.size() * 2);
   }
}

// Buffered stdio output is not flushed either.
void terminateProcess() { ::_exit(1); }

}

}
