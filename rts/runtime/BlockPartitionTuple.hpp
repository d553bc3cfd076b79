// Where one tuple of an uncompressed block lives, and the value forms of the insert tuple and
// update values that the block partition's tuple operations share.
#pragma once

#include "rts/runtime/BlockPartition.hpp"
#include "rts/runtime/RuntimeString.hpp"

#include <cstring>

namespace norda::blockpartition {

using AttributeEntry = BlockPartition::AttributeEntry;

// Slot k of an uncompressed block (or of a compressed one's version array).
struct TupleSlot {
   BlockPartition::BlockInfo& block;
   uint64_t k;

   uint8_t* value(const BlockPartition::Description&, const AttributeEntry& a) const {
      return block.data + block.slotCount * a.offset + k * a.width;
   }
   uint8_t* nullBytes(const BlockPartition::Description& d) const {
      return block.data + block.slotCount * d.base.nullOffset + k * d.base.nullBytes;
   }
   VersionRecord** slot() const { return block.slots() + k; }
   uint32_t* word() const { return block.summary() + (k >> BlockPartition::groupBits); }
   // An empty inline string in every string cell.
   void clearStringCells(const BlockPartition::Description& d) const {
      if (!d.base.hasStrings) return;
      for (const AttributeEntry* a = d.attributes(); a->kind != DataPartition::endKind; ++a)
         if (a->kind == DataPartition::stringKind || a->kind == DataPartition::stringKind + DataPartition::nullableKindOffset)
            std::memset(value(d, *a), 0, 16);
   }
};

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
         uint64_t words[2] = {0, length};
         std::memcpy(cell, words, 16);
         return;
      }
      default: std::memcpy(cell, source, valueBytes(kind));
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

}
