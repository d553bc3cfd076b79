// The index nested-loop join: the choice of the table's index, and per left tuple the lookup of its key, the tests
// of each row found and the output of the join's kind.
#include "cts/codegen/operator/IndexJoinTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/proxy/TransactionVersionProxy.hpp"
#include "cts/codegen/builder/TruthTest.hpp"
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
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda::codegen {

namespace {

using algebra::JoinType;

const algebra::Join& joinOf(const algebra::Operator& op) { return static_cast<const algebra::Join&>(op); }

// The inputs of a join that the translator only reads.
const algebra::Operator& leftOf(const algebra::Operator& op) { return *const_cast<algebra::Join&>(joinOf(op)).getLeft(); }
// The downcast is unchecked: the join's right input has to be a table scan. In tryCreate the first
// call comes after getIndexLookupKeys has returned at least one key.
const algebra::TableScan& rightScanOf(const algebra::Operator& op) {
   return static_cast<const algebra::TableScan&>(*const_cast<algebra::Join&>(joinOf(op)).getRight());
}

}

// Returns null when the join cannot run as an index lookup. The constructor, which registers the
// table read and creates the left input's translator in the pipeline, runs only once every test
// here has passed, so a new test belongs before the last line.
std::unique_ptr<OperatorTranslator> IndexJoinTranslator::tryCreate(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                                   const algebra::IUSet& requiredIUs) {
   const algebra::Join& join = joinOf(op);
   std::vector<const algebra::IU*> keys = join.getIndexLookupKeys();
   if (keys.empty()) return nullptr;
   const algebra::TableScan& scan = rightScanOf(op);
   // The catalog entry is looked up by schema and relation id; a scan lacking either has no table
   // whose indexes could be asked.
   if (!scan.getSchema() || scan.getRelationId() == algebra::TableScan::noRelation) return nullptr;
   Transaction& transaction = Transaction::requireCurrentTransaction();
   Table table;
   {
      // The entry is held only inside this block. What later code needs of it, the oid and the
      // lookup found, is kept in the table description.
      auto entry = scan.getSchema()->getLocked<norda::Relation>(transaction, scan.getRelationId());
      table.database = transaction.getSession().findDatabase(*scan.getSchema());
      table.relation = CompiledTableCode::findRelation(*entry);
      // Only a relation whose partition key is the all-ones value goes on. beginProbe fetches one
      // partition for all lookups, and bindRightRow numbers tuple ids with the home partition
      // alone, so rows spread over several partitions would be missed or misnumbered.
      if (!table.database || !table.relation || entry->partitionKey != ~uint32_t{0}) return nullptr;
      std::optional<algebra::TableScan::JoinLookup> lookup = scan.findJoinLookup(*entry, keys);
      if (!lookup) return nullptr;
      const auto& indexes = table.relation->getPartitionGenerator().getIndexes();
      size_t count = lookup->keys.size();
      // The functions are stored by the number of leading key columns they compare, less one: a
      // lookup by two keys needs lookupFunctions[1], hence at least two functions and a filled
      // second one. lookUp calls through the same position.
      if (lookup->position >= indexes.size() || indexes[lookup->position]->lookupFunctions.size() < count ||
          !indexes[lookup->position]->lookupFunctions[count - 1].container)
         return nullptr;
      table.oid = static_cast<uint32_t>(entry->oid);
      table.lookup = std::move(*lookup);
   }
   // The right scan gets no translator of its own, so its restrictions are tested by
   // emitPartnerTests on each row the index yields. A scan with a restriction that cannot be
   // tested that way is refused.
   if (!canTestScanRestrictions(scan, {})) return nullptr;
   // A missing partner of an outer join has no system columns to give.
   if (join.getJoinType() == JoinType::LeftOuter) {
      // A temporary translation, built just to learn which right IUs are required; the constructor
      // makes its own. Columns read only by the scan's own residuals are not in this set, and need
      // not be: those are evaluated while a found row is bound. consumeOuter merges NULLs for the
      // ordinary columns only, so a system column needed above the join would stay unbound there.
      JoinTranslation translation(join, requiredIUs);
      for (const algebra::IU* system : {scan.getTid(), scan.getTableOid(), scan.getTupleFlags()})
         if (system && translation.getRequiredRightIUs().contains(system)) return nullptr;
   }
   return std::unique_ptr<OperatorTranslator>(new IndexJoinTranslator(op, context, pipeline, requiredIUs, std::move(table)));
}

// Only the left input gets a translator, in this same pipeline: its tuples arrive in consume, and
// the right table is reached from there through the index, without a pipeline or a stored copy of
// its rows.
IndexJoinTranslator::IndexJoinTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                         const algebra::IUSet& requiredIUs, Table table)
   : OperatorTranslator(op, context, pipeline, requiredIUs), translation(joinOf(op), requiredIUs), kind(joinOf(op).getJoinType()),
     table(std::move(table)) {
   const algebra::TableScan& right = scan();
   // The columns to load are those required of the right side plus what the scan's own residuals
   // read, as these are evaluated here too.
   algebra::IUSet needed = translation.getRequiredRightIUs();
   for (const auto& residual : right.getResiduals()) residual->collectInputs(needed);
   const auto& values = right.getValues();
   // Positions in the scan's value list, in ascending order. bindRightRow returns its values in
   // this order and consumeOuter pairs them with the IUs by index, so the list must not change
   // once code generation has begun.
   for (uint32_t i = 0; i < values.size(); ++i)
      if (values[i].iu && needed.contains(values[i].iu.get())) rightColumns.push_back(i);
   producesTupleId = right.getTid() && needed.contains(right.getTid());
   producesTableOid = right.getTableOid() && needed.contains(right.getTableOid());
   producesTupleFlags = right.getTupleFlags() && needed.contains(right.getTupleFlags());
   pipeline.registerTableRead(right.getRelationId());
   context.createOperatorTranslator(const_cast<algebra::Operator&>(leftOf(op)), pipeline, translation.getRequiredLeftIUs());
}

