// DISTINCT aggregates over window frames: the choice between the refold and the counting table per distinct
// argument, and the code of both.
#include "cts/codegen/querycompilation/WindowDistinctAggregates.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/operator/Window.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/proxy/HashTableProxy.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/LoopBuilder.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/WindowTranslator.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/operator/HashTable.hpp"

#include <set>

namespace norda::codegen {

namespace {

Setting<bool> incrementalWindowedCountDistinct(SettingOptions::Mutable, "incremental_windowed_countd", "Enable incremental computation of count distinct",
                                               true);

using Info = algebra::AggregateInfo;
using Function = algebra::AggregateOperation::Function;

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// The members of an aggregate's state, declared alike in the query state and in the state of walking workers.
class PlacedMembers {
   public:
   using MemberId = QueryStateLayout::MemberId;
   void place(QueryStateLayout& layout, bool worker, std::vector<MemberId> members) { places[worker] = {&layout, std::move(members)}; }
   // The address of the member (its index in the declaration) in the state.
   ir::IRValue pointer(CodeGen& codegen, const WindowDistinctState& state, size_t member) const {
      const Place& place = places[state.worker];
      if (!place.layout) RuntimeException::throwAssertionFailed("a distinct window aggregate's state was used where it was not declared");
      return place.layout->emitMemberPointer(values::RawValue{&codegen, state.base}, place.members[member]).value;
   }

   private:
   struct Place {
      const QueryStateLayout* layout = nullptr;
      std::vector<MemberId> members;
   };
   Place places[2];
};

// The run-time hash tables of the state: the workers' allocate side by side from the query's memory.
void initializeTable(CodeGen& codegen, const HashTable& layout, ir::IRValue table, ir::IRValue resources, bool worker) {
   if (worker)
      layout.emitInitMT(codegen, table, resources);
   else
      layout.emitInit(codegen, table, resources);
}

std::vector<HashTable::KeyColumn> valueKey(const Info& info, uint32_t valueIndex) {
   const auto& value = info.aggregation.getValues()[valueIndex];
   return {{value.value->getType(), value.collate}};
}

// Whether the value is NULL, an Int1 value; false for a value that cannot be NULL.
ir::IRValue isNull(CodeGen& codegen, const SqlValue& value) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   return value.nullIndicator.value != ir::IRValue::None ? value.nullIndicator.value : ir.constInt1(false);
}

// A value seen before in the frame is skipped.
class SkipSeen final : public HashTable::ProbeCallback {
   public:
   void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue) override { codegen.br(breakBlock.getId()); }
};

// A value new to the frame is remembered without payload and folded into the distinct aggregates.
class FoldNew final : public HashTable::InsertCallback {
   public:
   FoldNew(const AggregationTranslator& aggregation, ir::IRValue resources, ir::IRValue record, uint32_t valueIndex, const SqlValue& value)
      : aggregation(aggregation), resources(resources), record(record), valueIndex(valueIndex), value(value) {}
   values::RawValue payloadSize(CodeGen& codegen) const override { return {&codegen, codegen.getIRBuilder().constInt32(0)}; }
   void initializePayload(CodeGen& codegen, values::RawValue) const override { aggregation.updateDistinct(codegen, resources, record, valueIndex, value); }

   private:
   const AggregationTranslator& aggregation;
   ir::IRValue resources, record;
   uint32_t valueIndex;
   const SqlValue& value;
};

// Every DISTINCT aggregate over one argument, refolded from the distinct values of each row's frame.
class WindowDistinctAggregateTranslator final : public WindowDistinctAggregate {
   public:
   WindowDistinctAggregateTranslator(CompilationContext& context, const Info& info, uint32_t valueIndex)
      : info(info), valueIndex(valueIndex), aggregation(nullptr), table(valueKey(info, valueIndex)) {
      aggregation.initialize(info.aggregation, [&](const algebra::AggregationLogic::AggregateKey& key) {
         return key.operation.distinct && key.source == valueIndex;
      });
      members.place(context.getQueryState(), false, declare(context.getQueryState()));
   }

