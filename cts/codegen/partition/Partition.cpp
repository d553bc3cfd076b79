// The layout-independent partition functions: their set-up, naming and order, "initPartition_", the index
// maintenance of tables without indexes, the versioned insert and the bulk-insert functions of layouts that
// have none.
#include "cts/codegen/partition/Partition.hpp"

#include "cts/codegen/DataPartitionProxy.hpp"
#include "cts/codegen/QueryContextProxy.hpp"
#include "cts/codegen/QueryMemoryProxy.hpp"
#include "cts/codegen/TransactionVersionProxy.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "cts/codegen/partition/TupleIds.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/SchemaChangeInfo.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/database/Database.hpp"

#include <algorithm>

namespace norda::codegen {

Setting<bool> logConstraintCheck(SettingOptions::Public | SettingOptions::Mutable, "log_constraint_check",
                                 "Log which constraints are checked?", false);

namespace {

constexpr const char* modulePath = "norda/cts/codegen/partition/Partition";

const ir::Type bytePtr = ir::Type(ir::Type::Int8).pointerTo();

void logConstraint(const std::string& indexName, bool checked) {
   if (!logConstraintCheck.get()) return;
   logging::Log log(logging::Level::trace, "constraint-check");
   if (!log.active) return;
   auto& writer = log.writer();
   writer.objectEntry("index-name");
   writer.stringValue(indexName);
   writer.objectEntry("checked");
   writer.boolValue(checked);
}

// The layout's name as table options give it.
const char* layoutNameOf(const norda::Relation& relation) {
   return relation.type == RelationType::Block ? "block" : "column";
}

bool isWritable(const Database& database) {
   return database.getAccessMode() != DatabaseAccessMode::ReadOnly;
}

}

Partition::Partition(Database& database, uint32_t relationId) : database(database), relationId(relationId) {}

Partition::~Partition() = default;

namespace {

// An index of type "none" has no structure to keep; when it backs no constraint, or an assumed one, nothing
// needs to be checked either.
bool needsNoUpkeep(const norda::Relation& relation, const norda::Relation::Index& index) {
   if (index.type != PhysicalIndexType::None) return false;
   return index.constraint < 0 || relation.constraints.at(static_cast<size_t>(index.constraint)).assumed;
}

}

void Partition::setup(CodeGen&, const norda::Relation& relation, std::string name) {
   // The unique checks and the index upkeep of indexed tables are not generated yet; their tables are refused
   // rather than left with indexes and constraints that nothing maintains.
   bool upkept = (!relation.hasPrimaryKey() || needsNoUpkeep(relation, relation.primaryKey)) &&
      std::all_of(relation.secondaryIndexes.begin(), relation.secondaryIndexes.end(),
                  [&](const norda::Relation::Index& index) { return needsNoUpkeep(relation, index); });
   if (!upkept)
      throw RuntimeException(makeSqlstate("0A000"),
                             LocalizedString(modulePath, "Tables with indexes are not supported by the `{0}` layout yet.", layoutNameOf(relation)));
   tupleLayout.build(relation.attributes, std::move(name));
   partitionKeyColumn = relation.partitionKey;
   buildLayoutDescription(relation);
}

void Partition::generateFunctions(Transaction& transaction, const norda::Relation& relation, CodeGen& codegen) {
   bool writable = isWritable(database);
   if (writable) {
      generateAddToIndexes(codegen);
      generateRemoveFromIndexes(codegen);
      generateCheckUniqueConstraints(codegen);
   }
   generateInitPartition(codegen);
   generateDestroyPartition(codegen);
   if (!writable) return;
   generateInsertVersioned(transaction, relation, codegen);
   generateBulkInsertBegin(codegen);
   generateBulkInsert(transaction, relation, codegen);
   generateBulkInsertFinish(codegen);
   generateBulkInsertTeardown(codegen);
   generateUndoBlock(codegen);
   generateRemoveVersioned(relation, codegen);
   generateUndoRemoveVersioned(codegen);
}

void Partition::generateMigrateIndexes(CodeGen& codegen, GeneratedFunction& result, const SchemaChangeInfo& change) const {
   values::RawValue previous, fresh;
   const FunctionArgument parameters[] = {{change.previousPartition->getPartitionPointerType(), "oldPtr", &previous},
                                          {getPartitionPointerType(), "newPtr", &fresh}};
   result = GeneratedFunction();
   FunctionHelper helper(codegen, "migrateIndexes_", ir::Type(), parameters);
   // Setup admits only indexes without a structure, so there is nothing to move from one object to the other.
   codegen.getIRBuilder().retVoid();
   result.finishFrom(helper);
}

std::vector<int64_t> Partition::previousColumnPositions(uint32_t previousCount, uint32_t count, const std::vector<uint32_t>& dropped) {
   std::vector<int64_t> positions;
   positions.reserve(count);
   size_t d = 0;
   for (uint32_t old = 0; old < previousCount && positions.size() < count; ++old) {
      if (d < dropped.size() && dropped[d] == old) {
         ++d;
         continue;
      }
      positions.push_back(old);
   }
   positions.resize(count, -1);
   return positions;
}

void Partition::alterTable(void*, void*, SchemaChangeInfo&) const {
   throw RuntimeException(makeSqlstate("0A000"),
                          LocalizedString(modulePath, "Changing the definition of a table of this layout is not supported yet."));
}

void Partition::generateInitPartition(CodeGen& codegen) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   values::RawValue partition, partitionNo, store, memoryNode;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition},
                                          {ir::Type::Int32, "partitionNo", &partitionNo},
                                          {proxy::PartitionObjectStore::getType().pointerTo(), "store", &store},
                                          {ir::Type::Int64, "memoryNode", &memoryNode}};
   FunctionHelper helper(codegen, "initPartition_" + getName(), ir::Type(), parameters);
   // Without indexes there is no index information and nothing to keep current.
   values::RawValue none{&codegen, builder.constPtr(nullptr)};
   const values::RawValue arguments[] = {partition, partitionNo, store, memoryNode, getDescriptionPtr(codegen), none, none, none};
   codegen.callRuntime(getInitFunction(codegen), arguments);
   builder.retVoid();
   initPartition.finishFrom(helper);
}