const algebra::TableScan& IndexJoinTranslator::scan() const { return rightScanOf(op); }

// Binds the needed columns of a row in the given context and returns the ordinary ones in the
// order of rightColumns. The system columns are bound but not returned. It must run before any
// residual that reads the right side is evaluated.
std::vector<SqlValue> IndexJoinTranslator::bindRightRow(ConsumerContext& rowContext, TupleAccess& tuple, values::RawValue row) const {
   CodeGen& codegen = getCodeGen();
   const algebra::TableScan& right = scan();
   if (producesTupleId) {
      // The index gives only the row number within the partition; the tuple id combines it with
      // the partition's number, which is a constant because the table has a single partition.
      values::RawValue number{&codegen, codegen.getIRBuilder().constInt32(static_cast<int32_t>(table.relation->getHomePartition()))};
      values::RawValue tid = encodeTupleId(codegen, table.database->getPartitionBits(), number, row);
      rowContext.setIUValue(*right.getTid(), SqlValue{tid, {}, right.getTid()->getType()});
   }
   bindConstantSystemColumns(codegen, rowContext, producesTableOid ? right.getTableOid() : nullptr, table.oid,
                             producesTupleFlags ? right.getTupleFlags() : nullptr);
   std::vector<SqlValue> values;
   for (uint32_t column : rightColumns) {
      const algebra::IU& iu = *right.getValues()[column].iu;
      values.push_back(typedFor(codegen, tuple.loadValue(codegen, column), iu));
      rowContext.setIUValue(iu, values.back());
   }
   return values;
}

