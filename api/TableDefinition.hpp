// A table's (or external stream's) names, persistence and columns, and the SQL texts made from them.
#pragma once

#include "api/include/norda/nordaapi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nordaapi {

class TableDefinition {
   public:
   struct Column {
      std::string name;
      norda_type_tag_t typeTag;
      uint32_t typeOid;
      int32_t typeModifier;
      std::string collation;
      bool nullable;
   };

   TableDefinition(std::string database, std::string schema, std::string table, norda_table_persistence_t persistence,
      bool isStream);
   TableDefinition(std::string table, norda_table_persistence_t persistence, bool isStream);

   // The OID follows from the tag (CHAR of length 1 is "char", OID 18).
   void AddColumn(const std::string& name, norda_type_tag_t tag, int32_t modifier, const std::string& collation,
      bool nullable);
   // A column whose OID is known (read from a catalog or a result).
   void AddColumn(const std::string& name, norda_type_tag_t tag, uint32_t oid, int32_t modifier,
      const std::string& collation, bool nullable);

   std::string CreateStatement(bool ifNotExists) const;
   std::string CreateStreamStatement(const std::string& database, const std::string& schema, const std::string& name,
      bool ifNotExists) const;
   std::string ColumnDefinitions() const;
   std::string ColumnNameList() const;

   std::string databaseName;
   std::string schemaName;
   std::string tableName;
   norda_table_persistence_t persistence;
   bool isStream;
   std::vector<Column> columns;
};

// The column's SQL type with NOT NULL and COLLATE; throws for NORDA_UNSUPPORTED.
std::string typeText(const TableDefinition::Column& column);
norda_type_tag_t typeTagOfOid(uint32_t oid);
// Database and schema only when not empty, each quoted.
std::string qualifiedName(const std::string& database, const std::string& schema, const std::string& name);
std::string quoteIdentifier(const std::string& text);
std::string quoteLiteral(const std::string& text);

}

struct norda_table_definition : nordaapi::TableDefinition {
   using nordaapi::TableDefinition::TableDefinition;
   norda_table_definition(const nordaapi::TableDefinition& definition) : nordaapi::TableDefinition(definition) {}
};
