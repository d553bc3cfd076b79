// The code of stored-table scans: the restriction list, the worker over the table's partition and the
// per-row code that binds the IUs and tests the residual predicates.
#include "cts/codegen/operator/TableScanTranslator.hpp"

#include "cts/algebra/ScriptTableId.hpp"
#include "cts/codegen/operator/TableScanTempTranslator.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/Restriction.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/algebra/ConstantValue.hpp"
#include "cts/codegen/proxy/HashTableProxy.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/QueryRuntimeProxy.hpp"
#include "cts/codegen/proxy/TransactionVersionProxy.hpp"
#include "cts/codegen/builder/TruthTest.hpp"
#include "cts/codegen/builder/WorkRecordBufferProxy.hpp"
#include "cts/codegen/operator/HashJoinTranslator.hpp"
#include "cts/codegen/operator/ScanRestrictionValues.hpp"
#include "cts/codegen/operator/TableRowValues.hpp"
#include "cts/codegen/partition/Partition.hpp"
#include "cts/codegen/partition/RestrictionTests.hpp"
#include "cts/codegen/partition/ScanConsumer.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "cts/codegen/partition/TupleIds.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "cts/codegen/relation/Relation.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "cts/codegen/tablecode/CompiledTableCode.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/kernel/HashTableKeyProbe.hpp"
#include "rts/runtime/kernel/PartitionScanKernels.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace norda::codegen {

namespace {

constexpr const char* modulePath = "norda/cts/codegen/operator/TableScanTranslator";

// A script's table variable is no stored table: its rows are the compiled script's own.
const bool registered = [] {
   TranslationMapping::registerTranslator(algebra::OperatorKind::TableScan,
                                          [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                             const algebra::IUSet& requiredIUs) -> std::unique_ptr<OperatorTranslator> {
                                             if (algebra::isScriptTableId(static_cast<const algebra::TableScan&>(op).getRelationId()))
                                                return std::make_unique<TableScanTempTranslator>(op, context, pipeline, requiredIUs);
                                             return std::make_unique<TableScanTranslator>(op, context, pipeline, requiredIUs);
                                          });
   TranslationMapping::registerOrderProbe(algebra::OperatorKind::TableScan, &TableScanTranslator::deliversOrderedBy);
   return true;
}();

// Above this many estimated rows the scan asks for a parallel pipeline.
constexpr double parallelScanRows = 100000.0;

using Mode = algebra::Restriction::Mode;

bool fixesColumn(Mode mode) { return mode == Mode::Equal || mode == Mode::Is; }

// The residuals that compare two stored columns of one type the storage compares as SQL does, each with the
// columns in the order that makes it =, <>, < or <=: the storage may test them before it decodes the row's other
// columns.
std::vector<ScanColumnComparison> columnComparisons(const algebra::TableScan& scan, const norda::TupleLayout& layout) {
   using CMode = algebra::Comparison::Mode;
   std::vector<ScanColumnComparison> found;
   for (const auto& residual : scan.getResiduals()) {
      if (residual->getKind() != algebra::ExpressionKind::Comparison) continue;
      const auto& comparison = static_cast<const algebra::Comparison&>(*residual);
      const algebra::IU* leftIU = algebra::referencedIU(comparison.getLeft());
      const algebra::IU* rightIU = algebra::referencedIU(comparison.getRight());
      if (!leftIU || !rightIU) continue;
      uint32_t left = scan.findValue(leftIU), right = scan.findValue(rightIU);
      if (left == algebra::Scan::noValue || right == algebra::Scan::noValue || left == right) continue;
      const Type type = layout.columns[left].type.withNullable(false);
      if (layout.columns[right].type.withNullable(false) != type || !PartitionScanKernels::columnsComparable(type)) continue;
      uint8_t order;
      switch (comparison.getMode()) {
         case CMode::Equal: order = ScanRestriction::ColumnsEqual; break;
         case CMode::NotEqual: order = ScanRestriction::ColumnsDiffer; break;
         case CMode::Less: order = ScanRestriction::ColumnsLess; break;
         case CMode::LessOrEqual: order = ScanRestriction::ColumnsLessEqual; break;
         case CMode::Greater: order = ScanRestriction::ColumnsLess, std::swap(left, right); break;
         case CMode::GreaterOrEqual: order = ScanRestriction::ColumnsLessEqual, std::swap(left, right); break;
         default: continue;
      }
      found.push_back({left, right, order});
   }
   return found;
}

}

namespace {

// The value of the scan's first "=" or "is" restriction of the table's partition key when it is a constant that pins
// the partition, as the workers' restrictions will; none otherwise (a NULL that "=" matches nothing with included).
std::optional<norda::SqlValue> pinnedKeyConstant(const algebra::TableScan& scan, const Relation& relation) {
   for (const algebra::Restriction& restriction : scan.getRestrictions()) {
      if (restriction.attribute != static_cast<uint32_t>(relation.getPartitionKeyColumn())) continue;
      if (restriction.mode != algebra::Restriction::Mode::Equal && restriction.mode != algebra::Restriction::Mode::Is) continue;
      const algebra::Expression& value = *restriction.value;
      if (!value.isConstant() || !relation.pinsPartition(value.getType(), restriction.collate)) return std::nullopt;
      try {
         norda::SqlValue constant = value.evaluate();
         if (constant.isNull() && restriction.mode == algebra::Restriction::Mode::Equal) return std::nullopt;
         return constant;
      } catch (const RuntimeException&) {
         return std::nullopt;
      }
   }
   return std::nullopt;
}

}

