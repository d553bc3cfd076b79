// Fixing, dirtying and releasing segment pages through the partition's buffer manager.
#include "rts/segment/PageGuard.hpp"

#include "rts/partition/BufferManager.hpp"
#include "rts/segment/LogAction.hpp"

#include <cassert>
#include <utility>

namespace norda {

PageGuard::PageGuard(BufferManager& bufferManager, uint32_t page, Mode mode)
   : bufferManager(&bufferManager),
     frame(mode == Mode::Read ? &bufferManager.fixShared(page) : &bufferManager.fixExclusive(page)), mode(mode) {}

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

uint32_t PageGuard::getPage() const noexcept {
   return frame->getPageNo();
}

void PageGuard::makeDirty() {
   assert(mode != Mode::Read);
   mode = Mode::Dirty;
}

void PageGuard::applyAndKeep(const LogAction& action) {
   makeDirty();
   action.redo(frame->data());
}

void PageGuard::apply(const LogAction& action) {
   applyAndKeep(action);
   release();
}

void PageGuard::release() noexcept {
   if (!frame) return;
   if (mode == Mode::Dirty)
      bufferManager->unfixDirty(*frame);
   else
      bufferManager->unfix(*frame);
   frame = nullptr;
}

}
