// The translator of a table-generating user-defined function called in FROM: it lives in its input's
// pipeline and, for every input tuple, calls the function's compiled code with the arguments and the
// generated consumer "udtfConsumer", which the function calls once per row it produces: the consumer runs
// the rest of the pipeline on the row, with the input tuple's columns, and answers whether the operators
// above want more rows (a used-up LIMIT does not), so the function stops producing once they do not.
// For the engine's own compiled functions and for those of extension libraries alike.
#pragma once

#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/layout/TempTableMaterializer.hpp"
#include "cts/codegen/layout/UDFArgumentBlock.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"

#include <optional>
#include <vector>

namespace norda {
struct LambdaHolder;
}

namespace norda::algebra {
class IU;
}

namespace norda::codegen {

class UDTableFunctionTranslator final : public OperatorTranslator {
   public:
   // 0A000 for a function without compiled code; a function of one value gives one row per input tuple. A query passed to a table
   // parameter is materialised by a pipeline of its own, which runs before the calls, into a temporary
   // table of the query state, whose record the function receives as it receives a script's table variable.
   UDTableFunctionTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // "udtfConsumer"(queryState, threadState, args) -> whether more rows are wanted; args is the row the
   // function filled, threadState what the call passed on, the caller's frame (see Frame).
   void declareFunctions() override;
   void initializeQueryState(InitialState& state) override;
   void tearDownQueryState() override;
   void beginPipeline(PipelineContext& pipelineContext) override;
   // On its own pipeline: a strict function yields no row for a NULL argument; a NULL for a parameter that
   // is not nullable raises 23502. On a table argument's pipeline: the tuple becomes a row of the argument.
   void consume(ConsumerContext& context) override;

   private:
   // A materialised table argument: the argument's index, its pipeline, its temporary table in the query
   // state (the member "tableArg") and the table's materialiser over the parameter's column types.
   struct TableArgument {
      size_t argument = 0;
      Pipeline* pipeline = nullptr;
      QueryStateLayout::MemberId rows = 0;
      TempTableMaterializer materializer;
   };

   // What the call hands the function as the thread state, for the function to pass back to the consumer
   // unread: a record in the caller's frame with the worker's state, the flag by which the consumer tells the
   // caller that no more tuples are wanted (so that the caller's worker stops too), the count of rows handed
   // on (for the row number) and the input tuple's columns that the operators above read, which the
   // consumer, a function of its own, cannot reach otherwise.
   struct Frame {
      struct Column {
         const algebra::IU* iu = nullptr;
         std::optional<QueryStateLayout::MemberId> value;
         std::optional<QueryStateLayout::MemberId> null;
         Type type;
      };
      QueryStateLayout layout;
      QueryStateLayout::MemberId threadState = 0;
      QueryStateLayout::MemberId stopped = 0;
      QueryStateLayout::MemberId rowCount = 0;
      std::vector<Column> columns;
   };

   const TableArgument* materialisedAt(size_t argument) const;
   // The frame of a call in the context: the columns above this operator read that the input tuple binds.
   Frame frameOf(const ConsumerContext& consumerContext) const;
   void declareConsumer();
   // Defines the consumer's body: the row's columns and the frame's bound in a context at this operator's
   // position of the chain, the rest of the pipeline generated from there.
   void defineConsumer(const FunctionDeclaration& consumer, const Frame& frame, ConsumerContext& caller);
   // The form of a function of one value in FROM, after the arguments' evaluation; continues in done.
   void consumeValue(ConsumerContext& consumerContext, const UDFArgumentBlock& block, const std::vector<SqlValue>& arguments, ir::IRValue skip,
                     ir::BlockId done);

   std::vector<TableArgument> tableArguments;
   // One consumer per call site: the first is declared with the other helper functions; an input that
   // hands on tuples at several sites gets one more for each further site.
   std::vector<FunctionDeclaration> consumers;
   size_t consumersDefined = 0;
   UDFFunctionInterface interface;
   UDFArgumentBlock::Convention convention = UDFArgumentBlock::Convention::Compiled;
   LambdaHolder* entryPoint = nullptr;
};

}
