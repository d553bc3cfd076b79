// The generated upkeep and lookups of a partition's tree index; insertions, erasures and searches walk the
// tree's nodes in generated code, comparing the key with each node's tuple inline.
#include "cts/codegen/partition/TreeIndex.hpp"

#include "cts/codegen/proxy/TreeIndexProxy.hpp"
#include "cts/codegen/partition/Partition.hpp"
#include "cts/codegen/partition/TreeRebalancing.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

// Emits the code that keeps a partition's red-black tree in step with its rows and that positions
// a range on the entries sharing a key prefix. Insertion and removal build a comparator from the
// row's own key and pass it to the generators of TreeRebalancing; lookups build one from the
// search values and walk the nodes here. The range carries the state between the generated
// functions: emitPosition fills its depth, path and end, the next and prev functions pass it to
// the run-time step, and loadTid reads the node on top of its path.
const ir::Type i64(ir::Type::Int64), bytePtr = ir::Type(ir::Type::Int8).pointerTo();

// Byte offsets in the run-time structures: the index's root, a node's payload and children, a range's
// depth, path and end (norda::TreeIndexLayout checks the sizes they follow from).
constexpr int64_t rootOffset = 8, linkOffset = 8, stackOffset = 8, pathLength = 128, lastOffset = stackOffset + 8 * pathLength;

}

// The key is read back from the stored row, so the row's key columns must still be readable in the
// partition when the emitted code runs, for a removal as much as for an insertion. The row goes to
// the comparator as well, to settle ties between equal keys by tuple id; with that a removal stops
// at its own entry and not at a duplicate key's.
template <class Emit>
void TreeIndex::withTupleOrder(CodeGen& codegen, values::RawValue partitionValue, values::RawValue row, Emit&& emit) const {
   std::vector<SqlValue> key = partition.generateRetrieveAttributes(codegen, partitionValue, keyColumns, row);
   ScanAccess scan(partitionValue, partition, keyColumns);
   emit(KeyComparator(row, key, keyColumns, scan, true));
}

ir::Type TreeIndex::getIteratorType() const {
   return proxy::TreeIndexRange::getType();
}

void TreeIndex::generateIndexFunctions(CodeGen& codegen) {
   lookupFunctions.assign(keyColumns.size(), GeneratedFunction());
   nextFunctions.assign(keyColumns.size(), GeneratedFunction());
   prevFunctions.assign(keyColumns.size(), GeneratedFunction());
   // Slot k - 1 of each list belongs to the prefix of k columns: a key of two columns gets slot 0
   // for the first column alone and slot 1 for both. No function is made for the empty prefix.
   for (uint32_t k = 1; k <= keyColumns.size(); ++k) generateSearchFunctions(codegen, k);
}