// Emits what precedes the lookup. For each condition that rules out a partner it calls
// noPartnerIf, which must emit the branch and leave the insert position on the path that goes on.
// The iterator is not yet filled on those ways out, so their targets must not release it.
IndexJoinTranslator::Probe IndexJoinTranslator::beginProbe(ConsumerContext& probe, const std::function<void(ir::IRValue)>& noPartnerIf) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   const algebra::JoinKeys& condition = translation.getCondition();
   // Every value the partner tests read is computed before the first way out is taken: the ways out of an outer
   // join enter the loop over the partners too, so a value computed after one of them would not dominate its uses
   // there (machine code refuses such a function).
   std::vector<ir::IRValue> noPartner;
   // A left tuple that fails its own predicates has no partner; neither has a NULL key, which "=" matches with
   // nothing.
   for (const algebra::Expression* predicate : condition.leftResiduals)
      noPartner.push_back(values::UInt1(&codegen, emitIsTrue(codegen, evaluateExpression(context, probe, *predicate))).notOrTrue(codegen).value);
   Probe result;
   result.layout = &table.relation->getPartitionGenerator();
   result.index = result.layout->getIndexes()[table.lookup.position].get();
   std::vector<SqlValue> key;
   // Each number selects a left key, and the order is that in which buildKey receives them: with
   // lookup keys 2 and 0, leftKeys[2] becomes the first part of the index key and leftKeys[0] the
   // second.
   for (uint32_t keyNumber : table.lookup.keys) {
      SqlValue value = evaluateExpression(context, probe, *condition.leftKeys[keyNumber]);
      bool nullable = value.nullIndicator.value != ir::IRValue::None;
      if (nullable) noPartner.push_back(value.nullIndicator.value);
      // The declared type is aligned with the value at hand: nullable exactly when there is a NULL
      // indicator to read.
      value.type = value.type.withNullable(nullable);
      key.push_back(value);
   }
   values::RawValue db = table.relation->getDatabase(codegen);
   result.partition = table.relation->getPartition(codegen, db, std::nullopt);
   // A table whose partition objects were never created has no rows.
   noPartner.push_back(builder.isZero(result.partition.value));
   ir::IRValue noMatch = ir::IRValue::None;
   // The restriction values may depend on run-time data. noMatch stays None when no such condition
   // arises; otherwise it is a further way out, true when no row can meet the restrictions.
   result.restrictions = buildScanRestrictions(context, pipeline, probe, scan(), noMatch);
   if (noMatch != ir::IRValue::None) noPartner.push_back(noMatch);
   // One call per condition, in the order collected. consumeOuter counts these calls to size its
   // phis, so a way out emitted by other means would leave a predecessor without an incoming
   // value.
   for (ir::IRValue wayOut : noPartner) noPartnerIf(wayOut);
   // What follows lives in stack slots, which dominate every use.
   result.commitInfo = raw(codegen.createAlloca(ir::Type(ir::Type::Int8).arrayOf(sizeof(CommitInfo)), "commitInfo", 8).value);
   // Fetched once for each left tuple that reaches the lookup, then used to judge the visibility
   // of every row found for it.
   proxy::TransactionVersions::CgetCommitInfoByDatabaseOut::call(raw(getTransaction()), db, result.commitInfo);
   result.keyCount = key.size();
   result.iterator = raw(codegen.createAlloca(result.index->getIteratorType(), "iterator", 8).value);
   // Built after the branches above, so at run time no part of the key is NULL here.
   result.key = result.index->buildKey(codegen, key);
   return result;
}

// Positions the iterator on the first entry for the key, or with next moves it on; the result,
// used as an Int1, tells whether there is an entry. Both functions are taken at keyCount - 1 and
// get the same key, so that stepping compares the same leading columns as the lookup did.
values::RawValue IndexJoinTranslator::lookUp(const Probe& probe, bool next) const {
   const values::RawValue arguments[] = {probe.partition, probe.iterator, probe.key};
   const auto& functions = next ? probe.index->nextFunctions : probe.index->lookupFunctions;
   return functions[probe.keyCount - 1].call(getCodeGen(), arguments);
}

// Emits the tests of one index entry. A row that fails any of them branches to failure; the insert
// position afterwards is reached only by a true partner, with its columns bound in pair. The
// caller must supply a failure block that moves on to the next entry, since the iterator is still
// held there.
std::vector<SqlValue> IndexJoinTranslator::emitPartnerTests(ConsumerContext& pair, const Probe& probe, values::RawValue row, ir::BlockId failure) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   // FALSE and NULL both lead to failure: a predicate has to be true for the row to count as a
   // partner.
   auto onlyIfTrue = [&](const algebra::Expression& predicate) {
      ir::BlockId next = values::BasicBlock::inFunction(codegen, "checkResidual", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, emitIsTrue(codegen, evaluateExpression(context, pair, predicate))}), next, failure);
      codegen.setInsertBlock(next);
   };
   // A column can be both output and restricted, and must be requested once. Sorting comes first
   // because unique drops only neighbouring duplicates: output columns 1 and 4 with restrictions
   // on 4 and 0 give 1, 4, 4, 0, then 0, 1, 4.
   std::vector<uint32_t> requested = rightColumns;
   for (const ScanRestrictionEntry& entry : probe.restrictions) requested.push_back(entry.attribute);
   std::sort(requested.begin(), requested.end());
   requested.erase(std::unique(requested.begin(), requested.end()), requested.end());
   ScanAccess access(probe.partition, *probe.layout, requested);
   // An index entry may lead to a row version the snapshot does not see; such a row goes to
   // failure before any of its columns is tested.
   TupleAccess tuple = probe.layout->generateVisibleTupleAccess(codegen, probe.partition, access, row, probe.commitInfo, failure);
   emitRestrictionTests(codegen, tuple, failure, probe.restrictions);
   std::vector<SqlValue> values = bindRightRow(pair, tuple, row);
   // The residuals read right columns, so they follow the binding. Those over both sides also find
   // the left values, because pair is derived from the context of the left tuple.
   for (const auto& residual : scan().getResiduals()) onlyIfTrue(*residual);
   const algebra::JoinKeys& condition = translation.getCondition();
   for (const algebra::Expression* predicate : condition.rightResiduals) onlyIfTrue(*predicate);
   for (const algebra::Expression* predicate : condition.residuals) onlyIfTrue(*predicate);
   return values;
}

