// The wire protocol's execution target and its row translator: per worker a query message buffer whose
// scratch buffers receive the values from the types' output functions, one DataRow per tuple, and the
// workers' row counts summed once the result pipeline is done.
#include "tools/nordad/LibpqTarget.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/typelogic/ResultValueOutput.hpp"
#include "cts/codegen/builder/QueryRuntimeProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/DeferredError.hpp"
#include "cts/codegen/querycompilation/ExecutionTargetTranslator.hpp"
#include "cts/codegen/querycompilation/InitialState.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ResultProxies.hpp"
#include "cts/codegen/querycompilation/WorkerStateLoop.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/session/Session.hpp"
#include "tools/nordad/LibpqExecutionInputInfo.hpp"
#include "tools/nordad/LibpqProxies.hpp"

#include <cstddef>
#include <sstream>

namespace server {

namespace {

namespace cg = norda::codegen;
namespace ir = norda::codegen::ir;
using Format = cg::TypeLogic::OutputFormat;
using MemberId = cg::QueryStateLayout::MemberId;

// Generates the code that turns the tuples of the result pipeline into DataRow messages. The query
// state holds the connection's write buffer, the format codes and the total row count; a worker's
// state holds a message buffer and its own count. For a tuple, consume raises the count, lets the
// output functions fill a pointer pair per column through serverOutput, and passes the pairs to
// sendTuple. endPipeline then adds up the counts and flushes the buffers, and tearDownThreadState
// destroys them.
constexpr const char* modulePath = "tools/nordad/Query";

// Generated code reads these fields at their offsets. The structs are not standard-layout (virtual
// functions), where offsetof is conditionally supported; the compiler supports it for single inheritance.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr uint64_t writeBufferOffset = offsetof(LibpqExecutionInputInfo, writeBuffer);
// May load as null at run time, which selects the default format for all columns.
constexpr uint64_t resultFormatCodesOffset = offsetof(LibpqExecutionInputInfo, resultFormatCodes);
constexpr uint64_t stringAllocatorOffset = offsetof(norda::QueryResources, stringAllocator);
#pragma GCC diagnostic pop
// These three are 0, 8 and 16, as the assertion beside the proxy's class type requires. consume
// writes the fields through them, and serverOutput reads them back as an ordinary struct.
constexpr uint64_t outOffset = offsetof(LibpqRuntime::OutputDescription, out);
constexpr uint64_t dataOffset = offsetof(LibpqRuntime::OutputDescription, data);
constexpr uint64_t slotOffset = offsetof(LibpqRuntime::OutputDescription, slot);

// The methods run while the query is compiled and emit code; the loads, stores and proxy calls in
// them take effect when the query runs. The pipeline hooks compare the current pipeline with the
// translator's own and emit nothing for another one, which has no message buffer.
class LibpqTargetTranslator final : public cg::ExecutionTargetTranslator {
   public:
   // Declares its two query state members at construction, while the count member comes from the
   // target, which needs it as well to report the offset.
   LibpqTargetTranslator(const norda::algebra::Operator& op, cg::CompilationContext& context, cg::Pipeline& pipeline,
                         const norda::algebra::IUSet& requiredIUs, MemberId resultTupleCountMember)
      : ExecutionTargetTranslator(op, context, pipeline, requiredIUs), resultTupleCountMember(resultTupleCountMember),
        writeBufferMember(context.getQueryState().declareMember("writeBuffer", ir::Type::Ptr)),
        resultFormatCodesMember(context.getQueryState().declareMember("resultFormatCodes", ir::Type::Ptr)),
        // The setting of the compiling session is built into the code.
        defaultFormatCode(norda::Session::getCurrent().getDefaultResultFormatCode()) {}

