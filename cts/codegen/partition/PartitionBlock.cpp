// The block layout's partition functions and its access to rows through the run-time object's exports.
#include "cts/codegen/partition/PartitionBlock.hpp"

#include "cts/codegen/proxy/BlockPartitionProxy.hpp"
#include "cts/codegen/partition/RowMaterializer.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "cts/codegen/partition/TupleIds.hpp"
#include "cts/infra/Relation.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/storage/DatabaseFileInfo.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/BlockPartition.hpp"

#include <cstddef>
#include <cstring>
#include <string>

namespace norda::codegen {

namespace {

using P = proxy::BlockPartition;

// Copies the fixed header out of the front of the description bytes. The vector holds plain bytes,
// so the header is copied with memcpy instead of being read through a cast pointer. The
// description must already have been built by buildLayoutDescription, since the copy reads
// sizeof(header) bytes without checking the length.
DataPartition::Description headerOf(const std::vector<uint8_t>& description) {
   DataPartition::Description header;
   std::memcpy(&header, description.data(), sizeof(header));
   return header;
}

}

// The type comes from the proxy and is the same for every table, while the object's size is the
// table's own. Storage for a partition object must therefore be measured with getRuntimeSize, not
// derived from this type.
ir::Type PartitionBlock::getRuntimeType() const {
   return P::getType();
}

uint64_t PartitionBlock::getRuntimeSize() const {
   return headerOf(description).partitionSize;
}

// Read from the description header, so it is valid only once the description is built. The value
// also ends every attribute list and sizes the value array of a fetched row.
uint32_t PartitionBlock::getColumnCount() const {
   return headerOf(description).attributeCount;
}

// Collects the column types, index kinds and collations and lets the run time encode them as
// description bytes. The indexes must exist by now, because their kinds go in by index number, the
// order in which index structures are later looked up. Columns and collations run in parallel, so
// a column without a collation still gets an entry, an empty one.
void PartitionBlock::buildLayoutDescription(const norda::Relation& relation) {
   norda::BlockPartition::RelationLayout layout;
   layout.base.relationId = relationId;
   for (const Column& column : relation.attributes) layout.base.columns.push_back(column.type);
   for (const auto& index : indexes) layout.base.indexTypes.push_back(static_cast<uint32_t>(index->kind));
   // The run time orders the blocks of a collated string column by its collation, where the table's blocks
   // follow it; without a collation every column keeps byte order, which every restriction reads correctly.
   for (const Column& column : relation.attributes)
      layout.collations.push_back(relation.collationOrderedBlocks ? column.collate : std::string());
   // The blocks are written as the database writes its objects, for the format version of its file; a
   // database without storage has no file yet and writes no blocks: the newest format stands for it.
   const DatabaseCatalog& catalog = database.getCatalog();
   uint16_t version = database.getObjectStore().isBound() ? database.getVersion() : maxSupportedFileVersion;
   description = norda::BlockPartition::buildDescription(static_cast<Compressor::Compression>(catalog.getStorageCompression()),
                                                        catalog.getStorageEncryption(), layout, version);
}

// Emits a load at the point of the call, so the result is the count at that moment. A later insert
// does not change a value already loaded, and code that needs the new count must emit the load
// again.
values::RawValue PartitionBlock::loadSize(CodeGen& codegen, values::RawValue partition) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(P::sizeMember)};
   return {&codegen, builder.load(ir::Type::Int64, builder.gep(P::getType(), partition.value, path), {}, "size")};
}

// Yields the address of the member and not its content: unlike loadSize there is no load here, and
// the caller has to load the pointer itself and test it for null.
values::RawValue PartitionBlock::getDeletedPtr(CodeGen& codegen, values::RawValue partition) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(P::deletedMember)};
   return {&codegen, builder.gep(P::getType(), partition.value, path)};
}

