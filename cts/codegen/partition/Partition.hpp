// The code generator of a table's partitions, common to the storage layouts: the set-up from the catalog,
// the naming and fixed order of the generated partition functions, "initPartition_", the index-maintenance
// functions, the versioned insert and the bulk-insert defaults. What depends on how tuples are stored is
// left to the layouts.
#pragma once

#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/partition/IndexLogic.hpp"
#include "cts/codegen/partition/TupleLayout.hpp"
#include "infra/util/Setting.hpp"
#include "ir/Type.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace norda {
class Database;
class Relation;
class Transaction;
}

namespace norda::codegen {

class ScanAccess;
class ScanConsumer;
class TupleAccess;
struct ScanFilterProbe;
struct ScanRestrictionEntry;
struct SchemaChangeInfo;

extern Setting<bool> logConstraintCheck; // log_constraint_check
extern Setting<bool> reuseTidsOnInsert; // reuse_tids_on_insert

class Partition {
   public:
   Partition(const Partition&) = delete;
   Partition& operator=(const Partition&) = delete;
   virtual ~Partition();

   // Lays out the tuples and the storage description of the catalog relation; `name` is its identifier-safe
   // name, the suffix of every generated function. Once, before any generation.
   void setup(CodeGen& codegen, const norda::Relation& relation, std::string name);
   // Generates the partition functions in their fixed order; a read-only database gets only those that
   // initialise and destroy partitions.
   void generateFunctions(Transaction& transaction, const norda::Relation& relation, CodeGen& codegen);

   const TupleLayout& getTupleLayout() const noexcept { return tupleLayout; }
   // The IR type of the run-time partition object and its size in bytes.
   virtual ir::Type getRuntimeType() const = 0;
   virtual uint64_t getRuntimeSize() const = 0;
   Database& getDatabase() const noexcept { return database; }

   // The table's indexes by index number: the primary key's first, then the secondary ones in catalog order.
   const std::vector<std::unique_ptr<IndexLogic>>& getIndexes() const noexcept { return indexes; }
   // A pointer to the structure of index i inside the run-time partition, where the description's index
   // entry places it (both layouts' descriptions keep the entries alike).
   values::RawValue getIndexPtr(CodeGen& codegen, values::RawValue partition, uint32_t index) const;
   // With conflict set, the 1-bit answer whether the tuple at the row keeps a new equal key out for the
   // commit info, first and second (when given) receiving the newest version's stamp and the commit info's
   // visibility, which the unique error tells apart; otherwise
   // whether the commit info sees the tuple live.
   virtual values::RawValue generateCheckTupleVisibility(CodeGen& codegen, values::RawValue partition, values::RawValue row,
                                                         values::RawValue commitInfo, bool conflict, values::RawValue* first,
                                                         values::RawValue* second) const = 0;

   // The row an index or a sample delivered, as the commit info sees it: the scan access's requested columns,
   // read through the returned access; a row the commit info does not see branches to skip. By default the
   // visibility test, then the row's stored columns.
   virtual TupleAccess generateVisibleTupleAccess(CodeGen& codegen, values::RawValue partition, ScanAccess& scan, values::RawValue row,
                                                  values::RawValue commitInfo, ir::BlockId skip);
   // Gives a tuple access without tuple struct what the layout needs to reach the row's columns.
   virtual void materializeTupleValues(TupleAccess& access) = 0;
   // The emitted null flag (1-bit) of a column of the accessed tuple, and a pointer to its stored value.
   virtual values::RawValue loadIsNull(CodeGen& codegen, TupleAccess& access, uint32_t column) = 0;
   virtual values::RawValue getValuePtr(CodeGen& codegen, TupleAccess& access, uint32_t column) = 0;
   // The column's value loaded through getValuePtr, with its null flag when it is nullable.
   virtual SqlValue loadValue(CodeGen& codegen, TupleAccess& access, uint32_t column);
   // The emitted loads of the listed columns of the partition's row, in list order.
   virtual std::vector<SqlValue> generateRetrieveAttributes(CodeGen& codegen, values::RawValue partition,
                                                            std::span<const uint32_t> columns, values::RawValue row) = 0;
   SqlValue generateLoadAttribute(CodeGen& codegen, values::RawValue partition, values::RawValue row, uint32_t column);
   // The rows [begin, end) of a sequential scan: all of the partition's, clamped to the optional bounds; the
   // 1-bit result tells whether the range is not empty.
   values::RawValue generateScanRange(CodeGen& codegen, values::RawValue partition, values::RawValue& begin, values::RawValue& end,
                                      std::optional<values::RawValue> lower, std::optional<values::RawValue> upper) const;
   // Advances the row; the 1-bit result tells whether it has not reached the end.
   values::RawValue generateNextTid(CodeGen& codegen, values::RawValue& row, values::RawValue end) const;

