// The queries that check foreign keys after a change of rows: each looks for a referencing row whose
// key is complete (MATCH SIMPLE) or not wholly NULL (MATCH FULL) and has no referenced row, reads its
// key values for the message and runs in the statement's transaction, so it sees the statement's
// changes; a cascade deletes such rows with a DELETE that is checked in turn.
#include "cts/compiler/ForeignKeyChecks.hpp"

#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/Update.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "cts/compiler/QueryLatchSets.hpp"
#include "cts/compiler/SqlTextRunner.hpp"
#include "cts/infra/ForeignKeyReferences.hpp"
#include "cts/infra/Namespace.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/Session.hpp"
#include "rts/statement/Statement.hpp"
#include "rts/statement/StatementKind.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norda {

namespace {

constexpr const char* modulePath = "cts/compiler/ForeignKeyChecks";

std::string quoted(std::string_view name) { return SQLLexer::quoteIdentifier(name); }

// One key to check, read from the catalog while its tables were latched.
struct KeyCheck {
   std::string referencingName, referencedName;
   // The tables as the query names them.
   std::string referencingTable, referencedTable;
   std::vector<std::string> referencingColumns, referencedColumns;
   Relation::Match match;
   bool cascade;
};

// The table's name as a query of this session finds it: with its namespace, and with the alias of
// its database where the namespace's name alone would lead to another database.
std::string queryName(Transaction& transaction, const Schema& catalog, const Relation& table) {
   const std::string& ns = catalog.getNamespaces()[table.parent].name;
   std::string name = quoted(ns) + "." + quoted(table.name);
   Session& session = transaction.getSession();
   if (SchemaSearchPath(session).resolveNamespace({}, ns).catalog == &catalog) return name;
   if (const DatabaseAttachment* attachment = session.findAttachment(catalog)) return quoted(attachment->alias) + "." + name;
   return name;
}

KeyCheck describe(Transaction& transaction, const Schema& catalog, SchemaObjectId referencing,
   const Relation::ForeignKey& key, bool cascade) {
   KeyCheck check;
   {
      auto table = catalog.getLocked<Relation>(transaction, referencing);
      check.referencingName = table->name;
      check.referencingTable = queryName(transaction, catalog, *table);
      for (uint32_t column : key.attributes) check.referencingColumns.push_back(table->attributes[column].name);
   }
   {
      auto table = catalog.getLocked<Relation>(transaction, key.references);
      check.referencedName = table->name;
      check.referencedTable = queryName(transaction, catalog, *table);
      for (uint32_t column : table->primaryKey.attributes) check.referencedColumns.push_back(table->attributes[column].name);
   }
   check.match = key.match;
   check.cascade = cascade;
   return check;
}

// FROM and WHERE of the referencing rows without a referenced row.
std::string orphansOf(const KeyCheck& check) {
   std::string complete, matches;
   for (size_t i = 0; i < check.referencingColumns.size(); ++i) {
      std::string column = "r." + quoted(check.referencingColumns[i]);
      if (i) {
         complete += " AND ";
         matches += " AND ";
      }
      complete += column + (check.match == Relation::Match::Full ? " IS NULL" : " IS NOT NULL");
      matches += "p." + quoted(check.referencedColumns[i]) + " = " + column;
   }
   // A key that is partly NULL matches no row, so MATCH FULL finds it here as well.
   if (check.match == Relation::Match::Full) complete = "NOT (" + complete + ")";
   return " FROM " + check.referencingTable + " AS r WHERE " + complete + " AND NOT EXISTS (SELECT 1 FROM " +
      check.referencedTable + " AS p WHERE " + matches + ")";
}

// A key's values as a row holds them; none for NULL.
using KeyValues = std::vector<std::optional<std::string>>;

std::string joined(const std::vector<std::string>& parts) {
   std::string text;
   for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
   return text;
}

std::string joined(const KeyValues& values) {
   std::vector<std::string> parts;
   for (const std::optional<std::string>& value : values) parts.push_back(value.value_or("null"));
   return joined(parts);
}

// The first orphan's key values, or none.
std::optional<KeyValues> findOrphan(Transaction& transaction, const KeyCheck& check) {
   std::string values;
   for (const std::string& column : check.referencingColumns)
      values += (values.empty() ? "" : ", ") + ("CAST(r." + quoted(column) + " AS text)");
   std::optional<KeyValues> first;
   auto keep = [&first](std::vector<SqlValue> row) {
      first.emplace();
      for (const SqlValue& value : row)
         first->push_back(value.isNull() ? std::nullopt : std::optional<std::string>(value.getPayload()));
   };
   executeSqlStatement("SELECT " + values + orphansOf(check) + " LIMIT 1", transaction, std::make_unique<CallbackConsumer>(keep));
   return first;
}

// A change of the referencing table left a key without its referenced row.
[[noreturn]] void throwMissingReference(const KeyCheck& check, const KeyValues& values) {
   RuntimeException error(makeSqlstate("23503"), LocalizedString(modulePath, "foreign key constraint violation"));
   if (std::find(values.begin(), values.end(), std::nullopt) != values.end())
      error.detail = LocalizedString(modulePath, "MATCH FULL does not allow mixing of null and nonnull key values.");
   else
      error.detail = LocalizedString(modulePath, "Key ({0})=({1}) is not present in table \"{2}\".", joined(check.referencingColumns),
         joined(values), check.referencedName);
   throw error;
}

// A change of the referenced table took rows that others still reference.
[[noreturn]] void throwStillReferenced(const KeyCheck& check, const KeyValues& values) {
   RuntimeException error(makeSqlstate("23503"), LocalizedString(modulePath, "foreign key constraint violation"));
   error.detail = LocalizedString(modulePath, "Key ({0})=({1}) is still referenced from table \"{2}\".", joined(check.referencedColumns),
      joined(values), check.referencingName);
   throw error;
}

bool changesTableRows(SchemaEntryKind kind) { return kind == SchemaEntryKind::Table || kind == SchemaEntryKind::TableData; }

void collectUpdatedColumns(const algebra::Operator& op, std::vector<UpdatedColumns>& found) {
   if (op.getKind() == algebra::OperatorKind::Update) {
      const auto& update = static_cast<const algebra::Update&>(op);
      UpdatedColumns columns{update.getRelationId().catalog, update.getRelationId().id, {}};
      for (const algebra::Update::UpdateDescription& value : update.getValues())
         if (value.attribute != algebra::noTableId) columns.columns.push_back(value.attribute);
      found.push_back(std::move(columns));
   }
   op.enumerateInputs(std::function<void(const algebra::Operator&)>([&](const algebra::Operator& input) { collectUpdatedColumns(input, found); }));
}

}

