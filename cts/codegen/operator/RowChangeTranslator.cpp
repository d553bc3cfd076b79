// The two pipelines of row changes: the entries collected from the input, their run-time state and
// the walk over them in tuple-id order that hands each row to the derived translator's change.
#include "cts/codegen/operator/RowChangeTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/proxy/InsertProxy.hpp"
#include "cts/codegen/proxy/UpdateProxy.hpp"
#include "cts/codegen/partition/TupleIds.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/relation/Relation.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/database/Database.hpp"

namespace norda::codegen {

namespace {

// Generates the code that changes table rows in two steps. The input pipeline ends in consume,
// which evaluates the tuple id and, for an update, the payload and stores them in the run-time
// state. The output pipeline depends on it; there drivePipeline sorts the entries, loops over them
// and calls the derived class's changeRow with the row's partition. The bareTupleIds flag picks
// the Delete or the Update proxy throughout, so both steps must agree on the entry layout. Null
// counters live in the query state beside the entries and go to that state when the output
// pipeline ends.
constexpr const char* modulePath = "norda/cts/codegen/operator/RowChangeTranslator";

// A table id without a catalog takes the same error path as one whose relation code is not found,
// so the reference returned is bound to an existing object. It runs while the constructor
// initialises its members, hence the error comes before any pipeline is created for the operator.
Relation& relationCodeOf(const algebra::TableId& table) {
   Relation* relation = table.catalog ? Relation::find(*table.catalog, table.id) : nullptr;
   if (!relation)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Changes of a table without generated code are not supported."));
   return *relation;
}

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

}

// The state type handed to the base class follows the bareTupleIds parameter, because the member
// of that name is not yet set when the base is constructed. The derived constructor still has to
// call buildInput, which creates the payload layout and the input's translator.
RowChangeTranslator::RowChangeTranslator(const char* name, bool bareTupleIds, const algebra::Operator& op, const algebra::TableId& table,
                                         const algebra::Expression& tid, CompilationContext& context, Pipeline& pipeline,
                                         const algebra::IUSet& requiredIUs)
   : StatefulOperatorTranslator(bareTupleIds ? proxy::Delete::getType() : proxy::Update::getType(), name, op, context, pipeline, requiredIUs),
     relation(relationCodeOf(table)), inputPipeline(context.createPipeline(0)), tid(tid), bareTupleIds(bareTupleIds) {
   // The translator belongs to both pipelines: it ends the input pipeline as its consumer and
   // drives the other. That is why beginPipeline and endPipeline first compare the current
   // pipeline.
   inputPipeline.addTranslator(*this);
   // One worker applies the changes, in tuple-id order.
   pipeline.setDriver(*this, 0);
}

// The payload types fix the layout that consume writes and drivePipeline reads back, so
// evaluatePayload must return its values in this same order and number.
void RowChangeTranslator::buildInput(const algebra::Operator& input, std::vector<Type> payloadTypes, const algebra::IUSet& payloadInputs) {
   if (bareTupleIds && !payloadTypes.empty()) RuntimeException::throwAssertionFailed("bare tuple ids with a payload");
   if (!bareTupleIds) payloadLayout = std::make_unique<CompactStorageLayout>(payloadTypes);
   // The tuple id's own inputs are added to those of the payload; without them consume could not
   // evaluate tid from the input's tuples.
   algebra::IUSet inputIUs = payloadInputs;
   tid.collectInputs(inputIUs);
   context.createOperatorTranslator(input, inputPipeline, inputIUs);
   // After the input's reads of the table: they run before the change, later reads after it.
   pipeline.registerTableWrite(relation.getRelationId());
}

// The id names a member of the query state, and its position in nullCounters ties it to a column.
// A derived class must therefore add the column to countedColumns at the same position.
uint32_t RowChangeTranslator::declareNullCounter() {
   uint32_t id = context.getQueryState().declareMember("nullColumnSlot", ir::Type::Int64);
   nullCounters.push_back(id);
   return id;
}

// The catalog's address and the relation id are put into the generated code as constants, so that
// code is valid just as long as this catalog object lives.
void RowChangeTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   values::RawValue state = raw(codegen, getState()), resources = raw(codegen, getQueryResources()), transaction = raw(codegen, getTransaction());
   values::RawValue catalog = raw(codegen, ir.constPtr(&relation.getDatabaseObject().getCatalog(), "schema"));
   values::RawValue table = raw(codegen, ir.constInt32(static_cast<int32_t>(relation.getRelationId())));
   if (bareTupleIds)
      proxy::Delete::Cinit::call(state, resources, transaction, catalog, table);
   else
      proxy::Update::Cinit::call(state, resources, transaction, catalog, table);
   for (uint32_t counter : nullCounters) context.getQueryState().emitStore(values::RawValue{&codegen, getQueryStatePointer()}, counter, values::Int64::constant(codegen, 0));
}