   void declareWorkerState(QueryStateLayout& workerState) override { members.place(workerState, true, declare(workerState)); }
   void initializeState(CodeGen& codegen, const WindowDistinctState& state, ir::IRValue resources) const override {
      initializeTable(codegen, table, members.pointer(codegen, state, Seen), resources, state.worker);
   }
   void tearDownState(CodeGen& codegen, const WindowDistinctState& state) const override { table.emitDestroy(codegen, members.pointer(codegen, state, Seen)); }
   void startScan(CodeGen&, const WindowDistinctState&) const override {}

   void provideResult(CodeGen& codegen, ConsumerContext& row, const WindowAggregateRow& current) const override {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      ir::IRValue states = members.pointer(codegen, current.state, Record);
      ir::IRValue seenTable = members.pointer(codegen, current.state, Seen);
      // Each frame starts from no value seen and an empty record, and takes each of its ranges in row order.
      table.emitReset(codegen, seenTable);
      aggregation.initializeGroupRecord(codegen, states);
      for (uint32_t range = 0; range < 3; ++range) {
         ir::IRValue begin = current.rangeBegin[range], end = current.rangeEnd[range];
         PhiLoopBuilder loop("aggregator", raw(codegen, begin));
         const PhiLoopBuilder::LoopVariable variable{ir::Type(ir::Type::Int64), raw(codegen, begin), "pos"};
         loop.begin(raw(codegen, ir.ult(begin, end)), &variable, 1);
         SqlValue value = current.loadValue(valueIndex, loop.getValue(0).value);
         const SqlValue keys[] = {value};
         SkipSeen probe;
         FoldNew insert(aggregation, current.resources, states, valueIndex, value);
         table.emitLookupOrInsert(codegen, seenTable, keys, &probe, &insert);
         const values::RawValue next = raw(codegen, ir.add(loop.getValue(0).value, ir.constInt64(1)));
         loop.next(raw(codegen, ir.ult(next.value, end)), &next);
      }
      AggregationTranslator::Results results = aggregation.computeResults(codegen, current.resources, current.transaction, states, {});
      for (const auto& entry : info.aggregation.getEntries()) {
         if (!entry.key.operation.distinct || entry.key.source != valueIndex) continue;
         auto found = results.find(entry.key);
         if (found == results.end()) RuntimeException::throwAssertionFailed("a distinct window aggregate has no result");
         row.setIUValue(current.mapping ? *algebra::mapIU(*current.mapping, entry.iu.get()) : *entry.iu, found->second);
      }
   }

   private:
   // The table of the values seen in the frame and the record the distinct ones fold into.
   enum Member : size_t { Seen, Record };
   std::vector<QueryStateLayout::MemberId> declare(QueryStateLayout& layout) const {
      ir::SizeAndAlignment record = aggregation.getGroupRecordType().getSizeAndAlignment();
      return {layout.declareObject("distinctCheckTable", sizeof(norda::HashTable), alignof(norda::HashTable)),
              layout.declareObject("windowDistinctRecord", static_cast<uint32_t>(record.size), uint32_t{1} << record.alignment)};
   }

   const Info& info;
   uint32_t valueIndex;
   AggregationTranslator aggregation;
   HashTable table;
   PlacedMembers members;
};

// The entry of a value counts its occurrences in the previous frame, an unsigned 64-bit payload.
class CountOccurrence final : public HashTable::ProbeCallback {
   public:
   CountOccurrence(ir::IRValue count, bool add) : count(count), add(add) {}
   void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue rest) override {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const ir::Type int64(ir::Type::Int64);
      ir::IRValue old = ir.load(int64, rest.value, {}, "occurrences");
      ir::IRValue now = add ? ir.add(old, ir.constInt64(1)) : ir.sub(old, ir.constInt64(1));
      ir.store(int64, rest.value, now, {});
      // The distinct count changes where a value enters the frame anew or leaves it for good.
      ir::IRValue changes = ir.isZero(add ? old : now);
      ir::IRValue counted = ir.load(int64, count, {}, "cntDistinct");
      ir::IRValue step = ir.zext(changes, ir::Type::Int64);
      ir.store(int64, count, add ? ir.add(counted, step) : ir.sub(counted, step), {});
      codegen.br(breakBlock.getId());
   }

   private:
   ir::IRValue count;
   bool add;
};

