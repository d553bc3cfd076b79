// The log actions of the segment inventory page (segment kind 2).
#pragma once

#include "rts/segment/LogAction.hpp"

#include <cstdint>

namespace norda {

// Entry i of the segment inventory page lies at entryOffset(i); 64 bytes of be32 words: kind,
// tag, free-block start, free-block count, free-page-list head, then zeros.
namespace segmentinventory {
constexpr uint32_t entrySize = 64;
constexpr uint32_t entryCount = 255;
constexpr uint32_t entryOffset(uint32_t entry) { return 12 + entrySize * entry; }
}

// Action 0: replaces the 64 bytes of an entry (no more than a byte string holds).
class InitializeEntry final : public FieldAction<InitializeEntry> {
   public:
   InitializeEntry() = default;
   InitializeEntry(uint32_t entry, ByteString oldBytes, ByteString newBytes)
      : entry(entry), oldBytes(oldBytes), newBytes(newBytes) {}
   template <class Self>
   static auto fields(Self& self) { return std::tie(self.entry, self.oldBytes, self.newBytes); }
   void redo(uint8_t* page) const override;
   void undo(uint8_t* page) const override;

   uint32_t entry = 0;
   ByteString oldBytes, newBytes;
};

// Action 1: one be32 word of an entry.
class UpdateInventory final : public FieldAction<UpdateInventory> {
   public:
   UpdateInventory() = default;
   UpdateInventory(uint32_t entry, uint32_t word, uint32_t oldValue, uint32_t newValue)
      : entry(entry), word(word), oldValue(oldValue), newValue(newValue) {}
   template <class Self>
   static auto fields(Self& self) { return std::tie(self.entry, self.word, self.oldValue, self.newValue); }
   void redo(uint8_t* page) const override;
   void undo(uint8_t* page) const override;

   uint32_t entry = 0, word = 0, oldValue = 0, newValue = 0;
};

// Action 2: the free block (start and count) of an entry.
class UpdateFreeBlock final : public FieldAction<UpdateFreeBlock> {
   public:
   UpdateFreeBlock() = default;
   UpdateFreeBlock(uint32_t entry, uint32_t oldStart, uint32_t oldCount, uint32_t newStart, uint32_t newCount)
      : entry(entry), oldStart(oldStart), oldCount(oldCount), newStart(newStart), newCount(newCount) {}
   template <class Self>
   static auto fields(Self& self) { return std::tie(self.entry, self.oldStart, self.oldCount, self.newStart, self.newCount); }
   void redo(uint8_t* page) const override;
   void undo(uint8_t* page) const override;

   uint32_t entry = 0, oldStart = 0, oldCount = 0, newStart = 0, newCount = 0;
};

// Action 3: the next page at byte 8 of a page on a segment's list of released pages.
class UpdateFreePageList final : public FieldAction<UpdateFreePageList> {
   public:
   UpdateFreePageList() = default;
   UpdateFreePageList(uint32_t oldNext, uint32_t newNext)
      : oldNext(oldNext), newNext(newNext) {}
   template <class Self>
   static auto fields(Self& self) { return std::tie(self.oldNext, self.newNext); }
   void redo(uint8_t* page) const override;
   void undo(uint8_t* page) const override;

   uint32_t oldNext = 0, newNext = 0;
};

}
