// The emitted upkeep and probing lookups of a partition's open-addressing hash index.
#include "cts/codegen/partition/OAHashIndex.hpp"

#include "cts/codegen/proxy/OAHashIndexProxy.hpp"
#include "cts/codegen/partition/Partition.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "ir/IRCodegen.hpp"

#include <cstddef>

namespace norda::codegen {

namespace {

using Entry = norda::OAHashIndex::Entry;

// Hashes, rows and the iterator are all handled as 64-bit integers in the emitted code.
const ir::Type i64(ir::Type::Int64), bytePtr = ir::Type(ir::Type::Int8).pointerTo();

// The fields generated code reads: the slot count, the shift that gives a hash's home slot, the table.
constexpr int64_t sizeOffset = 0, shiftOffset = 8, tableOffset = 40;

ir::IRValue loadAt(ir::IRCodegen& builder, ir::IRValue base, int64_t offset, const ir::Type& type, const char* name) {
   const ir::IRValue at[] = {builder.constInt64(offset)};
   return builder.load(type, builder.gep(ir::Type::Int8, base, at), {}, name);
}

}

// The iterator is the address of the matching table entry, kept as an integer. It is meaningful
// only while the table stays where it was at the lookup.
ir::Type OAHashIndex::getIteratorType() const {
   return i64;
}

// Moves the hashes 0 and 1 to 2 and 3, because a stored hash of 0 ends a probe and so must not
// belong to a key. Keys hashing to 0 and to 2 now share a value, which the key comparison
// resolves. Insert, remove and lookup must all use this function, or they would search for
// different hashes.
values::RawValue OAHashIndex::slotHash(CodeGen& codegen, std::span<const SqlValue> key) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRValue hash = hashKey(codegen, key).value;
   return {&codegen, builder.select(builder.ult(hash, builder.constInt64(2)), builder.add(hash, builder.constInt64(2)), hash)};
}

// Only the last entry of each list is filled, since the hash covers all key columns. With three
// key columns, entries 0 and 1 stay empty and must not be called. There must be at least one key
// column.
void OAHashIndex::generateIndexFunctions(CodeGen& codegen) {
   lookupFunctions.assign(keyColumns.size(), GeneratedFunction());
   nextFunctions.assign(keyColumns.size(), GeneratedFunction());
   generateLookup(codegen, lookupFunctions.back(), "_lookupPrefix", false);
   generateLookup(codegen, nextFunctions.back(), "_lookupPrefixNext", true);
}