void Partition::generateDestroyPartition(CodeGen& codegen) {
   values::RawValue partition;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition}};
   FunctionHelper helper(codegen, "destroyPartition_" + getName(), ir::Type(), parameters);
   const values::RawValue arguments[] = {partition};
   codegen.callRuntime(getDestroyFunction(codegen), arguments);
   codegen.getIRBuilder().retVoid();
   destroyPartition.finishFrom(helper);
}

void Partition::generateAddToIndexes(CodeGen& codegen) {
   values::RawValue partition, tid;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition}, {ir::Type::Int64, "tid", &tid}};
   FunctionHelper helper(codegen, "addToIndexesPartition_" + getName(), ir::Type::Int1, parameters);
   codegen.getIRBuilder().ret(codegen.getIRBuilder().constInt1(true));
   addToIndexes.finishFrom(helper);
}

void Partition::generateRemoveFromIndexes(CodeGen& codegen) {
   values::RawValue partition, tid;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition}, {ir::Type::Int64, "tid", &tid}};
   FunctionHelper helper(codegen, "removeFromIndexesPartition_" + getName(), ir::Type(), parameters);
   codegen.getIRBuilder().retVoid();
   removeFromIndexes.finishFrom(helper);
}

void Partition::generateCheckUniqueConstraints(CodeGen& codegen) {
   values::RawValue partition, commitInfo, tid;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition},
                                          {proxy::CommitInfo::getType().pointerTo(), "commitInfo", &commitInfo},
                                          {ir::Type::Int64, "tid", &tid}};
   FunctionHelper helper(codegen, "checkUniqueConstraintsPartition_" + getName(), ir::Type(), parameters);
   codegen.getIRBuilder().retVoid();
   checkUniqueConstraints.finishFrom(helper);
}

SqlValue Partition::loadValue(CodeGen& codegen, TupleAccess& access, uint32_t column) {
   const auto& entry = tupleLayout.columns[column];
   SqlValue value;
   value.type = entry.type;
   const ir::Type valueType(static_cast<ir::Type::Kind>(SqlValue::getIRKind(entry.type)));
   value.data = {&codegen, codegen.getIRBuilder().load(valueType, getValuePtr(codegen, access, column).value, {}, entry.name)};
   if (entry.nullIndex != 0) value.nullIndicator = loadIsNull(codegen, access, column);
   return value;
}

