// The translator of inserts into a script's temporary tables (relation ids with the top bit set).
#pragma once

#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

namespace norda::codegen {

// Appends each input row in the order the input gives them, in a serial pipeline: its strings copied into the
// query's memory, a NULL for a NOT NULL column refused with 23502; the stored values are handed on for RETURNING.
class InsertTempTranslator final : public OperatorTranslator {
   public:
   InsertTempTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   void consume(ConsumerContext& context) override;
};

}
