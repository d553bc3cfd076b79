// Finding, recording and taking off the column defaults that call a function a DROP ... CASCADE removes, those of the
// session's temporary tables among them.
#include "cts/compiler/CalledDefaults.hpp"

#include "cts/compiler/CascadedDrops.hpp"
#include "cts/infra/CatalogJSON.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <string>

namespace norda {

// Finds the column defaults that would call a dropped function, and takes them off. columnsCalling
// is the base: it analyses stored defaults again and returns the positions of the columns that
// refer to the function. Two finders collect these positions per table and function, one from
// recorded dependants, the other by scanning the session's own catalog. The results then feed a
// refusal, the decision whether a table stays, or the two drop functions, which report the
// affected column names to CascadedDrops.
std::vector<uint32_t> columnsCalling(Transaction& transaction, const Schema& tables, SchemaObjectId table, const Schema& functions,
   SchemaObjectId function) {
   // Copied, so that no latch is held while the defaults are analysed.
   std::vector<Column> columns = tables.getLocked<Relation>(transaction, table)->attributes;
   std::vector<uint32_t> calling;
   for (uint32_t i = 0; i < columns.size(); ++i) {
      // A column without a default has nothing to analyse. With the defaults f(), none and f() +
      // 1, the result for f is {0, 2}.
      if (columns[i].defaultValue.empty()) continue;
      // A fresh analysis per column keeps the referenced objects apart. A shared one could blame a
      // later column for a function that only an earlier default calls.
      SemanticAnalysis analysis(&transaction, {});
      analysis.analyzeStoredDefault(columns[i].defaultValue, columns[i].type);
      const auto& named = analysis.getReferencedObjects();
      // Catalog, kind and id must all match, since an id alone does not identify an object across
      // catalogs and kinds.
      if (std::any_of(named.begin(), named.end(), [&](const RuntimeQualifiedSchemaObjectId& object) {
             return object.schema == &functions && object.kind == SchemaEntryKind::Function && object.id == function;
          }))
         calling.push_back(i);
   }
   return calling;
}

std::vector<std::string> columnNamesOf(Transaction& transaction, const Schema& catalog, const CalledDefaults& defaults) {
   std::vector<std::string> names;
   auto table = catalog.getLocked<Relation>(transaction, defaults.table);
   // A position past the table's last column is passed over, so the result can be shorter than the
   // list of columns.
   for (uint32_t column : defaults.columns)
      if (column < table->attributes.size()) names.push_back(table->attributes[column].name);
   return names;
}

std::vector<CalledDefaults> findDefaultsCalling(Transaction& transaction, const Schema& catalog, SchemaObjectId function,
   const std::vector<SchemaDependency>& dependants, const std::function<bool(SchemaObjectId table)>& keeps) {
   std::vector<CalledDefaults> found;
   for (const SchemaDependency& dependant : dependants) {
      // Kind and keeps are tested first, which spares the analysis of defaults whose table is not
      // to be kept anyway.
      if (dependant.kind != SchemaEntryKind::Table || !keeps(dependant.id)) continue;
      CalledDefaults defaults{function, dependant.id, columnsCalling(transaction, catalog, dependant.id, catalog, function)};
      if (!defaults.columns.empty()) found.push_back(std::move(defaults));
   }
   return found;
}

TemporaryDefaults findTemporaryDefaultsCalling(Transaction& transaction, const Schema& catalog,
   const std::vector<SchemaObjectId>& functions) {
   const auto* session = static_cast<const Schema*>(transaction.getSession().findSessionSchema());
   // The const_cast is needed because dropTemporaryDefaults later changes this catalog through the
   // same struct.
   TemporaryDefaults found{const_cast<Schema*>(session), {}};
   if (!session || session == &catalog || functions.empty()) return found;
   uint64_t visibility = transaction.getVisibilityBySchema(*session);
   const SchemaEntryStorage<Relation>& relations = session->getRelations();
   // With no dependency to follow, each visible table is examined for each function. A table whose
   // defaults call both f and g yields two entries.
   for (uint64_t slot = 0; slot < relations.size(); ++slot) {
      auto table = static_cast<SchemaObjectId>(slot);
      if (!relations[table].isVisible(visibility)) continue;
      for (SchemaObjectId function : functions) {
         CalledDefaults defaults{function, table, columnsCalling(transaction, *session, table, catalog, function)};
         if (!defaults.columns.empty()) found.defaults.push_back(std::move(defaults));
      }
   }
   return found;
}

void refuseFunctionDrop(Transaction& transaction, Schema& catalog, SchemaObjectId function, const TemporaryDefaults& found) {
   const SchemaDependency dropped{SchemaEntryKind::Function, function};
   const std::vector<SchemaDependency> dependants = Schema::getReverseDependencies(transaction, catalog, dropped);
   // Returning normally means that nothing stands in the way of the drop. Otherwise the function
   // ends by throwing.
   if (dependants.empty() && found.defaults.empty()) return;
   const std::string on = describeSchemaObject(catalog, dropped);
   std::string detail = describeDependants(transaction, catalog, dropped, on, dependants);
   // Lines for temporary tables follow those for the catalog's dependants, with a newline only
   // once there is text before them. found.catalog is non-null whenever this loop has an element.
   for (const CalledDefaults& defaults : found.defaults)
      for (const std::string& column : columnNamesOf(transaction, *found.catalog, defaults))
         detail += (detail.empty() ? "" : "\n") + describeDefault(*found.catalog, defaults.table, column) + " depends on " + on;
   // Dropping the function alone would leave its dependants naming an entry that is gone.
   const LatchableDroppableSchemaEntry* entry = catalog.findLatchableEntry(SchemaEntryKind::Function, function);
   // If no entry is found for the function, the message carries an empty name.
   throw dependantsRefusal(LocalizedString("cts/compiler/DropStatement", "cannot drop '{0}' because other objects depend on it",
                              entry ? entry->name : std::string()),
      detail);
}

// Example: the objects are f and g, and found holds the table's defaults for f. A table depending
// on f alone stays; one that also depends on g does not, as nothing found would release it from g.
bool keepsTableWithoutDefaults(Transaction& transaction, const Schema& catalog, SchemaObjectId table,
   const std::vector<SchemaDependency>& objects, const std::vector<CalledDefaults>& found) {
   auto takes = [&](SchemaObjectId function) {
      return std::any_of(found.begin(), found.end(),
         [&](const CalledDefaults& defaults) { return defaults.table == table && defaults.function == function; });
   };
   bool any = false;
   for (const SchemaDependency& dependency : catalog.getLocked<Relation>(transaction, table)->dependencies) {
      // Dependencies on objects that are not going have no say in the result.
      if (std::find(objects.begin(), objects.end(), dependency) == objects.end()) continue;
      if (dependency.kind != SchemaEntryKind::Function || !takes(dependency.id)) return false;
      any = true;
   }
   // Still false if none of the table's dependencies is among the objects.
   return any;
}

void dropCalledDefaults(Transaction& transaction, Schema& catalog, const std::vector<CalledDefaults>& calledDefaults,
   CascadedDrops& cascaded) {
   // Backwards, as the notice tells the drops the other way round.
   for (auto each = calledDefaults.rbegin(); each != calledDefaults.rend(); ++each) {
      // The names are copied out first, and the table's lock is released again before the next
      // call changes that table.
      std::vector<std::string> names = columnNamesOf(transaction, catalog, *each);
      // The function is passed along as a dependency, since a table of this catalog records what
      // its defaults call.
      Relation::dropDefaultsCalling(transaction, catalog, each->table, {SchemaEntryKind::Function, each->function}, each->columns);
      cascaded.addDefaults(catalog, each->table, names);
   }
}

// The catalog may be null only while the list is empty, because the loop dereferences it for each
// element.
void dropTemporaryDefaults(Transaction& transaction, const TemporaryDefaults& found, CascadedDrops& cascaded) {
   for (auto each = found.defaults.rbegin(); each != found.defaults.rend(); ++each) {
      std::vector<std::string> names = columnNamesOf(transaction, *found.catalog, *each);
      // No function is named here, unlike in dropCalledDefaults: a temporary table has no recorded
      // dependency on a function of another catalog.
      Relation::dropDefaults(transaction, *found.catalog, each->table, each->columns);
      cascaded.addDefaults(*found.catalog, each->table, names);
   }
}

}

namespace norda::json {

void ValueIO<CalledDefaults>::input(IO& io, CalledDefaults& value) {
   io.expectObject();
   io.enterObject();
   // The field names must stay the same as those in output below, or a written record could not be
   // read back.
   io.field("function", value.function);
   io.field("table", value.table);
   io.field("columns", value.columns);
   io.leaveObject();
}

void ValueIO<CalledDefaults>::output(IO& io, const CalledDefaults& value) {
   // The state returned here must go to the matching endObject, after the last field is written.
   JSONWriter::State state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   io.field("function", value.function);
   io.field("table", value.table);
   io.field("columns", value.columns);
   io.getWriter().endObject(state);
}

}