// Hands the scanned rows to the pipeline: binds the IUs, tests the residual predicates and leaves the scan.
class TableScanTranslator::RowConsumer final : public ScanConsumer {
   public:
   RowConsumer(TableScanTranslator& translator, ConsumerContext& context, std::vector<std::optional<SqlValue>> restrictionValues,
               values::RawValue partitionNumber, std::vector<const EarlyProbe*> testedProbes)
      : translator(translator), context(context), restrictionValues(std::move(restrictionValues)), partitionNumber(partitionNumber),
        testedProbes(std::move(testedProbes)) {}

   bool wantsTupleId() const override { return translator.producesTupleId; }
   // The optimizer found that the operators above ignore duplicates of the scan's single column.
   bool wantsDomainQuery() const override { return translator.scan().getMightScanDomain(); }

   // The translator the rows go to reads ahead from the stored columns alone.
   bool wantsPrefetch() const override {
      OperatorTranslator* next = nextTranslator();
      if (!next) return false;
      algebra::IUSet bound;
      for (uint32_t column : storedColumns()) bound.insert(translator.scan().getValues()[column].iu.get());
      return next->prefetchesFrom(bound);
   }

   unsigned prefetchPasses() const override { return nextTranslator()->prefetchPasses(); }

   void prefetch(CodeGen& codegen, TupleAccess& tuple, unsigned pass) override {
      ConsumerContext rowContext(codegen, context.getExitBlock(), translator.getPipeline(), context.getPosition() - 1);
      bindColumns(codegen, rowContext, tuple);
      nextTranslator()->emitPrefetch(rowContext, pass);
   }

   void consume(CodeGen& codegen, values::RawValue, values::RawValue, values::RawValue row, ir::BlockId doneBlock,
                TupleAccess& tuple) override {
      const algebra::TableScan& scan = translator.scan();
      ir::IRCodegen& builder = codegen.getIRBuilder();
      // Leaving the pipeline early ends the scan, which then gives its chunk buffer back.
      ConsumerContext rowContext(codegen, doneBlock, translator.getPipeline(), context.getPosition());
      if (translator.producesTupleId) {
         values::RawValue tid = encodeTupleId(codegen, translator.database->getPartitionBits(), partitionNumber, row);
         rowContext.setIUValue(*scan.getTid(), SqlValue{tid, {}, scan.getTid()->getType()});
      }
      bindConstantSystemColumns(codegen, rowContext, translator.producesTableOid ? scan.getTableOid() : nullptr, translator.tableOid,
                                translator.producesTupleFlags ? scan.getTupleFlags() : nullptr);
      bindColumns(codegen, rowContext, tuple);

      ir::IRFunction function = builder.currentFunction();
      ir::BlockId skip = ir::BlockId{};
      for (const EarlyProbe* probe : testedProbes) {
         if (skip == ir::BlockId{}) skip = values::BasicBlock::inFunction(codegen, "done", function).getId();
         // A column the scan delivers is bound already; one only the probe reads is loaded for it.
         const algebra::IU& iu = *scan.getValues()[probe->column].iu;
         const SqlValue* bound = rowContext.findIUValue(iu);
         SqlValue value = bound ? *bound : typedFor(codegen, tuple.loadValue(codegen, probe->column), iu);
         ir::BlockId next = values::BasicBlock::inFunction(codegen, "partnered", function).getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, probe->filterJoin->emitContains(value)}), next, skip);
         codegen.setInsertBlock(next);
      }
      for (const auto& residual : scan.getResiduals()) {
         SqlValue condition = evaluateExpression(translator.context, rowContext, *residual);
         std::optional<bool> constant = constantTruth(condition);
         if (constant && *constant) continue;
         if (skip == ir::BlockId{}) skip = values::BasicBlock::inFunction(codegen, "done", function).getId();
         if (constant) {
            codegen.br(skip);
            break;
         }
         ir::BlockId next = values::BasicBlock::inFunction(codegen, "cont", function).getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, emitIsTrue(codegen, condition)}), next, skip);
         codegen.setInsertBlock(next);
      }
      if (!codegen.isBlockTerminated()) {
         rowContext.leaveOperator();
         // Parallel workers are stopped by the run time; a serial scan asks after every row it passed on.
         if (!translator.pipeline.isParallel() && !codegen.isBlockTerminated())
            proxy::QueryRuntime::CcheckForCancelation::call(values::RawValue{&codegen, translator.getQueryResources()});
      }
      if (skip != ir::BlockId{}) {
         codegen.brIfOpen(skip);
         codegen.setInsertBlock(skip);
      }
   }

   private:
   OperatorTranslator* nextTranslator() const {
      const std::vector<OperatorTranslator*>& chain = translator.getPipeline().getTranslators();
      uint32_t position = context.getPosition();
      return position > 0 && position <= chain.size() ? chain[position - 1] : nullptr;
   }

   // Binds the IUs of the stored columns to the row's values.
   void bindColumns(CodeGen& codegen, ConsumerContext& rowContext, TupleAccess& tuple) const {
      const auto& values = translator.scan().getValues();
      for (uint32_t column : translator.restrictedAttributes) {
         const algebra::IU& iu = *values[column].iu;
         // Under a collation the stored spelling may differ from the constant's.
         if (!restrictionValues[column] || hasCollation(column))
            rowContext.setIUValue(iu, typedFor(codegen, tuple.loadValue(codegen, column), iu));
         else
            rowContext.setIUValue(iu, typedFor(codegen, *restrictionValues[column], iu));
      }
      for (uint32_t column : translator.loadedAttributes)
         rowContext.setIUValue(*values[column].iu, typedFor(codegen, tuple.loadValue(codegen, column), *values[column].iu));
   }

   std::vector<uint32_t> storedColumns() const {
      std::vector<uint32_t> columns(translator.restrictedAttributes.begin(), translator.restrictedAttributes.end());
      columns.insert(columns.end(), translator.loadedAttributes.begin(), translator.loadedAttributes.end());
      return columns;
   }

   bool hasCollation(uint32_t column) const {
      for (const auto& restriction : translator.scan().getRestrictions())
         if (restriction.attribute == column && fixesColumn(restriction.mode) && restriction.collate) return true;
      return false;
   }

   TableScanTranslator& translator;
   ConsumerContext& context;
   // Per column: the value of its "=" or "is" restriction.
   std::vector<std::optional<SqlValue>> restrictionValues;
   // The 32-bit number of the scanned partition.
   values::RawValue partitionNumber;
   // The filter joins' probes the storage does not test.
   std::vector<const EarlyProbe*> testedProbes;
};

