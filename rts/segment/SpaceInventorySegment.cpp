// The interval tree and the free runs of the space inventory: descents with splits, extents and released segments.
#include "rts/segment/SpaceInventorySegment.hpp"

#include "rts/partition/FilePartition.hpp"
#include "rts/segment/PageBytes.hpp"
#include "rts/segment/SegmentManager.hpp"
#include "rts/segment/SpaceInventoryActions.hpp"

#include <algorithm>
#include <vector>

namespace norda {

using namespace spaceinventory;

namespace {

// Keeps a tree of (segment, [start, end)) entries that records which pages belong to which
// segment, and a linked list of free page runs whose head is the link field of the tree's root.
// allocateExtent cuts an extent from the list, or grows the partition, and records it in the tree;
// releaseSegment moves a segment's intervals from the tree back to the list. Both hold the mutex
// throughout, while insertInterval and removeInterval take no lock themselves. Tree splits draw
// their pages from the same list, so an extent must be off the list before it is inserted.
uint32_t linkOf(const uint8_t* node) { return page::read32(node + linkOffset); }
uint32_t countOf(const uint8_t* node) { return page::read32(node + countOffset); }
uint32_t upperOf(const uint8_t* node) { return page::read32(node + upperOffset); }
bool isLeaf(const uint8_t* node) { return upperOf(node) == leafMarker; }
uint32_t entrySize(const uint8_t* node) { return isLeaf(node) ? leafEntrySize : innerEntrySize; }
// The stride is 12 bytes in a leaf and 16 in an inner node. Both kinds begin with segment id,
// start and end, so the three accessors below work on either.
const uint8_t* entryAt(const uint8_t* node, uint32_t position) { return node + entriesOffset + entrySize(node) * position; }
uint32_t segmentAt(const uint8_t* node, uint32_t position) { return page::read32(entryAt(node, position)); }
uint32_t startAt(const uint8_t* node, uint32_t position) { return page::read32(entryAt(node, position) + 4); }
uint32_t endAt(const uint8_t* node, uint32_t position) { return page::read32(entryAt(node, position) + 8); }
// The child an inner node takes at a search position: the entry's, or the upper one past the last.
uint32_t childAt(const uint8_t* node, uint32_t position) {
   return position == countOf(node) ? upperOf(node) : page::read32(entryAt(node, position) + 12);
}
uint32_t runNext(const uint8_t* run) { return page::read32(run + page::nextOffset); }
uint32_t runCount(const uint8_t* run) { return page::read32(run + runCountOffset); }

enum class Order { Before, After, Overlap };

// Compares the entry at position with the key (segment a, [b, c)).
template <class Key>
Order compare(const uint8_t* node, uint32_t position, const Key& key) {
   uint32_t segment = segmentAt(node, position);
   // Ends are exclusive, so touching is not overlapping: for the key [20, 30) an entry [10, 20) of
   // the same segment is before and [30, 40) is after.
   if (segment < key.segmentId || (segment == key.segmentId && endAt(node, position) <= key.start)) return Order::Before;
   if (segment > key.segmentId || (segment == key.segmentId && startAt(node, position) >= key.end)) return Order::After;
   return Order::Overlap;
}

// The first entry that is not before the key (one that overlaps it, when there is one), or the count.
template <class Key>
uint32_t search(const uint8_t* node, const Key& key) {
   uint32_t low = 0, high = countOf(node);
   while (low < high) {
      uint32_t middle = low + (high - low) / 2;
      switch (compare(node, middle, key)) {
         case Order::After: high = middle; break;
         case Order::Before: low = middle + 1; break;
         case Order::Overlap: return middle;
      }
   }
   return low;
}

// The first entry of a segment at least segmentId, or the count.
uint32_t searchSegment(const uint8_t* node, uint32_t segmentId) {
   // For the segment ids 1, 1, 4, 4 both 4 and the absent 2 give position 2, so the caller has to
   // compare the id it finds.
   uint32_t low = 0, high = countOf(node);
   while (low < high) {
      uint32_t middle = low + (high - low) / 2;
      if (segmentAt(node, middle) < segmentId)
         low = middle + 1;
      else
         high = middle;
   }
   return low;
}

// The 16 bytes of an inner entry.
struct InnerEntry {
   uint8_t bytes[innerEntrySize];

