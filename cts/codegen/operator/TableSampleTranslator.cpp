// The code of TABLESAMPLE reads: the launch of the run-time sampling over the table's partitions and the range
// code that draws row numbers, tests their visibility and binds the sampled rows' columns.
#include "cts/codegen/operator/TableSampleTranslator.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/TableSample.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/QueryRuntimeProxy.hpp"
#include "cts/codegen/proxy/SamplingProxy.hpp"
#include "cts/codegen/proxy/TransactionVersionProxy.hpp"
#include "cts/codegen/operator/TableRowValues.hpp"
#include "cts/codegen/partition/Partition.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "cts/codegen/relation/Relation.hpp"
#include "cts/codegen/tablecode/CompiledTableCode.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/sampling/Sampling.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda::codegen {

namespace {

// Compiles a sampling source in two halves: drivePipeline emits the call that starts the sampler
// with the sample size, table size and seed, and emitRange emits the callback that handles one
// range of rows. The constructor settles beforehand which columns and system columns are wanted,
// and emitRange relies on those choices. Row numbers travel through a buffer in the thread state,
// so declareThreadState has to run before emitRange asks for its address. From there a generated
// loop loads one number at a time, skips invisible rows and hands the others to the consumers.
constexpr const char* modulePath = "norda/cts/codegen/operator/TableSampleTranslator";

const bool registered = TranslationMapping::registerClass<TableSampleTranslator>(algebra::OperatorKind::TableSample);

// Above this many estimated rows the sample asks for a parallel pipeline.
constexpr double parallelSampleRows = 100000.0;
// The most row numbers the run time asks one range for.
constexpr uint64_t rangeBatch = 1024;

}

TableSampleTranslator::TableSampleTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                             const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   const algebra::TableSample& table = sample();
   const Schema* schema = algebra::getSchema(table.getRelationId());
   if (!schema || table.getRelationId().id == algebra::noTableId) RuntimeException::throwAssertionFailed("a table sample without a table was compiled");
   {
      // The entry is held just for this block. The object id is copied out of it as a plain
      // number, which emitRange later turns into a constant of the generated code.
      auto entry = schema->getLocked<norda::Relation>(Transaction::requireCurrentTransaction(), table.getRelationId().id);
      tableOid = static_cast<uint32_t>(entry->oid);
      relation = CompiledTableCode::findRelation(*entry);
      if (!relation)
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Samples of tables without generated code are not supported."));
   }
   // The comparison is strict, so an estimate of exactly 100000 rows still gets mode 1. The choice
   // also decides whether emitRange adds a cancellation check after the rows.
   pipeline.setDriver(*this, table.estimateOutputCardinality() > parallelSampleRows ? Pipeline::parallelMode : 1);
   pipeline.registerTableRead(table.getRelationId().id);
   const auto& attributes = table.getAttributes();
   // The positions index the table's full attribute list, not the list of needed ones: with
   // attributes a, b, c of which a and c are required, this gives 0 and 2. An attribute without an
   // IU has nothing to bind and is left out.
   for (uint32_t i = 0; i < attributes.size(); ++i)
      if (attributes[i].iu && this->requiredIUs.contains(attributes[i].iu.get())) neededAttributes.push_back(i);
   // The null test comes first, and the flag carries its result: emitRange dereferences the tuple
   // id's IU on the strength of the flag alone. The two flags below follow the same pattern.
   producesTupleId = table.getTid() && this->requiredIUs.contains(table.getTid());
   producesTableOid = table.getTableOid() && this->requiredIUs.contains(table.getTableOid());
   producesTupleFlags = table.getTupleFlags() && this->requiredIUs.contains(table.getTupleFlags());
}

TableSampleTranslator::~TableSampleTranslator() = default;

const algebra::TableSample& TableSampleTranslator::sample() const { return static_cast<const algebra::TableSample&>(op); }

void TableSampleTranslator::consume(ConsumerContext&) { RuntimeException::throwAssertionFailed("a table sample was handed a tuple"); }

void TableSampleTranslator::declareThreadState(PipelineContext& pipelineContext) {
   // The buffer takes 1024 * 8 = 8192 bytes per thread. It belongs to the thread state so that
   // workers drawing at the same time do not overwrite each other's row numbers.
   sampleTidsMember = pipelineContext.getThreadStateLayout().declareObject("sampleTids", rangeBatch * sizeof(int64_t), alignof(int64_t));
}

void TableSampleTranslator::drivePipeline(PipelineContext& pipelineContext) {
   // Checked while generating, because the emitted code passes the buffer to the sampler without
   // its length. A batch of exactly 1024 still fits.
   if (Sampling::Sampler::internalBatchSize > rangeBatch) RuntimeException::throwAssertionFailed("a sampled range can yield more rows than its buffer holds");
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   const algebra::TableSample& table = sample();

   uint64_t tableSize = table.getTableCardinality();
   // The request is resolved against the table's cardinality and then capped by it: one that
   // resolves to 500 rows on a table of 200 gives 200.
   uint64_t sampleSize = std::min(table.getRequestedSampleSize().resolve(tableSize), tableSize);
   // A given seed is fixed in the generated code as a constant. Otherwise a call is emitted, so
   // the seed comes into being when the code runs, not when it is compiled.
   values::RawValue seed = table.getSeed() ? raw(builder.constInt64(*table.getSeed())) : proxy::Sample::CcreateRandomSeed::call(codegen);
   // The order must match the parameters of the run-time function. The schema goes in as a raw
   // address, which ties the generated code to this process and to the lifetime of that schema
   // object.
   std::vector<values::RawValue> arguments{raw(builder.constPtr(algebra::getSchema(table.getRelationId()), "schema")),
                                           raw(builder.constInt32(static_cast<int32_t>(table.getRelationId().id))),
                                           raw(builder.constInt64(static_cast<int64_t>(sampleSize))),
                                           raw(builder.constInt64(static_cast<int64_t>(tableSize))),
                                           seed,
                                           raw(builder.constInt8(static_cast<int8_t>(table.getSamplingMethod())))};
   // The lambda emits the body of the callback, and the callback signature fixes the number and
   // order of the parameters that emitRange picks out of the range by position.
   pipeline.launchWorker(
      pipelineContext, proxy::Sample::CtableSample::declareIn(codegen), std::move(arguments),
      [&](ConsumerContext& consumerContext, std::span<const ir::IRValue> range) { emitRange(pipelineContext, consumerContext, range); },
      proxy::Sample::CtableSample::getCallbackSignature());
}