void RowChangeTranslator::tearDownQueryState() {
   values::RawValue state = raw(getCodeGen(), getState());
   if (bareTupleIds)
      proxy::Delete::Cdestroy::call(state);
   else
      proxy::Update::Cdestroy::call(state);
}

// Runs its code for the input pipeline alone. A reset at the start of the output pipeline would
// throw away the entries just collected.
void RowChangeTranslator::beginPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() != &inputPipeline) return;
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   values::RawValue state = raw(codegen, getState());
   if (bareTupleIds)
      proxy::Delete::Creset::call(state);
   else
      proxy::Update::Creset::call(state);
   // Since the output pipeline waits for the input pipeline, this preparation has happened before
   // the first changeRow.
   proxy::TransactionWrites::CprepareUndoLogging::call(raw(codegen, getTransaction()), relation.getDatabase(codegen),
                                                       raw(codegen, ir.constInt32(static_cast<int32_t>(relation.getRelationId()))));
}

void RowChangeTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   values::RawValue state = raw(codegen, getState());
   // Counter i belongs to countedColumns[i]; that vector needs at least as many elements as there
   // are counters, or the read runs past its end.
   for (size_t i = 0; i < nullCounters.size(); ++i) {
      values::RawValue column = raw(codegen, ir.constInt32(static_cast<int32_t>(countedColumns[i])));
      values::RawValue delta = context.getQueryState().emitLoad(values::RawValue{&codegen, getQueryStatePointer()}, nullCounters[i]).getRawValue();
      if (bareTupleIds)
         proxy::Delete::CupdateNullCountRaw::call(state, column, delta);
      else
         proxy::Update::CupdateNullCountRaw::call(state, column, delta);
   }
}

void RowChangeTranslator::declarePipelineDependencies() { pipeline.addDependency(inputPipeline); }

// Code for one input tuple: the values are evaluated in a derived context and stored, and nothing
// is passed on to a next operator here. Output tuples arise later, in drivePipeline.
void RowChangeTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ConsumerContext child = ConsumerContext::derive(consumerContext, false);
   SqlValue tupleId = evaluateExpression(context, child, tid);
   values::RawValue state = raw(codegen, getState());
   if (bareTupleIds) {
      proxy::Delete::Cconsume::call(state, tupleId.data);
      return;
   }
   std::vector<SqlValue> payload = evaluatePayload(child);
   // The size is computed from this tuple's values, then the run-time state returns the address
   // for that many bytes, and the layout writes the payload there.
   values::RawValue size = raw(codegen, payloadLayout->emitSize(codegen, payload));
   values::RawValue target = proxy::Update::Cstore::call(state, tupleId.data, size);
   payloadLayout->store(codegen, target.value, payload);
}

