// The eight tables of the TPC-H schema: their names, load order and row counts at a scale factor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norda::tpch {

enum class Table : uint8_t { Region, Nation, Part, Supplier, PartSupp, Customer, Orders, LineItem };

// Every table, in the order a loader fills them (referenced tables first).
const std::vector<Table>& allTables();
// The SQL name of the table, which is also its file's stem ("lineitem" is read from lineitem.tbl).
const char* tableName(Table table);
// The table's data file in a directory of generated files.
std::string tableFileName(Table table);

// The row counts a scale factor gives; every count is at least 1. Line items are not counted ahead:
// each order has one to seven of them (about four on average).
struct ScaleFactor {
   explicit ScaleFactor(double factor);

   double factor;
   int64_t parts;
   int64_t suppliers;
   int64_t customers;
   int64_t orders;
   // Each part has four suppliers.
   int64_t partSupps() const { return parts * 4; }
};

}
