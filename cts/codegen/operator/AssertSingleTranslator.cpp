// The single-tuple check: its flag in the query state, reset at the start of each run of the pipeline.
#include "cts/codegen/operator/AssertSingleTranslator.hpp"

#include "cts/algebra/operator/PassThroughOperators.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

const bool registered = TranslationMapping::registerClass<AssertSingleTranslator>(algebra::OperatorKind::AssertSingle);

}

AssertSingleTranslator::AssertSingleTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                               const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs), seen(context.getQueryState().declareMember("assertSingle", ir::Type::Int8)) {
   context.createOperatorTranslator(*static_cast<const algebra::AssertSingle&>(op).getInput(), pipeline, requiredIUs);
}

void AssertSingleTranslator::beginPipeline(PipelineContext&) {
   context.getQueryState().emitStore(values::RawValue{&context.getCodeGen(), getQueryStatePointer()}, seen, values::RawValue{&context.getCodeGen(), context.getIRBuilder().constInt8(0)});
}

void AssertSingleTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue flag = getQueryStateEntry(seen);
   ir::IRValue earlier;
   if (pipeline.isParallel()) {
      earlier = ir.isNotZero(ir.atomicXchg(flag, ir.constInt8(1), "earlier"));
   } else {
      earlier = ir.isNotZero(ir.load(ir::Type(ir::Type::Int8), flag, {}, "earlier"));
      ir.store(ir::Type(ir::Type::Int8), flag, ir.constInt8(1), {});
   }
   ir::BlockId second = values::BasicBlock(codegen, "secondTuple").getId();
   ir::BlockId first = values::BasicBlock(codegen, "firstTuple").getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, earlier}), second, first);
   codegen.setInsertBlock(second);
   proxy::RuntimeException::CthrowScalarSubqueryNonScalarException::call(codegen);
   codegen.unreachable();
   codegen.setInsertBlock(first);
   ConsumerContext output = ConsumerContext::derive(consumerContext, false);
   output.leaveOperator();
}

}
