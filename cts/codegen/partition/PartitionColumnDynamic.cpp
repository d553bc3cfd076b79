// The column layout's partition functions and its direct addressing of a row's values in the chunks.
#include "cts/codegen/partition/PartitionColumnDynamic.hpp"
#include "cts/codegen/partition/RestrictionTests.hpp"

#include "cts/codegen/proxy/DataPartitionProxy.hpp"
#include "cts/codegen/builder/NativeStruct.hpp"
#include "cts/codegen/proxy/TransactionVersionProxy.hpp"
#include "cts/codegen/partition/ScanChunkRows.hpp"
#include "cts/codegen/partition/ScanConsumer.hpp"
#include "cts/codegen/partition/ScanRestrictionEntry.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "cts/infra/Relation.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/Partition.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/runtime/query/TupleLayout.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace norda::codegen {

namespace {

using P = proxy::DataPartition;

constexpr const char* modulePath = "norda/cts/codegen/partition/PartitionColumnDynamic";

// The element type of every byte-offset address here, so that an index into it counts bytes.
const ir::Type byteType(ir::Type::Int8);

// Rows below this lie in chunk 0.
constexpr int64_t firstChunkLimit = 65536;
// The attribute entries start at byte 120 of the description and are 40 bytes apart, so the entry
// of column 2 is read at 120 + 2 * 40 = 200.
constexpr size_t attributeEntries = 120, attributeEntrySize = 40;

// Emits the address of a partition member. The leading 0 stays at the partition the pointer names;
// the second index selects the member by its number, not by a byte offset.
ir::IRValue memberPtr(ir::IRCodegen& builder, ir::IRValue partition, uint32_t member) {
   const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(member))};
   return builder.gep(P::getType(), partition, path);
}

}

// Reads a field while code is generated, so the result enters the generated code as a constant.
// The bytes are copied out because nothing guarantees that the byte buffer is aligned for T. It
// needs the description that buildLayoutDescription stores.
template <class T>
T PartitionColumnDynamic::readDescription(size_t offset) const {
   T value;
   std::memcpy(&value, description.data() + offset, sizeof(T));
   return value;
}

ir::Type PartitionColumnDynamic::getRuntimeType() const {
   return P::getType();
}

// The size comes from the description and not from the IR type, so buildLayoutDescription has to
// run first.
uint64_t PartitionColumnDynamic::getRuntimeSize() const {
   return readDescription<uint32_t>(8);
}

// Fills the description that the other methods read their offsets from. The column types go in
// attribute order, because later reads find a column's entry by its attribute number; changing the
// order here would make them address the wrong column.
void PartitionColumnDynamic::buildLayoutDescription(const norda::Relation& relation) {
   norda::DataPartition::RelationLayout layout;
   layout.relationId = relationId;
   for (const Column& column : relation.attributes) layout.columns.push_back(column.type);
   for (const auto& index : indexes) layout.indexTypes.push_back(static_cast<uint32_t>(index->kind));
   description = norda::DataPartition::buildDescription(Compressor::Compression::Uncompressed, 0, layout);
}

// Emits a fresh load with each call. The value is the size at that point of the generated code and
// does not follow later inserts.
values::RawValue PartitionColumnDynamic::loadSize(CodeGen& codegen, values::RawValue partition) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   return {&codegen, builder.load(ir::Type::Int64, memberPtr(builder, partition.value, P::sizeMember), {}, "size")};
}

// Returns the member's address without loading it; the caller emits its own reads or writes
// through it.
values::RawValue PartitionColumnDynamic::getDeletedPtr(CodeGen& codegen, values::RawValue partition) const {
   return {&codegen, memberPtr(codegen.getIRBuilder(), partition.value, P::deletedMember)};
}

// The pointer refers to this object's own description bytes. The description must therefore be
// built before and must be neither rebuilt nor released while code that uses the pointer can still
// run.
values::RawValue PartitionColumnDynamic::getDescriptionPtr(CodeGen& codegen) const {
   return {&codegen, codegen.getIRBuilder().constPtr(description.data(), "description")};
}

// This and the next three methods declare the run time's function in the module being generated
// and leave the call to the caller.
ir::IRFunction PartitionColumnDynamic::getInitFunction(CodeGen& codegen) const {
   return P::Cinit::declareIn(codegen);
}

