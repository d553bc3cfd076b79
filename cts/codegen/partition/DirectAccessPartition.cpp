// The versioned reads of single rows in place, the versioned removal of a row and its undo.
#include "cts/codegen/partition/DirectAccessPartition.hpp"

#include "cts/codegen/proxy/RuntimeFunctionsProxy.hpp"
#include "cts/codegen/proxy/TransactionVersionProxy.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <algorithm>
#include <cstddef>

namespace norda::codegen {

namespace {

const ir::Type byteType(ir::Type::Int8);

ir::Type versionPointerType() {
   return proxy::VersionRecord::getType().pointerTo();
}

// A field of a version record: generated code reads records by their byte offsets.
ir::IRValue loadRecordField(ir::IRCodegen& builder, ir::IRValue record, size_t offset, const ir::Type& type, const char* name) {
   // The address is computed in steps of single bytes, so the offset can come directly from
   // offsetof. The run-time record and the code that reads it thus follow the same definition.
   const ir::IRValue at[] = {builder.constInt64(static_cast<int64_t>(offset))};
   return builder.load(type, builder.gep(byteType, record, at), {}, name);
}

}

// Asks for no columns, so the only results are the row's version slot and, if wanted, its summary.
// What is returned is the address of the slot: readers load the newest version from it, and the
// removal and its undo store through it.
values::RawValue DirectAccessPartition::getVersionSlot(CodeGen& codegen, values::RawValue partition, values::RawValue row,
                                                       values::RawValue* summary) const {
   values::RawValue slot;
   getAttributePointers(codegen, {}, partition, row, &slot, summary);
   return slot;
}

// There are three outcomes. A row beyond the partition is not visible, a row without versions is
// visible, and for a versioned row a called function decides. The two optional outputs receive the
// stamp reported for the row, which is 0 in the first two cases, and the visible id from the
// commit info.
values::RawValue DirectAccessPartition::generateCheckTupleVisibility(CodeGen& codegen, values::RawValue partition, values::RawValue row,
                                                                     values::RawValue commitInfo, bool conflict, values::RawValue* first,
                                                                     values::RawValue* second) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   const ir::Type i64(ir::Type::Int64);
   // Loaded in the first block, because the visible id is also handed out at the end, where the
   // three paths meet. A load on one path would not be available there.
   auto [transactionId, visible] = loadCommitInfo(codegen, commitInfo);
   ir::BlockId stored = values::BasicBlock::inFunction(codegen, "inPartition", function).getId(), unversioned = values::BasicBlock::inFunction(codegen, "unversioned", function).getId();
   ir::BlockId versioned = values::BasicBlock::inFunction(codegen, "versioned", function).getId(), done = values::BasicBlock::inFunction(codegen, "visibilityKnown", function).getId();
   // A row beyond the partition (never handed out by an index) would address no storage.
   ir::BlockId beyond = codegen.getCurrentBlock();
   // The comparison must come before the slot is addressed. It is unsigned, so an index with its
   // top bit set fails it too. In a partition of 100 rows, row 99 goes on to the slot and row 100
   // leads straight to the answer false.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.ult(row.value, loadSize(codegen, partition).value)}), stored, done);
   codegen.setInsertBlock(stored);
   ir::IRValue newest = builder.load(versionPointerType(), getVersionSlot(codegen, partition, row, nullptr).value, {}, "newest");
   // An empty slot means that the row carries no version record, so its stored state is valid for
   // all readers and no call is needed.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(builder.ptr2int(newest))}), unversioned, versioned);
   codegen.setInsertBlock(unversioned);
   codegen.br(done);
   codegen.setInsertBlock(versioned);
   // The stamp comes back through this stack slot, whose address is passed to the check. It may be
   // loaded only after the call.
   values::RawValue stampSlot{&codegen, codegen.createAlloca(i64, "stamp", 8).value};
   values::RawValue answer = callCheckTupleVisibility(codegen, partition, row, transactionId, visible, stampSlot, conflict);
   ir::IRValue stamp = builder.load(i64, stampSlot.value, {}, "stamp");
   // Taken after the call was generated, because generating it may have opened further blocks. The
   // phis below need the block that actually branches to them.
   ir::BlockId versionedEnd = codegen.getCurrentBlock();
   codegen.br(done);
   codegen.setInsertBlock(done);
   // Both phis list the same three predecessors in the same order: beyond the partition,
   // unversioned, versioned. A further path into this block would need an entry in both.
   ir::IRValue result = codegen.createPhi(ir::Type(ir::Type::Int1), 3, "visible").value;
   codegen.setPhiIncoming({&codegen, result}, 0, {&codegen, builder.constInt1(false)}, beyond);
   codegen.setPhiIncoming({&codegen, result}, 1, {&codegen, builder.constInt1(true)}, unversioned);
   codegen.setPhiIncoming({&codegen, result}, 2, {&codegen, answer.value}, versionedEnd);
   ir::IRValue newestStamp = codegen.createPhi(ir::Type(ir::Type::Int64), 3, "newestStamp").value;
   codegen.setPhiIncoming({&codegen, newestStamp}, 0, {&codegen, builder.constInt64(0)}, beyond);
   codegen.setPhiIncoming({&codegen, newestStamp}, 1, {&codegen, builder.constInt64(0)}, unversioned);
   codegen.setPhiIncoming({&codegen, newestStamp}, 2, {&codegen, stamp}, versionedEnd);
   if (first) *first = {&codegen, newestStamp};
   if (second) *second = visible;
   return {&codegen, result};
}

