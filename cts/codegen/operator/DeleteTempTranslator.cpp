// The code of deletes from script table variables: the indexes (and payloads) of the rows to delete, and the
// walk that removes them. A removal moves the variable's last row into the freed place, so the walk goes from
// the highest index down: the row that moves is never one still to be removed.
#include "cts/codegen/operator/DeleteTempTranslator.hpp"

#include "cts/algebra/operator/Delete.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/ScriptTableId.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/proxy/InsertProxy.hpp"
#include "cts/codegen/proxy/UpdateProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/TemporaryTables.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

// Splits the delete into two pipelines that share one runtime state. The input pipeline feeds
// consume, which only records rows, so the table is not changed while the input may still be
// reading it. The own pipeline depends on it, sorts the recorded entries and removes the rows one
// by one, passing each to the operators above. If those need column values, the state is an Update
// that keeps a record per row; otherwise it is a Delete that keeps bare indexes, and every call
// has to follow the same choice.
const algebra::Delete& deleteOf(const algebra::Operator& op) { return static_cast<const algebra::Delete&>(op); }

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// Fixes the set's order once; the layout, the stored values and the loaded values all go by the
// position in this vector.
std::vector<const algebra::IU*> payloadOf(const algebra::IUSet& requiredIUs) { return {requiredIUs.begin(), requiredIUs.end()}; }

std::vector<Type> typesOf(const std::vector<const algebra::IU*>& ius) {
   std::vector<Type> types;
   for (const algebra::IU* iu : ius) types.push_back(iu->getType());
   return types;
}

}

// The state type is chosen here from requiredIUs, and each later hasPayload() branch has to agree
// with it. The storage layout reads payloadIUs, so that member must be initialized first.
DeleteTempTranslator::DeleteTempTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                           const algebra::IUSet& requiredIUs)
   : StatefulOperatorTranslator(requiredIUs.empty() ? proxy::Delete::getType() : proxy::Update::getType(), "delete", op, context, pipeline,
                                requiredIUs),
     inputPipeline(context.createPipeline(0)), payloadIUs(payloadOf(this->requiredIUs)), storage(typesOf(payloadIUs)) {
   inputPipeline.addTranslator(*this);
   // The input has to deliver the payload and also whatever the row index expression reads.
   algebra::IUSet needed = this->requiredIUs;
   deletion().getTid()->collectInputs(needed);
   // One worker removes the rows.
   pipeline.setDriver(*this, 0);
   context.createOperatorTranslator(*deletion().getInput(), inputPipeline, needed);
   // The rows go in the own pipeline, which a scan of the table elsewhere in the statement is ordered against.
   pipeline.registerTableWrite(deletion().getRelationId().id);
}

const algebra::Delete& DeleteTempTranslator::deletion() const { return deleteOf(op); }

void DeleteTempTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // No catalog: the variable keeps no null counts.
   const values::RawValue state = raw(codegen, getState()), resources = raw(codegen, getQueryResources()),
                          transaction = raw(codegen, getTransaction()), catalog = raw(codegen, ir.constPtr(nullptr)),
                          table = raw(codegen, ir.constInt32(static_cast<int32_t>(deletion().getRelationId().id)));
   if (hasPayload())
      proxy::Update::Cinit::call(state, resources, transaction, catalog, table);
   else
      proxy::Delete::Cinit::call(state, resources, transaction, catalog, table);
}

// Destroys the state with the same proxy that initialized it.
void DeleteTempTranslator::tearDownQueryState() {
   const values::RawValue state = raw(getCodeGen(), getState());
   if (hasPayload())
      proxy::Update::Cdestroy::call(state);
   else
      proxy::Delete::Cdestroy::call(state);
}

void DeleteTempTranslator::beginPipeline(PipelineContext& pipelineContext) {
   // The hook also has to cope with the own pipeline. A reset there would hit the entries the
   // input pipeline has just collected.
   if (&pipelineContext.getCurrentPipeline() != &inputPipeline) return;
   const values::RawValue state = raw(getCodeGen(), getState());
   if (hasPayload())
      proxy::Update::Creset::call(state);
   else
      proxy::Delete::Creset::call(state);
}

// The walk needs the complete list, since sorting a partial one would not give the highest index
// first.
void DeleteTempTranslator::declarePipelineDependencies() { pipeline.addDependency(inputPipeline); }

void DeleteTempTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ConsumerContext child = ConsumerContext::derive(consumerContext, false);
   const SqlValue index = evaluateExpression(context, child, *deletion().getTid());
   const values::RawValue state = raw(codegen, getState());
   if (!hasPayload()) {
      proxy::Delete::Cconsume::call(state, index.data);
      return;
   }
   std::vector<SqlValue> values;
   for (const algebra::IU* iu : payloadIUs) {
      // A missing value is an error in the plan, so it is raised during code generation and not in
      // the generated code.
      const SqlValue* value = child.findIUValue(*iu);
      if (!value) RuntimeException::throwAssertionFailed("a value read above a delete has none");
      values.push_back(*value);
   }
   const values::RawValue size = raw(codegen, storage.emitSize(codegen, values));
   // Records the index and returns the address for the payload, whose size must be known
   // beforehand because it varies with the values.
   const values::RawValue target = proxy::Update::Cstore::call(state, index.data, size);
   storage.store(codegen, target.value, values);
}

void DeleteTempTranslator::drivePipeline(PipelineContext& pipelineContext) {
   pipeline.launchSerial(pipelineContext, [&](ConsumerContext& consumerContext, std::span<const ir::IRValue>) {
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const values::RawValue state = raw(codegen, getState());
      ir::IRValue begin, end;
      if (hasPayload()) {
         // Sorted before the bounds are read, as the walk relies on them delimiting the ordered
         // list.
         proxy::Update::Csort::call(state);
         begin = proxy::Update::Cbegin::call(state).value;
         end = proxy::Update::Cend::call(state).value;
      } else {
         proxy::Delete::Csort::call(state);
         begin = proxy::Delete::Cbegin::call(state).value;
         end = proxy::Delete::Cend::call(state).value;
      }
      // An entry is a row index, or the address of a record of the index and the payload.
      const ir::Type entryType(hasPayload() ? ir::Type::Ptr : ir::Type::Int64);
      const unsigned index = algebra::scriptTableVariable(deletion().getRelationId().id);
      TemporaryTables& tables = context.getTarget().getTemporaryTables();
      const TemporaryTable& table = tables.getTable(index);
      const ir::IRValue rows = tables.accessTable(context, index);
      // Taken after the table access, which may have opened blocks, so that the phi gets its true
      // predecessor.
      ir::BlockId entry = codegen.getCurrentBlock();
      ir::BlockId loop = values::BasicBlock(codegen, "looptids").getId();
      ir::BlockId done = values::BasicBlock(codegen, "loopDonetids").getId();
      const ir::IRValue one = ir.constInt64(1), minusOne = ir.constInt64(-1);
      // The end is exclusive, so the highest entry lies one before it. For an empty list this
      // address is computed but never read.
      const ir::IRValue last = ir.gep(entryType, end, {&minusOne, 1}, "last");
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.neq(ir.ptr2int(begin), ir.ptr2int(end))}), loop, done);
      codegen.setInsertBlock(loop);
      ir::IRValue reader = codegen.createPhi(ir::Type(ir::Type::Ptr), 2, "reader").value;
      codegen.setPhiIncoming({&codegen, reader}, 0, {&codegen, last}, entry);
      {
         ConsumerContext row = ConsumerContext::derive(consumerContext, false);
         ir::IRValue rowId;
         if (hasPayload()) {
            ir::IRValue stored = values::Ptr<values::Ptr<values::UInt8>>(&codegen, reader).load("entry").value;
            rowId = ir.load(ir::Type::Int64, stored, {}, "tid");
            // The index fills the first 64 bits of a record; the payload starts right behind it.
            std::vector<SqlValue> values = storage.load(codegen, ir.gep(ir::Type(ir::Type::Int64), stored, {&one, 1}, "payload"));
            for (size_t i = 0; i < payloadIUs.size(); ++i) row.setIUValue(*payloadIUs[i], values[i]);
         } else {
            rowId = ir.load(ir::Type::Int64, reader, {}, "tid");
         }
         // With five rows and indexes 1 and 4 to delete, 4 goes first, then row 3 moves into place
         // 1. Going upwards, row 4 would move into place 1 and escape its deletion. The values
         // passed on come from the record, so they outlive the removal.
         table.removeRow(codegen, rows, rowId);
         row.leaveOperator();
      }
      // A consumer that ended the block, say to stop early, would leave the remaining rows
      // undeleted, so this is refused during code generation.
      if (codegen.isBlockTerminated()) RuntimeException::throwAssertionFailed("the consumer of a row change ended its block");
      ir::BlockId more = values::BasicBlock(codegen, "nexttids").getId();
      // Compared before stepping back, so the entry at begin is still handled and the reader never
      // moves in front of it.
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.neq(ir.ptr2int(reader), ir.ptr2int(begin))}), more, done);
      codegen.setInsertBlock(more);
      // The block nexttids gives the second phi edge a predecessor of its own, whatever blocks the
      // consumer opened.
      codegen.setPhiIncoming({&codegen, reader}, 1, {&codegen, ir.gep(entryType, reader, {&minusOne, 1}, "previous")}, more);
      codegen.br(loop);
      codegen.setInsertBlock(done);
   });
}

}
