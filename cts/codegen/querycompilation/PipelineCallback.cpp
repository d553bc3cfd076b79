// Generated per-tuple callbacks of a pipeline.
#include "cts/codegen/querycompilation/PipelineCallback.hpp"

#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/RuntimeString.hpp"

#include <vector>

namespace norda::codegen {

ir::IRFunction declarePipelineCallback(ir::IRCodegen& ir, const std::string& name, std::span<const ir::ParameterInfo> parameters) {
   std::vector<ir::ParameterInfo> all{{"queryState", ir::Type::Ptr, 0}, {"threadState", ir::Type::Ptr, 0}};
   all.insert(all.end(), parameters.begin(), parameters.end());
   return ir.defineFunction(name, ir::Type::Void, all);
}

void generatePipelineCallback(PipelineContext& pipelineContext, const OperatorTranslator& source, ir::IRFunction function,
                              const std::function<void(ConsumerContext& context, std::span<const ir::IRValue> parameters)>& body) {
   CompilationContext& compilation = pipelineContext.getCompilationContext();
   CodeGen& codegen = compilation.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   Pipeline& pipeline = pipelineContext.getCurrentPipeline();
   ir::BlockId previous = codegen.getCurrentBlock();
   codegen.setInsertBlockNoLink(values::BasicBlock::inFunction(codegen, "entry", function).getId());
   // A tuple that leaves the pipeline early ends the call for it alone.
   ir::BlockId exit = values::BasicBlock::inFunction(codegen, "exit", function).getId();
   {
      CompilationContext::QueryStateScope scope(compilation, ir.getArgument(0));
      ir::IRValue saved = pipelineContext.getThreadState();
      // The worker that runs the operator initialised its state before it was handed on.
      pipelineContext.setThreadState(pipeline.getThreadStateLayout().getSize() ? ir.getArgument(1) : ir::IRValue::None);
      std::vector<ir::IRValue> extra;
      for (uint32_t i = 2; i < ir.function(function).parameters.size(); ++i) extra.push_back(ir.getArgument(i));
      ConsumerContext consumerContext(codegen, exit, pipeline, pipeline.getPosition(source));
      body(consumerContext, extra);
      pipelineContext.setThreadState(saved);
   }
   if (!codegen.isBlockTerminated()) codegen.retVoid();
   codegen.setInsertBlockNoLink(exit);
   codegen.retVoid();
   codegen.setInsertBlockNoLink(previous);
}

SqlValue copyStringOutOfTuple(CodeGen& codegen, ir::IRValue stringAllocator, const SqlValue& value) {
   if (!value.type.isDynamicString()) return value;
   // Marked as temporary, the bytes of a string that is not NULL are copied; an inline string's second word holds
   // bytes, which stay as they are.
   const values::Data128 string(&codegen, value.data.value);
   const values::UInt64 head = string.getHalf(0), address = string.getHalf(1);
   const values::UInt1 outOfLine = values::truncToUInt32(head).ugt(values::UInt32::constant(codegen, RuntimeString::maxInlineLength));
   const values::Data128 temporary = values::Data128::fromHalves(head, address.bitOr(values::UInt64::constant(codegen, RuntimeString::temporaryBit)));
   SqlValue marked = value;
   marked.data = outOfLine.select(temporary, value.data);
   return marked.makePersistent(codegen, {&codegen, stringAllocator}, true);
}

ir::IRFunction definePipelineCallback(PipelineContext& pipelineContext, const OperatorTranslator& source, const std::string& name,
                                      std::span<const ir::ParameterInfo> parameters,
                                      const std::function<void(ConsumerContext& context, std::span<const ir::IRValue> parameters)>& body) {
   ir::IRFunction function = declarePipelineCallback(pipelineContext.getCompilationContext().getIRBuilder(), name, parameters);
   generatePipelineCallback(pipelineContext, source, function, body);
   return function;
}

}
