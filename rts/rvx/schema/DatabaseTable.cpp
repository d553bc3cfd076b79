#include "rts/rvx/schema/DatabaseTable.hpp"

#include "rts/rvx/data/InvalidArgument.hpp"

namespace norda::rvx {

std::u16string BracketedName(const std::vector<std::u16string>& parts) {
   std::u16string bracketed;
   for (size_t i = 0; i < parts.size(); ++i) {
      if (i) bracketed += u'.';
      bracketed += u'[';
      for (char16_t unit : parts[i]) {
         if (unit == u'\\' || unit == u']') bracketed += u'\\';
         bracketed += unit;
      }
      bracketed += u']';
   }
   return bracketed;
}

std::u16string BracketedName(const std::u16string& first, const std::u16string& second) {
   return BracketedName(std::vector<std::u16string>{first, second});
}

std::u16string BracketedName(const std::u16string& first, const std::u16string& second, const std::u16string& third) {
   return BracketedName(std::vector<std::u16string>{first, second, third});
}

Database::Database() = default;

Database::~Database() = default;

bool Database::HasSchema(const std::u16string& schema) {
   return schema == u"TEMP" || ListSchemas().count(schema) != 0;
}

DatabaseSchema& Database::GetSchema(const std::u16string& schema) {
   auto& entry = schemas[schema];
   if (!entry) entry = std::make_unique<DatabaseSchema>(schema, *this);
   return *entry;
}

bool DatabaseSchema::HasTable(const std::u16string& table) {
   return database.ListTables(name).count(table) != 0;
}

DatabaseSchema::DatabaseSchema(std::u16string name, Database& database) : name(std::move(name)), database(database) {}

DatabaseSchema::~DatabaseSchema() = default;

DatabaseTable& DatabaseSchema::GetTable(const std::u16string& table) {
   auto& handle = tables[table];
   if (!handle) handle = std::make_unique<DatabaseTable>(table, this);
   return *handle;
}

ColumnNames DatabaseSchema::GetColumnNames(const std::u16string& table) {
   return database.GetColumnNames(table, name);
}

std::shared_ptr<Column> DatabaseSchema::DescribeColumn(const std::u16string& column, const std::u16string& table) {
   return database.DescribeColumn(column, table, name);
}

std::shared_ptr<Column> DatabaseSchema::LoadColumn(const std::u16string& column, const std::u16string& table) {
   return database.LoadColumn(column, table, name);
}

DatabaseTable::DatabaseTable(std::u16string tableName, DatabaseSchema* owner) : name(std::move(tableName)), schema(owner) {
   if (!schema) throw RVX_InvalidArgument(40107, "DatabaseTable::DatabaseTable");
}

DatabaseTable::~DatabaseTable() = default;

ColumnNames DatabaseTable::GetColumnNames() const {
   return schema->GetColumnNames(name);
}

bool DatabaseTable::HasColumn(const std::u16string& column) const {
   ColumnNames names = GetColumnNames();
   auto found = names.lower_bound(column);
   return found != names.end() && *found == column;
}

std::shared_ptr<Column> DatabaseTable::DescribeColumn(const std::u16string& column) const {
   return schema->DescribeColumn(column, name);
}

std::shared_ptr<Column> DatabaseTable::LoadColumn(const std::u16string& column) const {
   return schema->LoadColumn(column, name);
}

}
