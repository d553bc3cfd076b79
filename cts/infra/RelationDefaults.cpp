// Taking the column defaults off a table whose default calls an object that a DROP ... CASCADE removes.
#include "cts/infra/Relation.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

void Relation::dropDefaults(Transaction& transaction, Schema& schema, SchemaObjectId id, const std::vector<uint32_t>& columns) {
   auto locked = schema.getLocked<Relation>(transaction, id);
   Relation& table = *locked;
   for (uint32_t column : columns) {
      if (column >= table.attributes.size())
         throw RuntimeException(makeSqlstate("XX000"), LocalizedString("cts/infra/Relation", "table '{0}' has no column {1}", table.name,
            uint64_t{column}));
      table.attributes[column].defaultValue.clear();
   }
   // Statements compiled against the defaults take them no more.
   table.stamp(schema.modify(transaction));
}

void Relation::dropDefaultsCalling(Transaction& transaction, Schema& schema, SchemaObjectId id, SchemaDependency called,
   const std::vector<uint32_t>& columns) {
   schema.getLocked<Relation>(transaction, id)->dependencies.erase(called);
   Schema::getLockedSchemaEntry(transaction, {called.kind, called.id, &schema})->removeReverseDependency({SchemaEntryKind::Table, id});
   // Last, as it stamps the table.
   dropDefaults(transaction, schema, id, columns);
}

}