// The address of the vector's bytes becomes a constant in the generated code. The description must
// therefore not be rebuilt or resized after this, and this object has to live as long as code that
// uses the pointer.
values::RawValue PartitionBlock::getDescriptionPtr(CodeGen& codegen) const {
   return {&codegen, codegen.getIRBuilder().constPtr(description.data(), "description")};
}

ir::IRFunction PartitionBlock::getInitFunction(CodeGen& codegen) const {
   return P::Cinit::declareIn(codegen);
}

ir::IRFunction PartitionBlock::getDestroyFunction(CodeGen& codegen) const {
   return P::Cdestroy::declareIn(codegen);
}

ir::IRFunction PartitionBlock::getPrepareInsertFunction(CodeGen& codegen) const {
   return P::CprepareInsert::declareIn(codegen);
}

ir::IRFunction PartitionBlock::getInsertUnversionedFunction(CodeGen& codegen) const {
   return P::CinsertUnversioned::declareIn(codegen);
}

void PartitionBlock::generateUndoBlock(CodeGen& codegen) {
   // The run time undoes a block itself: calls through the member go straight to it.
   undoBlock = GeneratedFunction(codegen.getContainer(), P::CundoBlock::declareIn(codegen), P::CundoBlock::signature());
}

// No wrapper is generated: the member is bound directly to the run-time function, with the
// signature that its callers must follow. The finish and teardown steps are bound in the same way;
// only the insert of a single tuple is emitted as a call inside a generated function.
void PartitionBlock::generateBulkInsertBegin(CodeGen& codegen) {
   bulkInsertBegin = GeneratedFunction(codegen.getContainer(), P::CbulkInsertBegin::declareIn(codegen), P::CbulkInsertBegin::signature());
}

values::RawValue PartitionBlock::generateBulkInsertCall(CodeGen&, values::RawValue partition, values::RawValue tuple,
                                                        values::RawValue queryResources) {
   return P::CbulkInsert::call(partition, tuple, queryResources);
}

void PartitionBlock::generateBulkInsertFinish(CodeGen& codegen) {
   bulkInsertFinish = GeneratedFunction(codegen.getContainer(), P::CbulkInsertFinish::declareIn(codegen), P::CbulkInsertFinish::signature());
}

void PartitionBlock::generateBulkInsertTeardown(CodeGen& codegen) {
   bulkInsertTeardown =
      GeneratedFunction(codegen.getContainer(), P::CbulkInsertTeardown::declareIn(codegen), P::CbulkInsertTeardown::signature());
}

// The run-time function takes its arguments in another order than this method: transaction and
// database come before the tuple id. It gets both the full tuple id and the row decoded from it.
// The database is passed as a constant address, which ties the generated code to this database
// object.
void PartitionBlock::generateRemoveVersionedCall(CodeGen& codegen, values::RawValue partition, values::RawValue tupleId,
                                                 values::RawValue row, values::RawValue transaction, values::RawValue nullOutput) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   P::CremoveVersioned::call(partition, transaction, values::RawValue{&codegen, builder.constPtr(&database, "db")}, tupleId, row, nullOutput);
}

void PartitionBlock::generateUndoRemoveVersioned(CodeGen& codegen) {
   values::RawValue partition, tid;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition}, {ir::Type::Int64, "tid", &tid}};
   FunctionHelper helper(codegen, "undoRemoveVersioned_" + getName(), ir::Type(), parameters);
   // The parameter is a full tuple id that also carries the partition number. The partition is
   // already given by its pointer, so only the row part is passed on.
   values::RawValue row = decodeTupleId(codegen, database.getPartitionBits(), tid).second;
   P::CundoRemoveVersioned::call(partition, row);
   codegen.retVoid();
   undoRemoveVersioned.finishFrom(helper);
}