TableScanTranslator::TableScanTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                         const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   const algebra::TableScan& table = scan();
   Transaction& transaction = Transaction::requireCurrentTransaction();
   if (!table.getSchema() || table.getRelationId() == algebra::TableScan::noRelation)
      RuntimeException::throwAssertionFailed("a table scan without a table was compiled");
   {
      auto entry = table.getSchema()->getLocked<norda::Relation>(transaction, table.getRelationId());
      database = transaction.getSession().findDatabase(*table.getSchema());
      if (!database) RuntimeException::throwAssertionFailed("a table scan of a catalog no attached database holds was compiled");
      tableOid = static_cast<uint32_t>(entry->oid);
      relation = CompiledTableCode::findRelation(*entry);
      if (!relation)
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Scans of tables without generated code are not supported."));
      lookup = chooseLookup(table, *entry, *relation);
   }

   for (const auto& restriction : table.getRestrictions())
      if (fixesColumn(restriction.mode)) restrictedAttributes.push_back(restriction.attribute);
   if (!pipeline.hasDriver()) {
      pipeline.setDriver(*this, !lookup && table.estimateInputCardinality() > parallelScanRows ? Pipeline::parallelMode : 1);
      pipeline.registerTableRead(table.getRelationId());
      workRecordBuffer = context.getQueryState().declareObject("workRecordBuffer", sizeof(LambdaProgressTracking::WorkRecord::Buffer),
                                                               alignof(LambdaProgressTracking::WorkRecord::Buffer));
   }
   for (const auto& residual : table.getResiduals()) residual->collectInputs(this->requiredIUs);
   const auto& values = table.getValues();
   for (uint32_t i = 0; i < values.size(); ++i) {
      if (!values[i].iu || !this->requiredIUs.contains(values[i].iu.get())) continue;
      neededAttributes.push_back(i);
      if (std::find(restrictedAttributes.begin(), restrictedAttributes.end(), i) == restrictedAttributes.end()) loadedAttributes.push_back(i);
   }
   producesTupleId = table.getTid() && this->requiredIUs.contains(table.getTid());
   producesTableOid = table.getTableOid() && this->requiredIUs.contains(table.getTableOid());
   producesTupleFlags = table.getTupleFlags() && this->requiredIUs.contains(table.getTupleFlags());
}

TableScanTranslator::~TableScanTranslator() = default;

std::optional<algebra::TableScan::IndexLookup> TableScanTranslator::chooseLookup(const algebra::TableScan& table, const norda::Relation& entry,
                                                                                 Relation& relation, algebra::OrderRequest* request) {
   std::optional<algebra::TableScan::IndexLookup> lookup = table.findIndexLookup(entry, request);
   const auto& indexes = relation.getPartitionGenerator().getIndexes();
   // Indexes without lookups for the key's length and restrictions that generated code cannot test on a found row
   // are scanned.
   if (lookup && (lookup->position >= indexes.size() ||
                  indexes[lookup->position]->lookupFunctions.size() < lookup->keyRestrictions.size() ||
                  !indexes[lookup->position]->lookupFunctions[lookup->keyRestrictions.size() - 1].container ||
                  !canTestScanRestrictions(table, lookup->keyRestrictions)))
      lookup.reset();
   return lookup;
}

