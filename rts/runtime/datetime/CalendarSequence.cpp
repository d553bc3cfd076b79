// Calendar-step timestamp sequences: one walk over the values by the timestamps' own addition, keeping the
// first value of every chunk in the query's memory.
#include "rts/runtime/datetime/CalendarSequence.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/datetime/DateTimeArithmetic.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/QueryRuntime.hpp"

#include <cstring>
#include <vector>

namespace norda {

namespace {

constexpr int64_t chunkSize = QueryRuntime::sequenceChunkSize;

uint64_t blockSize(int64_t count) { return static_cast<uint64_t>((count + chunkSize - 1) / chunkSize) * sizeof(uint64_t); }

}

int64_t CalendarSequence::count(QueryResources* resources, const CalendarStep* step, uint64_t start, uint64_t stop, uint64_t* chunkStarts,
                                uint8_t* leavesAfterLast) {
   const bool upwards = step->upwards != 0, zoned = step->zoned != 0;
   *chunkStarts = 0;
   if (leavesAfterLast) *leavesAfterLast = 0;
   std::vector<uint64_t> starts;
   int64_t values = 0;
   for (uint64_t value = start; upwards ? value <= stop : value >= stop; ++values) {
      if (values % chunkSize == 0) {
         // A step whose span goes one way while its values stay put ('1 month -29 days' from January 31st) never
         // ends: the cancellation of the statement does.
         QueryRuntime::checkForCancelation(*resources);
         starts.push_back(value);
      }
      try {
         value = zoned ? DateTimeArithmetic::addIntervalInZone(value, step->interval, false)
                       : DateTimeArithmetic::addInterval(value, step->interval, false);
      } catch (const RuntimeException& error) {
         // Every value the walk adds to lies between start and stop: only the one after the last can leave the
         // range. The caller raises that error where the last value is asked for.
         if (!leavesAfterLast || error.state != makeSqlstate("22008")) throw;
         *leavesAfterLast = 1;
         if (values % chunkSize == 0) starts.pop_back();
         break;
      }
   }
   if (starts.size() > 1) {
      void* block = resources->memory.allocateAlignedLocked(blockSize(values), alignof(uint64_t), false, false);
      std::memcpy(block, starts.data(), starts.size() * sizeof(uint64_t));
      *chunkStarts = reinterpret_cast<uintptr_t>(block);
   }
   return values;
}

uint64_t CalendarSequence::chunkStart(uint64_t chunkStarts, uint64_t start, int64_t position) {
   if (chunkStarts == 0) return start;
   return reinterpret_cast<const uint64_t*>(static_cast<uintptr_t>(chunkStarts))[position / chunkSize];
}

void CalendarSequence::release(QueryResources* resources, uint64_t chunkStarts, int64_t count) {
   if (chunkStarts != 0) resources->memory.deallocateAlignedLocked(reinterpret_cast<void*>(static_cast<uintptr_t>(chunkStarts)), blockSize(count));
}

}
