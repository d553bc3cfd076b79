// The emitted key folding, upkeep and lookups of a partition's radix tree index.
#include "cts/codegen/partition/RadixTreeIndex.hpp"

#include "cts/codegen/proxy/DateTimeRuntimeProxy.hpp"
#include "cts/codegen/proxy/RadixTreeIndexProxy.hpp"
#include "cts/codegen/partition/Partition.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

// Emits the code that keeps a partition's tree of folded keys and searches it. A key is the folded
// bytes of its columns in order; a stored one ends in its row, while a lookup folds only the
// leading values it has and so gets a prefix of stored keys. Insert, removal, lookup and the
// tree's callback share foldValues, so one set of rules decides the bytes. A key too long for the
// buffer gets a block, which releaseKey gives back after the tree call. The functions must be
// generated before generateRebind hands the callback's address to the tree.
const ir::Type i8(ir::Type::Int8), i32(ir::Type::Int32), i64(ir::Type::Int64), bytePtr = ir::Type(ir::Type::Int8).pointerTo();

// The bytes the fold of a value of the type writes at most (a flag byte that is not counted included);
// empty for values of any size.
std::optional<uint32_t> maxWrittenLength(const Type& type) {
   switch (type.getBasicType()) {
      case BasicType::Void: return 0;
      case BasicType::Bool: return 1;
      // Two bytes of image and the flag byte of a nullable value. The flag is written even where
      // it is not counted, so the bound has to leave room for it; the 5 and 9 below come about in
      // the same way.
      case BasicType::Int16: return 3;
      case BasicType::UInt32:
      case BasicType::Int32: return 5;
      case BasicType::UInt64:
      case BasicType::Int64: return 9;
      case BasicType::Double: return 8;
      // Sixteen bytes of value behind one flag byte.
      case BasicType::Fixed128: return 17;
      case BasicType::Varlen: return std::nullopt;
   }
   return std::nullopt;
}

// Bounds a stored key from the column types alone, starting with the 8 bytes of the row at its
// end. An Int32 and an Int64 column give 8 + 5 + 9 = 22; a single column of variable size leaves
// the whole key without a bound.
std::optional<uint32_t> maxKeyLengthOf(const Partition& partition, const std::vector<uint32_t>& keyColumns) {
   uint32_t total = 8;
   for (uint32_t column : keyColumns) {
      std::optional<uint32_t> length = maxWrittenLength(partition.getTupleLayout().columns[column].type);
      if (!length) return std::nullopt;
      total += *length;
   }
   return total;
}

// A nullable type whose value carries no indicator counts as not NULL, so callers get a usable bit
// in either case.
ir::IRValue nullOf(ir::IRCodegen& builder, const SqlValue& value) {
   return value.type.isNullable() && value.nullIndicator.value != ir::IRValue::None ? value.nullIndicator.value : builder.constInt1(false);
}

