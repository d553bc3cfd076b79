// Foreign keys of CREATE TABLE and ALTER TABLE: the referenced table resolved and checked (kind,
// REFERENCES privilege, temporary or permanent, same database), the referencing columns paired with its
// primary key, the key types compared, MATCH and the referential actions read.
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/compiler/TableDefinition.hpp"

#include "cts/codegen/types/TypeLogic.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CatalogNames.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace norda {

namespace {

using sqlparser::Node;

constexpr const char* modulePath = "cts/compiler/Compiler";

[[noreturn]] void fail(Sqlstate state, LocalizedString&& message) {
   throw RuntimeException(state, std::move(message));
}

std::vector<uint32_t> sortedUnique(std::vector<uint32_t> numbers) {
   std::sort(numbers.begin(), numbers.end());
   numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
   return numbers;
}

// One ON UPDATE or ON DELETE action; an ASSUMED key takes none but NO ACTION.
Relation::ReferentialAction readAction(const Node* action, bool assumed) {
   if (!action || action->variant() == astql::KeyAction::NoAction) return Relation::ReferentialAction::NoAction;
   if (assumed) ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "key actions not supported for ASSUMED foreign keys"));
   switch (action->variant()) {
      case astql::KeyAction::Restrict: return Relation::ReferentialAction::Restrict;
      case astql::KeyAction::Cascade: return Relation::ReferentialAction::Cascade;
      case astql::KeyAction::SetNull:
         ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "key action SET NULL not implemented yet"));
      case astql::KeyAction::SetDefault:
         ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "key action SET DEFAULT not implemented yet"));
      default: ASTHelper::throwInvalidAST();
   }
}

// The referenced key of a foreign key: its columns in key order, with their names and types by column number.
struct ReferencedKey {
   std::vector<uint32_t> columns;
   std::vector<std::string> names;
   std::vector<Type> types;
};

// The referencing columns in the order of the referenced key: paired with the key columns named after
// REFERENCES, else in the order written; then the types compared.
std::vector<uint32_t> pairWithKey(const TableDefinition& table, std::vector<uint32_t> referencing,
   const std::optional<std::vector<std::string>>& referencedColumns, const ReferencedKey& key, const std::string& shown) {
   if (key.columns.empty()) fail(makeSqlstate("42601"), LocalizedString(modulePath, "no primary key defined in referenced table {0}", shown));
   auto wrongCount = [&](size_t expected) {
      fail(makeSqlstate("42601"), LocalizedString(modulePath, "wrong number of columns specified when referencing primary key of {0} (expected {1}, got {2})",
         shown, std::to_string(expected), std::to_string(referencing.size())));
   };
   if (referencedColumns) {
      std::vector<uint32_t> named;
      for (const std::string& column : *referencedColumns) {
         auto at = std::find(key.names.begin(), key.names.end(), column);
         if (at == key.names.end())
            fail(makeSqlstate("42601"), LocalizedString(modulePath, "unknown column '{0}' referenced in {1}", column, shown));
         named.push_back(static_cast<uint32_t>(at - key.names.begin()));
      }
      std::vector<uint32_t> distinct = sortedUnique(named);
      if (distinct.size() != named.size() || distinct != sortedUnique(key.columns))
         fail(makeSqlstate("42601"), LocalizedString(modulePath, "referenced columns do not represent primary key in {0}", shown));
      if (referencing.size() != named.size()) wrongCount(named.size());
      // The referencing column written where the key column is named pairs with it.
      std::vector<uint32_t> ordered;
      for (uint32_t keyColumn : key.columns)
         ordered.push_back(referencing[std::find(named.begin(), named.end(), keyColumn) - named.begin()]);
      referencing = std::move(ordered);
   } else if (referencing.size() != key.columns.size()) {
      wrongCount(key.columns.size());
   }
   for (size_t i = 0; i < key.columns.size(); ++i)
      if (!codegen::TypeLogic::get(table.types[referencing[i]].getTag()).findComparison(key.types[key.columns[i]].getTag()))
         fail(makeSqlstate("42601"), LocalizedString(modulePath, "type mismatch when referencing primary key columns of table {0}", shown));
   return referencing;
}

}