   // Copies what the pipeline needs out of the execution input, so that worker code reaches it
   // through the query state. The offsets are those of LibpqExecutionInputInfo, so the code must
   // be run with an input of exactly that type.
   void initializeQueryState(cg::InitialState& initialState) override {
      const cg::QueryStateLayout& state = context.getQueryState();
      ir::IRValue input = initialState.getExecutionInfo();
      state.emitStore(cg::values::RawValue{&context.getCodeGen(), getQueryStatePointer()}, writeBufferMember, cg::values::RawValue{&context.getCodeGen(), loadPointer(input, writeBufferOffset, "writeBuffer")});
      state.emitStore(cg::values::RawValue{&context.getCodeGen(), getQueryStatePointer()}, resultTupleCountMember, cg::values::Int64::constant(context.getCodeGen(), 0));
      state.emitStore(cg::values::RawValue{&context.getCodeGen(), getQueryStatePointer()}, resultFormatCodesMember, cg::values::RawValue{&context.getCodeGen(), loadPointer(input, resultFormatCodesOffset, "resultFormatCodes")});
   }

   void beginPipeline(cg::PipelineContext& pipelineContext) override {
      if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
      cg::proxy::QueryRuntime::CsetLastPipelineReached::call(getCodeGen());
   }

   // Members are declared per worker: rows are formatted and counted without sharing a buffer or a
   // counter between threads. The ids set here are used by the later hooks and by consume, so this
   // must run before them.
   void declareThreadState(cg::PipelineContext& pipelineContext) override {
      if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
      cg::QueryStateLayout& layout = pipelineContext.getThreadStateLayout();
      messageBufferMember = layout.declareObject("messageBuffer", sizeof(WriteBuffer::QueryMessageBuffer),
                                                 alignof(WriteBuffer::QueryMessageBuffer));
      tupleCountMember = layout.declareMember("tupleCount", ir::Type::Int64);
   }

   void initializeThreadState(cg::PipelineContext& pipelineContext) override {
      if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
      ir::IRCodegen& builder = context.getIRBuilder();
      // The column count sizes the scratch buffers, one per result column. It must match the slots
      // that consume stores, because serverOutput indexes the scratch buffers with the slot and
      // does not check it.
      proxy::QueryMessageBuffer::Cinit::call(value(pipelineContext.getStateFieldPtr(messageBufferMember)),
                                             value(context.getQueryState().emitLoad(cg::values::RawValue{&context.getCodeGen(), getQueryStatePointer()}, writeBufferMember).value),
                                             value(builder.constInt32(columnCount())));
      builder.store(ir::Type(ir::Type::Int64), pipelineContext.getStateFieldPtr(tupleCountMember), builder.constInt64(0), {});
   }

