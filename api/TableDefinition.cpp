// Type tags, modifiers and the SQL texts of table definitions.
#include "api/TableDefinition.hpp"

#include "api/Error.hpp"
#include "infra/util/SqlQuoting.hpp"

#include <array>

namespace nordaapi {

namespace {

// Builds the SQL text of table definitions around one array that pairs each type tag with its OID
// and type name. AddColumn indexes it by tag to find the OID, typeText indexes it for the name,
// and typeTagOfOid searches it backwards. The text grows in layers: typeText renders one column,
// joinColumns strings the columns together, and the two statement builders wrap that list in a
// CREATE statement.
struct TypeInfo {
   uint32_t oid;
   const char* text;
};

// Indexed by tag.
constexpr std::array<TypeInfo, 19> types{{{0, nullptr}, {16, "BOOLEAN"}, {20, "BIGINT"}, {21, "SMALLINT"}, {23, "INT"},
   {1700, "NUMERIC"}, {701, "DOUBLE PRECISION"}, {26, "OID"}, {17, "BYTEA"}, {25, "TEXT"}, {1043, "VARCHAR"},
   {1042, "CHAR"}, {114, "JSON"}, {1082, "DATE"}, {1186, "INTERVAL"}, {1083, "TIME"}, {1114, "TIMESTAMP"},
   {1184, "TIMESTAMPTZ"}, {5003, "GEOGRAPHY"}}};

std::string joinColumns(const std::vector<TableDefinition::Column>& columns, bool withTypes) {
   std::string text;
   for (const auto& column : columns) {
      if (!text.empty()) text += ", ";
      text += quoteIdentifier(column.name);
      if (withTypes) text += " " + typeText(column);
   }
   return text;
}

}

std::string quoteIdentifier(const std::string& text) { return norda::quoteSqlIdentifier(text); }
std::string quoteLiteral(const std::string& text) { return norda::quoteSqlStringLiteral(text); }

TableDefinition::TableDefinition(std::string database, std::string schema, std::string table,
   norda_table_persistence_t persistence, bool isStream)
   : databaseName(std::move(database)), schemaName(std::move(schema)), tableName(std::move(table)),
     persistence(persistence), isStream(isStream) {}

TableDefinition::TableDefinition(std::string table, norda_table_persistence_t persistence, bool isStream)
   : TableDefinition({}, {}, std::move(table), persistence, isStream) {}

void TableDefinition::AddColumn(const std::string& name, norda_type_tag_t tag, int32_t modifier,
   const std::string& collation, bool nullable) {
   // The tag is a plain integer that C callers can set to anything, so the range test has to come
   // before the array is indexed. Tag 0 passes and is stored with OID 0; typeText rejects it
   // later.
   if (tag >= types.size()) throw Error("22023", "Invalid `norda_type_tag_t` value", 0xb771d06d);
   // String modifiers are the length plus 4, so 5 means CHAR(1), which gets OID 18. CHAR(10) has
   // modifier 14 and keeps 1042.
   uint32_t oid = tag == NORDA_CHAR && modifier == 5 ? 18 : types[tag].oid;
   AddColumn(name, tag, oid, modifier, collation, nullable);
}

void TableDefinition::AddColumn(const std::string& name, norda_type_tag_t tag, uint32_t oid, int32_t modifier,
   const std::string& collation, bool nullable) {
   // Nothing is checked here, so a column can be stored with a tag outside the array. That is why
   // typeText tests the range again.
   columns.push_back({name, tag, oid, modifier, collation, nullable});
}

std::string typeText(const TableDefinition::Column& column) {
   if (column.typeTag == NORDA_UNSUPPORTED || column.typeTag >= types.size())
      throw Error(std::make_error_code(std::errc::invalid_argument),
         "`type` `NORDA_UNSUPPORTED` has no string representation", 0x6f86ef7b);
   std::string text = types[column.typeTag].text;
   // Precision and scale share one modifier: 1179654 minus 4 is 18 * 65536 + 2 and gives
   // NUMERIC(18,2).
   if (column.typeTag == NORDA_NUMERIC)
      text += "(" + std::to_string(static_cast<uint32_t>(norda_get_precision_from_modifier(column.typeModifier))) + "," +
         std::to_string(static_cast<uint32_t>(norda_get_scale_from_modifier(column.typeModifier))) + ")";
   else if (column.typeTag == NORDA_VARCHAR || column.typeTag == NORDA_CHAR)
      text += "(" + std::to_string(static_cast<uint32_t>(norda_get_max_length_from_modifier(column.typeModifier))) + ")";
   if (!column.nullable) text += " NOT NULL";
   if (!column.collation.empty()) text += " COLLATE " + quoteIdentifier(column.collation);
   return text;
}

norda_type_tag_t typeTagOfOid(uint32_t oid) {
   // OID 18 has no entry of its own in the array, so without this line such a column would come
   // back as unsupported.
   if (oid == 18) return NORDA_CHAR;
   // Starts at 1 because entry 0 is only the placeholder for unsupported types.
   for (uint32_t tag = 1; tag < types.size(); ++tag)
      if (types[tag].oid == oid) return tag;
   return NORDA_UNSUPPORTED;
}

std::string qualifiedName(const std::string& database, const std::string& schema, const std::string& name) {
   std::string text;
   if (!database.empty()) text += quoteIdentifier(database) + ".";
   if (!schema.empty()) text += quoteIdentifier(schema) + ".";
   return text + quoteIdentifier(name);
}

std::string TableDefinition::ColumnDefinitions() const { return joinColumns(columns, true); }
std::string TableDefinition::ColumnNameList() const { return joinColumns(columns, false); }

std::string TableDefinition::CreateStatement(bool ifNotExists) const {
   // A stream has its own statement form, in which persistence plays no part.
   if (isStream) return CreateStreamStatement(databaseName, schemaName, tableName, ifNotExists);
   return std::string("CREATE") + (persistence == NORDA_TEMPORARY ? " TEMPORARY " : " ") + "TABLE " +
      (ifNotExists ? "IF NOT EXISTS " : "") + qualifiedName(databaseName, schemaName, tableName) + " (" +
      ColumnDefinitions() + ");";
}

// The names are arguments, so the same columns can be declared under a name other than the
// definition's own.
std::string TableDefinition::CreateStreamStatement(const std::string& database, const std::string& schema,
   const std::string& name, bool ifNotExists) const {
   std::string prefix;
   // The database is used only together with a schema; given alone it is left out, unlike in
   // qualifiedName.
   if (!schema.empty()) prefix = (database.empty() ? "" : quoteIdentifier(database) + ".") + quoteIdentifier(schema) + ".";
   return std::string("CREATE BOUNDED EXTERNAL STREAM ") + (ifNotExists ? "IF NOT EXISTS " : "") + prefix +
      quoteIdentifier(name.empty() ? tableName : name) + " (" + ColumnDefinitions() + ")  (WITH (FORMAT NORDABINARY, SANITIZE));";
}

}
