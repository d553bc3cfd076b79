// The translator of a table-generating user-defined function called in FROM: it lives in its input's
// pipeline and, for every input tuple, calls the function's compiled code with the arguments, collects
// the rows it yields and hands on one tuple per row, with the input tuple's columns.
#pragma once

#include "cts/codegen/UDFArgumentBlock.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"

namespace norda {
struct LambdaHolder;
}

namespace norda::codegen {

class UDTableFunctionTranslator final : public OperatorTranslator {
   public:
   // 0A000 for the scalar form, for table arguments and for a function without compiled code.
   UDTableFunctionTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // A strict function yields no row for a NULL argument; a NULL for a parameter that is not nullable
   // raises 23502.
   void consume(ConsumerContext& context) override;

   private:
   UDFFunctionInterface interface;
   UDFArgumentBlock::Convention convention = UDFArgumentBlock::Convention::Compiled;
   LambdaHolder* entryPoint = nullptr;
};

}
