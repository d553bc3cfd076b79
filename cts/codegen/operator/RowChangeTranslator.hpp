// The base of the translators that change rows of a stored table found by a query (UPDATE and DELETE): an
// input pipeline of its own collects, per row, its tuple id and the values the change and the operators
// above need; the translator's own pipeline, driven by one serial worker after the whole input is
// collected, walks the entries in tuple-id order with each tuple id once, changes the row and hands one
// tuple per changed row on. So no row changes before the input is read to its end, and a row that the input
// delivers several times (a join with several matches) changes once.
#pragma once

#include "cts/algebra/TableIdJSON.hpp"
#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace norda::algebra {
class Expression;
class IU;
}

namespace norda::codegen {

class Relation;

class RowChangeTranslator : public StatefulOperatorTranslator, public PipelineDriver {
   public:
   void initializeQueryState(InitialState& state) override;
   void tearDownQueryState() override;
   // At the start of the input pipeline: the entries of an earlier run go, and the transaction prepares
   // the table for changes.
   void beginPipeline(PipelineContext& context) override;
   // At the end of the output pipeline: the changes of the null counts go to the transaction.
   void endPipeline(PipelineContext& context) override;
   void declarePipelineDependencies() override;
   // Stores the entry of one input tuple.
   void consume(ConsumerContext& context) override;
   // The serial walk over the sorted entries.
   void drivePipeline(PipelineContext& context) override;

   protected:
   // With bareTupleIds the entries are the tuple ids alone (a norda::Delete), else a norda::Update whose
   // entries carry the payload. 0A000 for a table without generated code.
   RowChangeTranslator(const char* name, bool bareTupleIds, const algebra::Operator& op, const algebra::TableId& table,
                       const algebra::Expression& tid, CompilationContext& context, Pipeline& pipeline,
                       const algebra::IUSet& requiredIUs);

   // Called once by the derived constructor: the payload's types in their order, then the input's
   // translator for the IUs the payload reads, in the input pipeline.
   void buildInput(const algebra::Operator& input, std::vector<Type> payloadTypes, const algebra::IUSet& payloadInputs);
   // The payload values of one input tuple, in the order of the payload's types.
   virtual std::vector<SqlValue> evaluatePayload(ConsumerContext& context) = 0;
   // The change of one row in the output pipeline: partition is the row's partition object; the row's
   // context gets the values the next operator reads.
   virtual void changeRow(ConsumerContext& row, values::RawValue partition, values::RawValue tupleId, std::span<const SqlValue> payload) = 0;
   // Declares one null counter, zero at the start of every execution; its id.
   uint32_t declareNullCounter();
   // The columns whose null counts the counters follow, in counter order.
   std::vector<uint32_t> countedColumns;

   Relation& relation;
   Pipeline& inputPipeline;
   const algebra::Expression& tid;
   std::vector<uint32_t> nullCounters;

   private:
   bool bareTupleIds;
   std::unique_ptr<CompactStorageLayout> payloadLayout;
};

}
