// The schema a CREATE statement puts its new object in, and statement text with the namespace written in
// front of every name that was resolved along the search path, so that stored text keeps its meaning when
// the search path changes later.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/infra/Namespace.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/session/Session.hpp"

#include <algorithm>
#include <functional>

namespace norda {

QualifiedNamespaceId SemanticAnalysis::Impl::resolveCreateTargetSchema(const QualifiedName& name, bool temporary,
   sqlparser::SourceSpan statementText) {
   const SchemaSearchPath& path = getSearchPath();
   QualifiedNamespaceId target = noQualifiedNamespace;
   if (!name.database.empty() || !name.schema.empty()) {
      target = path.resolveNamespace(name.database, name.schema);
      if (!target.catalog || target.id == noSchemaObjectId) name.throwUnknownSchema();
   } else if (!temporary) {
      target = path.getCreationNamespace();
      if (!target.catalog || target.id == noSchemaObjectId)
         throw RuntimeException(makeSqlstate("3F000"), LocalizedString(semanticAnalysisModule, "create statement could not resolve the schema"));
   } else {
      target = path.getTemporaryNamespace();
   }
   if (temporary && !static_cast<const Schema*>(target.catalog)->isTransient()) {
      LocalizedString message(semanticAnalysisModule, "cannot create temporary object in non-temporary schema");
      if (!statementText.begin || !name.begin || !name.end || name.begin < statementText.begin || name.end > statementText.end)
         throw RuntimeException(makeSqlstate("42P16"), std::move(message));
      throw RuntimeException(makeSqlstate("42P16"), std::move(message), {statementText.begin, statementText.end, name.begin, name.end});
   }
   // The new object's name, written without its schema, is qualified in the text stored for it.
   if (name.schema.empty() && name.begin)
      nameResolutions.push_back({name.begin, static_cast<const Schema*>(target.catalog), static_cast<SchemaObjectId>(target.id)});
   return target;
}

void SemanticAnalysis::Impl::recordNameResolution(const QualifiedName& name, const Schema& catalog, SchemaObjectId namespaceId) {
   if (name.begin) nameResolutions.push_back({name.begin, &catalog, namespaceId});
}

std::string SemanticAnalysis::Impl::qualifierTextOf(const Schema& catalog, SchemaObjectId namespaceId) {
   std::string prefix;
   // A database other than the default one is named by the alias the session attached it under.
   const SchemaSearchPath& path = getSearchPath();
   const DatabaseAttachment* defaultDatabase = path.getDefaultDatabase();
   bool inDefault = defaultDatabase && defaultDatabase->database &&
      static_cast<const Schema*>(&defaultDatabase->database->getCatalog()) == &catalog;
   if (!inDefault && !catalog.isTransient() && catalog.getKind() != SchemaKind::System)
      for (const DatabaseAttachment* attachment : path.getDatabaseOrder())
         if (attachment && attachment->database && static_cast<const Schema*>(&attachment->database->getCatalog()) == &catalog) {
            prefix = SQLLexer::quoteIdentifier(attachment->alias) + ".";
            break;
         }
   return prefix + SQLLexer::quoteIdentifier(catalog.getNamespaces()[namespaceId].name);
}

std::string SemanticAnalysis::qualifyStatementText(const char* begin, const char* end, bool qualifyCatalogNames) {
   return impl->qualifyStatementText(begin, end, qualifyCatalogNames);
}

QualifiedNamespaceId SemanticAnalysis::resolveCreateTargetSchema(const QualifiedName& name, bool temporary, sqlparser::SourceSpan statementText) {
   return impl->resolveCreateTargetSchema(name, temporary, statementText);
}

std::string SemanticAnalysis::Impl::qualifyStatementText(const char* begin, const char* end, bool qualifyCatalogNames) {
   std::less<const char*> before;
   std::vector<const NameResolution*> inRange;
   for (const NameResolution& resolution : nameResolutions) {
      if (before(resolution.at, begin) || !before(resolution.at, end) || !resolution.catalog) continue;
      // Names of pg_catalog mean the same under every search path.
      if (!qualifyCatalogNames && resolution.catalog->getNamespaces()[resolution.namespaceId].name == "pg_catalog") continue;
      inRange.push_back(&resolution);
   }
   std::stable_sort(inRange.begin(), inRange.end(), [&](const auto* a, const auto* b) { return before(a->at, b->at); });
   std::string text;
   const char* copied = begin;
   const char* lastQualified = nullptr;
   for (const NameResolution* resolution : inRange) {
      // A name analysed twice (a WITH query is analysed at its clause and at its references) is qualified once.
      if (resolution->at == lastQualified) continue;
      lastQualified = resolution->at;
      text.append(copied, resolution->at);
      text += qualifierTextOf(*resolution->catalog, resolution->namespaceId);
      text += '.';
      copied = resolution->at;
   }
   text.append(copied, end);
   return text;
}

}
