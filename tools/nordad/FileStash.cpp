// The file stash: placing entries best fit or at the end, merging freed regions, and deleting the file once it is empty.
#include "tools/nordad/FileStash.hpp"

#include "infra/util/MemoryTracker.hpp"
#include "infra/util/Setting.hpp"

#include <algorithm>
#include <limits>

namespace norda {
// Pieces of bytes are kept in one file that the first push opens and the removal of the last entry
// closes. A push fills a free region if one fits and otherwise appends at fileEnd; the Entry it
// returns is what pop or drop needs to find the bytes again. The free regions, fileEnd and the
// tracker's charge all describe the current file, so closeFile resets them together.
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

FileStash::Entry FileStash::push(const norda::byte_t* data, uint64_t size) {
   if (!file) {
      // The stash's own limit applies only when it has one.
      uint64_t limit = sizeLimit == 0 ? 0 : std::min<uint64_t>(sizeLimit, norda::fileStashSizeLimit.get());
      file.emplace(norda::GrowableFile::open(name, *onAllocate, limit));
   }
   Entry entry{0, size};
   bool appended = true;
   // Reuse charges nothing, since the tracker was charged when these bytes were first appended.
   // After pushes of 100 and 50 and a drop of the first, a push of 30 fits the freed 100 and
   // fileEnd stays 150.
   if (auto fit = freeRegions.findBestFit(size); fit != freeRegions.end()) {
      entry.offset = freeRegions.allocate(fit, 0, size).offset;
      appended = false;
   } else {
      entry.offset = fileEnd;
      if (tracker) tracker->allocate(size);
   }
   try {
      file->checkSizeLimit(size, "File::pwrite()", static_cast<int64_t>(entry.offset));
      file->pwrite(data, size, entry.offset);
   } catch (...) {
      // fileEnd has not moved yet, so a failed append only has its charge to undo, while a reused
      // region must be given back.
      if (appended) {
         if (tracker) tracker->release(size);
      } else {
         freeRegions.release({entry.offset, size});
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
   // The tracker keeps its charge, because the file does not shrink until it is closed.
   freeRegions.release({entry.offset, entry.size});
   if (--entryCount == 0) closeFile();
}

std::map<uint64_t, uint64_t> FileStash::getFreeRegions() const {
   std::map<uint64_t, uint64_t> regions;
   // The ranges come ordered by size; the map orders them by offset.
   for (const norda::FreeRange& range : freeRegions.rangesBySize()) regions.emplace(range.offset, range.length);
   return regions;
}

void FileStash::closeFile() {
   file.reset();
   freeRegions.clear();
   fileEnd = 0;
   if (tracker) tracker->release(tracker->current.load());
}

uint64_t FileStash::takePeakDiskUsage() {
   return tracker ? tracker->resetPeak() : 0;
}

}
