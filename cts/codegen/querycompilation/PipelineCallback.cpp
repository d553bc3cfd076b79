// Generated per-tuple callbacks of a pipeline.
#include "cts/codegen/querycompilation/PipelineCallback.hpp"

#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

#include <vector>

namespace norda::codegen {

ir::IRFunction definePipelineCallback(PipelineContext& pipelineContext, const OperatorTranslator& source, const std::string& name,
                                      std::span<const ir::ParameterInfo> parameters,
                                      const std::function<void(ConsumerContext& context, std::span<const ir::IRValue> parameters)>& body) {
   CompilationContext& compilation = pipelineContext.getCompilationContext();
   CodeGen& codegen = compilation.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   Pipeline& pipeline = pipelineContext.getCurrentPipeline();
   std::vector<ir::ParameterInfo> all{{"queryState", ir::Type::Ptr, 0}, {"threadState", ir::Type::Ptr, 0}};
   all.insert(all.end(), parameters.begin(), parameters.end());
   ir::BlockId previous = ir.currentBlock;
   ir::IRFunction function = ir.defineFunction(name, ir::Type::Void, all);
   codegen.setInsertBlockNoLink(ir.createBlock("entry", function));
   // A tuple that leaves the pipeline early ends the call for it alone.
   ir::BlockId exit = ir.createBlock("exit", function);
   {
      CompilationContext::QueryStateScope scope(compilation, ir.getArgument(0));
      ir::IRValue saved = pipelineContext.getThreadState();
      // The worker that runs the operator initialised its state before it was handed on.
      pipelineContext.setThreadState(pipeline.getThreadStateLayout().getSize() ? ir.getArgument(1) : ir::IRValue::None);
      std::vector<ir::IRValue> extra;
      for (uint32_t i = 2; i < all.size(); ++i) extra.push_back(ir.getArgument(i));
      ConsumerContext consumerContext(codegen, exit, pipeline, pipeline.getPosition(source));
      body(consumerContext, extra);
      pipelineContext.setThreadState(saved);
   }
   if (!ir.isBlockTerminated()) ir.retVoid();
   codegen.setInsertBlockNoLink(exit);
   ir.retVoid();
   codegen.setInsertBlockNoLink(previous);
   return function;
}

}
