// The output of the spooling sort: the tuples of its one sorted run, with OFFSET and LIMIT over all of them or per group.
#include "rts/operator/SpoolingSort.hpp"

#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/QueryRuntime.hpp"
#include "rts/segment/TempSegment.hpp"

#include <cstring>

namespace norda {

namespace {

// Reads the tuples of the runs in segment order, passing over their headers.
class RunReader {
   public:
   explicit RunReader(TempSegment& segment) : scanner(segment) {}

   // The next tuple; null at the end.
   const uint8_t* next() {
      uint32_t length;
      const uint8_t* payload;
      while (left == 0) {
         if (!scanner.next(length, payload)) return nullptr;
         left = SpoolingSortBase::RunHeader::read(payload).count;
      }
      if (!scanner.next(length, payload)) return nullptr;
      --left;
      return payload;
   }
   uint64_t getLeft() const noexcept { return left; }

   private:
   TempSegment::Scanner scanner;
   uint64_t left = 0;
};

void checkEvery65536(QueryResources& resources, uint64_t left) {
   if ((left & 0xFFFF) == 0) QueryRuntime::checkForCancelation(resources);
}

}

void SpoolingSort::produceOutput(Consumer consumer, void* a, void* b) {
   if (!runSegment) return;
   RunReader reader(*runSegment);
   for (uint64_t i = 1;; ++i) {
      const uint8_t* tuple = reader.next();
      if (!tuple) return;
      if (i > offset) consumer(a, b, tuple);
      if (limit != 0 && i == limit + offset) return;
      checkEvery65536(*resources, reader.getLeft());
   }
}

void SpoolingSort::produceOutputWithGroups(Consumer consumer, void* a, void* b, GroupTest isNewGroup) {
   if (!runSegment) return;
   const uint64_t bound = limit != 0 ? limit + offset : UINT64_MAX;
   RunReader reader(*runSegment);
   // One tuple behind the reader: the predecessor of its tuple.
   RunReader follower(*runSegment);
   const uint8_t* tuple = reader.next();
   if (!tuple) return;
   if (offset == 0) consumer(a, b, tuple);
   uint64_t position = 1;
   while ((tuple = reader.next())) {
      const uint8_t* predecessor = follower.next();
      if (isNewGroup(predecessor, tuple)) {
         if (offset == 0) consumer(a, b, tuple);
         position = 1;
      } else {
         if (offset <= position && position < bound) consumer(a, b, tuple);
         ++position;
      }
      checkEvery65536(*resources, reader.getLeft());
   }
}

}
