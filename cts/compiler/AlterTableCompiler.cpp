// ALTER TABLE: the table and its ownership, the added columns and constraints compiled against the
// table's columns, the dropped columns by number, the changed columns' new definitions, compiled into the
// AlterTable record that executes later.
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/TableDefinition.hpp"
#include "cts/compiler/TableStatements.hpp"

#include "cts/algebra/SqlValue.hpp"
#include "cts/infra/ForeignKeyReferences.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CatalogNames.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda {

namespace {

using sqlparser::Node;

constexpr const char* modulePath = "cts/compiler/Compiler";

// The table before the statement: its columns by name and number, as the column and constraint
// compilers extend them.
TableDefinition definitionOf(const Schema* catalog, const Relation& table) {
   // A column's number is its position in columns, and types runs parallel to it. The constraints
   // are not copied from the table, so whatever table.constraints holds later comes from the
   // statement itself.
   TableDefinition definition;
   definition.catalog = catalog;
   definition.tableId = table.id;
   definition.columns = table.attributes;
   for (uint32_t i = 0; i < table.attributes.size(); ++i) {
      definition.columnNumbers.emplace(table.attributes[i].name, i);
      definition.types.push_back(table.attributes[i].type);
   }
   return definition;
}

// The constraints a statement drops, with the other tables whose keys go with them and the tables the dropped
// keys reference, all latched exclusively.
struct ConstraintDrops {
   std::vector<std::string> names;
   std::vector<SchemaObjectId> cascadedTables;
   std::vector<SchemaObjectId> referencedTables;
};

// Keeps the order in which the ids were first seen; one table can be reached through several
// foreign keys.
void addOnce(std::vector<SchemaObjectId>& ids, SchemaObjectId id) {
   if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

// Notes the drop of the table's constraint; false when the table lists none of the name (also one the statement
// drops already). The foreign keys into a dropped primary key go with it under CASCADE, else 2BP01.
bool dropConstraint(Transaction& transaction, const Schema& catalog, SchemaObjectId tableId, const std::string& constraint,
   bool cascade, ConstraintDrops& drops) {
   // The catalog still lists a constraint that an earlier command of the statement drops, so the
   // names noted so far have to be asked first. The caller then treats a second DROP of the same
   // name like an unknown constraint.
   if (std::find(drops.names.begin(), drops.names.end(), constraint) != drops.names.end()) return false;
   auto table = catalog.getLocked<Relation>(transaction, tableId);
   if (!table->holdsConstraint(constraint)) return false;
   drops.names.push_back(constraint);
   // Foreign keys are matched by the name formed from the table's name and their position. A key
   // that references its own table adds nothing, since that table is being altered anyway.
   for (size_t i = 0; i < table->foreignKeys.size(); ++i)
      if (foreignKeyName(table->name, i) == constraint && table->foreignKeys[i].references != tableId)
         addOnce(drops.referencedTables, table->foreignKeys[i].references);
   // Only a primary key can have foreign keys depending on it, so the drop of any other constraint
   // is complete here.
   if (!table->hasPrimaryKey() || table->primaryKey.name != constraint) return true;
   // Every foreign key looks its rows up in the referenced table's primary key.
   std::vector<std::pair<std::string, std::string>> dependents;
   // The table's own foreign keys are gathered separately because the loop over the reverse
   // dependencies skips the table itself. Coming first, they are also the first to be named in the
   // error detail.
   for (const std::string& own : table->ownForeignKeyNames()) dependents.emplace_back(own, table->name);
   std::vector<SchemaObjectId> referencing;
   for (const SchemaDependency& dependent : table->getReverseDependencies()) {
      // Other kinds of objects can depend on the table too, but only tables have foreign keys.
      if (dependent.kind != SchemaEntryKind::Table || dependent.id == tableId) continue;
      auto other = catalog.getLocked<Relation>(transaction, dependent.id);
      // A dependency alone does not prove a foreign key into this table, so each key's target is
      // compared. Every matching key becomes a dependent, while its table is noted once.
      for (size_t i = 0; i < other->foreignKeys.size(); ++i)
         if (other->foreignKeys[i].references == tableId) {
            dependents.emplace_back(foreignKeyName(other->name, i), other->name);
            addOnce(referencing, dependent.id);
         }
   }
   if (dependents.empty()) return true;
   // Without CASCADE a single dependent is enough to refuse. The detail names just the first one
   // found, even when there are more.
   if (!cascade) {
      RuntimeException refusal(makeSqlstate("2BP01"), LocalizedString(modulePath,
         "cannot drop constraint {0} on table {1} because other objects depend on it", constraint, table->name));
      refusal.detail = LocalizedString(modulePath, "constraint {0} on table {1} depends on index {2}", dependents.front().first,
         dependents.front().second, constraint);
      refusal.hint = LocalizedString(modulePath, "Use DROP ... CASCADE to drop the dependent objects too.");
      throw refusal;
   }
   // The table's own foreign keys go by name, like the constraint itself. One that an earlier
   // command already dropped must not be listed twice.
   for (const std::string& own : table->ownForeignKeyNames())
      if (std::find(drops.names.begin(), drops.names.end(), own) == drops.names.end()) drops.names.push_back(own);
   // For other tables only the id is passed on, not the names of the keys. The record carries
   // these ids in cascadedTables.
   for (SchemaObjectId other : referencing) addOnce(drops.cascadedTables, other);
   return true;
}

}

// Resolves the table and checks its owner, then applies the commands in written order to a copy of
// its definition, so that a later command sees what earlier ones did. Combinations that cannot run
// together are refused after the loop, and what remains is moved into the AlterTable record.
std::unique_ptr<Statement> Compiler::compileAlterTable(const Node& alterTable) {
   Transaction& database = getTransaction();
   QualifiedName name = ASTHelper::getQualifiedName(alterTable.child(astql::AlterTable::name), ASTHelper::NameKind::Qualified);
   sqlparser::SourceSpan text{statement->begin, statement->end};
   const SchemaSearchPath& path = getSearchPath();
   QualifiedNamespaceId explicitNamespace = noQualifiedNamespace;
   bool found = true;
   // A qualified name must resolve to a namespace before the relation can be looked up in it. An
   // unqualified one keeps noQualifiedNamespace and is left to the search path.
   if (!name.database.empty() || !name.schema.empty()) {
      explicitNamespace = path.resolveNamespace(name.database, name.schema);
      found = explicitNamespace.catalog && explicitNamespace.id != noSchemaObjectId;
   }
   SchemaLookupResult lookup;
   if (found) {
      lookup = path.lookup(explicitNamespace, name.name, NameClass::Relation);
      found = lookup.found();
   }
   // An unknown namespace and an unknown relation both end here, so IF EXISTS covers either case.
   if (!found) {
      if (alterTable.variant() == astql::AlterTable::IfExists) {
         // This record carries nothing but the note: its table and its lists of changes keep their
         // defaults.
         auto skipped = std::make_unique<AlterTable>();
         DdlStatement::noteSkipped(database, skipped->skippedNotes, makeSqlstate("00000"),
            LocalizedString(modulePath, "relation \"{0}\" does not exist, skipping", name.name));
         return skipped;
      }
      throwObjectNotFound(name, SchemaEntryKind::Table, text);
   }
   // The lookup searches the name class of relations, which can yield an entry that is no table.
   // IF EXISTS does not excuse that, because the name does exist.
   if (lookup.entry.kind != SchemaEntryKind::Table) throwWrongObjectKind(name, SchemaEntryKind::Table, text);
   Schema* catalog = schemaOf(lookup.ns.catalog);
   auto tableId = static_cast<SchemaObjectId>(lookup.entry.id);
   // Checked before the table's columns and constraints are read, so someone who is not the owner
   // gets this error rather than one about the commands.
   if (!isOwner(database, {catalog, tableId, SchemaEntryKind::Table}))
      throw RuntimeException(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied to alter table {0}", name.toString()));

   TableDefinition table;
   uint32_t partitionKey;
   std::vector<uint32_t> primaryKey;
   {
      // What the commands need is copied out in this block, and the rest of the method works on
      // the copies. dropConstraint fetches the relation again for itself.
      auto locked = catalog->getLocked<Relation>(database, tableId);
      table = definitionOf(catalog, *locked);
      partitionKey = locked->partitionKey;
      primaryKey = locked->primaryKey.attributes;
   }
   std::vector<DdlStatement::SkippedNote> notes;
   // Added columns are appended, so this count separates the two groups for the rest of the
   // method: with 3 existing columns, 0 to 2 are old and numbers from 3 on were added by this
   // statement.
   auto existingCount = static_cast<uint32_t>(table.columns.size());
   uint32_t addedCount = 0;
   std::vector<uint32_t> dropped;
   std::vector<uint32_t> changed;
   ConstraintDrops drops;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, alterTable.child(astql::AlterTable::elements)); iterator.entry; ASTHelper::listNext(iterator)) {
      const Node* command = ASTHelper::listValue(iterator);
      if (!command || !command->is(astql::AlterTableCmd::kind)) ASTHelper::throwInvalidAST();
      switch (command->variant()) {
         case astql::AlterTableCmd::AddColumn:
         case astql::AlterTableCmd::AddColumnIfNotExists: {
            const Node* definition = command->child(astql::AlterTableCmd::def);
            if (!definition) ASTHelper::throwInvalidAST();
            // A false result means that the column exists and was skipped. It must not be counted,
            // because addedCount later decides how many columns are cut off the end of
            // table.columns.
            if (compileColumnDefinition(*definition, table, command->variant() == astql::AlterTableCmd::AddColumnIfNotExists))
               ++addedCount;
            else
               DdlStatement::noteSkipped(database, notes, makeSqlstate("42701"),
                  LocalizedString(modulePath, "column \"{0}\" of relation \"{1}\" already exists, skipping",
                     ASTHelper::getLiteralText(definition->child(astql::ColumnDef::name)), name.name));
            break;
         }
         case astql::AlterTableCmd::DropColumn:
         case astql::AlterTableCmd::DropColumnIfExists: {
            std::string column = ASTHelper::getLiteralText(command->child(astql::AlterTableCmd::name));
            if (isSystemColumnName(column))
               throw RuntimeException(makeSqlstate("42701"),
                  LocalizedString(modulePath, "column name '{0}' conflicts with a system column name", column));
            auto number = table.columnNumbers.find(column);
            // A column counts as missing when its name is unknown, when this statement added it,
            // or when an earlier command dropped it. So ADD COLUMN x followed by DROP COLUMN x
            // reports that x does not exist.
            bool missing = number == table.columnNumbers.end() || number->second >= existingCount ||
               std::find(dropped.begin(), dropped.end(), number->second) != dropped.end();
            if (missing) {
               if (command->variant() == astql::AlterTableCmd::DropColumnIfExists) {
                  DdlStatement::noteSkipped(database, notes, makeSqlstate("00000"),
                     LocalizedString(modulePath, "column \"{0}\" of relation \"{1}\" does not exist, skipping", column, name.name));
                  break;
               }
               throw RuntimeException(makeSqlstate("42703"), LocalizedString(modulePath, "column '{0}' does not exist", column));
            }
            // Compared by number with the key read from the table before the commands ran.
            if (number->second == partitionKey)
               throw RuntimeException(makeSqlstate("42P16"), LocalizedString(modulePath, "cannot drop column named in partition key"));
            // Only the number is noted and the column stays in the copy. Removing it would shift
            // the numbers of all columns behind it, which dropped, changed and columnNumbers rely
            // on.
            dropped.push_back(number->second);
            break;
         }
         case astql::AlterTableCmd::AddConstraint: {
            const Node* constraint = command->child(astql::AlterTableCmd::def);
            if (!constraint) ASTHelper::throwInvalidAST();
            // Compiled against the copy as it stands now, including columns that earlier commands
            // added and types they changed. The result collects in table.constraints.
            compileTableConstraint(*constraint, table);
            break;
         }
         case astql::AlterTableCmd::DropConstraint:
         case astql::AlterTableCmd::DropConstraintIfExists: {
            std::string constraint = ASTHelper::getLiteralText(command->child(astql::AlterTableCmd::name));
            // The node for the drop behaviour is optional; without it the drop does not cascade.
            bool cascade = command->child(astql::AlterTableCmd::def) &&
               command->child(astql::AlterTableCmd::def)->variant() == astql::DropBehavior::Cascade;
            // False covers both an unknown name and one already dropped by this statement,
            // including a foreign key that went along with the primary key under CASCADE.
            if (!dropConstraint(database, *catalog, tableId, constraint, cascade, drops)) {
               if (command->variant() != astql::AlterTableCmd::DropConstraintIfExists)
                  throw RuntimeException(makeSqlstate("42704"),
                     LocalizedString(modulePath, "constraint \"{0}\" of relation \"{1}\" does not exist", constraint, name.name));
               DdlStatement::noteSkipped(database, notes, makeSqlstate("00000"),
                  LocalizedString(modulePath, "constraint \"{0}\" of relation \"{1}\" does not exist, skipping", constraint, name.name));
            }
            break;
         }
         case astql::AlterTableCmd::SetDefault:
         case astql::AlterTableCmd::DropDefault:
         case astql::AlterTableCmd::SetNotNull:
         case astql::AlterTableCmd::DropNotNull: {
            std::string columnName = ASTHelper::getLiteralText(command->child(astql::AlterTableCmd::name));
            auto number = table.columnNumbers.find(columnName);
            // Unlike in DROP COLUMN, a column added by this statement passes this test, so that it
            // gets its own message below instead of being called missing.
            if (number == table.columnNumbers.end() ||
                std::find(dropped.begin(), dropped.end(), number->second) != dropped.end())
               throw RuntimeException(makeSqlstate("42703"),
                  LocalizedString(modulePath, "column \"{0}\" of relation \"{1}\" does not exist", columnName, name.name));
            // Its rows would take the new default, where a default set after the column is added leaves them NULL.
            if (number->second >= existingCount)
               ASTHelper::throwFeatureNotSupported(
                  LocalizedString(modulePath, "ALTER COLUMN is not supported on a column the same statement adds."));
            // A reference into the vector, so nothing in this case may append a column while it is
            // in use.
            Column& column = table.columns[number->second];
            switch (command->variant()) {
               case astql::AlterTableCmd::SetDefault: {
                  const Node* expression = command->child(astql::AlterTableCmd::def);
                  if (!expression) ASTHelper::throwInvalidAST();
                  CurrentTransactionScope current(getTransaction());
                  // Analysed against the column's type as it is now, after any earlier command. A
                  // default that turns out to be NULL is stored as an empty text, the same state
                  // that DROP DEFAULT leaves.
                  SemanticAnalysis::ColumnDefault analysed = getAnalysis().analyzeColumnDefault(*expression, column.type, columnName);
                  if (!analysed.convertible)
                     throw RuntimeException(makeSqlstate("42804"),
                        LocalizedString(modulePath, "incompatible data type in default value for column '{0}'", columnName));
                  // Qualified, so that inserts under another search path mean the same.
                  column.defaultValue =
                     analysed.isNull ? std::string() : getAnalysis().qualifyStatementText(expression->begin, expression->end, false);
                  break;
               }
               case astql::AlterTableCmd::DropDefault: column.defaultValue.clear(); break;
               // Nullability is part of the column's type, so this changes just the flag and keeps
               // the tag and modifiers.
               case astql::AlterTableCmd::SetNotNull: column.type = column.type.withNullable(false); break;
               default:
                  // Only DROP NOT NULL is left for this branch, as the outer case admits four
                  // variants. The columns of a primary key have to stay NOT NULL; the key meant
                  // here is the one the table had before the statement.
                  if (std::find(primaryKey.begin(), primaryKey.end(), number->second) != primaryKey.end())
                     throw RuntimeException(makeSqlstate("42P16"),
                        LocalizedString(modulePath, "column \"{0}\" is in a primary key", columnName));
                  column.type = column.type.withNullable(true);
                  break;
            }
            // types repeats the columns' types and must follow each change, or the two would
            // disagree for commands compiled later.
            table.types[number->second] = column.type;
            // A column is listed once however often it changes. Its definition is read after the
            // loop, so SET DEFAULT and SET NOT NULL on column 2 give one entry holding both.
            if (std::find(changed.begin(), changed.end(), number->second) == changed.end())
               changed.push_back(number->second);
            break;
         }
         default: ASTHelper::throwInvalidAST();
      }
   }
   // The added columns are the tail: with 4 existing and 2 added ones, positions 4 and 5 are moved
   // out. What stays behind there is moved-from, and the changes read below all have positions
   // under existingCount.
   std::vector<Column> added(std::make_move_iterator(table.columns.end() - addedCount), std::make_move_iterator(table.columns.end()));
   sortUniqueKeys(table.constraints.unique);
   requirePartitionKeyInKeys(table, partitionKey, name.name);
   for (const Column& column : added) {
      // Only the text is kept; the value is taken again when the rows are migrated. Evaluating it may need
      // the statement's transaction (for memory, or for the session's settings).
      if (!column.defaultValue.empty()) {
         CurrentTransactionScope current(getTransaction());
         // The value is dropped, but evaluating it now lets a default that fails raise its error
         // before the statement is executed.
         getAnalysis().evaluateStoredDefault(column.defaultValue, column.type, column.name);
      } else if (!column.type.isNullable())
         throw RuntimeException(makeSqlstate("23502"), LocalizedString(modulePath, "column '{0}' contains null values", column.name));
   }
   // These checks run after the loop, so they do not depend on the order of the commands, and
   // skipped commands do not count. ADD COLUMN IF NOT EXISTS on an existing column leaves added
   // empty and can stand beside a new constraint.
   if ((!added.empty() || !dropped.empty()) && !table.constraints.empty())
      ASTHelper::throwFeatureNotSupported(
         LocalizedString(modulePath, "ADD/DROP COLUMN is not supported in conjunction with adding constraints."));
   // Wider than the check above, since changed columns count here too. Adding and dropping
   // constraints in one statement remains possible.
   if ((!added.empty() || !dropped.empty() || !changed.empty()) && !drops.names.empty())
      ASTHelper::throwFeatureNotSupported(
         LocalizedString(modulePath, "DROP CONSTRAINT is not supported in conjunction with changes of columns."));
   // Adding columns is not restricted here: it may be combined with dropping columns or with
   // altering existing ones.
   if (!changed.empty() && !dropped.empty())
      ASTHelper::throwFeatureNotSupported(
         LocalizedString(modulePath, "DROP COLUMN is not supported in conjunction with ALTER COLUMN."));
   std::vector<ChangedColumn> changes;
   // Each change carries the whole new definition of the column with its position, not the single
   // commands that led to it.
   for (uint32_t position : changed) changes.push_back({position, table.columns[position]});

   auto made = std::make_unique<AlterTable>();
   made->visibility = database.getVisibilityBySchema(*catalog);
   made->table = {catalog, tableId};
   made->namespaceId = {catalog, static_cast<SchemaObjectId>(lookup.ns.id)};
   made->constraints = std::move(table.constraints);
   made->dropColumns = std::move(dropped);
   made->addColumns = std::move(added);
   made->changeColumns = std::move(changes);
   // Moved only now, because the combination check above still needs the names. Besides the
   // constraints named in the statement, the list holds the table's own foreign keys that went
   // with its primary key.
   made->dropConstraints = std::move(drops.names);
   made->cascadedTables = std::move(drops.cascadedTables);
   // The tables that dropped foreign keys pointed to, as opposed to cascadedTables, whose keys
   // pointed to this table.
   made->droppedKeyTables = std::move(drops.referencedTables);
   // What the added columns' types and defaults name; the table itself is none of them.
   made->dependencies = tableDependencies(*catalog, getAnalysis().getReferencedObjects());
   made->dependencies.erase({SchemaEntryKind::Table, tableId});
   made->skippedNotes = std::move(notes);
   return made;
}

}
