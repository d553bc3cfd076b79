// The file of a spooling partition: a temporary file of 16 KiB pages that only grows.
#pragma once

#include <boost/filesystem/path.hpp>

#include "infra/osdep/File.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace norda {

template <class T>
class Setting;

extern Setting<unsigned long long> globalFilePartitionSizeLimit; // global_file_partition_size_limit

// Pages are read and written with positioned I/O; page numbers must be below the page count.
class FilePartition {
   public:
   static constexpr uint64_t pageSize = 16384;
   // Growth comes in whole allocation-granularity units.
   static constexpr uint32_t growthPages = 4;

   // A new empty temporary file prefix.<pid>.<n>.tmp in directory, gone when closed.
   FilePartition(const std::string& prefix, const boost::filesystem::path& directory);
   // Gives the partition's bytes back to the process-wide total.
   ~FilePartition();
   FilePartition(const FilePartition&) = delete;
   FilePartition& operator=(const FilePartition&) = delete;

   // Adds max(minPages, page count / 8) pages rounded up to the growth unit; returns the first
   // new page and the number added. Past global_file_partition_size_limit (for all partitions
   // together) it logs and throws 53400 and nothing changes.
   std::pair<uint32_t, uint32_t> grow(uint32_t minPages);
   uint32_t getPageCount() const;
   void readPage(uint32_t page, void* destination);
   void writePage(uint32_t page, const void* source);
   const std::string& getFileName() const { return fileName; }

   // What all partitions of the process hold, in bytes.
   static uint64_t totalBytes() { return spooledBytesTotal.load(); }

   private:
   static std::atomic<uint64_t> spooledBytesTotal;

   File file;
   std::string fileName;
   mutable std::mutex mutex;
   uint32_t pageCount = 0;
};

}
