// File-backed memory: the process-wide pool of blocks mapped from a growing temporary file.
#pragma once

#include "infra/osdep/GrowableFile.hpp"
#include "infra/osdep/MappedRegion.hpp"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace norda {

class LimitingTracker;
template <class T>
class Setting;

extern Setting<unsigned long long> fileMemorySizeLimit; // file_memory_size_limit

// Blocks of 2^b bytes (b from 3) taken from a temporary file mapped into the address space.
// A freed block's pages are written back and dropped from the working set, so file-backed
// memory does not occupy physical memory while nobody uses it. The file only grows, in steps of
// at least an eighth of its size rounded to 1 MiB, and vanishes with the pool or the process.
// Any thread may allocate and free.
class FileMemory {
   public:
   // An empty pool; its file "nordamem.<pid>.<n>.tmp" is created in directory by the first
   // allocation that needs room. The hook is told of every growth of the file before it
   // happens (the temporary-disk-space accounting) and must outlive the pool.
   static std::unique_ptr<FileMemory> create(boost::filesystem::path directory, GrowableFile::OnAllocate& hook);
   FileMemory(const FileMemory&) = delete;
   FileMemory& operator=(const FileMemory&) = delete;
   // Unmaps the file and closes it, which removes it.
   ~FileMemory();

   // Rounds size up to a power of two (at least 8), charges it to the disk tracker and
   // allocates it. zeroed is cleared when the block comes from new file pages, which read as
   // zero. On failure the charge is undone before the error leaves.
   void* allocateForRegion(uint64_t& size, bool& zeroed, LimitingTracker& diskTracker);
   // A block of size = 2^b bytes. Growing past file_memory_size_limit raises the file's
   // size-limit error (SQL state 53100); file-system failures raise std::system_error.
   void* allocate(uint64_t size, unsigned b, bool& zeroed);
   // Gives back a block with the power-of-two size it was allocated with. The caller uncharges
   // its disk tracker.
   void free(void* block, uint64_t size) noexcept;

   // Bytes of the file mapped so far.
   uint64_t getMappedSize();

   // The exponent of the block size that holds size bytes.
   static unsigned sizeClass(uint64_t size) noexcept;

   private:
   struct FreeBlock {
      FreeBlock* next;
   };
   static constexpr uintptr_t busy = ~uintptr_t{0};

   FileMemory(boost::filesystem::path directory, GrowableFile::OnAllocate& hook);

   // Takes list b, spinning while another thread holds it; the list stays taken until the
   // caller stores a new head.
   FreeBlock* takeList(unsigned b) noexcept;
   // Maps growth more bytes behind the mapped part; called with the mutex held.
   void grow(uint64_t growth);

   std::atomic<uintptr_t> freeLists[64] = {};
   boost::filesystem::path directory;
   GrowableFile file;
   bool fileCreated = false;
   // One view per growth step; a view is never extended in place.
   std::vector<MappedRegion> mappings;
   std::mutex mutex;
   char* cursor = nullptr;
   char* end = nullptr;
   uint64_t mappedSize = 0;
};

}
