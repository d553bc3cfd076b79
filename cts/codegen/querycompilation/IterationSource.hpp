// What the scan of an iteration's increment needs of the translator of its iteration, in memory or spooling: the
// rows the last step added, and the seed pipeline that must have run before the first scan; and the count of the
// rows stored, which ends the recursion once a limit above it has what it needs.
#pragma once

#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "ir/IRContainer.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace norda::algebra {
class IU;
class IUMapping;
class Iteration;
class Sort;
}

namespace norda::codegen {

class CompilationContext;
class ConsumerContext;
class Pipeline;
class PipelineContext;

class IterationSource {
   public:
   // Drives the context's pipeline with the rows the last step added, bound to the IUs the mapping gives for the
   // result IUs.
   virtual void produceIncrement(PipelineContext& context, const algebra::IUMapping& mapping) = 0;
   virtual Pipeline& getSeedPipeline() const = 0;

   // Only the first rows of the result are read: once a step has left that many stored, no further step runs.
   void endAfterRows(CompilationContext& context, uint64_t rows);

   protected:
   ~IterationSource() = default;

   // These emit nothing without a row bound. The count of stored rows starts at 0, also when the result is rebuilt.
   void emitResetStoredRows(CompilationContext& context) const;
   // One more row is stored.
   void emitCountStoredRow(CompilationContext& context) const;
   // Whether the rows stored are all a limit above reads (an Int1; false without a row bound): no further step runs.
   ir::IRValue emitRowsReached(CompilationContext& context) const;

   private:
   std::optional<QueryStateLayout::MemberId> storedRows;
   uint64_t rowsNeeded = 0;
};

// A sort without keys, groups or DISTINCT that has a count reads only the first rows of its input (count plus
// offset): where the input hands on the rows of an iteration one for one (through Maps, which add columns to each
// row), the iteration ends once it has stored that many. Under keys, groups or DISTINCT it runs to its end.
void endIterationBelowLimit(CompilationContext& context, const algebra::Sort& sort);

// The rows both iteration translators store: the result IUs in a compact layout; and the translators of the seed
// and the recursive input in their pipelines, with those of the values they store.
void translateIterationInputs(CompilationContext& context, const algebra::Iteration& iteration, Pipeline& seedPipeline, Pipeline& stepPipeline,
                              std::vector<const algebra::IU*>& stored, std::optional<CompactStorage>& storage);
// The values of the row the seed (or the recursive input) hands on, typed as the result IUs.
std::vector<SqlValue> evaluateIterationRow(CompilationContext& context, ConsumerContext& consumerContext, const algebra::Iteration& iteration,
                                           bool seed, const std::vector<const algebra::IU*>& stored);
// Emits, where a step added rows, the next step: the step pipeline and every pipeline of the recursive input run
// again, reading the new increment.
void emitNextStep(CompilationContext& context, const algebra::Iteration& iteration, Pipeline& stepPipeline);

}
