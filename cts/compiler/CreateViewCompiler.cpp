// CREATE [OR REPLACE] [TEMPORARY] VIEW: the target namespace and the CREATE privilege on it, the
// query analysed once for its columns and its schema-qualified text, the view that OR REPLACE
// replaces with the rules a replacement keeps, compiled into the CreateView record.
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/compiler/DdlSettings.hpp"
#include "cts/compiler/ObjectStatements.hpp"
#include "cts/compiler/TableDefinition.hpp"

#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CatalogNames.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <set>
#include <sstream>

namespace norda {

namespace {

using sqlparser::Node;

constexpr const char* modulePath = "cts/compiler/Compiler";

[[noreturn]] void fail(Sqlstate state, LocalizedString&& message) { throw RuntimeException(state, std::move(message)); }

std::string typeText(Type type) {
   std::ostringstream text;
   type.format(text, true, false);
   return text.str();
}

// The view columns: the names of the list first, then those of the query.
std::vector<Column> viewColumns(const Node* list, const SemanticAnalysis::ViewQuery& query) {
   std::vector<std::string> names;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, list); iterator.entry; ASTHelper::listNext(iterator))
      names.push_back(ASTHelper::getLiteralText(ASTHelper::listValue(iterator)));
   if (names.size() > query.columnNames.size()) fail(makeSqlstate("42601"), LocalizedString(modulePath, "too many column names were specified"));
   for (size_t i = names.size(); i < query.columnNames.size(); ++i) names.push_back(query.columnNames[i]);
   std::set<std::string> seen;
   std::vector<Column> columns;
   for (size_t i = 0; i < names.size(); ++i) {
      if (!seen.insert(names[i]).second) throwDuplicateColumn(names[i]);
      Column column(names[i], query.columnTypes[i]);
      column.collate = query.columnCollations[i];
      columns.push_back(std::move(column));
   }
   return columns;
}

// A replacement keeps every column of the old view, in place, with its name and type; it may add
// columns at the end and change nullability.
void checkReplacement(const std::vector<Column>& old, const std::vector<Column>& replacement) {
   if (replacement.size() < old.size()) fail(makeSqlstate("42P16"), LocalizedString(modulePath, "cannot drop columns from view"));
   for (size_t i = 0; i < old.size(); ++i) {
      if (old[i].name != replacement[i].name)
         fail(makeSqlstate("42P16"), LocalizedString(modulePath, "cannot change name of view column {0} to {1}", old[i].name, replacement[i].name));
      if (old[i].type.withNullable(true) != replacement[i].type.withNullable(true))
         fail(makeSqlstate("42P16"), LocalizedString(modulePath, "cannot change data type of view column {0} from {1} to {2}", old[i].name,
            typeText(old[i].type), typeText(replacement[i].type)));
   }
}

}

std::unique_ptr<Statement> Compiler::compileCreateView(const Node& createView, uint8_t& contextFlags) {
   if (createView.child(astql::CreateView::options))
      ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "CREATE VIEW ... WITH not implemented yet"));
   if (createView.child(astql::CreateView::check))
      ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "CREATE VIEW ... CHECK not implemented yet"));
   Transaction& database = getTransaction();
   QualifiedName name = ASTHelper::getQualifiedName(createView.child(astql::CreateView::name), ASTHelper::NameKind::Qualified);
   const Node* persistency = createView.child(astql::CreateView::temp);
   bool temporary = persistency &&
      (persistency->variant() == astql::Persistency::Temp || persistency->variant() == astql::Persistency::GlobalTemp);
   QualifiedNamespaceId target = getAnalysis().resolveCreateTargetSchema(name, temporary, {statement->begin, statement->end});
   Schema* catalog = schemaOf(target.catalog);
   if (!hasPrivileges(database, {catalog, static_cast<SchemaObjectId>(target.id), SchemaEntryKind::Namespace}, CreatePrivilege))
      fail(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied to create view {0}", name.toString()));
   if (createView.child(astql::CreateView::recursive))
      ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "recursive views not implemented yet"));
   const Node* query = createView.child(astql::CreateView::query);
   if (!query) ASTHelper::throwInvalidAST();
   if (createView.child(astql::CreateView::continuous)) {
      continuousViewsFeature.ensureEnabled(LocalizedString());
      // The query's own refusals come first; one that passes them still has nothing to maintain it.
      getAnalysis().analyzeContinuousView(*query, createView);
      ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "continuous views not implemented yet"));
   }

   SemanticAnalysis& analysis = getAnalysis();
   SemanticAnalysis::ViewQuery analysed = analysis.analyzeViewQuery(*query, createView);
   // A view's query reads no client stream, and runs later without the parameters of this statement.
   contextFlags &= static_cast<uint8_t>(~1u);
   if (analysed.usesParameters)
      fail(makeSqlstate("0A000"), LocalizedString(modulePath, "Parameterized queries not allowed here in this context."));
   std::vector<Column> columns = viewColumns(createView.child(astql::CreateView::columns), analysed);

   // Only the target namespace counts: a view of the name elsewhere on the search path stays.
   auto made = std::make_unique<CreateView>();
   made->replace = createView.child(astql::CreateView::replace) != nullptr;
   SchemaLookupResult existing = getSearchPath().lookup(target, name.name, NameClass::Relation);
   if (existing.found()) {
      auto existingId = static_cast<SchemaObjectId>(existing.entry.id);
      if (existing.entry.kind != SchemaEntryKind::View || !made->replace) throwEntryAlreadyExists(name.name, existing.entry.kind);
      if (!isOwner(database, {catalog, existingId, SchemaEntryKind::View}))
         fail(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied to replace view {0}", name.toString()));
      // The new query would read the view it replaces, which then is itself.
      for (const RuntimeQualifiedSchemaObjectId& object : analysis.getReferencedObjects())
         if (object.schema == catalog && object.kind == SchemaEntryKind::View && object.id == existingId)
            fail(makeSqlstate("42P17"), LocalizedString(modulePath, "infinite recursion detected in view '{0}'", name.name));
      checkReplacement(catalog->getLocked<LogicalView>(database, existingId)->attributes, columns);
      made->existingViewId = existingId;
      made->reverseDependencies = Schema::getReverseDependencies(database, *catalog, {SchemaEntryKind::View, existingId});
   }

   made->visibility = database.getVisibilityBySchema(*catalog);
   made->currentUser = static_cast<uint32_t>(database.getSession().getCurrentRoleId(*catalog));
   made->schema = {target.catalog, target.id};
   made->name = name.name;
   made->attributes = std::move(columns);
   made->query = std::move(analysed.qualifiedText);
   made->dependencies = catalog->qualifiedIdsToDependencies(analysis.getReferencedObjects());
   return made;
}

}
