// The translator of deletes from a stored table: the rows the input finds are removed in the current
// transaction once the input is read to its end, each once; when the operators above read values of the
// deleted rows, those values travel with the tuple ids.
#pragma once

#include "cts/codegen/operator/RowChangeTranslator.hpp"

#include <vector>

namespace norda::codegen {

class DeleteTranslator final : public RowChangeTranslator {
   public:
   DeleteTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   protected:
   std::vector<SqlValue> evaluatePayload(ConsumerContext& context) override;
   void changeRow(ConsumerContext& row, values::RawValue partition, values::RawValue tupleId, std::span<const SqlValue> payload) override;

   private:
   // The IUs read above the delete, in the order of the payload.
   std::vector<const algebra::IU*> passedOn;
};

}
