// The partition that spooling operators keep their temporary segments in, over a file partition's buffer manager.
#pragma once

#include "rts/segment/TempSegment.hpp"

#include <cstdint>
#include <memory>

namespace norda {

class BufferManager;
class FilePartition;
class SegmentManager;

class DatabasePartition {
   public:
   static constexpr int64_t unlimitedSegments = -1;

   // The buffer manager and the file partition outlive this.
   DatabasePartition(BufferManager& bufferManager, FilePartition& filePartition, int64_t maximumSegments);
   DatabasePartition(const DatabasePartition&) = delete;
   DatabasePartition& operator=(const DatabasePartition&) = delete;
   ~DatabasePartition();

   // Grows the file to its first pages and creates the two inventory segments; once.
   void initialize();
   bool isInitialized() const noexcept { return segments != nullptr; }

   // A new temporary segment with the caller's tag; past the maximum segment count 53400.
   std::unique_ptr<TempSegment> createTempSegment(uint32_t tag);
   // A new temporary segment with loader opened on it; dropped again when the loader cannot open.
   std::unique_ptr<TempSegment> createLoadingTempSegment(uint32_t tag, TempSegment::Bulkloader& loader);
   // Gives the segment's pages back.
   void dropSegment(std::unique_ptr<TempSegment> segment);

   int64_t getSegmentCount() const noexcept { return segmentCount; }
   BufferManager& getBufferManager() const noexcept { return bufferManager; }

   private:
   SegmentManager& initialized();

   BufferManager& bufferManager;
   FilePartition& filePartition;
   const int64_t maximumSegments;
   int64_t segmentCount = 0;
   std::unique_ptr<SegmentManager> segments;
};

}
