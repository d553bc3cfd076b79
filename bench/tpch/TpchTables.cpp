// The TPC-H table names and the row counts of a scale factor.
#include "bench/tpch/TpchTables.hpp"

#include <algorithm>
#include <cmath>

namespace norda::tpch {

// Fixes the order in which tables are listed, ties each table to its SQL name and derives row
// counts from a scale factor. File names are built from the SQL names, so renaming a table here
// also changes the file looked for.
const std::vector<Table>& allTables() {
   static const std::vector<Table> tables = {Table::Region, Table::Nation, Table::Part, Table::Supplier,
      Table::PartSupp, Table::Customer, Table::Orders, Table::LineItem};
   return tables;
}

const char* tableName(Table table) {
   switch (table) {
      case Table::Region: return "region";
      case Table::Nation: return "nation";
      case Table::Part: return "part";
      case Table::Supplier: return "supplier";
      case Table::PartSupp: return "partsupp";
      case Table::Customer: return "customer";
      case Table::Orders: return "orders";
      case Table::LineItem: return "lineitem";
   }
   return "";
}

std::string tableFileName(Table table) { return std::string(tableName(table)) + ".tbl"; }

namespace {
// Rounds down, then lifts zero to one: 10000 suppliers at factor 0.00001 give floor(0.1) = 0, so 1
// is kept.
int64_t scaled(double base, double factor) { return std::max<int64_t>(1, static_cast<int64_t>(std::floor(base * factor))); }
}

ScaleFactor::ScaleFactor(double factor)
   : factor(factor), parts(scaled(200000, factor)), suppliers(scaled(10000, factor)), customers(scaled(150000, factor)),
     orders(scaled(1500000, factor)) {}

}
