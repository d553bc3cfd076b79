// The table functions of a stored table and the life cycle of its run-time partition objects.
#include "cts/codegen/relation/Relation.hpp"

#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "cts/codegen/proxy/DataPartitionProxy.hpp"
#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/proxy/TransactionVersionProxy.hpp"
#include "cts/codegen/partition/Partition.hpp"
#include "cts/codegen/partition/PartitionChoice.hpp"
#include "cts/codegen/partition/ScanRestrictionEntry.hpp"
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
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <map>
#include <mutex>

namespace norda::codegen {

namespace {

// Generates a table's insert and bulk-insert functions, which choose a partition and pass the
// tuple on to the partition generator's functions, and manages the run-time partition objects in
// the database's slots. setup comes first, since it fixes the name suffix, the key column and the
// object size. generateFunctions then emits the code and enters the generator in a process-wide
// directory guarded by a mutex. Once the code is compiled, fetchCompiledFunctions resolves the
// entries through which the partition objects are created, read, written, dropped, migrated and
// destroyed.
constexpr const char* modulePath = "norda/cts/codegen/relation/Relation";
// Keeps the low 30 bits of a relation id, both for the slot index and for the home partition: id
// 0x40000005 uses slot 5.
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
   // The pointers are not owned; a generator takes its own entry out when it is destroyed.
   std::map<std::pair<const DatabaseCatalog*, uint32_t>, Relation*> tables;
};

CodeDirectory& directory() {
   static CodeDirectory instance;
   return instance;
}

}

Relation::~Relation() {
   // A generator that was never registered has no entry and needs no lock.
   if (!registered) return;
   CodeDirectory& codes = directory();
   std::lock_guard lock(codes.mutex);
   auto entry = codes.tables.find({&database.getCatalog(), relationId});
   // Another generator may have registered for the same table since and replaced the entry; that
   // one has to stay.
   if (entry != codes.tables.end() && entry->second == this) codes.tables.erase(entry);
}

Relation* Relation::find(const DatabaseCatalog& catalog, uint32_t id) {
   CodeDirectory& codes = directory();
   // The lock covers the lookup, not the lifetime of the generator that is returned.
   std::lock_guard lock(codes.mutex);
   auto entry = codes.tables.find({&catalog, id});
   return entry == codes.tables.end() ? nullptr : entry->second;
}

