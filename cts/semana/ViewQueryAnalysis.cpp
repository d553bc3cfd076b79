// The query of CREATE VIEW: its output columns, and its text with the namespace written in front of
// every name the analysis resolved along the search path, which is the text the view stores.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/infra/Namespace.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "cts/semana/Scope.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/Session.hpp"

#include <algorithm>
#include <functional>

namespace norda {

void SemanticAnalysis::Impl::recordNameQualification(const QualifiedName& name, const Schema& catalog, SchemaObjectId namespaceId) {
   // Names of pg_catalog mean the same under every search path.
   if (!name.begin || catalog.getNamespaces()[namespaceId].name == "pg_catalog") return;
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
   prefix += SQLLexer::quoteIdentifier(catalog.getNamespaces()[namespaceId].name) + ".";
   nameQualifications.push_back({name.begin, std::move(prefix)});
}

std::string SemanticAnalysis::Impl::getQualifiedSourceText(const char* begin, const char* end) const {
   std::less<const char*> before;
   std::vector<const NameQualification*> inRange;
   for (const NameQualification& qualification : nameQualifications)
      if (!before(qualification.at, begin) && before(qualification.at, end)) inRange.push_back(&qualification);
   std::stable_sort(inRange.begin(), inRange.end(), [&](const auto* a, const auto* b) { return before(a->at, b->at); });
   std::string text;
   const char* copied = begin;
   const char* lastQualified = nullptr;
   for (const NameQualification* qualification : inRange) {
      // A name analysed twice (a WITH query is analysed at its clause and at its references) is qualified once.
      if (qualification->at == lastQualified) continue;
      lastQualified = qualification->at;
      text.append(copied, qualification->at);
      text += qualification->prefix;
      copied = qualification->at;
   }
   text.append(copied, end);
   return text;
}

SemanticAnalysis::ViewQuery SemanticAnalysis::Impl::analyzeViewQuery(const sqlparser::Node& query, const sqlparser::Node& createView) {
   StatementUnderAnalysis underAnalysis(statement, createView);
   parameterTypes = declaredParameterTypes;
   viewDefinitionCache.clear();
   nameQualifications.clear();
   Scope scope(Scope::Mode::Statement, nullptr);
   std::unique_ptr<algebra::Operator> tree;
   analyzeQuery(tree, query, scope, {}, true);
   typeUntypedColumnsAsText(tree, scope);
   ViewQuery result;
   for (const Scope::Binding& binding : scope.getBindings())
      for (const Scope::ColumnEntry& column : binding.columns) {
         if (column.hidden) continue;
         result.columnNames.push_back(column.name);
         result.columnTypes.push_back(column.iu->getType());
         result.columnCollations.push_back(column.collation.collation);
      }
   result.qualifiedText = getQualifiedSourceText(query.begin, query.end);
   result.usesParameters = parameterTypes.size() > declaredParameterTypes.size();
   return result;
}

SemanticAnalysis::ViewQuery SemanticAnalysis::analyzeViewQuery(const sqlparser::Node& query, const sqlparser::Node& createView) {
   return impl->analyzeViewQuery(query, createView);
}

std::string SemanticAnalysis::qualifyNames(const char* begin, const char* end) const {
   return impl->getQualifiedSourceText(begin, end);
}

const SmallSet<RuntimeQualifiedSchemaObjectId, 4>& SemanticAnalysis::getReferencedObjects() const {
   return impl->getReferencedObjects();
}

}
