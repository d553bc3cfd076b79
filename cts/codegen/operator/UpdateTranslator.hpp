// The translator of updates of a stored table: the new values of every row the input finds are computed and
// collected first, NOT NULL columns checked, then each row changes once in the current transaction and its
// new values, with what the operators above read, are handed on.
#pragma once

#include "cts/codegen/operator/RowChangeTranslator.hpp"
#include "cts/codegen/operator/UpdatePayload.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace norda::algebra {
class Update;
}

namespace norda::codegen {

class PartitionBlock;

class UpdateTranslator final : public RowChangeTranslator {
   public:
   UpdateTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   protected:
   // The new values, then the values passed on; 23502 for a NULL new value of a NOT NULL column.
   std::vector<SqlValue> evaluatePayload(ConsumerContext& context) override;
   void changeRow(ConsumerContext& row, values::RawValue partition, values::RawValue tupleId, std::span<const SqlValue> values) override;

   private:
   const algebra::Update& update() const;
   // Hands the row's old key and its new one (the assigned values, else the old ones) to the transaction
   // as text, for the statement's end.
   void logKeyChange(const std::vector<uint32_t>& key, const std::vector<SqlValue>& oldKey, const std::map<uint32_t, SqlValue>& newValues);

   // The block layout's update code; null for other layouts.
   PartitionBlock* blockLayout;
   UpdatePayload payload;
};

}
