// Adding and dropping the columns of an existing table: every column reference of its keys,
// constraints and foreign keys moves to the new positions.
#include "cts/infra/Relation.hpp"

#include "cts/infra/Schema.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/log/RelationCode.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda {

namespace {

constexpr const char* modulePath = "cts/infra/Schema";
constexpr int64_t droppedPosition = -1;

// Calls visit with every column list of the table's keys, constraints and foreign keys.
template <typename Visit>
void forEachColumnReference(Relation& table, Visit&& visit) {
   visit(table.primaryKey.attributes);
   for (Relation::Index& index : table.secondaryIndexes) visit(index.attributes);
   for (Relation::Constraint& constraint : table.constraints) visit(constraint.attributes);
   for (Relation::ForeignKey& key : table.foreignKeys) visit(key.attributes);
}

}

void Relation::alterColumns(Transaction& transaction, SchemaObjectId namespaceId, Schema& schema, SchemaObjectId id,
   std::vector<Column> added, std::vector<uint32_t> dropped) {
   auto locked = schema.getLocked<Relation>(transaction, id);
   Relation& table = *locked;
   table.stamp(schema.modify(transaction));
   if (schema.getNamespaces()[namespaceId].isSystem)
      throw RuntimeException(makeSqlstate("3F000"), LocalizedString(modulePath, "cannot modify system schema '{0}'", namespaceId));
   if (table.code)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath,
         "Changing the columns of table '{0}' needs its code regenerated, which is not supported yet.", table.name));

   // What the migration refuses for such tables.
   if (table.partitionKey != ~uint32_t{0})
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString(modulePath, "ALTER TABLE is not supported on a table with a partition key."));
   std::sort(dropped.begin(), dropped.end());
   dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
   if (!dropped.empty() && dropped.back() >= table.attributes.size())
      throw RuntimeException(makeSqlstate("42703"),
         LocalizedString(modulePath, "column {0} of table '{1}' does not exist", dropped.back(), table.name));
   std::vector<int64_t> newPosition(table.attributes.size());
   int64_t next = 0;
   for (size_t old = 0, d = 0; old < newPosition.size(); ++old) {
      if (d < dropped.size() && dropped[d] == old) {
         newPosition[old] = droppedPosition;
         ++d;
      } else {
         newPosition[old] = next++;
      }
   }
   forEachColumnReference(table, [&](const std::vector<uint32_t>& columns) {
      for (uint32_t column : columns)
         if (column < newPosition.size() && newPosition[column] == droppedPosition)
            throw RuntimeException(makeSqlstate("0A000"),
               LocalizedString(modulePath, "Dropping a column with a constraint is not supported."));
   });
   Schema::validateColumnCount(table.attributes.size() - dropped.size() + added.size());

   bool tracksNulls = table.tracksNullCounts();
   for (Column& column : added) {
      table.attributes.push_back(std::move(column));
      // A table without generated code holds no rows, so a new column has no nulls yet.
      if (tracksNulls) table.nullCounts.push_back(0);
   }
   for (auto position = dropped.rbegin(); position != dropped.rend(); ++position) {
      table.attributes.erase(table.attributes.begin() + *position);
      if (tracksNulls) table.nullCounts.erase(table.nullCounts.begin() + *position);
   }
   forEachColumnReference(table, [&](std::vector<uint32_t>& columns) {
      for (uint32_t& column : columns)
         if (column < newPosition.size()) column = static_cast<uint32_t>(newPosition[column]);
   });
}

}
