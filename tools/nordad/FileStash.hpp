// The spool file of a connection's write buffer: pieces of bytes pushed in and popped back in any order.
#pragma once

#include "infra/osdep/GrowableFile.hpp"
#include "infra/util/FreeRangeMap.hpp"
#include "infra/util/RegionAllocator.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace norda {
class LimitingTracker;
template <class T>
class Setting;

extern Setting<unsigned long long> fileStashSizeLimit; // file_stash_size_limit
}

namespace server {

// The file exists only while it holds an entry and vanishes when closed. Space of freed entries
// is reused best fit before the file grows, and neighbouring free regions merge. Bytes appended
// to the file are charged to the tracker, whose limit refuses growth beyond it.
class FileStash {
   public:
   struct Entry {
      uint64_t offset = 0;
      uint64_t size = 0;
   };

   // sizeLimit 0 means none of the stash's own. The hook is told of every growth of the file
   // and must outlive the stash.
   FileStash(std::string name, uint64_t sizeLimit, std::unique_ptr<norda::LimitingTracker> tracker,
      norda::GrowableFile::OnAllocate& onAllocate);
   ~FileStash();
   FileStash(const FileStash&) = delete;
   FileStash& operator=(const FileStash&) = delete;

   Entry push(const norda::byte_t* data, uint64_t size);
   // Reads the entry into destination (size bytes) and frees it; a failed read keeps it.
   void pop(norda::byte_t* destination, Entry entry);
   // Frees the entry without reading it.
   void drop(Entry entry);
   // The tracker's peak since the last call.
   uint64_t takePeakDiskUsage();

   const std::string& getName() const { return name; }
   uint64_t getEntryCount() const { return entryCount; }
   // The size of the file on disk; 0 while there is none.
   uint64_t getDiskSize() const { return file ? file->getSize() : 0; }
   uint64_t getFileEnd() const { return fileEnd; }
   // The free regions, offset to size, for inspection.
   std::map<uint64_t, uint64_t> getFreeRegions() const;

   private:
   void closeFile();

   std::string name;
   std::optional<norda::GrowableFile> file;
   norda::FreeRangeMap freeRegions;
   uint64_t entryCount = 0;
   uint64_t fileEnd = 0;
   uint64_t sizeLimit;
   std::unique_ptr<norda::LimitingTracker> tracker;
   norda::GrowableFile::OnAllocate* onAllocate;
};

}
