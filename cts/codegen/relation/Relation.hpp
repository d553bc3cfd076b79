// The table-level code generator of one stored table: it drives the partition generator of the table's
// layout, generates the table functions that choose a tuple's partition and call the partition functions,
// and creates, persists and destroys the table's run-time partition objects through the compiled code.
#pragma once

#include "cts/codegen/FunctionHelper.hpp"
#include "rts/runtime/Lambda.hpp"

#include "cts/codegen/types/Type.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norda {
class Database;
class DatabaseCatalog;
class PartitionObjectStore;
class Relation;
class Transaction;
}

namespace norda::codegen {

class CodeContainer;
class Partition;
struct SchemaChangeInfo;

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
   // of the new code that holds the table's contents. A partition whose migration fails keeps its previous
   // object, as do the partitions after it; 0A000 for a change of columns of a table with a partition key.
   // The change's beforeInstall runs at the migration's point of no return (see SchemaChangeInfo).
   void migratePartitions(SchemaChangeInfo& change);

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
   // Calls the layout's run-time function on every partition object of the table.
   void forEachPartition(const void* function) const;

   std::string nameSuffix;
   int32_t partitionKeyColumn = -1;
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