// Reads the version of a row that the transaction sees, or branches to skip if there is none. The
// values come either from the row in place or from a buffer in which an older version was rebuilt,
// and both paths meet in the join block. The row number is not compared with the partition's size
// here, so the caller must pass a stored row.
TupleAccess DirectAccessPartition::generateVisibleTupleAccess(CodeGen& codegen, values::RawValue partition, ScanAccess& scan,
                                                              values::RawValue row, values::RawValue commitInfo, ir::BlockId skip) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   // A request for columns 5, 2 and 5 becomes 2 and 5. Each column is then loaded once per path,
   // and the two lists of loaded values below can be matched by position.
   std::vector<uint32_t> columns = scan.requestedAttributes;
   std::sort(columns.begin(), columns.end());
   columns.erase(std::unique(columns.begin(), columns.end()), columns.end());

   ir::BlockId stored = values::BasicBlock::inFunction(codegen, "storedRow", function).getId(), versioned = values::BasicBlock::inFunction(codegen, "versionedRow", function).getId();
   ir::BlockId seen = values::BasicBlock::inFunction(codegen, "newestSeen", function).getId(), older = values::BasicBlock::inFunction(codegen, "olderVersion", function).getId();
   ir::BlockId rebuilt = values::BasicBlock::inFunction(codegen, "rowRebuilt", function).getId(), join = values::BasicBlock::inFunction(codegen, "rowRead", function).getId();
   values::RawValue slot = getVersionSlot(codegen, partition, row, nullptr);
   ir::IRValue newest = builder.load(versionPointerType(), slot.value, {}, "newest");
   // Without a version record the stored values are the ones to read, and the commit info is not
   // even loaded.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(builder.ptr2int(newest))}), stored, versioned);

   codegen.setInsertBlock(versioned);
   auto [transactionId, visibleId] = loadCommitInfo(codegen, commitInfo);
   ir::IRValue stamp = loadRecordField(builder, newest, offsetof(VersionRecord, stamp), ir::Type::Int64, "stamp");
   // A version is seen if its stamp is not above the visible id or if it is the transaction's own
   // id. With visible id 40 and transaction id 1000, the stamps 40 and 1000 are seen, while 41
   // leads to the older versions.
   ir::IRValue sees = builder.bitOr(builder.ule(stamp, visibleId.value), builder.eq(stamp, transactionId.value));
   codegen.condBr(values::UInt1(values::RawValue{&codegen, sees}), seen, older);
   // The newest version seen: the stored values are the visible ones, unless it is a delete.
   codegen.setInsertBlock(seen);
   ir::IRValue kind = loadRecordField(builder, newest, offsetof(VersionRecord, kind), ir::Type::Int8, "kind");
   // A delete that is seen hides the row. The values are still in place at that point, so without
   // this test a deleted row would be read as live. Other kinds join the path of unversioned rows.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.eq(kind, builder.constInt8(static_cast<int8_t>(UndoEntryKind::Delete)))}), skip, stored);
   codegen.setInsertBlock(older);
   // The buffer is allocated on this path alone. That suffices, because the block that reads it
   // can be reached only from here.
   values::RawValue buffer{&codegen, codegen.createAlloca(getMaterializedType(), "modifiedTuple", 16).value};
   values::RawValue found = callRetrieveVersion(codegen, partition, row, buffer, commitInfo);
   // If no older version is visible either, as for a row that came into being after the snapshot,
   // the row is skipped and the buffer is not read.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, found.value}), rebuilt, skip);

   // This block is entered both from the test for versions and from the test for a delete. It may
   // use no value that was loaded on the versioned path, as that value is missing for unversioned
   // rows.
   codegen.setInsertBlock(stored);
   // The returned pointers are indexed by column number, not by position in the request. The last
   // one addresses the row's null bytes if a nullable column was requested.
   std::vector<values::RawValue> pointers = getAttributePointers(codegen, columns, partition, row, nullptr, nullptr);
   std::vector<SqlValue> inPlace;
   for (uint32_t column : columns) {
      const auto& entry = tupleLayout.columns[column];
      SqlValue value;
      value.type = entry.type;
      const ir::Type valueType(static_cast<ir::Type::Kind>(SqlValue::getIRKind(entry.type)));
      // A type without data has nothing to load. Its value then consists of the type and, where
      // the column is nullable, the null indicator.
      if (valueType.getKind() != ir::Type::Void) value.data = {&codegen, builder.load(valueType, pointers[column].value, {}, entry.name)};
      // The null index counts from 1, and 0 marks a column that cannot be NULL. Index 10 is bit 9,
      // which lies in byte 1 under the mask 2. A set bit means NULL.
      if (entry.nullIndex != 0) {
         uint32_t bit = entry.nullIndex - 1;
         const ir::IRValue byteIndex[] = {builder.constInt64(bit / 8)};
         ir::IRValue byte = builder.load(byteType, pointers.back().value, byteIndex);
         ir::IRValue mask = builder.constInt8(static_cast<int8_t>(1 << (bit % 8)));
         value.nullIndicator = {&codegen, builder.eq(builder.bitAnd(byte, mask), mask, entry.name + "_isNull")};
      }
      inPlace.push_back(value);
   }
   ir::BlockId storedEnd = codegen.getCurrentBlock();
   codegen.br(join);
   codegen.setInsertBlock(rebuilt);
   std::vector<SqlValue> fromBuffer;
   // The buffer has its own layout, so the values are loaded through the function that knows it.
   // The column order is that of the in-place loads, which the merge depends on.
   for (uint32_t column : columns) fromBuffer.push_back(loadMaterialized(codegen, buffer, column));
   ir::BlockId rebuiltEnd = codegen.getCurrentBlock();
   codegen.br(join);

   codegen.setInsertBlock(join);
   // The result is indexed by column number and has a place for every column of the table. Columns
   // that were not requested keep an empty value and must not be read from it.
   std::vector<SqlValue> loaded(tupleLayout.columns.size());
   for (size_t k = 0; k < columns.size(); ++k) {
      // Position k stands for the same column in both lists. The blocks are the ones in which the
      // loads ended, not the ones in which they began.
      const SqlValue::Incoming incoming[] = {{storedEnd, inPlace[k]}, {rebuiltEnd, fromBuffer[k]}};
      loaded[columns[k]] = SqlValue::merge(codegen, incoming, {}, tupleLayout.columns[columns[k]].name);
   }
   return TupleAccess::withLoadedValues(scan, row, std::move(loaded));
}

