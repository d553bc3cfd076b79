// The translator of a row limit without sorting: a Sort without keys, offset or DISTINCT lets its first N
// tuples pass and ends its pipeline's workers once the limit is used up, so that the source stops producing
// (where the pipeline cannot end early, the rest is dropped). A serial pipeline counts down one query-state
// counter; the workers of a parallel one take units of the limit through the run time, in batches kept per worker.
// A sort without keys that skips an offset has one of its count + offset rows below it.
#pragma once

#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

#include <vector>

namespace norda {
template <class T>
class Setting;
}

namespace norda::codegen {

extern Setting<bool> useOptimizedLimit; // use_optimized_limit

class LimitTranslator final : public OperatorTranslator {
   public:
   // Whether the sort is such a limit and the setting allows the translator.
   static bool handles(const algebra::Operator& sort);
   // Creates the translator of a sort's input in the sort's input pipeline. A sort without keys, DISTINCT or groups
   // but with a count keeps the first count + offset rows to come: while the setting is on, a limit translator of as
   // many goes in between, which ends the input once they have passed and keeps rows of parallel workers past them
   // from raising. Returns whether it did.
   static bool createSortInput(const algebra::Operator& sort, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // The sort's input joins the same pipeline with the same required IUs; registers "remainingGlobalLimit"
   // and "spinlock" in the query state. N is rows: the sort's count, or, below a sort without keys that skips an
   // offset, count + offset.
   LimitTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                   uint64_t rows);

   // Sets the remainder to N and frees the lock.
   void initializeQueryState(InitialState&) override;
   // The same when the pipeline is armed to run again in a recursive query, so that every run passes N tuples.
   void prepareRerun(Pipeline& armed) override;
   // A parallel pipeline's workers each get "localLimit", 0 at first, and "passing", set while an admitted
   // tuple is handed on.
   void declareThreadState(PipelineContext& context) override;
   void initializeThreadState(PipelineContext& context) override;
   // A parallel pipeline's tasks learn of the limit, so that rows it does without raise no error.
   void beginPipeline(PipelineContext& context) override;
   void consume(ConsumerContext& context) override;

   // The query-state byte "limitUsedUp": 0 from the start (and each rerun) until the limit turned a tuple away or
   // passed its last one where the pipeline ends early. A pipeline whose tuples can reach nothing but the limit
   // skips its launches once it is set.
   QueryStateLayout::MemberId getUsedUpFlag() const { return usedUp; }
   // Emits, where the limit's pipeline has begun, the hand-over of its watch to the worker-state containers of
   // the pipelines it runs inside that exist by then: their tasks then tell the rows the limit does without, and
   // a table scan among them runs its first piece alone, so that the limit takes the scan's first rows.
   void emitWatchAround() const;

   private:
   // Emits the store of N into the remainder, of 0 into the lock and into the used-up flag.
   void emitReset();

   const uint64_t rows;
   QueryStateLayout::MemberId remainingGlobalLimit;
   QueryStateLayout::MemberId spinlock;
   QueryStateLayout::MemberId localLimit = 0;
   QueryStateLayout::MemberId passing = 0;
   QueryStateLayout::MemberId watch;
   QueryStateLayout::MemberId usedUp;
   // The pipelines the limit's pipeline runs inside, directly or not: their rows all feed the limit.
   std::vector<Pipeline*> around;
};

}
