// The handle of one table of an extract database, answering for its columns through its schema, and
// the bracketed form of qualified names that errors name objects with.
#pragma once

#include "rts/rvx/schema/Namespace.hpp"

#include <map>
#include <vector>

namespace norda::rvx {

// [part].[part]...: a backslash or closing bracket inside a part is preceded by a backslash.
std::u16string BracketedName(const std::vector<std::u16string>& parts);
std::u16string BracketedName(const std::u16string& first, const std::u16string& second);
std::u16string BracketedName(const std::u16string& first, const std::u16string& second, const std::u16string& third);

// An extract database: the column names, descriptors and loaded columns of its tables.
class Database {
   public:
   virtual ~Database();
   virtual ColumnNames GetColumnNames(const std::u16string& table, const std::u16string& schema) = 0;
   virtual std::shared_ptr<Column> DescribeColumn(const std::u16string& column, const std::u16string& table,
      const std::u16string& schema) = 0;
   virtual std::shared_ptr<Column> LoadColumn(const std::u16string& column, const std::u16string& table,
      const std::u16string& schema) = 0;
};

class DatabaseTable;

// One schema of a database; it owns the handles of its tables, one per name.
class DatabaseSchema {
   public:
   DatabaseSchema(std::u16string name, Database& database);
   ~DatabaseSchema();
   DatabaseSchema(const DatabaseSchema&) = delete;
   DatabaseSchema& operator=(const DatabaseSchema&) = delete;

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
