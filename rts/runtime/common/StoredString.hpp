// A string as compact storage keeps it in a tuple: a long one's second word is the offset of its bytes in the tuple
// rather than their address, so that the tuple stays valid when it is copied whole.
#pragma once

#include "rts/types/RuntimeString.hpp"

namespace norda {

// The run-time value of the string stored in the tuple.
inline RuntimeString resolveStoredString(RuntimeString stored, const void* tuple) {
   if (!stored.isInline()) stored.words[1] += reinterpret_cast<uint64_t>(tuple);
   return stored;
}

}
