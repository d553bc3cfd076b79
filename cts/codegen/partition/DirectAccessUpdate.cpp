// The update of one row of a layout whose rows generated code writes in place: in place under an update
// version when no index key changes, else as the removal of the row and the insertion of the changed one.
#include "cts/codegen/partition/DirectAccessPartition.hpp"

#include "cts/codegen/proxy/RuntimeFunctionsProxy.hpp"
#include "cts/codegen/proxy/TransactionVersionProxy.hpp"
#include "cts/codegen/partition/RowMaterializer.hpp"
#include "cts/codegen/partition/TupleIds.hpp"
#include "cts/codegen/partition/UpdateValues.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/database/Database.hpp"
#include "rts/log/VersionRecord.hpp"

#include <algorithm>

namespace norda::codegen {

namespace {

// Each update runs in two stages: C++ control flow decides at generation time which columns and
// blocks are needed, and the emitted code does the work for a concrete row. The entry point splits
// the tuple id and picks a route from the index keys alone. Both routes load the previous values
// first and keep the null counters in registers until one final store. The in-place route obtains
// its version record before it writes to the row, fills the redo and undo values, then overwrites
// the columns, and puts the record into the version slot near the end.
const ir::Type byteType(ir::Type::Int8);

// Turns the null indicator into 0 or 1, so that counting needs no branch in the emitted code. A
// value without an indicator cannot be NULL and gives the constant 0.
ir::IRValue nullAsCount(ir::IRCodegen& builder, const SqlValue& value) {
   ir::IRValue null = value.nullIndicator.value;
   return null == ir::IRValue::None ? builder.constInt64(0) : builder.zext(null, ir::Type::Int64);
}

// The counters of the updated nullable columns, loaded once and stored back once.
class NullCounters {
   public:
   // The loads are emitted where the object is constructed, so that point must come before every
   // count and the store in the emitted code. The span is kept, not copied, so the caller's array
   // must outlive the object.
   NullCounters(CodeGen& codegen, std::span<const values::RawValue> counters) : codegen(codegen), counters(counters) {
      for (const values::RawValue& counter : counters) counts.push_back(codegen.getIRBuilder().load(ir::Type::Int64, counter.value, {}, "nullCount"));
   }
   // The k-th counter follows a NULL leaving (sign -1) or coming (sign +1).
   void count(size_t k, const SqlValue& value, int sign) {
      // With fewer counters than nullable columns the surplus columns go uncounted; an empty span
      // turns counting off.
      if (k >= counts.size()) return;
      ir::IRCodegen& builder = codegen.getIRBuilder();
      ir::IRValue change = nullAsCount(builder, value);
      // Called once for the old and once for the new value. With a count of 5, NULL replaced by a
      // value gives 5 - 1 + 0 = 4, and NULL replaced by NULL gives 5 - 1 + 1 = 5.
      counts[k] = sign < 0 ? builder.sub(counts[k], change) : builder.add(counts[k], change);
   }
   void store() {
      for (size_t k = 0; k < counts.size(); ++k) codegen.getIRBuilder().store(ir::Type::Int64, counters[k].value, counts[k], {});
   }