// Inner, semi and anti joins run a plain loop over the entries. Each path that performed the
// lookup releases the iterator once: in "lookupLeft" when the consumer stops, in "partnerFound"
// when one partner is enough, in "lookupEnd" when the entries run out. Ways out before the lookup
// go directly to "noPartner", past all three.
void IndexJoinTranslator::consume(ConsumerContext& consumerContext) {
   if (kind == JoinType::LeftOuter) {
      consumeOuter(consumerContext);
      return;
   }
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   ConsumerContext probe = ConsumerContext::derive(consumerContext, false);
   // Where a left tuple without a partner goes on, and where the code of every left tuple ends.
   ir::BlockId noPartner = values::BasicBlock::inFunction(codegen, "noPartner", function).getId();
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "afterLookup", function).getId();
   Probe lookup = beginProbe(probe, [&](ir::IRValue condition) {
      ir::BlockId next = values::BasicBlock::inFunction(codegen, "lookupKey", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, condition}), noPartner, next);
      codegen.setInsertBlock(next);
   });
   values::RawValue found = lookUp(lookup, false);
   ir::BlockId loop = values::BasicBlock::inFunction(codegen, "doWhileNextLookupPrefix", function).getId(), end = values::BasicBlock::inFunction(codegen, "lookupEnd", function).getId();
   ir::BlockId left = values::BasicBlock::inFunction(codegen, "lookupLeft", function).getId(), step = values::BasicBlock::inFunction(codegen, "nextEntry", function).getId();
   // A semi or anti join needs one partner only; a whole unique key has one the snapshot sees, the other
   // entries of the key are other versions.
   const bool uniqueKey = lookup.index->isUnique() && lookup.keyCount == lookup.index->keyColumns.size();
   // A lookup by part of a unique key can still find several rows: for a unique index over two
   // columns, searched by the first alone, an inner join has to keep looping.
   const bool onePartner = kind == JoinType::LeftSemi || kind == JoinType::LeftAnti || uniqueKey;
   ir::BlockId matched = onePartner ? values::BasicBlock::inFunction(codegen, "partnerFound", function).getId() : ir::BlockId{};
   codegen.condBr(values::UInt1(values::RawValue{&codegen, found.value}), loop, end);
   codegen.setInsertBlock(loop);
   {
      // Leaving early releases what the iterator holds.
      ConsumerContext pair = ConsumerContext::deriveLeavingThrough(probe, left);
      emitPartnerTests(pair, lookup, lookup.index->loadTid(codegen, lookup.iterator), step);
      // For an anti join a partner yields no output; it only leads to "partnerFound" and so past
      // the code at "noPartner" that hands the left tuple on.
      if (kind != JoinType::LeftAnti) {
         ConsumerContext output = ConsumerContext::derive(pair, false);
         output.leaveOperator();
      }
      // The consumer's code may already have ended the block. Otherwise the code goes on to the
      // release, or to the next entry if more partners may follow.
      codegen.brIfOpen(onePartner ? matched : step);
   }
   codegen.setInsertBlock(step);
   codegen.condBr(values::UInt1(values::RawValue{&codegen, lookUp(lookup, true).value}), loop, end);
   codegen.setInsertBlockNoLink(left);
   lookup.index->generateIteratorCleanup(codegen, lookup.iterator);
   codegen.br(consumerContext.getExitBlock());
   if (onePartner) {
      codegen.setInsertBlockNoLink(matched);
      lookup.index->generateIteratorCleanup(codegen, lookup.iterator);
      codegen.br(done);
   }
   codegen.setInsertBlock(end);
   lookup.index->generateIteratorCleanup(codegen, lookup.iterator);
   codegen.br(noPartner);
   // Reached with the iterator released or never filled. The output below is therefore derived
   // from probe, whose exit does not pass through "lookupLeft"; a second release would happen
   // otherwise.
   codegen.setInsertBlock(noPartner);
   if (kind == JoinType::LeftAnti) {
      ConsumerContext output = ConsumerContext::derive(probe, false);
      output.leaveOperator();
   }
   codegen.brIfOpen(done);
   codegen.setInsertBlock(done);
}