ir::IRFunction PartitionColumnDynamic::getDestroyFunction(CodeGen& codegen) const {
   return P::Cdestroy::declareIn(codegen);
}

ir::IRFunction PartitionColumnDynamic::getPrepareInsertFunction(CodeGen& codegen) const {
   return P::CprepareInsert::declareIn(codegen);
}

ir::IRFunction PartitionColumnDynamic::getInsertUnversionedFunction(CodeGen& codegen) const {
   return P::CinsertUnversioned::declareIn(codegen);
}

// All arguments are values of the generated code except conflict, which is decided at generation
// time and passed as a constant.
values::RawValue PartitionColumnDynamic::callCheckTupleVisibility(CodeGen& codegen, values::RawValue partition, values::RawValue row,
                                                                  values::RawValue transactionId, values::RawValue visibleId,
                                                                  values::RawValue stamp, bool conflict) const {
   return P::CcheckTupleVisibility::call(partition, row, transactionId, visibleId, stamp,
                                         values::RawValue{&codegen, codegen.getIRBuilder().constInt1(conflict)});
}

values::RawValue PartitionColumnDynamic::callRetrieveVersion(CodeGen&, values::RawValue partition, values::RawValue row,
                                                             values::RawValue buffer, values::RawValue commitInfo) const {
   return P::CretrieveVersion::call(partition, row, buffer, commitInfo);
}

void PartitionColumnDynamic::callStoreString(CodeGen&, values::RawValue partition, values::RawValue cell, values::RawValue value) const {
   P::CstoreString::call(partition, cell, value);
}

// The buffer type for one materialized row, sized by the description. A size of 0 becomes 1, so
// the array type always has an element and a buffer of it has an address of its own.
ir::Type PartitionColumnDynamic::getMaterializedType() const {
   const auto size = readDescription<uint32_t>(offsetof(norda::DataPartition::Description, materializedSize));
   return byteType.arrayOf(std::max<uint32_t>(size, 1));
}

// Reads one column from a buffer of getMaterializedType. Value and NULL flag lie at offsets fixed
// by the description, so only constant byte offsets are emitted. The value is loaded even when the
// flag says NULL, so users must look at the flag first.
SqlValue PartitionColumnDynamic::loadMaterialized(CodeGen& codegen, values::RawValue buffer, uint32_t column) const {
   using Entry = norda::DataPartition::AttributeEntry;
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const size_t entry = attributeEntries + attributeEntrySize * column;
   const auto& layoutColumn = tupleLayout.columns[column];
   SqlValue value;
   value.type = layoutColumn.type;
   auto at = [&](uint64_t offset) {
      const ir::IRValue index[] = {builder.constInt64(static_cast<int64_t>(offset))};
      return builder.gep(byteType, buffer.value, index);
   };
   const ir::Type valueType(static_cast<ir::Type::Kind>(SqlValue::getIRKind(layoutColumn.type)));
   // A type whose IR kind is Void has no bytes to load, so its data stays unset and only the NULL
   // flag can carry information.
   if (valueType.getKind() != ir::Type::Void)
      value.data = {&codegen, builder.load(valueType, at(readDescription<uint32_t>(entry + offsetof(Entry, materializedOffset))), {}, layoutColumn.name)};
   // A null index of 0 marks a column without a NULL flag. Its indicator stays unset, which
   // storeValue in the table scan, for one, reads as "not NULL".
   if (layoutColumn.nullIndex != 0) {
      const auto nullOffset = readDescription<uint32_t>(offsetof(norda::DataPartition::Description, materializedNullOffset));
      ir::IRValue byte = builder.load(byteType, at(nullOffset + readDescription<uint32_t>(entry + offsetof(Entry, nullByte))), {});
      ir::IRValue mask = builder.constInt8(static_cast<int8_t>(readDescription<uint8_t>(entry + offsetof(Entry, nullMask))));
      // A set bit means NULL. With mask 4, the byte 6 gives 6 & 4 = 4 and the column is NULL,
      // while the byte 2 gives 0 and it is not.
      value.nullIndicator = {&codegen, builder.eq(builder.bitAnd(byte, mask), mask, layoutColumn.name + "_isNull")};
   }
   return value;
}

