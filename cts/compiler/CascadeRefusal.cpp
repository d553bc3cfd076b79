// The refusal of a drop whose CASCADE would take a table with it: a table's dependency names only a part of
// it, and dropping its rows for that part would lose data.
#include "cts/compiler/CascadeRefusal.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

namespace {

constexpr const char* modulePath = "cts/compiler/Compiler";

}

void refuseCascadeIntoTables(const Schema& catalog, SchemaDependency dropped, const std::vector<SchemaDependency>& dependants,
   bool cascade, const std::function<bool(SchemaObjectId table)>& droppedToo) {
   if (!cascade) return;
   for (const SchemaDependency& dependant : dependants) {
      if (dependant.kind != SchemaEntryKind::Table || droppedToo(dependant.id)) continue;
      const LatchableDroppableSchemaEntry* object = catalog.findLatchableEntry(dropped.kind, dropped.id);
      const LatchableDroppableSchemaEntry* table = catalog.findLatchableEntry(SchemaEntryKind::Table, dependant.id);
      const std::string tableName = table ? table->name : std::string();
      RuntimeException error(makeSqlstate("2BP01"), LocalizedString(modulePath, "cannot drop '{0}' because table '{1}' depends on it",
         object ? object->name : std::string(), tableName));
      error.hint = LocalizedString(modulePath, "CASCADE does not drop tables: drop or alter table '{0}' first.", tableName);
      throw error;
   }
}

}