   // The sequential scan of the rows [first, end) of the partition: the qualifying rows visible under the
   // commit info go to the consumer, whose code runs for each; the scan access gets the column pointers of
   // the scanned rows. The consumer may leave through the done block, by default the end of the scan. Filter
   // probes are tested by layouts that store blocks; the others are handed none.
   virtual void generateTableScan(CodeGen& codegen, ScanAccess& scan, std::span<const ScanRestrictionEntry> restrictions,
                                  std::span<const ScanFilterProbe> probes, ScanConsumer& consumer, values::RawValue context, values::RawValue partition,
                                  values::RawValue first, values::RawValue end, ir::BlockId doneBlock, values::RawValue commitInfo,
                                  values::RawValue queryResources, values::RawValue queryState, values::RawValue threadState) = 0;
   // "migrateIndexes_" (previous partition object, new partition object) into migrate: moves the index
   // structures of the previous code's partition object into this code's, the change's kind says which of
   // them correspond, and fills the others from the rows, refusing a key that a filled unique index holds
   // twice with 23505. "restoreIndexes_" into restore moves the structures back, for a handover undone.
   void generateMigrateIndexes(CodeGen& codegen, GeneratedFunction& migrate, GeneratedFunction& restore,
                               const SchemaChangeInfo& change);
   // Emits the exchange of the size bytes (whole 64-bit words) at the two pointers.
   static void emitSwap(CodeGen& codegen, values::RawValue a, values::RawValue b, uint64_t size);
   // Run at execution time by the table's migration: fills fresh, a partition object that this code has just
   // initialised, with the contents of previous, the object of the previous code, after the change. Afterwards
   // previous holds what this code's destroyPartition_ releases; on an error it holds the table's tuples still.
   // A layout without a migration refuses with 0A000 and changes nothing.
   virtual void alterTable(void* previous, void* fresh, SchemaChangeInfo& change) const;
   // Gives previous back what a successful alterTable of a kind other than 4 handed over to fresh, its
   // rows and index structures; fresh then holds what this code's destroyPartition_ releases.
   virtual void undoHandover(void* previous, void* fresh, SchemaChangeInfo& change) const;

   GeneratedFunction initPartition;
   GeneratedFunction destroyPartition;
   GeneratedFunction insertPartitionVersioned;
   GeneratedFunction removePartitionVersioned;
   GeneratedFunction undoRemoveVersioned;
   GeneratedFunction bulkInsertBegin;
   GeneratedFunction bulkInsert;
   GeneratedFunction bulkInsertFinish;
   GeneratedFunction bulkInsertTeardown;
   GeneratedFunction undoBlock;
   GeneratedFunction addToIndexes;
   GeneratedFunction removeFromIndexes;
   GeneratedFunction checkUniqueConstraints;

   protected:
   // The partitions of the table with the given id in the database.
   Partition(Database& database, uint32_t relationId);

   // For each of count columns of a changed table, its position among the previousCount columns before the
   // change, or -1 for an added column; dropped holds the positions of the dropped columns, ascending.
   static std::vector<int64_t> previousColumnPositions(uint32_t previousCount, uint32_t count, const std::vector<uint32_t>& dropped);

   // The bytes of index i's structure inside the run-time partition; 0 for none.
   uint64_t getIndexStructureSize(uint32_t index) const;
   // Emits the call of the generated function visit (partition, row) for every live row of the partition.
   virtual void generateVisitLiveRows(CodeGen& codegen, values::RawValue partition, const GeneratedFunction& visit) const = 0;
   // Whether the layout keeps index structures; the indexes of a layout that does not are refused unless
   // they need no upkeep.
   virtual bool keepsIndexStructures() const { return false; }
   virtual void buildLayoutDescription(const norda::Relation& relation) = 0;
   // The emitted load of the run-time object's tuple count.
   virtual values::RawValue loadSize(CodeGen& codegen, values::RawValue partition) const = 0;
   // The emitted address of the run-time object's set of deleted rows (a MatchCollector pointer, null while no row
   // is deleted).
   virtual values::RawValue getDeletedPtr(CodeGen& codegen, values::RawValue partition) const = 0;
   // A constant pointer to the description bytes, typed by the layout.
   virtual values::RawValue getDescriptionPtr(CodeGen& codegen) const = 0;
   // The layout's run-time init (partition, partition number, object store, memory node, description, index
   // information, add and remove callbacks) and destroy (partition) in the module.
   virtual ir::IRFunction getInitFunction(CodeGen& codegen) const = 0;
   virtual ir::IRFunction getDestroyFunction(CodeGen& codegen) const = 0;
   // The layout's run-time prepareInsert (row) and insertUnversioned (row, tuple, version) in the module.
   virtual ir::IRFunction getPrepareInsertFunction(CodeGen& codegen) const = 0;
   virtual ir::IRFunction getInsertUnversionedFunction(CodeGen& codegen) const = 0;

