// The translator of a table-generating user-defined function called in FROM: it lives in its input's
// pipeline and, for every input tuple, calls the function's compiled code with the arguments, collects
// the rows it yields and hands on one tuple per row, with the input tuple's columns.
#pragma once

#include "cts/codegen/QueryStateLayout.hpp"
#include "cts/codegen/SqlValue.hpp"
#include "cts/codegen/UDFArgumentBlock.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"

#include <vector>

namespace norda {
struct LambdaHolder;
}

namespace norda::codegen {

class UDTableFunctionTranslator final : public OperatorTranslator {
   public:
   // 0A000 for a function without compiled code; a function of one value gives one row per input tuple. A query passed to a table
   // parameter is materialised by a pipeline of its own, which runs before the calls, into rows in the
   // query state that the function receives as a script's table variable.
   UDTableFunctionTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   void initializeQueryState(InitialState& state) override;
   void tearDownQueryState() override;
   void beginPipeline(PipelineContext& pipelineContext) override;
   // On its own pipeline: a strict function yields no row for a NULL argument; a NULL for a parameter that
   // is not nullable raises 23502. On a table argument's pipeline: the tuple becomes a row of the argument.
   void consume(ConsumerContext& context) override;

   private:
   // A materialised table argument: the argument's index, its pipeline, its rows (a norda::UDFResultRows in
   // the query state) and the parameter's column types.
   struct TableArgument {
      size_t argument = 0;
      Pipeline* pipeline = nullptr;
      QueryStateLayout::MemberId rows = 0;
      std::vector<Type> columns;
   };

   const TableArgument* materialisedAt(size_t argument) const;
   // The form of a function of one value in FROM, after the arguments' evaluation; continues in done.
   void consumeValue(ConsumerContext& consumerContext, const UDFArgumentBlock& block, const std::vector<SqlValue>& arguments, ir::IRValue skip,
                     ir::BlockId done);

   std::vector<TableArgument> tableArguments;
   UDFFunctionInterface interface;
   UDFArgumentBlock::Convention convention = UDFArgumentBlock::Convention::Compiled;
   LambdaHolder* entryPoint = nullptr;
};

}
