// The callback target's translator: bigint columns through consumeBigInt, every other through consumeJson.
#include "cts/codegen/querycompilation/CallbackExecutionTarget.hpp"

#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTargetTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/ResultProxies.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

// Emits, for each row that reaches the target, a fixed sequence of calls into the consumer: one
// per output column in output order, then one that closes the row.
class CallbackExecutionTargetTranslator final : public ExecutionTargetTranslator {
   public:
   CallbackExecutionTargetTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                     const algebra::IUSet& requiredIUs, ResultConsumer* consumer)
      : ExecutionTargetTranslator(op, context, pipeline, requiredIUs), consumer(consumer) {}

   // Runs while code is generated, not per row. For a bigint and a nullable string column, the row
   // (7, NULL) makes the emitted code call consumeBigInt with 7 and false, consumeJson with the
   // null flag true, then consumeTuple.
   void consume(ConsumerContext& consumerContext) override {
      std::vector<SqlValue> values = evaluateOutputs(consumerContext);
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      // The consumer's address becomes a constant in the generated code, so that code stays bound
      // to this one object.
      values::RawValue target{&codegen, ir.constPtr(consumer, "resultConsumer")};
      for (const SqlValue& value : values) {
         // A value without an indicator is never NULL; the call still needs a flag, so it gets a
         // constant false.
         values::RawValue null{&codegen, value.nullIndicator.value != ir::IRValue::None ? value.nullIndicator.value : ir.constInt1(false)};
         if (value.type.getTag() == TypeTag::BigInt) {
            proxy::ResultConsumer::CconsumeBigInt::call(target, value.data, null);
         } else if (value.type.getBasicType() == BasicType::Varlen) {
            proxy::ResultConsumer::CconsumeJson::call(target, value.data, null);
         } else {
            // Raised during code generation, so an unsupported column type fails the query even if
            // it would return no rows.
            throw RuntimeException(makeSqlstate("0A000"),
                                   LocalizedString("norda/cts/codegen/querycompilation/ExecutionTarget",
                                                   "A callback result column must be of type bigint or have a string value."));
         }
      }
      proxy::ResultConsumer::CconsumeTuple::call(target);
   }

   private:
   ResultConsumer* consumer;
};

}

std::unique_ptr<OperatorTranslator> CallbackExecutionTarget::createTranslator(const algebra::Operator& op, CompilationContext& context,
                                                                              Pipeline& pipeline, const algebra::IUSet& requiredIUs) {
   // A row is spread over several calls on one shared consumer; parallel workers would interleave
   // the columns of different rows.
   pipeline.setParallelismMode(0);
   return std::make_unique<CallbackExecutionTargetTranslator>(op, context, pipeline, requiredIUs, consumer);
}

}
