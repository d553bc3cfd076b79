// The execution target that hands every result row to a run-time ResultConsumer, one value per column.
#pragma once

#include "cts/codegen/querycompilation/QueryExecutionTarget.hpp"

namespace norda::codegen {

class ResultConsumer;

class CallbackExecutionTarget final : public QueryExecutionTarget {
   public:
   // The consumer must outlive every execution of the compiled query.
   CallbackExecutionTarget(const std::vector<Type>& parameterTypes, ResultConsumer* consumer)
      : QueryExecutionTarget(parameterTypes), consumer(consumer) {}

   // Makes the pipeline serial, so that the consumer sees one row at a time.
   std::unique_ptr<OperatorTranslator> createTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                        const algebra::IUSet& requiredIUs) override;

   private:
   ResultConsumer* consumer;
};

}
