// The extract database of one package file. A package describes its schemas in one of two ways:
// by directories (a directory per schema, one per table inside it, a ".type" property file per
// column), or, when it has a top-level "SYS" directory, by six metadata tables stored there
// (SCHEMAS, SCHEMAPROPS, TABLES, TABLEPROPS, COLUMNS, COLUMNPROPS) that list every other schema's
// tables and columns with their properties. Every list and property set is read once and cached.
#pragma once

#include "rts/rvx/file/TableSpace.hpp"
#include "rts/rvx/schema/DatabaseTable.hpp"

#include <map>
#include <optional>
#include <vector>

namespace norda::rvx {

class SimpleDatabase final : public Database {
   public:
   // Opens the package; its errors, and those of a "SYS" directory without a readable COLUMNPROPS
   // table, leave the constructor.
   explicit SimpleDatabase(std::u16string path);
   ~SimpleDatabase() override;

   const std::u16string& GetPath() const { return path; }
   // ".database.type" as it is, or version 1.0.0 without that file.
   const PropertyMap& GetProperties() const override { return properties; }
   const std::shared_ptr<TableSpace>& GetTableSpace() const { return tableSpace; }
   ColumnNames ListSchemas() override;
   ColumnNames ListTables(const std::u16string& schema) override;
   ColumnNames GetColumnNames(const std::u16string& table, const std::u16string& schema) override;
   // A new column of the column's properties, without streams.
   std::shared_ptr<Column> DescribeColumn(const std::u16string& column, const std::u16string& table,
      const std::u16string& schema) override;
   // The described column with its data stream (decoded as "encoding" says) and dictionary.
   std::shared_ptr<Column> LoadColumn(const std::u16string& column, const std::u16string& table,
      const std::u16string& schema) override;
   // The precision of the metadata property values' type; 127 without "SYS".
   uint64_t GetMetadataValuePrecision() const { return metadataValuePrecision; }

   private:
   using PropertySets = std::map<std::u16string, PropertyMap>;

   bool IsMetadataSchema(const std::u16string& schema) const { return hasSystemSchema && schema != u"SYS"; }
   // The ID of the one active row of nameTable under parent fk (-1: any) named name; RVX_RangeError
   // 40460 for none or several.
   int64_t SelectMetadataName(int64_t fk, const std::u16string& name, const std::u16string& nameTable);
   // The names of the active rows under parent (-1: any), in row order.
   std::vector<std::u16string> ListNames(int64_t parent, const std::u16string& nameTable);
   PropertyMap SelectProperties(int64_t parent, const std::u16string& propTable);
   // The properties of every object of nameTable under parent, by name, read in two passes.
   PropertySets SelectAllProperties(int64_t parent, const std::u16string& nameTable, const std::u16string& propTable);
   int64_t GetSchemaId(const std::u16string& schema);
   int64_t GetTableId(const std::u16string& table, const std::u16string& schema);
   int64_t GetColumnId(const std::u16string& column, const std::u16string& table, const std::u16string& schema);
   const PropertyMap& GetSchemaProperties(const std::u16string& schema);
   const PropertyMap& GetTableProperties(const std::u16string& table, const std::u16string& schema);
   std::u16string GetSchemaDirectory(const std::u16string& schema);
   std::u16string GetTableDirectory(const std::u16string& table, const std::u16string& schema);
   // Column name to ".type" file name of a directory-layout table, read once per table (every
   // column's lookup needs it); RVX_RangeError 40456 when the table has no directory.
   const std::map<std::u16string, std::u16string>& GetColumnFiles(const std::u16string& table, const std::u16string& schema);
   // RVX_RangeError 40459 for a directory-layout column no ".type" file names.
   PropertyMap SelectColumnProperties(const std::u16string& column, const std::u16string& table, const std::u16string& schema);
   // A stream over the file at path; all streams of one path carry one identity.
   std::shared_ptr<DataStream> OpenStream(const std::u16string& path);

   std::u16string path;
   std::shared_ptr<TableSpace> tableSpace;
   bool hasSystemSchema = false;
   PropertyMap properties;
   uint64_t metadataValuePrecision = 127;
   PropertySets schemaProperties;
   std::map<std::u16string, PropertySets> tableProperties;
   std::map<std::u16string, std::map<std::u16string, PropertySets>> columnProperties;
   std::optional<ColumnNames> schemaNames;
   std::map<std::u16string, ColumnNames> tableNames;
   std::map<std::u16string, std::map<std::u16string, ColumnNames>> columnNames;
   std::map<std::u16string, std::map<std::u16string, std::map<std::u16string, std::u16string>>> columnFiles;
   std::map<std::u16string, uint64_t> streamIds;
};

// The properties of a property file of the table space.
PropertyMap ReadPropertyFile(TableSpace& space, const std::u16string& path);

}