// Emits the fold of one value at `at`; the result is the counted length (32 bits).
ir::IRValue foldValue(CodeGen& codegen, const SqlValue& value, ir::IRValue at) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   values::RawValue out{&codegen, at};
   ir::IRValue isNull = nullOf(builder, value);
   values::RawValue nullFlag{&codegen, isNull};
   // The form of the bytes depends on the indicator, not on the type alone: a flagged value starts
   // with a byte that an unflagged one lacks. Keys therefore match only between values folded in
   // the same form.
   bool nullable = value.type.isNullable() && value.nullIndicator.value != ir::IRValue::None;
   // A nullable value of variable size or of 16 bytes: a flag byte (0 NULL, alone; 1 present) in front.
   auto flagged = [&](auto fold) {
      if (!nullable) return fold(out).value;
      builder.store(i8, at, builder.select(isNull, builder.constInt8(0), builder.constInt8(1)), {});
      const ir::IRValue next[] = {builder.constInt64(1)};
      return builder.add(builder.constInt32(1), fold(values::RawValue{&codegen, builder.gep(i8, at, next)}).value);
   };
   switch (value.type.getBasicType()) {
      case BasicType::Void: return builder.constInt32(0);
      case BasicType::Bool: {
         // NULL, false and true become 0, 1 and 2, so one byte holds all three and NULL sorts
         // first.
         ir::IRValue present = builder.select(value.data.value, builder.constInt8(2), builder.constInt8(1));
         builder.store(i8, at, builder.select(isNull, builder.constInt8(0), present), {});
         return builder.constInt32(1);
      }
      case BasicType::Double: {
         // NULL is 8 zero bytes, below every image.
         ir::IRValue image = proxy::RadixKeyFolding::CdoubleImage::call(value.data).value;
         builder.store(i64, at, builder.bswap(builder.select(isNull, builder.constInt64(0), image)), {});
         return builder.constInt32(8);
      }
      case BasicType::Fixed128: {
         // Equal intervals are one key however their months, days and microseconds divide their length (1 mon,
         // 30 days, 720 hours): the key finds each of them, and a unique index refuses the second.
         values::RawValue data = value.data;
         if (value.type.getTag() == TypeTag::Interval) data = proxy::DateTimeRuntime::CintervalLength::call(data);
         return flagged([&](values::RawValue to) { return proxy::RadixKeyFolding::CfoldFixed128::call(to, data, nullFlag); });
      }
      case BasicType::Varlen:
         if (value.type.isString()) return proxy::RadixKeyFolding::CfoldText::call(out, value.data, nullFlag).value;
         return flagged([&](values::RawValue to) { return proxy::RadixKeyFolding::CfoldBytes::call(to, value.data, nullFlag); });
      default: break;
   }
   // Integers: big-endian, signed ones with the sign bit flipped, so that the bytes order like the values.
   // A nullable one is followed by a flag byte (0 NULL, 1 present) that counts only when the image is all
   // zeros: NULL folds to zeros and the flag 0, the zero image to zeros and the flag 1.
   BasicType basic = value.type.getBasicType();
   // The 8 stands for both 64-bit types, since the other basic types have returned above.
   uint32_t width = basic == BasicType::Int16 ? 2 : (basic == BasicType::UInt32 || basic == BasicType::Int32) ? 4 : 8;
   ir::Type type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(value.type)));
   ir::IRValue image = value.data.value;
   if (basic == BasicType::Int16) image = builder.bitXor(image, builder.constInt16(static_cast<int16_t>(0x8000)));
   // As Int32, -1 becomes 0x7FFFFFFF and 0 becomes 0x80000000, so the negative value compares
   // lower as unsigned bytes. UInt32 and UInt64 are in that order already and stay as they are.
   if (basic == BasicType::Int32) image = builder.bitXor(image, builder.constInt32(static_cast<int32_t>(0x80000000u)));
   if (basic == BasicType::Int64) image = builder.bitXor(image, builder.constInt64(static_cast<int64_t>(0x8000000000000000u)));
   image = builder.bswap(image);
   // Without NULLs the zero image is unambiguous, so the image alone is the key part and its
   // length is constant.
   if (!nullable) {
      builder.store(type, at, image, {});
      return builder.constInt32(static_cast<int32_t>(width));
   }
   ir::IRValue zero = width == 2 ? builder.constInt16(0) : width == 4 ? builder.constInt32(0) : builder.constInt64(0);
   // The data of a NULL is replaced, so that whatever it holds cannot reach the key and all NULLs
   // fold alike.
   image = builder.select(isNull, zero, image);
   builder.store(type, at, image, {});
   const ir::IRValue flagAt[] = {builder.constInt64(width)};
   builder.store(i8, builder.gep(i8, at, flagAt), builder.select(isNull, builder.constInt8(0), builder.constInt8(1)), {});
   // For a nullable Int32, 5 gives 80 00 00 05 and counts 4 bytes. The smallest value,
   // -2147483648, gives 00 00 00 00 01 and NULL gives 00 00 00 00 00, both counting 5. No 4-byte
   // form starts with four zeros, so the two lengths cannot be confused.
   return builder.select(builder.isZero(image), builder.constInt32(static_cast<int32_t>(width + 1)), builder.constInt32(static_cast<int32_t>(width)));
}

}

// The bound is taken from this->keyColumns because the parameter of that name has been moved into
// the base by then. It reads the column types from the partition's tuple layout, which must
// therefore be filled before the index is made.
RadixTreeIndex::RadixTreeIndex(uint32_t indexNumber, std::string name, std::vector<uint32_t> keyColumns, bool unique, bool exactMatch,
                               Partition& partition)
   : IndexLogic(indexNumber, std::move(name), std::move(keyColumns), radixTreeKind, unique, exactMatch, partition),
     maxKeyLength(maxKeyLengthOf(partition, this->keyColumns)) {}

ir::Type RadixTreeIndex::getIteratorType() const {
   return proxy::RadixTreeIterator::getType();
}