bool TableScanTranslator::deliversOrderedBy(const algebra::Operator& op, std::span<const uint32_t> columns) {
   const algebra::TableScan& table = static_cast<const algebra::TableScan&>(op);
   if (algebra::isScriptTableId(table.getRelationId()) || !table.getSchema() || table.getRelationId() == algebra::TableScan::noRelation) return false;
   auto entry = table.getSchema()->getLocked<norda::Relation>(Transaction::requireCurrentTransaction(), table.getRelationId());
   Relation* relation = CompiledTableCode::findRelation(*entry);
   // A table with a partition key is looked up partition after partition, each in its own order.
   if (!relation || relation->hasPartitionKey()) return false;
   std::optional<algebra::TableScan::IndexLookup> found = chooseLookup(table, *entry, *relation);
   return found && algebra::TableScan::lookupDeliversOrder(*entry, *found, columns);
}

void TableScanTranslator::requestScanOrder(const algebra::IU& iu, bool first) {
   const algebra::TableScan& table = scan();
   uint32_t column = table.findValue(&iu);
   // Only the serial lookup of a driving scan can stop after one row; the row code's own residual predicates and
   // probes could refuse the row it would stop at, after which the walk would have to go on.
   if (column == algebra::Scan::noValue || !lookup || !workRecordBuffer || !table.getResiduals().empty() || !earlyProbes.empty()) return;
   auto entry = table.getSchema()->getLocked<norda::Relation>(Transaction::requireCurrentTransaction(), table.getRelationId());
   algebra::OrderRequest request{first ? algebra::OrderRequest::first : algebra::OrderRequest::last, column, false};
   std::optional<algebra::TableScan::IndexLookup> ordered = chooseLookup(table, *entry, *relation, &request);
   if (!ordered || !request.satisfied ||
       (ordered->choice.matchKind != algebra::IndexChoice::forwardScan && ordered->choice.matchKind != algebra::IndexChoice::backwardScan))
      return;
   const IndexLogic& index = *relation->getPartitionGenerator().getIndexes()[ordered->position];
   size_t keyCount = ordered->keyRestrictions.size();
   const auto& steps = first ? index.nextFunctions : index.prevFunctions;
   if (steps.size() < keyCount || !steps[keyCount - 1].container) return;
   // The walk's kind and column are in the lookup's choice.
   lookup = std::move(ordered);
}

const algebra::TableScan& TableScanTranslator::scan() const { return static_cast<const algebra::TableScan&>(op); }

void TableScanTranslator::consume(ConsumerContext&) { RuntimeException::throwAssertionFailed("a table scan was handed a tuple"); }

void TableScanTranslator::initializeQueryState(InitialState&) {
   if (!workRecordBuffer) return;
   CodeGen& codegen = getCodeGen();
   proxy::WorkRecordBuffer::Cinit::call(
      context.getQueryState().emitMemberPointer(values::RawValue{&codegen, getQueryStatePointer()}, *workRecordBuffer).getRawValue(),
      values::RawValue{&codegen, proxy::emitQueryMemoryAddress(codegen, getQueryResources())});
}

void TableScanTranslator::tearDownQueryState() {
   if (!workRecordBuffer) return;
   CodeGen& codegen = getCodeGen();
   proxy::WorkRecordBuffer::Cdestroy::call(
      context.getQueryState().emitMemberPointer(values::RawValue{&codegen, getQueryStatePointer()}, *workRecordBuffer).getRawValue());
   // A scan that ended by an error left its probes' key bits (those it gave back are empty again).
   values::RawValue region{&codegen, proxy::emitQueryMemoryAddress(codegen, getQueryResources())};
   for (const EarlyProbe& probe : earlyProbes)
      if (probe.keyBits)
         proxy::HashTable::CreleaseScanBits::call(
            context.getQueryState().emitMemberPointer(values::RawValue{&codegen, getQueryStatePointer()}, *probe.keyBits).getRawValue(), region);
}

void TableScanTranslator::registerEarlyProbe(HashJoinTranslator& join, uint32_t column) { earlyProbes.push_back({&join, &join, column, false}); }

void TableScanTranslator::registerPrefilter(ScanProbeSource& source, uint32_t column) {
   // The row's code would test the probe ahead of the source's own lookup in vain; an index lookup reads few rows.
   if (lookup || !source.probesInStorage(relation->getPartitionGenerator().getTupleLayout().columns[column].type)) return;
   for (const EarlyProbe& probe : earlyProbes)
      if (probe.source == &source && probe.column == column) return;
   earlyProbes.push_back({&source, nullptr, column, true});
   pipeline.addDependency(source.getBuildPipeline());
}

void TableScanTranslator::declarePipelineDependencies() {
   for (const EarlyProbe& probe : earlyProbes) pipeline.addDependency(probe.source->getBuildPipeline());
}

bool TableScanTranslator::collectPipelinesForRerun(RerunSet& set, const algebra::Operator& changed) {
   for (const EarlyProbe& probe : earlyProbes)
      if (&probe.source->getBuildingOperator() == &changed) {
         forceRerun(set);
         return true;
      }
   return false;
}

