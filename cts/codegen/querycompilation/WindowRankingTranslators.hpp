// The ranking window functions over whole partitions (dense_rank over any frame): their results follow from the
// row's position in its partition and from its peers, rows equal in the operator's order. rank, dense_rank and the
// modified rank (the position of the row's last peer) carry their value from row to row and compute it from scratch
// only at the first row of a range, which may lie inside a partition split between parallel ranges.
#pragma once

#include "cts/codegen/querycompilation/WindowFunctionTranslator.hpp"

namespace norda::codegen {

class WindowRowNumberTranslator final : public SingleWindowFunctionTranslator {
   public:
   using SingleWindowFunctionTranslator::SingleWindowFunctionTranslator;
   void provideResult(WindowFunctionState& state) const override;
};

// Row i of n rows in b buckets: the first n % b buckets hold one row more than the others, every row its own with at
// least n buckets; NULL buckets give NULL.
class WindowNtileTranslator final : public SingleWindowFunctionTranslator {
   public:
   using SingleWindowFunctionTranslator::SingleWindowFunctionTranslator;
   void provideResult(WindowFunctionState& state) const override;
};

// "rank": the position of the row's first peer, 1-based.
class WindowRankTranslator : public SingleWindowFunctionTranslator {
   public:
   using SingleWindowFunctionTranslator::SingleWindowFunctionTranslator;
   void declareLoopState(WindowLoopState& loopState) override;
   void initializeState(WindowFunctionState& state) override;
   void provideResult(WindowFunctionState& state) const override;
   void advanceState(WindowFunctionState& state) override;
   void startPartition(WindowFunctionState& state) override;

   protected:
   uint32_t stateMember = 0;
};

// (rank - 1) / (n - 1), 0 for a partition of one row.
class WindowPercentRankTranslator final : public WindowRankTranslator {
   public:
   using WindowRankTranslator::WindowRankTranslator;
   void provideResult(WindowFunctionState& state) const override;
};

// "modrank": the rows up to and including the row's last peer, found once per peer group.
class WindowModifiedRankTranslator : public SingleWindowFunctionTranslator {
   public:
   using SingleWindowFunctionTranslator::SingleWindowFunctionTranslator;
   void declareLoopState(WindowLoopState& loopState) override;
   void initializeState(WindowFunctionState& state) override;
   void provideResult(WindowFunctionState& state) const override;
   void advanceState(WindowFunctionState& state) override;
   void startPartition(WindowFunctionState& state) override;

   protected:
   ir::IRValue lastPeerCount(const WindowFunctionState& state) const;

   uint32_t stateMember = 0;
};

// modrank / n.
class WindowCumeDistTranslator final : public WindowModifiedRankTranslator {
   public:
   using WindowModifiedRankTranslator::WindowModifiedRankTranslator;
   void provideResult(WindowFunctionState& state) const override;
};

// "denserank": the peer groups of the partition up to the row's; a range's first row counts those before it in a
// loop.
class WindowDenseRankTranslator final : public SingleWindowFunctionTranslator {
   public:
   using SingleWindowFunctionTranslator::SingleWindowFunctionTranslator;
   void declareLoopState(WindowLoopState& loopState) override;
   void initializeState(WindowFunctionState& state) override;
   void provideResult(WindowFunctionState& state) const override;
   void advanceState(WindowFunctionState& state) override;
   void startPartition(WindowFunctionState& state) override;

   private:
   uint32_t stateMember = 0;
};

}