   private:
   CodeGen& codegen;
   std::span<const values::RawValue> counters;
   std::vector<ir::IRValue> counts;
};

// The element type is one byte, so the offset is in bytes whatever the pointer refers to.
ir::IRValue offsetBy(ir::IRCodegen& builder, ir::IRValue pointer, int64_t bytes) {
   const ir::IRValue at[] = {builder.constInt64(bytes)};
   return builder.gep(byteType, pointer, at);
}

}

void DirectAccessPartition::generateInlineUpdateAttributes(CodeGen& codegen, values::RawValue partition, values::RawValue tupleId,
                                                           const std::map<uint32_t, SqlValue>& newValues, values::RawValue transaction,
                                                           values::RawValue queryResources, std::span<const values::RawValue> nullCounters) {
   if (newValues.empty()) return;
   // The partition number is needed only by the replacing route, which hands it to the insertion.
   auto [partitionNumber, row] = decodeTupleId(codegen, database.getPartitionBits(), tupleId);
   // Decided from the column numbers at generation time, so a key column counts as changed even
   // when its new value equals the old one. With an index on columns 0 and 2, an update of 2 and 5
   // replaces the row, while one of 1 and 5 stays in place.
   bool changesKey = std::any_of(indexes.begin(), indexes.end(), [&](const auto& index) {
      return std::any_of(index->keyColumns.begin(), index->keyColumns.end(), [&](uint32_t column) { return newValues.contains(column); });
   });
   if (changesKey)
      emitReplaceRow(codegen, partition, tupleId, partitionNumber, row, newValues, transaction, queryResources, nullCounters);
   else
      emitUpdateInPlace(codegen, partition, tupleId, row, newValues, transaction, nullCounters);
}

void DirectAccessPartition::emitReplaceRow(CodeGen& codegen, values::RawValue partition, values::RawValue tupleId,
                                           values::RawValue partitionNumber, values::RawValue row,
                                           const std::map<uint32_t, SqlValue>& newValues, values::RawValue transaction,
                                           values::RawValue queryResources, std::span<const values::RawValue> nullCounters) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // All columns are read, not just the updated ones, because the inserted tuple needs every
   // value. Listing them in ascending order makes the position in `values` the column number.
   std::vector<uint32_t> all;
   std::vector<Type> columnTypes;
   for (uint32_t column = 0; column < tupleLayout.columns.size(); ++column) {
      all.push_back(column);
      columnTypes.push_back(tupleLayout.columns[column].type);
   }
   // The values the row holds in place are the newest; the removal refuses a row whose newest version the
   // transaction does not see (40001) before they are used.
   std::vector<SqlValue> values = generateRetrieveAttributes(codegen, partition, all, row);
   const values::RawValue removeArguments[] = {partition, tupleId, transaction, queryResources,
                                               values::RawValue{&codegen, builder.constInt1(false)},
                                               values::RawValue{&codegen, builder.constPtr(nullptr)}};
   removePartitionVersioned.call(codegen, removeArguments);
   NullCounters counters(codegen, nullCounters);
   size_t k = 0;
   for (const auto& [column, value] : newValues) {
      // The map iterates in ascending column order, which is the order of the counters, and k
      // moves on only for nullable columns. The old value must be counted before the assignment
      // below overwrites it.
      if (tupleLayout.columns[column].type.isNullable()) {
         counters.count(k, values[column], -1);
         counters.count(k, value, +1);
         ++k;
      }
      values[column] = value;
   }
   counters.store();
   values::RawValue databasePtr{&codegen, builder.constPtr(&database, "db")};
   // Values and types are both listed by column number, so the merged list must stay complete and
   // in that order.
   values::RawValue changed = materializeRow(codegen, transaction, databasePtr, relationId, columnTypes, values);
   const values::RawValue insertArguments[] = {partition, changed, transaction, partitionNumber};
   insertPartitionVersioned.call(codegen, insertArguments);
}