// Stores a 1 at a byte offset into the partition rather than through a member number. Repeating
// the store changes nothing, so callers need not test whether the partition is marked already.
void PartitionColumnDynamic::emitMarkChanged(CodeGen& codegen, values::RawValue partition) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::IRValue at[] = {builder.constInt64(static_cast<int64_t>(norda::DataPartition::dirtyOffset))};
   builder.store(byteType, builder.gep(byteType, partition.value, at), builder.constInt8(1), {});
}

// Addresses the row once through getAttributePointers and turns the addresses into bases that are
// indexed by the full row number. The bases fit only rows of the same chunk as access.row, since
// each chunk is a separate memory area.
void PartitionColumnDynamic::materializeTupleValues(TupleAccess& access) {
   ScanAccess& scan = access.scanAccess;
   // Pointers that are already there, from an earlier call or from whoever filled the scan access,
   // are kept, and no address code is emitted a second time.
   if (!scan.columnPointers.empty()) return;
   CodeGen& codegen = *access.row.codegen;
   ir::IRCodegen& builder = codegen.getIRBuilder();
   values::RawValue version, summary;
   std::vector<values::RawValue> pointers = getAttributePointers(codegen, scan.requestedAttributes, scan.partitionValue, access.row, &version, &summary);
   const auto columnCount = readDescription<uint32_t>(16);
   // Moving back by the row number cancels the chunk's start. Row 200000 sits at position 68928 of
   // its chunk; its address less 200000 elements, indexed with 200001, yields position 68929, the
   // next row. The base itself may point outside the chunk and is not to be read unindexed.
   ir::IRValue back = builder.sub(builder.constInt64(0), access.row.value);
   auto moveBack = [&](values::RawValue pointer, const ir::Type& elementType, ir::IRValue count) {
      const ir::IRValue index[] = {count};
      return ElementPointer{{&codegen, builder.gep(elementType, pointer.value, index)}, elementType};
   };
   scan.columnPointers.resize(pointers.size());
   for (size_t i = 0; i < pointers.size(); ++i) {
      // Attributes that were not requested have no address. Their slots stay empty, so that the
      // vector remains indexed by attribute number.
      if (pointers[i].value == ir::IRValue::None) continue;
      // The stride has to equal the one getAttributePointers used, or moving back would miss the
      // base. The slot after the last column holds the null bytes, whose element is the whole
      // group of null bytes of one row.
      ir::Type elementType = i < columnCount ? ir::Type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(tupleLayout.columns[i].type)))
                                             : byteType.arrayOf(static_cast<uint32_t>(readDescription<uint64_t>(32)));
      scan.columnPointers[i] = moveBack(pointers[i], elementType, back);
   }
   scan.versionPointer = moveBack(version, proxy::VersionRecord::getType().pointerTo(), back);
   // There is one 32-bit summary for 1024 rows, so this base moves back by row / 1024 and is
   // indexed by the row number shifted right by 10. For row 200000 that is 195.
   scan.versionSummaryPointer =
      moveBack(summary, ir::Type(ir::Type::Int32), builder.sub(builder.constInt64(0), builder.lshr(access.row.value, builder.constInt64(10)))).value;
}

// This and getValuePtr work on the pointers kept in the scan access, the ones
// materializeTupleValues sets up for rows addressed directly.
values::RawValue PartitionColumnDynamic::loadIsNull(CodeGen& codegen, TupleAccess& access, uint32_t column) {
   return loadIsNullFromColumnPointers(codegen, access, column);
}

values::RawValue PartitionColumnDynamic::getValuePtr(CodeGen& codegen, TupleAccess& access, uint32_t column) {
   return getValuePtrFromColumnPointers(codegen, access, column);
}

