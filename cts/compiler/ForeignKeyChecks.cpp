// The queries that check foreign keys after a change of rows: each looks for a referencing row whose
// key is complete (MATCH SIMPLE) or not wholly NULL (MATCH FULL) and has no referenced row, reads its
// key values for the message and runs in the statement's transaction, so it sees the statement's
// changes; a cascade deletes such rows with a DELETE that is checked in turn.
#include "cts/compiler/ForeignKeyChecks.hpp"

#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/Update.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "cts/compiler/QueryLatchSets.hpp"
#include "cts/compiler/SqlTextRunner.hpp"
#include "cts/infra/ForeignKeyReferences.hpp"
#include "cts/infra/Namespace.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/infra/UserTypeDirectory.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/statement/Statement.hpp"
#include "rts/statement/StatementKind.hpp"
#include "rts/transaction/ChangedKeys.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace norda {

namespace {

constexpr const char* modulePath = "cts/compiler/ForeignKeyChecks";

std::string quoted(std::string_view name) { return SQLLexer::quoteIdentifier(name); }

// What the statement's end does about the rows of a key.
enum class Reaction {
   // Refuses rows left without their referenced row.
   RefuseOrphans,
   // Deletes them (ON DELETE CASCADE).
   DeleteOrphans,
   // Sets the rows of a changed key to its new key (ON UPDATE CASCADE).
   FollowChangedKeys,
   // Refuses rows of a changed key even where another row took that key (ON UPDATE RESTRICT).
   RefuseChangedKeys,
};

// One key to check, read from the catalog while its tables were latched.
struct KeyCheck {
   std::string referencingName, referencedName;
   // The key's constraint, as pg_constraint names it.
   std::string constraintName;
   // The tables as the query names them.
   std::string referencingTable, referencedTable;
   std::vector<std::string> referencingColumns, referencedColumns;
   // The referenced key's types as casts name them.
   std::vector<std::string> referencedTypes;
   Relation::Match match;
   Reaction reaction;
   // For the reactions to changed keys: per changed row its old key's values, then its new key's, as text.
   const std::vector<std::string>* changedKeys = nullptr;
};

// The name of a table or type of the namespace as a query of this session finds it: with its namespace, and with the alias of
// its database where the namespace's name alone would lead to another database.
std::string queryName(Transaction& transaction, const Schema& catalog, SchemaObjectId parent, const std::string& objectName) {
   const std::string& ns = catalog.getNamespaces()[parent].name;
   std::string name = quoted(ns) + "." + quoted(objectName);
   Session& session = transaction.getSession();
   if (SchemaSearchPath(session).resolveNamespace({}, ns).catalog == &catalog) return name;
   if (const DatabaseAttachment* attachment = session.findAttachment(catalog)) return quoted(attachment->alias) + "." + name;
   return name;
}

// The type as a cast names it: a user-defined type by its qualified name.
std::string castName(Transaction& transaction, const Type& type) {
   auto tag = static_cast<uint8_t>(type.getTag());
   auto scalar = static_cast<TypeTag>(tag & ~1u);
   if (scalar != TypeTag::Enum && scalar != TypeTag::Struct) {
      std::ostringstream name;
      type.format(name, true, false);
      return name.str();
   }
   const UserTypeDirectory::Home home = UserTypeDirectory::homeOf(transaction, type.getFirstModifier());
   auto user = home.catalog.getLocked<UDT>(transaction, home.number);
   return queryName(transaction, home.catalog, user->parent, user->name) + (tag & 1 ? "[]" : "");
}

KeyCheck describe(Transaction& transaction, const Schema& catalog, SchemaObjectId referencing,
   const Relation::ForeignKey& key, Reaction reaction) {
   KeyCheck check;
   std::vector<Type> keyTypes;
   {
      auto table = catalog.getLocked<Relation>(transaction, referencing);
      check.referencingName = table->name;
      check.referencingTable = queryName(transaction, catalog, table->parent, table->name);
      // A key being added is not in the list yet: it takes the next position.
      auto position = std::find(table->foreignKeys.begin(), table->foreignKeys.end(), key) - table->foreignKeys.begin();
      check.constraintName = foreignKeyName(table->name, static_cast<size_t>(position));
      for (uint32_t column : key.attributes) check.referencingColumns.push_back(table->attributes[column].name);
   }
   {
      auto table = catalog.getLocked<Relation>(transaction, key.references);
      check.referencedName = table->name;
      check.referencedTable = queryName(transaction, catalog, table->parent, table->name);
      for (uint32_t column : table->primaryKey.attributes) {
         check.referencedColumns.push_back(table->attributes[column].name);
         keyTypes.push_back(table->attributes[column].type);
      }
   }
   for (const Type& type : keyTypes) check.referencedTypes.push_back(castName(transaction, type));
   check.match = key.match;
   check.reaction = reaction;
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

// The key values of the first referencing row r that FROM and WHERE find, or none.
std::optional<KeyValues> findFirst(Transaction& transaction, const KeyCheck& check, const std::string& fromAndWhere) {
   std::string values;
   for (const std::string& column : check.referencingColumns)
      values += (values.empty() ? "" : ", ") + ("CAST(r." + quoted(column) + " AS text)");
   std::optional<KeyValues> first;
   auto keep = [&first](std::vector<SqlValue> row) {
      first.emplace();
      for (const SqlValue& value : row)
         first->push_back(value.isNull() ? std::nullopt : std::optional<std::string>(value.getPayload()));
   };
   executeSqlStatement("SELECT " + values + fromAndWhere + " LIMIT 1", transaction, std::make_unique<CallbackConsumer>(keep));
   return first;
}

std::optional<KeyValues> findOrphan(Transaction& transaction, const KeyCheck& check) { return findFirst(transaction, check, orphansOf(check)); }

std::string literal(std::string_view text) {
   std::string quotedText = "'";
   for (char c : text) quotedText += c == '\'' ? std::string("''") : std::string(1, c);
   return quotedText + "'";
}

// The changed keys as the FROM item m (o0, ..., n0, ...): a row per changed row whose key is a new one;
// empty when no key changed.
std::string changedKeysItem(const KeyCheck& check) {
   size_t width = check.referencedColumns.size();
   const std::vector<std::string>& values = *check.changedKeys;
   std::string rows;
   for (size_t row = 0; width && row + 2 * width <= values.size(); row += 2 * width) {
      auto old = values.begin() + static_cast<std::ptrdiff_t>(row);
      if (std::equal(old, old + static_cast<std::ptrdiff_t>(width), old + static_cast<std::ptrdiff_t>(width))) continue;
      rows += rows.empty() ? "(" : ", (";
      for (size_t i = 0; i < 2 * width; ++i) rows += (i ? ", " : "") + literal(values[row + i]);
      rows += ")";
   }
   if (rows.empty()) return {};
   std::string names;
   for (size_t i = 0; i < width; ++i) names += (i ? ", o" : "o") + std::to_string(i);
   for (size_t i = 0; i < width; ++i) names += ", n" + std::to_string(i);
   return "(VALUES " + rows + ") AS m(" + names + ")";
}

// A value of m in the referenced key's type at that position.
std::string keyValue(const KeyCheck& check, const char* prefix, size_t position) {
   return "CAST(m." + std::string(prefix) + std::to_string(position) + " AS " + check.referencedTypes[position] + ")";
}

// The rows r that reference an old key of m.
std::string referencingOldKeys(const KeyCheck& check) {
   std::string match;
   for (size_t i = 0; i < check.referencingColumns.size(); ++i)
      match += (i ? " AND r." : "r.") + quoted(check.referencingColumns[i]) + " = " + keyValue(check, "o", i);
   return match;
}

// ON UPDATE CASCADE: one UPDATE sets every referencing row to its key's new values, converted to the
// referencing columns' types, and is checked in turn; so keys that swap or shift move together.
void followChangedKeys(Transaction& transaction, const KeyCheck& check) {
   std::string changed = changedKeysItem(check);
   if (changed.empty()) return;
   std::string set;
   for (size_t i = 0; i < check.referencingColumns.size(); ++i)
      set += (i ? ", " : "") + quoted(check.referencingColumns[i]) + " = " + keyValue(check, "n", i);
   executeSqlStatement("UPDATE " + check.referencingTable + " AS r SET " + set + " FROM " + changed + " WHERE " + referencingOldKeys(check),
      transaction, std::make_unique<DebugConsumer>(true));
}

// ON UPDATE RESTRICT: a row of an old key, even where another row now holds that key.
std::optional<KeyValues> findRowOfChangedKey(Transaction& transaction, const KeyCheck& check) {
   std::string changed = changedKeysItem(check);
   if (changed.empty()) return std::nullopt;
   return findFirst(transaction, check, " FROM " + check.referencingTable + " AS r, " + changed + " WHERE " + referencingOldKeys(check));
}

// A change of the referencing table left a key without its referenced row.
[[noreturn]] void throwMissingReference(const KeyCheck& check, const KeyValues& values) {
   RuntimeException error(makeSqlstate("23503"), LocalizedString(modulePath, "foreign key constraint violation"));
   if (std::find(values.begin(), values.end(), std::nullopt) != values.end())
      error.detail = LocalizedString(modulePath, "MATCH FULL does not allow mixing of null and nonnull key values.");
   else
      error.detail = LocalizedString(modulePath, "Key ({0})=({1}) is not present in table \"{2}\".", joined(check.referencingColumns),
         joined(values), check.referencedName);
   error.object.table = check.referencingName;
   error.object.constraint = check.constraintName;
   throw error;
}

// A change of the referenced table took rows that others still reference.
[[noreturn]] void throwStillReferenced(const KeyCheck& check, const KeyValues& values) {
   RuntimeException error(makeSqlstate("23503"), LocalizedString(modulePath, "foreign key constraint violation"));
   error.detail = LocalizedString(modulePath, "Key ({0})=({1}) is still referenced from table \"{2}\".", joined(check.referencedColumns),
      joined(values), check.referencingName);
   error.object.table = check.referencingName;
   error.object.constraint = check.constraintName;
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

void checkExistingRowsHoldKey(Transaction& transaction, const Schema& catalog, SchemaObjectId table, const Relation::ForeignKey& key) {
   KeyCheck check = describe(transaction, catalog, table, key, Reaction::RefuseOrphans);
   if (std::optional<KeyValues> orphan = findOrphan(transaction, check)) throwMissingReference(check, *orphan);
}

void checkExistingRowsHoldNoNull(Transaction& transaction, const Schema& catalog, SchemaObjectId table, uint32_t column) {
   std::string tableName, columnName, name;
   {
      auto latched = catalog.getLocked<Relation>(transaction, table);
      tableName = latched->name;
      columnName = latched->attributes[column].name;
      name = queryName(transaction, catalog, latched->parent, latched->name);
   }
   bool found = false;
   auto keep = [&found](std::vector<SqlValue>) { found = true; };
   executeSqlStatement("SELECT CAST(1 AS bigint) FROM " + name + " WHERE " + quoted(columnName) + " IS NULL LIMIT 1", transaction,
      std::make_unique<CallbackConsumer>(keep));
   if (found)
      throw RuntimeException(makeSqlstate("23502"),
         LocalizedString(modulePath, "column \"{0}\" of relation \"{1}\" contains null values", columnName, tableName));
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
   // Taken before the statements below log keys of their own.
   std::vector<ChangedKeys::Table> changedKeys = transaction.changedKeys.take();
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
      // The checks see the statement's snapshot: its commit is refused when a transaction that ran beside it
      // committed the change of the other side of a key first.
      Database* database = catalog.findDatabase(transaction);
      // Rows inserted are checked one by one as they go in, but for keys into their own table, whose rows
      // may reference rows the statement inserts after them; an update changes rows in place.
      if (inserts || updates)
         for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].assumed || (updates && !setsAnyOf(keys[i].attributes))) continue;
            if (database) transaction.noteAddedReferences(*database, entry.id, keys[i].references);
            if (updates || keys[i].references == entry.id)
               outgoing.push_back(describe(transaction, catalog, entry.id, keys[i], Reaction::RefuseOrphans));
         }
      if (deletes || (updates && setsAnyOf(primaryKey))) {
         // The update logged its rows' keys when a key follows or restricts their change.
         auto logged = std::find_if(changedKeys.begin(), changedKeys.end(),
            [&](const ChangedKeys::Table& table) { return table.database == database && table.tableId == entry.id; });
         for (const ForeignKeyReference& reference : findReferencingKeys(transaction, catalog, entry.id)) {
            if (database) transaction.noteRemovedKeys(*database, entry.id, reference.table);
            Reaction reaction = Reaction::RefuseOrphans;
            if (deletes && reference.key.onDelete == Relation::ReferentialAction::Cascade)
               reaction = Reaction::DeleteOrphans;
            else if (updates && logged != changedKeys.end() && reference.key.onUpdate == Relation::ReferentialAction::Cascade)
               reaction = Reaction::FollowChangedKeys;
            else if (updates && logged != changedKeys.end() && reference.key.onUpdate == Relation::ReferentialAction::Restrict)
               reaction = Reaction::RefuseChangedKeys;
            incoming.push_back(describe(transaction, catalog, reference.table, reference.key, reaction));
            if (logged != changedKeys.end()) incoming.back().changedKeys = &logged->values;
         }
      }
   }
   for (const KeyCheck& check : outgoing)
      if (std::optional<KeyValues> orphan = findOrphan(transaction, check)) throwMissingReference(check, *orphan);
   for (const KeyCheck& check : incoming) {
      switch (check.reaction) {
         case Reaction::RefuseOrphans:
            if (std::optional<KeyValues> orphan = findOrphan(transaction, check)) throwStillReferenced(check, *orphan);
            break;
         // The rows that lost their referenced row go as well, and what references them is checked in turn.
         // A consumer that counts the deleted rows: a DELETE that deleted none checks nothing further.
         case Reaction::DeleteOrphans: executeSqlStatement("DELETE" + orphansOf(check), transaction, std::make_unique<DebugConsumer>(true)); break;
         case Reaction::FollowChangedKeys: followChangedKeys(transaction, check); break;
         case Reaction::RefuseChangedKeys:
            if (std::optional<KeyValues> row = findRowOfChangedKey(transaction, check)) throwStillReferenced(check, *row);
            break;
      }
   }
}

}
