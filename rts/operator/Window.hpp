// The run-time state of the in-memory window operator: the stored input rows spread over hash groups of their
// partitions and sorted by partition and ordering, the partitions found in them, the rankings and selections of
// frames that generated code hands over, and the segment trees of each hash group the frame aggregates fold from.
#pragma once

#include "infra/util/RegionAllocator.hpp"
#include "rts/operator/ChunkedArena.hpp"
#include "rts/operator/OrderedSelector.hpp"
#include "rts/operator/SegmentTree.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace norda {

class QueryResources;
class ThreadStateContainer;

// Generated code owns the object in its query state, stores every input row under the hash of its partition, sorts
// once and then, one function at a time, walks the rows in order, finding each row's frame itself. The rows of a hash group lie together in the row array, group after group, so that every partition lies in
// one group. Row numbers are positions in the sorted order; frames are half-open ranges of them. One thread at a
// time, but for the merge and sort of a parallel input and a walk of several workers, which only read it but for
// their own selectors and the trees of the groups they walk.
class [[gnu::visibility("default")]] Window {
   public:
   // true when the left tuple sorts strictly before the right one; the partition test alike.
   using Comparator = TypedLambda<bool(void*, void*)>;
   static constexpr uint64_t hashGroupCount = 1024;
   // Rows per call of a walk's callback.
   static constexpr uint64_t grainSize = 20000;
   // Hash groups of more rows are walked by several workers at once, the others by one worker each.
   static constexpr uint64_t largeGroupRows = 1000000;

   // The operations of the ranking functions and percentiles over frames, by the codes of the plan.
   enum Operation : uint32_t {
      CumeDist = 1,
      DenseRank = 2,
      Ntile = 5,
      PercentRank = 6,
      Rank = 7,
      RowNumber = 8,
      ModifiedRank = 9,
      PercentCont = 13,
      PercentDisc = 14
   };
   // The current row's frame as generated code finds it while it walks the rows: the rows [begin, end) (empty when
   // end lies before begin) less the two ranges [excluded[0], excluded[1]) and [excluded[2], excluded[3]) that its
   // exclusion leaves out (empty ranges where none).
   struct Frame {
      int64_t row, begin, end;
      int64_t excluded[4];
   };
   // percentile_cont's selection of a frame: the fraction it is given, the upper row it gives and that row's weight.
   struct PercentileChoice {
      double fraction;
      int64_t upper;
      double weight;
   };

   Window(QueryResources& resources, Comparator comparator);
   Window(const Window&) = delete;
   Window& operator=(const Window&) = delete;
   ~Window();

   static void init(Window& window, QueryResources& resources, Comparator comparator);
   static void destroy(Window& window) noexcept;
   // Negative when the left tuple sorts first, 0 for peers, positive otherwise.
   using Order = OrderedSelector::Order;
   // Frees every row and segment tree.
   void reset() noexcept;
   // Frees the stored tuples and the row pointers; the hash groups' bounds (getGroupBegin) stay.
   void releaseMem() noexcept;
   // The bytes the window holds: the chunks of its tuples with their headers and the row pointers.
   uint64_t getMemoryConsumption() const noexcept;

   // Where generated code writes a tuple of size bytes whose partition hashes to hash; rows of one partition must
   // have one hash. The hash group is the hash's low bits.
   void* storeInputTuple(uint64_t hash, uint32_t size);
   // Merges the hash groups (mergePools without a container) and sorts them with the comparator.
   void sortRows();
   // sortRows after a parallel input, which stored its rows in a Window of each worker's state at windowOffset.
   void sortRowsMT(ThreadStateContainer* states, uint64_t windowOffset, uint64_t flagOffset);
   // Brings the rows of every hash group together in the row array, group after group: with a container those of
   // the Window at windowOffset of every state whose byte at flagOffset is set (this Window takes over their memory,
   // one task per group), else this Window's own. Once per filling.
   void mergePools(ThreadStateContainer* states, uint64_t windowOffset, uint64_t flagOffset);
   // Sorts the merged rows of one hash group, on several workers when it is large.
   void sortHashGroup(uint64_t group);
   // The hash groups by size after the merge, and the comparisons their sorts are expected to take.
   struct GroupClasses {
      std::vector<uint32_t> small, large;
      double sortWork = 0;
   };
   GroupClasses classifyHashGroups() const;
   // The merged hash group's rows [getGroupBegin(g), getGroupBegin(g + 1)).
   uint64_t getGroupBegin(uint64_t group) const { return groupBegins[group]; }
   uint64_t getRowCount() const { return sortedRows.size(); }
   void** getRows() const { return const_cast<void**>(sortedRows.data()); }