// Emits a loop that asks the run time for chunks of up to 1024 rows, copied into a buffer, and
// passes each row to the consumer after the residual tests. Code emitted after this method
// continues in the exit block, where the buffer has been given back.
void PartitionColumnDynamic::generateTableScan(CodeGen& codegen, ScanAccess& scan, std::span<const ScanRestrictionEntry> restrictions,
                                               std::span<const ScanFilterProbe> probes, ScanConsumer& consumer, values::RawValue context,
                                               values::RawValue partition, values::RawValue first, values::RawValue end,
                                               ir::BlockId doneBlock, values::RawValue commitInfo, values::RawValue queryResources,
                                               values::RawValue queryState, values::RawValue threadState) {
   using ScanData = norda::Partition::ScanData;
   // Filter probes have no counterpart in this scan. Dropping them silently would hide a planning
   // mistake, so the caller must pass none.
   if (!probes.empty()) RuntimeException::throwAssertionFailed("a filter probe reached the scan of a column-layout partition");
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::Type i8(ir::Type::Int8), ptr = byteType.pointerTo();
   const auto columnCount = readDescription<uint32_t>(16);
   const auto nullBytes = static_cast<uint32_t>(readDescription<uint64_t>(32));

   // The run time tests the restrictions whose values are of their column's type; the others are tested in
   // generated code on each row it hands over. A predicate, which may raise an error, must not run ahead of a
   // generated test before it that guards it (x >= 0 AND sqrt(x) > 2), so it is tested there too.
   std::vector<ScanRestrictionEntry> pushed, residual;
   // For a column x of a 32-bit type, x = 5 with a 32-bit constant is pushed, while the same test
   // with a 64-bit constant is residual. A later comparison of matching type is still pushed; only
   // a lambda is held back by an earlier residual entry.
   for (const ScanRestrictionEntry& entry : restrictions) {
      if (entry.mode == ScanRestrictionEntry::Lambda) {
         if (entry.lambda == ir::IRFunction::None) RuntimeException::throwAssertionFailed("a lambda restriction without its function reached the scan");
         (residual.empty() ? pushed : residual).push_back(entry);
         continue;
      }
      if (entry.mode > ScanRestrictionEntry::BetweenOpen)
         throw RuntimeException(makeSqlstate("0A000"),
                                LocalizedString(modulePath, "This restriction is not supported by the scan of the `column` layout yet."));
      // Nullability is stripped on both sides, since the value's NULL flag is passed separately
      // and does not change how its bytes are compared.
      const Type column = tupleLayout.columns[entry.attribute].type.withNullable(false);
      bool sameType = entry.value.type.withNullable(false) == column;
      // From BetweenClosed on, the entry has an upper bound, and both bounds must match; one bound
      // of another type makes the whole restriction residual.
      if (entry.mode >= ScanRestrictionEntry::BetweenClosed) sameType = sameType && entry.value2.type.withNullable(false) == column;
      (entry.mode == ScanRestrictionEntry::False || sameType ? pushed : residual).push_back(entry);
   }
   // Refusals come before anything is emitted.
   checkRestrictionTests(tupleLayout, residual);

   // The position in this list is the position of the column's array in a chunk, so order matters
   // and duplicates are left out. Requested {3, 1} with residual tests on 1 and 5 gives {3, 1, 5}.
   // A column used only by a pushed restriction is not returned.
   std::vector<uint32_t> accessed;
   auto access = [&](uint32_t attribute) {
      if (std::find(accessed.begin(), accessed.end(), attribute) == accessed.end()) accessed.push_back(attribute);
   };
   for (uint32_t a : scan.requestedAttributes) access(a);
   for (const ScanRestrictionEntry& entry : residual) access(entry.attribute);
   bool needsNull = false;
   uint64_t rowBytes = 0;
   for (uint32_t a : accessed) {
      // One nullable column is enough to have the null bytes returned, and they come as the full
      // group for each row, not just the bits of the accessed columns.
      needsNull |= tupleLayout.columns[a].type.isNullable();
      rowBytes += norda::TupleLayout::columnSize(tupleLayout.columns[a].type).first;
   }
   const bool retrieveTids = consumer.wantsTupleId();
   rowBytes += (retrieveTids ? 8 : 0) + (needsNull ? nullBytes : 0);
   const auto attributeCount = static_cast<uint32_t>(accessed.size());

   // The scan's description for the run time: its header, then one record per restriction.
   const uint64_t scanDataSize = sizeof(ScanData) + pushed.size() * sizeof(ScanRestriction);
   ir::IRValue scanData = codegen.createAlloca(i8.arrayOf(static_cast<uint32_t>(scanDataSize)), "scanData", 16).value;
   using BytePtr = values::Ptr<values::UInt8>;
   const values::NativeStructPtr<ScanData> header(values::RawValue{&codegen, scanData});
   header.store<BytePtr, offsetof(ScanData, queryState)>(BytePtr(queryState));
   header.store<BytePtr, offsetof(ScanData, threadStatePtr)>(BytePtr(threadState));
   header.store<values::UInt32, offsetof(ScanData, attributeCount)>(values::UInt32::constant(codegen, attributeCount));
   header.store<values::UInt32, offsetof(ScanData, restrictionCount)>(values::UInt32::constant(codegen, static_cast<uint32_t>(pushed.size())));
   for (size_t i = 0; i < pushed.size(); ++i) {
      const ScanRestrictionEntry& entry = pushed[i];
      const values::NativeStructPtr<ScanRestriction> record(values::RawValue{&codegen, scanData}, sizeof(ScanData) + i * sizeof(ScanRestriction));
      record.store<values::UInt32, offsetof(ScanRestriction, attribute)>(values::UInt32::constant(codegen, entry.attribute));
      const values::Ptr<values::UInt8> mode = record.field<values::UInt8, offsetof(ScanRestriction, kind)>();
      // This mode is final for "false", a lambda and "is". For the other comparisons it is
      // overwritten below, once the NULL flags of their values are known.
      mode.store(values::UInt8::constant(codegen, static_cast<uint8_t>(entry.mode)));
      record.store<BytePtr, offsetof(ScanRestriction, collator)>(BytePtr::constant(codegen, entry.collation));
      // The run time calls a lambda's predicate through its holder, whose first word is the current entry point.
      record.store<BytePtr, offsetof(ScanRestriction, predicate)>(
         entry.mode == ScanRestrictionEntry::Lambda ? BytePtr(codegen.getFunctionPtr(entry.lambda)) : BytePtr::constant(codegen, nullptr));
      // Nothing tracks the predicate's calls from the run time: it is compiled whenever the function that hands it
      // over is, rather than staying VM code under a worker compiled to machine code.
      if (entry.mode == ScanRestrictionEntry::Lambda) builder.addDependency(entry.lambda);
      // Collects the NULL flags of one or both values. A constant value folds to a known flag, but
      // a value computed at run time can turn out NULL only then, so the decision is part of the
      // generated code.
      values::UInt1 isNull = values::UInt1::constant(codegen, false);
      // The value and its NULL flag: value1's, or value2's for the upper bound.
      auto storeValue = [&](const SqlValue& value, bool upper) {
         const ir::Type valueType(static_cast<ir::Type::Kind>(SqlValue::getIRKind(value.type)));
         const values::Ptr<values::UInt8> bytes = upper ? record.field<values::UInt8, offsetof(ScanRestriction, value2)>()
                                                        : record.field<values::UInt8, offsetof(ScanRestriction, value1)>();
         // The value is written in its own IR type at the start of the record's value bytes. The
         // run time can read it as the column's type because only entries of matching type were
         // pushed.
         values::RTPtr{&codegen, bytes.value, valueType}.store(value.data);
         const values::UInt1 valueNull = value.nullIndicator.value != ir::IRValue::None ? values::UInt1(value.nullIndicator) : values::UInt1::constant(codegen, false);
         const values::Ptr<values::UInt8> nullFlag = upper ? record.field<values::UInt8, offsetof(ScanRestriction, value2IsNull)>()
                                                           : record.field<values::UInt8, offsetof(ScanRestriction, value1IsNull)>();
         nullFlag.store(values::zextTo<values::UInt8>(valueNull));
         isNull = isNull.bitOr(valueNull);
      };
      const values::UInt8 zero = values::UInt8::constant(codegen, 0);
      if (entry.mode == ScanRestrictionEntry::False || entry.mode == ScanRestrictionEntry::Lambda) {
         // The run time reads both NULL flags of every record, so they are written for this one too.
         record.store<values::UInt8, offsetof(ScanRestriction, value1IsNull)>(zero);
         record.store<values::UInt8, offsetof(ScanRestriction, value2IsNull)>(zero);
         continue;
      }
      storeValue(entry.value, false);
      if (entry.mode >= ScanRestrictionEntry::BetweenClosed)
         storeValue(entry.value2, true);
      else
         record.store<values::UInt8, offsetof(ScanRestriction, value2IsNull)>(zero);
      // "is" selects the NULLs with a NULL value; every other comparison with NULL qualifies no row.
      if (entry.mode != ScanRestrictionEntry::Is) mode.store(values::UInt8(isNull.select(zero, values::UInt8::constant(codegen, static_cast<uint8_t>(entry.mode)))));
   }
   header.store<values::UInt8, offsetof(ScanData, copyNullBytes)>(values::UInt8::constant(codegen, needsNull));
   header.store<values::UInt8, offsetof(ScanData, produceTupleIds)>(values::UInt8::constant(codegen, retrieveTids));
   header.store<values::UInt8, offsetof(ScanData, singleAttributeHint)>(values::UInt8::constant(codegen, 0));
   header.store<values::UInt8, offsetof(ScanData, distinctScan)>(values::UInt8::constant(codegen, 0));
   // The column count is appended as a closing entry. It is one past the last attribute number, so
   // it cannot be mistaken for a column, and attributeCount in the header does not include it.
   std::vector<uint32_t> attributes = accessed;
   attributes.push_back(columnCount);
   ir::IRValue attributeArray = codegen.createGlobalConstant(ir::Type(ir::Type::Int32), attributes.data(), attributes.size() * sizeof(uint32_t), "attributes").value;
   header.store<BytePtr, offsetof(ScanData, attributes)>(BytePtr(&codegen, attributeArray));

   // The run time's position between calls. It is allocated ahead of the loop, so that each call
   // continues where the previous one stopped.
   ir::IRValue scanState = codegen.createAlloca(i8.arrayOf(32), "scanState", 8).value;
   // The header, all records and the attribute array have to be stored before this call. The same
   // scanData goes to every later scan call as well, so nothing may overwrite it while the loop
   // runs.
   P::CprepareScan::call(partition, values::RawValue{&codegen, scanData}, values::RawValue{&codegen, scanState}, first, end);
   // One pointer for each accessed attribute and two spare ones, for the null bytes and the tuple
   // ids. The slots are there even when neither is returned.
   ir::IRValue columns = codegen.createAlloca(ptr.arrayOf(attributeCount + 2), "columns", 8).value;
   // Room for 1024 rows, the same limit that the scan call below passes; the two must change
   // together. Columns of 4 and 8 bytes with tuple ids and 1 null byte take 4 + 8 + 8 + 1 = 21
   // bytes a row, or 21504 in all.
   const uint64_t bufferSize = 1024 * rowBytes;
   const values::UInt64 size = values::UInt64::constant(codegen, bufferSize);
   values::RawValue buffer = codegen.allocateQueryMemory(queryResources, size);

   ir::IRFunction function = builder.currentFunction();
   ir::BlockId chunk = values::BasicBlock::inFunction(codegen, "looptuples", function).getId(), exit = values::BasicBlock::inFunction(codegen, "loopDonetuples", function).getId();
   ir::BlockId rows = values::BasicBlock::inFunction(codegen, "loopblock", function).getId();
   // A consumer that stops the scan through a given done block gives the buffer back first.
   const ir::BlockId leave = doneBlock == 0 ? exit : values::BasicBlock::inFunction(codegen, "scanLeft", function).getId();
   codegen.br(chunk);
   codegen.setInsertBlock(chunk);
   values::RawValue count = P::Cscan::call(partition, values::RawValue{&codegen, scanData}, values::RawValue{&codegen, scanState}, buffer,
                                           values::RawValue{&codegen, columns}, commitInfo,
                                           values::RawValue{&codegen, builder.constInt32(1024)});
   // A count of 0 ends the scan. Rows that fail only residual tests are still counted, so a chunk
   // without a qualifying row does not stop the loop.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(count.value)}), exit, rows);
   codegen.setInsertBlock(rows);
   // The order inside the callback matters: the residual tests are emitted first, with step as the
   // block for a row that fails, so the consumer's code runs only for rows that passed. After the
   // last row control returns to the chunk block for the next call.
   emitChunkRows(codegen, scan, {columns, count, accessed, needsNull, nullBytes, retrieveTids}, chunk,
                 [&](TupleAccess& tuple, values::RawValue tupleId, ir::BlockId step) {
                    emitRestrictionTests(codegen, tuple, step, residual);
                    consumer.consume(codegen, context, partition, tupleId, leave, tuple);
                 });
   // The buffer is freed once on either way out: here when the consumer leaves early for
   // doneBlock, or in the exit block when the rows run out. Without a doneBlock the consumer
   // leaves through the exit block itself, and a second free would be wrong.
   if (leave != exit) {
      codegen.setInsertBlock(leave);
      codegen.freeQueryMemory(queryResources, buffer, size);
      codegen.br(doneBlock);
   }
   codegen.setInsertBlock(exit);
   codegen.freeQueryMemory(queryResources, buffer, size);
}

