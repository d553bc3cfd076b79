// The byte ranges that the structures of a database file claim while it is opened, so that overlaps and ranges past the end are caught.
#pragma once

#include "rts/database/storage/ByteRange.hpp"

#include <cstdint>
#include <map>
#include <vector>

namespace norda {

class ClaimedRanges {
   public:
   // With validation off every claim succeeds and nothing is recorded.
   ClaimedRanges(bool validate, uint64_t limit) : validate(validate), limit(limit) {}

   // False for an empty range, one that passes the limit or overflows, or one that overlaps a
   // claimed range; otherwise records it, merged with the ranges it touches.
   bool claim(ByteRange range);
   // The unclaimed ranges between 0 and the limit, in offset order; none without validation.
   std::vector<ByteRange> gaps() const;

   private:
   bool validate;
   uint64_t limit;
   // Start to end of disjoint, non-touching ranges.
   std::map<uint64_t, uint64_t> claimed;
};

}
