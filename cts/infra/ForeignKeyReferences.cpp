// Finding the checked foreign keys into a table, and refusing TRUNCATE of a table such keys reference.
#include "cts/infra/ForeignKeyReferences.hpp"

#include "cts/infra/Schema.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda {

namespace {

constexpr const char* modulePath = "cts/infra/ForeignKeyReferences";

}

// The position counts from zero and is used unchanged: the first key of table t is named t_fkey_0.
std::string foreignKeyName(const std::string& tableName, size_t position) {
   return tableName + "_fkey_" + std::to_string(position);
}

std::vector<ForeignKeyReference> findReferencingKeys(Transaction& transaction, const Schema& catalog, SchemaObjectId table) {
   // A key makes its table depend on the referenced one; a key into its own table adds no dependency.
   std::vector<SchemaObjectId> candidates{table};
   for (const SchemaDependency& dependent : catalog.getLocked<Relation>(transaction, table)->getReverseDependencies())
      if (dependent.kind == SchemaEntryKind::Table) candidates.push_back(dependent.id);
   // A table listed more than once among the dependents would have its keys reported repeatedly.
   // Sorting makes duplicates adjacent for unique and also gives the result its order by table id.
   std::sort(candidates.begin(), candidates.end());
   candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
   std::vector<ForeignKeyReference> found;
   for (SchemaObjectId candidate : candidates) {
      auto referencing = catalog.getLocked<Relation>(transaction, candidate);
      for (size_t i = 0; i < referencing->foreignKeys.size(); ++i) {
         const Relation::ForeignKey& key = referencing->foreignKeys[i];
         // Being a candidate is not enough: a dependent table can have other keys that reference
         // other tables. The key is copied into the result, which thus stays usable after this
         // iteration's reference to the table is gone.
         if (!key.assumed && key.references == table) found.push_back({candidate, i, key});
      }
   }
   return found;
}

bool changeNeedsForeignKeyChecks(Transaction& transaction, const Schema& catalog, SchemaObjectId table, RowChange change) {
   // A delete skips the table's own keys, because removing a referencing row cannot break them. An
   // update needs checks for any checked key here, an insert only for one that points back into
   // this table.
   if (change != RowChange::Delete) {
      auto latched = catalog.getLocked<Relation>(transaction, table);
      for (const Relation::ForeignKey& key : latched->foreignKeys)
         if (!key.assumed && (change == RowChange::Update || key.references == table)) return true;
      // New rows cannot break a key of another table, so an insert skips the reverse search that
      // updates and deletes go on to.
      if (change == RowChange::Insert) return false;
   }
   return !findReferencingKeys(transaction, catalog, table).empty();
}

void refuseTruncateOfReferencedTable(Transaction& transaction, const Schema& catalog, SchemaObjectId table) {
   for (const ForeignKeyReference& reference : findReferencingKeys(transaction, catalog, table)) {
      // A key into the table itself is no obstacle, as truncation removes the referencing rows
      // along with the referenced ones.
      if (reference.table == table) continue;
      std::string referencing = catalog.getLocked<Relation>(transaction, reference.table)->name;
      std::string referenced = catalog.getLocked<Relation>(transaction, table)->name;
      // Thrown for the first foreign reference found, so with several referencing tables the error
      // names the one with the lowest id.
      RuntimeException error(makeSqlstate("0A000"),
         LocalizedString(modulePath, "cannot truncate a table referenced in a foreign key constraint"));
      error.detail = LocalizedString(modulePath, "Table \"{0}\" references \"{1}\".", referencing, referenced);
      // The key refuses the truncation even once the referencing table is empty, so only a DELETE helps.
      error.hint = LocalizedString(modulePath, "Delete the rows of \"{0}\" instead.", referenced);
      throw error;
   }
}

}
