// The partition scan kernels of the kinds that hand a row's decision on: a lambda restriction calls its generated
// predicate once per row (a NULL row with the NULL flag set), a hash probe looks the value up in a join's table (a
// NULL row passes when the table holds a NULL key). Both take one row per step.
#include "rts/runtime/kernel/PartitionScanLoops.hpp"

#include "rts/runtime/kernel/HashTableKeyProbe.hpp"
#include "rts/runtime/kernel/PartitionScanKernels.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/types/Type.hpp"

#include <atomic>

namespace norda::scankernels {

// The holder's entry may be replaced by a recompiled one while the scan runs: it is read as one atomic word, per row.
bool callLambda(const ScanRestriction& r, bool isNull, const void* value, void* queryState, void* threadStatePtr) {
   const auto* holder = static_cast<const LambdaHolder*>(r.predicate);
   auto function = reinterpret_cast<ScanRestriction::LambdaFunction>(const_cast<void*>(holder->entry.load(std::memory_order_acquire)));
   return function(queryState, threadStatePtr, isNull, value, r.predicate);
}

namespace {

// The rows whose value of the storage class's key representation K the probe finds.
template <class K>
uint32_t* probeRows(const KernelCall& c, const HashTableKeyProbe& probe, bool nullsPass) {
   return runRows<false>(c, [&probe](const uint8_t* at) -> uint32_t { return probe.contains(loadValue<K>(at)); },
                         [nullsPass] { return uint32_t{nullsPass}; });
}

}

uint32_t* runLambdaKernel(const KernelCall& c) {
   return runRows<false>(c, [&c](const uint8_t* at) -> uint32_t { return callLambda(*c.restriction, false, at, c.queryState, c.threadStatePtr); },
                         [&c]() -> uint32_t {
                            alignas(16) const uint8_t none[16] = {};
                            return callLambda(*c.restriction, true, none, c.queryState, c.threadStatePtr);
                         });
}

uint32_t* runProbeKernel(const KernelCall& c) {
   const ScanRestriction& r = *c.restriction;
   const PartitionAttributeEntry& a = *c.attribute;
   const HashTableKeyProbe probe = PartitionScanKernels::probeOf(r);
   const bool nullsPass = c.form == KernelCall::Form::RefineNullable && probe.containsNull();
   const Type key = *loadValue<const Type*>(r.value2);
   if (c.form != KernelCall::Form::FirstRestriction && probe.keepsByBatch() && key.getBasicType() == a.type.getBasicType())
      return probe.keepContained(c.begin, c.stop, c.output, c.column, a.width, c.nullByte, c.nullStride, c.nullMask, nullsPass, c.keyBits);
   // A column whose storage class is not the key's cannot be tested here: its rows are kept, as the join decides them.
   if (key.getBasicType() != a.type.getBasicType())
      return runRows<false>(c, [](const uint8_t*) -> uint32_t { return 1; }, [nullsPass] { return uint32_t{nullsPass}; });
   switch (a.type.getBasicType()) {
      case BasicType::Bool: return probeRows<int8_t>(c, probe, nullsPass);
      case BasicType::Int16: return probeRows<int16_t>(c, probe, nullsPass);
      case BasicType::UInt32:
      case BasicType::Int32: return probeRows<uint32_t>(c, probe, nullsPass);
      case BasicType::UInt64:
      case BasicType::Int64: return probeRows<uint64_t>(c, probe, nullsPass);
      case BasicType::Double: return probeRows<double>(c, probe, nullsPass);
      case BasicType::Fixed128: return probeRows<data128_t>(c, probe, nullsPass);
      case BasicType::Varlen: return probeRows<RuntimeString>(c, probe, nullsPass);
      case BasicType::Void: break;
   }
   const bool voidPasses = probe.containsNull();
   return runRows<false>(c, [voidPasses](const uint8_t*) -> uint32_t { return voidPasses; }, [nullsPass] { return uint32_t{nullsPass}; });
}

}