   // Copies the key because a root split writes this entry over the very bytes it came from. The
   // 12 bytes are segment id, start and end, so a leaf entry can serve as a separator too.
   InnerEntry(const uint8_t* node, uint32_t keyPosition, uint32_t child) {
      std::copy_n(entryAt(node, keyPosition), 12, bytes);
      page::write32(bytes + 12, child);
   }
   ByteString view() const { return {bytes, innerEntrySize}; }
};

// A view into the page for entries from (inclusive) to to (exclusive); it must be used before
// those entries change.
ByteString entriesOf(const uint8_t* node, uint32_t from, uint32_t to) {
   return {entryAt(node, from), entrySize(node) * (to - from)};
}

}

// The pages of one descent: the root (fixed by the caller for the whole operation), the parent
// and the current node; at most these three are fixed.
class SpaceInventorySegment::Path {
   public:
   Path(PageGuard& root, BufferManager& bufferManager, FilePartition& partition)
      : root(root), bufferManager(bufferManager), partition(partition) {}

   PageGuard& getRoot() { return root; }
   PageGuard& current() { return currentGuard ? *currentGuard : root; }
   bool currentIsRoot() const { return !currentGuard; }
   // Null at the root.
   PageGuard* parent() { return parentIsRoot ? &root : parentGuard ? &*parentGuard : nullptr; }

   // Passing the current guard on to the parent's place releases the grandparent. The root's guard
   // belongs to the caller, so a flag alone marks the root as parent.
   void moveTo(uint32_t child) {
      if (currentGuard) {
         parentGuard = std::move(currentGuard);
         parentIsRoot = false;
      } else {
         parentIsRoot = true;
      }
      currentGuard.emplace(PageGuard::write(bufferManager, partition, child));
   }
   // parent() is null after this, so no split of a lower node may follow until the path has been
   // walked again.
   void releaseParent() {
      parentGuard.reset();
      parentIsRoot = false;
   }
   void restart() {
      releaseParent();
      currentGuard.reset();
   }