   // Emits the work for one tuple. The code for all columns is laid out in a row, without a loop
   // at run time, because types and null handling differ from column to column.
   void consume(cg::ConsumerContext& consumerContext) override {
      ir::IRCodegen& builder = context.getIRBuilder();
      cg::PipelineContext& pipelineContext = pipeline.getActiveContext();
      ir::IRValue countPointer = pipelineContext.getStateFieldPtr(tupleCountMember);
      // Counted before the check below, so a statement that returns no rows still reports how many
      // tuples reached the target.
      builder.store(ir::Type(ir::Type::Int64), countPointer,
                    builder.add(builder.load(ir::Type(ir::Type::Int64), countPointer, {}, "tupleCount"), builder.constInt64(1)), {});
      if (!getPlanRoot().getProducesRows()) return;

      std::vector<cg::SqlValue> values = evaluateOutputs(consumerContext);
      const uint32_t count = columnCount();
      // Begin and end of each column's bytes; the pointers of a NULL are both null.
      cg::CodeGen::StackSlot valueSlots = getCodeGen().acquireStackArray<int8_t*>(2 * count, "values", 0);
      // The array holds 2 * count pointers, and the description beside it tells serverOutput where
      // to put them. Both are reused for the columns of a tuple; the buffer and array pointers are
      // set once, the slot before each value.
      ir::IRValue valueArray = valueSlots.get().value;
      ir::IRValue description =
         getCodeGen().createArrayAlloca(ir::Type(ir::Type::Int8), sizeof(LibpqRuntime::OutputDescription), "outputDescription", 8).value;
      ir::IRValue messageBuffer = pipelineContext.getStateFieldPtr(messageBufferMember);
      builder.store(ir::Type(ir::Type::Ptr), at(description, outOffset), messageBuffer, {});
      builder.store(ir::Type(ir::Type::Ptr), at(description, dataOffset), valueArray, {});

      cg::ResultValueOutput output;
      output.codeGen = &getCodeGen();
      // Loaded at run time, since clients may run the same code with different format codes. The
      // default format, in contrast, is a constant of the compiled code.
      output.formatCodes = value(context.getQueryState().emitLoad(cg::values::RawValue{&context.getCodeGen(), getQueryStatePointer()}, resultFormatCodesMember).value);
      output.defaultFormat = defaultFormatCode;
      output.stringAllocator = value(at(getQueryResources(), stringAllocatorOffset));
      output.outputCallback = value(builder.constPtr(proxy::LibpqRuntime::CserverOutput::binding().address, "serverOutput"));

      for (uint32_t i = 0; i < count; ++i) {
         const cg::SqlValue& column = values[i];
         // A pair takes 16 bytes: column 2 has its begin pointer at byte 32 and its end pointer at
         // byte 40. serverOutput finds the same place as data + 2 * 2 pointers of 8 bytes.
         ir::IRValue begin = at(valueArray, 16 * uint64_t{i});
         ir::IRValue end = at(valueArray, 16 * uint64_t{i} + 8);
         auto sendNull = [&] {
            ir::IRValue none = builder.constPtr(nullptr);
            builder.store(ir::Type(ir::Type::Ptr), begin, none, {});
            builder.store(ir::Type(ir::Type::Ptr), end, none, {});
         };
         // The only values of the unknown type are untyped NULLs (NULL AS name in a select list): they go out as NULL.
         if (column.type.getTag() == norda::TypeTag::Unknown) {
            sendNull();
            continue;
         }
         auto send = [&] {
            // The slot has to be stored before the output function runs, because the callback
            // learns from it alone which scratch buffer and which pair to use.
            builder.store(ir::Type(ir::Type::Int32), at(description, slotOffset), builder.constInt32(i), {});
            output.columnIndex = i;
            output.emitMissingOutput = [&](Format format) { emitMissingOutput(column, format); };
            output.emit(value(description), column);
         };
         // A column without a null indicator cannot be NULL, so no branch is emitted for it.
         if (column.nullIndicator.value == ir::IRValue::None) {
            send();
            continue;
         }
         // Both branches write the column's pair. Without the stores for NULL, the pair would keep
         // whatever the stack held, perhaps the pointers of the previous tuple.
         cg::IfBuilder isNull(column.nullIndicator, "Null");
         sendNull();
         isNull.elseBranch();
         send();
      }
      // The pairs point into scratch buffers that the next tuple overwrites, so the row has to be
      // appended before the code moves on to it.
      proxy::LibpqRuntime::CsendTuple::call(value(messageBuffer), value(valueArray), value(builder.constInt32(count)));
   }

   // Emits a loop over the worker states that adds each tupleCount to the query's total and
   // flushes the message buffer. Counts of 3, 0 and 5 give a resultTupleCount of 8.
   void endPipeline(cg::PipelineContext& pipelineContext) override {
      if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
      ir::IRCodegen& builder = context.getIRBuilder();
      // The address lies in the query state and is the same for all workers, so it is computed
      // once, outside the loop.
      ir::IRValue total = context.getQueryState().emitMemberPointer(cg::values::RawValue{&context.getCodeGen(), getQueryStatePointer()}, resultTupleCountMember).value;
      cg::WorkerStateLoop loop(pipelineContext);
      ir::IRValue count = builder.load(ir::Type(ir::Type::Int64), pipelineContext.getStateFieldPtr(tupleCountMember), {}, "tupleCount");
      // Serial: no worker runs any more.
      builder.store(ir::Type(ir::Type::Int64), total,
                    builder.add(builder.load(ir::Type(ir::Type::Int64), total, {}, "resultTupleCount"), count), {});
      // Rows may still sit in a worker's buffer at this point; they have to go out before
      // tearDownThreadState destroys it.
      proxy::QueryMessageBuffer::CfinalFlushQueryEnd::call(value(pipelineContext.getStateFieldPtr(messageBufferMember)));
      loop.close();
   }

