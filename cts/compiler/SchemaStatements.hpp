// CREATE SCHEMA and DROP SCHEMA: namespaces of a catalog as DDL records.
#pragma once

#include "cts/infra/SchemaEntry.hpp"
#include "cts/compiler/CalledDefaults.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/compiler/DdlStatement.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norda {

class CreateSchema final : public DdlStatementOf<CreateSchema> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::CreateSchema; }
   void io(json::IO& io) override;
   // The new namespace, owned by currentUser; with ifNotExists an existing one is kept.
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override;

   // The catalog's own database entry.
   QualifiedSchemaObjectId<0> database{nullptr, noSchemaObjectId};
   uint32_t currentUser = 0;
   std::string name;
   bool ifNotExists = false;
};

class DropSchema final : public DdlStatementOf<DropSchema> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::DropSchema; }
   void io(json::IO& io) override;
   // Each namespace in order; with cascade everything in it first, looked up again, and the foreign keys into
   // its tables of the tables of other namespaces, which stay. Without
   // cascade a namespace that still holds objects is 2BP01, checked for every namespace before
   // the first is dropped.
   void apply(Transaction& transaction) override;
   // The catalog of the first namespace.
   const Schema* getTargetCatalog() const override;
   // Always exclusive, whatever concurrent_modifying_schema_changes says; unlatched when IF
   // EXISTS found nothing.
   LatchRequirements getLatchRequirements() const override;
   // Per namespace its recorded objects and itself, exclusively; the referencing tables and their data too.
   void addLatchRequests(std::vector<LatchRequest>& requests) const override;
   // The recorded objects that are tables, and the referencing tables, whose code is made anew.
   std::vector<QualifiedSchemaObjectId<2>> getConflictCheckTables() const override;
   // The recorded tables of the namespaces, which go with them under cascade; without it the drop refuses
   // (2BP01) before anything is read.
   std::vector<QualifiedSchemaObjectId<2>> getDroppedTables() const override;
   // With cascade, referencingTables from the catalog: once compiled, and again for a record read for replay.
   void findReferencingTables(Transaction& transaction);

   std::vector<QualifiedSchemaObjectId<1>> schemata;
   bool cascade = false;
   bool ifExists = false;
   // What the compiler found depending on each namespace; only widens what is latched.
   std::vector<std::vector<SchemaDependency>> reverseDependencies;
   // Under cascade, the defaults of tables of other namespaces that call the namespaces' functions; all in the
   // catalog of the first namespace.
   std::vector<CalledDefaults> calledDefaults;
   AccessVisibilityMap accessVisibilityMap;
   // With cascade, the tables of other namespaces that stay but lose their foreign keys into the dropped tables.
   // Not in the record: the drop finds them in the catalog, as does the reading of a record.
   std::vector<QualifiedSchemaObjectId<2>> referencingTables;
};

}
