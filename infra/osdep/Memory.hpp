// Heap, aligned and page allocations with one failure convention, and the machine's memory figures.
#pragma once

#include <cstdint>
#include <string>

namespace norda {

class LocalizedString;

// Heap allocation; size 0 may give null. A failure raises std::bad_alloc, after an
// "alloc-error" record when more than 128 KiB were asked for.
void* allocateMemory(uint64_t size);
// Resizes a heap block; size 0 frees it and may give null without failing.
void* reallocateMemory(void* pointer, uint64_t size);
void freeMemory(void* pointer);
// Aligned heap allocation; alignment is a power of two.
void* allocateAligned(uint64_t size, uint64_t alignment);
void alignedFree(void* pointer);
// Reserves and commits size bytes of zero-filled read-write pages in one call; the hint is
// accepted and ignored.
void* mapMemory(uint64_t size, void* hint = nullptr);
// Releases a mapping obtained from mapMemory; failures are logged, never raised.
void unmapMemory(void* pointer, uint64_t size);
// Keeps pages in physical memory; failures raise std::system_error.
void lockMemory(void* pointer, uint64_t size);
void unlockMemory(void* pointer, uint64_t size);
// Marks whole pages so that no dump of the process holds them (the system's core dumps and
// writeCrashDump alike); used for secrets. Failures raise std::system_error "madvise()".
void excludeFromDumps(void* pointer, uint64_t size);
// Hands the written pages of a shared file mapping to the file and drops them from the process's
// resident set; address is page-aligned. Failures raise std::system_error "msync()" or "madvise()".
void normalizeBehaviorOfWrittenPages(void* address, uint64_t size);
// Faults the whole pages of the range in for writing, as a first write to each would, without changing a
// byte; false when the system cannot (the pages then fault in as they are written).
bool prefaultForWriting(void* pointer, uint64_t size) noexcept;
// Asks the system to back the whole large pages of the range with large pages as they fault in, so that a block of
// many megabytes takes one fault where it took hundreds; false when the system cannot (small pages then).
bool adviseLargePages(void* pointer, uint64_t size) noexcept;
// Zeroes bytes in a way the compiler cannot drop; used to wipe secrets.
void clearMemory(void* pointer, uint64_t size);
// Called when query resources are torn down; nothing to do on this platform.
void memoryHook();

// Logs "alloc-error" with the message when size exceeds 131072 bytes, then throws std::bad_alloc.
[[noreturn]] void reportAllocationFailure(const LocalizedString& message, uint64_t size);

namespace osdep {
// The granularity of mapping offsets and of the growth of mapped files.
uint64_t getAllocationGranularity();
// The page size of the machine.
uint64_t getPageSize();
}

// One snapshot of the machine's and the process's memory, in bytes.
class MemoryStatistics {
   public:
   // Commit limit and commit charge of the whole system.
   uint64_t virtualTotal = 0;
   uint64_t virtualSystem = 0;
   // Private writable memory of this process.
   uint64_t virtualProcess = 0;
   // Always 0 on this platform.
   uint64_t processFileMappings = 0;
   uint64_t physicalTotal = 0;
   // Physical memory in use: total minus available.
   uint64_t physicalSystem = 0;
   // Resident set of this process.
   uint64_t physicalProcess = 0;

   // Takes the snapshot; throws std::system_error naming "GetPerformanceInfo()" or
   // "GetProcessMemoryInfo()" when the system or the process figures cannot be read.
   MemoryStatistics();
   virtual ~MemoryStatistics();
};

// Logs "memory-info" once at start-up.
void logMemoryInfo();
// The operating system's name and version, and the computer's host and domain names;
// empty texts when the system cannot give them.
std::string getOperatingSystemName();
std::string getOperatingSystemVersion();
std::string getComputerHostName();
std::string getComputerDomainName();
// Logs "operating-system-info" once at start-up.
void logOperatingSystemInfo();

}