SqlValue Partition::generateLoadAttribute(CodeGen& codegen, values::RawValue partition, values::RawValue row, uint32_t column) {
   const uint32_t columns[] = {column};
   return generateRetrieveAttributes(codegen, partition, columns, row).front();
}

values::RawValue Partition::generateScanRange(CodeGen& codegen, values::RawValue partition, values::RawValue& begin, values::RawValue& end,
                                              std::optional<values::RawValue> lower, std::optional<values::RawValue> upper) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   begin = {&codegen, builder.constInt64(0)};
   end = loadSize(codegen, partition);
   if (upper) end = {&codegen, builder.select(builder.ule(end.value, upper->value), end.value, upper->value)};
   if (lower) {
      begin = {&codegen, builder.select(builder.ule(lower->value, begin.value), begin.value, lower->value)};
      begin = {&codegen, builder.select(builder.ule(begin.value, end.value), begin.value, end.value)};
   }
   return {&codegen, builder.neq(begin.value, end.value)};
}

values::RawValue Partition::generateNextTid(CodeGen& codegen, values::RawValue& row, values::RawValue end) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   row = {&codegen, builder.add(row.value, builder.constInt64(1))};
   return {&codegen, builder.neq(row.value, end.value)};
}

values::RawValue Partition::loadIsNullFromColumnPointers(CodeGen& codegen, const TupleAccess& access, uint32_t column) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ElementPointer& nullBytes = access.scanAccess.columnPointers.back();
   uint32_t bit = tupleLayout.columns[column].nullIndex - 1;
   const ir::IRValue rowIndex[] = {access.row.value};
   ir::IRValue bytes = builder.gep(nullBytes.elementType, nullBytes.value.value, rowIndex);
   const ir::IRValue byteIndex[] = {builder.constInt64(bit / 8)};
   ir::IRValue byte = builder.load(ir::Type::Int8, bytes, byteIndex);
   ir::IRValue mask = builder.constInt8(static_cast<int8_t>(1 << (bit % 8)));
   return {&codegen, builder.eq(builder.bitAnd(byte, mask), mask, tupleLayout.columns[column].name + "_isNull")};
}

values::RawValue Partition::getValuePtrFromColumnPointers(CodeGen& codegen, const TupleAccess& access, uint32_t column) const {
   const ElementPointer& entry = access.scanAccess.columnPointers[column];
   const ir::IRValue rowIndex[] = {access.row.value};
   return {&codegen, codegen.getIRBuilder().gep(entry.elementType, entry.value.value, rowIndex)};
}

values::RawValue Partition::emitNextTid(CodeGen& codegen, values::RawValue partition) const {
   return loadSize(codegen, partition);
}

void Partition::generateInsertVersioned(Transaction&, const norda::Relation& relation, CodeGen& codegen) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // The foreign-key validation of inserts is not generated yet: such tables are refused, not left unchecked.
   if (std::any_of(relation.foreignKeys.begin(), relation.foreignKeys.end(), [](const auto& key) { return !key.assumed; }))
      throw RuntimeException(makeSqlstate("0A000"),
                             LocalizedString(modulePath, "Tables with foreign keys are not supported by the `{0}` layout yet.",
                                             layoutNameOf(relation)));
   logConstraint(getName() + ".*", false);
   values::RawValue partition, tuple, transaction, partitionNumber;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition},
                                          {bytePtr, "tuple", &tuple},
                                          {proxy::Transaction::getType().pointerTo(), "transaction", &transaction},
                                          {ir::Type::Int32, "partitionNumber", &partitionNumber}};
   FunctionHelper helper(codegen, "insertPartitionVersioned_" + getName(), ir::Type::Int64, parameters);
   values::RawValue row = emitNextTid(codegen, partition);
   values::RawValue tupleId = encodeTupleId(codegen, database.getPartitionBits(), partitionNumber, row);
   const values::RawValue prepareArguments[] = {partition, row};
   codegen.callRuntime(getPrepareInsertFunction(codegen), prepareArguments);
   values::RawValue databasePtr{&codegen, builder.constPtr(&database, "db")};
   values::RawValue version = proxy::TransactionVersions::CcreateInsertVersion::call(transaction, databasePtr, tupleId);
   const values::RawValue insertArguments[] = {partition, row, tuple, version};
   codegen.callRuntime(getInsertUnversionedFunction(codegen), insertArguments);
   builder.ret(tupleId.value);
   insertPartitionVersioned.finishFrom(helper);
}