// Works in two descents. Take the root 5a with left child 3 and right child 8, and 5b as the right
// child of 3, so the order is 3, 5b, 5a, 8. Seeking the first 5 records 5a, 3, 5b and leaves
// matchDepth at 3, so the range begins at 5b. The second descent starts at 8, the right child of
// 5a, goes left to null and leaves 5a as the end.
values::RawValue TreeIndex::emitPosition(CodeGen& codegen, values::RawValue partitionValue, values::RawValue iterator,
                                         std::span<const SqlValue> values, bool last) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   const ir::Type pointer = bytePtr;
   auto at = [&](ir::IRValue base, ir::IRValue offset) {
      const ir::IRValue offsets[] = {offset};
      return builder.gep(ir::Type::Int8, base, offsets);
   };
   auto constant = [&](int64_t value) { return builder.constInt64(value); };
   // The comparison covers just as many key columns as there are values, so there may be no more
   // values than key columns.
   std::vector<uint32_t> columns(keyColumns.begin(), keyColumns.begin() + static_cast<std::ptrdiff_t>(values.size()));
   ScanAccess scan(partitionValue, partition, columns);
   // No row is given, so there is no tie by tuple id: several nodes can compare equal, and the
   // equal branch has to go on searching instead of stopping.
   KeyComparator comparator({}, values, columns, scan, false);
   // The first descent, towards the first (last) equal entry, records the path in the range: the equal node
   // met last is where the range begins. side is the child taken on equality.
   const int64_t side = last ? 1 : 0;
   ir::IRValue node = codegen.createAlloca(pointer, "node", 8).value, depth = codegen.createAlloca(i64, "depth", 8).value;
   ir::IRValue matchDepth = codegen.createAlloca(i64, "matchDepth", 8).value, firstMatch = codegen.createAlloca(pointer, "firstMatch", 8).value;
   builder.store(pointer, node, builder.load(pointer, at(getIndexPtr(codegen, partitionValue).value, constant(rootOffset)), {}, "root"), {});
   builder.store(i64, depth, constant(0), {});
   builder.store(i64, matchDepth, constant(0), {});
   builder.store(pointer, firstMatch, builder.constPtr(nullptr), {});
   auto child = [&](ir::IRValue of, int64_t which) { return builder.load(pointer, at(of, constant(linkOffset + 8 * which)), {}, "child"); };
   ir::BlockId descend = values::BasicBlock::inFunction(codegen, "descendPath", function).getId(), visit = values::BasicBlock::inFunction(codegen, "visitNode", function).getId();
   ir::BlockId descended = values::BasicBlock::inFunction(codegen, "pathDescended", function).getId();
   codegen.br(descend);
   codegen.setInsertBlockNoLink(descend);
   ir::IRValue current = builder.load(pointer, node, {}, "current");
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(current)}), descended, visit);
   codegen.setInsertBlockNoLink(visit);
   {
      ir::IRValue d = builder.load(i64, depth, {}, "d");
      // Stack entry d lies at byte 8 + 8 * d of the range. The node is recorded before it is
      // compared, so the path also holds the unequal nodes passed between two equal ones.
      builder.store(pointer, at(iterator.value, builder.add(constant(stackOffset), builder.shl(d, constant(3)))), current, {});
      ir::IRValue next = builder.add(d, constant(1));
      builder.store(i64, depth, next, {});
      auto [less, equal, greater] = comparator.compare(codegen, {&codegen, builder.load(i64, current, {}, "row")}, true);
      codegen.setInsertBlockNoLink(less);
      builder.store(pointer, node, child(current, 0), {});
      codegen.br(descend);
      codegen.setInsertBlockNoLink(greater);
      builder.store(pointer, node, child(current, 1), {});
      codegen.br(descend);
      codegen.setInsertBlockNoLink(equal);
      // Stores the depth counted with this node, so that 0 stays free to mean that no equal node
      // was met.
      builder.store(i64, matchDepth, next, {});
      ir::BlockId first = values::BasicBlock::inFunction(codegen, "firstMatch", function).getId(), onward = values::BasicBlock::inFunction(codegen, "matchOnward", function).getId();
      // Only the first equal node met is kept in firstMatch. It is the highest one, and every
      // other equal entry lies in the subtree below it.
      codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(builder.load(pointer, firstMatch, {}, "seen"))}), first, onward);
      codegen.setInsertBlockNoLink(first);
      builder.store(pointer, firstMatch, current, {});
      codegen.br(onward);
      codegen.setInsertBlockNoLink(onward);
      // An equal entry nearer to the wanted end can only lie on this side. If none follows,
      // matchDepth still names the current node.
      builder.store(pointer, node, child(current, side), {});
      codegen.br(descend);
   }
   codegen.setInsertBlockNoLink(descended);
   ir::IRValue found = builder.load(i64, matchDepth, {}, "matchDepth");
   // Cuts the path back to the last equal node; what the descent recorded below it is left in the
   // stack but no longer counts.
   builder.store(i64, iterator.value, found, {});
   builder.store(pointer, at(iterator.value, constant(lastOffset)), builder.constPtr(nullptr), {});
   ir::BlockId other = values::BasicBlock::inFunction(codegen, "otherEnd", function).getId(), done = values::BasicBlock::inFunction(codegen, "positioned", function).getId();
   // Without a match the range is left with depth 0 and a null end, and the second descent is
   // skipped, because firstMatch is null and has no child to load.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(found)}), done, other);
   // The other end lies below the first equal node met, the highest: the equal node met last on the way from
   // there towards the other side. The range steps until it.
   codegen.setInsertBlockNoLink(other);
   ir::IRValue end = codegen.createAlloca(pointer, "end", 8).value;
   ir::IRValue top = builder.load(pointer, firstMatch, {}, "top");
   // The highest equal node is itself the end when its subtree on the other side holds no equal
   // entry, as for a single match.
   builder.store(pointer, end, top, {});
   builder.store(pointer, node, child(top, 1 - side), {});
   ir::BlockId walk = values::BasicBlock::inFunction(codegen, "walkToEnd", function).getId(), inspect = values::BasicBlock::inFunction(codegen, "inspectNode", function).getId();
   ir::BlockId walked = values::BasicBlock::inFunction(codegen, "endFound", function).getId();
   codegen.br(walk);
   codegen.setInsertBlockNoLink(walk);
   ir::IRValue below = builder.load(pointer, node, {}, "current");
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(below)}), walked, inspect);
   codegen.setInsertBlockNoLink(inspect);
   {
      auto [less, equal, greater] = comparator.compare(codegen, {&codegen, builder.load(i64, below, {}, "row")}, true);
      codegen.setInsertBlockNoLink(less);
      builder.store(pointer, node, child(below, 0), {});
      codegen.br(walk);
      codegen.setInsertBlockNoLink(greater);
      builder.store(pointer, node, child(below, 1), {});
      codegen.br(walk);
      codegen.setInsertBlockNoLink(equal);
      builder.store(pointer, end, below, {});
      // Mirrors the first descent: each equal node met replaces the end, and the walk continues
      // away from the beginning of the range. No path is recorded, since the end is kept as one
      // node pointer.
      builder.store(pointer, node, child(below, 1 - side), {});
      codegen.br(walk);
   }
   codegen.setInsertBlockNoLink(walked);
   builder.store(pointer, at(iterator.value, constant(lastOffset)), builder.load(pointer, end, {}, "end"), {});
   codegen.br(done);
   codegen.setInsertBlock(done);
   return {&codegen, builder.bitXor(builder.isZero(found), builder.constInt1(true))};
}