void DirectAccessPartition::emitUpdateInPlace(CodeGen& codegen, values::RawValue partition, values::RawValue tupleId, values::RawValue row,
                                              const std::map<uint32_t, SqlValue>& newValues, values::RawValue transaction,
                                              std::span<const values::RawValue> nullCounters) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   const ir::Type versionPtr = proxy::VersionRecord::getType().pointerTo();
   std::vector<uint32_t> columns;
   // Ascending order, shared by this list, the old values, the redo and undo data and the null
   // counters.
   for (const auto& [column, value] : newValues) columns.push_back(column);

   values::RawValue slot, summary;
   std::vector<values::RawValue> pointers = getAttributePointers(codegen, columns, partition, row, &slot, &summary);
   // The null bytes are the last pointer only when an asked column is nullable. Without this test,
   // back() would be taken for null bytes when it is something else.
   const bool anyNullable = std::any_of(columns.begin(), columns.end(), [&](uint32_t c) { return tupleLayout.columns[c].nullIndex != 0; });
   ir::IRValue nullBytes = anyNullable ? pointers.back().value : ir::IRValue::None;
   // nullIndex counts from 1, and 0 means the column has no null bit, so these helpers may be used
   // only for nullable columns. A nullIndex of 10 gives byte 9 / 8 = 1 and bit 9 % 8 = 1, hence
   // mask 2.
   auto nullByteOf = [&](uint32_t column) { return (tupleLayout.columns[column].nullIndex - 1) / 8; };
   auto maskOf = [&](uint32_t column) { return static_cast<int8_t>(1 << ((tupleLayout.columns[column].nullIndex - 1) % 8)); };
   auto nullBytePtr = [&](uint32_t byte) { return offsetBy(builder, nullBytes, byte); };

   // The previous values, each null byte read once; and the sizes of both value lists.
   NullCounters counters(codegen, nullCounters);
   std::vector<SqlValue> oldValues;
   ir::IRValue oldSize = builder.constInt64(0), newSize = builder.constInt64(0);
   // ~0u stands for no byte loaded yet. Neighbouring columns that share a null byte reuse the
   // loaded one; a change of byte loads again.
   uint32_t loadedByte = ~0u;
   ir::IRValue byteValue = ir::IRValue::None;
   size_t k = 0;
   for (const auto& [column, value] : newValues) {
      const auto& entry = tupleLayout.columns[column];
      SqlValue old;
      old.type = entry.type;
      const ir::Type valueType(static_cast<ir::Type::Kind>(SqlValue::getIRKind(entry.type)));
      // A type of kind Void has no stored value, so its data stay empty and only the null bit
      // matters. For the others the cell is loaded even if the column is NULL; the indicator below
      // tells whether the value counts.
      if (valueType.getKind() != ir::Type::Void) old.data = {&codegen, builder.load(valueType, pointers[column].value, {}, entry.name)};
      if (entry.nullIndex != 0) {
         if (nullByteOf(column) != loadedByte) {
            loadedByte = nullByteOf(column);
            byteValue = builder.load(byteType, nullBytePtr(loadedByte), {}, "nullByte");
         }
         ir::IRValue mask = builder.constInt8(maskOf(column));
         old.nullIndicator = {&codegen, builder.eq(builder.bitAnd(byteValue, mask), mask, entry.name + "_wasNull")};
         counters.count(k++, old, -1);
      }
      // These sums are the sizes passed on for the record and the redo entry. The writes further
      // down check no bounds, so sizes and writes must cover the same values with the same types.
      oldSize = builder.add(oldSize, emitUpdateValueSize(codegen, old, entry.type).value);
      newSize = builder.add(newSize, emitUpdateValueSize(codegen, value, entry.type).value);
      oldValues.push_back(old);
   }

   values::RawValue newest{&codegen, builder.load(versionPtr, slot.value, {}, "newest")};
   std::vector<uint32_t> attributes = columns;
   // The list ends with the number of columns, which no column has as its number. Updating columns
   // 1 and 3 of a table with 5 columns gives 1, 3, 5, and the length passed below is 3.
   attributes.push_back(static_cast<uint32_t>(tupleLayout.columns.size()));
   // The column numbers are known at generation time, so the list can be a global constant; it
   // must outlast the update, because the record points to its column list.
   ir::IRValue list = codegen.createGlobalConstant(ir::Type(ir::Type::Int32), attributes.data(), attributes.size() * sizeof(uint32_t), "updatedAttributes").value;
   ir::IRValue redoSlot = codegen.createAlloca(byteType.pointerTo(), "redoEntry", 8).value;
   auto constant32 = [&](uint32_t value) { return values::RawValue{&codegen, builder.constInt32(static_cast<int32_t>(value))}; };
   // Nothing before this call writes to the row or its counters, so an error raised here leaves
   // both as they were.
   values::RawValue record = proxy::TransactionVersions::CcreateUpdateVersion::call(
      transaction, tupleId, newest, values::RawValue{&codegen, oldSize}, values::RawValue{&codegen, newSize}, values::RawValue{&codegen, list},
      constant32(static_cast<uint32_t>(attributes.size())), values::RawValue{&codegen, builder.constPtr(&database, "db")}, constant32(relationId),
      values::RawValue{&codegen, redoSlot});

   // A logged table's redo entry gets the new values.
   ir::IRValue redo = builder.load(byteType.pointerTo(), redoSlot, {}, "redoValues");
   ir::BlockId logged = values::BasicBlock::inFunction(codegen, "redoValues", function).getId(), unlogged = values::BasicBlock::inFunction(codegen, "undoValues", function).getId();
   // A null redo pointer skips the redo values; both paths meet in the undo block.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(builder.ptr2int(redo))}), unlogged, logged);
   codegen.setInsertBlock(logged);
   values::RawValue cursor{&codegen, redo};
   // Each write returns the position behind its value, where the next one starts.
   for (const auto& [column, value] : newValues) cursor = emitUpdateValueWrite(codegen, cursor, value, tupleLayout.columns[column].type);
   codegen.br(unlogged);
   // The record's undo data follow its fields and its pointer to the column list.
   codegen.setInsertBlock(unlogged);
   cursor = {&codegen, offsetBy(builder, record.value, static_cast<int64_t>(sizeof(VersionRecord) + sizeof(void*)))};
   // Emitted before any store to the row, so even an old value that merely refers to the row's
   // memory is still intact when it is copied.
   for (size_t i = 0; i < columns.size(); ++i) cursor = emitUpdateValueWrite(codegen, cursor, oldValues[i], tupleLayout.columns[columns[i]].type);

   // The new values; a NULL only sets its bit and leaves the stored value. Each null byte is written once,
   // with the bits of all its updated columns.
   loadedByte = ~0u;
   byteValue = ir::IRValue::None;
   // The second pass over the same columns starts again at the first counter, this time adding the
   // new NULLs.
   k = 0;
   for (const auto& [column, value] : newValues) {
      const auto& entry = tupleLayout.columns[column];
      ir::IRValue isNull = value.nullIndicator.value;
      if (entry.nullIndex != 0) {
         if (nullByteOf(column) != loadedByte) {
            // Moving to another byte first stores the finished one, otherwise its changed bits
            // would be lost.
            if (loadedByte != ~0u) builder.store(byteType, nullBytePtr(loadedByte), byteValue, {});
            loadedByte = nullByteOf(column);
            byteValue = builder.load(byteType, nullBytePtr(loadedByte), {}, "nullByte");
         }
         // The bit is cleared first and set again only for NULL, leaving the neighbours' bits
         // alone. With byte 6 and mask 2, cleared is 4; a NULL gives 6, a value gives 4.
         ir::IRValue cleared = builder.bitAnd(byteValue, builder.constInt8(static_cast<int8_t>(~maskOf(column))));
         byteValue = isNull == ir::IRValue::None ? cleared : builder.select(isNull, builder.bitOr(cleared, builder.constInt8(maskOf(column))), cleared);
         counters.count(k++, value, +1);
      }
      // Without data there is nothing to store; the null bit has been dealt with above.
      if (value.data.value == ir::IRValue::None) continue;
      ir::BlockId present = 0, stored = 0;
      // Only a value that may be NULL needs a branch around its store. The null byte and counter
      // were computed before it, so they are usable on both paths.
      if (isNull != ir::IRValue::None) {
         present = values::BasicBlock::inFunction(codegen, "newValue", function).getId();
         stored = values::BasicBlock::inFunction(codegen, "newValueStored", function).getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, isNull}), stored, present);
         codegen.setInsertBlock(present);
      }
      if (entry.type.isDynamicString()) {
         callStoreString(codegen, partition, pointers[column], value.data);
      } else {
         const ir::Type valueType(static_cast<ir::Type::Kind>(SqlValue::getIRKind(entry.type)));
         builder.store(valueType, pointers[column].value, value.data.value, {});
      }
      if (isNull != ir::IRValue::None) {
         codegen.br(stored);
         codegen.setInsertBlock(stored);
      }
   }
   // The loop stores a byte only on moving to the next, so the last one is still pending here.
   if (loadedByte != ~0u) builder.store(byteType, nullBytePtr(loadedByte), byteValue, {});
   counters.store();
   emitMarkChanged(codegen, partition);
   // The slot receives the record after its undo data are written, so following the slot leads to
   // a filled record.
   builder.store(versionPtr, slot.value, record.value, {});
   proxy::RuntimeFunctions::CinsertInSummary::call(summary, row);
}

}
