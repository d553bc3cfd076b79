// The translator of a map: it lives in its input's pipeline, computes the columns that the operators above
// read and binds them to their IUs before the tuple passes on.
#pragma once

#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

#include <vector>

namespace norda::codegen {

class MapTranslator final : public OperatorTranslator {
   public:
   // The input's translator joins the same pipeline and needs the IUs the required columns read besides
   // requiredIUs; the columns no one reads are neither translated nor computed.
   MapTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // The columns in their order, so that a column may read one before it.
   void consume(ConsumerContext& context) override;

   private:
   // By column: whether it is computed.
   std::vector<bool> computed;
};

}
