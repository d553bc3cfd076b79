// The emitted upkeep and lookups of a partition's chained hash index.
#include "cts/codegen/partition/HashIndex.hpp"

#include "cts/codegen/proxy/HashIndexProxy.hpp"
#include "cts/codegen/partition/Partition.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "ir/IRCodegen.hpp"

#include <cstddef>

namespace norda::codegen {

namespace {

using Entry = norda::HashIndex::Entry;

// The emitted code finds rows by walking chains of entries, each holding a hash, a row number and
// a pointer to its successor. One shared walker serves lookup, continuation and removal, which
// differ in where they start, how they compare and what they do on a match. Lookup and
// continuation become functions of their own that share an iterator slot: the first leaves the
// matched entry there and the second goes on behind it. Insertion and removal are emitted straight
// into the caller's code and derive the hash from the key values stored in the row.
const ir::Type i64(ir::Type::Int64), bytePtr = ir::Type(ir::Type::Int8).pointerTo();

// Offsets come from the run time's own Entry type, so generated code follows its layout when that
// changes.
ir::IRValue entryField(ir::IRCodegen& builder, ir::IRValue entry, size_t offset, const ir::Type& type, const char* name) {
   const ir::IRValue at[] = {builder.constInt64(static_cast<int64_t>(offset))};
   return builder.load(type, builder.gep(ir::Type::Int8, entry, at), {}, name);
}

// Walks the chain from the entry in the cursor slot: an entry of the hash whose row `matches` is the result,
// otherwise the walk goes on with its successor; onEnd runs when the chain ends. `matches` starts in its own
// block and branches to the match or to the successor.
template <class Matches, class OnMatch, class OnEnd>
void walkChain(CodeGen& codegen, ir::IRValue cursor, ir::IRValue hash, Matches matches, OnMatch onMatch, OnEnd onEnd) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   ir::BlockId loop = values::BasicBlock::inFunction(codegen, "chainEntry", function).getId(), check = values::BasicBlock::inFunction(codegen, "chainHash", function).getId();
   ir::BlockId compare = values::BasicBlock::inFunction(codegen, "chainKey", function).getId(), advance = values::BasicBlock::inFunction(codegen, "chainNext", function).getId();
   ir::BlockId match = values::BasicBlock::inFunction(codegen, "chainMatch", function).getId(), end = values::BasicBlock::inFunction(codegen, "chainEnd", function).getId();
   codegen.br(loop);
   codegen.setInsertBlock(loop);
   // The cursor lives in memory, so `matches` may emit as many blocks as it likes before the walk
   // comes back here.
   ir::IRValue entry = builder.load(bytePtr, cursor, {}, "entry");
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(builder.ptr2int(entry))}), end, check);
   codegen.setInsertBlock(check);
   // A chain may hold entries of other hashes. Comparing the stored hash first avoids reading the
   // row for those; equal hashes still need `matches`, since different keys can collide.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.eq(entryField(builder, entry, offsetof(Entry, hash), i64, "entryHash"), hash)}), compare, advance);
   codegen.setInsertBlock(compare);
   matches(entry, entryField(builder, entry, offsetof(Entry, data), i64, "entryRow"), match, advance);
   codegen.setInsertBlock(advance);
   builder.store(bytePtr, cursor, entryField(builder, entry, offsetof(Entry, next), bytePtr, "nextEntry"), {});
   codegen.br(loop);
   codegen.setInsertBlock(match);
   // The callbacks end their paths themselves, by a return or a branch; a match must not run on
   // into the code for the chain's end.
   onMatch(entry);
   codegen.setInsertBlock(end);
   onEnd();
}

}

// An iterator is the address of the entry matched last.
ir::Type HashIndex::getIteratorType() const {
   return bytePtr;
}

// The vectors have one place per key prefix length, but only the last, for the full key, is
// filled: the hash covers all key columns and cannot be computed from a prefix. With three key
// columns, places 0 and 1 stay empty.
void HashIndex::generateIndexFunctions(CodeGen& codegen) {
   lookupFunctions.assign(keyColumns.size(), GeneratedFunction());
   nextFunctions.assign(keyColumns.size(), GeneratedFunction());
   generateLookup(codegen, lookupFunctions.back(), "lookup", false);
   generateLookup(codegen, nextFunctions.back(), "next", true);
}

