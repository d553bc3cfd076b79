// A page of a spooling partition fixed for a segment: for reading, for writing, or dirty.
#pragma once

#include <cstdint>

namespace norda {

class BufferFrame;
class BufferManager;
class LogAction;

// Releasing a read or write guard unfixes the page; releasing a dirty guard unfixes it as dirty.
class PageGuard {
   public:
   enum class Mode : uint8_t { Read, Write, Dirty };

   PageGuard(BufferManager& bufferManager, uint32_t page, Mode mode);
   PageGuard(PageGuard&& other) noexcept;
   PageGuard& operator=(PageGuard&& other) noexcept;
   PageGuard(const PageGuard&) = delete;
   PageGuard& operator=(const PageGuard&) = delete;
   ~PageGuard() { release(); }

   static PageGuard read(BufferManager& bufferManager, uint32_t page) { return {bufferManager, page, Mode::Read}; }
   static PageGuard write(BufferManager& bufferManager, uint32_t page) { return {bufferManager, page, Mode::Write}; }
   static PageGuard dirty(BufferManager& bufferManager, uint32_t page) { return {bufferManager, page, Mode::Dirty}; }

   const uint8_t* data() const noexcept;
   // Only for a write or dirty guard.
   uint8_t* mutableData() noexcept;
   uint32_t getPage() const noexcept;

   // Turns a write guard into a dirty guard.
   void makeDirty();
   // Makes the guard dirty, runs the action's redo on the page and releases the guard.
   void apply(const LogAction& action);
   // The same, but the page stays fixed in this guard.
   void applyAndKeep(const LogAction& action);
   void release() noexcept;

   private:
   BufferManager* bufferManager;
   BufferFrame* frame;
   Mode mode;
};

}
