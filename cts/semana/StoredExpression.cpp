// Expressions stored as SQL text in the catalog (column defaults): parsed as the one value of a
// select list and analysed to the column's type.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLGrammar.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/Scope.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "cts/semana/SyntheticNode.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {

// A constant text longer than a character column of limited length cannot be stored there: a value that
// raises 22001 where it is computed, as PostgreSQL answers a store of it (a default that no row takes
// raises nothing); excess characters that are all spaces are cut. The conversion to the column's type
// would cut the text silently.
void refuseTooLongText(std::unique_ptr<algebra::Expression>& expression, Type type) {
   const uint32_t limit = characterLimit(type);
   Type given = expression->getType();
   if (limit == 0 || expression->getKind() != algebra::ExpressionKind::Const || !(given.isString() || given.getTag() == TypeTag::Unknown)) return;
   const SqlValue& value = static_cast<const algebra::Const&>(*expression).getValue();
   if (value.isNull()) return;
   std::string_view text = value.getPayload();
   size_t characters = 0;
   for (size_t i = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
      if (++characters > limit && text[i] != ' ') {
         RuntimeException error(makeSqlstate("22001"), LocalizedString(semanticAnalysisModule, "value too long for type {0}({1})",
            type.getTag() == TypeTag::Varchar ? "character varying" : "character", uint64_t{limit}));
         expression = std::make_unique<algebra::ErrorExpression>(type, error);
         return;
      }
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
      if (parser.parse() == 0) value = ASTHelper::getSingleSelectValue(arena.getParseResult());
   } catch (const RuntimeException&) {
      // Syntax errors point into the stored text, which the statement does not show.
   }
   if (!value) throwAtNode(errorNode, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "parsing failed"));
   // The stored text names every object outside pg_catalog with its namespace, as it was resolved where the default
   // was defined; a name it leaves unqualified is pg_catalog's, which the caller's search path must not shadow.
   struct CatalogFirst {
      std::unique_ptr<SchemaSearchPath, SearchPathDeleter>& path;
      std::unique_ptr<SchemaSearchPath, SearchPathDeleter> callers;
      ~CatalogFirst() { path = std::move(callers); }
   } restore{searchPath, std::move(searchPath)};
   if (transaction && transaction->tryGetSession()) {
      searchPath.reset(new SchemaSearchPath(transaction->getSession()));
      searchPath->putCatalogFirst();
   }
   Scope scope(Scope::Mode::Block, nullptr);
   CollateInfo collation;
   analyzeExpression(result, *value, scope, nullptr, type, collation);
   refuseTooLongText(result, type);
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
   return impl->evaluateConstant(*analysed);
}

SqlValue SemanticAnalysis::Impl::evaluateConstant(const algebra::Expression& constant) const {
   // Functions that make new values (texts, arrays) take their memory from the thread's transaction, which
   // neither ALTER TABLE's compilation nor the replay of its redo record has installed.
   if (!transaction) return constant.evaluate();
   CurrentTransactionScope current(*transaction);
   return constant.evaluate();
}

void SemanticAnalysis::analyzeStoredDefault(const std::string& text, Type columnType) {
   SyntheticNode<0> anchor(astql::Target::kind, 0, {});
   std::unique_ptr<algebra::Expression> analysed;
   impl->analyzeStoredExpression(analysed, text, columnType, anchor.node);
}

}