// Fetches the requested columns once and keeps them in the access, indexed by column number. With
// columns 4 and 1 requested, the first fetched value goes to values[4] and the second to
// values[1]. Entries of columns that were not requested stay default-constructed, so only
// requested columns may be read afterwards.
void PartitionBlock::materializeTupleValues(TupleAccess& access) {
   ScanAccess& scan = access.scanAccess;
   // A sequential scan supplies column pointers, through which values are read on demand, so
   // nothing has to be fetched.
   if (!scan.columnPointers.empty()) return;
   CodeGen& codegen = *access.row.codegen;
   std::vector<SqlValue> fetched = generateRetrieveAttributes(codegen, scan.partitionValue, scan.requestedAttributes, access.row);
   access.values.resize(getColumnCount());
   for (size_t k = 0; k < fetched.size(); ++k) access.values[scan.requestedAttributes[k]] = fetched[k];
}

// Follows the same two ways as loadValue: through the column pointers if the scan has them,
// otherwise from the values that materializeTupleValues stored, which must have run before.
values::RawValue PartitionBlock::loadIsNull(CodeGen& codegen, TupleAccess& access, uint32_t column) {
   if (!access.scanAccess.columnPointers.empty()) return loadIsNullFromColumnPointers(codegen, access, column);
   const SqlValue& value = access.values[column];
   // A fetched value without a null indicator belongs to a column that cannot be NULL, so the
   // answer is a constant false and no load is emitted.
   if (value.nullIndicator.value != ir::IRValue::None) return value.nullIndicator;
   return {&codegen, codegen.getIRBuilder().constInt1(false)};
}

SqlValue PartitionBlock::loadValue(CodeGen& codegen, TupleAccess& access, uint32_t column) {
   if (!access.scanAccess.columnPointers.empty()) return Partition::loadValue(codegen, access, column);
   return access.values[column];
}

// Works only for accesses with column pointers. A row fetched by materializeTupleValues has loaded
// values but no address for them, so its columns are read with loadValue.
values::RawValue PartitionBlock::getValuePtr(CodeGen& codegen, TupleAccess& access, uint32_t column) {
   return getValuePtrFromColumnPointers(codegen, access, column);
}

// Puts the column numbers into a constant of the module, ended by the column count, a number no
// column has. For a table of five columns, the list {0, 3} becomes {0, 3, 5}, which takes 12
// bytes. No separate length is passed to the run time.
values::RawValue PartitionBlock::emitAttributeList(CodeGen& codegen, std::span<const uint32_t> attributes) const {
   std::vector<uint32_t> list(attributes.begin(), attributes.end());
   list.push_back(getColumnCount());
   return codegen.createGlobalConstant(ir::Type(ir::Type::Int32), list.data(), list.size() * sizeof(uint32_t), "attributes").getRawValue();
}

// The run time writes the row into a stack buffer in the tuple layout, and the columns are then
// loaded from there. Only the listed columns are asked for, so no other column of the buffer may
// be read. The results keep the order of the list, which materializeTupleValues relies on when it
// assigns them to column numbers.
std::vector<SqlValue> PartitionBlock::generateRetrieveAttributes(CodeGen& codegen, values::RawValue partition,
                                                                std::span<const uint32_t> columns, values::RawValue row) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   values::RawValue tuple{&codegen, codegen.createAlloca(tupleLayout.getTupleType(), "tuple", 16).value};
   // The row is known to exist: the result of the fetch without snapshot tells nothing new.
   P::CretrieveTuple::call(partition, row, tuple, values::RawValue{&codegen, builder.constPtr(nullptr)}, emitAttributeList(codegen, columns));
   std::vector<SqlValue> values;
   for (uint32_t column : columns) values.push_back(tupleLayout.loadColumn(codegen, tuple, column));
   return values;
}

