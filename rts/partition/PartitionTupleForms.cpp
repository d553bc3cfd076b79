// Restoring previous values of update records and computing comparison keys, for both table
// partition kinds.
#include "rts/partition/PartitionTupleForms.hpp"

#include "rts/log/VersionRecord.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"

namespace norda::partitionforms {

// The record header is followed by a pointer and then the previous values. Four bytes at offset 4
// behind that pointer give the distance back to a list of 32-bit attribute indexes, which ends at
// the index of an endKind entry. List and values advance in step, so one wrong value size would
// misread everything after it.
void undoUpdate(const AttributeEntry* attributes, uint32_t materializedNullOffset, const VersionRecord& record, uint8_t* out) {
   const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
   const uint8_t* trailer;
   std::memcpy(&trailer, bytes + sizeof(VersionRecord), sizeof(trailer));
   uint32_t back;
   std::memcpy(&back, trailer + 4, 4);
   const uint8_t* list = trailer - back;
   const uint8_t* cursor = bytes + sizeof(VersionRecord) + sizeof(trailer);
   uint8_t* nulls = out + materializedNullOffset;
   for (;; list += 4) {
      uint32_t index;
      std::memcpy(&index, list, 4);
      const AttributeEntry& a = attributes[index];
      if (a.kind == DataPartition::endKind) return;
      if (a.nullMask) {
         // A nullable attribute has a flag byte before its value, and a null has no value bytes: a
         // nullable four-byte value moves the cursor by 5, a null by 1. The bit is written both
         // ways because the newer value may differ in nullness.
         bool isNull = *cursor++ != 0;
         setBit(nulls, a, isNull);
         if (isNull) continue;
      }
      uint8_t kind = baseKind(a.kind);
      uint8_t* target = out + a.materializedOffset;
      if (kind == DataPartition::stringKind) {
         uint32_t length;
         std::memcpy(&length, cursor, 4);
         RuntimeString value = stringAt(cursor + 4, length);
         std::memcpy(target, &value, 16);
         cursor += 4 + length;
      } else {
         storeFixed(kind, target, cursor);
         cursor += valueBytes(kind);
      }
   }
}

uint64_t comparisonKey(uint8_t kind, const uint8_t* value) {
   // Subtracting this modulo 2^64 turns signed order into unsigned order: -1 becomes 2^63 - 1, 0
   // becomes 2^63.
   constexpr uint64_t bias = uint64_t{1} << 63;
   switch (kind) {
      case 2: return *value;
      case 3: {
         int16_t v;
         std::memcpy(&v, value, 2);
         return static_cast<uint64_t>(static_cast<int64_t>(v)) - bias;
      }
      case 4: {
         uint32_t v;
         std::memcpy(&v, value, 4);
         return v;
      }
      case 5: {
         int32_t v;
         std::memcpy(&v, value, 4);
         return static_cast<uint64_t>(static_cast<int64_t>(v)) - bias;
      }
      case 6:
      case 7: {
         uint64_t v;
         std::memcpy(&v, value, 8);
         return kind == 6 ? v : v - bias;
      }
      case 8: {
         double v;
         std::memcpy(&v, value, 8);
         return NumericRuntime::fold64Double(v);
      }
      case 9: {
         RuntimeString v;
         std::memcpy(&v, value, 16);
         // A hash keeps equality but not order, and different strings may share a key.
         return RuntimeFunctions::hash64crcString(v, 0);
      }
      case 10: {
         uint64_t halves[2];
         std::memcpy(halves, value, 16);
         // Different values can meet in one key: the halves {1, 1} and {2, 2} both give 0.
         return halves[0] ^ halves[1];
      }
      default: return 0;
   }
}

}
