// The translator of a temporary result: its input pipeline stores every input tuple once in an in-memory Temp
// (worker-local Temps merged at the pipeline's end when it runs in parallel), and its output pipelines scan the
// Temp chunk by chunk, in parallel above 100000 estimated rows. One Temp serves every consumer of a shared result.
#pragma once

#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"

#include <optional>
#include <vector>

namespace norda::codegen {

class TempTranslator final : public UnaryMaterializingOperatorTranslator {
   public:
   // op is a Temp operator, whose input is materialised, or any other operator whose result several explicit scans
   // share: then op itself is the input and this translator stands for it.
   TempTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                  int32_t consumerCount = 1);

   void initializeQueryState(InitialState&) override;
   void tearDownQueryState() override;
   void declareThreadState(PipelineContext& context) override;
   void initializeThreadState(PipelineContext& context) override;
   void tearDownThreadState(PipelineContext& context) override;
   // An input tuple's required values go into the worker's Temp, or the shared one.
   void consume(ConsumerContext& context) override;
   // A parallel input pipeline's worker Temps move into the shared one.
   void endPipeline(PipelineContext& context) override;
   void produceMaterializedResult(PipelineContext& context, const algebra::IUMapping* mapping) override;
   // Builds the input's translator with the union of what the consumers read, and the stored layout.
   void allConsumersRegistered() override;
   void resetMaterializedResult() override;

   // Launches the current pipeline's workers over the rows of a Temp's chunks from first on (the first one from
   // startIndex), each row's stored values bound to the IUs (renamed by mapping when given) and passed on.
   static void launchScan(PipelineContext& context, const CompactStorage& storage, const std::vector<const algebra::IU*>& stored,
                          const algebra::IUMapping* mapping, ir::IRValue first, ir::IRValue startIndex, ir::IRValue progress);
   // The address at a byte offset of a run-time record of the result, and the pointer stored there.
   static values::Ptr<values::UInt8> bytesAt(CodeGen& codegen, ir::IRValue record, uint64_t offset);
   static ir::IRValue loadPointerAt(CodeGen& codegen, ir::IRValue record, uint64_t offset, const char* name);

   // What a temporary result stores: a Temp operator's input, or the shared operator itself.
   static const algebra::Operator& inputOf(const algebra::Operator& op);
   // The layout of a temporary result of the IUs, in the set's order, which stored takes.
   static CompactStorage layOut(const algebra::IUSet& ius, std::vector<const algebra::IU*>& stored);
   // The values of the stored IUs in the consumer context, to store one row.
   static std::vector<SqlValue> storedValues(ConsumerContext& context, const std::vector<const algebra::IU*>& stored);

   private:
   bool isParallelInput(const PipelineContext& context) const;

   const algebra::Operator& input;
   // The stored IUs, in the order of the layout's columns.
   std::vector<const algebra::IU*> stored;
   std::optional<CompactStorage> storage;
   QueryStateLayout::MemberId workerTemp = 0;
};

}