// The run time answers through two channels: the 1-bit result, and the version stamp written to a
// stack slot. The visibility handed back is not an answer of the call but the value loaded from
// the commit info, passed on so that the caller need not load it again.
values::RawValue PartitionBlock::generateCheckTupleVisibility(CodeGen& codegen, values::RawValue partition, values::RawValue row,
                                                              values::RawValue commitInfo, bool rule, values::RawValue* version,
                                                              values::RawValue* visibleId) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::Type i64(ir::Type::Int64);
   auto [transactionId, visible] = loadCommitInfo(codegen, commitInfo);
   if (visibleId) *visibleId = visible;
   values::RawValue slot{&codegen, codegen.createAlloca(i64, "version", 8).value};
   values::RawValue result = P::CcheckTupleVisibility::call(partition, row, transactionId, visible, slot,
                                                            values::RawValue{&codegen, builder.constInt1(rule)});
   // The slot is filled by the call, so this load must come after it. It is emitted only when the
   // caller asks for the stamp.
   if (version) *version = {&codegen, builder.load(i64, slot.value, {}, "version")};
   return result;
}

// The run time calls back into generated code, so the visitor is passed by address and must take
// (partition, row).
void PartitionBlock::generateVisitLiveRows(CodeGen& codegen, values::RawValue partition, const GeneratedFunction& visit) const {
   P::CvisitLiveRows::call(partition, visit.getAddress(codegen));
}

// Fetches the row into the caller's buffer under the commit info's snapshot. Code generation
// continues in the "fetched" block, which is reached only when a visible version was found;
// otherwise control goes to skipBlock and the buffer must not be used.
TupleAccess PartitionBlock::generateFetchByTid(CodeGen& codegen, values::RawValue partition, ScanAccess& scan, ElementPointer tuple,
                                               values::RawValue row, std::span<const ScanRestrictionEntry> residuals,
                                               ir::BlockId skipBlock, values::RawValue commitInfo) {
   // Refused while generating, before anything is emitted: dropping the restrictions silently
   // would let rows through that do not qualify.
   if (!residuals.empty())
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/partition/PartitionBlock",
                                                                    "Restrictions on rows fetched from the `block` layout are not supported yet."));
   values::RawValue found = P::CretrieveTuple::call(partition, row, tuple.value, commitInfo, emitAttributeList(codegen, scan.requestedAttributes));
   ir::BlockId fetched = values::BasicBlock(codegen, "fetched").getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, found.value}), fetched, skipBlock);
   codegen.setInsertBlock(fetched);
   return TupleAccess(scan, row, tuple);
}

