// Timestamp sequences by whole months (generate_series over timestamps with a step of months or years and nothing
// else): the value at a position without the additions before it, and the number of values, so that workers can
// produce such a sequence in chunks.
#pragma once

#include <cstdint>

namespace norda {

class [[gnu::visibility("default")]] MonthSequence {
   public:
   // start with the months added position times (position >= 0), one addition after another: each cuts the day to
   // the end of a shorter month, and a day once cut stays cut ('2020-01-31' by one month: '2020-02-29', then
   // '2020-03-29'). 22008 "timestamp out of range" where the value leaves the range.
   static uint64_t valueAt(uint64_t start, int64_t months, int64_t position);
   // The number of values from start towards stop by the months (not 0). Where there is a value, the one after the
   // last is formed too, as the sequence forms it one addition after another: 22008 where that leaves the range,
   // unless leavesAfterLast is given: then it is set to 1 there (0 otherwise), the count leaves out the last value,
   // whose forming raises, and raising is the caller's.
   static int64_t count(uint64_t start, uint64_t stop, int64_t months, uint8_t* leavesAfterLast = nullptr);
};

}
