// The log actions of the space inventory's tree nodes and free runs (segment kind 1).
#pragma once

#include "rts/segment/LogAction.hpp"

#include <cstdint>

namespace norda {

// Node layout: be32 link at 8, count at 12, upper child at 16 (leafMarker in a leaf), entries
// from byte 20: inner (segment id, start, end, child), leaf (segment id, start, end).
namespace spaceinventory {
constexpr uint32_t linkOffset = 8;
constexpr uint32_t countOffset = 12;
constexpr uint32_t upperOffset = 16;
constexpr uint32_t entriesOffset = 20;
constexpr uint32_t innerEntrySize = 16;
constexpr uint32_t leafEntrySize = 12;
constexpr uint32_t maxInnerEntries = 1022;
constexpr uint32_t maxLeafEntries = 1363;
constexpr uint32_t leafMarker = 0xFFFFFFFF;
// A free run's first page: the next run at byte 8, the run's page count at byte 12.
constexpr uint32_t runCountOffset = 12;
}

// Action 0: link, count, entries and upper of an inner node, entries copied to byte 20; undo does nothing.
class BuildInnerNode final : public FieldAction<BuildInnerNode> {
   public:
   BuildInnerNode() = default;
   BuildInnerNode(uint32_t link, uint32_t count, ByteString entries, uint32_t upper)
      : link(link), count(count), entries(entries), upper(upper) {}
   template <class Self>
   static auto fields(Self& self) { return std::tie(self.link, self.count, self.entries, self.upper); }
   void redo(uint8_t* page) const override;
   void undo(uint8_t* page) const override;

   uint32_t link = 0, count = 0;
   ByteString entries;
   uint32_t upper = 0;
};

// Action 1: link, count and upper of an inner node.
class ShrinkInnerNode final : public FieldAction<ShrinkInnerNode> {
   public:
   ShrinkInnerNode() = default;
   ShrinkInnerNode(uint32_t oldLink, uint32_t oldCount, uint32_t oldUpper, uint32_t newLink, uint32_t newCount, uint32_t newUpper)
      : oldLink(oldLink), oldCount(oldCount), oldUpper(oldUpper), newLink(newLink), newCount(newCount), newUpper(newUpper) {}
   template <class Self>
   static auto fields(Self& self) { return std::tie(self.oldLink, self.oldCount, self.oldUpper, self.newLink, self.newCount, self.newUpper); }
   void redo(uint8_t* page) const override;
   void undo(uint8_t* page) const override;

   uint32_t oldLink = 0, oldCount = 0, oldUpper = 0, newLink = 0, newCount = 0, newUpper = 0;
};

// Action 2: an inner entry (segment id, start, end, child) at a position; the next entry, or the upper child, gets the right child.
class InsertInnerInterval final : public FieldAction<InsertInnerInterval> {
   public:
   InsertInnerInterval() = default;
   InsertInnerInterval(uint32_t position, uint32_t segmentId, uint32_t start, uint32_t end, uint32_t child, uint32_t rightChild)
      : position(position), segmentId(segmentId), start(start), end(end), child(child), rightChild(rightChild) {}
   template <class Self>
   static auto fields(Self& self) { return std::tie(self.position, self.segmentId, self.start, self.end, self.child, self.rightChild); }
   void redo(uint8_t* page) const override;
   void undo(uint8_t* page) const override;

   uint32_t position = 0, segmentId = 0, start = 0, end = 0, child = 0, rightChild = 0;
};

// Action 3: the link at byte 8 of a node (in the root: the head of the free runs).
class UpdateInnerNext final : public FieldAction<UpdateInnerNext> {
   public:
   UpdateInnerNext() = default;
   UpdateInnerNext(uint32_t oldLink, uint32_t newLink)
      : oldLink(oldLink), newLink(newLink) {}
   template <class Self>
   static auto fields(Self& self) { return std::tie(self.oldLink, self.newLink); }
   void redo(uint8_t* page) const override;
   void undo(uint8_t* page) const override;

