// The generated comparisons, upkeep and lookups of a partition's tree index.
#include "cts/codegen/partition/TreeIndex.hpp"

#include "cts/codegen/TreeIndexProxy.hpp"
#include "cts/codegen/partition/Partition.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

const ir::Type i64(ir::Type::Int64), bytePtr = ir::Type(ir::Type::Int8).pointerTo();

}

ir::Type TreeIndex::getIteratorType() const {
   return proxy::TreeIndexRange::getType();
}

void TreeIndex::returnOrder(CodeGen& codegen, std::tuple<ir::BlockId, ir::BlockId, ir::BlockId> order) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   auto [less, equal, greater] = order;
   codegen.setInsertBlockNoLink(less);
   builder.ret(builder.constInt32(-1));
   codegen.setInsertBlockNoLink(equal);
   builder.ret(builder.constInt32(0));
   codegen.setInsertBlockNoLink(greater);
   builder.ret(builder.constInt32(1));
}

void TreeIndex::generateIndexFunctions(CodeGen& codegen) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   {
      // The order of the entries: the keys of the tuples *a and *b, NULL first, then their tuple ids.
      values::RawValue partitionValue, a, b;
      const FunctionArgument parameters[] = {{partition.getRuntimeType().pointerTo(), "partition", &partitionValue},
                                             {i64.pointerTo(), "a", &a},
                                             {i64.pointerTo(), "b", &b}};
      FunctionHelper helper(codegen, name + "_compareTuples", ir::Type::Int32, parameters);
      values::RawValue first{&codegen, builder.load(i64, a.value, {}, "first")}, second{&codegen, builder.load(i64, b.value, {}, "second")};
      std::vector<SqlValue> key = partition.generateRetrieveAttributes(codegen, partitionValue, keyColumns, first);
      ScanAccess scan(partitionValue, partition, keyColumns);
      KeyComparator comparator(first, key, keyColumns, scan, true);
      returnOrder(codegen, comparator.compare(codegen, second, true));
      compareTuples.finishFrom(helper);
   }
   lookupFunctions.assign(keyColumns.size(), GeneratedFunction());
   nextFunctions.assign(keyColumns.size(), GeneratedFunction());
   prevFunctions.assign(keyColumns.size(), GeneratedFunction());
   searchComparisons.assign(keyColumns.size() + 1, GeneratedFunction());
   for (uint32_t k = 0; k <= keyColumns.size(); ++k) generateSearchFunctions(codegen, k);
}

values::RawValue TreeIndex::emitPosition(CodeGen& codegen, values::RawValue partitionValue, values::RawValue iterator, values::RawValue key,
                                         uint32_t count, bool last) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // The search context: the partition and the packed search key.
   ir::IRValue slot = builder.createAlloca(bytePtr.arrayOf(2), "searchContext", 0, 8);
   const ir::IRValue second[] = {builder.constInt64(8)};
   builder.store(partition.getRuntimeType().pointerTo(), slot, partitionValue.value, {});
   builder.store(bytePtr, builder.gep(ir::Type::Int8, slot, second), key.value, {});
   values::RawValue index = getIndexPtr(codegen, partitionValue), compare = searchComparisons[count].getAddress(codegen);
   values::RawValue context{&codegen, slot};
   return last ? proxy::TreeIndex::ClookupRangeLast::call(index, iterator, compare, context)
               : proxy::TreeIndex::ClookupRange::call(index, iterator, compare, context);
}

values::RawValue TreeIndex::generateSeekFirst(CodeGen& codegen, values::RawValue partitionValue, values::RawValue iterator,
                                              std::span<const SqlValue> values, bool skipNulls) const {
   auto count = static_cast<uint32_t>(values.size());
   values::RawValue key = count ? buildKey(codegen, values) : values::RawValue{&codegen, codegen.getIRBuilder().constPtr(nullptr)};
   values::RawValue found = emitPosition(codegen, partitionValue, iterator, key, count, false);
   if (skipNulls && count < keyColumns.size() && partition.getTupleLayout().columns[keyColumns[count]].type.isNullable())
      emitSkipNulls(codegen, partitionValue, iterator, found, keyColumns[count]);
   return found;
}