// Without a row the result is a lookup prefix, with one it is a complete stored key. A buffer that
// is passed in must hold keyBufferLength bytes; without one the function makes its own on the
// stack. The bytes may lie in an allocated block, so the caller has to pass the key to releaseKey
// after its last use or hand the block on.
RadixTreeIndex::FoldedKey RadixTreeIndex::foldValues(CodeGen& codegen, std::span<const SqlValue> values, values::RawValue row,
                                                     ir::IRValue buffer) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   bool withRow = row.value != ir::IRValue::None;
   std::optional<uint32_t> bound = withRow ? 0u : 0u;
   for (const SqlValue& value : values) {
      std::optional<uint32_t> length = maxWrittenLength(value.type);
      // Once one value has no bound, the sum stays without one, whatever follows.
      bound = bound && length ? std::optional<uint32_t>(*bound + *length) : std::nullopt;
   }
   if (bound && withRow) *bound += 8;
   FoldedKey key;
   if (buffer == ir::IRValue::None) buffer = codegen.createArrayAlloca(i8, keyBufferLength, "foldedKey", 16).value;
   // The types alone prove that the key fits, so no length is computed at run time. The allocated
   // bit stays unset, and releaseKey then emits nothing.
   if (bound && *bound <= keyBufferLength) {
      key.bytes = buffer;
   } else {
      // Values of any size: the key's length decides between the buffer and a block of its own.
      ir::IRValue length = builder.constInt64(withRow ? 8 : 0);
      for (const SqlValue& value : values) {
         if (std::optional<uint32_t> fixed = maxWrittenLength(value.type)) {
            // Counts the maximum, including a flag byte that may not count in the key, because
            // foldValue writes that byte regardless and the block must have room for it.
            length = builder.add(length, builder.constInt64(*fixed));
            continue;
         }
         using F = norda::RadixKeyFolding;
         bool nullable = value.type.isNullable() && value.nullIndicator.value != ir::IRValue::None;
         uint64_t form = (value.type.isString() ? F::textForm : 0) | (nullable ? F::nullableForm : 0);
         // Whether the value is text and whether it has an indicator is known while generating;
         // whether it is NULL only shows at run time, so that bit is selected there and merged
         // into the constant form.
         ir::IRValue nullBit = builder.select(nullOf(builder, value), builder.constInt64(F::nullForm), builder.constInt64(0));
         values::RawValue formValue{&codegen, builder.bitOr(builder.constInt64(static_cast<int64_t>(form)), nullBit)};
         length = builder.add(length, proxy::RadixKeyFolding::CfoldedLength::call(value.data, formValue).value);
      }
      ir::IRValue slot = codegen.createAlloca(bytePtr, "keyBytes", 8).value;
      // A key of exactly keyBufferLength bytes still uses the buffer.
      key.allocated = builder.ugt(length, builder.constInt64(keyBufferLength));
      ir::BlockId large = values::BasicBlock::inFunction(codegen, "largeKey", function).getId(), small = values::BasicBlock::inFunction(codegen, "smallKey", function).getId();
      ir::BlockId join = values::BasicBlock::inFunction(codegen, "keyBuffer", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, key.allocated}), large, small);
      codegen.setInsertBlockNoLink(large);
      builder.store(bytePtr, slot, proxy::RadixKeyFolding::CallocateKey::call(values::RawValue{&codegen, length}).value, {});
      codegen.br(join);
      codegen.setInsertBlockNoLink(small);
      builder.store(bytePtr, slot, buffer, {});
      codegen.br(join);
      codegen.setInsertBlock(join);
      key.bytes = builder.load(bytePtr, slot, {}, "keyBytes");
   }
   // The position is kept in memory and advanced at run time, since the counted length of a value
   // can depend on its data.
   ir::IRValue pos = codegen.createAlloca(i32, "pos", 4).value;
   builder.store(i32, pos, builder.constInt32(0), {});
   // Loads the position anew on each call, so it gives the place of the next value only after the
   // previous length has been added.
   auto at = [&] {
      const ir::IRValue offset[] = {builder.zext(builder.load(i32, pos, {}, "pos"), ir::Type::Int64)};
      return builder.gep(i8, key.bytes, offset);
   };
   for (const SqlValue& value : values) {
      // Only the counted length moves the position, so an uncounted flag is overwritten by what
      // follows. With two nullable Int32 values 5 and 7, the first writes 80 00 00 05 01 and
      // counts 4, and the second starts on the 01.
      ir::IRValue counted = foldValue(codegen, value, at());
      builder.store(i32, pos, builder.add(builder.load(i32, pos, {}, "pos"), counted), {});
   }
   if (withRow) {
      // Big-endian like the integers, so entries with equal column values are ordered by their
      // row.
      builder.store(i64, at(), builder.bswap(row.value), {});
      builder.store(i32, pos, builder.add(builder.load(i32, pos, {}, "pos"), builder.constInt32(8)), {});
   }
   key.length = builder.load(i32, pos, {}, "keyLength");
   return key;
}

