// Heap and page allocation on Linux, and memory figures from /proc and sysinfo.
#include "infra/osdep/Memory.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string_view>
#include <system_error>

namespace norda {

namespace {

// Wraps the C runtime's and the kernel's memory calls so that a failed allocation, from the heap
// or by mapping, ends in std::bad_alloc, and reads the memory, system and host figures for log
// records. Allocation failures run through the failAllocation overloads into
// reportAllocationFailure, which logs large requests and then throws. Calls that change pages
// already held throw std::system_error with errno, while unmapMemory only logs and the two page
// advisers return false. MemoryStatistics combines sysinfo with two /proc files, and logMemoryInfo
// writes two of its figures.
constexpr const char* modulePath = "norda/infra/osdep/Memory";
// Requests above this size are worth an error record when they fail.
constexpr uint64_t loggedAllocationSize = 131072;
// Mapping offsets and mapped-file growth stay multiples of 64 KiB, as on the server's other
// platform, so files and offsets are laid out alike everywhere.
constexpr uint64_t allocationGranularity = 65536;

[[noreturn]] void failAllocation(uint64_t size) {
   reportAllocationFailure(LocalizedString(modulePath, "Unable to allocate {0} bytes of memory", size), size);
}

[[noreturn]] void failAllocation(const char* messageTemplate, uint64_t size, int errorCode) {
   reportAllocationFailure(LocalizedString(modulePath, messageTemplate, size, errorCode), size);
}

// Reads the "Name: value kB" lines of a /proc file; returns false when the file cannot be read
// or a name is missing. Values are converted to bytes.
bool readProcFields(const char* fileName, std::initializer_list<std::pair<std::string_view, uint64_t*>> fields) {
   std::ifstream in(fileName);
   if (!in) return false;
   size_t found = 0;
   std::string line;
   while (found < fields.size() && std::getline(in, line)) {
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      // The name is compared whole. "VmRSS:   1024 kB" gives the name "VmRSS"; strtoull then skips
      // the blanks, stops before " kB", and 1024 becomes 1048576 bytes.
      std::string_view name(line.data(), colon);
      for (auto& [key, target] : fields) {
         if (name != key) continue;
         *target = std::strtoull(line.c_str() + colon + 1, nullptr, 10) * 1024;
         ++found;
      }
   }
   // On false, targets whose names were found have already been overwritten.
   return found == fields.size();
}

[[noreturn]] void throwStatisticsError(const char* call) {
   // A missing name sets no errno, so ENODATA stands in. The caller clears errno beforehand, or a
   // stale code would be reported.
   int error = errno ? errno : ENODATA;
   throw std::system_error(error, std::system_category(), call);
}

}

void reportAllocationFailure(const LocalizedString& message, uint64_t size) {
   // A request of exactly 131072 bytes throws without a record; 131073 bytes leave one first.
   if (size > loggedAllocationSize) {
      logging::Log log(logging::Level::error, "alloc-error");
      if (log.active) {
         log.writer().objectEntry("msg");
         log.writer().stringValue(message.original());
      }
   }
   throw std::bad_alloc();
}

void* allocateMemory(uint64_t size) {
   void* result = std::malloc(size);
   // Null for size 0 is a legal malloc result, not a failure.
   if (!result && size) failAllocation(size);
   return result;
}

void* reallocateMemory(void* pointer, uint64_t size) {
   void* result = std::realloc(pointer, size);
   // When realloc fails the old block is still allocated, so the caller keeps owning it after the
   // exception.
   if (!result && size) failAllocation(size);
   return result;
}

void freeMemory(void* pointer) { std::free(pointer); }

void* allocateAligned(uint64_t size, uint64_t alignment) {
   // posix_memalign wants at least the alignment of a pointer.
   if (alignment < sizeof(void*)) alignment = sizeof(void*);
   void* result = nullptr;
   // posix_memalign returns its error and does not set errno, so the code must come from the
   // return value.
   int error = ::posix_memalign(&result, alignment, size);
   if (error) result = nullptr;
   if (!result && size) failAllocation("Unable to allocate {0} bytes of memory (error code {1})", size, error ? error : ENOMEM);
   return result;
}

void alignedFree(void* pointer) { std::free(pointer); }

// Size 0 is an error here, unlike in the heap functions: mmap refuses it with EINVAL, which ends
// in std::bad_alloc.
void* mapMemory(uint64_t size, void*) {
   void* result = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
   if (result == MAP_FAILED) failAllocation("Unable to map {0} bytes of memory (error code {1})", size, errno);
   return result;
}

void unmapMemory(void* pointer, uint64_t size) {
   if (::munmap(pointer, size) != 0) {
      // Takes errno before logging, whose own calls could overwrite it.
      std::system_error error(errno, std::system_category(), "munmap()");
      logging::Log::logSystemError("memory-munmap-virtual-free-error", LocalizedString(modulePath, "`munmap()` failed."), error);
   }
}

void lockMemory(void* pointer, uint64_t size) {
   if (::mlock(pointer, size) != 0) throw std::system_error(errno, std::system_category(), "mlock()");
}

// Locks do not nest: one munlock undoes several mlock calls on a page, including that of a
// neighbouring block sharing the page.
void unlockMemory(void* pointer, uint64_t size) {
   if (::munlock(pointer, size) != 0) throw std::system_error(errno, std::system_category(), "munlock()");
}

// madvise needs a page-aligned pointer and fails with EINVAL otherwise; the size is rounded up to
// whole pages.
void excludeFromDumps(void* pointer, uint64_t size) {
   if (::madvise(pointer, size, MADV_DONTDUMP) != 0) throw std::system_error(errno, std::system_category(), "madvise()");
}

void normalizeBehaviorOfWrittenPages(void* address, uint64_t size) {
   if (size == 0) return;
   // The page cache holds what the mapping wrote, so dropping the mapped pages loses nothing.
   if (::msync(address, size, MS_ASYNC) != 0) throw std::system_error(errno, std::system_category(), "msync()");
   // On private anonymous memory this would discard the contents and later reads would give zeros,
   // so only shared file mappings may be passed.
   if (::madvise(address, size, MADV_DONTNEED) != 0) throw std::system_error(errno, std::system_category(), "madvise()");
}

bool prefaultForWriting(void* pointer, uint64_t size) noexcept {
   uint64_t page = osdep::getPageSize();
   // Rounds the range inwards to whole pages. With 4096-byte pages, pointer 5000 and size 10000
   // give 8192 to 12288, one page; the partly covered pages at both ends are left alone.
   uintptr_t begin = (reinterpret_cast<uintptr_t>(pointer) + page - 1) & ~(page - 1);
   uintptr_t end = (reinterpret_cast<uintptr_t>(pointer) + size) & ~(page - 1);
   // A range without a whole page is a success with nothing to do; going on would let end - begin
   // wrap around.
   if (end <= begin) return true;
   return ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0;
}

bool adviseLargePages(void* pointer, uint64_t size) noexcept {
   uint64_t page = osdep::getPageSize();
   // Rounds inwards to ordinary pages only; the kernel itself picks the parts aligned for large
   // pages.
   uintptr_t begin = (reinterpret_cast<uintptr_t>(pointer) + page - 1) & ~(page - 1);
   uintptr_t end = (reinterpret_cast<uintptr_t>(pointer) + size) & ~(page - 1);
   if (end <= begin) return true;
   return ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0;
}

void clearMemory(void* pointer, uint64_t size) { ::explicit_bzero(pointer, size); }

void memoryHook() {}

namespace osdep {

uint64_t getAllocationGranularity() { return allocationGranularity; }

uint64_t getPageSize() {
   static const uint64_t pageSize = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
   return pageSize;
}

}

MemoryStatistics::MemoryStatistics() {
   errno = 0;
   struct sysinfo info;
   uint64_t available = 0;
   if (::sysinfo(&info) != 0) throwStatisticsError("GetPerformanceInfo()");
   // sysinfo counts in units of mem_unit bytes: 4194304 units of 4096 are 16 GiB. The cast keeps
   // the product in 64 bits.
   physicalTotal = static_cast<uint64_t>(info.totalram) * info.mem_unit;
   if (!readProcFields("/proc/meminfo", {{"CommitLimit", &virtualTotal}, {"Committed_AS", &virtualSystem}, {"MemAvailable", &available}}))
      throwStatisticsError("GetPerformanceInfo()");
   // The two figures come from separate sources, so the test keeps a larger available value from
   // wrapping the unsigned difference.
   physicalSystem = physicalTotal > available ? physicalTotal - available : 0;
   // Private writable mappings (data and stack) stand for committed private memory.
   uint64_t data = 0, stack = 0;
   errno = 0;
   if (!readProcFields("/proc/self/status", {{"VmData", &data}, {"VmStk", &stack}, {"VmRSS", &physicalProcess}}))
      throwStatisticsError("GetProcessMemoryInfo()");
   virtualProcess = data + stack;
}

MemoryStatistics::~MemoryStatistics() = default;

void logMemoryInfo() {
   // The figures only serve the log, so a failed snapshot becomes an error record instead of an
   // exception for the caller.
   try {
      MemoryStatistics statistics;
      logging::Log log(logging::Level::info, "memory-info");
      if (log.active) {
         auto& w = log.writer();
         w.objectEntry("physical-memory-mb");
         w.doubleValue(static_cast<double>(statistics.physicalTotal) / (1 << 20));
         w.objectEntry("virtual-memory-mb");
         w.doubleValue(static_cast<double>(statistics.virtualTotal) / (1 << 20));
         w.objectEntry("page-alignment-size");
         w.uintValue(osdep::getAllocationGranularity());
      }
   } catch (const std::exception& e) {
      logging::Log log(logging::Level::error, "memory-info");
      if (log.active) log << e;
   }
}

std::string getOperatingSystemName() {
   utsname names;
   if (::uname(&names) != 0) return "Linux";
   return names.sysname;
}

std::string getOperatingSystemVersion() {
   utsname names;
   if (::uname(&names) != 0) return {};
   return names.release;
}

namespace {

// The machine's name with its domain as far as the system knows it.
std::string fullHostName() {
   char buffer[HOST_NAME_MAX + 1] = {};
   // The last byte is withheld from gethostname and stays zero, so even a name cut short is
   // terminated.
   if (::gethostname(buffer, sizeof(buffer) - 1) != 0) return {};
   return buffer;
}

}

std::string getComputerHostName() {
   std::string name = fullHostName();
   // Without a dot, find gives npos and substr returns the whole name; "db1.example.org" gives
   // "db1" here and "example.org" as the domain.
   return name.substr(0, name.find('.'));
}

std::string getComputerDomainName() {
   std::string name = fullHostName();
   auto dot = name.find('.');
   return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

void logOperatingSystemInfo() {
   logging::Log log(logging::Level::info, "operating-system-info");
   if (log.active) {
      auto& w = log.writer();
      w.objectEntry("operating-system-name");
      w.stringValue(getOperatingSystemName());
      w.objectEntry("operating-system-version");
      w.stringValue(getOperatingSystemVersion());
   }
}

}