// Calls the function with the partition and the row number for each row whose slot does not hold
// the deleted marker. No transaction takes part in the decision: a row whose newest version is an
// ordinary delete record is still visited, as its slot points to that record and not to the
// marker.
void DirectAccessPartition::generateVisitLiveRows(CodeGen& codegen, values::RawValue partition, const GeneratedFunction& visit) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   // The marker is recognised by its address and is not read. That address becomes a constant in
   // the generated code, so it has to stay the same while the code is in use.
   ir::IRValue marker = builder.constPtr(RuntimeFunctions::getStaticDeleted(), "deleted");
   // The size is read once before the loop. Rows added during the walk lie beyond it and are not
   // visited.
   ir::IRValue size = loadSize(codegen, partition).value;
   ir::BlockId entry = codegen.getCurrentBlock(), loop = values::BasicBlock::inFunction(codegen, "tuples", function).getId();
   ir::BlockId live = values::BasicBlock::inFunction(codegen, "liveTuple", function).getId(), step = values::BasicBlock::inFunction(codegen, "nextTuple", function).getId();
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "tuplesDone", function).getId();
   // The loop tests its condition at the bottom, so an empty partition is caught here. Otherwise
   // row 0 would be addressed without existing.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(size)}), done, loop);
   codegen.setInsertBlock(loop);
   ir::IRValue tid = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "tid").value;
   codegen.setPhiIncoming({&codegen, tid}, 0, {&codegen, builder.constInt64(0)}, entry);
   values::RawValue row{&codegen, tid};
   ir::IRValue version = builder.load(versionPointerType(), getVersionSlot(codegen, partition, row, nullptr).value, {}, "version");
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.eq(builder.ptr2int(version), builder.ptr2int(marker))}), step, live);
   codegen.setInsertBlock(live);
   const values::RawValue arguments[] = {partition, row};
   visit.call(codegen, arguments);
   codegen.br(step);
   codegen.setInsertBlock(step);
   ir::IRValue next = builder.add(tid, builder.constInt64(1), "nextTid");
   // Skipped and visited rows both pass through the step block, so the loop has a single back edge
   // and the phi needs two entries.
   codegen.setPhiIncoming({&codegen, tid}, 1, {&codegen, next}, step);
   // In a partition of 3 rows the row numbers are 0, 1 and 2. After row 2 the next number is 3,
   // which is not below the size, and the walk ends.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.ult(next, size)}), loop, done);
   codegen.setInsertBlock(done);
}

