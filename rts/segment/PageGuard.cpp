// Fixing, dirtying and releasing segment pages through the partition's buffer manager.
#include "rts/segment/PageGuard.hpp"

#include "rts/buffer/BufferManager.hpp"
#include "rts/segment/LogAction.hpp"

#include <cassert>
#include <utility>

namespace norda {

PageGuard::PageGuard(BufferManager& bufferManager, FilePartition& partition, uint32_t page, Mode mode)
   : bufferManager(&bufferManager),
     frame(mode == Mode::Read ? &bufferManager.fixShared(partition, page) : &bufferManager.fixExclusive(partition, page)),
     // A write guard is an exclusive one until its private copy is made.
     mode(mode == Mode::Read ? Mode::Read : Mode::Exclusive) {
   // A private copy from the start, so that the page's bytes stay where they are while the guard holds
   // them: callers keep pointers into a page across their changes of it.
   if (mode == Mode::Write) {
      try {
         bufferManager.prepareWrite(*frame);
      } catch (...) {
         release();
         throw;
      }
      this->mode = Mode::Write;
   }
}

PageGuard::PageGuard(PageGuard&& other) noexcept
   : bufferManager(other.bufferManager), frame(std::exchange(other.frame, nullptr)), mode(other.mode) {}

PageGuard& PageGuard::operator=(PageGuard&& other) noexcept {
   if (this != &other) {
      release();
      bufferManager = other.bufferManager;
      frame = std::exchange(other.frame, nullptr);
      mode = other.mode;
   }
   return *this;
}

const uint8_t* PageGuard::data() const noexcept {
   return frame->data();
}

uint8_t* PageGuard::mutableData() noexcept {
   assert(mode != Mode::Read);
   return frame->data();
}

void PageGuard::markDirty() {
   assert(mode != Mode::Read);
   if (mode != Mode::Exclusive) return;
   // Not prepareWrite: for a page in a mapped view that gives the frame a private copy at another
   // address, and a caller holding addresses into the page would go on changing the view, which the
   // write-back of the copy then overwrites. Dirty in place, the view's bytes are written back.
   bufferManager->markDirty(*frame);
   mode = Mode::Write;
}

uint32_t PageGuard::getPage() const noexcept {
   return frame->getPageNo();
}

void PageGuard::applyAndKeep(const LogAction& action) {
   assert(mode == Mode::Write);
   action.redo(frame->data());
}

void PageGuard::apply(const LogAction& action) {
   applyAndKeep(action);
   release();
}

void PageGuard::release() noexcept {
   if (!frame) return;
   if (mode == Mode::Write)
      bufferManager->unfixDirty(*frame);
   else
      bufferManager->unfix(*frame);
   frame = nullptr;
}

}
