// The segment that holds the spooled records of one operator.
#pragma once

#include "rts/segment/Segment.hpp"

namespace norda {

// Its pages chain through the page number at byte 8 and are taken with allocatePage.
class TempSegment final : public Segment {
   public:
   using Segment::Segment;
   uint32_t getKind() const override { return tempSegmentKind; }
};

}
