// A dataflow node: named columns loaded on first use from an input node, and the batch state (rows,
// selection) that steps through the input.
#pragma once

#include "rts/rvx/schema/Namespace.hpp"

#include <map>

namespace norda::rvx {

class DataFlow : public Namespace {
   public:
   DataFlow(const ColumnNames& names, std::shared_ptr<Namespace> input);

   ColumnNames GetColumnNames() const override;
   uint64_t GetColumnCount() const override { return columns.size(); }
   // RVX_OutOfRange 40102 and 40101 for a name the node does not show.
   std::shared_ptr<Column> GetColumn(const std::u16string& name) override;
   std::shared_ptr<Column> DescribeColumn(const std::u16string& name) override;

   virtual uint32_t GetBatchSize() const { return rows; }
   // The rows of the batch that qualify; none means 0 to the selection count.
   virtual const uint32_t* GetSelection() const { return selection; }
   virtual uint32_t GetSelectionCount() const { return selectionCount; }
   virtual void ResetCursor();
   // The next batch of up to n rows; 0 when the input is exhausted.
   virtual uint32_t Next(uint32_t n);

   protected:
   virtual std::shared_ptr<Column> LoadColumn(const std::u16string& name);
   virtual std::shared_ptr<Column> LookupColumn(const std::u16string& name);

   std::shared_ptr<Namespace> input;
   uint32_t rows = 0;
   const uint32_t* selection = nullptr;
   uint32_t selectionCount = 0;

   private:
   std::map<std::u16string, std::shared_ptr<Column>> columns;
   std::map<std::u16string, std::shared_ptr<Column>> described;
};

}
