// The value forms that both table partition kinds share: attribute kinds, fixed values of insert
// tuples and update values, null bits, the previous values of an update record restored in a
// materialized tuple, and the comparison keys of materialized values.
#pragma once

#include "rts/log/VersionRecord.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>
#include <cstring>

namespace norda {

namespace partitionforms {

using AttributeEntry = DataPartition::AttributeEntry;

inline uint8_t baseKind(uint8_t kind) {
   return kind > DataPartition::nullableKindOffset ? kind - DataPartition::nullableKindOffset : kind;
}
inline bool isString(uint8_t kind) { return baseKind(kind) == DataPartition::stringKind; }

// The bytes of a fixed value of a base kind in insert tuples and update values; 4 for a
// string's length.
inline uint32_t valueBytes(uint8_t kind) {
   switch (kind) {
      case 1:
      case 2: return 1;
      case 3: return 2;
      case 4:
      case 5:
      case 9: return 4;
      case 6:
      case 7:
      case 8: return 8;
      default: return 16;
   }
}

// Stores a fixed value of the base kind; a string cell gets the placeholder {0, length}.
inline void storeFixed(uint8_t kind, uint8_t* cell, const uint8_t* source) {
   switch (kind) {
      case 1: *cell = 0; return;
      case 2: *cell = *source ? 1 : 0; return;
      case 9: {
         uint32_t length;
         std::memcpy(&length, source, 4);
         // Two word stores: the length is read back as one word, which a single wide store could
         // not hand on to that read.
         const uint64_t empty = 0, extended = length;
         std::memcpy(cell, &empty, 8);
         std::memcpy(cell + 8, &extended, 8);
         return;
      }
      default:
         // Copies of a constant size, which the compiler makes single moves.
         switch (valueBytes(kind)) {
            case 1: std::memcpy(cell, source, 1); return;
            case 2: std::memcpy(cell, source, 2); return;
            case 4: std::memcpy(cell, source, 4); return;
            case 8: std::memcpy(cell, source, 8); return;
            default: std::memcpy(cell, source, 16); return;
         }
   }
}

inline bool testBit(const uint8_t* nullBytes, const AttributeEntry& a) { return nullBytes[a.nullByte] & a.nullMask; }
inline void setBit(uint8_t* nullBytes, const AttributeEntry& a, bool on) {
   if (on)
      nullBytes[a.nullByte] |= a.nullMask;
   else
      nullBytes[a.nullByte] &= static_cast<uint8_t>(~a.nullMask);
}

inline RuntimeString stringAt(const uint8_t* bytes, uint32_t length) {
   return RuntimeString::view(reinterpret_cast<const char*>(bytes), length);
}

// Undoes one update record in a materialized tuple: the attributes it lists get their previous
// values; a previous string is addressed inside the record.
void undoUpdate(const AttributeEntry* attributes, uint32_t materializedNullOffset, const VersionRecord& record, uint8_t* out);

// Whether a reader sees live the tuple whose newest version is v (not null): the newest version of the
// chain that it sees decides; an unseen insert means the tuple does not exist for it yet, and a chain of
// unseen changes leaves the tuple as it was before them, live.
inline bool seenLive(const VersionRecord* v, uint64_t transactionId, uint64_t visibleId) {
   for (; v; v = v->next) {
      if (v->isVisibleTo(transactionId, visibleId)) return v->kind != UndoEntryKind::Delete;
      if (v->kind == UndoEntryKind::Insert) return false;
   }
   return true;
}

// The comparison key of a non-null materialized value of a base kind.
uint64_t comparisonKey(uint8_t kind, const uint8_t* value);

}
}
