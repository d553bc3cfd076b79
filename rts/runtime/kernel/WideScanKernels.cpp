// The partition scan kernels of the 128-bit classes: UUID and AclItem by the key of their 16 bytes in memory order
// (the order of their comparisons), Interval through its comparison, which orders intervals by their length.
#include "rts/runtime/kernel/KeyedScanKernels.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "rts/types/Type.hpp"

namespace norda::scankernels {

uint32_t* runWideKernel(const KernelCall& c) {
   if (c.attribute->type.getTag() != TypeTag::Interval) return runKeyed<ValueClass::Bytes128>(c);
   const ScanRestriction& r = *c.restriction;
   const data128_t b1 = loadValue<data128_t>(r.value1), b2 = loadValue<data128_t>(r.value2);
   auto order = [](const uint8_t* at, const data128_t& bound) { return DateTimeRuntime::compareInterval(loadValue<data128_t>(at), bound); };
   return runOrdered(c, [&](const uint8_t* at) { return order(at, b1) == 0; }, order, b1, b2);
}

}
