// The debug target and its translator: per-worker text of the rows, written out and counted at the pipeline's end.
#include "cts/codegen/querycompilation/DebugExecutionTarget.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/DebugValuePrinting.hpp"
#include "cts/codegen/querycompilation/ExecutionTargetTranslator.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ResultProxies.hpp"
#include "cts/codegen/querycompilation/WorkerStateLoop.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using Stream = proxy::DebugStringStream;

class DebugExecutionTargetTranslator final : public ExecutionTargetTranslator {
   public:
   DebugExecutionTargetTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                  const algebra::IUSet& requiredIUs, QueryStateLayout::MemberId resultCountMember, bool ignoreOutput)
      : ExecutionTargetTranslator(op, context, pipeline, requiredIUs), resultCountMember(resultCountMember), ignoreOutput(ignoreOutput) {}

   void initializeQueryState(InitialState&) override {
      context.getQueryState().emitStore(values::RawValue{&context.getCodeGen(), getQueryStatePointer()}, resultCountMember, values::UInt64::constant(getCodeGen(), 0));
      const std::vector<std::string>& names = getPlanRoot().getOutputNames();
      if (names.empty() || ignoreOutput) return;
      std::string header;
      for (const std::string& name : names) header += (header.empty() ? "" : " ") + name;
      SqlValue text = emitConstant(getCodeGen(), norda::SqlValue::fromStringCopy(header, Type(TypeTag::Varchar, false)));
      Stream::CprintLine::call(text.data);
   }

   void declareThreadState(PipelineContext& pipelineContext) override {
      if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
      stringStreamMember = pipelineContext.getThreadStateLayout().declareMember("stringStream", ir::Type::Ptr);
      tupleCountMember = pipelineContext.getThreadStateLayout().declareMember("tupleCount", ir::Type::Int64);
   }

   void initializeThreadState(PipelineContext& pipelineContext) override {
      if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
      values::RawValue stream = Stream::Ccreate::call(getCodeGen());
      values::Ptr<values::Ptr<values::UInt8>>(&getCodeGen(), pipelineContext.getStateFieldPtr(stringStreamMember)).store(values::Ptr<values::UInt8>(stream));
      values::Ptr<values::UInt64>(&getCodeGen(), pipelineContext.getStateFieldPtr(tupleCountMember)).store(values::UInt64::constant(getCodeGen(), 0));
   }

   void consume(ConsumerContext& consumerContext) override {
      CodeGen& codegen = getCodeGen();
      PipelineContext& pipelineContext = pipeline.getActiveContext();
      const values::Ptr<values::UInt64> countPointer(&codegen, pipelineContext.getStateFieldPtr(tupleCountMember));
      countPointer.store(countPointer.load("tupleCount").add(values::UInt64::constant(codegen, 1)));
      if (!getPlanRoot().getProducesRows()) return;
      // The values are computed also when nothing is printed.
      std::vector<SqlValue> values = evaluateOutputs(consumerContext);
      if (ignoreOutput) return;
      const values::RawValue stream = streamOf(pipelineContext);
      for (size_t i = 0; i < values.size(); ++i) {
         if (i) Stream::CprintSpaceSs::call(stream);
         emitDebugPrintValue(codegen, stream, values[i]);
      }
      Stream::CprintNlSs::call(stream);
   }

   void endPipeline(PipelineContext& pipelineContext) override {
      if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
      CodeGen& codegen = getCodeGen();
      const values::Ptr<values::UInt64> resultCount(&codegen, context.getQueryState().emitMemberPointer(values::RawValue{&codegen, getQueryStatePointer()}, resultCountMember).value);
      WorkerStateLoop loop(pipelineContext);
      if (!ignoreOutput)
         Stream::Cprint::call(streamOf(pipelineContext));
      const values::UInt64 count = values::Ptr<values::UInt64>(&codegen, pipelineContext.getStateFieldPtr(tupleCountMember)).load("tupleCount");
      resultCount.store(resultCount.load("resultCount").add(count));
      loop.close();
   }

   void tearDownThreadState(PipelineContext& pipelineContext) override {
      if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
      Stream::Cdestroy::call(streamOf(pipelineContext));
   }

   private:
   // The worker's output stream, from its worker state.
   values::Ptr<values::UInt8> streamOf(PipelineContext& pipelineContext) {
      return values::Ptr<values::Ptr<values::UInt8>>(&getCodeGen(), pipelineContext.getStateFieldPtr(stringStreamMember)).load("stringStream");
   }

   QueryStateLayout::MemberId resultCountMember;
   QueryStateLayout::MemberId stringStreamMember = 0;
   QueryStateLayout::MemberId tupleCountMember = 0;
   bool ignoreOutput;
};

}

void DebugExecutionTarget::declareQueryState(CompilationContext& context) {
   QueryExecutionTarget::declareQueryState(context);
   resultCountMember = context.getQueryState().declareMember("resultCount", ir::Type::Int64);
}

uint32_t DebugExecutionTarget::getResultCountOffset(CompilationContext& context) { return context.getQueryState().getOffset(resultCountMember); }

std::unique_ptr<OperatorTranslator> DebugExecutionTarget::createTranslator(const algebra::Operator& op, CompilationContext& context,
                                                                           Pipeline& pipeline, const algebra::IUSet& requiredIUs) {
   return std::make_unique<DebugExecutionTargetTranslator>(op, context, pipeline, requiredIUs, resultCountMember, ignoreOutput);
}

}
