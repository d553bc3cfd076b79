// The code of debug prints: the header line in the pipeline's start code and one line per tuple, each written
// whole so that the lines of parallel workers never interleave.
#include "cts/codegen/operator/DebugPrintTranslator.hpp"

#include "cts/algebra/operator/DebugPrint.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/algebra/ConstantValue.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/DebugValuePrinting.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/ResultProxies.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"

#include <string>
#include <vector>

namespace norda::codegen {

namespace {

// Prints tuples as they stream by, without a pipeline or state of its own. The constructor
// requests the columns that the printed expressions need, beginPipeline emits the header, and
// consume emits code that builds a line in a string stream, prints it, frees the stream and hands
// the tuple on.
const bool registered = TranslationMapping::registerClass<DebugPrintTranslator>(algebra::OperatorKind::DebugPrint);

const algebra::DebugPrint& printOf(const algebra::Operator& op) { return static_cast<const algebra::DebugPrint&>(op); }

}

DebugPrintTranslator::DebugPrintTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                           const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   // Starts from what the operators above need and adds what the outputs read, as the tuple is
   // both printed and passed on.
   algebra::IUSet needed = requiredIUs;
   for (const auto& output : printOf(op).getOutput()) output->collectInputs(needed);
   context.createOperatorTranslator(*printOf(op).getInput(), pipeline, needed);
   for (const auto& output : printOf(op).getOutput()) context.getExpressionTranslator(*output);
}

void DebugPrintTranslator::beginPipeline(PipelineContext&) {
   // The header is assembled during code generation; the generated code merely prints the finished
   // constant. Names "a" and "b" give "a b".
   std::string header;
   for (const std::string& name : printOf(op).getOutputNames()) header += (header.empty() ? "" : " ") + name;
   CodeGen& codegen = getCodeGen();
   // The text is copied because the local string ends with this method.
   const SqlValue text = emitConstant(codegen, norda::SqlValue::fromStringCopy(header, Type(TypeTag::Varchar, false)));
   proxy::DebugStringStream::CprintLine::call(text.data);
}

void DebugPrintTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   // Evaluated before the stream exists: nothing between its creation and its release raises.
   std::vector<SqlValue> values;
   for (const auto& output : printOf(op).getOutput()) values.push_back(evaluateExpression(context, consumerContext, *output));
   using Stream = proxy::DebugStringStream;
   values::RawValue stream = Stream::Ccreate::call(codegen);
   for (size_t i = 0; i < values.size(); ++i) {
      // Separators go before every value but the first, so no line ends in a blank.
      if (i > 0) Stream::CprintSpaceSs::call(stream);
      emitDebugPrintValue(codegen, stream, values[i]);
   }
   Stream::CprintNlSs::call(stream);
   Stream::Cprint::call(stream);
   Stream::Cdestroy::call(stream);
   consumerContext.leaveOperator();
}

}
