// A page of a spooling partition fixed for a segment: for reading, exclusively, for writing, or dirty.
#pragma once

#include <cstdint>
#include <utility>

namespace norda {

class BufferFrame;
class BufferManager;
class FilePartition;
class LogAction;

// A read guard fixes the page shared; a write guard fixes it exclusively with a private copy that is
// released as dirty, so that the page's bytes do not move while the guard holds them. An exclusive
// guard fixes the page exclusively and releases it clean, so that a walk that changes few of the pages
// it visits writes back only those: markDirty turns it into a write guard.
class PageGuard {
   public:
   enum class Mode : uint8_t { Read, Exclusive, Write };

   PageGuard(BufferManager& bufferManager, FilePartition& partition, uint32_t page, Mode mode);
   PageGuard(PageGuard&& other) noexcept;
   PageGuard& operator=(PageGuard&& other) noexcept;
   PageGuard(const PageGuard&) = delete;
   PageGuard& operator=(const PageGuard&) = delete;
   ~PageGuard() { release(); }

   static PageGuard read(BufferManager& bufferManager, FilePartition& partition, uint32_t page) {
      return {bufferManager, partition, page, Mode::Read};
   }
   static PageGuard exclusive(BufferManager& bufferManager, FilePartition& partition, uint32_t page) {
      return {bufferManager, partition, page, Mode::Exclusive};
   }
   static PageGuard write(BufferManager& bufferManager, FilePartition& partition, uint32_t page) {
      return {bufferManager, partition, page, Mode::Write};
   }

   const uint8_t* data() const noexcept;
   // For an exclusive or a write guard. The changes of an exclusive guard reach the page only once
   // it is marked dirty.
   uint8_t* mutableData() noexcept;
   uint32_t getPage() const noexcept;
   Mode getMode() const noexcept { return mode; }
   // An exclusive guard becomes a write guard: the page is released as dirty, with every change made
   // under the guard, before and after. Its bytes stay where they are, so that addresses into the
   // page taken before remain good. Nothing for a write guard.
   void markDirty();

   // Runs the action's redo on the page of a write guard and releases the guard.
   void apply(const LogAction& action);
   // The same, but the page stays fixed in this guard.
   void applyAndKeep(const LogAction& action);
   void release() noexcept;
   // Hands the fix over to the caller, who releases it through the buffer manager (a write
   // guard's with unfixDirty); the guard is empty afterwards.
   BufferFrame* detach() noexcept { return std::exchange(frame, nullptr); }

   private:
   BufferManager* bufferManager;
   BufferFrame* frame;
   Mode mode;
};

}
