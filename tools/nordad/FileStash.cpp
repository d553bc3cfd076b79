// The file stash: placing entries best fit or at the end, merging freed regions, and deleting the file once it is empty.
#include "tools/nordad/FileStash.hpp"

#include "infra/util/MemoryTracker.hpp"
#include "infra/util/Setting.hpp"

#include <algorithm>
#include <limits>

namespace norda {
Setting<unsigned long long> fileStashSizeLimit(0, "file_stash_size_limit",
   "Size limit of the FileStash, the minimum of this setting and its actual limit is used. This ist testing only, in "
   "production use the constructor argument. The file stash is a push/pop based file structure used to store "
   "temporary data.",
   std::numeric_limits<unsigned long long>::max());
}

namespace server {

FileStash::FileStash(std::string name, uint64_t sizeLimit, std::unique_ptr<norda::LimitingTracker> tracker,
   norda::GrowableFile::OnAllocate& onAllocate)
   : name(std::move(name)), sizeLimit(sizeLimit), tracker(std::move(tracker)), onAllocate(&onAllocate) {}

FileStash::~FileStash() {
   if (tracker) tracker->release(tracker->current.load());
}

void FileStash::takeFree(uint64_t offset, uint64_t size) {
   freeByOffset.erase(offset);
   freeBySize.erase({size, offset});
}

void FileStash::addFree(uint64_t offset, uint64_t size) {
   freeByOffset[offset] = size;
   freeBySize.insert({size, offset});
}

FileStash::Entry FileStash::push(const norda::byte_t* data, uint64_t size) {
   if (!file) {
      // The stash's own limit applies only when it has one.
      uint64_t limit = sizeLimit == 0 ? 0 : std::min<uint64_t>(sizeLimit, norda::fileStashSizeLimit.get());
      file.emplace(norda::GrowableFile::open(name, *onAllocate, limit));
   }
   Entry entry{0, size};
   bool appended = true;
   auto fit = freeBySize.lower_bound({size, 0});
   if (fit != freeBySize.end()) {
      auto [freeSize, freeOffset] = *fit;
      takeFree(freeOffset, freeSize);
      if (freeSize > size) addFree(freeOffset + size, freeSize - size);
      entry.offset = freeOffset;
      appended = false;
   } else {
      entry.offset = fileEnd;
      if (tracker) tracker->allocate(size);
   }
   try {
      file->checkSizeLimit(size, "File::pwrite()", static_cast<int64_t>(entry.offset));
      file->pwrite(data, size, entry.offset);
   } catch (...) {
      if (appended) {
         if (tracker) tracker->release(size);
      } else {
         freeRegion(entry.offset, size);
      }
      if (entryCount == 0) closeFile();
      throw;
   }
   if (appended) fileEnd += size;
   ++entryCount;
   return entry;
}

void FileStash::pop(norda::byte_t* destination, Entry entry) {
   file->pread(destination, entry.size, entry.offset);
   drop(entry);
}

void FileStash::drop(Entry entry) {
   freeRegion(entry.offset, entry.size);
   if (--entryCount == 0) closeFile();
}

void FileStash::freeRegion(uint64_t offset, uint64_t size) {
   auto next = freeByOffset.find(offset + size);
   if (next != freeByOffset.end()) {
      size += next->second;
      takeFree(next->first, next->second);
   }
   auto previous = freeByOffset.lower_bound(offset);
   if (previous != freeByOffset.begin()) {
      --previous;
      if (previous->first + previous->second == offset) {
         offset = previous->first;
         size += previous->second;
         takeFree(previous->first, previous->second);
      }
   }
   addFree(offset, size);
}

void FileStash::closeFile() {
   file.reset();
   freeByOffset.clear();
   freeBySize.clear();
   fileEnd = 0;
   if (tracker) tracker->release(tracker->current.load());
}

uint64_t FileStash::takePeakDiskUsage() {
   return tracker ? tracker->resetPeak() : 0;
}

}