void Compiler::compileForeignKey(TableDefinition& table, std::vector<uint32_t> referencing, const Node* referencedName,
   const Node* referencedColumns, const Node* match, const Node* actions, bool assumed) {
   Transaction& database = getTransaction();
   QualifiedName name = ASTHelper::getQualifiedName(referencedName, ASTHelper::NameKind::Qualified);
   const std::string shown = name.toString();
   Relation::ForeignKey made;
   made.assumed = assumed;
   if (match && match->variant() == astql::KeyMatch::Partial)
      ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "match partial not implemented yet"));
   made.match = match && match->variant() == astql::KeyMatch::Full ? Relation::Match::Full : Relation::Match::Simple;
   made.onUpdate = readAction(actions ? actions->child(astql::KeyActions::onUpdate) : nullptr, assumed);
   made.onDelete = readAction(actions ? actions->child(astql::KeyActions::onDelete) : nullptr, assumed);
   std::optional<std::vector<std::string>> named;
   if (referencedColumns) named = ASTHelper::getStringList(referencedColumns);

   SchemaLookupResult found = getAnalysis().lookupSchemaObject(name, NameClass::Relation);
   // The table being created: its key may be declared after this clause, so the key is paired at the end.
   if (!found.found() && !table.name.empty() && name.name == table.name && name.database.empty() &&
       (name.schema.empty() || getSearchPath().resolveNamespace(name.database, name.schema) == QualifiedNamespaceId{table.catalog, table.namespaceId})) {
      table.ownKeys.push_back({std::move(referencing), std::move(named), std::move(made), shown});
      return;
   }
   if (!found.found()) fail(makeSqlstate("42601"), LocalizedString(modulePath, "unknown table {0}", shown));
   if (found.entry.kind != SchemaEntryKind::Table) fail(makeSqlstate("42601"), LocalizedString(modulePath, "foreign key cannot reference {0}", shown));
   Schema* catalog = schemaOf(found.ns.catalog);
   auto referenced = static_cast<SchemaObjectId>(found.entry.id);
   if (!hasPrivileges(database, {catalog, referenced, SchemaEntryKind::Table}, ReferencesPrivilege))
      fail(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied to reference table {0}", shown));
   bool temporary = table.catalog && table.catalog->isTransient();
   if (temporary && !catalog->isTransient())
      fail(makeSqlstate("42P16"), LocalizedString(modulePath, "constraints on temporary tables may reference only temporary tables"));
   if (!temporary && catalog->isTransient())
      fail(makeSqlstate("42P16"), LocalizedString(modulePath, "constraints on permanent tables may reference only permanent tables"));
   // The key names the referenced table by its id, which means nothing in another database's catalog.
   if (catalog != table.catalog)
      fail(makeSqlstate("42P17"), LocalizedString(modulePath, "foreign key cannot reference table {0} of another database", shown));
   ReferencedKey key;
   {
      auto latched = catalog->getLocked<Relation>(database, referenced);
      key.columns = latched->primaryKey.attributes;
      for (const Column& column : latched->attributes) {
         key.names.push_back(column.name);
         key.types.push_back(column.type);
      }
   }
   made.attributes = pairWithKey(table, std::move(referencing), named, key, shown);
   made.references = referenced;
   table.constraints.foreignKeys.push_back(std::move(made));
}

void Compiler::compileOwnTableKeys(TableDefinition& table) {
   ReferencedKey key;
   key.columns = table.constraints.primaryKey.attributes;
   for (const Column& column : table.columns) key.names.push_back(column.name);
   key.types = table.types;
   for (TableDefinition::OwnKey& own : table.ownKeys) {
      own.key.attributes = pairWithKey(table, std::move(own.referencing), own.referencedColumns, key, own.shown);
      // Made the new table's id when the table is added.
      own.key.references = noSchemaObjectId;
      table.constraints.foreignKeys.push_back(std::move(own.key));
   }
   table.ownKeys.clear();
}

}
