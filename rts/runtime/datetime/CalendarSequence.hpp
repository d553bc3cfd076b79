// Timestamp sequences whose values follow one from the other by the calendar (generate_series with a step of
// months together with days or microseconds, or of months or days in the session's zone): the count walks the
// values once and keeps the first value of every chunk, so that workers can produce the chunks side by side.
#pragma once

#include "infra/util/Data128.hpp"

#include <cstdint>

namespace norda {

class QueryResources;

// The step of a calendar sequence as generated code stores it: two 16-byte words.
struct CalendarStep {
   data128_t interval;
   // 1 where the step's span is positive (a month counting 30 days), 0 where it is negative.
   uint64_t upwards;
   // 1 where months and days move the wall clock of the transaction's zone (timestamptz).
   uint64_t zoned;
};
static_assert(sizeof(CalendarStep) == 32);

class [[gnu::visibility("default")]] CalendarSequence {
   public:
   // The number of values from start towards stop, each formed from the one before by adding the step; the
   // value after the last is formed too, so 22008 "timestamp out of range" where that leaves the range. Where
   // the values fill more than one chunk (QueryRuntime::sequenceChunkSize), the first value of every chunk is
   // kept in a block of the query's memory whose handle goes to *chunkStarts; 0 otherwise. 57014 once the
   // query is canceled. Where leavesAfterLast is given, the value after the last leaving the range sets it to 1
   // (0 otherwise) instead of raising: the count then leaves out the last value, whose forming raises, and
   // raising is the caller's.
   static int64_t count(QueryResources* resources, const CalendarStep* step, uint64_t start, uint64_t stop, uint64_t* chunkStarts,
                        uint8_t* leavesAfterLast = nullptr);
   // The value at position, the first of a chunk (a multiple of the chunk size below the count).
   static uint64_t chunkStart(uint64_t chunkStarts, uint64_t start, int64_t position);
   // Gives back the block of a count (nothing for the handle 0).
   static void release(QueryResources* resources, uint64_t chunkStarts, int64_t count);
};

}