void Partition::generateRemoveVersioned(const norda::Relation&, CodeGen& codegen) {
   values::RawValue partition, tid, transaction, queryResources, checkFKs, nullOutput;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition},
                                          {ir::Type::Int64, "tid", &tid},
                                          {proxy::Transaction::getType().pointerTo(), "transaction", &transaction},
                                          {proxy::QueryResources::getType().pointerTo(), "queryResources", &queryResources},
                                          {ir::Type::Int1, "checkFKs", &checkFKs},
                                          {bytePtr, "nullOutput", &nullOutput}};
   FunctionHelper helper(codegen, "removePartitionVersioned_" + getName(), ir::Type(), parameters);
   // Tables with a primary key, whose incoming foreign keys a removal checks, are refused by setup.
   values::RawValue row = decodeTupleId(codegen, database.getPartitionBits(), tid).second;
   generateRemoveVersionedCall(codegen, partition, tid, row, transaction);
   codegen.getIRBuilder().retVoid();
   removePartitionVersioned.finishFrom(helper);
}

void Partition::generateUnsupported(CodeGen& codegen, GeneratedFunction& member, const char* prefix,
                                    std::span<const FunctionArgument> parameters) {
   FunctionHelper helper(codegen, prefix + getName(), ir::Type(), parameters);
   proxy::RuntimeException::CthrowBulkInsertNotSupported::call(codegen);
   codegen.getIRBuilder().retVoid();
   member.finishFrom(helper);
}

void Partition::generateBulkInsertBegin(CodeGen& codegen) {
   values::RawValue partition, databaseArgument, transaction;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition},
                                          {proxy::Database::getType().pointerTo(), "database", &databaseArgument},
                                          {proxy::Transaction::getType().pointerTo(), "transaction", &transaction}};
   generateUnsupported(codegen, bulkInsertBegin, "bulkInsertBegin_", parameters);
}

values::RawValue Partition::generateBulkInsertCall(CodeGen& codegen, values::RawValue, values::RawValue, values::RawValue) {
   proxy::RuntimeException::CthrowBulkInsertNotSupported::call(codegen);
   return {&codegen, codegen.getIRBuilder().constInt64(0)};
}

void Partition::generateBulkInsert(Transaction&, const norda::Relation& relation, CodeGen& codegen) {
   if (std::none_of(relation.foreignKeys.begin(), relation.foreignKeys.end(), [](const auto& key) { return !key.assumed; }))
      logConstraint(getName() + "_fkey_*", false);
   values::RawValue partition, queryResources, transaction, tuple;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition},
                                          {proxy::QueryResources::getType().pointerTo(), "queryResources", &queryResources},
                                          {proxy::Transaction::getType().pointerTo(), "transaction", &transaction},
                                          {bytePtr, "tuple", &tuple}};
   FunctionHelper helper(codegen, "bulkInsert_" + getName(), ir::Type::Int64, parameters);
   values::RawValue tupleId = generateBulkInsertCall(codegen, partition, tuple, queryResources);
   codegen.getIRBuilder().ret(tupleId.value);
   bulkInsert.finishFrom(helper);
}

void Partition::generateBulkInsertFinish(CodeGen& codegen) {
   values::RawValue partition, check;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition},
                                          {bytePtr, "checkUniqueConstraints", &check}};
   generateUnsupported(codegen, bulkInsertFinish, "bulkInsertFinish_", parameters);
}

void Partition::generateBulkInsertTeardown(CodeGen& codegen) {
   values::RawValue partition, databaseArgument, transaction;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition},
                                          {proxy::Database::getType().pointerTo(), "database", &databaseArgument},
                                          {proxy::Transaction::getType().pointerTo(), "transaction", &transaction}};
   FunctionHelper helper(codegen, "bulkInsertTeardown_" + getName(), ir::Type(), parameters);
   codegen.getIRBuilder().retVoid();
   bulkInsertTeardown.finishFrom(helper);
}

void Partition::generateUndoBlock(CodeGen& codegen) {
   values::RawValue partition, blockId;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition}, {ir::Type::Int64, "blockId", &blockId}};
   generateUnsupported(codegen, undoBlock, "undoBlock_", parameters);
}

}
