// The table-level code generator of one stored table: it drives the partition generator of the table's
// layout, generates the table functions that choose a tuple's partition and call the partition functions,
// and creates, persists and destroys the table's run-time partition objects through the compiled code.
#pragma once

#include "cts/codegen/builder/FunctionHelper.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include "rts/types/Type.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norda {
struct Collator;
class Database;
class DatabaseCatalog;
class PartitionObjectStore;
class Relation;
class Transaction;
}

namespace norda::codegen {

class CodeContainer;
class Partition;
struct ScanRestrictionEntry;
struct SchemaChangeInfo;
struct SqlValue;

class Relation {
   public:
   Relation(const Relation&) = delete;
   Relation& operator=(const Relation&) = delete;
   virtual ~Relation();

   // The block size of the layout; 0 for the column layout.
   virtual uint32_t getBlockSize() const = 0;
   virtual Partition& getPartitionGenerator() = 0;
   virtual const Partition& getPartitionGenerator() const = 0;

   // Names the table's functions and sets up its partition generator.
   void setup(CodeContainer& container, const norda::Relation& relation);
   // The code of the table of the catalog and id whose functions were generated, or null; a generator is
   // found from its generateFunctions until it is destroyed.
   static Relation* find(const DatabaseCatalog& catalog, uint32_t relationId);
   // The partition functions, then the table functions (none for a read-only database); from then on the
   // generator is found by its database's catalog and the table id.
   void generateFunctions(Transaction& transaction, const norda::Relation& relation, CodeContainer& container);
   // Makes this the generator found for its table again, as generateFunctions did: for the code of a table
   // that stays when its replacement fails.
   void registerForTable();
   // Takes the compiled partition entries after the container was compiled.
   void fetchCompiledFunctions(CodeContainer& container);

   // The run-time partition objects of the table, in the database's partition slots.
   void initPartitionData();
   void readPartitionData();
   void writePartitionData();
   void dropPartitionData();
   void destroyPartitionData();
   // After a change of the table, with this the relation of the new code and the change naming the partition
   // generator of the previous code and the compiled "migrateIndexes_": replaces each partition object by one
   // of the new code that holds the table's contents. The objects are replaced only once every partition
   // migrated: when one fails, the partitions migrated before it get their rows back and every partition keeps
   // its previous object. 0A000 for a change of columns of a table with a partition key.
   // The change's beforeInstall runs at the migration's point of no return (see SchemaChangeInfo).
   void migratePartitions(SchemaChangeInfo& change);

   // The partitions that hold objects of the table: the home partition without a partition key, else every
   // partition of the database in ascending order (none for a database without partitions).
   std::vector<uint32_t> getPartitionNumbers() const;
   bool hasPartitionKey() const noexcept { return partitionKeyColumn >= 0; }
   // The column of the partition key, -1 without one.
   int32_t getPartitionKeyColumn() const noexcept { return partitionKeyColumn; }
   // The emitted 32-bit partition of a tuple whose partition key has the value (of the key column's type):
   // the value's hash (byte-wise, default method) truncated to 32 bits, unsigned modulo the partition count.
   values::RawValue emitPartitionOfKey(CodeGen& codegen, const SqlValue& key) const;
   // The partition that "=" or "is" restrictions on the partition key pin the scanned rows to, the home
   // partition without a key; none when every partition must be scanned. A restriction is used only where it
   // pins the stored value exactly: its value has the key's type and neither a collation nor equal values of
   // several forms (1 mon = 30 days, -0 = 0), which would hash apart.
   std::optional<values::RawValue> getPartitionNumber(CodeGen& codegen, std::span<const ScanRestrictionEntry> restrictions) const;
   // Whether an "=" or "is" restriction of the partition key with a value of the type (and the collation, null for
   // none) pins the partition, as getPartitionNumber decides.
   bool pinsPartition(const Type& valueType, const Collator* collation) const;
   // Emits the "partitions" loop over every partition of the database, calling body with the 32-bit
   // "partitionNo" and the block that leaves the loop; nothing for a database without partitions. The body
   // must leave its block open.
   void emitPartitionLoop(CodeGen& codegen, const std::function<void(values::RawValue partitionNo, ir::BlockId loopDone)>& body) const;

   // The emitted pointer to the table's partition object in the partition, the home partition when none is
   // given, typed by the layout.
   values::RawValue getPartition(CodeGen& codegen, values::RawValue db, std::optional<values::RawValue> partitionNumber) const;
   // A pointer constant to the table's database.
   values::RawValue getDatabase(CodeGen& codegen) const;

   // Letters (but "x") and digits stay; every other byte becomes "x" and its two upper-case hex digits.
   static std::string makeIdentifierSafe(std::string_view name);
   // (relation id & 0x3FFFFFFF) mod the partition count.
   uint32_t getHomePartition() const;
   const std::string& getNameSuffix() const noexcept { return nameSuffix; }
   Database& getDatabaseObject() const noexcept { return database; }
   uint32_t getRelationId() const noexcept { return relationId; }
   // The column types and whether the table keeps null counts, as setup saw the table.
   const std::vector<Type>& getColumnTypes() const noexcept { return columnTypes; }
   bool tracksNullCounts() const noexcept { return keepsNullCounts; }
   uint32_t getTableOid() const noexcept { return tableOid; }

   GeneratedFunction insertFunction;
   GeneratedFunction bulkInsertFunction;
   GeneratedFunction bulkInsertBeginFunction;
   GeneratedFunction bulkInsertFinishFunction;
   GeneratedFunction bulkInsertTeardownFunction;

   protected:
   Relation(Database& database, uint32_t relationId) : database(database), relationId(relationId) {}

   // The layout's run-time read, write and drop, each taking the partition object.
   virtual const void* getReadAddress() const = 0;
   virtual const void* getWriteAddress() const = 0;
   virtual const void* getDropAddress() const = 0;

   private:
   using InitEntry = TypedLambda<void(void*, uint32_t, PartitionObjectStore*, uint64_t)>;
   using DestroyEntry = TypedLambda<void(void*)>;

   void generateInsert(CodeGen& codegen);
   void generateBulkInsert(CodeGen& codegen);
   void generateBulkInsertBegin(CodeGen& codegen);
   void generateBulkInsertFinish(CodeGen& codegen);
   void generateBulkInsertTeardown(CodeGen& codegen);
   // The table's slot in the partition's table of objects.
   void*& slotOf(uint32_t partition) const;
   // A fresh, initialised run-time object of the partition; nothing stays allocated when its initialisation fails.
   void* newPartitionObject(uint32_t partition) const;
   // Calls the layout's run-time function on every partition object of the table.
   void forEachPartition(const void* function) const;

   // Inside "insertRelation_": the partition of the tuple's key, the home partition without a key.
   values::RawValue emitPartitionOfTuple(CodeGen& codegen, values::RawValue tuple) const;

   std::string nameSuffix;
   int32_t partitionKeyColumn = -1;
   Type partitionKeyType{};
   std::vector<Type> columnTypes;
   bool keepsNullCounts = false;
   uint32_t tableOid = 0;
   bool registered = false;
   Database& database;
   const uint32_t relationId;
   uint64_t partitionSize = 0;
   InitEntry initPartitionEntry;
   DestroyEntry destroyPartitionEntry;
   const void* readEntry = nullptr;
   const void* writeEntry = nullptr;
   const void* dropEntry = nullptr;
};

}