   void tearDownThreadState(cg::PipelineContext& pipelineContext) override {
      if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
      proxy::QueryMessageBuffer::Cdestroy::call(value(pipelineContext.getStateFieldPtr(messageBufferMember)));
   }

   private:
   cg::values::RawValue value(ir::IRValue v) { return {&getCodeGen(), v}; }

   // The number of output names stands for the number of columns throughout. consume indexes the
   // evaluated outputs with it, so there must be at least one value per name.
   uint32_t columnCount() const { return static_cast<uint32_t>(getPlanRoot().getOutputNames().size()); }

   // The element type is Int8, so the offset counts bytes and not elements.
   ir::IRValue at(ir::IRValue base, uint64_t offset) {
      ir::IRCodegen& builder = context.getIRBuilder();
      const ir::IRValue index = builder.constInt64(offset);
      return builder.gep(ir::Type(ir::Type::Int8), base, {&index, 1});
   }

   ir::IRValue loadPointer(ir::IRValue base, uint64_t offset, std::string_view name) {
      return context.getIRBuilder().load(ir::Type(ir::Type::Ptr), at(base, offset), {}, name);
   }

   // A format the type has no output function for fails when a value that is not NULL reaches it in that
   // format: a column that only ever holds NULL (a statistics column of an unsendable type) can be sent.
   void emitMissingOutput(const cg::SqlValue& column, Format format) {
      ir::IRCodegen& builder = context.getIRBuilder();
      // The type name and the message are put together at compile time, so the generated code just
      // has to raise a finished error.
      std::ostringstream typeName;
      column.type.format(typeName, false, false);
      static constexpr const char* formatNames[] = {"text", "PostgreSQL binary", "Norda binary"};
      norda::RuntimeException error(norda::makeSqlstate("0A000"),
         norda::LocalizedString(modulePath, "Values of type {0} cannot be sent in the {1} result format yet.", typeName.str(),
            static_cast<unsigned>(format) < 3 ? formatNames[static_cast<unsigned>(format)] : "unknown"));
      // The address built into the code is that of the object deferError returns. The local error
      // is gone when this function ends, long before the code runs.
      cg::proxy::DeferredError::Craise::call(value(builder.constPtr(&context.deferError(error), "deferredError")));
   }

   MemberId resultTupleCountMember;
   MemberId writeBufferMember;
   MemberId resultFormatCodesMember;
   // Holds no valid id until declareThreadState has run.
   MemberId messageBufferMember = 0;
   MemberId tupleCountMember = 0;
   uint16_t defaultFormatCode;
};

}

// Must come before getResultCountOffset and createTranslator: the first looks the member up, and
// the second hands its id to the translator by value.
void LibpqTarget::declareQueryState(cg::CompilationContext& context) {
   QueryExecutionTarget::declareQueryState(context);
   resultTupleCountMember = context.getQueryState().declareMember("resultTupleCount", ir::Type::Int64);
}

// Lets the caller read the row total straight from the query state. The value is complete once the
// code of endPipeline has run; before that it is 0 or a partial sum.
uint32_t LibpqTarget::getResultCountOffset(cg::CompilationContext& context) {
   return context.getQueryState().getOffset(resultTupleCountMember);
}

std::unique_ptr<cg::OperatorTranslator> LibpqTarget::createTranslator(const norda::algebra::Operator& op, cg::CompilationContext& context,
                                                                       cg::Pipeline& pipeline, const norda::algebra::IUSet& requiredIUs) {
   return std::make_unique<LibpqTargetTranslator>(op, context, pipeline, requiredIUs, resultTupleCountMember);
}

}
