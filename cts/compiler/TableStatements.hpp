// CREATE TABLE, ALTER TABLE and DROP TABLE as DDL records.
#pragma once

#include "cts/infra/Column.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/SchemaEntry.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/compiler/DdlStatement.hpp"
#include "infra/util/SmallSet.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norda {

class CreateTable final : public DdlStatementOf<CreateTable> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::CreateTable; }
   void io(json::IO& io) override;
   // The new table in the namespace, owned by currentUser.
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override;
   // The namespace and every dependency, shared.
   void addLatchRequests(std::vector<LatchRequest>& requests) const override;

   Relation::ConstraintSet constraints;
   uint32_t currentUser = 0;
   QualifiedSchemaObjectId<1> schema{nullptr, noSchemaObjectId};
   std::string name;
   bool ifNotExists = false;
   std::vector<Column> attributes;
   // The partitioning column; noSchemaObjectId for none.
   uint32_t partitionKey = noSchemaObjectId;
   PhysicalIndexType indexType = PhysicalIndexType::Hash;
   RelationType layout = RelationType::ColumnDynamic;
   bool trackNullCounts = false;
   bool constraintsAssumed = false;
   SmallSet<SchemaDependency, 4> dependencies;
   // The catalog visibility the statement was compiled at; everything once read from a record.
   uint64_t visibility = 0;
   // Compiled from CREATE TABLE AS ... WITH NO DATA, whose completion names that statement.
   bool withNoData = false;
};

class AlterTable final : public DdlStatementOf<AlterTable> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::AlterTable; }
   void io(json::IO& io) override;
   // Adds and drops columns when asked, then adds the constraints the record carries.
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override;
   // The table and its data exclusively, its namespace, the tables new foreign keys reference and what
   // added columns use shared; nothing for a table IF EXISTS did not find.
   void addLatchRequests(std::vector<LatchRequest>& requests) const override;
   // The table, whose rows the change rewrites, and the tables checked keys reference.
   std::vector<QualifiedSchemaObjectId<2>> getConflictCheckTables() const override;
   // The table's code, and with it that of the tables referencing it.
   std::vector<RemadeCode> getRemadeCode() const override;
   // A change of columns rewrites the rows and takes the database exclusively whatever the settings say.
   LatchRequirements getLatchRequirements() const override;
   // Added or changed columns, or added or dropped constraints that leave other tables alone: dropping the
   // columns again, giving the changed ones their committed definitions and the table its committed keys
   // gives the rows back as they were.
   std::vector<QualifiedSchemaObjectId<2>> getRevertibleTables() const override;
   // The rows already there must hold a checked key to be added (23503) and have no NULL in a column made
   // NOT NULL (23502), else the statement fails before the catalog changes.
   void beforeCatalogChange(Transaction& transaction) override;
   // Once latched: a checked key or NOT NULL is refused (40001) when a table checked took rows committed
   // after the snapshot the existing rows were checked at.
   void checkBeforeRecord(Transaction& transaction) const override;

   Relation::ConstraintSet constraints;
   QualifiedSchemaObjectId<2> table{nullptr, noSchemaObjectId};
   QualifiedSchemaObjectId<1> namespaceId{nullptr, noSchemaObjectId};
   std::vector<uint32_t> dropColumns;
   std::vector<Column> addColumns;
   // Existing columns with a new default or nullability.
   std::vector<ChangedColumn> changeColumns;
   // DROP CONSTRAINT: the constraints by their names, the other tables whose foreign keys into a dropped primary
   // key go with it (CASCADE), and the other tables that dropped foreign keys reference.
   std::vector<std::string> dropConstraints;
   std::vector<SchemaObjectId> cascadedTables;
   std::vector<SchemaObjectId> droppedKeyTables;
   // What the added columns use (their types, the functions of their defaults), which the table then depends on.
   SmallSet<SchemaDependency, 4> dependencies;
   // The catalog visibility the statement was compiled at; everything once read from a record.
   uint64_t visibility = 0;

   private:
   // The table and the tables its checked keys reference.
   std::vector<QualifiedSchemaObjectId<2>> checkedKeyTables() const;
   // The changed columns that become NOT NULL, whose existing rows are checked.
   std::vector<uint32_t> columnsMadeNotNull(Transaction& transaction) const;
};

class DropTable final : public DdlStatementOf<DropTable> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::DropTable; }
   void io(json::IO& io) override;
   // Each table in order; with cascade exactly the recorded dependants of that table first, then the
   // foreign keys into it of the tables that stay. Without cascade a table that something still depends on is 2BP01, checked for every
   // table before the first is dropped.
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override;
   // Per table its recorded dependants exclusively, what it depends on shared, itself exclusively; the
   // referencing tables and their data exclusively.
   void addLatchRequests(std::vector<LatchRequest>& requests) const override;
   // The tables, their recorded dependants that are tables and the referencing tables, whose code is made anew.
   std::vector<QualifiedSchemaObjectId<2>> getConflictCheckTables() const override;
   std::vector<QualifiedSchemaObjectId<2>> getDroppedTables() const override { return tables; }
   // The referencing tables lose keys, so their code is made anew, and that of the tables referencing them.
   std::vector<RemadeCode> getRemadeCode() const override;
   // Tables that nothing but views depends on, and with CASCADE those views: their drop waits for the
   // block's COMMIT, so a ROLLBACK finds them whole.
   std::vector<QualifiedSchemaObjectId<2>> getRevertibleTables() const override;
   std::vector<QualifiedSchemaObjectId<7>> getRevertibleViews() const override;
   // With cascade, referencingTables from the catalog: once compiled, and again for a record read for replay.
   void findReferencingTables(Transaction& transaction);
   // With onlyWhenEmpty, a table that holds rows is kept (55006).
   void checkBeforeRecord(Transaction& transaction) const override;

   std::vector<QualifiedSchemaObjectId<2>> tables;
   bool cascade = false;
   bool ifExists = false;
   // What each table depends on, one set per table.
   std::vector<SmallSet<SchemaDependency, 4>> dependencies;
   // What depends on each table, in drop order, one list per table.
   std::vector<std::vector<SchemaDependency>> reverseDependencies;
   AccessVisibilityMap accessVisibilityMap;
   // Set for the table a failed CREATE TABLE AS takes away again: other sessions found it once it was committed,
   // and rows they wrote into it stay with it. Not part of the record.
   bool onlyWhenEmpty = false;
   // With cascade, the tables that stay but lose their foreign keys into the dropped ones, for the latches. Not
   // in the record: the drop finds them in the catalog, as does the reading of a record.
   std::vector<QualifiedSchemaObjectId<2>> referencingTables;
};

}
