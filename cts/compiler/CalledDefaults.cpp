// Finding, recording and taking off the column defaults that call a function a DROP ... CASCADE removes.
#include "cts/compiler/CalledDefaults.hpp"

#include "cts/compiler/CascadedDrops.hpp"
#include "cts/infra/CatalogJSON.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <string>

namespace norda {

std::vector<CalledDefaults> findDefaultsCalling(Transaction& transaction, const Schema& catalog, SchemaObjectId function,
   const std::vector<SchemaDependency>& dependants, const std::function<bool(SchemaObjectId table)>& keeps) {
   std::vector<CalledDefaults> found;
   for (const SchemaDependency& dependant : dependants) {
      if (dependant.kind != SchemaEntryKind::Table || !keeps(dependant.id)) continue;
      // Copied, so that no latch is held while the defaults are analysed.
      std::vector<Column> columns = catalog.getLocked<Relation>(transaction, dependant.id)->attributes;
      CalledDefaults defaults{function, dependant.id, {}};
      for (uint32_t i = 0; i < columns.size(); ++i) {
         if (columns[i].defaultValue.empty()) continue;
         SemanticAnalysis analysis(&transaction, {});
         analysis.analyzeStoredDefault(columns[i].defaultValue, columns[i].type);
         const auto& named = analysis.getReferencedObjects();
         if (std::any_of(named.begin(), named.end(), [&](const RuntimeQualifiedSchemaObjectId& object) {
                return object.schema == &catalog && object.kind == SchemaEntryKind::Function && object.id == function;
             }))
            defaults.columns.push_back(i);
      }
      if (!defaults.columns.empty()) found.push_back(std::move(defaults));
   }
   return found;
}

bool keepsTableWithoutDefaults(Transaction& transaction, const Schema& catalog, SchemaObjectId table,
   const std::vector<SchemaDependency>& objects, const std::vector<CalledDefaults>& found) {
   auto takes = [&](SchemaObjectId function) {
      return std::any_of(found.begin(), found.end(),
         [&](const CalledDefaults& defaults) { return defaults.table == table && defaults.function == function; });
   };
   bool any = false;
   for (const SchemaDependency& dependency : catalog.getLocked<Relation>(transaction, table)->dependencies) {
      if (std::find(objects.begin(), objects.end(), dependency) == objects.end()) continue;
      if (dependency.kind != SchemaEntryKind::Function || !takes(dependency.id)) return false;
      any = true;
   }
   return any;
}

void dropCalledDefaults(Transaction& transaction, Schema& catalog, const std::vector<CalledDefaults>& calledDefaults,
   CascadedDrops& cascaded) {
   // Backwards, as the notice tells the drops the other way round.
   for (auto each = calledDefaults.rbegin(); each != calledDefaults.rend(); ++each) {
      std::vector<std::string> names;
      {
         auto table = catalog.getLocked<Relation>(transaction, each->table);
         for (uint32_t column : each->columns)
            if (column < table->attributes.size()) names.push_back(table->attributes[column].name);
      }
      Relation::dropDefaultsCalling(transaction, catalog, each->table, {SchemaEntryKind::Function, each->function}, each->columns);
      cascaded.addDefaults(catalog, each->table, names);
   }
}

}

namespace norda::json {

void ValueIO<CalledDefaults>::input(IO& io, CalledDefaults& value) {
   io.expectObject();
   io.enterObject();
   io.field("function", value.function);
   io.field("table", value.table);
   io.field("columns", value.columns);
   io.leaveObject();
}

void ValueIO<CalledDefaults>::output(IO& io, const CalledDefaults& value) {
   JSONWriter::State state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   io.field("function", value.function);
   io.field("table", value.table);
   io.field("columns", value.columns);
   io.getWriter().endObject(state);
}

}