void TableScanTranslator::drivePipeline(PipelineContext& pipelineContext) {
   if (!workRecordBuffer) RuntimeException::throwAssertionFailed("a table scan drove a pipeline it is not the driver of");
   if (lookup) {
      pipeline.launchSerial(pipelineContext, [&](ConsumerContext& consumerContext, std::span<const ir::IRValue>) {
         emitLookup(pipelineContext, consumerContext);
      });
      return;
   }
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };

   if (relation->hasPartitionKey()) {
      drivePartitions(pipelineContext);
      return;
   }
   // Without a partition key every row lives in the table's home partition. Its rows are counted once here;
   // the run time hands their morsels to the workers.
   values::RawValue partition = relation->getPartition(codegen, relation->getDatabase(codegen), std::nullopt);
   ir::BlockId launch = values::BasicBlock::inFunction(codegen, "launchScan", function).getId();
   ir::BlockId after = values::BasicBlock::inFunction(codegen, "scanEnd", function).getId();
   // A table whose partition objects were never created has no rows.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(partition.value)}), after, launch);
   codegen.setInsertBlock(launch);
   values::RawValue begin, end;
   relation->getPartitionGenerator().generateScanRange(codegen, partition, begin, end, std::nullopt, std::nullopt);
   std::vector<values::RawValue> keyBits = prepareProbeKeyBits(raw(builder.sub(end.value, begin.value)));
   launchScan(pipelineContext, begin, end);
   values::RawValue region = raw(proxy::emitQueryMemoryAddress(codegen, getQueryResources()));
   for (values::RawValue bits : keyBits) proxy::HashTable::CreleaseScanBits::call(bits, region);
   codegen.brIfOpen(after);
   codegen.setInsertBlock(after);
}

void TableScanTranslator::drivePartitions(PipelineContext& pipelineContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   Partition& layout = relation->getPartitionGenerator();
   const uint32_t bits = database->getPartitionBits();
   values::RawValue db = relation->getDatabase(codegen);
   // A constant key pins one partition here already; the others are not launched at all.
   std::optional<values::RawValue> pinned;
   if (std::optional<norda::SqlValue> key = pinnedKeyConstant(scan(), *relation)) pinned = relation->emitPartitionOfKey(codegen, emitConstant(codegen, *key));
   // Calls visit with the range of each partition whose object exists.
   auto eachPartition = [&](const std::function<void(values::RawValue number, values::RawValue begin, values::RawValue end)>& visit) {
      relation->emitPartitionLoop(codegen, [&](values::RawValue number, ir::BlockId) {
         values::RawValue partition = relation->getPartition(codegen, db, number);
         ir::BlockId scanned = values::BasicBlock::inFunction(codegen, "partitionRows", function).getId();
         ir::BlockId next = values::BasicBlock::inFunction(codegen, "nextPartition", function).getId();
         ir::IRValue skipped = builder.isZero(partition.value);
         if (pinned) skipped = builder.bitOr(skipped, builder.neq(number.value, pinned->value));
         codegen.condBr(values::UInt1(raw(skipped)), next, scanned);
         codegen.setInsertBlockNoLink(scanned);
         values::RawValue begin, end;
         layout.generateScanRange(codegen, partition, begin, end, std::nullopt, std::nullopt);
         visit(number, begin, end);
         codegen.brIfOpen(next);
         codegen.setInsertBlockNoLink(next);
      });
   };
   // The probes' key bits are made once for all partitions, for the rows of all of them.
   ir::IRValue total = codegen.createAlloca(ir::Type(ir::Type::Int64), "partitionRows", 8).value;
   builder.store(ir::Type::Int64, total, builder.constInt64(0), {});
   if (!earlyProbes.empty())
      eachPartition([&](values::RawValue, values::RawValue begin, values::RawValue end) {
         builder.store(ir::Type::Int64, total, builder.add(builder.load(ir::Type::Int64, total, {}), builder.sub(end.value, begin.value)), {});
      });
   std::vector<values::RawValue> keyBits = prepareProbeKeyBits(raw(builder.load(ir::Type::Int64, total, {}, "rows")));
   // One launch per partition, its rows' range carrying the partition number in the top bits as tuple ids do: the
   // workers take the partition from their range. No order holds across partitions.
   eachPartition([&](values::RawValue number, values::RawValue begin, values::RawValue end) {
      launchScan(pipelineContext, encodeTupleId(codegen, bits, number, begin), encodeTupleId(codegen, bits, number, end));
   });
   values::RawValue region = raw(proxy::emitQueryMemoryAddress(codegen, getQueryResources()));
   for (values::RawValue probeBits : keyBits) proxy::HashTable::CreleaseScanBits::call(probeBits, region);
}

void TableScanTranslator::launchScan(PipelineContext& pipelineContext, values::RawValue begin, values::RawValue end) {
   CodeGen& codegen = getCodeGen();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   std::vector<values::RawValue> arguments{
      context.getQueryState().emitMemberPointer(values::RawValue{&codegen, getQueryStatePointer()}, *workRecordBuffer).getRawValue(), begin, end};
   pipeline.launchWorker(
      pipelineContext, proxy::QueryRuntime::CexecuteScan::declareIn(codegen), std::move(arguments),
      [&](ConsumerContext& consumerContext, std::span<const ir::IRValue> range) {
         emitScan(pipelineContext, consumerContext, raw(range[0]), raw(range[1]));
      },
      proxy::QueryRuntime::CexecuteScan::getCallbackSignature());
}

