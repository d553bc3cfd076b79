// The partition of a query's temporary segments.
#include "rts/segment/DatabasePartition.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/buffer/BufferManager.hpp"
#include "rts/segment/SegmentManager.hpp"
#include "rts/segment/TempSegment.hpp"

#include <string>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/segment/DatabasePartition";

}

DatabasePartition::DatabasePartition(BufferManager& bufferManager, FilePartition& filePartition, int64_t maximumSegments)
   : bufferManager(bufferManager), filePartition(filePartition), maximumSegments(maximumSegments) {}

DatabasePartition::~DatabasePartition() = default;

void DatabasePartition::initialize() {
   if (!segments) segments = std::make_unique<SegmentManager>(filePartition, bufferManager);
}

SegmentManager& DatabasePartition::initialized() {
   if (!segments)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "the spooling partition is not initialised"));
   return *segments;
}

std::unique_ptr<TempSegment> DatabasePartition::createTempSegment(uint32_t tag) {
   SegmentManager& manager = initialized();
   if (maximumSegments != unlimitedSegments && segmentCount >= maximumSegments)
      throw RuntimeException(makeSqlstate("53400"),
         LocalizedString(modulePath, "the spooling partition holds its maximum of {0} segments", std::to_string(maximumSegments)));
   auto segment = manager.createTempSegment(tag);
   ++segmentCount;
   return segment;
}

std::unique_ptr<TempSegment> DatabasePartition::createLoadingTempSegment(uint32_t tag, TempSegment::Bulkloader& loader) {
   std::unique_ptr<TempSegment> segment = createTempSegment(tag);
   try {
      segment->openLoader(loader);
   } catch (...) {
      dropSegment(std::move(segment));
      throw;
   }
   return segment;
}

void DatabasePartition::dropSegment(std::unique_ptr<TempSegment> segment) {
   initialized().dropSegment(std::move(segment));
   --segmentCount;
}

}