// The three functions share one parameter list, and each helper binds the same three variables to
// its own function's arguments. A body must therefore be emitted inside its helper's scope, before
// the next helper is made.
void TreeIndex::generateSearchFunctions(CodeGen& codegen, uint32_t count) {
   const std::string suffix = std::to_string(count);
   values::RawValue partitionValue, iterator, key;
   const FunctionArgument parameters[] = {{partition.getRuntimeType().pointerTo(), "partition", &partitionValue},
                                          {getIteratorType().pointerTo(), "iterator", &iterator},
                                          {bytePtr, "args", &key}};
   {
      FunctionHelper helper(codegen, name + "_lookupPrefix" + suffix, ir::Type::Int1, parameters);
      std::vector<SqlValue> values = loadKey(codegen, key, count);
      // The generated lookup positions at the first match; the range then ends at the last one.
      codegen.ret({&codegen, emitPosition(codegen, partitionValue, iterator, values, false).value});
      lookupFunctions[count - 1].finishFrom(helper);
   }
   {
      FunctionHelper helper(codegen, name + "_lookupPrefixNext" + suffix, ir::Type::Int1, parameters);
      // The step needs neither the partition nor the key, because the range already holds its path
      // and its end.
      codegen.ret({&codegen, proxy::TreeIndex::CrangeNext::call(iterator).value});
      nextFunctions[count - 1].finishFrom(helper);
   }
   {
      FunctionHelper helper(codegen, name + "_lookupPrefixPrev" + suffix, ir::Type::Int1, parameters);
      codegen.ret({&codegen, proxy::TreeIndex::CrangePrev::call(iterator).value});
      prevFunctions[count - 1].finishFrom(helper);
   }
}

void TreeIndex::generateInsert(CodeGen& codegen, values::RawValue partitionValue, values::RawValue row) {
   // Unique keys are checked against the versions that see each other before the row is inserted, never here:
   // the tree also holds rows deleted but not yet retired. Entries are told apart by their rows, so the
   // insertion meets no equal one and its result says nothing.
   withTupleOrder(codegen, partitionValue, row, [&](const KeyComparator& comparator) {
      generateTreeInsertion(codegen, getIndexPtr(codegen, partitionValue), comparator, row);
   });
}

void TreeIndex::generateRemove(CodeGen& codegen, values::RawValue partitionValue, values::RawValue row) {
   withTupleOrder(codegen, partitionValue, row,
                  [&](const KeyComparator& comparator) { generateTreeDeletion(codegen, getIndexPtr(codegen, partitionValue), comparator); });
}

values::RawValue TreeIndex::loadTid(CodeGen& codegen, values::RawValue iterator) const {
   // The node on top of the range's path: stack[depth - 1], behind the depth word.
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // The depth must be at least 1, so the lookup has to have found an entry. The stack starts one
   // word behind the depth, which cancels the - 1 of the index: depth 3 gives byte 24, which is 8
   // + 8 * 2, the third entry. At depth 0 the depth word itself would be read as a node pointer.
   ir::IRValue depth = builder.load(i64, iterator.value, {}, "depth");
   const ir::IRValue at[] = {builder.shl(depth, builder.constInt64(3))};
   ir::IRValue node = builder.load(bytePtr, builder.gep(ir::Type::Int8, iterator.value, at), {}, "node");
   return {&codegen, builder.load(i64, node, {}, "row")};
}

void TreeIndex::generateRebind(CodeGen&, values::RawValue) {}

}
