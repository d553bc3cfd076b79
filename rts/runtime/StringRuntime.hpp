// Output and hashing of string values.
#pragma once

#include "rts/runtime/RuntimeString.hpp"
#include "rts/runtime/ValueOutput.hpp"

namespace norda {

struct Collator;

class StringRuntime {
   public:
   // The string's bytes; the value is a pointer to its RuntimeString view. Serves text and the
   // PostgreSQL binary form alike.
   static void outputString(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // A seeded hash consistent with equality under the collation: byte-wise without collator or
   // for a byte-wise one. Linguistic collations are not available yet and raise 0A000.
   static uint64_t hashStringWithCollation(RuntimeString text, uint64_t seed, const Collator* collator);
};

}