// A value new to the table occurs once and is counted.
class FirstOccurrence final : public HashTable::InsertCallback {
   public:
   explicit FirstOccurrence(ir::IRValue count) : count(count) {}
   values::RawValue payloadSize(CodeGen& codegen) const override { return {&codegen, codegen.getIRBuilder().constInt32(8)}; }
   void initializePayload(CodeGen& codegen, values::RawValue rest) const override {
      ir::IRValue payload = rest.value;
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const ir::Type int64(ir::Type::Int64);
      ir.store(int64, payload, ir.constInt64(1), {});
      ir.store(int64, count, ir.add(ir.load(int64, count, {}, "cntDistinct"), ir.constInt64(1)), {});
   }

   private:
   ir::IRValue count;
};

// COUNT(DISTINCT value) from the occurrences of the values of the previous row's frame, adjusted by the rows that
// left and entered the frame. NULL values are not counted and so not kept.
class WindowIncrementalCountDistinctAggregateTranslator final : public WindowDistinctAggregate {
   public:
   WindowIncrementalCountDistinctAggregateTranslator(CompilationContext& context, const Info& info, uint32_t valueIndex, const algebra::IU& resultIU)
      : resultIU(resultIU), valueIndex(valueIndex), table(valueKey(info, valueIndex)) {
      members.place(context.getQueryState(), false, declare(context.getQueryState()));
   }

   void declareWorkerState(QueryStateLayout& workerState) override { members.place(workerState, true, declare(workerState)); }
   // A worker's previous frame is empty from the start: the frames of the rows it walks may follow it anywhere,
   // as the rows that left and entered are found from the two frames' ends alone.
   void initializeState(CodeGen& codegen, const WindowDistinctState& state, ir::IRValue resources) const override {
      initializeTable(codegen, table, members.pointer(codegen, state, Occurrences), resources, state.worker);
      if (state.worker) startScan(codegen, state);
   }
   void tearDownState(CodeGen& codegen, const WindowDistinctState& state) const override {
      table.emitDestroy(codegen, members.pointer(codegen, state, Occurrences));
   }

   // The previous frame is empty.
   void startScan(CodeGen& codegen, const WindowDistinctState& state) const override {
      table.emitReset(codegen, members.pointer(codegen, state, Occurrences));
      forget(codegen, state);
   }

