// The tuple hash that generated code computes for a key, by one of eight methods, and the run-time string hashes
// that some of them call. Lookup tables filed at compile time with the same hash of constant tuples are probed
// with it; the default method's values are kept in the files of table indexes, so they are bit-exact.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>
#include <span>

namespace norda {
struct Collator;
}

namespace norda::codegen {

class Hash {
   public:
   // How the key's packed 64-bit words are combined and which function hashes its strings. Default and Crc are
   // the same; every caller but the probes of constant lookup tables (Murmur) uses Default.
   enum class HashMethod : uint8_t { Default = 0, Identity = 1, Fnv = 2, Fibonacci = 3, Fibonacci2 = 4, Larson = 5, Murmur = 6, Crc = 7 };

   // Emits the 64-bit hash of the values at the current insertion point; collators holds one entry (null for
   // none) per value. A NULL hashes as its type's zero. With Default equal to SqlValue::hashValues of the same
   // values.
   static values::RawValue hashValues(CodeGen& codegen, std::span<const SqlValue> values, std::span<const Collator* const> collators,
                                      HashMethod method);

   // The string hashes of the methods Identity, Fnv, Fibonacci, Fibonacci2 and Larson: 8-byte little-endian
   // words and then the remaining bytes (all bytes one by one for Fnv and Larson) folded into the seed; the
   // empty string gives the seed. Called from generated code.
   static uint64_t identityHashString(RuntimeString text, uint64_t seed);
   static uint64_t fnvHashString(RuntimeString text, uint64_t seed);
   static uint64_t fibonacciHashString(RuntimeString text, uint64_t seed);
   static uint64_t fibonacciHashString2(RuntimeString text, uint64_t seed);
   static uint64_t larsonHashString(RuntimeString text, uint64_t seed);
   // Exported with the declaration of its siblings so that its proxy binds, but no hash method hashes strings
   // with it and no generated code calls it: a call is an internal error (XX000).
   static uint64_t hashString(RuntimeString text, uint64_t seed);
};

}
