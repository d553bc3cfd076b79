// The in-memory window operator: the partitions of the sorted rows, and the rankings and selections of the frames'
// rows by an order of their own.
#include "rts/operator/Window.hpp"

#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/operator/ParallelFor.hpp"
#include "rts/operator/ParallelSort.hpp"
#include "rts/operator/PercentileFraction.hpp"
#include "rts/runtime/query/LambdaProgressTracking.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <new>

namespace norda {

namespace {

// The expected calls at which an adaptive backend compiles a generated test or comparator (the sort's, a frame
// order, the partition and peer tests, a RANGE bound's) cheaply, and optimised.
constexpr double cheapSortWork = 10000;
constexpr double optimizedSortWork = 100000;

int64_t clampTo(int64_t value, int64_t low, int64_t high) { return std::min(std::max(value, low), high); }

// The bucket (from 1) of ntile for the row at position (from 0) of rows: the first rows % buckets buckets take one
// row more than the others.
int64_t bucketOf(uint64_t position, uint64_t rows, uint64_t buckets) {
   // With 10 rows and 4 buckets, small is 2, large is 3 and the first 2 buckets cover 6 rows;
   // position 7 falls in bucket 2 + 1 / 2 + 1 = 3. With more buckets than rows small is 0, but
   // then every position lies below largeRows and the division by small is not reached. The number
   // of buckets must not be 0.
   const uint64_t small = rows / buckets, large = small + 1, largeCount = rows % buckets, largeRows = largeCount * large;
   return static_cast<int64_t>(position < largeRows ? position / large + 1 : largeCount + (position - largeRows) / small + 1);
}

}

Window::Window(QueryResources& resources, Comparator comparator)
   : resources(&resources), comparator(comparator),
     groups(static_cast<HashGroup*>(resources.memory.allocateLocked(sizeof(HashGroup) * hashGroupCount, false, false))),
     sortedRows(RegionAllocatorTS<void*>(&resources.memory)), groupBegins(RegionAllocatorTS<uint64_t>(&resources.memory)) {
   // The allocation gives raw bytes, so the groups are constructed in place, and the destructor
   // ends them one by one before it returns the bytes.
   for (uint64_t g = 0; g < hashGroupCount; ++g) new (&groups[g]) HashGroup(&resources.memory);
}

Window::~Window() {
   for (uint64_t g = 0; g < hashGroupCount; ++g) groups[g].~HashGroup();
   resources->memory.deallocateLocked(groups, sizeof(HashGroup) * hashGroupCount);
}

void Window::init(Window& window, QueryResources& resources, Comparator comparator) { new (&window) Window(resources, comparator); }

void Window::destroy(Window& window) noexcept { window.~Window(); }

void Window::releaseMem() noexcept {
   for (uint64_t g = 0; g < hashGroupCount; ++g) {
      groups[g].arena.release();
      // Swapping with an empty vector gives the memory back, whereas clear would keep the
      // capacity.
      RegionVector<void*>(RegionAllocatorTS<void*>(&resources->memory)).swap(groups[g].tuples);
   }
   RegionVector<void*>(RegionAllocatorTS<void*>(&resources->memory)).swap(sortedRows);
}

void Window::reset() noexcept {
   releaseMem();
   RegionVector<uint64_t>(RegionAllocatorTS<uint64_t>(&resources->memory)).swap(groupBegins);
   std::vector<SegmentTreeDescription>().swap(treeDescriptions);
   std::vector<const GroupTrees*>().swap(slotTrees);
}

uint64_t Window::getMemoryConsumption() const noexcept {
   uint64_t bytes = sortedRows.capacity() * sizeof(void*);
   for (uint64_t g = 0; g < hashGroupCount; ++g) bytes += groups[g].arena.getMemoryConsumption() + groups[g].tuples.capacity() * sizeof(void*);
   return bytes;
}

void* Window::storeInputTuple(uint64_t hash, uint32_t size) {
   // Masking picks a group only if hashGroupCount is a power of two. Rows of equal hash share a
   // group, so rows that belong together must come with the same hash to be sorted and walked
   // together.
   HashGroup& group = groups[hash & (hashGroupCount - 1)];
   void* tuple = group.arena.allocate(size);
   group.tuples.push_back(tuple);
   return tuple;
}

void Window::mergePools(ThreadStateContainer* states, uint64_t windowOffset, uint64_t flagOffset) {
   std::vector<Window*> sources;
   if (states) {
      for (uint64_t slot = 0, slots = states->getSlotCount(); slot < slots; ++slot) {
         auto* state = static_cast<std::byte*>(ThreadStateContainer::accessThreadState(states, slot));
         if (std::to_integer<uint8_t>(state[flagOffset])) sources.push_back(reinterpret_cast<Window*>(state + windowOffset));
      }
   } else {
      sources.push_back(this);
   }
   RegionVector<uint64_t> begins(hashGroupCount + 1, 0, RegionAllocatorTS<uint64_t>(&resources->memory));
   for (uint64_t g = 0; g < hashGroupCount; ++g) {
      // Running sums of the group sizes over all sources: groups of 3, 0 and 2 rows give 0, 3, 3,
      // 5. Group g then owns the range from begins[g] to begins[g + 1], which lets workers copy
      // different groups without a lock.
      begins[g + 1] = begins[g];
      for (Window* source : sources) begins[g + 1] += source->groups[g].tuples.size();
   }
   RegionVector<void*> merged(begins[hashGroupCount], nullptr, RegionAllocatorTS<void*>(&resources->memory));
   // Nothing can fail from here on, so no source is emptied unless all are.
   auto copyGroup = [&](uint64_t g) {
      void** target = merged.data() + begins[g];
      for (Window* source : sources) {
         HashGroup& from = source->groups[g];
         target = std::copy(from.tuples.begin(), from.tuples.end(), target);
         RegionVector<void*>(RegionAllocatorTS<void*>(&resources->memory)).swap(from.tuples);
         // The merged pointers lead into the sources' arenas, so this window takes the arenas over
         // and the rows outlive the thread-local windows. Its own arena already is in place.
         if (source != this) groups[g].arena.takeOver(from.arena);
      }
   };
   if (states) {
      executeParallelLoop<blocked_range<uint64_t>>(
         *resources, "window-copy-hash-groups", false,
         [&](uint64_t begin, uint64_t end, unsigned) {
            for (uint64_t g = begin; g < end; ++g) copyGroup(g);
         },
         uint64_t{0}, hashGroupCount, uint64_t{1});
   } else {
      for (uint64_t g = 0; g < hashGroupCount; ++g) copyGroup(g);
   }
   sortedRows.swap(merged);
   // The old ranges are replaced only now, together with the rows. The sources' tuple lists are
   // empty afterwards, so merging again without new input would leave the window with no rows.
   groupBegins.swap(begins);
}

Window::GroupClasses Window::classifyHashGroups() const {
   GroupClasses classes;
   for (uint32_t g = 0; g < hashGroupCount; ++g) {
      const uint64_t n = groupBegins[g + 1] - groupBegins[g];
      if (!n) continue;
      // Estimates the comparisons as n times the whole part of log2 n: 1000 rows have a bit width
      // of 10 and count as 9000, a single row as 0.
      classes.sortWork += static_cast<double>(n * (std::bit_width(n) - 1));
      (n > largeGroupRows ? classes.large : classes.small).push_back(g);
   }
   return classes;
}

void Window::sortHashGroup(uint64_t group) {
   void** first = sortedRows.data() + groupBegins[group];
   void** last = sortedRows.data() + groupBegins[group + 1];
   if (first == last) return;
   ParallelSort sorter(*resources, comparator);
   sorter.sort(first, last);
}

void Window::sortHashGroups() {
   GroupClasses classes = classifyHashGroups();
   // A comparator called often enough runs as machine code.
   upgradeIfAdaptive(comparator, classes.sortWork, cheapSortWork, optimizedSortWork);
   std::vector<uint32_t> filled = std::move(classes.small);
   filled.insert(filled.end(), classes.large.begin(), classes.large.end());
   executeParallelLoop<blocked_range<uint64_t>>(
      *resources, "window-sort-hash-groups", false,
      [&](uint64_t begin, uint64_t end, unsigned) {
         // The groups' ranges in sortedRows do not overlap, so they can be sorted at the same
         // time.
         for (uint64_t i = begin; i < end; ++i) sortHashGroup(filled[i]);
      },
      uint64_t{0}, static_cast<uint64_t>(filled.size()), uint64_t{1});
}

void Window::executeScan(QueryResources& resources, void* queryState, ThreadStateContainer* container, Window& window, bool forceSerial,
                            ScanCallback callback) {
   const uint64_t count = window.getRowCount();
   if (!count) return;
   const GroupClasses classes = window.classifyHashGroups();
   LambdaProgressTracking::WorkTrackingGuard tracking = LambdaProgressTracking::track(forceSerial, resources, callback, count, "window-process-partitions");
   // The trees' leaves fold every row once and their inner nodes every leaf: folds called that often run as
   // machine code, or the first run of a window over many small partitions spends its time interpreting them.
   for (const SegmentTreeDescription& description : window.treeDescriptions) {
      upgradeIfAdaptive(description.leafAggregator, static_cast<double>(count), cheapSortWork, optimizedSortWork);
      upgradeIfAdaptive(description.innerAggregator, static_cast<double>(count / SegmentTree::fanOut), cheapSortWork, optimizedSortWork);
   }
   std::atomic<bool> stopped{false};
   window.slotTrees.assign(resources.getScheduler().getTaskSlotCount(), nullptr);
   // One callback with the group's trees, unless an earlier one ended the scan.
   auto evaluate = [&](uint64_t begin, uint64_t end, unsigned slot, const GroupTrees& trees) {
      // Checked before each callback, so after one returns false the pieces still queued end at
      // once, while callbacks already running finish. Relaxed order suffices, as the flag
      // publishes no other data.
      if (stopped.load(std::memory_order_relaxed)) return false;
      const unsigned taskSlot = Scheduler::currentTaskSlot();
      if (taskSlot >= window.slotTrees.size()) RuntimeException::throwAssertionFailed("a window was walked under a worker slot beyond the scheduler's");
      // Set before the callback, which reaches its trees through getSegmentTrees. The index is the
      // scheduler's task slot, not the loop's slot, because walkedTrees looks it up the same way.
      // The pointer refers to a local of the scan, so the callback must not keep it.
      window.slotTrees[taskSlot] = &trees;
      LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(tracking, slot, end - begin);
      if (callback(queryState, ThreadStateContainer::accessThreadState(container, slot), begin, end)) return true;
      stopped.store(true, std::memory_order_relaxed);
      return false;
   };
   executeParallelLoop<blocked_range<const uint32_t*>>(
      resources, "window-inter-partition", forceSerial,
      [&](const uint32_t* begin, const uint32_t* end, unsigned slot) {
         for (const uint32_t* g = begin; g != end; ++g) {
            if (stopped.load(std::memory_order_relaxed)) return;
            const GroupTrees trees = window.buildSegmentTrees(*g, false);
            // One worker walks a small group from start to end, in pieces of at most grainSize
            // rows. A piece stays within its hash group, so one set of trees serves all its rows.
            for (uint64_t row = window.groupBegins[*g], last = window.groupBegins[*g + 1]; row < last; row += grainSize)
               if (!evaluate(row, std::min(row + grainSize, last), slot, trees)) return;
         }
      },
      classes.small.data(), classes.small.data() + classes.small.size(), uint64_t{1});
   // Large groups come one after another: the trees are built in parallel, and then several
   // workers share them for different row ranges. The result of evaluate can be ignored here,
   // since a stop is seen through the flag.
   for (uint32_t g : classes.large) {
      if (stopped.load()) return;
      const GroupTrees trees = window.buildSegmentTrees(g, true);
      executeParallelLoop<blocked_range<uint64_t>>(
         resources, "window-intra-partition", forceSerial, [&](uint64_t begin, uint64_t end, unsigned slot) { evaluate(begin, end, slot, trees); },
         window.groupBegins[g], window.groupBegins[g + 1], grainSize);
   }
}

Window::GroupTrees Window::buildSegmentTrees(uint64_t group, bool parallel) const {
   GroupTrees built;
   built.firstRow = groupBegins[group];
   const uint64_t rowCount = groupBegins[group + 1] - built.firstRow;
   // Reserving for all descriptions keeps the trees from moving while later ones are added, so the
   // level pointers already taken stay valid.
   built.trees.reserve(treeDescriptions.size());
   for (const SegmentTreeDescription& description : treeDescriptions) {
      // Every frame of a group of fewer rows than a leaf lies within the group's first leaf, which a fold never
      // reads from the tree: such a group's frames fold row by row.
      if (rowCount < SegmentTree::fanOut) {
         // A null keeps levels aligned with the descriptions: entry i belongs to description i
         // even where no tree was built, while trees holds only those that exist.
         built.levels.push_back(nullptr);
         continue;
      }
      try {
         built.trees.emplace_back(*resources, resources->memory, sortedRows.data() + built.firstRow, rowCount, description, treeQueryState, !parallel);
         built.levels.push_back(built.trees.back().getLevels());
      } catch (const RuntimeException& error) {
         // A node's state may overflow where no frame's does, since nodes cover rows no frame holds together (of
         // several partitions too). Without the tree the frames fold row by row, which fails where a frame does.
         if (error.state != makeSqlstate("22003")) throw;
         built.levels.push_back(nullptr);
      }
   }
   return built;
}

const Window::GroupTrees& Window::walkedTrees() const {
   const unsigned slot = Scheduler::currentTaskSlot();
   if (slot >= slotTrees.size() || !slotTrees[slot]) RuntimeException::throwAssertionFailed("a window's segment trees were read outside its walk");
   return *slotTrees[slot];
}

void*** Window::getSegmentTrees() const { return const_cast<void***>(walkedTrees().levels.data()); }

// The trees count from their group's first row: in a group that starts at row 640, row 700 of the
// window is row 60 of the tree.
uint64_t Window::getSegmentTreeStart() const { return walkedTrees().firstRow; }

void Window::describeSegmentTrees(const SegmentTreeDescription* descriptions, uint64_t count, void* queryState) {
   // Must be set before executeScan, which builds the trees from it, and again after reset, which
   // drops the descriptions.
   treeDescriptions.assign(descriptions, descriptions + count);
   treeQueryState = queryState;
}

OrderedSelector* Window::partitionSelector(Order order, Comparator keyIsNull) {
   upgradeOrder(order);
   OrderedSelector& selector = workerSelector();
   selector.bind(getRows(), order, &keyIsNull);
   // This is the worker's one selector, which the frame functions also use, so a later call on the
   // same worker changes what the returned pointer selects.
   return &selector;
}

uint64_t Window::findFirstPred(void* key, uint64_t begin, uint64_t end, void** rows, Comparator predicate) {
   return firstFailing(key, begin, end, rows, predicate);
}

uint64_t Window::findFirst(void* key, uint64_t begin, uint64_t end, void** rows, Order compare) {
   // Over rows 10, 20, 20, 30 and the bound 20 this test holds for the first row only, while the
   // one of findLast holds for the first three. The two thus bracket the run of rows equal to the
   // bound. Rows must be in the order that compare defines.
   return firstFailing(key, begin, end, rows, [&](void* row, void* bound) { return compare(row, bound) < 0; });
}

uint64_t Window::findLast(void* key, uint64_t begin, uint64_t end, void** rows, Order compare) {
   if (begin >= end) return begin;
   return firstFailing(key, begin, end, rows, [&](void* row, void* bound) { return compare(row, bound) <= 0; });
}

void Window::sortRows() {
   mergePools(nullptr, 0, 0);
   sortHashGroups();
   startSelectors();
}

void Window::sortRowsMT(ThreadStateContainer* states, uint64_t windowOffset, uint64_t flagOffset) {
   // The steps depend on each other: merging sets the group ranges that sorting needs, and the
   // selectors are started on the final row array.
   mergePools(states, windowOffset, flagOffset);
   sortHashGroups();
   startSelectors();
}

void Window::startSelectors() {
   // The rows are new: no set of a selector's carries over.
   selectors.resize(resources->getScheduler().getTaskSlotCount());
   for (OrderedSelector& selector : selectors) selector.start(getRows(), OrderedSelector::Order());
   upgradedOrder.store(nullptr, std::memory_order_relaxed);
}

void Window::upgradeOrder(Order order) {
   // Lets the frame functions call this for every row without taking the lock. The acquire pairs
   // with the release store below, so a worker that sees the holder also sees the finished
   // upgrade. Only the latest order is remembered; another one goes through the lock again.
   if (upgradedOrder.load(std::memory_order_acquire) == order.getHolder()) return;
   std::lock_guard guard(upgradeLock);
   if (upgradedOrder.load(std::memory_order_relaxed) == order.getHolder()) return;
   // Every row is compared at least once.
   upgradeIfAdaptive(order, static_cast<double>(getRowCount()), cheapSortWork, optimizedSortWork);
   upgradedOrder.store(order.getHolder(), std::memory_order_release);
}

OrderedSelector& Window::workerSelector() {
   const unsigned slot = Scheduler::currentTaskSlot();
   if (slot >= selectors.size()) RuntimeException::throwAssertionFailed("a window's rows were selected under a worker slot beyond the scheduler's");
   return selectors[slot];
}

Window::FrameRanges Window::frameRanges(const Frame& frame) {
   // A frame that ends before it starts is empty.
   const int64_t frameBegin = frame.begin, frameEnd = std::max(frame.begin, frame.end);
   int64_t cuts[4];
   // The four values bound two excluded stretches and must ascend. A frame from 10 to 20 with 12,
   // 14, 15, 17 keeps 10 to 12, 14 to 15 and 17 to 20, ends not included. Clamping cuts off what
   // lies outside the frame: with 5, 12, 12, 12 the first two ranges are empty and 12 to 20
   // remains.
   for (uint32_t i = 0; i < 4; ++i) cuts[i] = clampTo(frame.excluded[i], frameBegin, frameEnd);
   return {{{frameBegin, cuts[0]}, {cuts[1], cuts[2]}, {cuts[3], frameEnd}}};
}

void Window::throwNonPositiveNthValue() {
   throw RuntimeException(makeSqlstate("22016"), LocalizedString("rts/operator/Window", "argument of nth_value must be greater than zero"));
}

void Window::selectFrame(OrderedSelector& selector, const Frame& frame, Order order, const Comparator* keyIsNull) const {
   void** sorted = getRows();
   const FrameRanges ranges = frameRanges(frame);
   // A frame without exclusions is one range, which the selector carries over from the previous row's.
   if (ranges.ranges[1].second <= ranges.ranges[1].first && ranges.ranges[2].second <= ranges.ranges[2].first) {
      selector.selectRange(sorted, order, keyIsNull, ranges.ranges[0].first, ranges.ranges[0].second);
      return;
   }
   // With gaps in the frame the set is emptied and filled row by row, so each such call costs time
   // in proportion to the frame.
   selector.start(sorted, order);
   for (auto [from, to] : ranges.ranges)
      for (int64_t member = from; member < to; ++member)
         if (!keyIsNull || !(*keyIsNull)(sorted[member], sorted[member])) selector.add(member);
}

uint64_t Window::frameRowNumber(Order order, const Frame& frame) const {
   void** sorted = getRows();
   uint64_t rowNumber = 0;
   for (auto [from, to] : frameRanges(frame).ranges)
      for (int64_t member = from; member < to; ++member) {
         const int32_t c = order(sorted[member], sorted[frame.row]);
         // Peers are numbered by position, so the current row counts itself if the frame holds it.
         // If it is excluded, the result is the number of frame rows ahead of it, which may be 0.
         rowNumber += c < 0 || (c == 0 && member <= frame.row);
      }
   return rowNumber;
}

int64_t Window::frameRank(Order order, const Frame* frame, uint32_t operation, int64_t buckets) {
   upgradeOrder(order);
   void** sorted = getRows();
   const int64_t current = frame->row;
   // The frame's rows before the current row, before or peers of it, and before it by row number (peers by position).
   uint64_t rows = 0, before = 0, notAfter = 0, rowNumber = 0;
   bool holdsCurrent = false;
   for (auto [from, to] : frameRanges(*frame).ranges)
      for (int64_t member = from; member < to; ++member) {
         const int32_t c = order(sorted[member], sorted[current]);
         ++rows;
         before += c < 0;
         notAfter += c <= 0;
         rowNumber += c < 0 || (c == 0 && member <= current);
         holdsCurrent |= member == current;
      }
   if (!rows) return -1;
   // For frame keys 10, 20, 20, 30 and the second 20 as current row, rows is 4, before 1, notAfter
   // 3 and rowNumber 3. That gives rank 2, modified rank 3, a cumulative distribution of 0.75 and
   // a percent rank of 1 / 3. The last two return the bits of a double, which the caller has to
   // read back as one.
   switch (operation) {
      case RowNumber: return static_cast<int64_t>(rowNumber);
      case Rank: return static_cast<int64_t>(before + 1);
      case ModifiedRank: return static_cast<int64_t>(notAfter);
      case CumeDist: return std::bit_cast<int64_t>(static_cast<double>(notAfter) / static_cast<double>(rows));
      case PercentRank: {
         // The share of the other rows that sort strictly before the current row, so never below 0 or above 1.
         const uint64_t others = rows - holdsCurrent;
         return std::bit_cast<int64_t>(others ? static_cast<double>(before) / static_cast<double>(others) : 0.0);
      }
      case Ntile:
         // A current row that sorts before all of its frame has no bucket there.
         return rowNumber ? bucketOf(rowNumber - 1, rows, static_cast<uint64_t>(buckets)) : 0;
      default: RuntimeException::throwAssertionFailed("a ranking of frames of an unknown operation");
   }
}

int64_t Window::frameNthRow(Order order, const Frame* frame, uint32_t fromLast, int64_t n) {
   upgradeOrder(order);
   OrderedSelector& selector = workerSelector();
   selectFrame(selector, *frame, order, nullptr);
   const __int128 rows = static_cast<__int128>(selector.size());
   // Ranks count from 0: among 5 rows, n = 2 means rank 1 from the front and rank 3 from the back.
   // The wide type keeps the subtraction from overflowing for any n, and a negative rank gives -1.
   const __int128 rank = fromLast ? rows - n : static_cast<__int128>(n) - 1;
   return rank >= 0 ? selector.selectNth(static_cast<uint64_t>(rank)) : -1;
}

int64_t Window::frameShiftRow(Order order, const Frame* frame, uint32_t lead, int64_t offset) {
   upgradeOrder(order);
   OrderedSelector& selector = workerSelector();
   selectFrame(selector, *frame, order, nullptr);
   const uint64_t rowNumber = frameRowNumber(order, *frame);
   // For a row numbered 3, an offset of 1 leads to rank 3, the fourth row, or back to rank 1, the
   // second. Widening before the negation matters, as the smallest 64-bit offset has no positive
   // counterpart in 64 bits.
   const __int128 rank = static_cast<__int128>(rowNumber) - 1 + (lead ? static_cast<__int128>(offset) : -static_cast<__int128>(offset));
   return rank >= 0 ? selector.selectNth(static_cast<uint64_t>(rank)) : -1;
}

int64_t Window::framePercentile(Order order, Comparator keyIsNull, const Frame* frame, uint32_t operation, PercentileChoice* choice) {
   checkPercentileFraction(choice->fraction);
   upgradeOrder(order);
   OrderedSelector& selector = workerSelector();
   // Rows whose key is null are left out here, so the percentile is taken over the remaining ones
   // only.
   selectFrame(selector, *frame, order, &keyIsNull);
   int64_t lower;
   choice->weight = 0;
   // The discrete form picks one existing row and reports it as both lower and upper with weight
   // 0. The continuous form sets two rows and the weight between them. The lower row is the return
   // value, the rest goes through choice.
   if (operation == PercentDisc)
      choice->upper = lower = selector.percentileDiscOfSet(choice->fraction);
   else
      selector.percentileContOfSet(choice->fraction, lower, choice->upper, choice->weight);
   return lower;
}

}
