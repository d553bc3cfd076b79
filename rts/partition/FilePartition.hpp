// The file of a query's spooling partition: a temporary file of 16 KiB pages that only grows,
// read and written through recycled private page buffers or, once its unmapped tail is large,
// through mapped views.
#pragma once

#include "infra/osdep/GrowableFile.hpp"
#include "infra/osdep/GrowableMappedFile.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace norda {

template <class T>
class Setting;

extern Setting<unsigned long long> filePartitionSizeLimit;       // file_partition_size_limit
extern Setting<unsigned long long> globalFilePartitionSizeLimit; // global_file_partition_size_limit

// The page operations are used by the buffer manager; they may run on several threads at once.
// Page numbers passed to them must be below the page count. The partition's mutex is the
// innermost lock: nothing waits for another lock while holding it.
class FilePartition {
   public:
   static constexpr uint64_t pageSize = 16384;
   // A tail of this many unmapped pages is mapped in one view on its first fix.
   static constexpr uint32_t mapThresholdPages = 4096;

   // One fixed page as the page operations fill it; owned by the caller.
   struct PageHandle {
      // The page's bytes as the caller must read or write them.
      uint8_t* data = nullptr;
      // The handle's private copy, or null when data points into a view.
      uint8_t* buffer = nullptr;
      uint32_t pageNo = 0;
   };

   // A new empty temporary file prefix.<pid>.<n>.tmp in directory, gone when closed, limited by
   // file_partition_size_limit; account is told of every growth and must outlive the partition.
   FilePartition(const std::string& prefix, const boost::filesystem::path& directory, GrowableFile::OnAllocate& account);
   ~FilePartition();
   FilePartition(const FilePartition&) = delete;
   FilePartition& operator=(const FilePartition&) = delete;

   // Makes the page readable through handle.data and returns that address.
   uint8_t* fixPage(uint32_t pageNo, PageHandle& handle);
   // Gives the handle's buffer back to the pool and clears the handle.
   void unfixPage(PageHandle& handle);
   // A buffer for a page whose bytes the caller writes in full; nothing is read.
   uint8_t* newPage(uint32_t pageNo, PageHandle& handle);
   // Makes sure the handle owns a private copy of the page and returns it.
   uint8_t* makeWritable(PageHandle& handle);
   // Writes the handle's bytes to its page; false after a logged failure.
   bool writePage(PageHandle& handle);
   void releaseWrittenPage(PageHandle& handle) { unfixPage(handle); }
   // Flushes every view and the file; false after a logged failure.
   bool sync();

   struct Growth {
      uint32_t firstNewPage;
      uint32_t addedPages;
   };
   // Adds max(page count / 8, minPages) pages rounded up to the growth granularity. Past
   // global_file_partition_size_limit (all partitions together) it logs and throws 53400; on any
   // failure nothing changes.
   Growth grow(uint32_t minPages);
   uint32_t getPageCount() const;
   uint64_t getSizeInBytes() const { return uint64_t{getPageCount()} * pageSize; }
   const std::string& getFileName() const { return fileName; }

   // What all partitions of the process hold, in bytes.
   static uint64_t totalBytes() { return spooledBytesTotal.load(); }
   // The pages every growth is a multiple of.
   static uint32_t growthGranularity();

   private:
   // Releases the views, the file and the pooled buffers; failures are logged.
   void close() noexcept;
   // Under the mutex: the address of the page in a view, or null.
   uint8_t* findInView(uint32_t pageNo) const;
   // Under the mutex.
   uint8_t* takeBuffer();

   static std::atomic<uint64_t> spooledBytesTotal;

   mutable std::mutex mutex;
   GrowableFile file;
   GrowableMappedFile mapping;
   // First page of a view -> its base address.
   std::map<uint32_t, uint8_t*> views;
   uint32_t pageCount = 0;
   uint32_t mappedPageCount = 0;
   // Buffers of pageSize bytes followed by the link to the next one.
   uint8_t* bufferPool = nullptr;
   std::string fileName;
};

}
