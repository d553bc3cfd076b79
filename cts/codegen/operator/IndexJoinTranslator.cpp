// The index nested-loop join: the choice of the table's index, and per left tuple the lookup of its key, the tests
// of each row found and the output of the join's kind.
#include "cts/codegen/operator/IndexJoinTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/Join.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/TransactionVersionProxy.hpp"
#include "cts/codegen/TruthTest.hpp"
#include "cts/codegen/operator/ScanRestrictionValues.hpp"
#include "cts/codegen/operator/TableRowValues.hpp"
#include "cts/codegen/partition/IndexLogic.hpp"
#include "cts/codegen/partition/Partition.hpp"
#include "cts/codegen/partition/RestrictionTests.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "cts/codegen/partition/TupleIds.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/relation/Relation.hpp"
#include "cts/codegen/tablecode/CompiledTableCode.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/Schema.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda::codegen {

namespace {

using algebra::JoinType;

const algebra::Join& joinOf(const algebra::Operator& op) { return static_cast<const algebra::Join&>(op); }

// The inputs of a join that the translator only reads.
const algebra::Operator& leftOf(const algebra::Operator& op) { return *const_cast<algebra::Join&>(joinOf(op)).getLeft(); }
const algebra::TableScan& rightScanOf(const algebra::Operator& op) {
   return static_cast<const algebra::TableScan&>(*const_cast<algebra::Join&>(joinOf(op)).getRight());
}

}

std::unique_ptr<OperatorTranslator> IndexJoinTranslator::tryCreate(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                                   const algebra::IUSet& requiredIUs) {
   const algebra::Join& join = joinOf(op);
   std::vector<const algebra::IU*> keys = join.getIndexLookupKeys();
   if (keys.empty()) return nullptr;
   const algebra::TableScan& scan = rightScanOf(op);
   if (!scan.getSchema() || scan.getRelationId() == algebra::TableScan::noRelation) return nullptr;
   Transaction& transaction = Transaction::requireCurrentTransaction();
   Table table;
   {
      auto entry = scan.getSchema()->getLocked<norda::Relation>(transaction, scan.getRelationId());
      table.database = transaction.getSession().findDatabase(*scan.getSchema());
      table.relation = CompiledTableCode::findRelation(*entry);
      if (!table.database || !table.relation || entry->partitionKey != ~uint32_t{0}) return nullptr;
      std::optional<algebra::TableScan::JoinLookup> lookup = scan.findJoinLookup(*entry, keys);
      if (!lookup) return nullptr;
      const auto& indexes = table.relation->getPartitionGenerator().getIndexes();
      size_t count = lookup->keys.size();
      if (lookup->position >= indexes.size() || indexes[lookup->position]->lookupFunctions.size() < count ||
          !indexes[lookup->position]->lookupFunctions[count - 1].container)
         return nullptr;
      table.oid = static_cast<uint32_t>(entry->oid);
      table.lookup = std::move(*lookup);
   }
   if (!canTestScanRestrictions(scan, {})) return nullptr;
   return std::unique_ptr<OperatorTranslator>(new IndexJoinTranslator(op, context, pipeline, requiredIUs, std::move(table)));
}

IndexJoinTranslator::IndexJoinTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                         const algebra::IUSet& requiredIUs, Table table)
   : OperatorTranslator(op, context, pipeline, requiredIUs), translation(joinOf(op), requiredIUs), kind(joinOf(op).getJoinType()),
     table(std::move(table)) {
   const algebra::TableScan& right = scan();
   algebra::IUSet needed = translation.getRequiredRightIUs();
   for (const auto& residual : right.getResiduals()) residual->collectInputs(needed);
   const auto& values = right.getValues();
   for (uint32_t i = 0; i < values.size(); ++i)
      if (values[i].iu && needed.contains(values[i].iu.get())) rightColumns.push_back(i);
   producesTupleId = right.getTid() && needed.contains(right.getTid());
   producesTableOid = right.getTableOid() && needed.contains(right.getTableOid());
   producesTupleFlags = right.getTupleFlags() && needed.contains(right.getTupleFlags());
   pipeline.registerTableRead(right.getRelationId());
   context.createOperatorTranslator(const_cast<algebra::Operator&>(leftOf(op)), pipeline, translation.getRequiredLeftIUs());
}

const algebra::TableScan& IndexJoinTranslator::scan() const { return rightScanOf(op); }

void IndexJoinTranslator::bindRightRow(ConsumerContext& rowContext, TupleAccess& tuple, values::RawValue row) const {
   CodeGen& codegen = getCodeGen();
   const algebra::TableScan& right = scan();
   if (producesTupleId) {
      values::RawValue number{&codegen, codegen.getIRBuilder().constInt32(static_cast<int32_t>(table.relation->getHomePartition()))};
      values::RawValue tid = encodeTupleId(codegen, table.database->getPartitionBits(), number, row);
      rowContext.setIUValue(*right.getTid(), SqlValue{tid, {}, right.getTid()->getType()});
   }
   bindConstantSystemColumns(codegen, rowContext, producesTableOid ? right.getTableOid() : nullptr, table.oid,
                             producesTupleFlags ? right.getTupleFlags() : nullptr);
   for (uint32_t column : rightColumns) {
      const algebra::IU& iu = *right.getValues()[column].iu;
      rowContext.setIUValue(iu, typedFor(codegen, tuple.loadValue(codegen, column), iu));
   }
}

void IndexJoinTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   const algebra::JoinKeys& condition = translation.getCondition();
   ConsumerContext probe = ConsumerContext::derive(consumerContext, false);
   // Where a left tuple without a partner goes on, and where the code of every left tuple ends.
   ir::BlockId noPartner = builder.createBlock("noPartner", function);
   ir::BlockId done = builder.createBlock("afterLookup", function);
   auto unlessGoTo = [&](ir::IRValue condition, ir::BlockId target, const char* name) {
      ir::BlockId next = builder.createBlock(name, function);
      builder.condBr(condition, target, next);
      codegen.setInsertBlock(next);
   };
   auto onlyIfTrue = [&](ConsumerContext& where, const algebra::Expression& predicate, ir::BlockId otherwise) {
      ir::BlockId next = builder.createBlock("checkResidual", function);
      builder.condBr(emitIsTrue(codegen, evaluateExpression(context, where, predicate)), next, otherwise);
      codegen.setInsertBlock(next);
   };

   // A left tuple that fails its own predicates has no partner; neither has a NULL key, which "=" matches with
   // nothing.
   for (const algebra::Expression* predicate : condition.leftResiduals) onlyIfTrue(probe, *predicate, noPartner);
   Partition& layout = table.relation->getPartitionGenerator();
   IndexLogic& index = *layout.getIndexes()[table.lookup.position];
   std::vector<SqlValue> key;
   for (uint32_t keyNumber : table.lookup.keys) {
      SqlValue value = evaluateExpression(context, probe, *condition.leftKeys[keyNumber]);
      bool nullable = value.nullIndicator.value != ir::IRValue::None;
      if (nullable) unlessGoTo(value.nullIndicator.value, noPartner, "keyNotNull");
      value.type = value.type.withNullable(nullable);
      key.push_back(value);
   }
   values::RawValue db = table.relation->getDatabase(codegen);
   values::RawValue partition = table.relation->getPartition(codegen, db, std::nullopt);
   // A table whose partition objects were never created has no rows.
   unlessGoTo(builder.isZero(partition.value), noPartner, "lookup");
   ir::IRValue noMatch = ir::IRValue::None;
   std::vector<ScanRestrictionEntry> restrictions = buildScanRestrictions(context, probe, scan(), noMatch);
   if (noMatch != ir::IRValue::None) unlessGoTo(noMatch, noPartner, "lookupKey");
   ir::IRValue commitInfo = builder.createAlloca(ir::Type(ir::Type::Int8).arrayOf(sizeof(CommitInfo)), "commitInfo", 0, 8);
   proxy::TransactionVersions::CgetCommitInfoByDatabaseOut::call(raw(getTransaction()), db, raw(commitInfo));

   const size_t keyCount = key.size();
   values::RawValue iterator{&codegen, builder.createAlloca(index.getIteratorType(), "iterator", 0, 8)};
   values::RawValue packed = index.buildKey(codegen, key);
   const values::RawValue arguments[] = {partition, iterator, packed};
   values::RawValue found = index.lookupFunctions[keyCount - 1].call(codegen, arguments);
   ir::BlockId loop = builder.createBlock("doWhileNextLookupPrefix", function), end = builder.createBlock("lookupEnd", function);
   ir::BlockId left = builder.createBlock("lookupLeft", function), step = builder.createBlock("nextEntry", function);
   // A semi or anti join needs one partner only.
   ir::BlockId matched = kind == JoinType::Inner ? ir::BlockId{} : builder.createBlock("partnerFound", function);
   builder.condBr(found.value, loop, end);
   codegen.setInsertBlock(loop);
   values::RawValue row = index.loadTid(codegen, iterator);
   ir::BlockId visible = builder.createBlock("visibleRow", function);
   values::RawValue sees = layout.generateCheckTupleVisibility(codegen, partition, row, raw(commitInfo), false, nullptr, nullptr);
   builder.condBr(sees.value, visible, step);
   codegen.setInsertBlockNoLink(visible);
   {
      std::vector<uint32_t> requested = rightColumns;
      for (const ScanRestrictionEntry& entry : restrictions) requested.push_back(entry.attribute);
      std::sort(requested.begin(), requested.end());
      requested.erase(std::unique(requested.begin(), requested.end()), requested.end());
      ScanAccess access(partition, layout, requested);
      TupleAccess tuple(access, row, {});
      emitRestrictionTests(codegen, tuple, step, restrictions);
      // Leaving early releases what the iterator holds.
      ConsumerContext pair = ConsumerContext::deriveLeavingThrough(probe, left);
      bindRightRow(pair, tuple, row);
      for (const auto& residual : scan().getResiduals()) onlyIfTrue(pair, *residual, step);
      for (const algebra::Expression* predicate : condition.rightResiduals) onlyIfTrue(pair, *predicate, step);
      for (const algebra::Expression* predicate : condition.residuals) onlyIfTrue(pair, *predicate, step);
      if (kind != JoinType::LeftAnti) {
         ConsumerContext output = ConsumerContext::derive(pair, false);
         output.leaveOperator();
      }
      if (!codegen.isBlockTerminated()) builder.br(kind == JoinType::Inner ? step : matched);
   }
   codegen.setInsertBlock(step);
   builder.condBr(index.nextFunctions[keyCount - 1].call(codegen, arguments).value, loop, end);
   codegen.setInsertBlockNoLink(left);
   index.generateIteratorCleanup(codegen, iterator);
   builder.br(consumerContext.getExitBlock());
   if (kind != JoinType::Inner) {
      codegen.setInsertBlockNoLink(matched);
      index.generateIteratorCleanup(codegen, iterator);
      builder.br(done);
   }
   codegen.setInsertBlock(end);
   index.generateIteratorCleanup(codegen, iterator);
   builder.br(noPartner);

   codegen.setInsertBlock(noPartner);
   if (kind == JoinType::LeftAnti) {
      ConsumerContext output = ConsumerContext::derive(probe, false);
      output.leaveOperator();
   }
   if (!codegen.isBlockTerminated()) builder.br(done);
   codegen.setInsertBlock(done);
}

}