   void provideResult(CodeGen& codegen, ConsumerContext& row, const WindowAggregateRow& current) const override {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const ir::Type int64(ir::Type::Int64);
      ir::IRValue count = members.pointer(codegen, current.state, Count);
      ir::IRValue tablePointer = members.pointer(codegen, current.state, Occurrences);
      // Values that left every frame keep their entries until the table holds more than four per value counted;
      // then it starts again from an empty previous frame.
      const ir::IRValue path[] = {ir.constInt32(0), ir.constInt32(static_cast<int32_t>(proxy::HashTable::entryCount.index))};
      ir::IRValue entries = ir.load(proxy::HashTable::getType(), tablePointer, path, "entryCount");
      ir::IRValue limit = ir.mul(ir.load(int64, count, {}, "cntDistinct"), ir.constInt64(4));
      {
         IfBuilder reset(raw(codegen, ir.ugt(entries, limit)), "resetDistinctHt");
         startScan(codegen, current.state);
      }
      ir::IRValue previousBegin = members.pointer(codegen, current.state, PreviousBegin);
      ir::IRValue previousEnd = members.pointer(codegen, current.state, PreviousEnd);
      ir::IRValue prevBegin = ir.load(int64, previousBegin, {}, "prevFrameBegin");
      ir::IRValue prevEnd = ir.load(int64, previousEnd, {}, "prevFrameEnd");
      // Without exclusions the frame is its first range.
      ir::IRValue begin = current.rangeBegin[0], end = current.rangeEnd[0];
      auto umin = [&](ir::IRValue a, ir::IRValue b) { return ir.select(ir.ult(a, b), a, b); };
      auto umax = [&](ir::IRValue a, ir::IRValue b) { return ir.select(ir.ugt(a, b), a, b); };
      // The rows that left at the front and at the back, then those that entered at the front and at the back.
      updateCountsInRange(codegen, current, tablePointer, count, prevBegin, umin(begin, prevEnd), false);
      updateCountsInRange(codegen, current, tablePointer, count, umax(end, prevBegin), prevEnd, false);
      updateCountsInRange(codegen, current, tablePointer, count, begin, umin(end, prevBegin), true);
      updateCountsInRange(codegen, current, tablePointer, count, umax(begin, prevEnd), end, true);
      ir.store(int64, previousBegin, begin, {});
      ir.store(int64, previousEnd, end, {});
      const SqlValue result{raw(codegen, ir.load(int64, count, {}, "cntDistinct")), {}, Type(TypeTag::BigInt, false)};
      row.setIUValue(current.mapping ? *algebra::mapIU(*current.mapping, &resultIU) : resultIU, result);
   }

   private:
   // The occurrences of the previous frame's values, the distinct ones counted and that frame's ends.
   enum Member : size_t { Occurrences, Count, PreviousBegin, PreviousEnd };
   static std::vector<QueryStateLayout::MemberId> declare(QueryStateLayout& layout) {
      return {layout.declareObject("distinctHashTable", sizeof(norda::HashTable), alignof(norda::HashTable)),
              layout.declareMember("cntDistinct", ir::Type::Int64), layout.declareMember("prevFrameBegin", ir::Type::Int64),
              layout.declareMember("prevFrameEnd", ir::Type::Int64)};
   }
   void forget(CodeGen& codegen, const WindowDistinctState& state) const {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      for (Member member : {Count, PreviousBegin, PreviousEnd}) ir.store(ir::Type(ir::Type::Int64), members.pointer(codegen, state, member), ir.constInt64(0), {});
   }
   // Adds the rows [begin, end) to the occurrences, or removes them; an empty or inverted range changes nothing.
   void updateCountsInRange(CodeGen& codegen, const WindowAggregateRow& current, ir::IRValue tablePointer, ir::IRValue count, ir::IRValue begin,
                            ir::IRValue end, bool add) const {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      PhiLoopBuilder loop("updateDistinctTable", raw(codegen, begin));
      const PhiLoopBuilder::LoopVariable variable{ir::Type(ir::Type::Int64), raw(codegen, begin), "pos"};
      loop.begin(raw(codegen, ir.ult(begin, end)), &variable, 1);
      SqlValue value = current.loadValue(valueIndex, loop.getValue(0).value);
      {
         IfBuilder counted(raw(codegen, ir.bitNot(isNull(codegen, value))), "countedValue");
         const SqlValue keys[] = {value};
         CountOccurrence probe(count, add);
         FirstOccurrence insert(count);
         // A value removed was added with its row before, so it is always found.
         table.emitLookupOrInsert(codegen, tablePointer, keys, &probe, add ? &insert : nullptr);
      }
      const values::RawValue next = raw(codegen, ir.add(loop.getValue(0).value, ir.constInt64(1)));
      loop.next(raw(codegen, ir.ult(next.value, end)), &next);
   }

   const algebra::IU& resultIU;
   uint32_t valueIndex;
   HashTable table;
   PlacedMembers members;
};

}

WindowDistinctAggregate::~WindowDistinctAggregate() = default;

