// The tuple hash that generated code computes for a key; lookup tables filed at compile time with
// the same hash of constant tuples are probed with it.
#pragma once

#include "cts/codegen/SqlValue.hpp"

#include <span>

namespace norda {
struct Collator;
}

namespace norda::codegen {

class Hash {
   public:
   // Emits the 64-bit hash of the values at the current insertion point; collators holds one
   // entry (null for none) per value. Equal to the compile-time hash of the same values.
   static values::RawValue hashValues(CodeGen& codegen, std::span<const SqlValue> values, std::span<const Collator* const> collators);
};

}
