// The query of CREATE VIEW: its output columns, and its text with the namespace written in front of
// every name the analysis resolved along the search path (TargetSchema.cpp), which is the text the view stores.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/Scope.hpp"

#include <algorithm>
#include <functional>

namespace norda {

SemanticAnalysis::ViewQuery SemanticAnalysis::Impl::analyzeViewQuery(const sqlparser::Node& query, const sqlparser::Node& createView) {
   StatementUnderAnalysis underAnalysis(statement, createView);
   parameterTypes = declaredParameterTypes;
   viewDefinitionCache.clear();
   nameResolutions.clear();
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
   result.qualifiedText = qualifyStatementText(query.begin, query.end, false);
   result.usesParameters = parameterTypes.size() > declaredParameterTypes.size();
   return result;
}

SemanticAnalysis::ViewQuery SemanticAnalysis::analyzeViewQuery(const sqlparser::Node& query, const sqlparser::Node& createView) {
   return impl->analyzeViewQuery(query, createView);
}


const SmallSet<RuntimeQualifiedSchemaObjectId, 4>& SemanticAnalysis::getReferencedObjects() const {
   return impl->getReferencedObjects();
}

}
