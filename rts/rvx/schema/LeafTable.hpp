// The table node at the bottom of a dataflow: opened columns of one extract table and the range of
// rows a reader sees, checked once for columns of one length.
#pragma once

#include "rts/rvx/schema/Namespace.hpp"

#include <map>

namespace norda::rvx {

class Table : public Namespace {
   public:
   virtual uint64_t GetFirstRow() const = 0;
   // -1 until Build has run.
   virtual int64_t GetRowCount() const = 0;
   virtual int64_t Build() = 0;
};

class LeafTable final : public Table {
   public:
   // endRow with all bits set stands for the end of the columns.
   LeafTable(std::u16string tableName, std::map<std::u16string, std::shared_ptr<Column>> columns, uint64_t firstRow,
      uint64_t endRow);

   ColumnNames GetColumnNames() const override;
   uint64_t GetColumnCount() const override { return columns.size(); }
   // The stored column itself; RVX_OutOfRange 40240 for a name the table lacks.
   std::shared_ptr<Column> GetColumn(const std::u16string& name) override;
   // A new column of the stored one's properties without data; 40239 for a name the table lacks.
   std::shared_ptr<Column> DescribeColumn(const std::u16string& name) override;

   uint64_t GetFirstRow() const override { return firstRow; }
   uint64_t GetEndRow() const { return endRow; }
   int64_t GetRowCount() const override { return rowCount; }
   // Clamps the range to the columns and checks that they agree in length (RVX_RangeError 40401);
   // runs once.
   int64_t Build() override;
   const std::u16string& GetTableName() const { return tableName; }

   private:
   std::u16string tableName;
   std::map<std::u16string, std::shared_ptr<Column>> columns;
   uint64_t firstRow;
   uint64_t endRow;
   int64_t rowCount = -1;
};

}
