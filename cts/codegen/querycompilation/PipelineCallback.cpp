// Generated per-tuple callbacks of a pipeline.
#include "cts/codegen/querycompilation/PipelineCallback.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/types/RuntimeString.hpp"

#include <vector>

namespace norda::codegen {

// Builds functions that run the rest of a pipeline for one tuple, called from outside the
// pipeline's own workers. Declaring puts the query state at parameter 0 and the worker state at
// parameter 1; generating relies on that order to install both before the body emits its code, and
// the combined form chains the two steps and returns the function's id. The string helper stands
// beside them and emits code for values that must outlive the memory they were read from.
FunctionDeclaration declarePipelineCallback(CodeContainer& container, const std::string& name, std::span<const ir::ParameterInfo> parameters) {
   const ir::Type pointer(ir::Type::Ptr);
   std::vector<FunctionArgument> all{{pointer, "queryState"}, {pointer, "threadState"}};
   for (const ir::ParameterInfo& parameter : parameters) all.push_back({ir::Type(static_cast<ir::Type::Kind>(parameter.kind)), parameter.name});
   return FunctionDeclaration(container, name, ir::Type(), all);
}

void generatePipelineCallback(PipelineContext& pipelineContext, const OperatorTranslator& source, const FunctionDeclaration& declaration,
                              const std::function<void(ConsumerContext& context, std::span<const ir::IRValue> parameters)>& body) {
   CompilationContext& compilation = pipelineContext.getCompilationContext();
   CodeGen& codegen = compilation.getCodeGen();
   Pipeline& pipeline = pipelineContext.getCurrentPipeline();
   // Sized once and for all here: the bindings hold the addresses of the elements, through which
   // the function helper delivers the parameter values, so the vector must not grow afterwards.
   std::vector<values::RawValue> arguments(declaration.parameterTypes.size());
   std::vector<FunctionHelper::ParameterBinding> bindings;
   for (values::RawValue& argument : arguments) bindings.push_back({&argument});
   FunctionHelper function(codegen, declaration, bindings);
   // A tuple that leaves the pipeline early ends the call for it alone.
   const ir::BlockId exit = values::BasicBlock::inFunction(codegen, "exit", declaration.id).getId();
   {
      CompilationContext::QueryStateScope scope(compilation, arguments[0].value);
      // The context may be in the middle of another function of the same pipeline. Its worker
      // state is an IR value of that function, so it is put back once the body is done.
      ir::IRValue saved = pipelineContext.getThreadState();
      // The worker that runs the operator initialised its state before it was handed on.
      pipelineContext.setThreadState(pipeline.getThreadStateLayout().getSize() ? arguments[1].value : ir::IRValue::None);
      std::vector<ir::IRValue> extra;
      // For a function declared with (queryState, threadState, a, b) the body receives the values
      // of a and b.
      for (uint32_t i = 2; i < arguments.size(); ++i) extra.push_back(arguments[i].value);
      ConsumerContext consumerContext(codegen, exit, pipeline, pipeline.getPosition(source));
      body(consumerContext, extra);
      pipelineContext.setThreadState(saved);
   }
   // The body may have ended its last block itself, for example by a branch to the exit, and a
   // block takes a single terminator.
   if (!codegen.isBlockTerminated()) codegen.retVoid();
   codegen.setInsertBlockNoLink(exit);
   codegen.retVoid();
   function.finish();
}

SqlValue copyStringOutOfTuple(CodeGen& codegen, ir::IRValue stringAllocator, const SqlValue& value) {
   if (!value.type.isDynamicString()) return value;
   // Marked as temporary, the bytes of a string that is not NULL are copied; an inline string's second word holds
   // bytes, which stay as they are.
   const values::Data128 string(&codegen, value.data.value);
   // The low 32 bits of the first half are the length. A string of exactly maxInlineLength bytes
   // is still inline; one byte more makes the second half an address.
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
   const FunctionDeclaration function = declarePipelineCallback(*pipelineContext.getCompilationContext().getCodeGen().getContainer(), name, parameters);
   generatePipelineCallback(pipelineContext, source, function, body);
   return function.id;
}

}
