// The order of uuid values.
#include "rts/runtime/UUIDRuntime.hpp"

namespace norda {

// Compares the low words first, so low acts as the more significant half.
int UUIDRuntime::compareUUID(data128_t left, data128_t right) {
   if (left.low != right.low) return left.low < right.low ? -1 : 1;
   if (left.high != right.high) return left.high < right.high ? -1 : 1;
   return 0;
}

}