// Emits a linear probe that compares hashes first and full keys on a hash match. Lookup and next
// differ only in the start slot: the home slot of the hash, or the slot after the iterator's
// entry.
void OAHashIndex::generateLookup(CodeGen& codegen, GeneratedFunction& result, const char* suffix, bool fromIterator) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   values::RawValue partitionValue, iterator, key;
   const FunctionArgument parameters[] = {{partition.getRuntimeType().pointerTo(), "partition", &partitionValue},
                                          {i64.pointerTo(), "iterator", &iterator},
                                          {bytePtr, "args", &key}};
   FunctionHelper helper(codegen, name + suffix, ir::Type::Int1, parameters);
   ir::IRFunction function = builder.currentFunction();
   // Reads every key column, so the next function needs the complete packed key as well, not just
   // the iterator.
   std::vector<SqlValue> values = loadKey(codegen, key, static_cast<uint32_t>(keyColumns.size()));
   ir::IRValue hash = slotHash(codegen, values).value;
   ir::IRValue index = getIndexPtr(codegen, partitionValue).value;
   ir::IRValue table = loadAt(builder, index, tableOffset, bytePtr, "hashTable");
   ir::BlockId probe = values::BasicBlock::inFunction(codegen, "probe", function).getId(), missing = values::BasicBlock::inFunction(codegen, "missing", function).getId();
   // An index without a table has no entries. The missing block returns false and is also the exit
   // for an empty slot and for a used-up probe.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(builder.ptr2int(table))}), missing, probe);
   codegen.setInsertBlockNoLink(missing);
   codegen.ret({&codegen, builder.constInt1(false)});
   codegen.setInsertBlock(probe);
   ir::IRValue size = loadAt(builder, index, sizeOffset, i64, "hashTableSize");
   // Wrapping by mask works only for a power of two: 8 slots give the mask 7.
   ir::IRValue mask = builder.sub(size, builder.constInt64(1));
   ir::IRValue start;
   if (fromIterator) {
      ir::IRValue current = builder.sub(builder.load(i64, iterator.value, {}, "current"), builder.ptr2int(table));
      // Entries are 16 bytes, so the byte distance from the table's start shifted by 4 is the
      // slot. A distance of 112 is slot 7, and in a table of 8 the next one is 8 & 7 = 0.
      start = builder.lshr(current, builder.constInt64(4));
      start = builder.bitAnd(builder.add(start, builder.constInt64(1)), mask);
   } else {
      // Keeps the shift count below the 64-bit width. With 8 slots and a shift of 61 the top three
      // bits choose the slot; a shift of 64 would become 0 and leave the choice to the mask.
      ir::IRValue shift = builder.bitAnd(loadAt(builder, index, shiftOffset, i64, "hashTableShift"), builder.constInt64(63));
      start = builder.bitAnd(builder.lshr(hash, shift), mask);
   }
   // The probe visits each slot at most once: a table without an empty slot ends it too.
   ir::IRValue slot = codegen.createAlloca(i64, "index", 8).value, left = codegen.createAlloca(i64, "left", 8).value;
   builder.store(i64, slot, start, {});
   builder.store(i64, left, size, {});
   ir::BlockId loop = values::BasicBlock::inFunction(codegen, "HashTable", function).getId(), visit = values::BasicBlock::inFunction(codegen, "slot", function).getId();
   ir::BlockId compare = values::BasicBlock::inFunction(codegen, "slotKey", function).getId(), other = values::BasicBlock::inFunction(codegen, "otherSlot", function).getId();
   ir::BlockId advance = values::BasicBlock::inFunction(codegen, "nextSlot", function).getId();
   codegen.br(loop);
   codegen.setInsertBlock(loop);
   ir::IRValue remaining = builder.load(i64, left, {}, "left");
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(remaining)}), missing, visit);
   codegen.setInsertBlock(visit);
   builder.store(i64, left, builder.sub(remaining, builder.constInt64(1)), {});
   ir::IRValue position = builder.load(i64, slot, {}, "index");
   const ir::IRValue offset[] = {builder.shl(position, builder.constInt64(4))};
   ir::IRValue entry = builder.gep(ir::Type::Int8, table, offset, "entry");
   ir::IRValue entryHash = loadAt(builder, entry, offsetof(Entry, hash), i64, "entryHash");
   // Comparing hashes first avoids loading the stored tuple for most entries of other keys.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.eq(entryHash, hash)}), compare, other);
   codegen.setInsertBlock(other);
   // A hash of 0 proves that the key is not further along. Any other foreign hash only means the
   // slot is taken, so the probe moves on.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(entryHash)}), missing, advance);
   codegen.setInsertBlock(compare);
   ScanAccess scan(partitionValue, partition, keyColumns);
   // No search row is given, so every row with this key matches and next can reach duplicates.
   KeyComparator comparator({}, values, keyColumns, scan, false);
   auto [equal, notEqual] = comparator.equals(codegen, {&codegen, loadAt(builder, entry, offsetof(Entry, data), i64, "entryRow")});
   codegen.setInsertBlockNoLink(notEqual);
   codegen.br(advance);
   codegen.setInsertBlockNoLink(equal);
   // The iterator is written only on a match; a miss leaves it unchanged.
   builder.store(i64, iterator.value, builder.ptr2int(entry), {});
   codegen.ret({&codegen, builder.constInt1(true)});
   codegen.setInsertBlock(advance);
   builder.store(i64, slot, builder.bitAnd(builder.add(position, builder.constInt64(1)), mask), {});
   codegen.br(loop);
   result.finishFrom(helper);
}

// The key is read back from the stored row, so its key columns must be in place before this code
// runs.
void OAHashIndex::generateInsert(CodeGen& codegen, values::RawValue partitionValue, values::RawValue row) {
   // Unique keys are checked against the versions that see each other before the row is inserted, never here:
   // the table also holds rows deleted but not yet retired.
   std::vector<SqlValue> key = partition.generateRetrieveAttributes(codegen, partitionValue, keyColumns, row);
   proxy::OAHashIndex::Cinsert::call(getIndexPtr(codegen, partitionValue), slotHash(codegen, key), row);
}

// Recomputes the hash from the row, so this must run while the row still holds the key values it
// was inserted with. The row is passed along because entries of other rows can have the same hash.
void OAHashIndex::generateRemove(CodeGen& codegen, values::RawValue partitionValue, values::RawValue row) {
   std::vector<SqlValue> key = partition.generateRetrieveAttributes(codegen, partitionValue, keyColumns, row);
   proxy::OAHashIndex::Cerase::call(getIndexPtr(codegen, partitionValue), slotHash(codegen, key), row);
}

// Follows the stored address without any check, so the iterator must come from a lookup or next
// that returned true.
values::RawValue OAHashIndex::loadTid(CodeGen& codegen, values::RawValue iterator) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRValue entry = builder.int2ptr(builder.load(i64, iterator.value, {}, "current"));
   return {&codegen, loadAt(builder, entry, offsetof(Entry, data), i64, "row")};
}

// Nothing to emit: the generated functions derive the index address from their partition argument
// at each call.
void OAHashIndex::generateRebind(CodeGen&, values::RawValue) {}

}