   uint32_t oldLink = 0, newLink = 0;
};

// Action 4: link, count and entries of a leaf, whose upper becomes the leaf marker; undo does nothing.
class BuildLeafNode final : public FieldAction<BuildLeafNode> {
   public:
   BuildLeafNode() = default;
   BuildLeafNode(uint32_t link, uint32_t count, ByteString entries)
      : link(link), count(count), entries(entries) {}
   template <class Self>
   static auto fields(Self& self) { return std::tie(self.link, self.count, self.entries); }
   void redo(uint8_t* page) const override;
   void undo(uint8_t* page) const override;

   uint32_t link = 0, count = 0;
   ByteString entries;
};

// Action 5: link and count of a leaf.
class ShrinkLeafNode final : public FieldAction<ShrinkLeafNode> {
   public:
   ShrinkLeafNode() = default;
   ShrinkLeafNode(uint32_t oldLink, uint32_t oldCount, uint32_t newLink, uint32_t newCount)
      : oldLink(oldLink), oldCount(oldCount), newLink(newLink), newCount(newCount) {}
   template <class Self>
   static auto fields(Self& self) { return std::tie(self.oldLink, self.oldCount, self.newLink, self.newCount); }
   void redo(uint8_t* page) const override;
   void undo(uint8_t* page) const override;

   uint32_t oldLink = 0, oldCount = 0, newLink = 0, newCount = 0;
};

// The fields of the two actions that insert or delete one leaf entry.
template <class Action>
class LeafEntryAction : public FieldAction<Action> {
   public:
   LeafEntryAction() = default;
   LeafEntryAction(uint32_t position, uint32_t segmentId, uint32_t start, uint32_t end)
      : position(position), segmentId(segmentId), start(start), end(end) {}
   template <class Self>
   static auto fields(Self& self) { return std::tie(self.position, self.segmentId, self.start, self.end); }

   uint32_t position = 0, segmentId = 0, start = 0, end = 0;
};

// Action 6: a leaf entry inserted at a position.
class InsertLeafInterval final : public LeafEntryAction<InsertLeafInterval> {
   public:
   using LeafEntryAction::LeafEntryAction;
   void redo(uint8_t* page) const override;
   void undo(uint8_t* page) const override;
};

// Action 7: a leaf entry removed from a position.
class DeleteLeafInterval final : public LeafEntryAction<DeleteLeafInterval> {
   public:
   using LeafEntryAction::LeafEntryAction;
   void redo(uint8_t* page) const override;
   void undo(uint8_t* page) const override;
};

// Action 8: the interval of the leaf entry at a position.
class UpdateLeafInterval final : public FieldAction<UpdateLeafInterval> {
   public:
   UpdateLeafInterval() = default;
   UpdateLeafInterval(uint32_t position, uint32_t oldStart, uint32_t oldEnd, uint32_t newStart, uint32_t newEnd)
      : position(position), oldStart(oldStart), oldEnd(oldEnd), newStart(newStart), newEnd(newEnd) {}
   template <class Self>
   static auto fields(Self& self) { return std::tie(self.position, self.oldStart, self.oldEnd, self.newStart, self.newEnd); }
   void redo(uint8_t* page) const override;
   void undo(uint8_t* page) const override;

   uint32_t position = 0, oldStart = 0, oldEnd = 0, newStart = 0, newEnd = 0;
};

// Action 9: next run and page count at bytes 8 and 12 of a free run's first page.
class UpdateFreePage final : public FieldAction<UpdateFreePage> {
   public:
   UpdateFreePage() = default;
   UpdateFreePage(uint32_t oldNext, uint32_t oldCount, uint32_t newNext, uint32_t newCount)
      : oldNext(oldNext), oldCount(oldCount), newNext(newNext), newCount(newCount) {}
   template <class Self>
   static auto fields(Self& self) { return std::tie(self.oldNext, self.oldCount, self.newNext, self.newCount); }
   void redo(uint8_t* page) const override;
   void undo(uint8_t* page) const override;

   uint32_t oldNext = 0, oldCount = 0, newNext = 0, newCount = 0;
};

}
