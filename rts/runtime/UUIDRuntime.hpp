// The run time of uuid values: their order.
#pragma once

#include "infra/util/Data128.hpp"

namespace norda {

class [[gnu::visibility("default")]] UUIDRuntime {
   public:
   // -1, 0 or 1, by the first 64-bit word, then the second, each unsigned.
   static int compareUUID(data128_t left, data128_t right);
};

}