// Emits the release under the run-time bit that foldValues set, and leaves the insertion point in
// the block where both paths meet. Code that still reads the key's bytes must be emitted before
// this.
void RadixTreeIndex::releaseKey(CodeGen& codegen, const FoldedKey& key) {
   if (key.allocated == ir::IRValue::None) return;
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   ir::BlockId release = values::BasicBlock::inFunction(codegen, "releaseKey", function).getId(), done = values::BasicBlock::inFunction(codegen, "keyReleased", function).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, key.allocated}), release, done);
   codegen.setInsertBlockNoLink(release);
   proxy::RadixKeyFolding::CreleaseKey::call(values::RawValue{&codegen, key.bytes});
   codegen.br(done);
   codegen.setInsertBlock(done);
}

// The column values are read back from the partition, not passed in. The row must hold the values
// that belong to the entry whenever this code runs, or the bytes differ from those in the tree.
RadixTreeIndex::FoldedKey RadixTreeIndex::foldRow(CodeGen& codegen, values::RawValue partitionValue, values::RawValue row) const {
   std::vector<SqlValue> values = partition.generateRetrieveAttributes(codegen, partitionValue, keyColumns, row);
   return foldValues(codegen, values, row, ir::IRValue::None);
}

void RadixTreeIndex::generateIndexFunctions(CodeGen& codegen) {
   {
      // The tree's callback: the stored key of a row, in the tree's buffer of keyBufferLength bytes when it
      // fits; a block of its own otherwise, which the tree releases.
      values::RawValue partitionValue, row, buffer;
      const FunctionArgument parameters[] = {{partition.getRuntimeType().pointerTo(), "partition", &partitionValue},
                                             {i64, "tid", &row},
                                             {bytePtr, "keyVector", &buffer}};
      FunctionHelper helper(codegen, name + "_foldKey", bytePtr, parameters);
      std::vector<SqlValue> values = partition.generateRetrieveAttributes(codegen, partitionValue, keyColumns, row);
      // The key is not released here, because its bytes are the function's result.
      codegen.ret({&codegen, foldValues(codegen, values, row, buffer.value).bytes});
      foldKeyFunction.finishFrom(helper);
   }
   // Element k - 1 of each list serves the prefix of k key columns. For an index on (a, b),
   // lookupFunctions[0] searches by a alone and lookupFunctions[1] by both.
   lookupFunctions.assign(keyColumns.size(), GeneratedFunction());
   nextFunctions.assign(keyColumns.size(), GeneratedFunction());
   prevFunctions.assign(keyColumns.size(), GeneratedFunction());
   values::RawValue partitionValue, iterator, key;
   const FunctionArgument parameters[] = {{partition.getRuntimeType().pointerTo(), "partition", &partitionValue},
                                          {getIteratorType().pointerTo(), "iterator", &iterator},
                                          {bytePtr, "args", &key}};
   for (uint32_t k = 1; k <= keyColumns.size(); ++k) {
      FunctionHelper helper(codegen, name + "_lookupPrefix" + std::to_string(k), ir::Type::Int1, parameters);
      std::vector<SqlValue> values = loadKey(codegen, key, k);
      codegen.ret({&codegen, emitPosition(codegen, partitionValue, iterator, values, false).value});
      lookupFunctions[k - 1].finishFrom(helper);
   }
   for (uint32_t k = 1; k <= keyColumns.size(); ++k) {
      generateStep(codegen, nextFunctions[k - 1], k, true);
      generateStep(codegen, prevFunctions[k - 1], k, false);
   }
}

