// Finding the tables whose foreign keys reference a table a DROP ... CASCADE removes, and dropping those keys.
#include "cts/compiler/ReferencingTables.hpp"

#include "cts/compiler/CascadedDrops.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/Schema.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda {

namespace {

// A table depends on another only through its foreign keys; a key into its own table adds no dependency.
std::vector<SchemaObjectId> referencingTables(Transaction& transaction, const Schema& catalog, SchemaObjectId dropped,
   const std::function<bool(SchemaObjectId table)>& dropsToo) {
   std::vector<SchemaObjectId> tables;
   for (const SchemaDependency& dependant : catalog.getLocked<Relation>(transaction, dropped)->getReverseDependencies())
      if (dependant.kind == SchemaEntryKind::Table && !dropsToo(dependant.id)) tables.push_back(dependant.id);
   std::sort(tables.begin(), tables.end());
   tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
   return tables;
}

}

std::vector<QualifiedSchemaObjectId<2>> findTablesThatStay(Transaction& transaction, const Schema& catalog,
   const std::vector<SchemaObjectId>& dropped, const std::function<bool(SchemaObjectId table)>& dropsToo) {
   std::vector<SchemaObjectId> found;
   for (SchemaObjectId table : dropped) {
      std::vector<SchemaObjectId> tables = referencingTables(transaction, catalog, table, dropsToo);
      found.insert(found.end(), tables.begin(), tables.end());
   }
   std::sort(found.begin(), found.end());
   found.erase(std::unique(found.begin(), found.end()), found.end());
   std::vector<QualifiedSchemaObjectId<2>> result;
   for (SchemaObjectId table : found) result.push_back({&catalog, table});
   return result;
}

void dropKeysOfTablesThatStay(Transaction& transaction, Schema& catalog, SchemaObjectId dropped,
   const std::function<bool(SchemaObjectId table)>& dropsToo, CascadedDrops& cascaded) {
   std::vector<SchemaObjectId> tables = referencingTables(transaction, catalog, dropped, dropsToo);
   // Backwards by id, as the notice tells the drops the other way round.
   for (auto table = tables.rbegin(); table != tables.rend(); ++table)
      cascaded.addForeignKeys(catalog, *table, Relation::dropForeignKeysInto(transaction, catalog, *table, dropped));
}

}
