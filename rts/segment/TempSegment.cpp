// Appending records to a temporary segment's page chain and scanning them back.
#include "rts/segment/TempSegment.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/buffer/BufferManager.hpp"
#include "rts/segment/PageBytes.hpp"
#include "rts/segment/SegmentManager.hpp"

#include <cstring>
#include <utility>

namespace norda {

namespace {

// Records are addressed by page number and offset, so a tuple id leads straight to its length
// word. A loader is opened on the last page, reserve claims room there and lets appendPage extend
// the chain when the page is full, and finishLoading lets the page go. The segment, not the
// loader, keeps firstPage, lastPage and writeOffset, so loading can stop and resume. Scanners
// start at firstPage and follow the links, leaving a page at its end marker or where no length
// word fits.
uint32_t pageOf(uint64_t tupleId) { return static_cast<uint32_t>(tupleId >> 32); }
uint32_t offsetOf(uint64_t tupleId) { return static_cast<uint32_t>(tupleId); }
uint64_t tupleIdOf(uint32_t pageNo, uint32_t offset) { return uint64_t{pageNo} << 32 | offset; }

// The record area of a page.
uint8_t* area(PageGuard& page) { return page.mutableData() + TempSegment::dataOffset; }
const uint8_t* area(const PageGuard& page) { return page.data() + TempSegment::dataOffset; }
// The loader's page is write-fixed and prepared for writing.
uint8_t* area(BufferFrame* page) { return page->data() + TempSegment::dataOffset; }

}

PageGuard TempSegment::fix(uint32_t pageNo, PageGuard::Mode mode) {
   return PageGuard(owner->getBufferManager(), owner->getPartition(), pageNo, mode);
}

void TempSegment::releaseLoaderPage(Bulkloader& loader) {
   owner->getBufferManager().unfixDirty(*std::exchange(loader.page, nullptr));
}

void TempSegment::appendPage(Bulkloader& loader) {
   PageGuard fresh = allocatePage();
   const uint32_t pageNo = fresh.getPage();
   if (loader.page) {
      // The old page must still be fixed here, as it receives the link to its successor.
      page::write32(loader.page->data() + nextPageOffset, pageNo);
      // A marker needs 4 bytes: at offset 16368 it just fits into 16372, beyond that it is left
      // out, and the scanner makes the same comparison.
      if (writeOffset <= maxTupleSize) page::write32(area(loader.page) + writeOffset, endMarker);
      releaseLoaderPage(loader);
   }
   page::write32(fresh.mutableData() + nextPageOffset, 0);
   // The fix passes from the guard to the loader and lasts until releaseLoaderPage.
   loader.page = fresh.detach();
   lastPage = pageNo;
   writeOffset = 0;
   if (firstPage == 0) firstPage = pageNo;
}

void TempSegment::openLoader(Bulkloader& loader) {
   if (loader.page) {
      // A loader on any other page is behind the chain's end and moves to the last page.
      if (loader.page->getPageNo() == lastPage) return;
      releaseLoaderPage(loader);
   }
   if (lastPage == 0)
      appendPage(loader);
   else
      loader.page = fix(lastPage, PageGuard::Mode::Write).detach();
}

uint64_t TempSegment::reserve(Bulkloader& loader, uint32_t length) {
   if (length > maxTupleSize) RuntimeException::throwTupleTooLargeException();
   // At offset 16300 a payload of 68 bytes fills the page exactly, while 69 start a new one. The
   // initial writeOffset of dataSize makes even an empty record chain the first page.
   if (uint64_t{writeOffset} + 4 + length > dataSize) appendPage(loader);
   const uint64_t tupleId = tupleIdOf(lastPage, writeOffset);
   page::write32(area(loader.page) + writeOffset, length);
   writeOffset += 4 + length;
   return tupleId;
}

uint64_t TempSegment::appendTuple(Bulkloader& loader, uint32_t length, const void* source) {
   uint64_t tupleId = reserve(loader, length);
   if (length != 0) std::memcpy(area(loader.page) + offsetOf(tupleId) + 4, source, length);
   return tupleId;
}

uint8_t* TempSegment::allocateTuple(Bulkloader& loader, uint32_t length) {
   uint64_t tupleId = reserve(loader, length);
   return length == 0 ? nullptr : area(loader.page) + offsetOf(tupleId) + 4;
}

void TempSegment::overwriteTuple(Bulkloader& loader, uint64_t tupleId, uint32_t byteCount, const void* source) {
   if (pageOf(tupleId) == lastPage && loader.page) {
      // The loader already holds this page write-fixed, so it is not fixed again. The caller keeps
      // byteCount within the record, as the bytes after it belong to the next one.
      std::memcpy(area(loader.page) + offsetOf(tupleId) + 4, source, byteCount);
      return;
   }
   PageGuard page = fix(pageOf(tupleId), PageGuard::Mode::Write);
   std::memcpy(area(page) + offsetOf(tupleId) + 4, source, byteCount);
}

void TempSegment::finishLoading(Bulkloader& loader, bool writeEndMarker) {
   if (!loader.page) return;
   // writeOffset stays where it is, so a later append overwrites the marker.
   if (writeEndMarker && writeOffset <= maxTupleSize) page::write32(area(loader.page) + writeOffset, endMarker);
   releaseLoaderPage(loader);
}

void TempSegment::UpdatingScanner::markDirty() {
   if (page) page->markDirty();
}

void TempSegment::Scanner::reset() {
   page.reset();
   offset = 0;
}

void TempSegment::Scanner::seek(uint64_t tupleId) {
   // Without this, emplace would fix the new page before the old one is released, even when both
   // are the same.
   page.reset();
   page.emplace(segment->fix(pageOf(tupleId), mode));
   offset = offsetOf(tupleId);
}

uint64_t TempSegment::Scanner::next(uint32_t& length, const uint8_t*& payload) {
   if (!page) {
      // An offset of dataSize without a page is the finished state, which reset and seek leave.
      if (offset > dataSize - 1 || !segment || segment->firstPage == 0) return 0;
      page.emplace(segment->fix(segment->firstPage, mode));
      offset = 0;
   }
   for (;;) {
      if (offset <= maxTupleSize) {
         // The const view avoids mutableData, as reading alone is no change to the page.
         const uint8_t* record = area(std::as_const(*page)) + offset;
         if (uint32_t recordLength = page::read32(record); recordLength != endMarker) {
            length = recordLength;
            payload = record + 4;
            uint64_t tupleId = tupleIdOf(page->getPage(), offset);
            offset += 4 + recordLength;
            return tupleId;
         }
      }
      // The link has to be read before the page is released.
      uint32_t nextPage = page::read32(page->data() + nextPageOffset);
      page.reset();
      if (nextPage == 0) {
         offset = dataSize;
         return 0;
      }
      page.emplace(segment->fix(nextPage, mode));
      offset = 0;
   }
}

}