// Emits a loop that tests its condition at the bottom: a check for no entries, the body with a phi
// for the read position, then a step and a branch back.
void RowChangeTranslator::drivePipeline(PipelineContext& pipelineContext) {
   pipeline.launchSerial(pipelineContext, [&](ConsumerContext& consumerContext, std::span<const ir::IRValue>) {
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      values::RawValue state = raw(codegen, getState());
      ir::IRValue begin, end;
      if (bareTupleIds) {
         // The bounds are fetched after the sort, so that they enclose the sorted entries.
         proxy::Delete::Csort::call(state);
         begin = proxy::Delete::Cbegin::call(state).value;
         end = proxy::Delete::Cend::call(state).value;
      } else {
         proxy::Update::Csort::call(state);
         begin = proxy::Update::Cbegin::call(state).value;
         end = proxy::Update::Cend::call(state).value;
      }
      ir::BlockId entry = codegen.getCurrentBlock();
      ir::BlockId loop = values::BasicBlock(codegen, "looptids").getId();
      ir::BlockId done = values::BasicBlock(codegen, "loopDonetids").getId();
      // With an empty input begin equals end, and the branch skips the loop. The body loads before
      // it tests, so without this check it would read at the end position.
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.neq(ir.ptr2int(begin), ir.ptr2int(end))}), loop, done);
      codegen.setInsertBlock(loop);
      // Two incoming edges: begin from the entry block, and next from wherever the body ends.
      ir::IRValue reader = codegen.createPhi(ir::Type(ir::Type::Ptr), 2, "reader").value;
      codegen.setPhiIncoming({&codegen, reader}, 0, {&codegen, begin}, entry);
      const ir::IRValue one = ir.constInt64(1);
      ir::IRValue next;
      {
         ConsumerContext row = ConsumerContext::derive(consumerContext, false);
         std::vector<SqlValue> payload;
         ir::IRValue tupleId;
         if (bareTupleIds) {
            // Bare entries lie next to one another as 64-bit ids, so the reader steps by 8 bytes.
            // For three entries starting at B the end is B+24; next becomes B+8, B+16 and B+24,
            // and the last one leaves the loop.
            tupleId = ir.load(ir::Type::Int64, reader, {}, "tid");
            next = ir.gep(ir::Type(ir::Type::Int64), reader, {&one, 1}, "next");
         } else {
            // For updates the reader walks an array of pointers. Each pointer leads to an entry
            // with the tuple id in its first 8 bytes and the payload right behind, so the payload
            // is loaded from offset 8.
            ir::IRValue stored = values::Ptr<values::Ptr<values::UInt8>>(&codegen, reader).load("entry").value;
            tupleId = ir.load(ir::Type::Int64, stored, {}, "tid");
            payload = payloadLayout->load(codegen, ir.gep(ir::Type(ir::Type::Int64), stored, {&one, 1}, "payload"));
            next = ir.gep(ir::Type(ir::Type::Ptr), reader, {&one, 1}, "next");
         }
         values::RawValue id = raw(codegen, tupleId);
         Database& database = relation.getDatabaseObject();
         // The partition is found anew for each row, since the partition number is encoded in the
         // tuple id.
         values::RawValue partitionNumber = decodeTupleId(codegen, database.getPartitionBits(), id).first;
         values::RawValue partition = relation.getPartition(codegen, relation.getDatabase(codegen), partitionNumber);
         changeRow(row, partition, id, payload);
         row.leaveOperator();
      }
      // The step and the branch back are still to be appended to the current block, which is
      // impossible once a terminator has closed it.
      if (codegen.isBlockTerminated()) RuntimeException::throwAssertionFailed("the consumer of a row change ended its block");
      // The changeRow call and the operators behind it may have opened new blocks, so the edge
      // must name the block that is current now; the loop's first block may not be the one that
      // branches back.
      codegen.setPhiIncoming({&codegen, reader}, 1, {&codegen, next}, codegen.getCurrentBlock());
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.neq(ir.ptr2int(next), ir.ptr2int(end))}), loop, done);
      codegen.setInsertBlock(done);
   });
}

}
