// A page of a spooling partition fixed for a segment: for reading, for writing, or dirty.
#pragma once

#include <cstdint>
#include <utility>

namespace norda {

class BufferFrame;
class BufferManager;
class FilePartition;
class LogAction;

// Releasing a read or write guard unfixes the page; releasing a dirty guard unfixes it as dirty. A write
// guard becomes dirty when its bytes are first asked for writing.
class PageGuard {
   public:
   enum class Mode : uint8_t { Read, Write, Dirty };

   PageGuard(BufferManager& bufferManager, FilePartition& partition, uint32_t page, Mode mode);
   PageGuard(PageGuard&& other) noexcept;
   PageGuard& operator=(PageGuard&& other) noexcept;
   PageGuard(const PageGuard&) = delete;
   PageGuard& operator=(const PageGuard&) = delete;
   ~PageGuard() { release(); }

   static PageGuard read(BufferManager& bufferManager, FilePartition& partition, uint32_t page) {
      return {bufferManager, partition, page, Mode::Read};
   }
   static PageGuard write(BufferManager& bufferManager, FilePartition& partition, uint32_t page) {
      return {bufferManager, partition, page, Mode::Write};
   }
   static PageGuard dirty(BufferManager& bufferManager, FilePartition& partition, uint32_t page) {
      return {bufferManager, partition, page, Mode::Dirty};
   }

   const uint8_t* data() const noexcept;
   // Only for a write or dirty guard, which it makes dirty.
   uint8_t* mutableData();
   uint32_t getPage() const noexcept;

   // Turns a write guard into a dirty guard with a private copy of the page.
   void makeDirty();
   // Makes the guard dirty, runs the action's redo on the page and releases the guard.
   void apply(const LogAction& action);
   // The same, but the page stays fixed in this guard.
   void applyAndKeep(const LogAction& action);
   void release() noexcept;
   // Hands the fix over to the caller, who releases it through the buffer manager (a dirty
   // guard's with unfixDirty); the guard is empty afterwards.
   BufferFrame* detach() noexcept { return std::exchange(frame, nullptr); }

   private:
   BufferManager* bufferManager;
   BufferFrame* frame;
   Mode mode;
};

}
