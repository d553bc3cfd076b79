// CREATE INDEX, DROP INDEX and CREATE EXTERNAL TABLE as DDL records.
#pragma once

#include "cts/infra/Column.hpp"
#include "cts/infra/SchemaEntry.hpp"
#include "cts/parser/ExternalFormatOptions.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/compiler/DdlStatement.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace norda {

class CreateIndex final : public DdlStatementOf<CreateIndex> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::CreateIndex; }
   void io(json::IO& io) override;
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override;
   // The table exclusively: rows written meanwhile would miss the index.
   void addLatchRequests(std::vector<LatchRequest>& requests) const override;
   // A transaction holding uncommitted rows of the table wrote them without the index: refused until it ends.
   std::vector<QualifiedSchemaObjectId<2>> getConflictCheckTables() const override;
   // The table's code, and with it that of the tables referencing it.
   std::vector<RemadeCode> getRemadeCode() const override;
   // A new index is derived from the rows: dropping it again leaves the table as it was.
   std::vector<QualifiedSchemaObjectId<2>> getRevertibleTables() const override { return {table}; }

   std::string name;
   QualifiedSchemaObjectId<2> table{nullptr, noSchemaObjectId};
   // The indexed column names, in order.
   std::vector<std::string> attributes;
   std::map<std::string, std::string> options;
   bool ifNotExists = false;
   // Without a name in the statement the name is chosen free, and the index may repeat one the table has.
   bool nameChosen = false;
   // The catalog visibility the statement was compiled at; everything once read from a record.
   uint64_t visibility = 0;
};

class DropIndex final : public DdlStatementOf<DropIndex> {
   public:
   struct Target {
      QualifiedSchemaObjectId<2> table{nullptr, noSchemaObjectId};
      std::string index;
   };

   DdlOperation getDdlOperation() const override { return DdlOperation::DropIndex; }
   void io(json::IO& io) override;
   // From the last listed index to the first.
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override;
   // Each index's table, exclusively: dropping one index stamps its table, which the next drop
   // of the same table must still reach.
   void addLatchRequests(std::vector<LatchRequest>& requests) const override;
   std::vector<QualifiedSchemaObjectId<2>> getConflictCheckTables() const override;
   // Each table's code, and with it that of everything depending on the table.
   std::vector<RemadeCode> getRemadeCode() const override;
   // Each index's table: a ROLLBACK makes the index anew from the table's committed rows.
   std::vector<QualifiedSchemaObjectId<2>> getRevertibleTables() const override { return getConflictCheckTables(); }

   std::vector<Target> indexes;
   bool cascade = false;
   bool ifExists = false;
   AccessVisibilityMap accessVisibilityMap;
};

class CreateExternalTable final : public DdlStatementOf<CreateExternalTable> {
   public:
   DdlOperation getDdlOperation() const override { return DdlOperation::CreateExternalTable; }
   void io(json::IO& io) override;
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override;

   uint32_t currentUser = 0;
   QualifiedSchemaObjectId<1> schema{nullptr, noSchemaObjectId};
   std::string name;
   std::string fileName;
   ExternalFormatOptions options;
   std::vector<Column> entries;
   std::vector<uint32_t> primaryKeyConstraint;
   std::vector<std::vector<uint32_t>> uniqueConstraints;
   bool ifNotExists = false;
   // The catalog visibility the statement was compiled at; everything once read from a record.
   uint64_t visibility = 0;
};

}
