/*
 * Filters batches by a predicate without touching column data. Next fetches a batch, binds the
 * predicate on the first call, and then narrows the selection. A constant predicate is evaluated
 * once and its result reused, any other runs for each batch that has rows.
 */
#include "rts/rvx/schema/Select.hpp"

#include "rts/rvx/data/InvalidArgument.hpp"

namespace norda::rvx {

namespace {

// Checked before the node is built.
ColumnNames checkedNames(const std::shared_ptr<Namespace>& input, const std::shared_ptr<Exp>& predicate) {
   if (!input || !predicate) throw RVX_InvalidArgument(40402, "Select::Select");
   return input->GetColumnNames();
}

}

// input is copied, not moved, into the base: argument order is unspecified, and a move could empty
// it before checkedNames reads it.
Select::Select(std::shared_ptr<Namespace> input, std::shared_ptr<Exp> predicate)
   : DataFlow(checkedNames(input, predicate), input), predicate(std::move(predicate)) {}

uint32_t Select::Next(uint32_t n) {
   uint32_t batch = DataFlow::Next(n);
   if (!boundResult) {
      std::shared_ptr<Column> bound = predicate->Bind(*input);
      boundResult = std::move(bound);
      if (predicate->IsConstant()) {
         if (batch == 0) {
            constantTruth = false;
            return 0;
         }
         selectionBuffer.resize(1);
         constantTruth = predicate->SelectRows(1, batch, selectionBuffer.data(), nullptr, *input) != 0;
      } else if (batch == 0) {
         return 0;
      }
   } else if (batch == 0) {
      return 0;
   }
   if (predicate->IsConstant()) {
      if (constantTruth) return batch;
      // The batch size is still returned, since 0 would read as the end of the data.
      selectionCount = 0;
      selection = selectionBuffer.data();
      return batch;
   }
   uint32_t count = selectionCount;
   if (selectionBuffer.size() <= count) selectionBuffer.resize(count + 1, 0);
   uint32_t kept = predicate->SelectRows(count, batch, selectionBuffer.data(), selection, *input);
   selectionCount = kept;
   // When all rows pass, the incoming selection stays in force. Otherwise it points into
   // selectionBuffer, which the next batch overwrites.
   if (kept != count) selection = selectionBuffer.data();
   return batch;
}

std::shared_ptr<Column> Select::LoadColumn(const std::u16string& name) {
   std::shared_ptr<Column> loaded = DataFlow::LoadColumn(name);
   auto column = std::make_shared<Column>(*loaded, loaded->GetData());
   column->EraseProperty(u"dense");
   return column;
}

std::shared_ptr<Column> Select::LookupColumn(const std::u16string& name) {
   std::shared_ptr<Column> described = DataFlow::LookupColumn(name);
   auto column = std::make_shared<Column>(*described, described->GetData());
   column->EraseProperty(u"dense");
   return column;
}

}