// Removes a row by putting a delete record at the head of its version chain. The stored values
// stay in place, where older snapshots can still find them. If the caller passes an output
// address, the row's null bytes are copied there first.
void DirectAccessPartition::generateRemoveVersionedCall(CodeGen& codegen, values::RawValue partition, values::RawValue tupleId,
                                                        values::RawValue row, values::RawValue transaction, values::RawValue nullOutput) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   std::vector<uint32_t> nullable;
   // The nullable columns are collected while code is generated, so a table without any gets
   // neither the copy nor the test for the output address.
   for (uint32_t column = 0; column < tupleLayout.columns.size(); ++column)
      if (tupleLayout.columns[column].nullIndex != 0) nullable.push_back(column);
   values::RawValue summary;
   // With the nullable columns asked for, the pointers end with the row's null bytes.
   std::vector<values::RawValue> pointers = getAttributePointers(codegen, nullable, partition, row, nullptr, nullptr);
   values::RawValue slot = getVersionSlot(codegen, partition, row, &summary);
   if (!nullable.empty()) {
      ir::IRFunction function = builder.currentFunction();
      ir::BlockId copy = values::BasicBlock::inFunction(codegen, "copyNullBytes", function).getId(), copied = values::BasicBlock::inFunction(codegen, "nullBytesCopied", function).getId();
      // Whether the null bytes are wanted is known only at run time. A null output address skips
      // the copy.
      codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(builder.ptr2int(nullOutput.value))}), copied, copy);
      codegen.setInsertBlock(copy);
      // One bit per nullable column, rounded up to whole bytes: 8 nullable columns take 1 byte and
      // 9 take 2. The layout packs the bits without gaps, which this size depends on.
      codegen.memcpy(nullOutput, pointers.back(), values::UInt64::constant(codegen, (nullable.size() + 7) / 8), 1);
      codegen.br(copied);
      codegen.setInsertBlock(copied);
   }
   // The current head is loaded before the slot is overwritten and is passed on to the new record.
   // If it were lost, the older versions could no longer be reached from the row.
   values::RawValue newest{&codegen, builder.load(versionPointerType(), slot.value, {}, "newest")};
   values::RawValue record = proxy::TransactionVersions::CcreateDeleteVersion::call(
      transaction, tupleId, newest, values::RawValue{&codegen, builder.constPtr(&database, "db")},
      values::RawValue{&codegen, builder.constInt32(static_cast<int32_t>(relationId))});
   // The slot is set once the record has been created, so it does not point to an unfinished
   // record.
   builder.store(versionPointerType(), slot.value, record.value, {});
   // The summary tells scans which rows carry versions. If the row were not entered, a scan could
   // read it as unversioned and miss the delete.
   proxy::RuntimeFunctions::CinsertInSummary::call(summary, row);
}

// Generates a function of its own, called with a partition and a row, that takes a delete record
// off the head of the row's version chain. It reverses the two changes made by the removal, the
// one to the slot and the one to the summary.
void DirectAccessPartition::generateUndoRemoveVersioned(CodeGen& codegen) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   values::RawValue partition, row;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition}, {ir::Type::Int64, "row", &row}};
   FunctionHelper helper(codegen, "undoRemoveVersioned_" + getName(), ir::Type(), parameters);
   values::RawValue summary;
   values::RawValue slot = getVersionSlot(codegen, partition, row, &summary);
   // The row's newest version is the delete being undone: the next older one takes its place. A row left
   // without versions leaves its group's summary too, so that scans read it unversioned.
   ir::IRValue deletion = builder.load(versionPointerType(), slot.value, {}, "deletion");
   // The slot must hold the delete record at this point, since its next field is read without a
   // test for null. A chain of delete and update becomes the update alone, and a chain of just the
   // delete leaves the slot empty.
   ir::IRValue next = loadRecordField(builder, deletion, offsetof(VersionRecord, next), versionPointerType(), "next");
   builder.store(versionPointerType(), slot.value, next, {});
   ir::IRFunction function = builder.currentFunction();
   ir::BlockId narrow = values::BasicBlock::inFunction(codegen, "narrowSummary", function).getId(),
               done = values::BasicBlock::inFunction(codegen, "undone", function).getId();
   // The summary entry goes only if no version is left. While an older one remains, scans still
   // have to treat the row as versioned.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(builder.ptr2int(next))}), narrow, done);
   codegen.setInsertBlock(narrow);
   proxy::RuntimeFunctions::CremoveFromSummary::call(summary, row);
   codegen.br(done);
   codegen.setInsertBlock(done);
   codegen.retVoid();
   // Hands the finished function over to the member, through which it is available after this
   // call.
   undoRemoveVersioned.finishFrom(helper);
}

}
