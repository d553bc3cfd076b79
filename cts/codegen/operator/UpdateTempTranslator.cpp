// The code of updates of script table variables: the entries of the rows to change, and the walk that writes
// their new values into the variable's rows, strings copied out of the entries' memory.
#include "cts/codegen/operator/UpdateTempTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ScriptTableId.hpp"
#include "cts/algebra/operator/Update.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/proxy/UpdateProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/TemporaryTables.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

const algebra::Update& updateOf(const algebra::Operator& op) { return static_cast<const algebra::Update&>(op); }

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// The variable's description in the registry, with the column types its declaration gives.
const TemporaryTable& tableOf(CompilationContext& context, const algebra::Update& update) {
   // The registry is keyed by the script variable, not by the relation id, so the id is mapped
   // first. drivePipeline maps the id the same way to reach the rows; both lookups have to agree,
   // or the column layout of one variable would be applied to the rows of another.
   return context.getTarget().getTemporaryTables().getTable(algebra::scriptTableVariable(update.getRelationId().id));
}

}

// The initialisers build on one another: the payload takes its column types from the table
// description, and the layout takes its types from the payload. Members are initialised in the
// order the class declares them, so table, payload and payloadLayout must keep that order there.
UpdateTempTranslator::UpdateTempTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                           const algebra::IUSet& requiredIUs)
   : StatefulOperatorTranslator(proxy::Update::getType(), "update", op, context, pipeline, requiredIUs), inputPipeline(context.createPipeline(0)),
     table(tableOf(context, updateOf(op))), payload(updateOf(op), table.getColumnTypes(), this->requiredIUs),
     payloadLayout(payload.getTypes()) {
   // The translator takes part in two pipelines: in the input pipeline it is the last step and
   // receives tuples in consume, and in its own pipeline it is the source and produces rows in
   // drivePipeline.
   inputPipeline.addTranslator(*this);
   // One worker writes the rows, in index order.
   pipeline.setDriver(*this, 0);
   // The input has to deliver what the new values and the passed-on values read, and also what the
   // row index expression reads. Without the second part consume could not evaluate the index.
   algebra::IUSet inputs = payload.getInputs();
   update().getTid()->collectInputs(inputs);
   context.createOperatorTranslator(*update().getInput(), inputPipeline, inputs);
   // The rows change in the own pipeline, which a scan of the table elsewhere in the statement is ordered against.
   pipeline.registerTableWrite(update().getRelationId().id);
   for (const auto& description : update().getValues()) context.getExpressionTranslator(*description.value);
}

const algebra::Update& UpdateTempTranslator::update() const { return updateOf(op); }

void UpdateTempTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // No catalog: the variable keeps no null counts.
   proxy::Update::Cinit::call(raw(codegen, getState()), raw(codegen, getQueryResources()), raw(codegen, getTransaction()),
                              raw(codegen, ir.constPtr(nullptr)), raw(codegen, ir.constInt32(static_cast<int32_t>(update().getRelationId().id))));
}

void UpdateTempTranslator::tearDownQueryState() { proxy::Update::Cdestroy::call(raw(getCodeGen(), getState())); }

void UpdateTempTranslator::beginPipeline(PipelineContext& pipelineContext) {
   // The check keeps the reset to the input pipeline. At the start of the own pipeline the same
   // call would drop the entries the walk is about to read.
   if (&pipelineContext.getCurrentPipeline() == &inputPipeline) proxy::Update::Creset::call(raw(getCodeGen(), getState()));
}

// The walk may start once the input pipeline has ended. This way the input is read in full before
// the first row changes, so a new value cannot influence which rows are found, and the sort covers
// the complete set of entries.
void UpdateTempTranslator::declarePipelineDependencies() { pipeline.addDependency(inputPipeline); }

void UpdateTempTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ConsumerContext child = ConsumerContext::derive(consumerContext, false);
   // The index and the payload are both evaluated against the input tuple, before anything is
   // written. An assignment that reads another assigned column therefore sees that column's old
   // value.
   SqlValue index = evaluateExpression(context, child, *update().getTid());
   std::vector<SqlValue> values = payload.evaluate(context, child);
   // The size is computed by generated code per tuple, because strings make payloads differ in
   // length. The store call gets the row index and this size and returns the address the payload
   // is then written to.
   values::RawValue size = raw(codegen, payloadLayout.emitSize(codegen, values));
   values::RawValue target = proxy::Update::Cstore::call(raw(codegen, getState()), index.data, size);
   payloadLayout.store(codegen, target.value, values);
}

