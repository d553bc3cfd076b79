// The partition scan kernels of Bool, the integers and the types stored as integers: signed for smallint, integer,
// bigint and numeric, unsigned for dates, times, timestamps, object identifiers, enums and Char1 code points.
#include "rts/runtime/kernel/KeyedScanKernels.hpp"

#include "rts/types/Type.hpp"

namespace norda::scankernels {

uint32_t* runIntegerKernel(const KernelCall& c) {
   switch (c.attribute->type.getTag()) {
      case TypeTag::Bool: return runKeyed<ValueClass::Bool8>(c);
      case TypeTag::SmallInt: return runKeyed<ValueClass::Signed16>(c);
      case TypeTag::Integer: return runKeyed<ValueClass::Signed32>(c);
      case TypeTag::BigInt:
      case TypeTag::Numeric: return runKeyed<ValueClass::Signed64>(c);
      case TypeTag::Time:
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ: return runKeyed<ValueClass::Unsigned64>(c);
      // Date, the object identifiers, Enum and Char1.
      default: return runKeyed<ValueClass::Unsigned32>(c);
   }
}

}
