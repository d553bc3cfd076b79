// What touching memory costs by the size of the region touched: a random access and each byte,
// growing as the region leaves the caches.
#pragma once

#include <cstdint>

namespace norda::algebra {

struct MemoryAccessCost {
   double randomAccessCost;
   double perByteCost;
   // The largest region of the class.
   double maxBytes;
};

// The first size class whose regions hold that many bytes; the last one holds any.
const MemoryAccessCost& lookupAccessCost(uint64_t bytes);

}
