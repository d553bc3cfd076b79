// The catalog's compiled access code of a table: its code container with the table-level generator that
// filled it, the partition passes through the compiled partition functions, and the installation of the
// generator that makes it.
#pragma once

#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/relation/Relation.hpp"
#include "cts/infra/TableCode.hpp"

#include <memory>

namespace norda::codegen {

struct SchemaChangeInfo;

// The code of a table of either layout, compiled to machine code.
class CompiledTableCode final : public TableCode {
   public:
   // Generates the table's functions (only those that read for a read-only database) and compiles them; with
   // a change, migrates the partition objects of the previous code to them. Errors of generation, compilation
   // and migration propagate.
   CompiledTableCode(Transaction& transaction, const norda::Relation& table, Database& database,
                     SchemaChangeInfo* change = nullptr, TableCode* previous = nullptr);
   ~CompiledTableCode() override;

   // The table-level generator, whose generated functions the statements' code calls.
   Relation& getRelation() noexcept { return *relation; }
   // The generator of the table's code, or null for a table without compiled code.
   static Relation* findRelation(const norda::Relation& table);

   RelationCode getVersionFunctions() const override { return functions; }
   const Partition& getPartitionGenerator() const override;
   void initPartitionData() override { relation->initPartitionData(); }
   void readPartitionData() override { relation->readPartitionData(); }
   void writePartitionData() override { relation->writePartitionData(); }
   void dropPartitionData() override { relation->dropPartitionData(); }
   void destroyPartitionData() override { relation->destroyPartitionData(); }

   private:
   void migrate(Transaction& transaction, const norda::Relation& table, SchemaChangeInfo& change, TableCode& previous);

   // Declared first, so that the generator whose functions live in it goes before it.
   CodeContainer container;
   std::unique_ptr<Relation> relation;
   RelationCode functions;
};

// Makes the catalog give every stored table its generated and compiled code; called by the start-up of
// programs that create or load tables.
void installTableCodeGenerator();

}
