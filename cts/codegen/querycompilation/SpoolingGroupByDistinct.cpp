// The merge callbacks of the spooling group-by translators and their distinct objects: declaring and generating the
// callbacks, and the calls that drive one spooling hash group-by object per distinct argument.
#include "cts/codegen/querycompilation/SpoolingGroupByDistinct.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/comparison/KeyComparison.hpp"
#include "cts/codegen/proxy/SpoolingHashGroupifyProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/operator/SpoolingHashGroupify.hpp"

namespace norda::codegen {

namespace {

using P = proxy::SpoolingHashGroupify;

// Generates the merge callback that compares two records and folds their states, and runs one
// spooling object per distinct argument to drop repeated (keys, value) records. The merges and
// consumers have to be declared before their bodies are defined or their addresses are taken. In
// the running query, store adds one record per tuple to every object between startObjects and
// finishAndReplay; the latter then passes the surviving records to the consumers, whose bodies
// hold the code that the caller's replay emitted. The emitted calls find the objects through the
// query-state entries that the constructor reserves.
values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

}

// defineSpoolingGroupMerge binds these three pointers by position, so the order must stay the same
// in both functions.
FunctionDeclaration declareSpoolingGroupMerge(CodeContainer& container, const char* name) {
   const ir::Type pointer(ir::Type::Ptr);
   const FunctionArgument parameters[] = {{pointer, "queryResources"}, {pointer, "existingGroup"}, {pointer, "newGroup"}};
   return FunctionDeclaration(container, name, values::UInt1::irType(), parameters);
}

// The offset is computed by generated code from the loaded values, because the size of the stored
// part can differ from record to record. The gep counts in bytes: values that take 12 bytes put
// the states at record + 12. No padding is added, so whoever writes a record must place its states
// by the same emitSize.
ir::IRValue statesBehind(CodeGen& codegen, const CompactStorage& layout, ir::IRValue record, std::span<const SqlValue> stored) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue offset = layout.emitSize(codegen, stored);
   return ir.gep(ir::Type(ir::Type::Int8), record, {&offset, 1}, "states");
}

// The keys are compared before anything is folded, so an answer of false leaves the existing group
// as it was. The comparison is needed because different keys can share a hash. A layout without
// values skips it, and the two records then merge unconditionally.
void defineSpoolingGroupMerge(CodeGen& codegen, const FunctionDeclaration& merge, const CompactStorage& layout, std::span<const Collator* const> collations,
                              const std::function<void(ir::IRValue resources, ir::IRValue existing, ir::IRValue incoming)>& fold) {
   values::RawValue queryResources, existingGroup, newGroup;
   const FunctionHelper::ParameterBinding bindings[] = {{&queryResources}, {&existingGroup}, {&newGroup}};
   FunctionHelper function(codegen, merge, bindings);
   const ir::IRValue existing = existingGroup.value, incoming = newGroup.value;
   std::vector<SqlValue> existingValues = layout.load(codegen, existing);
   std::vector<SqlValue> incomingValues = layout.load(codegen, incoming);
   // Groups that differ are not merged: the builder's return block answers false.
   if (!existingValues.empty()) emitKeysEqual(codegen, existingValues, incomingValues, collations, function.getReturnBlock(2).getId());
   // Reached only when the keys are equal or there are none. Each address is derived from its own
   // record's values, since strings that are equal under a collation may still differ in length.
   if (fold) fold(queryResources.value, statesBehind(codegen, layout, existing, existingValues), statesBehind(codegen, layout, incoming, incomingValues));
   codegen.ret(values::UInt1::constant(codegen, true));
   function.finish();
}

// The result follows the order of valueIndices, not that of the values: {2, 0} yields the column
// of value 2, then that of value 0. Hashing depends on this order matching the order of the values
// passed in later.
std::vector<HashTable::KeyColumn> keyColumnsOf(const algebra::GroupBy& op, std::span<const uint32_t> valueIndices) {
   const auto& values = op.getAggregation().getValues();
   std::vector<HashTable::KeyColumn> columns;
   for (uint32_t index : valueIndices) columns.push_back({values[index].value->getType(), values[index].collate});
   return columns;
}

// Position i holds the column of value i, so callers can index the result directly with a value
// index.
std::vector<HashTable::KeyColumn> valueColumnsOf(const algebra::GroupBy& op) {
   std::vector<uint32_t> all(op.getAggregation().getValues().size());
   for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
   return keyColumnsOf(op, all);
}