// Performs an update as a versioned delete of the old row and an insert of a complete new one. The
// version visible to the transaction is loaded into a buffer, the new values are written over it,
// and the new row is built from the result. When no version is visible, the emitted code changes
// nothing and goes straight to done. Both removePartitionVersioned and insertPartitionVersioned
// must have been generated before.
void PartitionBlock::generateInlineUpdateAttributes(CodeGen& codegen, values::RawValue partition, values::RawValue tupleId,
                                                    const std::map<uint32_t, SqlValue>& newValues, values::RawValue transaction,
                                                    values::RawValue queryResources, std::span<const values::RawValue> nullCounters,
                                                    const RowPlacement& placeRow) {
   if (newValues.empty()) return;
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::Type i64(ir::Type::Int64);
   auto [partitionNumber, row] = decodeTupleId(codegen, database.getPartitionBits(), tupleId);
   // Tables with a primary key, whose changed keys incoming foreign keys would check, are refused by setup.
   values::RawValue tuple{&codegen, codegen.createAlloca(tupleLayout.getTupleType(), "tuple", 16).value};
   values::RawValue databasePtr{&codegen, builder.constPtr(&database, "db")};
   values::RawValue commitInfo{&codegen, codegen.createAlloca(ir::Type(ir::Type::Int8).arrayOf(sizeof(CommitInfo)), "commitInfo", 8).value};
   proxy::TransactionVersions::CgetCommitInfoByDatabaseOut::call(transaction, databasePtr, commitInfo);
   // Takes no attribute list, unlike the fetches above: the unchanged columns are needed too,
   // because the new row is assembled from this buffer.
   values::RawValue found = P::CretrieveVersion::call(partition, row, tuple, commitInfo);
   ir::IRFunction function = builder.currentFunction();
   ir::BlockId update = values::BasicBlock::inFunction(codegen, "updateVisible", function).getId(), done = values::BasicBlock::inFunction(codegen, "updateDone", function).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, found.value}), update, done);
   codegen.setInsertBlock(update);

   // The counters follow the NULLs of their columns: the old ones leave, the new ones come.
   std::vector<ir::IRValue> counters;
   // Each counter is loaded once, adjusted as an emitted value and stored back once after both
   // passes.
   for (const values::RawValue& counter : nullCounters) counters.push_back(builder.load(i64, counter.value, {}, "nullCount"));
   // Counters belong to the nullable columns among the new values, in ascending column order. If
   // columns 1 (not nullable) and 4 (nullable) are updated, column 4 uses counter 0. Each pass
   // starts again at counter 0, so both passes match the columns alike.
   auto countNulls = [&](bool add) {
      size_t k = 0;
      for (const auto& [column, value] : newValues) {
         if (tupleLayout.columns[column].nullIndex == 0 || k >= counters.size()) continue;
         ir::IRValue isNull = builder.zext(tupleLayout.loadColumnIsNull(codegen, tuple, column).value, ir::Type::Int64);
         counters[k] = add ? builder.add(counters[k], isNull) : builder.sub(counters[k], isNull);
         ++k;
      }
   };
   // Both passes read the null flags from the buffer, so this one must run before the new values
   // are stored and the other one after. A counter of 7 whose column changes from NULL to a value
   // becomes 7 - 1 + 0 = 6; a change from NULL to NULL leaves it at 7.
   countNulls(false);
   for (const auto& [column, value] : newValues) tupleLayout.storeColumn(codegen, tuple, column, value);
   countNulls(true);
   for (size_t k = 0; k < counters.size(); ++k) builder.store(i64, nullCounters[k].value, counters[k], {});

   const values::RawValue removeArguments[] = {partition, tupleId, transaction, queryResources,
                                               values::RawValue{&codegen, builder.constInt1(false)},
                                               values::RawValue{&codegen, builder.constPtr(nullptr)}};
   // The delete comes before the insert, so the insert's checks meet the old row already deleted.
   // The last argument is null because the old row's null bytes are not needed: the flags were
   // already read from the buffer.
   removePartitionVersioned.call(codegen, removeArguments);
   // The new row is the tuple with the new values in it.
   std::vector<SqlValue> rowValues;
   std::vector<Type> columnTypes;
   for (uint32_t column = 0; column < tupleLayout.columns.size(); ++column) {
      rowValues.push_back(tupleLayout.loadColumn(codegen, tuple, column));
      columnTypes.push_back(tupleLayout.columns[column].type);
   }
   // Builds the row for the insert from the values of all columns, not just the changed ones, in
   // column order.
   values::RawValue newRow = materializeRow(codegen, transaction, databasePtr, relationId, columnTypes, rowValues);
   // By default the new row stays in the partition of the old one. A placement callback may choose
   // another from the new values; pointer and partition number are then replaced together, as the
   // insert needs both to match.
   PlacedRow placed{partition, partitionNumber};
   if (placeRow) placed = placeRow(newValues);
   const values::RawValue insertArguments[] = {placed.partition, newRow, transaction, placed.partitionNumber};
   insertPartitionVersioned.call(codegen, insertArguments);
   codegen.br(done);
   codegen.setInsertBlock(done);
}

// Emits no code and needs no CodeGen: it returns the address of the run-time function bound to the
// proxy. The pointer is untyped, so the caller has to restore the matching signature before
// calling it. The same holds for the write and drop addresses.
const void* PartitionBlock::getReadAddress() {
   return P::Cread::binding().address;
}

const void* PartitionBlock::getWriteAddress() {
   return P::Cwrite::binding().address;
}

const void* PartitionBlock::getDropAddress() {
   return P::Cdrop::binding().address;
}

}
