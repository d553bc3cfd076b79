// Null counts as transactions see them: the committed counts the catalog keeps per column, and
// the nullable columns that code generation may treat as not nullable while they hold no NULL.
#include "cts/infra/Relation.hpp"

#include "cts/infra/LaterRuns.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "rts/database/DatabaseRegistrySettings.hpp"
#include "rts/transaction/Transaction.hpp"

#include <atomic>

namespace norda {

namespace {

// Asks the visibility check only: callers may hold the table's latch already.
constexpr SchemaObjectId visibilityOnly = SchemaObjectId{1} << 31;

bool hasUnlatchedId(SchemaObjectId id) { return static_cast<int32_t>(id) < 0; }

// Whether reads may take the nullable column as not nullable: the setting allows it and the
// transaction's snapshot counts no NULL in it (the newest committed count would let an older
// snapshot that still sees NULLs take the column as not nullable).
// A plan for later runs holds for the rows committed before each.
bool readsWithoutNulls(const Relation& relation, Transaction& transaction, QualifiedSchemaObjectId<2> table, uint32_t column) {
   return relation.attributes[column].type.isNullable() && optimizeNullLessTypes.get() && !LaterRuns::compiling() &&
          transaction.getVisibleNullCount(table, column) == 0;
}

}

std::optional<uint64_t> Schema::findCommittedNullCount(uint32_t tableId, uint32_t column, uint64_t visibility) const {
   LockedSchemaEntries* none = nullptr;
   auto entry = getLockedSchemaEntry(none, {SchemaEntryKind::Table, tableId | visibilityOnly, this}, visibility);
   auto& table = static_cast<Relation&>(*entry);
   if (column >= table.nullCounts.size()) return std::nullopt;
   return std::atomic_ref<uint64_t>(table.nullCounts[column]).load(std::memory_order_acquire);
}

void Schema::addCommittedNullCount(uint32_t tableId, uint32_t column, int64_t delta) {
   // Only tables that were read through findCommittedNullCount get changes.
   if ((tableId & schemaObjectIndexMask) >= relations.size()) return;
   relations[tableId].adjustNullCount(*this, column, delta);
}

void Schema::addReplayedRows(uint32_t tableId, uint64_t rows) {
   if ((tableId & schemaObjectIndexMask) >= relations.size()) return;
   Relation& table = relations[tableId];
   for (uint32_t column = 0; column < table.attributes.size(); ++column)
      if (table.attributes[column].type.isNullable()) table.adjustNullCount(*this, column, static_cast<int64_t>(rows));
}

Type Relation::getColumnType(Transaction& transaction, QualifiedSchemaObjectId<2> table, uint32_t column) const {
   Type type = attributes.at(column).type;
   if (hasUnlatchedId(id) || !readsWithoutNulls(*this, transaction, table, column)) return type;
   if (logOptimizeNullLessTypes.get()) {
      logging::Log log(logging::Level::info, "optimized-nullability");
      if (log.active) {
         log.writer().objectEntry("relation-id");
         log.writer().uintValue(id);
         log.writer().objectEntry("column-id");
         log.writer().uintValue(column);
      }
   }
   return type.withNullable(false);
}

Type Relation::getReadType(Transaction& transaction, QualifiedSchemaObjectId<2> table, uint32_t column) const {
   Type type = attributes[column].type;
   if (!tracksNullCounts() || !readsWithoutNulls(*this, transaction, table, column)) return type;
   logging::Log log(logOptimizeNullLessTypes.get(), logging::Level::info, "optimized-nullability");
   if (log.active) {
      log.writer().objectEntry("relation-name");
      log.writer().stringValue(name);
      log.writer().objectEntry("attribute-name");
      log.writer().stringValue(attributes[column].name);
   }
   return type.withNullable(false);
}

std::vector<std::vector<uint32_t>> Relation::getKeys(Transaction& transaction, QualifiedSchemaObjectId<2> table) const {
   std::vector<std::vector<uint32_t>> keys;
   for (const Constraint& constraint : constraints) {
      if (constraint.type == ConstraintType::PrimaryKey) {
         keys.push_back(constraint.attributes);
      } else if (constraint.type == ConstraintType::Unique) {
         bool notNullable = true;
         for (uint32_t column : constraint.attributes)
            notNullable = notNullable && !getColumnType(transaction, table, column).isNullable();
         if (notNullable) keys.push_back(constraint.attributes);
      }
   }
   return keys;
}

}
