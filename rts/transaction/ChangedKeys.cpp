// The log of changed primary keys that a statement's end reads.
#include "rts/transaction/ChangedKeys.hpp"

#include "rts/transaction/Transaction.hpp"

#include <utility>

namespace norda {

void ChangedKeys::logValue(Transaction& transaction, const Database& database, uint32_t tableId, RuntimeString text) {
   std::vector<Table>& tables = transaction.changedKeys.tables;
   // The values of one statement's update arrive table by table.
   if (tables.empty() || tables.back().database != &database || tables.back().tableId != tableId) tables.push_back({&database, tableId, {}});
   tables.back().values.emplace_back(text.data(), text.length());
}

std::vector<ChangedKeys::Table> ChangedKeys::take() {
   std::vector<Table> taken = std::move(tables);
   tables.clear();
   return taken;
}

}
