// The table functions of a stored table and the life cycle of its run-time partition objects.
#include "cts/codegen/relation/Relation.hpp"

#include "cts/codegen/CodeContainer.hpp"
#include "cts/codegen/DataPartitionProxy.hpp"
#include "cts/codegen/QueryContextProxy.hpp"
#include "cts/codegen/TransactionVersionProxy.hpp"
#include "cts/codegen/partition/Partition.hpp"
#include "cts/codegen/partition/TupleIds.hpp"
#include "cts/infra/Column.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/SchemaChangeInfo.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/runtime/RuntimeFunctions.hpp"

#include <map>
#include <mutex>

namespace norda::codegen {

namespace {

constexpr const char* modulePath = "norda/cts/codegen/relation/Relation";
constexpr uint32_t slotMask = 0x3FFFFFFF;

const ir::Type bytePtr = ir::Type(ir::Type::Int8).pointerTo();

ir::Type databasePtr() {
   return proxy::Database::getType().pointerTo();
}

ir::Type transactionPtr() {
   return proxy::Transaction::getType().pointerTo();
}

bool isWritable(const Database& database) {
   return database.getAccessMode() != DatabaseAccessMode::ReadOnly;
}

// The tables whose code is set up, by catalog and id; queries of any session compile against them.
struct CodeDirectory {
   std::mutex mutex;
   std::map<std::pair<const DatabaseCatalog*, uint32_t>, Relation*> tables;
};

CodeDirectory& directory() {
   static CodeDirectory instance;
   return instance;
}

}

Relation::~Relation() {
   if (!registered) return;
   CodeDirectory& codes = directory();
   std::lock_guard lock(codes.mutex);
   auto entry = codes.tables.find({&database.getCatalog(), relationId});
   if (entry != codes.tables.end() && entry->second == this) codes.tables.erase(entry);
}

Relation* Relation::find(const DatabaseCatalog& catalog, uint32_t id) {
   CodeDirectory& codes = directory();
   std::lock_guard lock(codes.mutex);
   auto entry = codes.tables.find({&catalog, id});
   return entry == codes.tables.end() ? nullptr : entry->second;
}

std::string Relation::makeIdentifierSafe(std::string_view name) {
   static constexpr char digits[] = "0123456789ABCDEF";
   std::string result;
   for (char c : name) {
      auto byte = static_cast<unsigned char>(c);
      bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z' && byte != 'x') || (byte >= '0' && byte <= '9');
      if (kept) {
         result.push_back(c);
      } else {
         result.push_back('x');
         result.push_back(digits[byte >> 4]);
         result.push_back(digits[byte & 15]);
      }
   }
   return result;
}

uint32_t Relation::getHomePartition() const {
   uint32_t count = database.getPartitionCount();
   return count ? (relationId & slotMask) % count : 0;
}

void Relation::setup(CodeContainer& container, const norda::Relation& relation) {
   // Choosing the partition of a tuple by its key is not generated yet; such tables are refused rather than
   // kept in one partition that scans of the other partitions would miss.
   if (relation.partitionKey != ~uint32_t{0})
      throw RuntimeException(makeSqlstate("0A000"),
                             LocalizedString(modulePath, "Tables with a partition key are not supported by the code generator yet."));
   nameSuffix = makeIdentifierSafe(relation.name);
   partitionKeyColumn = relation.partitionKey == ~uint32_t{0} ? -1 : static_cast<int32_t>(relation.partitionKey);
   CodeGen codegen(container);
   getPartitionGenerator().setup(codegen, relation, nameSuffix);
   partitionSize = getPartitionGenerator().getRuntimeSize();
   columnTypes.clear();
   for (const Column& column : relation.attributes) columnTypes.push_back(column.type);
   keepsNullCounts = relation.tracksNullCounts();
   tableOid = relation.oid;
}

void Relation::generateFunctions(Transaction& transaction, const norda::Relation& relation, CodeContainer& container) {
   CodeGen codegen(container);
   getPartitionGenerator().generateFunctions(transaction, relation, codegen);
   // A generator used for its layout alone generates no functions and is never found.
   registerForTable();
   if (!isWritable(database)) return;
   generateInsert(codegen);
   generateBulkInsert(codegen);
   generateBulkInsertBegin(codegen);
   generateBulkInsertFinish(codegen);
   generateBulkInsertTeardown(codegen);
}

void Relation::registerForTable() {
   CodeDirectory& codes = directory();
   std::lock_guard lock(codes.mutex);
   codes.tables[{&database.getCatalog(), relationId}] = this;
   registered = true;
}

values::RawValue Relation::getDatabase(CodeGen& codegen) const {
   return {&codegen, codegen.getIRBuilder().constPtr(&database, "db")};
}

values::RawValue Relation::getPartition(CodeGen& codegen, values::RawValue db, std::optional<values::RawValue> partitionNumber) const {
   values::RawValue number = partitionNumber ? *partitionNumber : values::UInt32::constant(codegen, getHomePartition());
   values::RawValue slot = proxy::Database::CgetPartitionSlot::call(db, number, values::UInt32::constant(codegen, relationId & slotMask));
   return {&codegen, codegen.getIRBuilder().load(getPartitionGenerator().getRuntimeType().pointerTo(), slot.value, {}, "partition")};
}

void Relation::generateInsert(CodeGen& codegen) {
   values::RawValue db, tuple, transaction;
   const FunctionArgument parameters[] = {{databasePtr(), "db", &db}, {bytePtr, "tuple", &tuple}, {transactionPtr(), "transaction", &transaction}};
   FunctionHelper helper(codegen, "insertRelation_" + nameSuffix, ir::Type::Int64, parameters);
   const values::RawValue home = values::UInt32::constant(codegen, getHomePartition());
   const values::RawValue arguments[] = {getPartition(codegen, db, home), tuple, transaction, home};
   values::RawValue tupleId = getPartitionGenerator().insertPartitionVersioned.call(codegen, arguments);
   codegen.ret({&codegen, tupleId.value});
   insertFunction.finishFrom(helper);
}

void Relation::generateBulkInsert(CodeGen& codegen) {
   values::RawValue db, tuple, queryResources, transaction;
   const FunctionArgument parameters[] = {{databasePtr(), "db", &db},
                                          {bytePtr, "tuple", &tuple},
                                          {proxy::QueryResources::getType().pointerTo(), "queryResources", &queryResources},
                                          {transactionPtr(), "transaction", &transaction}};
   FunctionHelper helper(codegen, "bulkInsertRelation_" + nameSuffix, ir::Type::Int64, parameters);
   const values::RawValue home = values::UInt32::constant(codegen, getHomePartition());
   const values::RawValue arguments[] = {getPartition(codegen, db, home), queryResources, transaction, tuple};
   values::RawValue row = getPartitionGenerator().bulkInsert.call(codegen, arguments);
   values::RawValue tupleId = encodeTupleId(codegen, database.getPartitionBits(), home, row);
   codegen.ret({&codegen, tupleId.value});
   bulkInsertFunction.finishFrom(helper);
}

void Relation::generateBulkInsertBegin(CodeGen& codegen) {
   values::RawValue db, transaction;
   const FunctionArgument parameters[] = {{databasePtr(), "db", &db}, {transactionPtr(), "transaction", &transaction}};
   FunctionHelper helper(codegen, "bulkInsertBeginRelation_" + nameSuffix, ir::Type(), parameters);
   const values::RawValue arguments[] = {getPartition(codegen, db, std::nullopt), db, transaction};
   getPartitionGenerator().bulkInsertBegin.call(codegen, arguments);
   codegen.retVoid();
   bulkInsertBeginFunction.finishFrom(helper);
}

void Relation::generateBulkInsertFinish(CodeGen& codegen) {
   values::RawValue db;
   const FunctionArgument parameters[] = {{databasePtr(), "db", &db}};
   FunctionHelper helper(codegen, "bulkInsertFinishRelation_" + nameSuffix, ir::Type(), parameters);
   Partition& partition = getPartitionGenerator();
   const values::RawValue arguments[] = {getPartition(codegen, db, std::nullopt), partition.checkUniqueConstraints.getAddress(codegen)};
   partition.bulkInsertFinish.call(codegen, arguments);
   codegen.retVoid();
   bulkInsertFinishFunction.finishFrom(helper);
}

void Relation::generateBulkInsertTeardown(CodeGen& codegen) {
   values::RawValue db, transaction;
   const FunctionArgument parameters[] = {{databasePtr(), "db", &db}, {transactionPtr(), "transaction", &transaction}};
   FunctionHelper helper(codegen, "bulkInsertTeardownRelation_" + nameSuffix, ir::Type(), parameters);
   const values::RawValue arguments[] = {getPartition(codegen, db, std::nullopt), db, transaction};
   getPartitionGenerator().bulkInsertTeardown.call(codegen, arguments);
   codegen.retVoid();
   bulkInsertTeardownFunction.finishFrom(helper);
}

void Relation::fetchCompiledFunctions(CodeContainer&) {
   const Partition& partition = getPartitionGenerator();
   initPartitionEntry = InitEntry(Lambda(partition.initPartition.resolve()));
   destroyPartitionEntry = DestroyEntry(Lambda(partition.destroyPartition.resolve()));
   readEntry = getReadAddress();
   writeEntry = getWriteAddress();
   dropEntry = getDropAddress();
}

void*& Relation::slotOf(uint32_t partition) const {
   return *reinterpret_cast<void**>(database.getPartitionSlot(partition, relationId & slotMask));
}

void Relation::initPartitionData() {
   uint32_t home = getHomePartition();
   void* memory = RuntimeFunctions::allocOnNode(home, partitionSize);
   try {
      initPartitionEntry(memory, home, &database.getObjectStore(), home);
   } catch (...) {
      RuntimeFunctions::freeOnNode(home, memory, partitionSize);
      throw;
   }
   slotOf(home) = memory;
}

void Relation::forEachPartition(const void* function) const {
   void* object = slotOf(getHomePartition());
   if (object) reinterpret_cast<void (*)(void*)>(const_cast<void*>(function))(object);
}

void Relation::readPartitionData() {
   forEachPartition(readEntry);
}

void Relation::writePartitionData() {
   forEachPartition(writeEntry);
}

void Relation::dropPartitionData() {
   forEachPartition(dropEntry);
}

void Relation::destroyPartitionData() {
   uint32_t home = getHomePartition();
   void*& slot = slotOf(home);
   if (!slot) return;
   destroyPartitionEntry(slot);
   RuntimeFunctions::freeOnNode(home, slot, partitionSize);
   slot = nullptr;
}

void Relation::migratePartitions(SchemaChangeInfo& change) {
   if (change.kind == SchemaChangeInfo::ColumnsChanged && partitionKeyColumn >= 0)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "ALTER TABLE is not supported on a table with a partition key."));
   uint32_t home = getHomePartition();
   void*& slot = slotOf(home);
   if (!slot) return;
   void* previous = slot;
   void* fresh = RuntimeFunctions::allocOnNode(home, partitionSize);
   try {
      initPartitionEntry(fresh, home, &database.getObjectStore(), home);
   } catch (...) {
      RuntimeFunctions::freeOnNode(home, fresh, partitionSize);
      throw;
   }
   // A failed migration leaves the previous object as it was. A copy leaves it so until the copy is
   // installed; a handover is undone when the record cannot be written.
   bool copies = change.kind == SchemaChangeInfo::ColumnsChanged;
   try {
      getPartitionGenerator().alterTable(previous, fresh, change);
      if (change.beforeInstall) {
         try {
            change.beforeInstall();
         } catch (...) {
            if (!copies) getPartitionGenerator().undoHandover(previous, fresh, change);
            throw;
         }
      }
   } catch (...) {
      destroyPartitionEntry(fresh);
      RuntimeFunctions::freeOnNode(home, fresh, partitionSize);
      throw;
   }
   // The previous object now holds what this code's destroy releases.
   destroyPartitionEntry(previous);
   RuntimeFunctions::freeOnNode(home, previous, change.previousPartition->getRuntimeSize());
   slot = fresh;
}

}
