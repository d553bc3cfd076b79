// CREATE TABLE: the target namespace and the CREATE privilege on it, the column definitions and
// table constraints, the persistence of the column types, the WITH options and ON COMMIT,
// compiled into the CreateTable record that executes later.
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/DdlSettings.hpp"
#include "cts/compiler/TableDefinition.hpp"
#include "cts/compiler/TableOptions.hpp"
#include "cts/compiler/TableStatements.hpp"

#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CatalogNames.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <sstream>
#include <tuple>

namespace norda {

namespace {

using sqlparser::Node;

constexpr const char* modulePath = "cts/compiler/Compiler";

}

// No marker at all means a permanent table, and so does a marker of any variant but these two.
bool isTemporaryTable(const Node* persistency) {
   return persistency && (persistency->variant() == astql::Persistency::Temp ||
      persistency->variant() == astql::Persistency::GlobalTemp);
}

// Enums, records, int2vector, oidvector and arrays may go only into temporary tables unless
// their persistence is switched on; the first such column decides.
void checkColumnTypePersistence(const std::vector<Column>& columns, const std::vector<const Node*>& typeNames) {
   if (dataTypePersistenceFeature.get()) return;
   for (size_t i = 0; i < columns.size(); ++i) {
      Type type = columns[i].type;
      auto tag = type.getTag();
      // The named types are compared by tag, while arrays are recognised by the lowest bit of the
      // tag, whatever their element type.
      bool refused = tag == TypeTag::Enum || tag == TypeTag::Struct || tag == TypeTag::Int2Vector ||
         tag == TypeTag::OidVector || (static_cast<uint8_t>(tag) & 1);
      if (!refused) continue;
      std::string written;
      // The written names run parallel to the columns, entry i belonging to column i. Where there
      // is one, the message quotes the statement's own text; otherwise the type is formatted.
      if (i < typeNames.size() && typeNames[i]) {
         written.assign(typeNames[i]->begin, typeNames[i]->end);
      } else {
         std::ostringstream text;
         type.format(text, true, false);
         written = text.str();
      }
      // Nullability is not part of the quoted type name, so it is added by hand: a refused column
      // written as integer[] and declared NOT NULL is reported as 'integer[] not null'.
      if (!type.isNullable()) written += " not null";
      // The feature is known to be off at this point, so this call raises the error and later
      // columns are not reached.
      dataTypePersistenceFeature.ensureEnabled(LocalizedString(modulePath, "Persistence of data type '{0}' not allowed.", written));
   }
}

// The permanent table is refused first, whatever the clause says. For a temporary one, Drop and
// DeleteRows are refused and any other variant passes without being stored in the record.
void checkCommitOption(const Node* commit, bool temporary) {
   if (!commit) return;
   if (!temporary)
      throw RuntimeException(makeSqlstate("42P16"), LocalizedString(modulePath, "ON COMMIT can only be used on temporary tables"));
   if (commit->variant() == astql::CommitOption::Drop)
      ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "ON COMMIT DROP not supported"));
   if (commit->variant() == astql::CommitOption::DeleteRows)
      ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "ON COMMIT DELETE ROWS not yet supported"));
}

// Shared by CREATE TABLE and the forms that take their columns from a query. The definition's
// columns and constraints are moved out, so callers must finish their checks on it beforehand.
// Dependencies are not filled in here; each caller sets them on the result.
std::unique_ptr<CreateTable> makeCreateTable(Transaction& database, QualifiedNamespaceId target, std::string name,
   TableDefinition&& table, const RelationOptions& options, bool ifNotExists) {
   Schema* catalog = schemaOf(target.catalog);
   auto made = std::make_unique<CreateTable>();
   made->ifNotExists = ifNotExists;
   made->visibility = database.getVisibilityBySchema(*catalog);
   // The role id is looked up for the target's catalog, as is the visibility above it.
   made->currentUser = static_cast<uint32_t>(database.getSession().getCurrentRoleId(*catalog));
   made->schema = {target.catalog, target.id};
   made->name = std::move(name);
   made->attributes = std::move(table.columns);
   made->constraints = std::move(table.constraints);
   // Options mark a missing partition key with a negative number, the record with
   // noSchemaObjectId: -1 becomes that marker, 2 stays column 2.
   made->partitionKey = options.partitionKey < 0 ? noSchemaObjectId : static_cast<uint32_t>(options.partitionKey);
   made->indexType = options.indexType;
   made->layout = options.layout;
   made->trackNullCounts = options.trackNullCounts;
   made->constraintsAssumed = options.constraintsAssumed;
   return made;
}

Dependencies tableDependencies(const Schema& catalog, const SmallSet<RuntimeQualifiedSchemaObjectId, 4>& referenced) {
   // A catalog that is not transient takes every referenced object; the filter below applies to
   // transient ones alone.
   if (!catalog.isTransient()) return catalog.qualifiedIdsToDependencies(referenced);
   SmallSet<RuntimeQualifiedSchemaObjectId, 4> own;
   // A type of the database stays, so that it is refused: the temporary rows could not outlive its DROP.
   for (const RuntimeQualifiedSchemaObjectId& object : referenced)
      if (object.schema == &catalog || object.kind == SchemaEntryKind::Type) own.insert(object);
   return catalog.qualifiedIdsToDependencies(own);
}