std::string Relation::makeIdentifierSafe(std::string_view name) {
   static constexpr char digits[] = "0123456789ABCDEF";
   std::string result;
   for (char c : name) {
      // Unsigned, so that bytes from 0x80 up give digit indexes between 0 and 15 instead of
      // negative ones.
      auto byte = static_cast<unsigned char>(c);
      // "x" introduces an escape and is therefore escaped itself, which keeps different names
      // different: "a_x" becomes "ax5Fx78".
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
   // Without partitions the modulo would divide by zero, so the result is 0. Id 10 in a database
   // of 4 partitions gives 2.
   return count ? (relationId & slotMask) % count : 0;
}

void Relation::setup(CodeContainer& container, const norda::Relation& relation) {
   nameSuffix = makeIdentifierSafe(relation.name);
   // All bits set marks a table without a partition key; it becomes -1, which hasPartitionKey
   // tests for.
   partitionKeyColumn = relation.partitionKey == ~uint32_t{0} ? -1 : static_cast<int32_t>(relation.partitionKey);
   partitionKeyType = partitionKeyColumn >= 0 ? relation.attributes[relation.partitionKey].type : Type{};
   CodeGen codegen(container);
   getPartitionGenerator().setup(codegen, relation, nameSuffix);
   // Read after the partition generator's setup. newPartitionObject allocates this many bytes, and
   // the same size is given back when such an object is freed.
   partitionSize = getPartitionGenerator().getRuntimeSize();
   // A repeated setup replaces the types instead of appending to them.
   columnTypes.clear();
   for (const Column& column : relation.attributes) columnTypes.push_back(column.type);
   keepsNullCounts = relation.tracksNullCounts();
   tableOid = relation.oid;
}

std::vector<uint32_t> Relation::getPartitionNumbers() const {
   uint32_t count = database.getPartitionCount();
   // An empty list turns the loops over the run-time objects into no-ops.
   if (!count) return {};
   if (!hasPartitionKey()) return {getHomePartition()};
   std::vector<uint32_t> numbers(count);
   for (uint32_t n = 0; n < count; ++n) numbers[n] = n;
   return numbers;
}

// Inserted tuples and scan restrictions both get their partition here, so a row is looked for in
// the partition it was put in.
values::RawValue Relation::emitPartitionOfKey(CodeGen& codegen, const SqlValue& key) const {
   return codegen::emitPartitionOfKey(codegen, key, database.getPartitionCount());
}

values::RawValue Relation::emitPartitionOfTuple(CodeGen& codegen, values::RawValue tuple) const {
   if (!hasPartitionKey()) return values::UInt32::constant(codegen, getHomePartition());
   std::vector<Type> types;
   for (const auto& column : getPartitionGenerator().getTupleLayout().columns) types.push_back(column.type);
   // The compact layout is rebuilt from the column types in tuple order, and every column is
   // loaded although only the key is used afterwards.
   std::vector<SqlValue> values = CompactStorageLayout(types).load(codegen, tuple.value);
   return emitPartitionOfKey(codegen, values[static_cast<uint32_t>(partitionKeyColumn)]);
}

std::optional<values::RawValue> Relation::getPartitionNumber(CodeGen& codegen, std::span<const ScanRestrictionEntry> restrictions) const {
   if (!hasPartitionKey()) return values::UInt32::constant(codegen, getHomePartition());
   for (const ScanRestrictionEntry& entry : restrictions) {
      if (entry.attribute != static_cast<uint32_t>(partitionKeyColumn)) continue;
      // Only equality and "is" name a single value that can be hashed; other modes on the key are
      // passed over and a later entry may still pin it.
      if (entry.mode != ScanRestrictionEntry::Equal && entry.mode != ScanRestrictionEntry::Is) continue;
      // The first such restriction decides; one that may not pin the stored value leaves every partition scanned.
      if (!pinsPartition(entry.value.type, entry.collation)) return std::nullopt;
      SqlValue key = entry.value;
      // After pinsPartition the two types differ at most in nullability; the key takes the
      // column's type, as a stored tuple's key has it when hashed.
      key.type = partitionKeyType;
      return emitPartitionOfKey(codegen, key);
   }
   return std::nullopt;
}

bool Relation::pinsPartition(const Type& valueType, const Collator* collation) const {
   // Nullability is stripped from both sides, so a value that cannot be NULL still pins a nullable
   // key column.
   return hasPartitionKey() && !collation && valueType.withNullable(false) == partitionKeyType.withNullable(false) &&
          !arrayrules::hasLooselyEqualValues(partitionKeyType);
}

void Relation::emitPartitionLoop(CodeGen& codegen, const std::function<void(values::RawValue partitionNo, ir::BlockId loopDone)>& body) const {
   codegen::emitPartitionLoop(codegen, database.getPartitionCount(), body);
}

void Relation::generateFunctions(Transaction& transaction, const norda::Relation& relation, CodeContainer& container) {
   CodeGen codegen(container);
   // The partition functions come first because the table functions emit calls to them.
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
   // Assignment, not insertion: the latest generator registered for a table wins over an earlier
   // one.
   codes.tables[{&database.getCatalog(), relationId}] = this;
   registered = true;
}

values::RawValue Relation::getDatabase(CodeGen& codegen) const {
   // The database's address is embedded as a constant, so the generated code is bound to this
   // object and must not outlive it.
   return {&codegen, codegen.getIRBuilder().constPtr(&database, "db")};
}

values::RawValue Relation::getPartition(CodeGen& codegen, values::RawValue db, std::optional<values::RawValue> partitionNumber) const {
   values::RawValue number = partitionNumber ? *partitionNumber : values::UInt32::constant(codegen, getHomePartition());
   // The slot is read when the generated code runs, not when it is generated, so the code uses
   // whichever partition object is installed at that moment.
   values::RawValue slot = proxy::Database::CgetPartitionSlot::call(db, number, values::UInt32::constant(codegen, relationId & slotMask));
   return {&codegen, codegen.getIRBuilder().load(getPartitionGenerator().getRuntimeType().pointerTo(), slot.value, {}, "partition")};
}

void Relation::generateInsert(CodeGen& codegen) {
   values::RawValue db, tuple, transaction;
   const FunctionArgument parameters[] = {{databasePtr(), "db", &db}, {bytePtr, "tuple", &tuple}, {transactionPtr(), "transaction", &transaction}};
   FunctionHelper helper(codegen, "insertRelation_" + nameSuffix, ir::Type::Int64, parameters);
   const values::RawValue number = emitPartitionOfTuple(codegen, tuple);
   // The same number selects the partition object and is passed along as the last argument, so the
   // two always agree.
   const values::RawValue arguments[] = {getPartition(codegen, db, number), tuple, transaction, number};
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
   // Bulk loading fills the blocks of one partition; rows spread by their key are inserted one by one.
   if (hasPartitionKey()) {
      proxy::RuntimeException::CthrowBulkInsertNotSupported::call(codegen);
      // The function returns a 64-bit value, so this path also ends in a return, although the call
      // before it raises the error.
      codegen.ret(values::Int64::constant(codegen, 0));
      bulkInsertFunction.finishFrom(helper);
      return;
   }
   const values::RawValue home = values::UInt32::constant(codegen, getHomePartition());
   const values::RawValue arguments[] = {getPartition(codegen, db, home), queryResources, transaction, tuple};
   values::RawValue row = getPartitionGenerator().bulkInsert.call(codegen, arguments);
   // The partition's function yields a row within that partition; combining it with the partition
   // number makes a tuple id for the whole table.
   values::RawValue tupleId = encodeTupleId(codegen, database.getPartitionBits(), home, row);
   codegen.ret({&codegen, tupleId.value});
   bulkInsertFunction.finishFrom(helper);
}

void Relation::generateBulkInsertBegin(CodeGen& codegen) {
   values::RawValue db, transaction;
   const FunctionArgument parameters[] = {{databasePtr(), "db", &db}, {transactionPtr(), "transaction", &transaction}};
   FunctionHelper helper(codegen, "bulkInsertBeginRelation_" + nameSuffix, ir::Type(), parameters);
   if (hasPartitionKey()) {
      proxy::RuntimeException::CthrowBulkInsertNotSupported::call(codegen);
   } else {
      // No partition number means the home partition, the same one that generateBulkInsert fills.
      const values::RawValue arguments[] = {getPartition(codegen, db, std::nullopt), db, transaction};
      getPartitionGenerator().bulkInsertBegin.call(codegen, arguments);
   }
   codegen.retVoid();
   bulkInsertBeginFunction.finishFrom(helper);
}

void Relation::generateBulkInsertFinish(CodeGen& codegen) {
   values::RawValue db;
   const FunctionArgument parameters[] = {{databasePtr(), "db", &db}};
   FunctionHelper helper(codegen, "bulkInsertFinishRelation_" + nameSuffix, ir::Type(), parameters);
   Partition& partition = getPartitionGenerator();
   if (hasPartitionKey()) {
      proxy::RuntimeException::CthrowBulkInsertNotSupported::call(codegen);
   } else {
      // The unique check is handed over as a function address, not called here.
      const values::RawValue arguments[] = {getPartition(codegen, db, std::nullopt), partition.checkUniqueConstraints.getAddress(codegen)};
      partition.bulkInsertFinish.call(codegen, arguments);
   }
   codegen.retVoid();
   bulkInsertFinishFunction.finishFrom(helper);
}

void Relation::generateBulkInsertTeardown(CodeGen& codegen) {
   values::RawValue db, transaction;
   const FunctionArgument parameters[] = {{databasePtr(), "db", &db}, {transactionPtr(), "transaction", &transaction}};
   FunctionHelper helper(codegen, "bulkInsertTeardownRelation_" + nameSuffix, ir::Type(), parameters);
   // Nothing was begun on a table with a partition key: a statement that failed on that can still end.
   if (!hasPartitionKey()) {
      const values::RawValue arguments[] = {getPartition(codegen, db, std::nullopt), db, transaction};
      getPartitionGenerator().bulkInsertTeardown.call(codegen, arguments);
   }
   codegen.retVoid();
   bulkInsertTeardownFunction.finishFrom(helper);
}

// Has to run after compilation and before any partition object is created or used, since those
// operations call through the entries stored here.
void Relation::fetchCompiledFunctions(CodeContainer&) {
   const Partition& partition = getPartitionGenerator();
   initPartitionEntry = InitEntry(Lambda(partition.initPartition.resolve()));
   destroyPartitionEntry = DestroyEntry(Lambda(partition.destroyPartition.resolve()));
   readEntry = getReadAddress();
   writeEntry = getWriteAddress();
   dropEntry = getDropAddress();
}

void*& Relation::slotOf(uint32_t partition) const {
   // Returns a reference into the database's table, so callers can install or clear an object in
   // place. The masked id is the same as in getPartition, which makes generated and run-time code
   // meet in one slot.
   return *reinterpret_cast<void**>(database.getPartitionSlot(partition, relationId & slotMask));
}

void* Relation::newPartitionObject(uint32_t partition) const {
   void* memory = RuntimeFunctions::allocOnNode(partition, partitionSize);
   try {
      initPartitionEntry(memory, partition, &database.getObjectStore(), partition);
   } catch (...) {
      // The memory is freed without calling destroy, because the object never finished its
      // initialisation.
      RuntimeFunctions::freeOnNode(partition, memory, partitionSize);
      throw;
   }
   return memory;
}

void Relation::initPartitionData() {
   // The partitions handled before a failure keep their new objects.
   for (uint32_t n : getPartitionNumbers()) slotOf(n) = newPartitionObject(n);
}

void Relation::forEachPartition(const void* function) const {
   // Partitions with an empty slot are skipped. The function arrives as an untyped address and
   // must take one object pointer and return nothing.
   for (uint32_t n : getPartitionNumbers())
      if (void* object = slotOf(n)) reinterpret_cast<void (*)(void*)>(const_cast<void*>(function))(object);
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
   for (uint32_t n : getPartitionNumbers()) {
      void*& slot = slotOf(n);
      if (!slot) continue;
      // Destroy releases what the object holds, then its memory goes back to the node it came
      // from. Clearing the slot afterwards makes a second call harmless and lets forEachPartition
      // skip it.
      destroyPartitionEntry(slot);
      RuntimeFunctions::freeOnNode(n, slot, partitionSize);
      slot = nullptr;
   }
}

void Relation::migratePartitions(SchemaChangeInfo& change) {
   // Checked before any object is created or moved, so the refusal leaves the table untouched.
   if (change.kind == SchemaChangeInfo::ColumnsChanged && partitionKeyColumn >= 0)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "ALTER TABLE is not supported on a table with a partition key."));
   // A copy leaves the previous object as it was; a handover moves its rows and is given back on a failure.
   const bool copies = change.kind == SchemaChangeInfo::ColumnsChanged;
   struct Migrated {
      uint32_t number;
      void* previous;
      void* fresh;
      bool handedOver;
   };
   std::vector<Migrated> migrated;
   // Until every partition migrated and the change's record is written, the previous objects stay installed;
   // a failure gives the migrated partitions their rows back and frees the new objects.
   auto rollBack = [&] {
      // Undone in reverse order of migration. Rows must return to the previous object before the
      // fresh one is destroyed.
      for (auto it = migrated.rbegin(); it != migrated.rend(); ++it) {
         if (it->handedOver && !copies) getPartitionGenerator().undoHandover(it->previous, it->fresh, change);
         destroyPartitionEntry(it->fresh);
         RuntimeFunctions::freeOnNode(it->number, it->fresh, partitionSize);
      }
   };
   const std::vector<uint32_t> numbers = getPartitionNumbers();
   // Room for every partition first: recording a fresh object cannot fail and leave it unfreed.
   migrated.reserve(numbers.size());
   // If alterTable throws for the third of three partitions, all three fresh objects are destroyed
   // and freed, but undoHandover runs only for the first two, and only when the change is not a
   // copy.
   try {
      for (uint32_t n : numbers) {
         void* previous = slotOf(n);
         // A partition without an object has nothing to migrate and its slot stays empty.
         if (!previous) continue;
         void* fresh = newPartitionObject(n);
         // Recorded before alterTable runs, so that a failure inside it still frees the fresh
         // object; the flag stays false until the rows have really been handed over.
         migrated.push_back({n, previous, fresh, false});
         getPartitionGenerator().alterTable(previous, fresh, change);
         migrated.back().handedOver = true;
      }
      // The last step that can still be rolled back: an exception here restores every partition,
      // whereas after it the previous objects are destroyed.
      if (change.beforeInstall) change.beforeInstall();
   } catch (...) {
      rollBack();
      throw;
   }
   for (const Migrated& partition : migrated) {
      // The previous object now holds what this code's destroy releases.
      destroyPartitionEntry(partition.previous);
      // The old object was allocated with the previous layout's size, which can differ from
      // partitionSize, so that size is the one to free.
      RuntimeFunctions::freeOnNode(partition.number, partition.previous, change.previousPartition->getRuntimeSize());
      slotOf(partition.number) = partition.fresh;
   }
}

}
