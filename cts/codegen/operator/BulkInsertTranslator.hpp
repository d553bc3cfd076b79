// The translator of bulk inserts into a stored table of the block layout: the rows go through the table's
// bulk-insert functions, which load them without per-row versions and make them the transaction's when the
// statement ends.
#pragma once

#include "cts/codegen/operator/InsertTranslator.hpp"

namespace norda::codegen {

class BulkInsertTranslator final : public RowInsertTranslator {
   public:
   BulkInsertTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // BulkInsert::initBulk with the query resources, the transaction, the table's catalog and id.
   void initializeQueryState(InitialState& state) override;
   // BulkInsert::destroyBulk, then the table's bulk-insert teardown, which runs after failures as well.
   void tearDownQueryState() override;

   private:
   // Writes the row into the state's scratch buffer and calls "bulkInsertRelation_".
   ir::IRValue insertRow(values::RawValue database, std::span<const SqlValue> row) override;
   // The table's bulk-insert begin and finish.
   void beginRows(values::RawValue database) override;
   void endRows(values::RawValue database) override;
};

}
