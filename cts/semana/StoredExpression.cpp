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

namespace {

// The value of the parsed "SELECT <text>" when the text was exactly one expression.
const sqlparser::Node* singleSelectValue(const sqlparser::Node* root) {
   if (!root || !root->is(astql::Select::kind)) return nullptr;
   for (uint32_t field = 0; field < astql::Select::fieldCount; ++field)
      if (field != astql::Select::target && root->child(field)) return nullptr;
   const sqlparser::Node* targets = root->child(astql::Select::target);
   ASTHelper::ListIterator iterator;
   ASTHelper::listBegin(iterator, targets);
   if (!iterator.entry) return nullptr;
   const sqlparser::Node* target = ASTHelper::listValue(iterator);
   ASTHelper::listNext(iterator);
   if (iterator.entry || !target || !target->is(astql::Target::kind) || target->child(astql::Target::name) ||
      target->child(astql::Target::indirection))
      return nullptr;
   return target->child(astql::Target::value);
}

}

void SemanticAnalysis::Impl::analyzeStoredExpression(std::unique_ptr<algebra::Expression>& result, const std::string& text, Type type,
   const sqlparser::Node& errorNode) {
   std::string source = "SELECT " + text;
   sqlparser::ParserArena arena;
   const sqlparser::Node* value = nullptr;
   try {
      SQLLexer lexer(source);
      sqlparser::SQLParser parser(lexer, arena);
      if (parser.parse() == 0) value = singleSelectValue(arena.getParseResult());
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