void TableSampleTranslator::emitRange(PipelineContext& pipelineContext, ConsumerContext& consumerContext, std::span<const ir::IRValue> range) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   const algebra::TableSample& table = sample();
   // The range's parameters: partition, tuple-id prefix, first row, end row, rows to draw, sampler.
   values::RawValue partition = raw(range[0]);
   ir::IRValue prefix = range[1], begin = range[2], end = range[3], count = range[4];
   values::RawValue sampler = raw(range[5]);

   ir::IRValue buffer = pipelineContext.getStateFieldPtr(sampleTidsMember);
   // The sampler gets the size of the range and its first row as an offset: for rows 1000 to 3000
   // that is 2000 and 1000. The loop below is bounded by the number it returns, not by the number
   // asked for.
   values::RawValue drawn = proxy::Sampler::CsampleDirectRaw::call(sampler, raw(buffer), raw(count), raw(builder.sub(end, begin)), raw(begin));

   values::RawValue db = relation->getDatabase(codegen);
   ir::IRValue commitInfo = codegen.createAlloca(ir::Type(ir::Type::Int8).arrayOf(sizeof(CommitInfo)), "commitInfo", 8).value;
   // Fetched once ahead of the loop, so that the visibility tests of one range share the same
   // commit information instead of repeating the call per row.
   proxy::TransactionVersions::CgetCommitInfoByDatabaseOut::call(raw(getTransaction()), db, raw(commitInfo));
   Partition& layout = relation->getPartitionGenerator();

   // for (i = 0; i != drawn; ++i): the drawn row numbers in the order the sampler wrote them.
   ir::BlockId entry = codegen.getCurrentBlock();
   ir::BlockId loop = values::BasicBlock::inFunction(codegen, "forEachTid", function).getId();
   ir::BlockId body = values::BasicBlock::inFunction(codegen, "tid", function).getId();
   ir::BlockId next = values::BasicBlock::inFunction(codegen, "nextTid", function).getId();
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "rangeDone", function).getId();
   ir::IRValue zero = builder.constInt64(0);
   codegen.br(loop);
   codegen.setInsertBlock(loop);
   ir::IRValue index = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "index").value;
   // The first of the index's two incoming edges: it starts at 0 when coming from the block before
   // the loop. The second is added at the end, once the increment exists.
   codegen.setPhiIncoming({&codegen, index}, 0, {&codegen, zero}, entry);
   // The test stands before the body, so a range with nothing drawn goes straight to the end
   // without reading the buffer. Equality suffices because the index starts at 0 and grows by 1.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.eq(index, drawn.value)}), done, body);

   codegen.setInsertBlock(body);
   ir::IRValue row = builder.load(ir::Type(ir::Type::Int64), buffer, {&index, 1}, "row");
   {
      ScanAccess access(partition, layout, neededAttributes);
      // An invisible row branches to the next index from within this call. Column loads have to
      // come after it, so that they run just for rows that passed.
      TupleAccess tuple = layout.generateVisibleTupleAccess(codegen, partition, access, raw(row), raw(commitInfo), next);
      ConsumerContext rowContext(codegen, consumerContext.getExitBlock(), getPipeline(), consumerContext.getPosition());
      const auto& attributes = table.getAttributes();
      for (uint32_t column : neededAttributes)
         rowContext.setIUValue(*attributes[column].iu, typedFor(codegen, tuple.loadValue(codegen, column), *attributes[column].iu));
      // The prefix supplies the high bits and the row number the low ones: prefix 0x30000000000
      // and row 5 give 0x30000000005. This holds as long as the two share no bits.
      if (producesTupleId) rowContext.setIUValue(*table.getTid(), SqlValue{raw(builder.bitOr(row, prefix)), {}, table.getTid()->getType()});
      bindConstantSystemColumns(codegen, rowContext, producesTableOid ? table.getTableOid() : nullptr, tableOid,
                                producesTupleFlags ? table.getTupleFlags() : nullptr);
      rowContext.leaveOperator();
      // Parallel workers are stopped by the run time; a serial sample asks after every row it passed on.
      if (!pipeline.isParallel() && !codegen.isBlockTerminated())
         proxy::QueryRuntime::CcheckForCancelation::call(raw(getQueryResources()));
   }
   // Consumers may already have closed the block with a branch of their own, and a block can have
   // just one terminator. Rows passed on and rows found invisible meet in the next block.
   codegen.brIfOpen(next);
   codegen.setInsertBlock(next);
   ir::IRValue following = builder.add(index, builder.constInt64(1));
   // The edge must name the block that really branches back to the loop head, hence the current
   // block is asked for right before the branch.
   codegen.setPhiIncoming({&codegen, index}, 1, {&codegen, following}, codegen.getCurrentBlock());
   codegen.br(loop);
   codegen.setInsertBlock(done);
}

}