void WindowDistinctAggregatesTranslator::provideResult(WindowFunctionState& state) const {
   using Exclusion = Info::Exclusion;
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue startClamped = ir.constInt1(false), endClamped = ir.constInt1(false);
   ir::IRValue frameBegin = computeFrameBegin(state, startClamped), frameEnd = computeFrameEnd(state, endClamped);
   // A frame that ends before it starts is empty; the exclusion's bounds are cut into the frame.
   frameEnd = ir.select(ir.ult(frameEnd, frameBegin), frameBegin, frameEnd, "frameEnd");
   auto cut = [&](ir::IRValue position) {
      ir::IRValue atLeast = ir.select(ir.ult(position, frameBegin), frameBegin, position);
      return ir.select(ir.ult(frameEnd, atLeast), frameEnd, atLeast, "frameCut");
   };
   // The frame less the exclusion as three ranges in row order, those it does not need empty at the frame's end.
   ir::IRValue bounds[6] = {frameBegin, frameEnd, frameEnd, frameEnd, frameEnd, frameEnd};
   ir::IRValue afterPos = ir.add(state.pos, ir.constInt64(1));
   switch (info.exclude) {
      case Exclusion::NoOthers: break;
      case Exclusion::CurrentRow:
         bounds[1] = cut(state.pos);
         bounds[2] = cut(afterPos);
         break;
      case Exclusion::Group:
      case Exclusion::Ties: {
         const auto [peersBegin, peersEnd] = currentPeers(state);
         bounds[1] = cut(peersBegin);
         if (info.exclude == Exclusion::Group) {
            bounds[2] = cut(peersEnd);
            break;
         }
         // Of the group only the current row stays.
         bounds[2] = cut(state.pos);
         bounds[3] = cut(afterPos);
         bounds[4] = cut(peersEnd);
         break;
      }
   }
   WindowAggregateRow row{windowTranslator.distinctState(), windowTranslator.getQueryResources(), windowTranslator.getTransaction(), {}, {}, {},
                          state.mapping};
   for (uint32_t range = 0; range < 3; ++range) {
      row.rangeBegin[range] = bounds[2 * range];
      row.rangeEnd[range] = bounds[2 * range + 1];
   }
   row.loadValue = [&](uint32_t valueIndex, ir::IRValue position) { return evaluateOnTuple(getTuplePtr(state.tuples, position), valueIndex); };
   for (const auto& aggregate : aggregates) aggregate->provideResult(codegen, *state.context, row);
}

bool foldsThroughFrameRecord(const algebra::AggregationLogic::AggregateKey& key) { return !key.operation.distinct; }

std::vector<std::unique_ptr<WindowDistinctAggregate>> createWindowDistinctAggregates(CompilationContext& context, const Info& info) {
   std::set<uint32_t> arguments;
   for (const auto& entry : info.aggregation.getEntries())
      if (entry.key.operation.distinct) arguments.insert(entry.key.source);
   std::vector<std::unique_ptr<WindowDistinctAggregate>> result;
   // The counting table follows the frame's ends; an exclusion cuts the frame, so it refolds.
   const bool incremental = incrementalWindowedCountDistinct.get() && info.exclude == Info::Exclusion::NoOthers;
   for (uint32_t valueIndex : arguments) {
      const algebra::IU* counted = nullptr;
      bool onlyCounts = true;
      for (const auto& entry : info.aggregation.getEntries()) {
         if (!entry.key.operation.distinct || entry.key.source != valueIndex) continue;
         onlyCounts &= entry.key.operation.function == Function::Count;
         counted = entry.iu.get();
      }
      if (incremental && onlyCounts && counted)
         result.push_back(std::make_unique<WindowIncrementalCountDistinctAggregateTranslator>(context, info, valueIndex, *counted));
      else
         result.push_back(std::make_unique<WindowDistinctAggregateTranslator>(context, info, valueIndex));
   }
   return result;
}

}
