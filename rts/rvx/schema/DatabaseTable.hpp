// The handle of one table of an extract database, answering for its columns through its schema, and
// the bracketed form of qualified names that errors name objects with.
#pragma once

#include "rts/rvx/data/PropertyMap.hpp"
#include "rts/rvx/schema/Namespace.hpp"

#include <map>
#include <vector>

namespace norda::rvx {

// [part].[part]...: a backslash or closing bracket inside a part is preceded by a backslash.
std::u16string BracketedName(const std::vector<std::u16string>& parts);
std::u16string BracketedName(const std::u16string& first, const std::u16string& second);
std::u16string BracketedName(const std::u16string& first, const std::u16string& second, const std::u16string& third);

class DatabaseSchema;

// An extract database: its properties, schemas and tables, and the column names, descriptors and
// loaded columns of its tables. Names are compared by code unit; lists come sorted that way.
class Database {
   public:
   Database();
   virtual ~Database();
   Database(const Database&) = delete;
   Database& operator=(const Database&) = delete;

   virtual const PropertyMap& GetProperties() const = 0;
   virtual ColumnNames ListSchemas() = 0;
   // True for "TEMP" in every database, else whether ListSchemas has the name.
   bool HasSchema(const std::u16string& schema);
   // The database's one schema object of the name, made on first request for any name.
   DatabaseSchema& GetSchema(const std::u16string& schema);
   virtual ColumnNames ListTables(const std::u16string& schema) = 0;
   virtual ColumnNames GetColumnNames(const std::u16string& table, const std::u16string& schema) = 0;
   virtual std::shared_ptr<Column> DescribeColumn(const std::u16string& column, const std::u16string& table,
      const std::u16string& schema) = 0;
   virtual std::shared_ptr<Column> LoadColumn(const std::u16string& column, const std::u16string& table,
      const std::u16string& schema) = 0;

   private:
   std::map<std::u16string, std::unique_ptr<DatabaseSchema>> schemas;
};

class DatabaseTable;

// One schema of a database; it owns the handles of its tables, one per name.
class DatabaseSchema {
   public:
   DatabaseSchema(std::u16string name, Database& database);
   ~DatabaseSchema();
   DatabaseSchema(const DatabaseSchema&) = delete;
   DatabaseSchema& operator=(const DatabaseSchema&) = delete;

   bool HasTable(const std::u16string& table);
   // The schema's one handle of the name, made on first request for any name.
   DatabaseTable& GetTable(const std::u16string& table);
   virtual ColumnNames GetColumnNames(const std::u16string& table);
   std::shared_ptr<Column> DescribeColumn(const std::u16string& column, const std::u16string& table);
   std::shared_ptr<Column> LoadColumn(const std::u16string& column, const std::u16string& table);
   const std::u16string& GetName() const { return name; }

   private:
   std::u16string name;
   Database& database;
   std::map<std::u16string, std::unique_ptr<DatabaseTable>> tables;
};

class DatabaseTable {
   public:
   // RVX_InvalidArgument 40107 without a schema.
   DatabaseTable(std::u16string name, DatabaseSchema* schema);
   virtual ~DatabaseTable();
   DatabaseTable(const DatabaseTable&) = delete;
   DatabaseTable& operator=(const DatabaseTable&) = delete;

   virtual ColumnNames GetColumnNames() const;
   virtual bool HasColumn(const std::u16string& column) const;
   virtual std::shared_ptr<Column> DescribeColumn(const std::u16string& column) const;
   virtual std::shared_ptr<Column> LoadColumn(const std::u16string& column) const;
   const std::u16string& GetName() const { return name; }

   private:
   std::u16string name;
   DatabaseSchema* schema;
};

}
