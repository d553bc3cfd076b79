// The compiled access code of a table: its code container and table-level generator, the partition
// passes through the compiled partition functions, and the run-time functions of the table's layout
// that undo logs and redo replay call.
#include "cts/codegen/tablecode/CompiledTableCode.hpp"

#include "cts/codegen/CodeContainer.hpp"
#include "cts/codegen/relation/RelationBlock.hpp"
#include "cts/codegen/relation/RelationColumnDynamic.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/TableCode.hpp"
#include "ir/VMBackend.hpp"
#include "rts/database/Database.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/runtime/BlockPartition.hpp"
#include "rts/runtime/DataPartition.hpp"

#include <memory>

namespace norda::codegen {

namespace {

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
   // A deleted row's newest version is its delete: the next older version takes its place, as the
   // generated "undoRemoveVersioned_" does.
   functions.undoRemoveVersioned = [](norda::Partition& p, uint64_t row) {
      void** slot = nullptr;
      storedOf<DataPartition>(p).getAttributePtrs(nullptr, 0, row, nullptr, nullptr, &slot, nullptr);
      *slot = static_cast<VersionRecord*>(*slot)->next;
   };
   return functions;
}

// The block layout keeps them in block partitions, which also undo their deletes and bulk-inserted blocks.
RelationCode blockLayoutFunctions(bool writable, uint32_t columnCount) {
   RelationCode functions = storedFunctions<BlockPartition>(writable, columnCount);
   if (!writable) return functions;
   functions.undoRemoveVersioned = [](norda::Partition& p, uint64_t row) { storedOf<BlockPartition>(p).undoRemoveVersioned(row); };
   functions.undoBlock = [](norda::Partition& p, uint64_t block) { storedOf<BlockPartition>(p).undoBlock(block); };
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

std::unique_ptr<TableCode> generate(Transaction& transaction, const norda::Relation& table, Database& database) {
   return std::make_unique<CompiledTableCode>(transaction, table, database);
}

}

CompiledTableCode::CompiledTableCode(Transaction& transaction, const norda::Relation& table, Database& database)
   : relation(makeGenerator(table, database)), functions(layoutFunctions(table, database)) {
   relation->setup(container, table);
   relation->generateFunctions(transaction, table, container);
   container.compile(std::make_unique<VMBackend>(Backend::nullResolver));
   relation->fetchCompiledFunctions(container);
}

CompiledTableCode::~CompiledTableCode() = default;

Relation* CompiledTableCode::findRelation(const norda::Relation& table) {
   auto* code = dynamic_cast<CompiledTableCode*>(table.generatedCode.get());
   return code ? &code->getRelation() : nullptr;
}

void installTableCodeGenerator() { TableCode::installGenerator(&generate); }

}