// Two partners take the path entries, entry, joinedRow, nextEntry twice, then lookupEnd, where
// "partnered" is 1 and the tuple is done. Without a partner, lookupEnd finds 0 and enters
// joinedRow once with NULLs, from where the code goes to "afterLookup" and not back into the loop.
void IndexJoinTranslator::consumeOuter(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   const ir::Type byteType(ir::Type::Int8);
   ConsumerContext probe = ConsumerContext::derive(consumerContext, false);
   // One loop whose only entry is "entries": it walks the partners, then hands on the missing one's NULL row when
   // there was none, so that the consumer's code exists once and the loop stays reducible. "positioned" tells
   // whether the iterator holds a lookup (not on the ways that never look up).
   ir::IRValue partnered = codegen.createAlloca(byteType, "partnered").value;
   // Cleared in the code of each left tuple, as the slot would otherwise still hold the result of
   // the tuple before.
   builder.store(byteType, partnered, builder.constInt8(0), {});
   ir::BlockId entries = values::BasicBlock::inFunction(codegen, "entries", function).getId(), advance = values::BasicBlock::inFunction(codegen, "nextEntry", function).getId();
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "afterLookup", function).getId();
   std::vector<ir::BlockId> neverLooked;
   Probe lookup = beginProbe(probe, [&](ir::IRValue condition) {
      // The block that ends in the branch is noted before the insert position moves on, because
      // the phis in "entries" name it as predecessor.
      neverLooked.push_back(codegen.getCurrentBlock());
      ir::BlockId next = values::BasicBlock::inFunction(codegen, "lookupKey", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, condition}), entries, next);
      codegen.setInsertBlock(next);
   });
   values::RawValue found = lookUp(lookup, false);
   // Asked for after the call instead of before, so that the phi names the block that really
   // branches, even if emitting the lookup opened new ones. The same holds for the step below.
   ir::BlockId lookedUp = codegen.getCurrentBlock();
   codegen.br(entries);
   codegen.setInsertBlock(advance);
   values::RawValue following = lookUp(lookup, true);
   ir::BlockId advanced = codegen.getCurrentBlock();
   codegen.br(entries);

   codegen.setInsertBlock(entries);
   // One incoming value per way out, plus the first lookup and the step: three ways out make five,
   // with 0 to 2 never positioned, 3 the lookup and 4 the step.
   auto count = static_cast<uint32_t>(neverLooked.size() + 2);
   ir::IRValue hasEntry = codegen.createPhi(ir::Type(ir::Type::Int1), count, "hasEntry").value;
   ir::IRValue positioned = codegen.createPhi(ir::Type(ir::Type::Int1), count, "positioned").value;
   for (uint32_t i = 0; i < neverLooked.size(); ++i) {
      codegen.setPhiIncoming({&codegen, hasEntry}, i, {&codegen, builder.constInt1(false)}, neverLooked[i]);
      codegen.setPhiIncoming({&codegen, positioned}, i, {&codegen, builder.constInt1(false)}, neverLooked[i]);
   }
   codegen.setPhiIncoming({&codegen, hasEntry}, count - 2, {&codegen, found.value}, lookedUp);
   codegen.setPhiIncoming({&codegen, positioned}, count - 2, {&codegen, builder.constInt1(true)}, lookedUp);
   codegen.setPhiIncoming({&codegen, hasEntry}, count - 1, {&codegen, following.value}, advanced);
   codegen.setPhiIncoming({&codegen, positioned}, count - 1, {&codegen, builder.constInt1(true)}, advanced);
   ir::BlockId entry = values::BasicBlock::inFunction(codegen, "entry", function).getId(), exhausted = values::BasicBlock::inFunction(codegen, "lookupEnd", function).getId();
   ir::BlockId joinedRow = values::BasicBlock::inFunction(codegen, "joinedRow", function).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, hasEntry}), entry, exhausted);

   codegen.setInsertBlock(entry);
   std::vector<SqlValue> partnerValues;
   ir::BlockId partnerBlock;
   {
      ConsumerContext tests = ConsumerContext::derive(probe, false);
      partnerValues = emitPartnerTests(tests, lookup, lookup.index->loadTid(codegen, lookup.iterator), advance);
      // Set only behind all tests, so a left tuple whose entries were all rejected still gets its
      // NULL row.
      builder.store(byteType, partnered, builder.constInt8(1), {});
      partnerBlock = codegen.getCurrentBlock();
      codegen.br(joinedRow);
   }
   // The end of the partners: the iterator is released; a left tuple without one goes on with NULLs.
   codegen.setInsertBlock(exhausted);
   ir::BlockId release = values::BasicBlock::inFunction(codegen, "releaseIterator", function).getId(), released = values::BasicBlock::inFunction(codegen, "released", function).getId();
   // Without a lookup the iterator's slot holds nothing to release.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, positioned}), release, released);
   codegen.setInsertBlock(release);
   lookup.index->generateIteratorCleanup(codegen, lookup.iterator);
   codegen.br(released);
   codegen.setInsertBlock(released);
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(builder.load(byteType, partnered, {}))}), joinedRow, done);
   ir::BlockId missingBlock = codegen.getCurrentBlock();

   codegen.setInsertBlock(joinedRow);
   // Besides choosing the values, this tells the code behind the consumer whether the iterator is
   // still held: true on a partner's row, false on the NULL row, which comes after the release.
   ir::IRValue fromPartner = codegen.createPhi(ir::Type(ir::Type::Int1), 2, "fromPartner").value;
   codegen.setPhiIncoming({&codegen, fromPartner}, 0, {&codegen, builder.constInt1(true)}, partnerBlock);
   codegen.setPhiIncoming({&codegen, fromPartner}, 1, {&codegen, builder.constInt1(false)}, missingBlock);
   std::vector<SqlValue> joined;
   // Each column becomes one value for both origins. The type is made nullable even for a column
   // declared without NULLs, since the missing partner supplies one; its data is undefined and
   // must not be read without the indicator.
   for (size_t i = 0; i < rightColumns.size(); ++i) {
      SqlValue null;
      null.type = scan().getValues()[rightColumns[i]].iu->getType().withNullable(true);
      null.data = SqlValue::makeUndefined(codegen, null.type);
      null.nullIndicator = raw(builder.constInt1(true));
      const SqlValue::Incoming incoming[] = {{partnerBlock, partnerValues[i]}, {missingBlock, null}};
      joined.push_back(SqlValue::merge(codegen, incoming, {}, "joinedValue"));
   }
   // Leaving early from a partner's row releases the iterator, which the missing partner's row no longer holds.
   ir::BlockId leaving = values::BasicBlock::inFunction(codegen, "joinedLeft", function).getId();
   {
      // Derived from probe and not from the context of the tests, whose values exist only on the
      // partner's path; the merged ones take their place.
      ConsumerContext output = ConsumerContext::deriveLeavingThrough(probe, leaving);
      for (size_t i = 0; i < rightColumns.size(); ++i) output.setIUValue(*scan().getValues()[rightColumns[i]].iu, joined[i]);
      output.leaveOperator();
   }
   // After the partner of a whole unique key the other entries of the key are other versions: the lookup ends.
   const bool uniqueKey = lookup.index->isUnique() && lookup.keyCount == lookup.index->keyColumns.size();
   // If the consumer's code has ended the block, neither continuation is emitted. On the NULL row
   // this branch goes straight to the end, as the iterator was released before.
   if (!codegen.isBlockTerminated() && uniqueKey) {
      ir::BlockId partnerFound = values::BasicBlock::inFunction(codegen, "partnerFound", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, fromPartner}), partnerFound, done);
      codegen.setInsertBlockNoLink(partnerFound);
      lookup.index->generateIteratorCleanup(codegen, lookup.iterator);
      codegen.br(done);
   } else if (!codegen.isBlockTerminated()) {
      codegen.condBr(values::UInt1(values::RawValue{&codegen, fromPartner}), advance, done);
   }
   codegen.setInsertBlockNoLink(leaving);
   ir::BlockId leaveReleasing = values::BasicBlock::inFunction(codegen, "leaveReleasing", function).getId();
   // The consumer can stop on either kind of row, so the release depends on fromPartner here too.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, fromPartner}), leaveReleasing, consumerContext.getExitBlock());
   codegen.setInsertBlockNoLink(leaveReleasing);
   lookup.index->generateIteratorCleanup(codegen, lookup.iterator);
   codegen.br(consumerContext.getExitBlock());
   codegen.setInsertBlock(done);
}

}
