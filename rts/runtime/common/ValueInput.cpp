// Shared steps of the value input functions.
#include "rts/runtime/common/ValueInput.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

// Folds the input's bytes into one number, most significant first, after the length check has
// proved that exactly width bytes can be read; bytes 01 02 at width 2 give 258.
uint64_t readBigEndianInput(RuntimeString input, unsigned width) {
   if (input.length() != width)
      throw RuntimeException(makeSqlstate("22P03"), LocalizedString("rts/runtime/ValueInput", "incorrect binary data format"));
   const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
   uint64_t value = 0;
   for (unsigned i = 0; i < width; ++i) value = value << 8 | bytes[i];
   return value;
}

}