   private:
   PageGuard& root;
   BufferManager& bufferManager;
   FilePartition& partition;
   std::optional<PageGuard> parentGuard, currentGuard;
   bool parentIsRoot = false;
};

void SpaceInventorySegment::initialize() {
   // Link 0 means that there are no free runs yet, so the first split has to grow the partition.
   PageGuard::write(owner->getBufferManager(), owner->getPartition(), rootPage).apply(BuildLeafNode(0, 0, {}));
}

// Walks from the root to the leaf for the key. With split set, a full node is split before the
// walk goes below it, so a parent has room for the separator of its child's split and the leaf
// reached has room for one entry.
void SpaceInventorySegment::descend(Path& path, const Key& key, bool split) {
   for (;;) {
      path.restart();
      for (;;) {
         const uint8_t* node = path.current().data();
         bool leaf = isLeaf(node);
         // The limits fill a page: 20 + 1363 * 12 = 16376 and 20 + 1022 * 16 = 16372 bytes, and
         // one more entry of either kind would pass 16384.
         if (split && countOf(node) == (leaf ? maxLeafEntries : maxInnerEntries)) {
            if (leaf)
               splitLeaf(path);
            else
               splitInner(path);
            // The key may now belong to the new right half, and a split root has a new level below
            // it, so the walk starts again at the root.
            break;
         }
         if (leaf) return;
         // A separator is a copy of the last entry of the left half, so a key that overlaps it
         // goes to the left child and a later key goes further right.
         path.moveTo(childAt(node, search(node, key)));
      }
   }
}

// Takes one page off the front of the free list for a tree node. The caller holds the root for
// writing, and its link changes here, so a link read before the call is out of date after it.
uint32_t SpaceInventorySegment::takeNodePage(PageGuard& root) {
   BufferManager& bufferManager = owner->getBufferManager();
   FilePartition& partition = owner->getPartition();
   // An empty list is refilled from the partition; whatever range grow adds becomes the first run.
   while (linkOf(root.data()) == 0) {
      auto [first, added] = owner->getPartition().grow(1);
      writeRun(first, 0, added);
      root.applyAndKeep(UpdateInnerNext(0, first));
   }
   uint32_t head = linkOf(root.data());
   PageGuard run = PageGuard::write(bufferManager, partition, head);
   uint32_t next = runNext(run.data()), count = runCount(run.data());
   // A run's next and count live in its first page, so taking that page means writing them again
   // one page on: a run at 40 with 5 pages becomes a run at 41 with 4.
   if (count < 2) {
      root.applyAndKeep(UpdateInnerNext(head, next));
   } else {
      writeRun(head + 1, next, count - 1);
      root.applyAndKeep(UpdateInnerNext(head, head + 1));
   }
   return head;
}

void SpaceInventorySegment::writeRun(uint32_t page, uint32_t next, uint32_t count) {
   PageGuard run = PageGuard::write(owner->getBufferManager(), owner->getPartition(), page);
   // The old values come from the page itself, even if it held no run before, so that undo
   // restores those bytes.
   run.apply(UpdateFreePage(runNext(run.data()), runCount(run.data()), next, count));
}

// Sets the successor of the run at page, or the list head in the root when page is 0.
void SpaceInventorySegment::linkRun(PageGuard& root, uint32_t page, uint32_t next) {
   if (page == 0) {
      root.applyAndKeep(UpdateInnerNext(linkOf(root.data()), next));
      return;
   }
   PageGuard run = PageGuard::write(owner->getBufferManager(), owner->getPartition(), page);
   uint32_t count = runCount(run.data());
   // The action writes both fields, so the unchanged count is passed as old and new.
   run.apply(UpdateFreePage(runNext(run.data()), count, next, count));
}

// Moves the upper half of the entries to a new right leaf. Of 1363 entries, 0 to 680 stay on the
// left, 681 to 1362 go right, and entry 680 is copied up as the separator.
void SpaceInventorySegment::splitLeaf(Path& path) {
   BufferManager& bufferManager = owner->getBufferManager();
   FilePartition& partition = owner->getPartition();
   PageGuard& root = path.getRoot();
   PageGuard& node = path.current();
   const uint8_t* n = node.data();
   uint32_t count = countOf(n), half = count / 2;
   if (path.currentIsRoot()) {
      // The root has to stay on its fixed page, so both halves go to new pages and the root
      // becomes an inner node above them.
      uint32_t left = takeNodePage(root), right = takeNodePage(root);
      PageGuard::write(bufferManager, partition, left).apply(BuildLeafNode(right, half, entriesOf(n, 0, half)));
      PageGuard::write(bufferManager, partition, right).apply(BuildLeafNode(0, count - half, entriesOf(n, half, count)));
      InnerEntry separator(n, half - 1, left);
      // The root's link is the free list head, not a sibling, and must survive the rebuild. It is
      // read here because both takeNodePage calls have moved it.
      root.applyAndKeep(BuildInnerNode(linkOf(n), 1, separator.view(), right));
      return;
   }
   uint32_t right = takeNodePage(root);
   // The new leaf takes over the old right neighbour and the node then links to the new leaf,
   // which keeps the chain that collectIntervals follows unbroken.
   PageGuard::write(bufferManager, partition, right).apply(BuildLeafNode(linkOf(n), count - half, entriesOf(n, half, count)));
   Key separator{segmentAt(n, half - 1), startAt(n, half - 1), endAt(n, half - 1)};
   node.applyAndKeep(ShrinkLeafNode(linkOf(n), count, right, half));
   PageGuard& parent = *path.parent();
   // The separator lands just before the parent's reference to this node. The new entry points to
   // the node, and the old reference is turned to the right half.
   parent.applyAndKeep(InsertInnerInterval(search(parent.data(), separator), separator.segmentId, separator.start,
      separator.end, node.getPage(), right));
}

void SpaceInventorySegment::splitInner(Path& path) {
   BufferManager& bufferManager = owner->getBufferManager();
   FilePartition& partition = owner->getPartition();
   PageGuard& root = path.getRoot();
   PageGuard& node = path.current();
   const uint8_t* n = node.data();
   uint32_t count = countOf(n), half = count / 2;
   // The separator's child keeps the keys up to the separator.
   uint32_t separatorChild = childAt(n, half - 1);
   if (path.currentIsRoot()) {
      uint32_t left = takeNodePage(root), right = takeNodePage(root);
      // With 1022 entries the separator is entry 510: the left node gets entries 0 to 509 and the
      // separator's child as upper, the right one entries 511 to 1021 and the old upper.
      PageGuard::write(bufferManager, partition, left).apply(BuildInnerNode(right, half - 1, entriesOf(n, 0, half - 1), separatorChild));
      PageGuard::write(bufferManager, partition, right).apply(BuildInnerNode(0, count - half, entriesOf(n, half, count), upperOf(n)));
      InnerEntry separator(n, half - 1, left);
      root.applyAndKeep(BuildInnerNode(linkOf(n), 1, separator.view(), right));
      return;
   }
   uint32_t right = takeNodePage(root);
   PageGuard::write(bufferManager, partition, right).apply(BuildInnerNode(linkOf(n), count - half, entriesOf(n, half, count), upperOf(n)));
   Key separator{segmentAt(n, half - 1), startAt(n, half - 1), endAt(n, half - 1)};
   node.applyAndKeep(ShrinkInnerNode(linkOf(n), count, upperOf(n), right, half, separatorChild));
   PageGuard& parent = *path.parent();
   parent.applyAndKeep(InsertInnerInterval(search(parent.data(), separator), separator.segmentId, separator.start,
      separator.end, node.getPage(), right));
}

void SpaceInventorySegment::insertInterval(uint32_t segmentId, uint32_t start, uint32_t end) {
   BufferManager& bufferManager = owner->getBufferManager();
   FilePartition& partition = owner->getPartition();
   // The root stays fixed for writing until the end, since a split at any level changes its link.
   PageGuard root = PageGuard::write(bufferManager, partition, rootPage);
   Path path(root, bufferManager, partition);
   Key key{segmentId, start, end};
   descend(path, key, true);
   // The leaf has room by now, so nothing above it will change.
   path.releaseParent();
   PageGuard& leaf = path.current();
   const uint8_t* n = leaf.data();
   uint32_t position = search(n, key);
   if (position < countOf(n) && segmentAt(n, position) == segmentId) {
      uint32_t foundStart = startAt(n, position), foundEnd = endAt(n, position);
      // The found entry ends inside the new interval and is extended: [10, 15) and a new [12, 20)
      // become [10, 20).
      if (start <= foundEnd && foundEnd < end) {
         leaf.applyAndKeep(UpdateLeafInterval(position, foundStart, foundEnd, foundStart, end));
         return;
      }
      // The new interval reaches the found entry from below: [20, 30) and a new [10, 20) become
      // [10, 30). Only this leaf is looked at, so intervals that touch across two leaves stay
      // separate.
      if (start <= foundStart && foundStart <= end) {
         leaf.applyAndKeep(UpdateLeafInterval(position, foundStart, foundEnd, start, foundEnd));
         return;
      }
   }
   leaf.applyAndKeep(InsertLeafInterval(position, segmentId, start, end));
}

void SpaceInventorySegment::removeInterval(uint32_t segmentId, uint32_t start, uint32_t end) {
   BufferManager& bufferManager = owner->getBufferManager();
   FilePartition& partition = owner->getPartition();
   PageGuard root = PageGuard::write(bufferManager, partition, rootPage);
   Path path(root, bufferManager, partition);
   Key key{segmentId, start, end};
   // Removal never adds an entry, so full nodes need no split. A leaf that becomes empty stays in
   // the tree.
   descend(path, key, false);
   PageGuard& leaf = path.current();
   const uint8_t* n = leaf.data();
   uint32_t position = search(n, key);
   // Callers remove only intervals they have just collected.
   if (position == countOf(n) || segmentAt(n, position) != segmentId) return;
   uint32_t foundStart = startAt(n, position), foundEnd = endAt(n, position);
   // A range can go from either end of an entry: [10, 30) without [10, 15) is [15, 30), and
   // without [25, 30) it is [10, 25). A range strictly inside an entry changes nothing.
   if (foundStart == start) {
      if (end == foundEnd)
         leaf.applyAndKeep(DeleteLeafInterval(position, segmentId, start, end));
      else if (end < foundEnd)
         leaf.applyAndKeep(UpdateLeafInterval(position, start, foundEnd, end, foundEnd));
   } else if (foundStart < start && end == foundEnd) {
      leaf.applyAndKeep(UpdateLeafInterval(position, foundStart, foundEnd, foundStart, start));
   }
}

// Goes down to the leftmost leaf that can hold the segment, then follows the leaf links. The
// result is in ascending order, which releaseSegment relies on, and is empty for an unknown
// segment.
std::vector<SpaceInventorySegment::Interval> SpaceInventorySegment::collectIntervals(uint32_t segmentId) {
   BufferManager& bufferManager = owner->getBufferManager();
   FilePartition& partition = owner->getPartition();
   PageGuard node = PageGuard::read(bufferManager, partition, rootPage);
   // When the root is itself the leaf, its link is the free list head and must not be followed as
   // a neighbour.
   bool atRoot = true;
   while (!isLeaf(node.data())) {
      node = PageGuard::read(bufferManager, partition, childAt(node.data(), searchSegment(node.data(), segmentId)));
      atRoot = false;
   }
   uint32_t position = searchSegment(node.data(), segmentId);
   // A leaf whose entries of the segment were all removed passes on to its right neighbour.
   while (!atRoot && position == countOf(node.data()) && linkOf(node.data()) != 0) {
      node = PageGuard::read(bufferManager, partition, linkOf(node.data()));
      position = searchSegment(node.data(), segmentId);
   }
   std::vector<Interval> intervals;
   for (;;) {
      const uint8_t* n = node.data();
      for (; position < countOf(n); ++position) {
         if (segmentAt(n, position) != segmentId) return intervals;
         intervals.emplace_back(startAt(n, position), endAt(n, position));
      }
      if (atRoot || linkOf(n) == 0) return intervals;
      node = PageGuard::read(bufferManager, partition, linkOf(n));
      position = 0;
   }
}

SpaceInventorySegment::Extent SpaceInventorySegment::allocateExtent(uint32_t segmentId, uint32_t minimum) {
   std::lock_guard lock(mutex);
   BufferManager& bufferManager = owner->getBufferManager();
   FilePartition& partition = owner->getPartition();
   uint64_t total = 0;
   for (auto [start, end] : collectIntervals(segmentId)) total += end - start;
   // Extents grow with the segment: with 800 pages and a minimum of 4, least is 8 and wanted is
   // 100.
   uint32_t least = static_cast<uint32_t>(std::max<uint64_t>(minimum, total / 100));
   uint32_t wanted = static_cast<uint32_t>(std::max<uint64_t>(least, total / 8));

   // Page 0 never holds a run, so it stands for "no run" and for the root as predecessor.
   struct Run {
      uint32_t page = 0, count = 0, next = 0, predecessor = 0;
   };
   Run bestWanted, bestLeast, last;
   uint32_t head;
   {
      PageGuard root = PageGuard::read(bufferManager, partition, rootPage);
      head = linkOf(root.data());
   }
   for (uint32_t page = head, predecessor = 0; page != 0;) {
      PageGuard guard = PageGuard::read(bufferManager, partition, page);
      Run run{page, runCount(guard.data()), runNext(guard.data()), predecessor};
      // Best fit: with wanted 100 and runs of 40, 120 and 300 pages, the 120 are chosen. The
      // smallest run of at least least pages is the fallback before the partition grows.
      if (run.count >= wanted && (bestWanted.page == 0 || run.count < bestWanted.count)) bestWanted = run;
      if (run.count >= least && (bestLeast.page == 0 || run.count < bestLeast.count)) bestLeast = run;
      last = run;
      predecessor = page;
      page = run.next;
   }
   Run chosen = bestWanted.page != 0 ? bestWanted : bestLeast;
   uint64_t start, available;
   if (chosen.page != 0) {
      start = chosen.page;
      available = chosen.count;
   } else {
      auto [first, added] = owner->getPartition().grow(wanted);
      start = first;
      available = added;
      // The list is in ascending page order, so new pages belong behind the last run. With an
      // empty list this is 0, the root.
      chosen.predecessor = last.page;
      // A last run that ends where the new pages begin becomes part of them.
      if (last.page != 0 && uint64_t{last.page} + last.count == first) {
         // If the last run is pages 90 to 99 and 20 pages are added at 100, the extent starts at
         // 90 with 30 available, and the run before 90 becomes the predecessor.
         start = last.page;
         available += last.count;
         chosen.predecessor = last.predecessor;
      }
   }
   // A run shorter than twice wanted is used up whole, so a remainder is never smaller than
   // wanted: with wanted 100, 150 pages are all taken, while 250 leave a run of 150.
   uint64_t take = available < 2 * uint64_t{wanted} ? available : wanted;
   uint32_t successor = chosen.next;
   if (take < available) {
      successor = static_cast<uint32_t>(start + take);
      writeRun(successor, chosen.next, static_cast<uint32_t>(available - take));
   }
   {
      PageGuard root = PageGuard::write(bufferManager, partition, rootPage);
      // Takes the extent off the list: the predecessor now leads to the remainder, or to the next
      // run if nothing is left.
      linkRun(root, chosen.predecessor, successor);
   }
   // This comes last because a split in here takes pages from the free list, which must no longer
   // contain the extent. The root guard above has ended, as insertInterval fixes the root itself.
   insertInterval(segmentId, static_cast<uint32_t>(start), static_cast<uint32_t>(start + take));
   return {static_cast<uint32_t>(start), static_cast<uint32_t>(take)};
}

bool SpaceInventorySegment::releaseSegment(uint32_t segmentId) {
   // Segment 0 is the space inventory itself and is never released.
   if (segmentId == 0) return false;
   std::lock_guard lock(mutex);
   BufferManager& bufferManager = owner->getBufferManager();
   FilePartition& partition = owner->getPartition();
   std::vector<Interval> intervals = collectIntervals(segmentId);
   if (intervals.empty()) return false;
   // The tree is changed before the root is fixed below, because removeInterval takes its own
   // write guard on it.
   for (auto [start, end] : intervals) removeInterval(segmentId, start, end);
   // An empty interval holds no page to become a run.
   std::erase_if(intervals, [](const Interval& interval) { return interval.second <= interval.first; });

   PageGuard root = PageGuard::write(bufferManager, partition, rootPage);
   size_t next = 0;
   // The released runs that lie before the list's run at page (0 for the end of the list) go
   // between it and its predecessor, in ascending order.
   auto before = [&](uint32_t page) { return next < intervals.size() && (page == 0 || intervals[next].first < page); };
   uint32_t predecessor = 0;
   uint32_t page = linkOf(root.data());
   // Merges two ascending sequences. With the list 10, 50 and released runs 20, 30 and 60, the
   // result is 10, 20, 30, 50, 60.
   while (next < intervals.size()) {
      if (before(page)) {
         // Links the predecessor to the first run of the group; the loop below links the rest of
         // the group and leads its last run on to page.
         linkRun(root, predecessor, intervals[next].first);
         for (; before(page); ++next) {
            auto [start, end] = intervals[next];
            uint32_t following = next + 1 < intervals.size() && (page == 0 || intervals[next + 1].first < page)
               ? intervals[next + 1].first
               : page;
            writeRun(start, following, end - start);
            predecessor = start;
         }
         // At the end of the list the group takes in all remaining runs, so this exit also keeps
         // page 0 from being read as a run.
         if (next == intervals.size()) break;
      }
      predecessor = page;
      PageGuard run = PageGuard::read(bufferManager, partition, page);
      page = runNext(run.data());
   }
   return true;
}

}
