// File-backed memory: power-of-two free lists over a bump area in a growing mapped temporary file.
#include "infra/util/FileMemory.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/osdep/TextConversion.hpp"

#include <algorithm>
#include <bit>
#include <system_error>

namespace norda {

// Hands out power-of-two blocks from a mapped temporary file. A request first pops the free list
// of its size class without the mutex; if that list is empty, it cuts the block from the area
// between cursor and end under the mutex, and grow() extends and maps the file when the area is
// too short. Freed blocks return to their list, linked through their own first bytes. Each list
// head doubles as that list's lock, while the mutex guards the file, the mappings and the area.
Setting<unsigned long long> fileMemorySizeLimit(0, "file_memory_size_limit",
   "Size limit for the temp file used as backing memory for memory regions", ~0ull,
   std::make_unique<SizeSettingInterpreter>());

namespace {

constexpr uint64_t growthUnit = 1048576;
constexpr const char* growableFileModule = "norda/infra/osdep/GrowableFile";

}

// Subtracting one keeps exact powers in their own class: 16 gives bit_width(15) = 4, while 17
// gives 5 and so a 32-byte block.
unsigned FileMemory::sizeClass(uint64_t size) noexcept {
   return size < 9 ? 3 : static_cast<unsigned>(std::bit_width(size - 1));
}

std::unique_ptr<FileMemory> FileMemory::create(boost::filesystem::path directory, GrowableFile::OnAllocate& hook) {
   return std::unique_ptr<FileMemory>(new FileMemory(std::move(directory), hook));
}

FileMemory::FileMemory(boost::filesystem::path directory, GrowableFile::OnAllocate& hook)
   : directory(std::move(directory)), file(hook) {}

FileMemory::~FileMemory() {
   // Views before the file: closing the file removes it.
   mappings.clear();
}

uint64_t FileMemory::getMappedSize() {
   std::lock_guard guard(mutex);
   return mappedSize;
}

// Swapping in busy locks the list and reads its head in one step. Only the holder follows next,
// and it must store a head even when it got null, or other threads spin forever.
FileMemory::FreeBlock* FileMemory::takeList(unsigned b) noexcept {
   for (;;) {
      uintptr_t head = freeLists[b].exchange(busy, std::memory_order_acquire);
      if (head != busy) return reinterpret_cast<FreeBlock*>(head);
   }
}

void* FileMemory::allocateForRegion(uint64_t& size, bool& zeroed, LimitingTracker& diskTracker) {
   unsigned b = sizeClass(size);
   size = uint64_t{1} << b;
   // Charged outside the try, so a refused charge is not released. A request of 5000 bytes is
   // charged as 8192.
   diskTracker.allocate(size);
   try {
      return allocate(size, b, zeroed);
   } catch (...) {
      diskTracker.release(size);
      throw;
   }
}

void* FileMemory::allocate(uint64_t size, unsigned b, bool& zeroed) {
   if (FreeBlock* block = takeList(b)) {
      freeLists[b].store(reinterpret_cast<uintptr_t>(block->next), std::memory_order_release);
      return block;
   }
   // The empty list is given back before the mutex is taken, so other threads of this class do not
   // spin while the file grows.
   freeLists[b].store(0, std::memory_order_release);

   std::lock_guard guard(mutex);
   if (static_cast<uint64_t>(end - cursor) < size) {
      // The rest of the area is too small for this block; its largest power-of-two prefix
      // is still worth keeping.
      char* rest = cursor;
      uint64_t restSize = static_cast<uint64_t>(end - cursor);
      cursor = end;
      // A rest of 100 bytes puts 64 on list 6 and abandons 36. free() does not take the mutex, so
      // calling it here cannot deadlock.
      if (restSize > 16) free(rest, std::bit_floor(restSize));
      uint64_t target;
      if (fileCreated) {
         // With 16 MiB mapped, a 1 MiB block makes the target 18 MiB, an eighth more, rather than
         // 17.
         target = std::max(mappedSize + mappedSize / 8, mappedSize + size);
      } else {
         file.createTemporary("nordamem", directory);
         fileCreated = true;
         target = std::max(size, growthUnit);
      }
      target = (target + growthUnit - 1) / growthUnit * growthUnit;
      grow(target - mappedSize);
      zeroed = false;
   }
   char* block = cursor;
   cursor += size;
   return block;
}

void FileMemory::grow(uint64_t growth) {
   uint64_t newSize = mappedSize + growth;
   if (newSize > fileMemorySizeLimit.get())
      throw RuntimeException(makeSqlstate("53100"), LocalizedString(growableFileModule,
                                                       "{0}: The file exceeded its size limit", toQuotedString(file.getPath())));
   // The hook may refuse the growth, or make room for it, before anything changes.
   file.checkSizeLimit(growth, "File::allocate()", GrowableFile::atEnd);
   try {
      file.allocate(mappedSize, growth);
      mappings.emplace_back(file, true, mappedSize, growth);
   } catch (...) {
      // A failed growth leaves the file as it was.
      try {
         file.truncate(mappedSize);
      } catch (const std::system_error& e) {
         logging::Log log(logging::Level::error, "filememory-shrink-error");
         if (log.active) log << e;
      }
      throw;
   }
   // The new view need not adjoin the old one, so allocate() has to put the old rest away before
   // it calls grow().
   cursor = static_cast<char*>(mappings.back().getView());
   end = cursor + growth;
   mappedSize = newSize;
}

void FileMemory::free(void* block, uint64_t size) noexcept {
   unsigned b = sizeClass(size);
   auto* freed = static_cast<FreeBlock*>(block);
   freed->next = takeList(b);
   try {
      // The link is already written and the block is published only afterwards, so nobody can take
      // it while its pages are released. A failed flush is logged and the block still goes on the
      // list.
      osdep::flushAndReleaseFromWorkingSet(block, size);
   } catch (const std::system_error& e) {
      logging::Log log(logging::Level::error, "filememory-flush-error");
      if (log.active) {
         log.writer().objectEntry("msg");
         log.writer().stringValue(e.what());
         log.writer().objectEntry("size");
         log.writer().uintValue(size);
      }
   }
   freeLists[b].store(reinterpret_cast<uintptr_t>(freed), std::memory_order_release);
}

}