// Folds the values without a row, so that the bytes can match the start of several stored keys,
// and positions the iterator at the last or the first of them. The result tells whether there is
// one.
values::RawValue RadixTreeIndex::emitPosition(CodeGen& codegen, values::RawValue partitionValue, values::RawValue iterator,
                                              std::span<const SqlValue> values, bool last) const {
   FoldedKey folded = foldValues(codegen, values, {}, ir::IRValue::None);
   values::RawValue index = getIndexPtr(codegen, partitionValue), bytes{&codegen, folded.bytes}, length{&codegen, folded.length};
   values::RawValue found = last ? proxy::RadixTreeIndex::ClookupPrefixMax::call(index, bytes, length, iterator)
                                 : proxy::RadixTreeIndex::ClookupPrefixMin::call(index, bytes, length, iterator);
   // The lookup reads the folded bytes, so the block may go back only after the call.
   releaseKey(codegen, folded);
   return found;
}

// Takes the same three parameters as the lookups, although only the iterator is used, so that a
// caller can pass one argument array to both, as the foreign key check does. The count affects
// only the function's name.
void RadixTreeIndex::generateStep(CodeGen& codegen, GeneratedFunction& result, uint32_t count, bool forward) {
   values::RawValue partitionValue, iterator, key;
   const FunctionArgument parameters[] = {{partition.getRuntimeType().pointerTo(), "partition", &partitionValue},
                                          {getIteratorType().pointerTo(), "iterator", &iterator},
                                          {bytePtr, "args", &key}};
   FunctionHelper helper(codegen, name + (forward ? "_lookupPrefixNext" : "_lookupPrefixPrev") + std::to_string(count), ir::Type::Int1,
                         parameters);
   // The iterator keeps to the prefix it was positioned with.
   codegen.ret({&codegen, (forward ? proxy::RadixTreeIndex::CiteratorNext::call(iterator) : proxy::RadixTreeIndex::CiteratorPrev::call(iterator)).value});
   result.finishFrom(helper);
}

void RadixTreeIndex::generateInsert(CodeGen& codegen, values::RawValue partitionValue, values::RawValue row) {
   // Every stored key ends in its row, so no two are equal: a unique key is kept unique by the checks of
   // the versions that see each other, never by the tree, which also holds rows deleted but not yet retired.
   FoldedKey key = foldRow(codegen, partitionValue, row);
   // The length is counted in 32 bits and widened for the tree.
   proxy::RadixTreeIndex::Cinsert::call(getIndexPtr(codegen, partitionValue), values::RawValue{&codegen, key.bytes},
                                        values::RawValue{&codegen, codegen.getIRBuilder().zext(key.length, ir::Type::Int64)}, row);
   releaseKey(codegen, key);
}

// Folds the key again from the row's columns, so these must still be readable and unchanged since
// the insert. The row at the key's end singles out this entry among those with equal column
// values.
void RadixTreeIndex::generateRemove(CodeGen& codegen, values::RawValue partitionValue, values::RawValue row) {
   FoldedKey key = foldRow(codegen, partitionValue, row);
   proxy::RadixTreeIndex::Cerase::call(getIndexPtr(codegen, partitionValue), values::RawValue{&codegen, key.bytes}, row);
   releaseKey(codegen, key);
}

// The row is the first 8 bytes of the iterator. It is meaningful only after a lookup or step has
// returned true.
values::RawValue RadixTreeIndex::loadTid(CodeGen& codegen, values::RawValue iterator) const {
   return {&codegen, codegen.getIRBuilder().load(i64, iterator.value, {}, "row")};
}

// Points the tree at the given partition object and at this code's callback. The two belong
// together: the callback reads the key columns through the partition pointer, using the layout it
// was generated for.
void RadixTreeIndex::generateRebind(CodeGen& codegen, values::RawValue partitionValue) {
   values::RawValue index = getIndexPtr(codegen, partitionValue);
   proxy::RadixTreeIndex::CsetPartition::call(index, partitionValue);
   proxy::RadixTreeIndex::CsetFoldkey::call(index, foldKeyFunction.getAddress(codegen));
}

// Reports the key bound when it is below the buffer's length, otherwise the buffer's length: a key
// of one Int32 column has the bound 8 + 5 = 13, a text key has none. The returned pointer refers
// to a member, so the info must not outlive the index.
IndexLogic::IndexInfo RadixTreeIndex::getIndexInfo() const {
   return {&foldKeyFunction, maxKeyLength && *maxKeyLength < keyBufferLength ? *maxKeyLength : keyBufferLength};
}

void RadixTreeIndex::generateIteratorCleanup(CodeGen&, values::RawValue iterator) const {
   proxy::RadixTreeIndex::CfreeIterator::call(iterator);
}

}
