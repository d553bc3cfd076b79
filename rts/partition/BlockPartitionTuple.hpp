// Where one tuple of a block lives, as the block partition's tuple operations address it.
#pragma once

#include "rts/partition/BlockPartition.hpp"
#include "rts/partition/PartitionTupleForms.hpp"

#include <cstring>

namespace norda::blockpartition {

using namespace partitionforms;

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

}