std::vector<UpdatedColumns> findUpdatedColumns(const algebra::Operator& plan) {
   std::vector<UpdatedColumns> found;
   collectUpdatedColumns(plan, found);
   return found;
}

void checkForeignKeysAfterChange(Transaction& transaction, StatementKind kind, const QueryLatchSets& written,
   const std::vector<UpdatedColumns>& updated) {
   // EXPLAIN ANALYZE runs a change of either kind: its keys are checked both ways, without cascades.
   bool explained = kind == StatementKind::Explain;
   bool inserts = kind == StatementKind::Insert || kind == StatementKind::Copy;
   bool updates = kind == StatementKind::Update || explained;
   bool deletes = kind == StatementKind::Delete || kind == StatementKind::Truncate;
   if (!inserts && !updates && !deletes) return;
   // Read first, every latch released again before the queries latch what they read and change.
   std::vector<KeyCheck> outgoing, incoming;
   std::vector<std::pair<const Schema*, SchemaObjectId>> seen;
   for (const RuntimeQualifiedSchemaObjectId& entry : written.writes) {
      if (!entry.schema || entry.id == noSchemaObjectId || !changesTableRows(entry.kind)) continue;
      std::pair<const Schema*, SchemaObjectId> table{entry.schema, entry.id};
      if (std::find(seen.begin(), seen.end(), table) != seen.end()) continue;
      seen.push_back(table);
      const Schema& catalog = *entry.schema;
      std::vector<Relation::ForeignKey> keys;
      std::vector<uint32_t> primaryKey;
      {
         auto latched = catalog.getLocked<Relation>(transaction, entry.id);
         keys = latched->foreignKeys;
         primaryKey = latched->primaryKey.attributes;
      }
      auto set = std::find_if(updated.begin(), updated.end(),
         [&](const UpdatedColumns& columns) { return columns.catalog == entry.schema && columns.table == entry.id; });
      auto setsAnyOf = [&](const std::vector<uint32_t>& columns) {
         return set == updated.end() || std::any_of(columns.begin(), columns.end(), [&](uint32_t column) {
            return std::find(set->columns.begin(), set->columns.end(), column) != set->columns.end();
         });
      };
      // Rows inserted are checked one by one as they go in, but for keys into their own table, whose rows
      // may reference rows the statement inserts after them; an update changes rows in place.
      if (inserts || updates)
         for (size_t i = 0; i < keys.size(); ++i)
            if (!keys[i].assumed && (updates ? setsAnyOf(keys[i].attributes) : keys[i].references == entry.id))
               outgoing.push_back(describe(transaction, catalog, entry.id, keys[i], false));
      if (deletes || (updates && setsAnyOf(primaryKey)))
         for (const ForeignKeyReference& reference : findReferencingKeys(transaction, catalog, entry.id))
            incoming.push_back(describe(transaction, catalog, reference.table, reference.key,
               deletes && reference.key.onDelete == Relation::ReferentialAction::Cascade));
   }
   for (const KeyCheck& check : outgoing)
      if (std::optional<KeyValues> orphan = findOrphan(transaction, check)) throwMissingReference(check, *orphan);
   for (const KeyCheck& check : incoming) {
      // The rows that lost their referenced row go as well, and what references them is checked in turn.
      // A consumer that counts the deleted rows: a DELETE that deleted none checks nothing further.
      if (check.cascade)
         executeSqlStatement("DELETE" + orphansOf(check), transaction, std::make_unique<DebugConsumer>(true));
      else if (std::optional<KeyValues> orphan = findOrphan(transaction, check))
         throwStillReferenced(check, *orphan);
   }
}

}