std::vector<values::RawValue> TableScanTranslator::prepareProbeKeyBits(values::RawValue rows) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   // The key bits of a probe's table are made once for the whole scan, before its workers start, which only read
   // them: walking the table and setting the bits may take as many steps as the scan has rows.
   values::RawValue region = raw(proxy::emitQueryMemoryAddress(codegen, getQueryResources()));
   std::vector<values::RawValue> keyBits;
   const auto& columns = relation->getPartitionGenerator().getTupleLayout().columns;
   for (EarlyProbe& probe : earlyProbes) {
      std::optional<ScanFilterProbe> pushed = probe.source->storageProbe(probe.column, columns[probe.column].type, probe.prefilter);
      if (!pushed) continue;
      if (!probe.keyBits) probe.keyBits = context.getQueryState().declareObject("filterProbeKeyBits", sizeof(HashTableKeyBits), alignof(HashTableKeyBits));
      values::RawValue bits = context.getQueryState().emitMemberPointer(values::RawValue{&codegen, getQueryStatePointer()}, *probe.keyBits).getRawValue();
      // A prefilter of a table that outgrows the caches is tested by its bits when they are made, else left out.
      ir::IRValue outgrowsCaches = pushed->skipped != ir::IRValue::None ? pushed->skipped : builder.constInt1(false);
      values::RawValue keyType = raw(codegen.getTypeConstant(pushed->keyType).value);
      if (pushed->keyPlace)
         proxy::HashTable::CprepareScanBitsOfKey::call(bits, pushed->table, keyType, rows, raw(builder.constInt64(*pushed->keyPlace)),
                                                       raw(builder.constInt64(pushed->keyNullFlag)), region);
      else
         proxy::HashTable::CprepareScanBits::call(bits, pushed->table, keyType, raw(builder.constPtr(pushed->collation)), rows,
                                                  raw(outgrowsCaches), region);
      keyBits.push_back(bits);
   }
   return keyBits;
}

void TableScanTranslator::emitScan(PipelineContext& pipelineContext, ConsumerContext& consumerContext, values::RawValue begin,
                                   values::RawValue end) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };

   ir::IRValue noMatch = ir::IRValue::None;
   std::vector<ScanRestrictionEntry> restrictions = buildScanRestrictions(context, pipeline, consumerContext, scan(), noMatch);
   if (noMatch != ir::IRValue::None) {
      ir::BlockId scanBlock = values::BasicBlock::inFunction(codegen, "scanTable", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, noMatch}), consumerContext.getExitBlock(), scanBlock);
      codegen.setInsertBlock(scanBlock);
   }
   std::vector<std::optional<SqlValue>> restrictionValues(scan().getValues().size());
   // A value of another type (a bigint compared with an integer column, a numeric of another scale) equals the
   // stored one but is not its form: that column is read, and so is a column whose equal values differ in form
   // (1 mon = 30 days, -0 = 0).
   for (const ScanRestrictionEntry& entry : restrictions)
      if ((entry.mode == ScanRestrictionEntry::Equal || entry.mode == ScanRestrictionEntry::Is) &&
          entry.value.type.withNullable(false) == scan().getValues()[entry.attribute].type.withNullable(false) &&
          !arrayrules::hasLooselyEqualValues(entry.value.type))
         restrictionValues[entry.attribute] = entry.value;

   values::RawValue db = relation->getDatabase(codegen);
   values::RawValue partitionNumber = values::UInt32::constant(codegen, relation->getHomePartition());
   if (relation->hasPartitionKey()) {
      auto [number, row] = decodeTupleId(codegen, database->getPartitionBits(), begin);
      end = raw(builder.sub(end.value, builder.sub(begin.value, row.value)));
      begin = row;
      partitionNumber = number;
      // Restrictions that pin the partition key leave the other partitions out: their workers stop at once.
      if (std::optional<values::RawValue> pinned = relation->getPartitionNumber(codegen, restrictions)) {
         ir::BlockId scanned = values::BasicBlock::inFunction(codegen, "pinnedPartition", function).getId();
         codegen.condBr(values::UInt1(raw(builder.neq(pinned->value, number.value))), consumerContext.getExitBlock(), scanned);
         codegen.setInsertBlockNoLink(scanned);
      }
   }
   values::RawValue partition = relation->getPartition(codegen, db, partitionNumber);
   ir::IRValue commitInfo = codegen.createAlloca(ir::Type(ir::Type::Int8).arrayOf(sizeof(CommitInfo)), "commitInfo", 8).value;
   proxy::TransactionVersions::CgetCommitInfoByDatabaseOut::call(raw(getTransaction()), db, raw(commitInfo));

   Partition& layout = relation->getPartitionGenerator();
   std::vector<ScanFilterProbe> pushedProbes;
   std::vector<const EarlyProbe*> testedProbes;
   for (const EarlyProbe& probe : earlyProbes) {
      std::optional<ScanFilterProbe> pushed = probe.source->storageProbe(probe.column, layout.getTupleLayout().columns[probe.column].type, probe.prefilter);
      if (pushed) {
         if (probe.keyBits) {
            pushed->keyBits = context.getQueryState().emitMemberPointer(values::RawValue{&codegen, getQueryStatePointer()}, *probe.keyBits).getRawValue();
            // The scan's driver made the bits of a large table only where testing them pays; without them it is skipped.
            if (pushed->skipped != ir::IRValue::None) {
               static_assert(offsetof(HashTableKeyBits, words) == 0);
               const ir::Type pointer = ir::Type(ir::Type::Int8).pointerTo();
               ir::IRValue words = builder.load(pointer, pushed->keyBits.value, {}, "keyBitWords");
               pushed->skipped = builder.bitAnd(pushed->skipped, builder.isZero(words));
            }
         }
         pushedProbes.push_back(*pushed);
      }
      // A prefilter that the storage does not test is left to its source's own lookup.
      else if (probe.filterJoin)
         testedProbes.push_back(&probe);
   }
   std::vector<uint32_t> requested = requestedColumns(restrictionValues, testedProbes);
   ScanAccess access(partition, layout, requested);
   access.columnComparisons = columnComparisons(scan(), layout.getTupleLayout());
   RowConsumer consumer(*this, consumerContext, std::move(restrictionValues), partitionNumber, std::move(testedProbes));
   // A pipeline without worker-state members hands its workers none.
   ir::IRValue threadState = pipelineContext.getThreadState();
   if (threadState == ir::IRValue::None) threadState = builder.constPtr(nullptr);
   // A consumer that ends the pipeline (a used-up limit) ends the worker, not only its piece of rows: the run time
   // then hands out no further piece, instead of every worker decoding piece after piece that no row leaves.
   layout.generateTableScan(codegen, access, restrictions, pushedProbes, consumer, raw(builder.constPtr(nullptr)), partition, begin, end,
                            consumerContext.getExitBlock(),
                            raw(commitInfo), raw(getQueryResources()), raw(getQueryStatePointer()), raw(threadState));
}

