// The hash word of an array whose equal values can differ in their bytes, as their elements can: doubles (-0.0 and
// 0.0, NaNs of any bits), intervals (1 day and 24 hours) and records holding such fields.
#include "rts/runtime/value/ArrayReader.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/value/HashNormalisation.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/runtime/value/StructRuntime.hpp"

#include <cstring>
#include <string>

namespace norda {

void ArrayRuntime::normaliseForHash(char* bytes, uint32_t length, const Type& arrayType) {
   if (!length || !ArrayReader::load<uint32_t>(bytes)) return;
   const Type elementType = elementTypeOf(arrayType);
   const ArrayReader reader(RuntimeString::view(bytes, length), elementType);
   // The reader's view may be a copy of short bytes: its offsets, not its addresses, name the places to change.
   char* slots = bytes + (reader.slots - reader.bytes);
   char* strings = bytes + (reader.strings - reader.bytes);
   for (uint64_t e = 0; e < reader.count; ++e) {
      char* slot = slots + reader.slotBytes * e;
      if (reader.isNull(e)) {
         // A NULL element's slot of a fixed-size type holds nothing that counts.
         if (elementType.getBasicType() != BasicType::Varlen) std::memset(slot, 0, reader.slotBytes);
         continue;
      }
      switch (elementType.getBasicType()) {
         case BasicType::Double: hashnormalisation::normaliseDoubleAt(slot); break;
         case BasicType::Fixed128:
            if (elementType.getTag() == TypeTag::Interval) hashnormalisation::normaliseIntervalAt(slot);
            break;
         case BasicType::Varlen: {
            if (elementType.getTag() != TypeTag::Struct) break;
            uint32_t end;
            std::memcpy(&end, slot, 4);
            uint32_t start = static_cast<uint32_t>(strings - bytes);
            if (e) std::memcpy(&start, slot - 4, 4);
            StructRuntime::normaliseForHash(bytes + start, end - start, elementType);
            break;
         }
         default: break;
      }
   }
}

uint64_t ArrayRuntime::hashWordOfArray(RuntimeString array, const Type& arrayType) {
   if (!array.length()) return 0;
   std::string bytes(array.data(), array.length());
   normaliseForHash(bytes.data(), static_cast<uint32_t>(bytes.size()), arrayType);
   return RuntimeFunctions::hash64crcString(RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
}

}
