// The translator of a TABLESAMPLE read: the source of its pipeline. The run time decides which row ranges of the
// table's partitions to sample and calls the generated range code, which draws row numbers with the sampler it is
// handed, keeps the rows the transaction sees and passes their columns on.
#pragma once

#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"

#include <cstdint>
#include <vector>

namespace norda::algebra {
class TableSample;
}

namespace norda::codegen {

class Relation;

class TableSampleTranslator final : public OperatorTranslator, public PipelineDriver {
   public:
   // Drives the pipeline, in parallel mode above 100000 estimated rows; 0A000 for a table without generated code.
   TableSampleTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);
   ~TableSampleTranslator() override;

   // A sample is always a source: XX000.
   void consume(ConsumerContext& context) override;
   // "sampleTids": the row numbers drawn for one range, as many as one range ever yields.
   void declareThreadState(PipelineContext& context) override;
   // The sample's size is fixed from the table's live rows now; without REPEATABLE every run draws a new seed.
   void drivePipeline(PipelineContext& context) override;

   private:
   // The code of one range: draw its rows, then bind and pass on each visible one.
   void emitRange(PipelineContext& pipelineContext, ConsumerContext& context, std::span<const ir::IRValue> range);
   const algebra::TableSample& sample() const;

   // The generator of the table's code in the catalog, which the table's latch keeps.
   Relation* relation = nullptr;
   uint32_t tableOid = 0;
   // The positions of the required attributes, ascending.
   std::vector<uint32_t> neededAttributes;
   bool producesTupleId = false;
   bool producesTableOid = false;
   bool producesTupleFlags = false;
   QueryStateLayout::MemberId sampleTidsMember{};
};

}
