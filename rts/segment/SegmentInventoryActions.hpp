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
class InitializeEntry final : public LogAction {
   public:
   InitializeEntry() = default;
   InitializeEntry(uint32_t entry, ByteString oldBytes, ByteString newBytes) : entry(entry), oldBytes(oldBytes), newBytes(newBytes) {}
   uint8_t* serialize(uint8_t* out) const override;
   const uint8_t* deserialize(const uint8_t* in) override;
   void redo(uint8_t* page) const override;
   void undo(uint8_t* page) const override;

   uint32_t entry = 0;
   ByteString oldBytes, newBytes;
};

// Action 1: one be32 word of an entry.
class UpdateInventory final : public LogAction {
   public:
   UpdateInventory() = default;
   UpdateInventory(uint32_t entry, uint32_t word, uint32_t oldValue, uint32_t newValue)
      : entry(entry), word(word), oldValue(oldValue), newValue(newValue) {}
   uint8_t* serialize(uint8_t* out) const override;
   const uint8_t* deserialize(const uint8_t* in) override;
   void redo(uint8_t* page) const override;
   void undo(uint8_t* page) const override;

   uint32_t entry = 0, word = 0, oldValue = 0, newValue = 0;
};

// Action 2: the free block (start and count) of an entry.
class UpdateFreeBlock final : public LogAction {
   public:
   UpdateFreeBlock() = default;
   UpdateFreeBlock(uint32_t entry, uint32_t oldStart, uint32_t oldCount, uint32_t newStart, uint32_t newCount)
      : entry(entry), oldStart(oldStart), oldCount(oldCount), newStart(newStart), newCount(newCount) {}
   uint8_t* serialize(uint8_t* out) const override;
   const uint8_t* deserialize(const uint8_t* in) override;
   void redo(uint8_t* page) const override;
   void undo(uint8_t* page) const override;

   uint32_t entry = 0, oldStart = 0, oldCount = 0, newStart = 0, newCount = 0;
};

// Action 3: the next page at byte 8 of a page on a segment's list of released pages.
class UpdateFreePageList final : public LogAction {
   public:
   UpdateFreePageList() = default;
   UpdateFreePageList(uint32_t oldNext, uint32_t newNext) : oldNext(oldNext), newNext(newNext) {}
   uint8_t* serialize(uint8_t* out) const override;
   const uint8_t* deserialize(const uint8_t* in) override;
   void redo(uint8_t* page) const override;
   void undo(uint8_t* page) const override;

   uint32_t oldNext = 0, newNext = 0;
};

}
