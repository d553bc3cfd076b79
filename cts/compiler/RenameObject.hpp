// ALTER ... RENAME: functions, roles, namespaces, tables, indexes, columns, views and sequences
// get a new name through one DDL record class, whose mode says what is renamed.
#pragma once

#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaTypes.hpp"
#include "cts/compiler/DdlStatement.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norda {

class RenameObject final : public DdlStatementOf<RenameObject> {
   public:
   enum class Mode : uint8_t { Function = 0, Role = 1, Namespace = 2, Table = 3, Index = 4, Column = 5, View = 6, Sequence = 7 };

   // Renaming a column is recorded as renaming its table.
   DdlOperation getDdlOperation() const override;
   void io(json::IO& io) override;
   // A name taken already in the same name class is 42P07 (42723 for functions, 42701 for
   // columns; roles 42710, namespaces 42P06); an index or column without the current name 42704
   // or 42703; a table, view or column a view reads 2BP01; a system column's name for a column
   // 42701. Nothing for an object IF EXISTS did not find.
   void apply(Transaction& transaction) override;
   const Schema* getTargetCatalog() const override { return object.schema; }
   // The object (an index's table) and its recorded dependants exclusively, its namespace shared;
   // a role has no namespace nor dependants, a schema and a column no namespace, an index no dependants.
   void addLatchRequests(std::vector<LatchRequest>& requests) const override;
   // A renamed table, which an open transaction holding uncommitted rows of it could not commit.
   std::vector<QualifiedSchemaObjectId<2>> getConflictCheckTables() const override;
   // A table, its index or column, or a view: a ROLLBACK gives the name back.
   std::vector<QualifiedSchemaObjectId<2>> getRevertibleTables() const override;
   std::vector<QualifiedSchemaObjectId<7>> getRevertibleViews() const override;

   Mode mode = Mode::Table;
   uint32_t currentUser = 0;
   // The object renamed; for an index or column its table.
   RuntimeQualifiedSchemaObjectId object;
   QualifiedSchemaObjectId<1> namespaceId{nullptr, noSchemaObjectId};
   std::vector<SchemaDependency> reverseDependencies;
   // The current name of the index or column; empty for the other modes.
   std::string subObject;
   std::string newName;
   // The catalog visibility the statement was compiled at, when it names a target; everything
   // once read from a record that names one.
   std::optional<uint64_t> visibility;
};

const EnumMapper& enumMapperOf(RenameObject::Mode);

}