// A record holds the group keys in the order of keyIndices and the distinct value last: keys {0,
// 1} and argument 3 give the columns 0, 1, 3. store and the consumer rely on that order. Each
// Argument keeps a reference into the aggregation's distinct arguments, so the aggregation must
// outlive this object.
SpoolingGroupByDistinct::SpoolingGroupByDistinct(OperatorTranslator& translator, const AggregationTranslator& aggregation,
                                                 std::span<const HashTable::KeyColumn> valueColumns, std::span<const uint32_t> keyIndices)
   : translator(translator) {
   for (const auto& [valueIndex, argument] : aggregation.getDistinctArguments()) {
      std::vector<HashTable::KeyColumn> recordColumns;
      for (uint32_t key : keyIndices) recordColumns.push_back(valueColumns[key]);
      recordColumns.push_back(valueColumns[valueIndex]);
      // This only reserves space with the size and alignment of the runtime class; the code from
      // initializeObjects sets the object up. All entries share one name and are told apart by
      // their member id.
      QueryStateLayout::MemberId entry = translator.getContext().getQueryState().declareObject("distinct", sizeof(norda::SpoolingHashGroupify),
                                                                                                 alignof(norda::SpoolingHashGroupify));
      arguments.push_back({valueIndex, entry, argument, HashTable(std::move(recordColumns)), {}, {}});
   }
}

ir::IRValue SpoolingGroupByDistinct::objectOf(const Argument& argument) const { return translator.getQueryStateEntry(argument.entry); }

// Fills in the declarations that the constructor left empty. Every argument needs its own pair,
// because its record layout and its replay differ from those of the others.
void SpoolingGroupByDistinct::declareFunctions(const char* mergeName, const char* consumerName) {
   CodeContainer& container = *translator.getCodeGen().getContainer();
   const ir::Type pointer(ir::Type::Ptr);
   // finishAndReplay passes null as the thread state, so a consumer body must not read through
   // that parameter.
   const FunctionArgument consumerParameters[] = {{pointer, "queryState"}, {pointer, "threadState"}, {pointer, "inputGroup"}};
   for (Argument& argument : arguments) {
      argument.merge = declareSpoolingGroupMerge(container, mergeName);
      argument.consumer.declare(container, consumerName, ir::Type(), consumerParameters);
   }
}

// replay is called while code is generated, once per argument; the code it emits runs once per
// unique record.
void SpoolingGroupByDistinct::defineFunctions(const Replay& replay) {
   CodeGen& codegen = translator.getCodeGen();
   for (const Argument& argument : arguments) {
      // Nothing folds: a record that merges repeats a stored one and is dropped.
      defineSpoolingGroupMerge(codegen, argument.merge, *argument.layout.layout, argument.layout.collations, nullptr);
      values::RawValue queryState, threadState, inputGroup;
      const FunctionHelper::ParameterBinding bindings[] = {{&queryState}, {&threadState}, {&inputGroup}};
      FunctionHelper function(codegen, argument.consumer, bindings);
      {
         // The code that replay emits looks up objects in the query state, so the scope over the
         // consumer's own parameter must enclose the replay call.
         CompilationContext::QueryStateScope scope(translator.getContext(), queryState.value);
         std::vector<SqlValue> stored = argument.layout.layout->load(codegen, inputGroup.value);
         // The distinct value was stored last: a record (k0, k1, v) leaves (k0, k1) as the keys
         // once v is removed.
         SqlValue value = stored.back();
         stored.pop_back();
         replay(argument.valueIndex, stored, value);
      }
      codegen.retVoid();
      function.finish();
   }
}

// Each object gets the full default budget instead of a share of it, so the memory a grouping may
// claim grows with its number of distinct arguments.
void SpoolingGroupByDistinct::initializeObjects() {
   CodeGen& codegen = translator.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   for (const Argument& argument : arguments)
      P::Cinitialize::call(raw(codegen, objectOf(argument)), raw(codegen, translator.getQueryResources()), argument.merge.getAddress(codegen),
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

// Each object's input must end before its records are produced. The arguments are handled one
// after the other, so a consumer only ever sees records of its own argument's layout.
void SpoolingGroupByDistinct::finishAndReplay() {
   CodeGen& codegen = translator.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   for (const Argument& argument : arguments) {
      values::RawValue object = raw(codegen, objectOf(argument));
      P::CfinishAcceptingData::call(object);
      P::CproduceSpooledResults::call(object, argument.consumer.getAddress(codegen), raw(codegen, translator.getQueryStatePointer()),
                                      raw(codegen, ir.constPtr(nullptr)));
   }
}

// Stores a record for every tuple, repeated ones included; removing duplicates is left to the
// merge.
void SpoolingGroupByDistinct::store(std::span<const SqlValue> keyValues, std::span<const AggregationTranslator::InputValue> values) {
   CodeGen& codegen = translator.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   for (const Argument& argument : arguments) {
      std::vector<SqlValue> record(keyValues.begin(), keyValues.end());
      record.push_back(values[argument.valueIndex].value);
      values::RawValue object = raw(codegen, objectOf(argument));
      // The hash covers the keys and the value, which makes every distinct pair a group of its
      // own: (1, a), (1, a), (1, b) end up as two records.
      ir::IRValue hash = argument.hashing.hashKeys(codegen, record);
      ir::IRValue size = ir.trunc(argument.layout.layout->emitSize(codegen, record), ir::Type::Int32, "distinctSize");
      ir::IRValue place = P::CstoreInputTuple::call(object, raw(codegen, size)).value;
      argument.layout.layout->store(codegen, place, record);
      // Must follow the store above, since a merge reads the record's values.
      P::CstoreInputTupleDone::call(object, raw(codegen, hash));
   }
}

}
