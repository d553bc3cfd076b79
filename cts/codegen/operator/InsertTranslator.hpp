// The translator of inserts into a stored table: every tuple from its input becomes a new row of the table in
// the current transaction, with the NOT NULL columns checked and the NULLs of a table that keeps null counts
// counted; the row's values, and when asked its tuple id, the table's oid and the tuple flags, pass on.
#pragma once

#include "cts/codegen/InsertProxy.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

#include <cstdint>
#include <vector>

namespace norda::algebra {
class Insert;
}

namespace norda::codegen {

class Relation;

class InsertTranslator final : public TypedStatefulOperatorTranslator<proxy::Insert> {
   public:
   // Forces the pipeline serial, creates the input's translator for the IUs the values read and declares the
   // pipeline a writer of the table. 0A000 for a table without generated code, or a value whose storage
   // class differs from its column's.
   InsertTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // Insert::init with the transaction, the table's catalog and id; every null counter starts at 0.
   void initializeQueryState(InitialState& state) override;
   void tearDownQueryState() override;
   // The transaction's preparation for changes of the table, before any row.
   void beginPipeline(PipelineContext& context) override;
   // Per tuple: the values, the counting of their NULLs, the NOT NULL checks, then the row's insertion and the
   // tuple handed on.
   void consume(ConsumerContext& context) override;
   // The null counters reported through Insert::updateNullCountRaw, one call per nullable column.
   void endPipeline(PipelineContext& context) override;

   private:
   const algebra::Insert& insert() const;
   // Calls the table's "insertRelation_" with the row and keeps the new tuple id.
   void onInserted(values::RawValue database, values::RawValue row);

   Relation& relation;
   // One query-state counter "nullColumnSlot" per nullable column, in column order; empty when the table
   // keeps no null counts.
   std::vector<uint32_t> nullColumnSlots;
   bool countNulls = false;
   // The tuple id of the row being inserted, while consume generates its code.
   ir::IRValue tupleId = ir::IRValue::None;
};

}
