// What the record-columnar and sequence file scan takes from a file's header into the reading of its records.
#pragma once

#include "rts/operator/RCFileScan.hpp"

#include <cstdint>
#include <span>

namespace norda {

struct RCFileScan::Header {
   enum class Container : uint8_t { Sequence, RecordColumnar };

   Container container;
   // Every later sync of the file must equal it.
   unsigned char sync[16];
   // The file's column count: that of its metadata, 0 when it has none.
   uint32_t fileColumns;
   // The indexes of the requested columns, ascending.
   std::span<const uint32_t> requested;
};

}
