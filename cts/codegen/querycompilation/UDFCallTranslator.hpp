// The translator of a call of a compiled user-defined function: the arguments go into an argument
// block on the stack, the function's entry point is called with the query resources, the
// transaction and the block, and the result is read back from the block.
#pragma once

#include "cts/codegen/querycompilation/ExpressionTranslator.hpp"
#include "cts/codegen/layout/UDFArgumentBlock.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"

#include <memory>

namespace norda {
struct LambdaHolder;
}

namespace norda::codegen {

class UDFCallTranslator final : public ExpressionTranslator {
   public:
   // Reads the function's interface and entry point in the catalog, in the calling thread's
   // transaction; 0A000 for a function that has no compiled code, unless it is the one being compiled.
   UDFCallTranslator(const algebra::Expression& expression, CompilationContext& context);
   SqlValue deriveValue(ConsumerContext& consumer) override;
   double estimateCodeCost() const override { return 20.0; }

   private:
   // The call with the argument values; answers the result (no value for a void function).
   SqlValue emitCall(ConsumerContext& consumer, const std::vector<SqlValue>& arguments);

   UDFFunctionInterface interface;
   UDFArgumentBlock::Convention convention = UDFArgumentBlock::Convention::Compiled;
   std::unique_ptr<UDFArgumentBlock> block;
   LambdaHolder* entryPoint = nullptr;
   // A call of the function being compiled calls its generated function directly.
   ir::IRFunction ownFunction = ir::IRFunction::None;
};

}
