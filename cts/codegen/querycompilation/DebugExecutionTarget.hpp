// The execution target that prints every result row as text on standard error, or only counts the rows,
// and keeps the row count in the query state.
#pragma once

#include "cts/codegen/querycompilation/QueryExecutionTarget.hpp"

namespace norda::codegen {

class DebugExecutionTarget final : public QueryExecutionTarget {
   public:
   // With ignoreOutput nothing is printed, not even the column names.
   DebugExecutionTarget(const std::vector<Type>& parameterTypes, bool ignoreOutput)
      : QueryExecutionTarget(parameterTypes), ignoreOutput(ignoreOutput) {}

   // Also "resultCount" (64-bit), the number of rows of an execution.
   void declareQueryState(CompilationContext& context) override;
   uint32_t getResultCountOffset(CompilationContext& context) override;
   std::unique_ptr<OperatorTranslator> createTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                        const algebra::IUSet& requiredIUs) override;

   private:
   QueryStateLayout::MemberId resultCountMember = 0;
   bool ignoreOutput;
};

}