   virtual void generateInitPartition(CodeGen& codegen);
   // "destroyPartition_" (partition): the layout's run-time destroy.
   virtual void generateDestroyPartition(CodeGen& codegen);
   virtual void generateAddToIndexes(CodeGen& codegen);
   virtual void generateRemoveFromIndexes(CodeGen& codegen);
   virtual void generateCheckUniqueConstraints(CodeGen& codegen);
   virtual void generateInsertVersioned(Transaction& transaction, const norda::Relation& relation, CodeGen& codegen);
   virtual void generateBulkInsertBegin(CodeGen& codegen);
   // Inside "bulkInsert_": the layout's bulk insert of one tuple, the tuple id as result.
   virtual values::RawValue generateBulkInsertCall(CodeGen& codegen, values::RawValue partition, values::RawValue tuple,
                                                   values::RawValue queryResources);
   virtual void generateBulkInsertFinish(CodeGen& codegen);
   virtual void generateBulkInsertTeardown(CodeGen& codegen);
   virtual void generateUndoBlock(CodeGen& codegen);
   virtual void generateRemoveVersioned(const norda::Relation& relation, CodeGen& codegen);
   // Inside "removePartitionVersioned_": the layout's versioned delete of the row; when nullOutput (int8*) is not
   // null at run time, it receives the row's null bytes.
   virtual void generateRemoveVersionedCall(CodeGen& codegen, values::RawValue partition, values::RawValue tupleId,
                                            values::RawValue row, values::RawValue transaction, values::RawValue nullOutput) = 0;
   // "undoRemoveVersioned_" (partition, row): takes back the row's newest delete version.
   virtual void generateUndoRemoveVersioned(CodeGen& codegen) = 0;

   // Through the column pointers of a scan access: the 1-bit null flag of the column in the access's row,
   // read from the null-bitmap array that is the last entry, and the address of the column's value.
   values::RawValue loadIsNullFromColumnPointers(CodeGen& codegen, const TupleAccess& access, uint32_t column) const;
   values::RawValue getValuePtrFromColumnPointers(CodeGen& codegen, const TupleAccess& access, uint32_t column) const;

   // The emitted loads of the transaction id and the visibility of a norda::CommitInfo.
   static std::pair<values::RawValue, values::RawValue> loadCommitInfo(CodeGen& codegen, values::RawValue commitInfo);
   // The row of a new tuple: the partition's size, or with reuse_tids_on_insert the first deleted row where there is one.
   values::RawValue emitNextTid(CodeGen& codegen, values::RawValue partition) const;
   // The parameter type "partition" of every generated function.
   ir::Type getPartitionPointerType() const { return getRuntimeType().pointerTo(); }
   const std::string& getName() const noexcept { return tupleLayout.name; }

   Database& database;
   const uint32_t relationId;
   uint32_t partitionKeyColumn = ~uint32_t{0};
   TupleLayout tupleLayout;
   std::vector<uint8_t> description;

   // The unique checks of an inserted tuple's values on the insert path: a key with a NULL never conflicts.
   void emitUniqueChecks(CodeGen& codegen, values::RawValue partition, values::RawValue commitInfo, std::span<const SqlValue> tuple);
   // Raises the unique violation when an entry of the unique index equal to the key is in conflict; goes on
   // in done otherwise.
   void emitDuplicateProbe(CodeGen& codegen, values::RawValue partition, values::RawValue commitInfo, IndexLogic& index,
                           std::span<const SqlValue> key, ir::BlockId done);

   // Raises the foreign-key violation when a validated foreign key's values (none NULL, or any NULL for a
   // full key) have no visible row in the referenced table's primary key; each key is latched while its code
   // is emitted. Keys that cannot be looked up are refused with 0A000.
   void emitForeignKeyChecks(Transaction& transaction, const norda::Relation& relation, CodeGen& codegen, values::RawValue commitInfo,
                             std::span<const SqlValue> tuple);

   std::vector<std::unique_ptr<IndexLogic>> indexes;

   private:
   // What a broken key names and shows: the description ConstraintViolation reads and the key columns' types.
   struct KeyText {
      std::string names;
      std::vector<Type> types;
   };
   // By index number.
   std::vector<KeyText> uniqueKeyTexts;

   // Raises 23505 for the unique index with the key and the conflicting version's stamps.
   void emitUniqueViolation(CodeGen& codegen, const IndexLogic& index, std::span<const SqlValue> key, values::RawValue first,
                            values::RawValue second);
   // The arguments of a ConstraintViolation entry after the stamps: names, types, the key's values in their slots and
   // whether the detail shows them (when the key is given).
   static std::vector<values::RawValue> emitKeyArguments(CodeGen& codegen, const KeyText& text, std::span<const SqlValue> key);
   void createIndexes(CodeGen& codegen, const norda::Relation& relation);
   // "fillIndexes_" (partition, row) into result: enters the row into the indexes from first on.
   void generateFillIndexes(CodeGen& codegen, GeneratedFunction& result, uint32_t first);
   // "checkRepeatedKeys_" (partition, row) into result: raises 23505 when one of the unique indexes, filled
   // with every row, holds the row's key under another row too.
   void generateRepeatedKeyCheck(CodeGen& codegen, GeneratedFunction& result, std::span<const IndexLogic* const> unique);
   void generateBulkInsert(Transaction& transaction, const norda::Relation& relation, CodeGen& codegen);
   // A function that raises "This table does not support INSERT BULK." and returns.
   void generateUnsupported(CodeGen& codegen, GeneratedFunction& member, const char* prefix,
                            std::span<const FunctionArgument> parameters);
};

}
