// The code-generation execution target of the wire protocol: the rows of a query's generated code go as
// DataRows to the connection's write buffer, and their count becomes the command tag's row count.
#pragma once

#include "cts/codegen/querycompilation/QueryExecutionTarget.hpp"

namespace server {

class LibpqTarget final : public norda::codegen::QueryExecutionTarget {
   public:
   using QueryExecutionTarget::QueryExecutionTarget;

   // The base's members, then "resultTupleCount" (64-bit), the rows of an execution.
   void declareQueryState(norda::codegen::CompilationContext& context) override;
   uint32_t getResultCountOffset(norda::codegen::CompilationContext& context) override;
   // The row translator: it formats each row in the client's result format (the compiling session's
   // default_result_format_code where the execution gives no codes) and sends it. 0A000 for a result
   // column whose type has no text output; a binary form the type lacks raises 0A000 when a row is
   // sent in it.
   std::unique_ptr<norda::codegen::OperatorTranslator> createTranslator(const norda::algebra::Operator& op,
                                                                        norda::codegen::CompilationContext& context,
                                                                        norda::codegen::Pipeline& pipeline,
                                                                        const norda::algebra::IUSet& requiredIUs) override;

   private:
   norda::codegen::QueryStateLayout::MemberId resultTupleCountMember = 0;
};

}
