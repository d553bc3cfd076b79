/*
 * Steps a table's columns through its rows in batches. The first call of Next that asks for rows
 * runs prepare, which builds the table, checks the column lengths and collects the columns to
 * seek. Each batch then moves all column windows to the cursor and advances it by the rows
 * delivered.
 */
#include "rts/rvx/schema/Scan.hpp"

#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/schema/Column.hpp"

#include <algorithm>

namespace norda::rvx {

Scan::Scan(std::shared_ptr<Table> scanned, const ColumnNames& names) : DataFlow(names, nullptr), table(std::move(scanned)) {}

// The next batch starts at row. batchStart holds the old cursor until Next moves it on.
void Scan::SetCursor(uint64_t row) {
   batchStart = cursor;
   cursor = row;
}

// Leaves the prepared columns in place, so a second pass doesn't repeat the checks.
void Scan::ResetCursor() {
   cursor = 0;
   batchStart = 0;
}

std::shared_ptr<Column> Scan::LoadColumn(const std::u16string& name) {
   return table->GetColumn(name);
}

std::shared_ptr<Column> Scan::LookupColumn(const std::u16string& name) {
   return table->DescribeColumn(name);
}

void Scan::prepare() {
   // A preparation that fails is not repeated.
   prepared = true;
   ColumnNames names = GetColumnNames();
   for (const std::u16string& name : names) DescribeColumn(name);
   uint64_t total = static_cast<uint64_t>(table->Build());
   for (const std::u16string& name : names) {
      uint64_t rows = GetColumn(name)->RowCount();
      if (total > rows) {
         throw RVX_RangeError(40401, "Scan::Next: Mismatched row counts: Table has " + std::to_string(total) +
               " rows: Column: [" + toUtf8(name) + "] has " + std::to_string(rows) +
               " rows. This might indicate a corrupted RVX file.");
      }
   }
   if (!seekers.empty()) return;
   seekers.reserve(names.size());
   for (const std::u16string& name : names) seekers.push_back(GetColumn(name));
}

uint32_t Scan::Next(uint32_t n, bool release) {
   batchStart = cursor;
   selection = nullptr;
   rows = 0;
   selectionCount = 0;
   if (n == 0) return 0;
   if (!prepared) prepare();
   // A scan whose first batch failed its checks has no windows to deliver rows through.
   if (seekers.size() != GetColumnCount()) return 0;
   uint64_t first = table->GetFirstRow();
   uint64_t total = table->GetRowCount() < 0 ? 0 : static_cast<uint64_t>(table->GetRowCount());
   // A cursor past the end has no rows left rather than a wrapped count.
   uint64_t left = cursor < total ? total - cursor : 0;
   uint32_t batch = static_cast<uint32_t>(std::min<uint64_t>(n, left));
   uint32_t resident = batch;
   for (const auto& column : seekers) {
      // The cursor counts from the table's first row but Seek takes a column position: first row
      // 100 and cursor 50 seek to 150.
      uint64_t count = batch ? column->Seek(first + cursor, batch, release) : 0;
      // The shortest window sets the batch: if 1024 rows are asked for and one column has 600
      // ready, 600 are delivered and the next batch starts after them.
      resident = static_cast<uint32_t>(std::min<uint64_t>(resident, count));
   }
   rows = resident;
   selectionCount = rows;
   cursor += rows;
   return rows;
}

}
