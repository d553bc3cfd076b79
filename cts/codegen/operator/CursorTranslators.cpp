// The code of the cursor operators: the filling of a cursor with the compact rows of its query's values (or
// the rows passed on where the execution names no cursor), and the serial scan of the rows a FETCH passes.
#include "cts/algebra/CursorOperators.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/codegen/CompactStorage.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/CursorProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/InitialState.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "ir/IRCodegen.hpp"

#include <vector>

namespace norda::codegen {

namespace {

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

std::vector<Type> typesOf(const std::vector<std::unique_ptr<algebra::Expression>>& values) {
   std::vector<Type> types;
   for (const auto& value : values) types.push_back(value->getType());
   return types;
}

class CursorCreateTranslator final : public TypedStatefulOperatorTranslator<proxy::CursorCreate> {
   public:
   CursorCreateTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
      : TypedStatefulOperatorTranslator<proxy::CursorCreate>("cursorCreate", op, context, pipeline, requiredIUs),
        storage(typesOf(create().getValues())) {
      // The pipeline runs as its input does: an ordered input (a sort's output) is delivered on one
      // thread, so the cursor's rows keep its order; the workers of an unordered one store theirs as
      // they come.
      algebra::IUSet inputs;
      for (const auto& value : create().getValues()) inputs.insertAll(value->collectInputs());
      context.createOperatorTranslator(*create().getInput(), pipeline, inputs);
   }

   void initializeQueryState(InitialState& state) override {
      CodeGen& codegen = getCodeGen();
      proxy::CursorCreate::Cinit::call(raw(codegen, getState()), raw(codegen, getQueryResources()), raw(codegen, state.getExecutionInfo()));
   }

   void tearDownQueryState() override { proxy::CursorCreate::Cdestroy::call(raw(getCodeGen(), getState())); }

   // The row goes into the cursor the execution names, and nothing passes on; an execution that
   // names none hands the row to the operator above.
   void consume(ConsumerContext& consumerContext) override {
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const ir::IRValue cursorOffset = ir.constInt64(static_cast<int64_t>(norda::CursorCreate::cursorOffset));
      ir::IRValue cursor = ir.load(ir::Type(ir::Type::Int64), ir.gep(ir::Type(ir::Type::Int8), getState(), {&cursorOffset, 1}), {}, "cursor");
      ir::IRFunction function = ir.currentFunction();
      ir::BlockId passing = ir.createBlock("cursorPassRow", function);
      ir::BlockId storing = ir.createBlock("cursorStoreRow", function);
      ir::BlockId after = ir.createBlock("cursorRowDone", function);
      ir.condBr(ir.neq(cursor, ir.constInt64(0)), storing, passing);
      codegen.setInsertBlock(passing);
      {
         ConsumerContext passed = ConsumerContext::derive(consumerContext, true);
         passed.leaveOperator();
      }
      if (!codegen.isBlockTerminated()) ir.br(after);
      codegen.setInsertBlock(storing);
      {
         ConsumerContext stored = ConsumerContext::derive(consumerContext, true);
         std::vector<SqlValue> values;
         for (const auto& value : create().getValues()) values.push_back(evaluateExpression(context, stored, *value));
         ir::IRValue size = ir.trunc(storage.emitSize(codegen, values), ir::Type::Int32, "tupleSize");
         ir::IRValue row = proxy::CursorCreate::CstoreInputTuple::call(raw(codegen, getState()), raw(codegen, size)).value;
         storage.store(codegen, row, values);
      }
      if (!codegen.isBlockTerminated()) ir.br(after);
      codegen.setInsertBlock(after);
   }

   void endPipeline(PipelineContext& pipelineContext) override {
      if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
      proxy::CursorCreate::Cfinalize::call(raw(getCodeGen(), getState()));
   }

   private:
   const algebra::CursorCreate& create() const { return static_cast<const algebra::CursorCreate&>(op); }

   CompactStorage storage;
};

class CursorScanTranslator final : public TypedStatefulOperatorTranslator<proxy::CursorScan>, public PipelineDriver {
   public:
   CursorScanTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
      : TypedStatefulOperatorTranslator<proxy::CursorScan>("cursorScan", op, context, pipeline, requiredIUs),
        storage(static_cast<const algebra::CursorScan&>(op).getTypes()) {
      pipeline.setDriver(*this, 0);
   }

   // Moves the cursor once per execution, before any pipeline runs.
   void initializeQueryState(InitialState& state) override {
      CodeGen& codegen = getCodeGen();
      proxy::CursorScan::Cinit::call(raw(codegen, getState()), raw(codegen, getQueryResources()), raw(codegen, state.getExecutionInfo()));
   }

   void drivePipeline(PipelineContext& pipelineContext) override {
      pipeline.launchSerial(pipelineContext, [this](ConsumerContext& consumerContext, std::span<const ir::IRValue>) { consume(consumerContext); });
   }

   // The loop "cursorRows" over the rows of the fetch, in the order of its direction.
   void consume(ConsumerContext& consumerContext) override {
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const auto& scan = static_cast<const algebra::CursorScan&>(op);
      std::vector<const algebra::IU*> ius = scan.listIUs();
      const ir::IRValue countOffset = ir.constInt64(static_cast<int64_t>(norda::CursorScan::countOffset));
      ir::IRValue count = ir.load(ir::Type(ir::Type::Int64), ir.gep(ir::Type(ir::Type::Int8), getState(), {&countOffset, 1}), {}, "count");
      ir::IRFunction function = ir.currentFunction();
      ir::BlockId before = ir.currentBlock;
      ir::BlockId loop = ir.createBlock("cursorRows", function);
      ir::BlockId done = ir.createBlock("cursorRowsDone", function);
      ir.condBr(ir.neq(count, ir.constInt64(0)), loop, done);
      codegen.setInsertBlock(loop);
      ir::IRValue index = ir.phi(ir::Type::Int64, 2, "index");
      ir.setPhiIncoming(index, 0, ir.constInt64(0), before);
      ir::IRValue row = proxy::CursorScan::CgetTuple::call(raw(codegen, getState()), raw(codegen, index)).value;
      std::vector<SqlValue> values = storage.load(codegen, row);
      for (size_t i = 0; i < ius.size(); ++i) {
         values[i].type = ius[i]->getType();
         consumerContext.setIUValue(*ius[i], values[i]);
      }
      consumerContext.leaveOperator();
      if (!ir.isBlockTerminated()) {
         ir::IRValue next = ir.add(index, ir.constInt64(1), "next");
         ir.setPhiIncoming(index, 1, next, ir.currentBlock);
         ir.condBr(ir.neq(next, count), loop, done);
      }
      codegen.setInsertBlock(done);
   }

   private:
   CompactStorage storage;
};

const bool registered = [] {
   TranslationMapping::registerClass<CursorCreateTranslator>(algebra::OperatorKind::CursorCreate);
   TranslationMapping::registerClass<CursorScanTranslator>(algebra::OperatorKind::CursorScan);
   return true;
}();

}

}
