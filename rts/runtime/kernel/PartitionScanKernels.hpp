// Evaluation of scan restrictions over the column arrays of a partition, given the restricted
// attribute's entry: the first restriction of a run selects candidates, the further ones refine them.
#pragma once

#include "rts/runtime/kernel/PartitionAttributeEntry.hpp"

#include <cstdint>

namespace norda {

class HashTableKeyProbe;

class Type;
struct HashTableKeyBits;
struct ScanRestriction;

class PartitionScanKernels {
   public:
   // Appends the offsets from base of the tuples of [position, run end) that satisfy the
   // restriction, never beyond selectionEnd, in stretches no longer than the room left, stopping after
   // a stretch once writePosition passed halfMark; runEnd is the low 32 bits of the run's end.
   // Advances position past the tuples examined. The run holds no NULL value; column is the
   // attribute's value address of tuple base.
   static uint32_t* scanFirstRestriction(const PartitionAttributeEntry& attribute, const ScanRestriction& restriction,
      uint32_t* writePosition, uint32_t* halfMark, uint32_t* selectionEnd, uint64_t base, uint64_t& position,
      uint32_t runEnd, const uint8_t* column, void* queryState, void* threadStatePtr);
   // Keeps, compacted in order from output (equal to begin), the offsets whose value satisfies
   // the restriction; for attributes without a null mask. A hash probe may come with its table's key bits.
   static uint32_t* refine(const PartitionAttributeEntry& attribute, const ScanRestriction& restriction, uint32_t* begin,
      uint32_t* output, uint32_t* end, const uint8_t* column, void* queryState, void* threadStatePtr,
      const HashTableKeyBits* keyBits = nullptr);
   // The same for a nullable attribute; nullByte is the attribute's null byte of tuple base.
   static uint32_t* refineNullable(const PartitionAttributeEntry& attribute, const ScanRestriction& restriction, uint32_t* begin,
      uint32_t* output, uint32_t* end, const uint8_t* column, const uint8_t* nullByte, uint32_t nullBytesPerTuple,
      uint32_t nullMask, void* queryState, void* threadStatePtr, const HashTableKeyBits* keyBits = nullptr);

   // Kind 13 over a selection: keeps, compacted in order from output (equal to begin), the offsets where the
   // attribute's value stands in the restriction's order to the other attribute's, neither being NULL. A column's
   // values lie width bytes apart from column, its null bits nullBytesPerTuple apart from nulls + nullByte (nulls
   // null: no attribute has any). Only the classes columnsComparable accepts.
   static uint32_t* refineByColumns(const PartitionAttributeEntry& attribute, const PartitionAttributeEntry& other,
      const ScanRestriction& restriction, uint32_t* begin, uint32_t* output, uint32_t* end, const uint8_t* column,
      const uint8_t* otherColumn, const uint8_t* nulls, uint32_t nullBytesPerTuple);
   // Whether refineByColumns compares two columns of the type as SQL orders them.
   static bool columnsComparable(Type type);

   // Whether a non-null value of the type satisfies a restriction of kinds 1 to 12; kind 13 is left to
   // refineByColumns and passes every value here.
   static bool matches(const ScanRestriction& restriction, Type type, const uint8_t* value, void* queryState,
      void* threadStatePtr);
   // Whether a NULL value satisfies the restriction inside a run of unversioned tuples.
   static bool matchesNull(const ScanRestriction& restriction, void* queryState, void* threadStatePtr);
   // The probe of a kind-12 restriction: value1 holds the probed hash table and the scan's key bits, value2 the key's
   // type; a probe of one key of several answers by the bits alone.
   static HashTableKeyProbe probeOf(const ScanRestriction& restriction);
};

}