std::vector<uint32_t> TableScanTranslator::requestedColumns(const std::vector<std::optional<SqlValue>>& restrictionValues,
                                                            const std::vector<const EarlyProbe*>& testedProbes) const {
   // Columns fixed by a restriction without collation take its value and are not read; the columns of the probes
   // the row's code tests are read for them. A restriction that rules out every row gives no value: its column is
   // read, so that the (never run) row code stays well-formed.
   std::vector<uint32_t> requested = loadedAttributes;
   for (const EarlyProbe* probe : testedProbes) requested.push_back(probe->column);
   for (uint32_t column : restrictedAttributes) {
      if (!restrictionValues[column]) requested.push_back(column);
      for (const auto& restriction : scan().getRestrictions())
         if (restriction.attribute == column && fixesColumn(restriction.mode) && restriction.collate) requested.push_back(column);
   }
   std::sort(requested.begin(), requested.end());
   requested.erase(std::unique(requested.begin(), requested.end()), requested.end());
   return requested;
}

void TableScanTranslator::emitLookup(PipelineContext&, ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   auto continueIn = [&](ir::IRValue condition, const char* name) {
      ir::BlockId next = values::BasicBlock::inFunction(codegen, name, function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, condition}), consumerContext.getExitBlock(), next);
      codegen.setInsertBlock(next);
   };

   ir::IRValue noMatch = ir::IRValue::None;
   std::vector<std::optional<uint32_t>> entryOf;
   std::vector<ScanRestrictionEntry> restrictions = buildScanRestrictions(context, pipeline, consumerContext, scan(), noMatch, &entryOf);
   if (noMatch != ir::IRValue::None) continueIn(noMatch, "lookupKey");
   // A key value that no value of its column equals has ruled out every row above: nothing to look up.
   for (uint32_t number : lookup->keyRestrictions)
      if (!entryOf[number]) return;
   const auto& columns = scan().getValues();
   std::vector<std::optional<SqlValue>> restrictionValues(columns.size());
   std::vector<bool> isKey(restrictions.size(), false);
   for (uint32_t number : lookup->keyRestrictions) {
      const ScanRestrictionEntry& entry = restrictions[*entryOf[number]];
      isKey[*entryOf[number]] = true;
      SqlValue value = entry.value;
      value.type = value.type.withNullable(value.nullIndicator.value != ir::IRValue::None);
      // "=" holds for no NULL; "is" finds the stored NULLs, as the index matches NULL with NULL.
      if (entry.mode == ScanRestrictionEntry::Equal && value.nullIndicator.value != ir::IRValue::None)
         continueIn(value.nullIndicator.value, "keyNotNull");
      restrictionValues[entry.attribute] = value;
   }
   // The other restrictions are tested on each row found.
   std::vector<ScanRestrictionEntry> others;
   for (uint32_t i = 0; i < restrictions.size(); ++i)
      if (!isKey[i]) others.push_back(restrictions[i]);
   Partition& layout = relation->getPartitionGenerator();
   IndexLogic& index = *layout.getIndexes()[lookup->position];
   uint32_t keyCount = static_cast<uint32_t>(lookup->keyRestrictions.size());
   std::vector<SqlValue> key;
   for (uint32_t i = 0; i < keyCount; ++i) key.push_back(*restrictionValues[index.keyColumns[i]]);
   // The rows found give their own form of a key whose equal values differ in form (1 mon = 30 days, -0 = 0).
   for (std::optional<SqlValue>& value : restrictionValues)
      if (value && arrayrules::hasLooselyEqualValues(value->type)) value.reset();

   values::RawValue db = relation->getDatabase(codegen);
   ir::IRValue commitInfo = codegen.createAlloca(ir::Type(ir::Type::Int8).arrayOf(sizeof(CommitInfo)), "commitInfo", 8).value;
   proxy::TransactionVersions::CgetCommitInfoByDatabaseOut::call(raw(getTransaction()), db, raw(commitInfo));
   values::RawValue iterator{&codegen, codegen.createAlloca(index.getIteratorType(), "iterator", 8).value};
   values::RawValue packed = index.buildKey(codegen, key);
   // The row of the least (greatest) value of the next key column: the walk from the first (last) entry of the key
   // prefix stops at the first row the snapshot sees and the restrictions keep. Entries whose column is NULL come
   // first; the forward walk starts past them. In a table with a partition key each partition gives its own row,
   // of which the grouping above keeps the least (greatest).
   const int32_t kind = lookup->choice.matchKind;
   const bool forward = kind == algebra::IndexChoice::forwardScan, backward = kind == algebra::IndexChoice::backwardScan;
   // Looks the key up in the index of one partition (the home partition for none) and hands on the rows found; a
   // partition whose objects were never created has no rows. `skipped` leaves the partition out.
   auto lookUpIn = [&](std::optional<values::RawValue> number, ir::IRValue skipped) {
      values::RawValue partition = relation->getPartition(codegen, db, number);
      ir::BlockId search = values::BasicBlock::inFunction(codegen, "lookup", function).getId();
      ir::BlockId done = values::BasicBlock::inFunction(codegen, "partitionLookedUp", function).getId();
      ir::IRValue absent = builder.isZero(partition.value);
      if (skipped != ir::IRValue::None) absent = builder.bitOr(absent, skipped);
      codegen.condBr(values::UInt1(raw(absent)), done, search);
      codegen.setInsertBlockNoLink(search);
      const values::RawValue arguments[] = {partition, iterator, packed};
      values::RawValue found = forward    ? index.generateSeekFirst(codegen, partition, iterator, key, true)
                               : backward ? index.generateSeekLast(codegen, partition, iterator, key)
                                          : index.lookupFunctions[keyCount - 1].call(codegen, arguments);
      ir::BlockId loop = values::BasicBlock::inFunction(codegen, "doWhileNextLookupPrefix", function).getId(), end = values::BasicBlock::inFunction(codegen, "lookupEnd", function).getId();
      ir::BlockId left = values::BasicBlock::inFunction(codegen, "lookupLeft", function).getId(), step = values::BasicBlock::inFunction(codegen, "nextEntry", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, found.value}), loop, end);
      codegen.setInsertBlock(loop);
      values::RawValue row = index.loadTid(codegen, iterator);
      {
         std::vector<const EarlyProbe*> testedProbes;
         for (const EarlyProbe& probe : earlyProbes) testedProbes.push_back(&probe);
         std::vector<uint32_t> requested = requestedColumns(restrictionValues, testedProbes);
         for (const ScanRestrictionEntry& entry : others) requested.push_back(entry.attribute);
         std::sort(requested.begin(), requested.end());
         requested.erase(std::unique(requested.begin(), requested.end()), requested.end());
         ScanAccess access(partition, layout, requested);
         TupleAccess tuple = layout.generateVisibleTupleAccess(codegen, partition, access, row, raw(commitInfo), step);
         emitRestrictionTests(codegen, tuple, step, others);
         RowConsumer consumer(*this, consumerContext, restrictionValues,
                              number ? *number : values::UInt32::constant(codegen, relation->getHomePartition()), std::move(testedProbes));
         consumer.consume(codegen, raw(builder.constPtr(nullptr)), partition, row, left, tuple);
      }
      // A unique key's row is the only one the snapshot sees: the entries after it are other versions. A walk for the
      // least or greatest value ends with its first row.
      codegen.brIfOpen(lookup->unique || forward || backward ? end : step);
      codegen.setInsertBlock(step);
      const auto& steps = backward ? index.prevFunctions : index.nextFunctions;
      codegen.condBr(values::UInt1(values::RawValue{&codegen, steps[keyCount - 1].call(codegen, arguments).value}), loop, end);
      // Leaving early releases what the iterator holds as the end does.
      codegen.setInsertBlockNoLink(left);
      index.generateIteratorCleanup(codegen, iterator);
      codegen.br(consumerContext.getExitBlock());
      codegen.setInsertBlock(end);
      index.generateIteratorCleanup(codegen, iterator);
      codegen.br(done);
      codegen.setInsertBlockNoLink(done);
   };
   if (!relation->hasPartitionKey()) {
      lookUpIn(std::nullopt, ir::IRValue::None);
      return;
   }
   // Each partition has its own objects of the same index; a key restriction that pins the partition leaves the
   // others out.
   std::optional<values::RawValue> pinned = relation->getPartitionNumber(codegen, restrictions);
   relation->emitPartitionLoop(codegen, [&](values::RawValue number, ir::BlockId) {
      lookUpIn(number, pinned ? builder.neq(number.value, pinned->value) : ir::IRValue::None);
   });
}

}
