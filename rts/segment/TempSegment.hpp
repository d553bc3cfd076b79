// The segment that holds the spooled records of one operator: an append-only chain of pages of
// length-prefixed records, written through a bulkloader and read back through scanners.
#pragma once

#include "rts/segment/PageGuard.hpp"
#include "rts/segment/Segment.hpp"

#include <cstdint>
#include <optional>

namespace norda {

// Page layout: bytes 8-11 the next page of the chain (0 on the last), then the data area of
// records: a big-endian length L and L bytes. A length of 0xFFFFFFFF ends a page's records. A
// tuple id is the page number in the high 32 bits and the record's offset in the data area in
// the low ones; it is never 0. A loader and its segment belong to one thread at a time; scanners
// of a segment may run on several threads at once, but never on the page a loader holds.
class TempSegment final : public Segment {
   public:
   static constexpr uint32_t nextPageOffset = 8;
   static constexpr uint32_t dataOffset = 12;
   static constexpr uint32_t dataSize = 16372;
   // The longest record: a length word and its payload fill a data area.
   static constexpr uint32_t maxTupleSize = dataSize - 4;
   static constexpr uint32_t endMarker = 0xFFFFFFFF;

   // Holds the page records are appended to, write-fixed; the owner ends loading with
   // finishLoading. One word, as generated code embeds it in operator state.
   class Bulkloader {
      private:
      friend class TempSegment;
      BufferFrame* page = nullptr;
   };

   // Walks the chain under shared fixes, one page at a time.
   class Scanner {
      public:
      Scanner() = default;
      explicit Scanner(TempSegment& segment) : segment(&segment) {}
      // Starts again at the first page.
      void reset();
      // The next next returns the record t.
      void seek(uint64_t tupleId);
      // The next record's tuple id with its length and payload, or 0 at the end, and again until reset.
      uint64_t next(uint32_t& length, const uint8_t*& payload);

      protected:
      Scanner(TempSegment& segment, PageGuard::Mode mode) : segment(&segment), mode(mode) {}

      std::optional<PageGuard> page;

      private:
      TempSegment* segment = nullptr;
      uint32_t offset = 0;
      PageGuard::Mode mode = PageGuard::Mode::Read;
   };

   // A scanner whose records may be changed in place: it holds each page exclusively and releases it
   // clean unless a change was marked on it, so that only the pages changed are written back.
   class UpdatingScanner : public Scanner {
      public:
      UpdatingScanner() = default;
      explicit UpdatingScanner(TempSegment& segment) : Scanner(segment, PageGuard::Mode::Exclusive) {}
      // The page of the record next returned last is written back, with every change made to its
      // records, when the scan leaves it; addresses handed out for it stay good. Nothing at the end.
      void markDirty();
   };

   using Segment::Segment;
   uint32_t getKind() const override { return tempSegmentKind; }

   // Positions the loader at the end of the segment.
   void openLoader(Bulkloader& loader);
   // Longer payloads than maxTupleSize raise 54S01 "tuple too large".
   uint64_t appendTuple(Bulkloader& loader, uint32_t length, const void* source);
   // The payload address for the caller to fill; null for a length of 0.
   uint8_t* allocateTuple(Bulkloader& loader, uint32_t length);
   // Writes byteCount bytes at the start of the payload of tuple id.
   void overwriteTuple(Bulkloader& loader, uint64_t tupleId, uint32_t byteCount, const void* source);
   // Releases the loader's page; a later openLoader continues where this one ended.
   void finishLoading(Bulkloader& loader, bool writeEndMarker);

   uint32_t getFirstPage() const noexcept { return firstPage; }
   uint32_t getLastPage() const noexcept { return lastPage; }

   private:
   // Reserves 4 + length bytes at the write offset, chaining a new page when they do not fit;
   // returns the tuple id.
   uint64_t reserve(Bulkloader& loader, uint32_t length);
   void appendPage(Bulkloader& loader);
   PageGuard fix(uint32_t pageNo, PageGuard::Mode mode);
   // Unfixes the loader's page as dirty.
   void releaseLoaderPage(Bulkloader& loader);

   uint32_t firstPage = 0;
   uint32_t lastPage = 0;
   uint32_t writeOffset = dataSize;
};

}