// Emits a function that returns whether a matching entry was found and leaves that entry in the
// iterator.
void HashIndex::generateLookup(CodeGen& codegen, GeneratedFunction& result, const char* prefix, bool fromIterator) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   values::RawValue partitionValue, iterator, key;
   const FunctionArgument parameters[] = {{partition.getRuntimeType().pointerTo(), "partition", &partitionValue},
                                          {bytePtr, "iterator", &iterator},
                                          {bytePtr, "key", &key}};
   FunctionHelper helper(codegen, prefix + name, ir::Type::Int1, parameters);
   std::vector<SqlValue> values = loadKey(codegen, key, static_cast<uint32_t>(keyColumns.size()));
   values::RawValue hash = hashKey(codegen, values);
   ir::IRValue cursor = codegen.createAlloca(bytePtr, "cursor", 8).value;
   // Continuing starts at the successor, so an entry is not returned twice. For a chain of hashes
   // 5, 9, 5 with equal keys in the first and last, lookup for hash 5 returns the first, next
   // skips the second and returns the third, and another next returns false. Continuing requires
   // an iterator set by an earlier match.
   ir::IRValue first = fromIterator
      ? entryField(builder, builder.load(bytePtr, iterator.value, {}, "current"), offsetof(Entry, next), bytePtr, "following")
      : proxy::HashIndex::Clookup::call(getIndexPtr(codegen, partitionValue), hash).value;
   builder.store(bytePtr, cursor, first, {});
   walkChain(
      codegen, cursor, hash.value,
      [&](ir::IRValue, ir::IRValue row, ir::BlockId match, ir::BlockId advance) {
         ScanAccess scan(partitionValue, partition, keyColumns);
         KeyComparator comparator({}, values, keyColumns, scan, false);
         // The comparison leaves two open blocks, which are tied here to the walker's match and
         // successor blocks.
         auto [equal, notEqual] = comparator.equals(codegen, {&codegen, row});
         codegen.setInsertBlockNoLink(equal);
         codegen.br(match);
         codegen.setInsertBlockNoLink(notEqual);
         codegen.br(advance);
      },
      [&](ir::IRValue entry) {
         // Written only on a match; after a miss the iterator keeps its former content.
         builder.store(bytePtr, iterator.value, entry, {});
         codegen.ret({&codegen, builder.constInt1(true)});
      },
      [&] { codegen.ret({&codegen, builder.constInt1(false)}); });
   result.finishFrom(helper);
}

// The key is read back from the row, so the row's values must be stored before this code runs. No
// lookup comes first: rows with equal keys are each passed to the insertion.
void HashIndex::generateInsert(CodeGen& codegen, values::RawValue partitionValue, values::RawValue row) {
   std::vector<SqlValue> key = partition.generateRetrieveAttributes(codegen, partitionValue, keyColumns, row);
   proxy::HashIndex::Cinsert::call(getIndexPtr(codegen, partitionValue), hashKey(codegen, key), row);
}

void HashIndex::generateRemove(CodeGen& codegen, values::RawValue partitionValue, values::RawValue row) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // The row must still hold the key it was inserted with, or the hash leads to the wrong chain.
   std::vector<SqlValue> key = partition.generateRetrieveAttributes(codegen, partitionValue, keyColumns, row);
   values::RawValue hash = hashKey(codegen, key);
   values::RawValue index = getIndexPtr(codegen, partitionValue);
   ir::IRValue cursor = codegen.createAlloca(bytePtr, "cursor", 8).value;
   builder.store(bytePtr, cursor, proxy::HashIndex::Clookup::call(index, hash).value, {});
   // Created before the walk because both outcomes branch to it.
   ir::BlockId done = values::BasicBlock(codegen, "removed").getId();
   // The entry of the row is the one to go; others of the same key belong to other rows.
   walkChain(
      codegen, cursor, hash.value,
      [&](ir::IRValue, ir::IRValue entryRow, ir::BlockId match, ir::BlockId advance) { codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.eq(entryRow, row.value)}), match, advance); },
      [&](ir::IRValue entry) {
         // The walk ends with the erased entry, so its successor pointer is not read afterwards.
         // If the chain ends without a match, nothing is erased and no error is raised.
         proxy::HashIndex::Cerase::call(index, values::RawValue{&codegen, entry});
         codegen.br(done);
      },
      [&] { codegen.br(done); });
   codegen.setInsertBlock(done);
}

// Valid only after lookup or next returned true, since the entry is read without a null test.
values::RawValue HashIndex::loadTid(CodeGen& codegen, values::RawValue iterator) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   return {&codegen, entryField(builder, builder.load(bytePtr, iterator.value, {}, "current"), offsetof(Entry, data), i64, "row")};
}

// Nothing to emit: the code above obtains the index from the partition value each time it needs
// it.
void HashIndex::generateRebind(CodeGen&, values::RawValue) {}

}
