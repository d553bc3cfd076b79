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

DataPartition& dataPartitionOf(norda::Partition& partition) {
   return reinterpret_cast<DataPartition&>(partition);
}

// The column layout keeps a table's rows in data partitions, whose own functions undo, finalise and
// replay row changes.
RelationCode columnLayoutFunctions(bool writable, uint32_t columnCount) {
   RelationCode functions;
   functions.finalizeVersion = [](norda::Partition& p, uint64_t row, VersionRecord* record) {
      dataPartitionOf(p).finalizeVersion(row, record);
   };
   functions.retrieveCmpSummary = [](norda::Partition& p, uint64_t row, uint64_t* summary, CommitInfo reader) {
      return dataPartitionOf(p).retrieveCmpSummary(row, summary, reader);
   };
   functions.summaryColumns = columnCount;
   if (!writable) return functions;
   functions.removeUnversioned = [](norda::Partition& p, uint64_t row) { dataPartitionOf(p).removeUnversioned(row); };
   // A deleted row's newest version is its delete: the next older version takes its place, as the
   // generated "undoRemoveVersioned_" does.
   functions.undoRemoveVersioned = [](norda::Partition& p, uint64_t row) {
      void** slot = nullptr;
      dataPartitionOf(p).getAttributePtrs(nullptr, 0, row, nullptr, nullptr, &slot, nullptr);
      *slot = static_cast<VersionRecord*>(*slot)->next;
   };
   functions.updateAttributes = [](norda::Partition& p, uint64_t row, const uint32_t* columns, const void* values,
                                   VersionRecord* next) {
      dataPartitionOf(p).updateAttributes(row, columns, static_cast<const uint8_t*>(values), next);
   };
   functions.prepareInsert = [](norda::Partition& p, uint64_t row) { dataPartitionOf(p).prepareInsert(row); };
   functions.insertUnversioned = [](norda::Partition& p, uint64_t row, const void* tuple, VersionRecord* record) {
      dataPartitionOf(p).insertUnversioned(row, static_cast<const uint8_t*>(tuple), record);
   };
   return functions;
}

BlockPartition& blockPartitionOf(norda::Partition& partition) {
   return reinterpret_cast<BlockPartition&>(partition);
}

// The block layout's partitions undo, finalise and replay row changes through their own functions.
RelationCode blockLayoutFunctions(bool writable, uint32_t columnCount) {
   RelationCode functions;
   functions.finalizeVersion = [](norda::Partition& p, uint64_t rowOrBlock, VersionRecord* record) {
      blockPartitionOf(p).finalizeVersion(rowOrBlock, record);
   };
   functions.retrieveCmpSummary = [](norda::Partition& p, uint64_t row, uint64_t* summary, CommitInfo reader) {
      return blockPartitionOf(p).retrieveCmpSummary(row, summary, reader);
   };
   functions.summaryColumns = columnCount;
   if (!writable) return functions;
   functions.removeUnversioned = [](norda::Partition& p, uint64_t row) { blockPartitionOf(p).removeUnversioned(row); };
   functions.undoRemoveVersioned = [](norda::Partition& p, uint64_t row) { blockPartitionOf(p).undoRemoveVersioned(row); };
   functions.updateAttributes = [](norda::Partition& p, uint64_t row, const uint32_t* columns, const void* values,
                                   VersionRecord* next) {
      blockPartitionOf(p).updateAttributes(row, columns, static_cast<const uint8_t*>(values), next);
   };
   functions.undoBlock = [](norda::Partition& p, uint64_t block) { blockPartitionOf(p).undoBlock(block); };
   functions.prepareInsert = [](norda::Partition& p, uint64_t row) { blockPartitionOf(p).prepareInsert(row); };
   functions.insertUnversioned = [](norda::Partition& p, uint64_t row, const void* tuple, VersionRecord* record) {
      blockPartitionOf(p).insertUnversioned(row, static_cast<const uint8_t*>(tuple), record);
   };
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
