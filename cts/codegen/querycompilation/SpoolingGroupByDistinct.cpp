// The merge callbacks of the spooling group-by translators and their distinct objects: declaring and generating the
// callbacks, and the calls that drive one spooling hash group-by object per distinct argument.
#include "cts/codegen/querycompilation/SpoolingGroupByDistinct.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/GroupBy.hpp"
#include "cts/codegen/KeyComparison.hpp"
#include "cts/codegen/SpoolingHashGroupifyProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/operator/SpoolingHashGroupify.hpp"

namespace norda::codegen {

namespace {

using P = proxy::SpoolingHashGroupify;

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

}

ir::IRFunction declareSpoolingGroupMerge(ir::IRCodegen& ir, const char* name) {
   const ir::ParameterInfo parameters[] = {{"queryResources", ir::Type::Ptr, 0}, {"existingGroup", ir::Type::Ptr, 0}, {"newGroup", ir::Type::Ptr, 0}};
   return ir.defineFunction(name, ir::Type::Int1, parameters);
}

ir::IRValue statesBehind(CodeGen& codegen, const CompactStorage& layout, ir::IRValue record, std::span<const SqlValue> stored) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue offset = layout.emitSize(codegen, stored);
   return ir.gep(ir::Type(ir::Type::Int8), record, {&offset, 1}, "states");
}

void defineSpoolingGroupMerge(CodeGen& codegen, ir::IRFunction merge, const CompactStorage& layout, std::span<const Collator* const> collations,
                              const std::function<void(ir::IRValue resources, ir::IRValue existing, ir::IRValue incoming)>& fold) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::BlockId previous = codegen.getCurrentBlock();
   codegen.setInsertBlockNoLink(values::BasicBlock::inFunction(codegen, "body", merge).getId());
   ir::IRValue existing = ir.getArgument(1), incoming = ir.getArgument(2);
   std::vector<SqlValue> existingValues = layout.load(codegen, existing);
   std::vector<SqlValue> incomingValues = layout.load(codegen, incoming);
   if (!existingValues.empty()) {
      ir::BlockId body = codegen.getCurrentBlock();
      ir::BlockId notEqual = values::BasicBlock::inFunction(codegen, "notEqual", merge).getId();
      codegen.setInsertBlockNoLink(notEqual);
      codegen.ret({&codegen, ir.constInt1(false)});
      codegen.setInsertBlockNoLink(body);
      emitKeysEqual(codegen, existingValues, incomingValues, collations, notEqual);
   }
   if (fold) fold(ir.getArgument(0), statesBehind(codegen, layout, existing, existingValues), statesBehind(codegen, layout, incoming, incomingValues));
   codegen.ret({&codegen, ir.constInt1(true)});
   codegen.setInsertBlockNoLink(previous);
}

std::vector<HashTable::KeyColumn> keyColumnsOf(const algebra::GroupBy& op, std::span<const uint32_t> valueIndices) {
   const auto& values = op.getAggregation().getValues();
   std::vector<HashTable::KeyColumn> columns;
   for (uint32_t index : valueIndices) columns.push_back({values[index].value->getType(), values[index].collate});
   return columns;
}

std::vector<HashTable::KeyColumn> valueColumnsOf(const algebra::GroupBy& op) {
   std::vector<uint32_t> all(op.getAggregation().getValues().size());
   for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
   return keyColumnsOf(op, all);
}

SpoolingGroupByDistinct::SpoolingGroupByDistinct(OperatorTranslator& translator, const AggregationTranslator& aggregation,
                                                 std::span<const HashTable::KeyColumn> valueColumns, std::span<const uint32_t> keyIndices)
   : translator(translator) {
   for (const auto& [valueIndex, argument] : aggregation.getDistinctArguments()) {
      std::vector<HashTable::KeyColumn> recordColumns;
      for (uint32_t key : keyIndices) recordColumns.push_back(valueColumns[key]);
      recordColumns.push_back(valueColumns[valueIndex]);
      QueryStateLayout::MemberId entry = translator.getContext().getQueryState().declareObject("distinct", sizeof(norda::SpoolingHashGroupify),
                                                                                                 alignof(norda::SpoolingHashGroupify));
      arguments.push_back({valueIndex, entry, argument, HashTable(std::move(recordColumns))});
   }
}

