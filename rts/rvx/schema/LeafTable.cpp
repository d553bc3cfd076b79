/*
 * Holds the columns of one table together with a row range, and settles that range in Build before
 * a scan reads rows. GetColumn hands out the stored column, while DescribeColumn builds a new one
 * from its properties alone. Until Build has run, the range is still as the constructor received
 * it and the row count is -1.
 */
#include "rts/rvx/schema/LeafTable.hpp"

#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/schema/Column.hpp"

#include <algorithm>

namespace norda::rvx {

LeafTable::LeafTable(std::u16string tableName, std::map<std::u16string, std::shared_ptr<Column>> columns, uint64_t firstRow,
   uint64_t endRow)
   : tableName(std::move(tableName)), columns(std::move(columns)), firstRow(firstRow), endRow(endRow) {}

ColumnNames LeafTable::GetColumnNames() const {
   return namesOf(columns);
}

std::shared_ptr<Column> LeafTable::GetColumn(const std::u16string& name) {
   auto found = columns.find(name);
   if (found == columns.end()) throw RVX_OutOfRange(40240, "LeafTable::GetColumn");
   return found->second;
}

std::shared_ptr<Column> LeafTable::DescribeColumn(const std::u16string& name) {
   auto found = columns.find(name);
   if (found == columns.end()) throw RVX_OutOfRange(40239, "LeafTable::DescribeColumn");
   return std::make_shared<Column>(found->second->GetProperties(), nullptr, nullptr);
}

int64_t LeafTable::Build() {
   if (rowCount != -1) return rowCount;
   rowCount = 0;
   ColumnNames names = GetColumnNames();
   if (names.empty()) {
      firstRow = endRow = 1;
      return GetRowCount();
   }
   uint64_t first = GetColumn(*names.begin())->RowCount();
   endRow = std::min(endRow, first);
   // endRow is clamped first so that firstRow can't pass it and the subtraction can't wrap: a
   // range from 120 on over 100 rows becomes 100 to 100, which is 0 rows.
   firstRow = std::min(firstRow, endRow);
   rowCount = static_cast<int64_t>(endRow - firstRow);
   for (const std::u16string& name : names) {
      uint64_t rows = GetColumn(name)->RowCount();
      if (rows != first) {
         throw RVX_RangeError(40401, "LeafTable::Build: Mismatched row counts: First column has " + std::to_string(first) +
               " rows: Column: [" + toUtf8(name) + "] has " + std::to_string(rows) +
               " rows. This might indicate a corrupted RVX file.");
      }
   }
   return GetRowCount();
}

}