void UpdateTempTranslator::drivePipeline(PipelineContext& pipelineContext) {
   pipeline.launchSerial(pipelineContext, [&](ConsumerContext& consumerContext, std::span<const ir::IRValue>) {
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      values::RawValue state = raw(codegen, getState());
      // Sorting comes before begin and end are fetched, so that the walk below runs over the
      // pointers in index order.
      proxy::Update::Csort::call(state);
      // The range consists of pointers to entries, not of the entries themselves. The entries
      // differ in size, so the walk steps from pointer to pointer and follows each one.
      ir::IRValue begin = proxy::Update::Cbegin::call(state).value;
      ir::IRValue end = proxy::Update::Cend::call(state).value;
      const ir::IRValue rows = context.getTarget().getTemporaryTables().accessTable(context, algebra::scriptTableVariable(update().getRelationId().id));
      ir::BlockId entry = codegen.getCurrentBlock();
      ir::BlockId loop = values::BasicBlock(codegen, "loopptrs").getId();
      ir::BlockId done = values::BasicBlock(codegen, "loopDoneptrs").getId();
      // The loop tests its condition at the bottom, so an empty range has to be caught here. With
      // no entries begin equals end, and entering the loop would load a pointer that does not
      // exist.
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.neq(ir.ptr2int(begin), ir.ptr2int(end))}), loop, done);
      codegen.setInsertBlock(loop);
      ir::IRValue reader = codegen.createPhi(ir::Type(ir::Type::Ptr), 2, "reader").value;
      // The first incoming value is begin, from the block that made the emptiness test. The second
      // is filled in after the body has been generated, when its last block is known.
      codegen.setPhiIncoming({&codegen, reader}, 0, {&codegen, begin}, entry);
      const ir::IRValue one = ir.constInt64(1);
      {
         ConsumerContext changed = ConsumerContext::derive(consumerContext, false);
         // An entry starts with its 8-byte row index and the payload follows directly. The index
         // is loaded from offset 0, and the step of one Int64 below gives the payload's address at
         // offset 8.
         ir::IRValue stored = values::Ptr<values::Ptr<values::UInt8>>(&codegen, reader).load("entry").value;
         ir::IRValue index = ir.load(ir::Type::Int64, stored, {}, "tid");
         std::vector<SqlValue> values = payloadLayout.load(codegen, ir.gep(ir::Type(ir::Type::Int64), stored, {&one, 1}, "payload"));
         // The variable's row: the entries' memory goes with the next run, so strings are copied as they are stored.
         const ir::IRValue target = table.rowPointer(codegen, rows, index);
         const auto& descriptions = update().getValues();
         // The payload begins with the new values in the order of the descriptions, and the
         // passed-on values follow. With two assignments and three passed-on values, values 0 and
         // 1 are stored into the row and values 2 to 4 are merely bound for the operators above.
         for (size_t i = 0; i < descriptions.size(); ++i) table.storeColumn(codegen, target, descriptions[i].attribute, values[i]);
         payload.bind(changed, values);
         changed.leaveOperator();
      }
      // The back edge is appended to the block where the operators above stopped generating. If
      // they had already ended it, the loop could not be closed, so compilation stops here.
      if (codegen.isBlockTerminated()) RuntimeException::throwAssertionFailed("the consumer of a row change ended its block");
      ir::IRValue next = ir.gep(ir::Type(ir::Type::Ptr), reader, {&one, 1}, "next");
      // The operators above may have added blocks of their own, so the back edge comes from the
      // current block and not necessarily from the one named loop. The phi must name its actual
      // predecessor.
      codegen.setPhiIncoming({&codegen, reader}, 1, {&codegen, next}, codegen.getCurrentBlock());
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.neq(ir.ptr2int(next), ir.ptr2int(end))}), loop, done);
      codegen.setInsertBlock(done);
   });
}

}
