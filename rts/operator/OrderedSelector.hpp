// Picks rows of given ranks out of a set of rows without sorting the set: a quickselect over the rows' positions
// whose partition step first skips the rows already on their side at both ends and then partitions the rest
// without branching on the comparisons. A set that is a range of rows follows the frames of a window from row to
// row, changing only the rows that enter and leave and keeping its partial order while they leave it intact.
#pragma once

#include "infra/util/Setting.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>
#include <vector>

namespace norda {

extern Setting<bool> incrementalNthValue; // incremental_nthvalue
extern Setting<bool> incrementalNthValueReuse; // incremental_nthvalue_reuse

// The rows are tuples addressed by their positions in one array; they are ordered by a three-way comparison of
// the tuples and, among peers, by position, so every rank names exactly one row. Reuses its buffer from set to set.
class OrderedSelector {
   public:
   // Negative when the left tuple sorts first, 0 for peers, positive otherwise.
   using Order = TypedLambda<int32_t(void*, void*)>;
   // Called with a tuple twice: true when its row takes no part in the set.
   using Exclusion = TypedLambda<bool(void*, void*)>;

   // Starts a new, empty set of rows of the tuples, ordered by order; add() puts positions into it.
   void start(void** tuples, Order order);
   void add(int64_t position) { members.push_back(position); }
   // Makes the set the rows [begin, end) of the tuples, less those excluded (when given), ordered by order. When
   // the previous set was a range of the same tuples, order and exclusion, only the rows that enter and leave
   // change, and the partial order of the last selection stays as long as they leave it valid
   // (incremental_nthvalue); incremental_nthvalue_reuse off drops it on every call.
   void selectRange(void** tuples, Order order, const Exclusion* excluded, int64_t begin, int64_t end);
   uint64_t size() const { return members.size(); }
   // The position of the row of rank k (from 0) in the set, -1 when the set has no such rank. Leaves the set
   // partitioned around rank k, so that the same selection in the same or a slightly changed set costs less.
   int64_t selectNth(uint64_t k);
   // selectNth(upper) right after selectNth(lower) for a lower rank, leaving the partition around lower in place.
   int64_t selectAbove(uint64_t lower, uint64_t upper);

   // The ranks (from 0) among count rows (count > 0) that percentile_disc reads (lower, equal to upper) or that
   // percentile_cont interpolates between with the weight of upper, for a fraction in [0, 1].
   struct PercentileRanks {
      uint64_t lower, upper;
      double weight;
   };
   static PercentileRanks percentileRanks(bool discrete, double fraction, uint64_t count);
   // The position of percentile_disc's row of the set, -1 when the set is empty.
   int64_t percentileDiscOfSet(double fraction);
   // The positions of percentile_cont's two rows of the set and the weight of the upper one; both -1 when the set
   // is empty.
   void percentileContOfSet(double fraction, int64_t& lower, int64_t& upper, double& weight);

   // The tuples, their order and the rows left out (those whose key is NULL; none when keyIsNull is null) that the
   // two selections over a range of rows read.
   void bind(void** tuples, Order order, const Exclusion* keyIsNull);
   // percentile_disc over the rows [begin, end) of the bound tuples less those left out: the position of its row,
   // -1 when none remains. A fraction outside [0, 1] (NaN too) raises 22003. Selections over the same range share
   // the set and its partial order.
   int64_t selectPercentileDisc(uint64_t begin, uint64_t end, double fraction);
   // The position of the row of rank n (from 0) among the rows [begin, end) of the bound tuples less those left
   // out, -1 when fewer rows remain; shares the set and its partial order with the other selections over a range.
   int64_t selectNth(uint64_t begin, uint64_t end, uint64_t n);
   // percentile_cont over the same rows: the positions of its two rows and the weight of the upper one, both -1
   // and 0 when none remains.
   void selectPercentileCont(uint64_t begin, uint64_t end, double fraction, int64_t* lower, int64_t* upper, double* coefficient);

   // Rearranges [begin, end) so that the rows sorting before the pivot's row come first; returns where the others
   // start.
   int64_t* partition(int64_t* begin, int64_t* end, int64_t pivot) const;
   bool less(int64_t left, int64_t right) const {
      int32_t c = order(tuples[left], tuples[right]);
      return c < 0 || (c == 0 && left < right);
   }

   private:
   // Moves the row of rank wanted of [begin, end) to begin + wanted, the rows before it sorting before it.
   void quickselect(int64_t* begin, int64_t* end, uint64_t wanted) const;
   bool excludes(int64_t position) const { return hasExclusion && exclusion(tuples[position], tuples[position]); }
   // Writes the row into the set at index slot (its end appends), dropping the partition where the row would lie
   // on the wrong side of it.
   void place(uint64_t slot, int64_t position);
   // Writes the row into the set at index slot in place of one that left, keeping the partition: a row that lands
   // on the wrong side of it, or over the rank's row, moves the row that now has the rank into its place.
   void replace(uint64_t slot, int64_t position);
   // Brings the set from the range [frameBegin, frameEnd) to [begin, end), which overlaps it.
   void updateOverlap(int64_t begin, int64_t end);
   void forgetPartition() {
      partitioned = false;
      partitionIndex = 0;
   }

   void** tuples = nullptr;
   Order order;
   // What bind() set for the selections over ranges.
   void** boundTuples = nullptr;
   Order boundOrder;
   Exclusion boundKeyIsNull;
   bool boundHasKeyIsNull = false;
   Exclusion exclusion;
   bool hasExclusion = false;
   std::vector<int64_t> members;
   // The range the set holds when it is one; the rank members are partitioned around.
   bool ranged = false;
   int64_t frameBegin = 0, frameEnd = 0;
   bool partitioned = false;
   uint64_t partitionIndex = 0;
};

}