   // Every row in ranges of at most grainSize rows handed to callback(queryState, the claiming worker's state in
   // the container, begin, end) on the query's workers, or all on the calling thread with forceSerial; a callback
   // that returns false ends the scan. One worker takes all ranges of a small hash group, in order, so that a row's
   // frame may continue the previous row's, and builds the group's segment trees itself before; the ranges of a
   // large one go to any worker, and the first row of each starts its frame afresh; its trees are built on the
   // query's workers before. A group's trees are freed once its rows are walked.
   using ScanCallback = TypedLambda<bool(void*, void*, uint64_t, uint64_t)>;
   static void executeScan(QueryResources& resources, void* queryState, ThreadStateContainer* container, Window& window, bool forceSerial,
                              ScanCallback callback);

   // The segment trees the following walks build for each hash group, one per description over the group's rows
   // (frames never cross a partition), replacing those of an earlier call (none with count 0); queryState goes to
   // the generated folds.
   void describeSegmentTrees(const SegmentTreeDescription* descriptions, uint64_t count, void* queryState);
   // The first index of [begin, end) whose row fails predicate(row, key), end when every row passes or the range is
   // empty; the predicate must hold for a prefix of the range.
   static uint64_t findFirstPred(void* key, uint64_t begin, uint64_t end, void** rows, Comparator predicate);
   // On rows [begin, end) sorted by compare(row, key) (negative, 0 or positive), the first index whose row does not
   // sort before the key (end when none or for an empty range), and the first whose row sorts after it (begin for an
   // empty range): [findFirst, findLast) are the key's peers.
   static uint64_t findFirst(void* key, uint64_t begin, uint64_t end, void** rows, Order compare);
   static uint64_t findLast(void* key, uint64_t begin, uint64_t end, void** rows, Order compare);
   // In a walk's callback, the trees of the hash group of its rows: entry i is the level array of the tree of
   // description i, null where a node's fold overflowed (22003). They cover the rows from getSegmentTreeStart() on.
   void*** getSegmentTrees() const;
   uint64_t getSegmentTreeStart() const;

   // Raises 22016 for an nth value's position below 1, which generated code checks as each row reads it.
   [[noreturn]] static void throwNonPositiveNthValue();
   // In a walk's callback, the calling worker's selector bound to the sorted rows, ordered by order and leaving out
   // the rows whose key is NULL (keyIsNull(row, row)): the percentiles over whole partitions select through it.
   OrderedSelector* partitionSelector(Order order, Comparator keyIsNull);

   // The functions that rank the rows of a frame less its exclusions by an ordering of their own (order, ties broken
   // by position) rather than by the partition's, one row at a time; several workers may call them at once, each
   // selecting with its own selector. (Their arguments are in the orders the VM's call signatures take.)
   // A ranking function over the frame, -1 for an empty frame: row_number, rank, modified rank and ntile (of buckets)
   // as integers, percent_rank and cume_dist as the bits of a double.
   int64_t frameRank(Order order, const Frame* frame, uint32_t operation, int64_t buckets);
   // The row of the nth value (n from 1; from the last when fromLast is not 0) of the frame, -1 when n lies outside
   // the frame.
   int64_t frameNthRow(Order order, const Frame* frame, uint32_t fromLast, int64_t n);
   // The row offset ranks after (lead not 0) or before the frame row's own rank (its row number) in the frame, -1
   // when that rank lies outside the frame.
   int64_t frameShiftRow(Order order, const Frame* frame, uint32_t lead, int64_t offset);
   // percentile_disc or percentile_cont of choice's fraction over the frame, leaving out the rows whose key is NULL
   // (keyIsNull(row, row)): the row of the result (percentile_cont's lower one, with choice's upper row and weight),
   // -1 for a frame without a key.
   int64_t framePercentile(Order order, Comparator keyIsNull, const Frame* frame, uint32_t operation, PercentileChoice* choice);

