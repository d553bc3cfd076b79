// The translators of inserts into a stored table: every tuple from the input becomes a new row of the table
// in the current transaction, with the NOT NULL columns checked and the NULLs of a table that keeps null
// counts counted; the row's values, and when asked its tuple id, the table's oid and the tuple flags, pass
// on. The plain insert versions each row as it comes; the bulk insert hands the rows to the table's bulk
// loading, which versions them when the statement ends.
#pragma once

#include "cts/codegen/proxy/InsertProxy.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace norda::algebra {
class Insert;
}

namespace norda::codegen {

class Relation;

// What both kinds share: the checks and counters per row and the values passed on.
class RowInsertTranslator : public StatefulOperatorTranslator {
   public:
   // Forces the pipeline serial, creates the input's translator for the IUs the values read and declares the
   // pipeline a writer of the table. 0A000 for a table without generated code, or a value whose storage
   // class differs from its column's.
   RowInsertTranslator(const ir::Type& stateType, const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                       const algebra::IUSet& requiredIUs);

   // The transaction's preparation for changes of the table, before any row.
   void beginPipeline(PipelineContext& context) override;
   // Per tuple: the values, the counting of their NULLs, the NOT NULL checks, then the row's insertion and the
   // tuple handed on.
   void consume(ConsumerContext& context) override;
   // The null counters reported through Insert::updateNullCountRaw, one call per nullable column.
   void endPipeline(PipelineContext& context) override;

   protected:
   const algebra::Insert& insert() const;
   // The table's catalog and id as constants.
   values::RawValue catalogConstant() const;
   values::RawValue tableConstant() const;
   // Emits the insertion of the row (column order) and returns its tuple id.
   virtual ir::IRValue insertRow(values::RawValue database, std::span<const SqlValue> row) = 0;
   // After the undo preparation and after the null counts, once per run of the pipeline.
   virtual void beginRows(values::RawValue) {}
   virtual void endRows(values::RawValue) {}
   // The query-state members of the null counters, which the state's initialisation sets to 0.
   const std::vector<uint32_t>& nullCounters() const { return nullColumnSlots; }

   Relation& relation;

   private:
   // One query-state counter "nullColumnSlot" per nullable column, in column order; empty when the table
   // keeps no null counts.
   std::vector<uint32_t> nullColumnSlots;
   bool countNulls = false;
};

class InsertTranslator final : public RowInsertTranslator {
   public:
   InsertTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // Insert::init with the transaction, the table's catalog and id; every null counter starts at 0.
   void initializeQueryState(InitialState& state) override;
   void tearDownQueryState() override;

   private:
   // Reserves the row in the transaction and calls the table's "insertRelation_" with it.
   ir::IRValue insertRow(values::RawValue database, std::span<const SqlValue> row) override;
};

}
