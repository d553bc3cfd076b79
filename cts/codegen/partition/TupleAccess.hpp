// How partition code reaches the columns of the tuples it scans or probes: the access record of one partition
// with the column pointers its layout provides, and the access record of one tuple in it.
#pragma once

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "ir/Type.hpp"

#include <cstdint>
#include <vector>

namespace norda::codegen {

class Partition;

// A pointer value and the IR type of the elements it points to; no value for an empty entry.
struct ElementPointer {
   values::RawValue value;
   ir::Type elementType;
};

// A comparison of two columns of one scanned row that the row code tests: a layout that decodes the rows
// itself may drop those where it is not true before it decodes the row's other columns. attribute <> other,
// attribute < other or attribute <= other (order as norda::ScanRestriction::ColumnOrder), of one type.
struct ScanColumnComparison {
   uint32_t attribute = 0;
   uint32_t other = 0;
   uint8_t order = 0;
};

class ScanAccess {
   public:
   ScanAccess(values::RawValue partitionValue, Partition& partition, std::vector<uint32_t> requestedAttributes)
      : partition(partition), partitionValue(partitionValue), requestedAttributes(std::move(requestedAttributes)) {}
   ScanAccess(const ScanAccess&) = delete;
   ScanAccess& operator=(const ScanAccess&) = delete;

   Partition& partition;
   values::RawValue partitionValue;
   // Indexed by column number, then the null-bitmap array when the layout provides one; empty until the layout
   // fills it. Indexing an entry by a row yields the row's value.
   std::vector<ElementPointer> columnPointers;
   ElementPointer versionPointer;
   values::RawValue versionSummaryPointer;
   std::vector<uint32_t> requestedAttributes;
   // Tests that every row the row code accepts passes; a layout may leave them out.
   std::vector<ScanColumnComparison> columnComparisons;
};

class TupleAccess {
   public:
   // Without a tuple value the layout materialises the columns of the row.
   TupleAccess(ScanAccess& scanAccess, values::RawValue row, ElementPointer tuple);
   // The tuple whose requested columns were loaded already: values by column number, read as they are.
   static TupleAccess withLoadedValues(ScanAccess& scanAccess, values::RawValue row, std::vector<SqlValue> loaded);

   // 1-bit: the column's value is NULL.
   values::RawValue loadIsNull(CodeGen& codegen, uint32_t column);
   SqlValue loadValue(CodeGen& codegen, uint32_t column);

   ScanAccess& scanAccess;
   values::RawValue row;
   // A pointer to a tuple struct of the partition's tuple layout, or empty.
   ElementPointer tuple;
   // Indexed by column number: the values a layout that fetches rows materialised for the tuple; empty for
   // columns not requested.
   std::vector<SqlValue> values;
   private:
   struct Loaded {};
   TupleAccess(ScanAccess& scanAccess, values::RawValue row, std::vector<SqlValue> loaded, Loaded);
   const SqlValue& loadedValue(uint32_t column) const;

   public:
   // Whether values holds the requested columns, loaded before the access was made.
   bool preloaded = false;
};

}