values::RawValue TreeIndex::generateSeekLast(CodeGen& codegen, values::RawValue partitionValue, values::RawValue iterator,
                                             std::span<const SqlValue> values) const {
   auto count = static_cast<uint32_t>(values.size());
   values::RawValue key = count ? buildKey(codegen, values) : values::RawValue{&codegen, codegen.getIRBuilder().constPtr(nullptr)};
   return emitPosition(codegen, partitionValue, iterator, key, count, true);
}

void TreeIndex::generateSearchFunctions(CodeGen& codegen, uint32_t count) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const std::string suffix = std::to_string(count);
   // The search context: the partition and the packed search key.
   const ir::Type context = bytePtr.arrayOf(2);
   GeneratedFunction& compareSearch = searchComparisons[count];
   {
      values::RawValue contextValue, payload;
      const FunctionArgument parameters[] = {{context.pointerTo(), "context", &contextValue}, {i64.pointerTo(), "payload", &payload}};
      FunctionHelper helper(codegen, name + "_compareSearch" + suffix, ir::Type::Int32, parameters);
      const ir::IRValue second[] = {builder.constInt64(8)};
      values::RawValue partitionValue{&codegen, builder.load(partition.getRuntimeType().pointerTo(), contextValue.value, {}, "partition")};
      values::RawValue key{&codegen, builder.load(bytePtr, builder.gep(ir::Type::Int8, contextValue.value, second), {}, "args")};
      std::vector<SqlValue> values = loadKey(codegen, key, count);
      std::span<const uint32_t> columns(keyColumns.data(), count);
      ScanAccess scan(partitionValue, partition, std::vector<uint32_t>(columns.begin(), columns.end()));
      KeyComparator comparator({}, values, columns, scan, false);
      returnOrder(codegen, comparator.compare(codegen, {&codegen, builder.load(i64, payload.value, {}, "row")}, true));
      compareSearch.finishFrom(helper);
   }
   if (!count) return;
   values::RawValue partitionValue, iterator, key;
   const FunctionArgument parameters[] = {{partition.getRuntimeType().pointerTo(), "partition", &partitionValue},
                                          {getIteratorType().pointerTo(), "iterator", &iterator},
                                          {bytePtr, "args", &key}};
   {
      FunctionHelper helper(codegen, name + "_lookupPrefix" + suffix, ir::Type::Int1, parameters);
      builder.ret(emitPosition(codegen, partitionValue, iterator, key, count, false).value);
      lookupFunctions[count - 1].finishFrom(helper);
   }
   {
      FunctionHelper helper(codegen, name + "_lookupPrefixNext" + suffix, ir::Type::Int1, parameters);
      builder.ret(proxy::TreeIndex::CrangeNext::call(iterator).value);
      nextFunctions[count - 1].finishFrom(helper);
   }
   {
      FunctionHelper helper(codegen, name + "_lookupPrefixPrev" + suffix, ir::Type::Int1, parameters);
      builder.ret(proxy::TreeIndex::CrangePrev::call(iterator).value);
      prevFunctions[count - 1].finishFrom(helper);
   }
}

void TreeIndex::generateInsert(CodeGen& codegen, values::RawValue partitionValue, values::RawValue row) {
   // Unique keys are checked against the versions that see each other before the row is inserted, never here:
   // the tree also holds rows deleted but not yet retired.
   proxy::TreeIndex::CinsertTuple::call(getIndexPtr(codegen, partitionValue), row, compareTuples.getAddress(codegen), partitionValue);
}

void TreeIndex::generateRemove(CodeGen& codegen, values::RawValue partitionValue, values::RawValue row) {
   proxy::TreeIndex::CeraseTuple::call(getIndexPtr(codegen, partitionValue), row, compareTuples.getAddress(codegen), partitionValue);
}

values::RawValue TreeIndex::loadTid(CodeGen& codegen, values::RawValue iterator) const {
   // The node on top of the range's path: stack[depth - 1], behind the depth word.
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRValue depth = builder.load(i64, iterator.value, {}, "depth");
   const ir::IRValue at[] = {builder.shl(depth, builder.constInt64(3))};
   ir::IRValue node = builder.load(bytePtr, builder.gep(ir::Type::Int8, iterator.value, at), {}, "node");
   return {&codegen, builder.load(i64, node, {}, "row")};
}

void TreeIndex::generateRebind(CodeGen&, values::RawValue) {}

}
