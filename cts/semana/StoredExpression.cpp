// Expressions stored as SQL text in the catalog (column defaults): parsed as the one value of a
// select list and analysed to the column's type.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLGrammar.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "cts/semana/Scope.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "cts/semana/SyntheticNode.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

void SemanticAnalysis::Impl::analyzeStoredExpression(std::unique_ptr<algebra::Expression>& result, const std::string& text, Type type,
   const sqlparser::Node& errorNode) {
   std::string source = "SELECT " + text;
   sqlparser::ParserArena arena;
   const sqlparser::Node* value = nullptr;
   try {
      SQLLexer lexer(source);
      sqlparser::SQLParser parser(lexer, arena);
      if (parser.parse() == 0) value = ASTHelper::getSingleSelectValue(arena.getParseResult());
   } catch (const RuntimeException&) {
      // Syntax errors point into the stored text, which the statement does not show.
   }
   if (!value) throwAtNode(errorNode, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "parsing failed"));
   Scope scope(Scope::Mode::Block, nullptr);
   CollateInfo collation;
   analyzeExpression(result, *value, scope, nullptr, type, collation);
   if (!coerceExpression(result, type, true))
      throwAtNode(errorNode, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid data type for the stored expression"));
}

SqlValue SemanticAnalysis::evaluateStoredDefault(const std::string& text, Type columnType, const std::string& columnName) {
   if (text.empty()) return SqlValue::makeDefault(columnType.withNullable(true));
   // The stored text has no place in any statement to point at.
   SyntheticNode<0> anchor(astql::Target::kind, 0, {});
   std::unique_ptr<algebra::Expression> analysed;
   impl->analyzeStoredExpression(analysed, text, columnType, anchor.node);
   if (!analysed->isConstant())
      throw RuntimeException(makeSqlstate("42601"),
         LocalizedString(semanticAnalysisModule, "non-constant default value for column '{0}'", columnName));
   return analysed->evaluate();
}

}
