// The translator of a VALUES list: without input it drives its pipeline serially and produces one tuple per
// row, in row order, binding the operator's output IUs; with an input (a VALUES list reading the columns of a
// LATERAL's left side) it consumes the input's tuples and produces the rows again for each of them.
#pragma once

#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"
#include "rts/types/Type.hpp"

#include <cstdint>
#include <vector>

namespace norda::codegen {

class TableConstructionTranslator final : public OperatorTranslator, public PipelineDriver {
   public:
   // With an input, the input's translator is created in the same pipeline. Two or more rows of constants are
   // evaluated here and kept as the compact row images of the unit's data "data" with their offsets "dataOffsets";
   // when an evaluation fails, the rows are generated as code instead.
   TableConstructionTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // Constant rows: the loop "Values" reads and passes on one stored row per step. One row: its values are bound
   // and passed on, then the worker ends unless an input drives the pipeline. Other rows: a loop over a row counter switches to one block per row
   // ("tccase") that stores the row into stack variables ("tcvalue", "tcvalueNull" for a nullable column); the
   // common body ("tcbody") passes them on. No rows: nothing.
   void consume(ConsumerContext& context) override;
   void drivePipeline(PipelineContext& context) override;

   private:
   void storeConstantRows();
   void consumeConstantRows(ConsumerContext& context);
   // The rows of a construction without input, once per run of the serial worker.
   void consumeRowsOnce(ConsumerContext& context, size_t rows);
   void bindSingleRow(ConsumerContext& context);
   void consumeRows(ConsumerContext& context);

   // The row images back to back and the offset of each; empty unless the rows are constant.
   std::vector<char> data;
   std::vector<int64_t> dataOffsets;
   // The types of the first row's values, the layout of every image.
   std::vector<Type> rowTypes;
};

}