// Sorting puts equal keys side by side, which std::unique needs. Keys on columns {1,2}, {0}, {1,2}
// with the same assumed flag become {0}, {1,2}. Column order counts, so {1,2} and {2,1} both stay,
// as do keys that differ only in the flag.
void sortUniqueKeys(std::vector<Relation::Constraint>& keys) {
   auto order = [](const Relation::Constraint& key) { return std::tie(key.attributes, key.assumed); };
   // The stable sort leaves equal keys in their declared order, and std::unique keeps the first of
   // each run, so the earliest declaration survives.
   std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) { return order(a) < order(b); });
   keys.erase(std::unique(keys.begin(), keys.end(), [&](const auto& a, const auto& b) { return order(a) == order(b); }),
      keys.end());
}

// The partition key is a position in the table's columns, the same numbering the keys use. With
// key column 2, a unique key {0,2} passes and {0,1} is refused. A table without a partition key
// has nothing to check.
void requirePartitionKeyInKeys(const TableDefinition& table, uint32_t partitionKey, const std::string& tableName) {
   if (partitionKey == noSchemaObjectId) return;
   auto holds = [&](const std::vector<uint32_t>& key) { return std::find(key.begin(), key.end(), partitionKey) != key.end(); };
   const std::vector<uint32_t>& primaryKey = table.constraints.primaryKey.attributes;
   // An empty list means that no primary key was declared, which is allowed.
   if (!primaryKey.empty() && !holds(primaryKey))
      throw RuntimeException(makeSqlstate("42703"), LocalizedString(modulePath, "the partition key must be part of the primary key"));
   for (const Relation::Constraint& unique : table.constraints.unique) {
      if (holds(unique.attributes)) continue;
      RuntimeException refusal(makeSqlstate("0A000"),
         LocalizedString(modulePath, "unique constraint on partitioned table must include all partitioning columns"));
      // The detail names the table and the missing column; the position is used directly as an
      // index into the columns.
      refusal.detail = LocalizedString(modulePath,
         "UNIQUE constraint on table \"{0}\" lacks column \"{1}\" which is part of the partition key.", tableName,
         table.columns[partitionKey].name);
      throw refusal;
   }
}

// The target and the privilege are settled before any element is compiled. Column and key checks
// follow, then the options, which need both, and last the definition is moved into the record.
std::unique_ptr<Statement> Compiler::compileCreateTable(const Node& createTable) {
   Transaction& database = getTransaction();
   QualifiedName name = ASTHelper::getQualifiedName(createTable.child(astql::CreateTable::name), ASTHelper::NameKind::Qualified);
   bool temporary = isTemporaryTable(createTable.child(astql::CreateTable::temp));
   QualifiedNamespaceId target =
      getAnalysis().resolveCreateTargetSchema(name, temporary, {statement->begin, statement->end});
   Schema* catalog = schemaOf(target.catalog);
   if (!hasPrivileges(database, {catalog, static_cast<SchemaObjectId>(target.id), SchemaEntryKind::Namespace}, CreatePrivilege))
      throw RuntimeException(makeSqlstate("42501"),
         LocalizedString(modulePath, "permission denied to create table {0}", name.toString()));

   // Catalog, name and namespace are set before the loop, because the element compilers receive
   // this definition.
   TableDefinition table;
   table.catalog = catalog;
   table.name = name.name;
   table.namespaceId = static_cast<SchemaObjectId>(target.id);
   std::vector<const Node*> typeNames;
   ASTHelper::ListIterator iterator;
   // Columns and constraints may be mixed freely in the list, so each element is sorted out by its
   // kind; a null or unknown element makes the tree invalid.
   for (ASTHelper::listBegin(iterator, createTable.child(astql::CreateTable::elements)); iterator.entry;
        ASTHelper::listNext(iterator)) {
      const Node* element = ASTHelper::listValue(iterator);
      if (element && element->is(astql::ColumnDef::kind)) {
         compileColumnDefinition(*element, table, false);
         // One type name is added per column definition, which keeps this list in step with the
         // columns for the persistence message.
         typeNames.push_back(element->child(astql::ColumnDef::type));
      } else if (element && element->is(astql::Constraint::kind)) {
         compileTableConstraint(*element, table);
      } else if (element && element->is(astql::TableLikeClause::kind)) {
         ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "like clause not implemented yet"));
      } else {
         ASTHelper::throwInvalidAST();
      }
   }
   // This waits until the loop is over, when the whole element list has been compiled into the
   // definition.
   compileOwnTableKeys(table);
   // Duplicates are removed before the partition key check, which therefore sees each distinct
   // unique key once.
   sortUniqueKeys(table.constraints.unique);
   if (!temporary) checkColumnTypePersistence(table.columns, typeNames);

   RelationOptions options = defaultRelationOptions();
   // The options are interpreted against the finished columns and the primary key, so this cannot
   // move above the loop. Without a list the defaults stand.
   if (const Node* list = createTable.child(astql::CreateTable::options))
      options = interpretRelationOptions(readOptionList(list), table.columns, table.constraints.primaryKey.attributes);
   requirePartitionKeyInKeys(table,
      options.partitionKey < 0 ? noSchemaObjectId : static_cast<uint32_t>(options.partitionKey), name.name);
   // What the columns' types and defaults and the foreign keys named.
   Dependencies dependencies = tableDependencies(*catalog, getAnalysis().getReferencedObjects());
   checkCommitOption(createTable.child(astql::CreateTable::commit), temporary);

   // The definition is given away here, so each check that reads its columns or constraints has to
   // stand above this line.
   std::unique_ptr<CreateTable> made = makeCreateTable(database, target, name.name, std::move(table), options,
      createTable.variant() == astql::CreateTable::IfNotExists);
   made->dependencies = std::move(dependencies);
   return made;
}

}
