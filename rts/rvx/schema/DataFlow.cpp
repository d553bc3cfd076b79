#include "rts/rvx/schema/DataFlow.hpp"

#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/Utf16Text.hpp"

namespace norda::rvx {

DataFlow::DataFlow(const ColumnNames& names, std::shared_ptr<Namespace> input) : input(std::move(input)) {
   for (const std::u16string& name : names) columns.emplace(name, nullptr);
}

ColumnNames DataFlow::GetColumnNames() const {
   return namesOf(columns);
}

std::shared_ptr<Column> DataFlow::GetColumn(const std::u16string& name) {
   auto found = columns.find(name);
   if (found == columns.end()) throw RVX_OutOfRange(40102, "DataFlow::GetColumn: " + toUtf8(name));
   if (!found->second) found->second = LoadColumn(name);
   return found->second;
}

std::shared_ptr<Column> DataFlow::DescribeColumn(const std::u16string& name) {
   auto found = columns.find(name);
   if (found == columns.end()) throw RVX_OutOfRange(40101, "DataFlow::DescribeColumn: " + toUtf8(name));
   if (found->second) return found->second;
   auto& description = described[name];
   if (!description) description = LookupColumn(name);
   return description;
}

std::shared_ptr<Column> DataFlow::LoadColumn(const std::u16string& name) {
   if (!input) throw RVX_OutOfRange(40103, "DataFlow::LoadColumn");
   return input->GetColumn(name);
}

std::shared_ptr<Column> DataFlow::LookupColumn(const std::u16string& name) {
   if (!input) throw RVX_OutOfRange(40104, "DataFlow::LookupColumn");
   return input->DescribeColumn(name);
}

void DataFlow::ResetCursor() {
   auto* flow = dynamic_cast<DataFlow*>(input.get());
   if (!flow) throw RVX_OutOfRange(40105, "DataFlow::ResetCursor");
   flow->ResetCursor();
}

uint32_t DataFlow::Next(uint32_t n) {
   auto* flow = dynamic_cast<DataFlow*>(input.get());
   if (!flow) {
      rows = 0;
      selection = nullptr;
      selectionCount = 0;
      return 0;
   }
   rows = flow->Next(n);
   selection = flow->GetSelection();
   selectionCount = flow->GetSelectionCount();
   return rows;
}

}