ir::IRValue SpoolingGroupByDistinct::objectOf(const Argument& argument) const { return translator.getQueryStateEntry(argument.entry); }

void SpoolingGroupByDistinct::declareFunctions(const char* mergeName, const char* consumerName) {
   ir::IRCodegen& ir = translator.getContext().getIRBuilder();
   const ir::ParameterInfo consumerParameters[] = {{"queryState", ir::Type::Ptr, 0}, {"threadState", ir::Type::Ptr, 0}, {"inputGroup", ir::Type::Ptr, 0}};
   for (Argument& argument : arguments) {
      argument.merge = declareSpoolingGroupMerge(ir, mergeName);
      argument.consumer = ir.defineFunction(consumerName, ir::Type::Void, consumerParameters);
   }
}

void SpoolingGroupByDistinct::defineFunctions(const Replay& replay) {
   CodeGen& codegen = translator.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   for (const Argument& argument : arguments) {
      // Nothing folds: a record that merges repeats a stored one and is dropped.
      defineSpoolingGroupMerge(codegen, argument.merge, *argument.layout.layout, argument.layout.collations, nullptr);
      ir::BlockId previous = codegen.getCurrentBlock();
      codegen.setInsertBlockNoLink(values::BasicBlock::inFunction(codegen, "body", argument.consumer).getId());
      {
         CompilationContext::QueryStateScope scope(translator.getContext(), ir.getArgument(0));
         std::vector<SqlValue> stored = argument.layout.layout->load(codegen, ir.getArgument(2));
         SqlValue value = stored.back();
         stored.pop_back();
         replay(argument.valueIndex, stored, value);
      }
      codegen.retVoid();
      codegen.setInsertBlockNoLink(previous);
   }
}

void SpoolingGroupByDistinct::initializeObjects() {
   CodeGen& codegen = translator.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   for (const Argument& argument : arguments)
      P::Cinitialize::call(raw(codegen, objectOf(argument)), raw(codegen, translator.getQueryResources()), codegen.getFunctionPtr(argument.merge),
                           raw(codegen, ir.constInt64(static_cast<int64_t>(OperatorTranslator::getSpoolingOperatorDefaultMemory()))));
}

void SpoolingGroupByDistinct::destroyObjects() {
   for (const Argument& argument : arguments) P::Cdestroy::call(raw(translator.getCodeGen(), objectOf(argument)));
}

void SpoolingGroupByDistinct::startObjects() {
   for (const Argument& argument : arguments) P::CstartAcceptingData::call(raw(translator.getCodeGen(), objectOf(argument)));
}

void SpoolingGroupByDistinct::resetObjects() {
   for (const Argument& argument : arguments) P::Creset::call(raw(translator.getCodeGen(), objectOf(argument)));
}

void SpoolingGroupByDistinct::finishAndReplay() {
   CodeGen& codegen = translator.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   for (const Argument& argument : arguments) {
      values::RawValue object = raw(codegen, objectOf(argument));
      P::CfinishAcceptingData::call(object);
      P::CproduceSpooledResults::call(object, codegen.getFunctionPtr(argument.consumer), raw(codegen, translator.getQueryStatePointer()),
                                      raw(codegen, ir.constPtr(nullptr)));
   }
}

void SpoolingGroupByDistinct::store(std::span<const SqlValue> keyValues, std::span<const AggregationTranslator::InputValue> values) {
   CodeGen& codegen = translator.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   for (const Argument& argument : arguments) {
      std::vector<SqlValue> record(keyValues.begin(), keyValues.end());
      record.push_back(values[argument.valueIndex].value);
      values::RawValue object = raw(codegen, objectOf(argument));
      ir::IRValue hash = argument.hashing.hashKeys(codegen, record);
      ir::IRValue size = ir.trunc(argument.layout.layout->emitSize(codegen, record), ir::Type::Int32, "distinctSize");
      ir::IRValue place = P::CstoreInputTuple::call(object, raw(codegen, size)).value;
      argument.layout.layout->store(codegen, place, record);
      P::CstoreInputTupleDone::call(object, raw(codegen, hash));
   }
}

}
