// The partition scan kernels of the collated strings: character(n), character varying, text and clob through the
// restriction's collation, by their bytes without one; and Char1 with a collation (without one it is a code point
// and runs with the integers).
#include "rts/runtime/kernel/PartitionScanLoops.hpp"
#include "rts/runtime/kernel/StoredStringOrder.hpp"

#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/types/Type.hpp"

namespace norda::scankernels {

namespace {

uint32_t* runChar1(const KernelCall& c, const Collator* collator) {
   const ScanRestriction& r = *c.restriction;
   const uint32_t b1 = loadValue<uint32_t>(r.value1), b2 = loadValue<uint32_t>(r.value2);
   auto order = [collator](const uint8_t* at, uint32_t bound) {
      return StringRuntime::cmpChar1WithCollation(loadValue<uint32_t>(at), bound, collator);
   };
   return runOrdered(c, [&](const uint8_t* at) { return order(at, b1) == 0; }, order, b1, b2);
}

}

uint32_t* runTextKernel(const KernelCall& c) {
   const ScanRestriction& r = *c.restriction;
   const Collator* collator = r.collator;
   if (c.attribute->type.getTag() == TypeTag::Char1) return runChar1(c, collator);
   const RuntimeString b1 = loadValue<RuntimeString>(r.value1), b2 = loadValue<RuntimeString>(r.value2);
   if (!collator) {
      auto order = [](const uint8_t* at, const RuntimeString& bound) { return bytesOrder(loadValue<RuntimeString>(at), bound); };
      return runOrdered(c, [&](const uint8_t* at) { return bytesEqual(loadValue<RuntimeString>(at), b1); }, order, b1, b2);
   }
   auto order = [collator](const uint8_t* at, const RuntimeString& bound) {
      return StringRuntime::cmpStringWithCollation(loadValue<RuntimeString>(at), bound, collator);
   };
   auto equal = [&](const uint8_t* at) { return StringRuntime::eqStringWithCollation(loadValue<RuntimeString>(at), b1, collator); };
   return runOrdered(c, equal, order, b1, b2);
}

}
