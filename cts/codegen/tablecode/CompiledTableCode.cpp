// The compiled access code of a table: its code container and table-level generator, the partition
// passes through the compiled partition functions, and the run-time functions of the table's layout
// that undo logs and redo replay call.
#include "cts/codegen/tablecode/CompiledTableCode.hpp"

#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "cts/codegen/relation/RelationBlock.hpp"
#include "cts/codegen/relation/RelationColumnDynamic.hpp"
#include "cts/infra/Column.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/SchemaChangeInfo.hpp"
#include "cts/infra/TableCode.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/Database.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/transaction/Transaction.hpp"

#include <memory>

namespace norda::codegen {

namespace {

constexpr const char* modulePath = "norda/cts/codegen/tablecode/CompiledTableCode";

// The run-time object a partition slot of a table of the layout holds.
template <class Stored>
Stored& storedOf(norda::Partition& partition) {
   return reinterpret_cast<Stored&>(partition);
}

// The functions through which both layouts' partitions finalise, compare and replay row changes and
// undo inserts; a read-only database gets those that read.
template <class Stored>
RelationCode storedFunctions(bool writable, uint32_t columnCount) {
   RelationCode functions;
   functions.finalizeVersion = [](norda::Partition& p, uint64_t rowOrBlock, VersionRecord* record) {
      storedOf<Stored>(p).finalizeVersion(rowOrBlock, record);
   };
   functions.retrieveCmpSummary = [](norda::Partition& p, uint64_t row, uint64_t* summary, CommitInfo reader) {
      return storedOf<Stored>(p).retrieveCmpSummary(row, summary, reader);
   };
   functions.summaryColumns = columnCount;
   if (!writable) return functions;
   functions.removeUnversioned = [](norda::Partition& p, uint64_t row) { storedOf<Stored>(p).removeUnversioned(row); };
   functions.updateAttributes = [](norda::Partition& p, uint64_t row, const uint32_t* columns, const void* values,
                                   VersionRecord* next) {
      storedOf<Stored>(p).updateAttributes(row, columns, static_cast<const uint8_t*>(values), next);
   };
   functions.prepareInsert = [](norda::Partition& p, uint64_t row) { storedOf<Stored>(p).prepareInsert(row); };
   functions.insertUnversioned = [](norda::Partition& p, uint64_t row, const void* tuple, VersionRecord* record) {
      storedOf<Stored>(p).insertUnversioned(row, static_cast<const uint8_t*>(tuple), record);
   };
   return functions;
}

// The column layout keeps a table's rows in data partitions.
RelationCode columnLayoutFunctions(bool writable, uint32_t columnCount) {
   RelationCode functions = storedFunctions<DataPartition>(writable, columnCount);
   if (!writable) return functions;
   // A deleted row's newest version is its delete: the next older version takes its place, and a row left
   // without versions leaves its group's summary, as the generated "undoRemoveVersioned_" does.
   functions.undoRemoveVersioned = [](norda::Partition& p, uint64_t row) {
      void** slot = nullptr;
      uint32_t* summary = nullptr;
      storedOf<DataPartition>(p).getAttributePtrs(nullptr, 0, row, nullptr, nullptr, &slot, &summary);
      VersionRecord* next = static_cast<VersionRecord*>(*slot)->next;
      *slot = next;
      if (!next && summary) RuntimeFunctions::removeFromSummary(summary, row);
   };
   return functions;
}

// The block layout keeps them in block partitions, which also undo their deletes and bulk-inserted blocks.
RelationCode blockLayoutFunctions(bool writable, uint32_t columnCount) {
   RelationCode functions = storedFunctions<BlockPartition>(writable, columnCount);
   if (!writable) return functions;
   functions.undoRemoveVersioned = [](norda::Partition& p, uint64_t row) { storedOf<BlockPartition>(p).undoRemoveVersioned(row); };
   functions.undoBlock = [](norda::Partition& p, uint64_t block) { storedOf<BlockPartition>(p).undoBlock(block); };
   functions.compressSettledBlocks = [](norda::Partition& p) { storedOf<BlockPartition>(p).compressSettledBlocks(); };
   return functions;
}

std::unique_ptr<Relation> makeGenerator(const norda::Relation& table, Database& database) {
   if (table.type == RelationType::ColumnDynamic) return std::make_unique<RelationColumnDynamic>(database, table.id);
   return std::make_unique<RelationBlock>(database, table.id);
}

RelationCode layoutFunctions(const norda::Relation& table, const Database& database) {
   bool writable = database.getAccessMode() != DatabaseAccessMode::ReadOnly;
   auto columnCount = static_cast<uint32_t>(table.attributes.size());
   return table.type == RelationType::ColumnDynamic ? columnLayoutFunctions(writable, columnCount)
                                                    : blockLayoutFunctions(writable, columnCount);
}

// A row of the changed table in its stored form with its added columns at their defaults; the others hold
// zeros, which the migration replaces by the stored values.
std::vector<uint8_t> defaultRowOf(Transaction& transaction, const norda::Relation& table, SchemaChangeInfo& change) {
   // Functions of the defaults read the session's settings through the current transaction, which the replay of
   // the statement's record when a database opens has not set.
   CurrentTransactionScope current(transaction);
   SemanticAnalysis analysis(&transaction, std::vector<Type>{});
   size_t firstAdded = table.attributes.size() - change.addedColumnCount;
   std::vector<norda::SqlValue> row;
   change.addedDefaultIsNull.clear();
   for (size_t i = 0; i < table.attributes.size(); ++i) {
      const Column& column = table.attributes[i];
      if (i < firstAdded) {
         row.push_back(norda::SqlValue::makeZero(column.type));
         continue;
      }
      norda::SqlValue value = analysis.evaluateStoredDefault(column.defaultValue, column.type, column.name);
      if (value.isNull() && !column.type.isNullable())
         throw RuntimeException(makeSqlstate("23502"),
                                LocalizedString(modulePath, "column '{0}' contains null values", column.name));
      change.addedDefaultIsNull.push_back(value.isNull());
      row.push_back(value.isNull() ? norda::SqlValue::makeDefault(column.type) : value.castTo(column.type, ErrorHandling::Trap));
   }
   std::vector<uint8_t> bytes(norda::SqlValue::getCompactSizeSeparateStrings(row));
   norda::SqlValue::storeCompactSeparateStrings(reinterpret_cast<char*>(bytes.data()), row);
   return bytes;
}

// Table code runs for every row an INSERT or COPY stores, so it is machine code from the start; it is made
// once for each version of the table's definition.
std::unique_ptr<Backend> machineCodeBackend() { return std::make_unique<LLVMBackend>(Backend::nullResolver, false); }

std::unique_ptr<TableCode> generate(Transaction& transaction, const norda::Relation& table, Database& database,
                                    SchemaChangeInfo* change, TableCode* previous) {
   return std::make_unique<CompiledTableCode>(transaction, table, database, change, previous);
}

}

CompiledTableCode::CompiledTableCode(Transaction& transaction, const norda::Relation& table, Database& database,
                                     SchemaChangeInfo* change, TableCode* previous)
   : relation(makeGenerator(table, database)), functions(layoutFunctions(table, database)) {
   // The code that stays when this one cannot be made is found for the table again.
   Relation* staying = previous ? findRelation(table) : nullptr;
   try {
      relation->setup(container, table);
      relation->generateFunctions(transaction, table, container);
      container.compile(machineCodeBackend());
      relation->fetchCompiledFunctions(container);
      // Other code reaches these functions through their compiled entries only.
      container.releaseModule();
      if (change) migrate(transaction, table, *change, *previous);
   } catch (...) {
      relation.reset();
      if (staying) staying->registerForTable();
      throw;
   }
}

void CompiledTableCode::migrate(Transaction& transaction, const norda::Relation& table, SchemaChangeInfo& change,
                                TableCode& previous) {
   auto* before = dynamic_cast<CompiledTableCode*>(&previous);
   if (!before)
      throw RuntimeException(makeSqlstate("XX000"),
                             LocalizedString(modulePath, "the previous code of table '{0}' cannot be migrated", table.name));
   change.previousPartition = &before->getRelation().getPartitionGenerator();
   // A column change copies the rows, and the copy fills the new object's indexes: no index moves.
   if (change.kind == SchemaChangeInfo::ColumnsChanged) {
      change.defaultRow = defaultRowOf(transaction, table, change);
      relation->migratePartitions(change);
      return;
   }
   // The index migration is compiled apart: it is run once, by this migration.
   CodeContainer migration;
   GeneratedFunction migrateIndexes, restoreIndexes;
   {
      CodeGen codegen(migration);
      relation->getPartitionGenerator().generateMigrateIndexes(codegen, migrateIndexes, restoreIndexes, change);
   }
   migration.compile(machineCodeBackend());
   TypedLambda<void(void*, void*)> migrateEntry(Lambda(migrateIndexes.resolve())), restoreEntry(Lambda(restoreIndexes.resolve()));
   change.migrateIndexes = [migrateEntry](void* previousPartition, void* freshPartition) { migrateEntry(previousPartition, freshPartition); };
   change.restoreIndexes = [restoreEntry](void* previousPartition, void* freshPartition) { restoreEntry(previousPartition, freshPartition); };
   relation->migratePartitions(change);
}

CompiledTableCode::~CompiledTableCode() = default;

const Partition& CompiledTableCode::getPartitionGenerator() const {
   return relation->getPartitionGenerator();
}

Relation* CompiledTableCode::findRelation(const norda::Relation& table) {
   auto* code = dynamic_cast<CompiledTableCode*>(table.generatedCode.get());
   return code ? &code->getRelation() : nullptr;
}

void installTableCodeGenerator() { TableCode::installGenerator(&generate); }

}
