// The partition scan kernels of the byte strings: bytea, json, int2vector, oidvector and geography by their bytes
// (unsigned, a proper prefix first); records field by field and arrays element by element through their
// comparisons, whose bytes order neither numbers ({10} after {9}) nor texts ({a,b} before {b}).
#include "rts/runtime/kernel/PartitionScanLoops.hpp"
#include "rts/runtime/kernel/StoredStringOrder.hpp"

#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/value/StructRuntime.hpp"
#include "rts/types/ArrayTypes.hpp"
#include "rts/types/Type.hpp"

namespace norda::scankernels {

uint32_t* runByteStringKernel(const KernelCall& c) {
   const ScanRestriction& r = *c.restriction;
   const Type type = c.attribute->type;
   const RuntimeString b1 = loadValue<RuntimeString>(r.value1), b2 = loadValue<RuntimeString>(r.value2);
   auto bytesEqualTo = [&](const uint8_t* at) { return bytesEqual(loadValue<RuntimeString>(at), b1); };
   if (type.getTagCode() & 1) {
      auto order = [type](const uint8_t* at, const RuntimeString& bound) {
         const int32_t order = ArrayRuntime::compareArrays(loadValue<RuntimeString>(at), bound, type);
         return (order > 0) - (order < 0);
      };
      if (codegen::arrayrules::hasLooselyEqualElements(type))
         return runOrdered(c, [&](const uint8_t* at) { return order(at, b1) == 0; }, order, b1, b2);
      return runOrdered(c, bytesEqualTo, order, b1, b2);
   }
   if (type.getTag() == TypeTag::Struct) {
      auto order = [type](const uint8_t* at, const RuntimeString& bound) {
         return StructRuntime::compareStruct(loadValue<RuntimeString>(at), bound, type);
      };
      return runOrdered(c, bytesEqualTo, order, b1, b2);
   }
   auto order = [](const uint8_t* at, const RuntimeString& bound) { return bytesOrder(loadValue<RuntimeString>(at), bound); };
   return runOrdered(c, bytesEqualTo, order, b1, b2);
}

}