// Reads single columns of one row in place, without a scan or a chunk buffer. The result follows
// the order of columns, including repeated ones, and no visibility check is emitted here, so the
// caller settles which version of the row it wants.
std::vector<SqlValue> PartitionColumnDynamic::generateRetrieveAttributes(CodeGen& codegen, values::RawValue partition,
                                                                        std::span<const uint32_t> columns, values::RawValue row) {
   ScanAccess scan(partition, *this, std::vector<uint32_t>(columns.begin(), columns.end()));
   TupleAccess tuple(scan, row, {});
   std::vector<SqlValue> values;
   for (uint32_t column : columns) values.push_back(tuple.loadValue(codegen, column));
   return values;
}

// This and the next two return the address bound to the run time's function, so they can be used
// without a module or a code generator, unlike the declarations above.
const void* PartitionColumnDynamic::getReadAddress() {
   return P::Cread::binding().address;
}

const void* PartitionColumnDynamic::getWriteAddress() {
   return P::Cwrite::binding().address;
}

const void* PartitionColumnDynamic::getDropAddress() {
   return P::Cdrop::binding().address;
}

// Emits the addresses of one row's values. The result has a slot for each column of the table,
// empty unless requested, and one more for the null bytes if a requested column is nullable.
// Version and summary addresses are emitted only where the caller passes a place for them. The row
// must exist, as no bound is checked.
std::vector<values::RawValue> PartitionColumnDynamic::getAttributePointers(CodeGen& codegen, std::span<const uint32_t> attributes,
                                                                       values::RawValue partition, values::RawValue row,
                                                                       values::RawValue* version,
                                                                       values::RawValue* summary) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const auto columnCount = readDescription<uint32_t>(16);
   bool needsNull = false;
   for (uint32_t a : attributes) needsNull |= tupleLayout.columns[a].type.isNullable();
   const uint64_t nullOffset = readDescription<uint64_t>(24), nullBytes = readDescription<uint64_t>(32);
   const uint64_t versionOffset = readDescription<uint64_t>(40), summaryOffset = readDescription<uint64_t>(0);
   const ir::Type versionSlotType = proxy::VersionRecord::getType().pointerTo();

   // The addresses within one chunk whose areas are scaled by `shift`, at position `position`.
   struct Branch {
      std::vector<ir::IRValue> entries;
      ir::IRValue version = ir::IRValue::None, summary = ir::IRValue::None;
      ir::BlockId end = 0;
   };
   // Shared by both branches, which differ only in how they find the chunk, its capacity and the
   // row's position. An area's start scales with the capacity, so the description stores offsets
   // for a capacity of one row.
   auto address = [&](ir::IRValue chunkIndex, ir::IRValue shift, ir::IRValue position) {
      Branch branch;
      branch.entries.assign(columnCount + (needsNull ? 1 : 0), ir::IRValue::None);
      const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(P::chunksMember), chunkIndex};
      ir::IRValue chunk = builder.load(byteType.pointerTo(), builder.gep(P::getType(), partition.value, path), {}, "chunk");
      auto area = [&](uint64_t offset) {
         // An area with offset 12 starts at 12 << 16 = 786432 in a chunk of 65536 rows and at 12
         // << 17 = 1572864 in one twice as large.
         const ir::IRValue start[] = {builder.shl(builder.constInt64(static_cast<int64_t>(offset)), shift)};
         return builder.gep(byteType, chunk, start);
      };
      for (uint32_t a : attributes) {
         const auto& column = tupleLayout.columns[a];
         const ir::Type valueType(static_cast<ir::Type::Kind>(SqlValue::getIRKind(column.type)));
         const ir::IRValue element[] = {position};
         // The first field of an attribute's entry is the offset of its value area; within the
         // area the values lie side by side, so the position is scaled by the value type.
         branch.entries[a] = builder.gep(valueType, area(readDescription<uint64_t>(attributeEntries + attributeEntrySize * a)),
                                         element, column.name);
      }
      if (needsNull) {
         const ir::IRValue element[] = {position};
         branch.entries[columnCount] = builder.gep(byteType.arrayOf(static_cast<uint32_t>(nullBytes)), area(nullOffset), element, "nullBytes");
      }
      if (version) {
         const ir::IRValue element[] = {position};
         branch.version = builder.gep(versionSlotType, area(versionOffset), element, "version");
      }
      if (summary) {
         // Summaries are stored by groups of 1024 rows, so positions 0 to 1023 share the first one
         // and position 68928 uses number 67.
         const ir::IRValue element[] = {builder.lshr(position, builder.constInt64(10))};
         branch.summary = builder.gep(ir::Type(ir::Type::Int32), area(summaryOffset), element, "summary");
      }
      // The phis need the block that really jumps to the join, which is the one current after the
      // addresses were emitted.
      branch.end = codegen.getCurrentBlock();
      return branch;
   };

   ir::IRFunction function = builder.currentFunction();
   ir::BlockId first = values::BasicBlock::inFunction(codegen, "firstChunk", function).getId(), later = values::BasicBlock::inFunction(codegen, "laterChunk", function).getId();
   ir::BlockId join = values::BasicBlock::inFunction(codegen, "rowAddressed", function).getId();
   // The first chunk is addressed apart because its capacity is only known at run time, while a
   // later chunk's capacity follows from the row number alone.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.ult(row.value, builder.constInt64(firstChunkLimit))}), first, later);
   codegen.setInsertBlock(first);
   // The capacity is kept as a bit count, so it serves directly as the shift. It is loaded with
   // each use, since code is generated before the partition's actual capacity is known.
   ir::IRValue bits = builder.load(ir::Type::Int64, memberPtr(builder, partition.value, P::firstChunkCapacityInBitsMember), {});
   Branch inFirst = address(builder.constInt64(0), bits, row.value);
   codegen.br(join);
   codegen.setInsertBlock(later);
   // Chunk n, from 1 on, starts at row 2^(15 + n) and holds as many rows. Row 200000 has 46
   // leading zeros, so its highest bit is 17, its chunk 48 - 46 = 2 and its position 200000 -
   // 131072 = 68928. The row is at least 65536 here, so the count never sees a zero.
   ir::IRValue zeros = builder.ctlz(row.value);
   ir::IRValue highest = builder.sub(builder.constInt64(63), zeros);
   ir::IRValue position = builder.sub(row.value, builder.shl(builder.constInt64(1), highest));
   Branch inLater = address(builder.sub(builder.constInt64(48), zeros), highest, position);
   codegen.br(join);
   codegen.setInsertBlock(join);

   auto merge = [&](ir::IRValue a, ir::IRValue b) -> values::RawValue {
      // Both branches fill the same slots, so testing one side is enough. An empty slot gets no
      // phi and is returned as an empty value.
      if (a == ir::IRValue::None) return {};
      ir::IRValue phi = codegen.createPhi(ir::Type(ir::Type::Ptr), 2).value;
      codegen.setPhiIncoming({&codegen, phi}, 0, {&codegen, a}, inFirst.end);
      codegen.setPhiIncoming({&codegen, phi}, 1, {&codegen, b}, inLater.end);
      return {&codegen, phi};
   };
   std::vector<values::RawValue> result(inFirst.entries.size());
   // The phis are created one after another right at the start of the join block, where IR
   // requires them; any other instruction must come after the last merge.
   for (size_t i = 0; i < result.size(); ++i) result[i] = merge(inFirst.entries[i], inLater.entries[i]);
   if (version) *version = merge(inFirst.version, inLater.version);
   if (summary) *summary = merge(inFirst.summary, inLater.summary);
   return result;
}

}