   private:
   // findFirstPred for any test of (row, key); the middle is taken so that it cannot overflow.
   template <class Predicate>
   static uint64_t firstFailing(void* key, uint64_t begin, uint64_t end, void* const* rows, const Predicate& predicate) {
      while (begin < end) {
         const uint64_t middle = begin + (end - begin) / 2;
         if (predicate(rows[middle], key))
            begin = middle + 1;
         else
            end = middle;
      }
      return end;
   }
   // Gives every worker slot a selector over the new rows, which carries no set over from the old ones.
   void startSelectors();
   // The row's frame less its exclusions: three ranges in order, some of them empty.
   struct FrameRanges {
      std::pair<int64_t, int64_t> ranges[3];
   };
   static FrameRanges frameRanges(const Frame& frame);
   // The calling worker's selector.
   OrderedSelector& workerSelector();
   // Lets an adaptive backend compile the order for the comparisons of the frames' rows ahead, once per order and
   // sort; several workers may call it at once.
   void upgradeOrder(Order order);
   // Fills selector with the rows of the frame less its exclusions and, when keyIsNull is given, less those whose
   // key is NULL.
   void selectFrame(OrderedSelector& selector, const Frame& frame, Order order, const Comparator* keyIsNull) const;
   // The frame row's row number in the frame by the order: the frame's rows before it, peers by position.
   uint64_t frameRowNumber(Order order, const Frame& frame) const;

   using Arena = ChunkedArena<RegionAllocatorTS<uint8_t>>;
   template <class T>
   using RegionVector = std::vector<T, RegionAllocatorTS<T>>;
   // The tuples stored under one hash group until the merge, which takes over the arena.
   struct HashGroup {
      explicit HashGroup(MemoryRegion* region) : arena(RegionAllocatorTS<uint8_t>(region)), tuples(RegionAllocatorTS<void*>(region)) {}
      Arena arena;
      RegionVector<void*> tuples;
   };
   // Sorts every hash group that holds rows, groups side by side.
   void sortHashGroups();
   // The segment trees of one hash group, built before its rows are walked and freed after.
   struct GroupTrees {
      std::vector<SegmentTree> trees;
      std::vector<void**> levels;
      uint64_t firstRow = 0;
   };
   // On the calling thread alone, or level by level on the query's workers with parallel.
   GroupTrees buildSegmentTrees(uint64_t group, bool parallel) const;
   // The trees of the group the calling worker walks.
   const GroupTrees& walkedTrees() const;

   QueryResources* resources;
   Comparator comparator;
   // hashGroupCount groups in the query's region.
   HashGroup* groups;
   // After the merge: every row, group after group, and where each group starts (one entry more at the end).
   RegionVector<void*> sortedRows;
   RegionVector<uint64_t> groupBegins;
   // One selector per worker slot of the scheduler, for the walks of several workers that select rows of frames.
   std::vector<OrderedSelector> selectors;
   // The order upgradeOrder last saw; its lock keeps the others waiting while one compiles.
   std::atomic<LambdaHolder*> upgradedOrder{nullptr};
   std::mutex upgradeLock;
   std::vector<SegmentTreeDescription> treeDescriptions;
   void* treeQueryState = nullptr;
   // Per worker slot, during a walk, the trees of the group it walks.
   std::vector<const GroupTrees*> slotTrees;
};

}
