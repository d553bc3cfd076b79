// The leaf node of a dataflow: it steps the columns of one table through the table's row range
// together, one window per column and batch.
#pragma once

#include "rts/rvx/schema/DataFlow.hpp"
#include "rts/rvx/schema/LeafTable.hpp"

#include <vector>

namespace norda::rvx {

class Scan final : public DataFlow {
   public:
   Scan(std::shared_ptr<Table> table, const ColumnNames& names);

   // The batch after the next one starts at row (relative to the table's first row).
   void SetCursor(uint64_t row);
   uint64_t GetCursor() const { return cursor; }
   uint64_t GetBatchStart() const { return batchStart; }
   void ResetCursor() override;
   uint32_t Next(uint32_t n) override { return Next(n, false); }
   // Up to n rows from the cursor, every column's window on them; release gives back the pages of
   // the previous windows. The first batch checks that no column is shorter than the table
   // (RVX_RangeError 40401).
   uint32_t Next(uint32_t n, bool release);
   const std::shared_ptr<Table>& GetTable() const { return table; }

   protected:
   std::shared_ptr<Column> LoadColumn(const std::u16string& name) override;
   std::shared_ptr<Column> LookupColumn(const std::u16string& name) override;

   private:
   void prepare();

   std::shared_ptr<Table> table;
   uint64_t cursor = 0;
   uint64_t batchStart = 0;
   std::vector<std::shared_ptr<Column>> seekers;
   bool prepared = false;
};

}
