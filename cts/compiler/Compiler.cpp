// The statement compiler's front: parsing, password literals, and the dispatch of compilation by statement kind.
#include "cts/compiler/Compiler.hpp"

#include "cts/compiler/TransactionControlCompiler.hpp"
#include "cts/parser/StatementScanner.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/Statement.hpp"

namespace norda {

void Compiler::parse(std::string_view text, sqlparser::ScannedStatement& result) {
   sqlparser::StatementScanner::scan(text, result);
}

std::vector<std::pair<size_t, size_t>> Compiler::findPasswordLiterals(const sqlparser::StatementNode& statement,
   std::string_view text) {
   std::vector<std::pair<size_t, size_t>> ranges;
   const auto& tokens = statement.tokens;
   if (tokens.size() < 2 || !(sqlparser::isKeyword(tokens[0], "CREATE") || sqlparser::isKeyword(tokens[0], "ALTER")) ||
      !(sqlparser::isKeyword(tokens[1], "ROLE") || sqlparser::isKeyword(tokens[1], "USER")))
      return ranges;
   for (size_t i = 2; i + 1 < tokens.size(); ++i) {
      if (sqlparser::isKeyword(tokens[i], "PASSWORD") && tokens[i + 1].code == sqltoken::StringLiteral)
         ranges.emplace_back(static_cast<size_t>(tokens[i + 1].token.begin - text.data()), tokens[i + 1].bytes().size());
   }
   return ranges;
}

Compiler::Compiler(TransactionBase* transaction, const sqlparser::StatementNode* statement)
   : transaction(transaction), statement(statement) {}

Compiler::~Compiler() = default;

std::unique_ptr<Statement> Compiler::compile(CompilationOptions& options) {
   options.planCacheStatus = 0;
   options.planCacheHitCount = 0;
   if (!statement)
      throw RuntimeException(makeSqlstate("42601"), LocalizedString("cts/compiler/Compiler", "parsing failed"));
   if (statement->kind == sqlparser::StatementNodeKind::Transaction) return compileTransactionControl(*statement);
   if (options.mode & CompilationOptions::transactionControlOnly) return nullptr;
   std::string_view first = statement->tokens.front().bytes();
   RuntimeException error(makeSqlstate("0A000"),
      LocalizedString("cts/compiler/Compiler", "Norda cannot run {0} statements yet: this server has no SQL compiler.",
         std::string(first)));
   error.hint = LocalizedString("cts/compiler/Compiler",
      "Only transaction control (BEGIN, COMMIT, ROLLBACK, SAVEPOINT and the like) runs on this server.");
   throw error;
}

}
