// The statement compiler's front: parsing, password literals, and the dispatch of compilation by statement kind.
#include "cts/compiler/Compiler.hpp"

#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/CursorCompiler.hpp"
#include "cts/compiler/ExecuteCompiler.hpp"
#include "cts/compiler/PreparedStatementCompiler.hpp"
#include "cts/compiler/QueryCompiler.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/compiler/SessionParameterCompiler.hpp"
#include "cts/compiler/TransactionControlCompiler.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLGrammar.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "cts/parser/StatementTokens.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "infra/parallel/Transaction.hpp"
#include "rts/statement/Statement.hpp"

namespace norda {

namespace {

// Turns statement text into a parse tree and a tree into an executable Statement. parse fills the
// caller's arena; a Compiler built on a transaction and one statement node then offers the node to
// one family of statements after another until a compile routine takes it. findSecretLiterals
// stands apart from that path and reads tokens alone, so it also covers statements that do not
// parse. Refusals are thrown with an SQLSTATE, while compile itself returns null for a statement
// that a failed transaction block does not accept.
constexpr const char* modulePath = "cts/compiler/Compiler";

// The first word of the statement as written, which names its kind; a query in parentheses is
// named by the word inside them.
std::string statementWord(const sqlparser::Node& statement) {
   SQLLexer lexer(statement.begin, statement.end);
   SQLLexer::Token token;
   // The bytes are copied as written, without folding case: "(values (1))" gives "values".
   while (lexer.next(token) != sqltoken::EndOfText)
      if (token.form == SQLLexer::TextForm::Word) return std::string(token.begin, token.end);
   return std::string(statement.begin, statement.end);
}

// A COPY without a file name reads the client's input stream (FROM) or writes its output stream (TO).
void checkClientStreamAccess(const sqlparser::Node& statement, uint8_t flags) {
   if (!statement.is(astql::CopyStatement::kind) ||
      statement.child(astql::CopyStatement::fileName))
      return;
   // The from child is tested only for presence: when set, AllowStdin decides, and when absent the
   // COPY is a TO and AllowStdout decides.
   if (statement.child(astql::CopyStatement::from)) {
      if (!(flags & CompilationOptions::AllowStdin))
         throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "accessing STDIN not allowed"));
   } else if (!(flags & CompilationOptions::AllowStdout)) {
      throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "accessing STDOUT not allowed"));
   }
}

}

void Compiler::parse(std::string_view text, sqlparser::ParserArena& arena) {
   // Cleared first, so that an arena used before does not hand back an older tree when the text is
   // empty or parsing throws.
   arena.setParseResult(nullptr);
   SQLLexer::Token first;
   // A throwaway lexer probes for a first token; the parser gets a new one below, which starts
   // again at the beginning of the text.
   if (SQLLexer(text).next(first) == sqltoken::EndOfText) return;
   SQLLexer lexer(text);
   sqlparser::SQLParser parser(lexer, arena);
   // A zero status without a tree fails as well, so after a normal return a text with tokens has a
   // parse result.
   if (parser.parse() != 0 || !arena.getParseResult())
      throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "parsing failed"));
}

namespace {

// CREATE, ALTER or ATTACH [LOCAL] DATABASE: the index of the token after DATABASE, else 0.
size_t databaseStatementBody(const std::vector<sqlparser::StatementToken>& tokens) {
   if (tokens.empty() || !(sqlparser::isKeyword(tokens[0], "CREATE") || sqlparser::isKeyword(tokens[0], "ALTER") ||
                            sqlparser::isKeyword(tokens[0], "ATTACH")))
      return 0;
   size_t at = 1;
   if (at < tokens.size() && sqlparser::isKeyword(tokens[at], "LOCAL")) ++at;
   // A match gives at least 2, which leaves 0 free to mean no match: CREATE DATABASE d gives 2,
   // ATTACH LOCAL DATABASE d gives 3. The index equals tokens.size() when nothing follows
   // DATABASE, so callers must check it.
   return at < tokens.size() && sqlparser::isKeyword(tokens[at], "DATABASE") ? at + 1 : 0;
}

// The option name of an encryption key, as an identifier, a quoted identifier or a string.
bool namesEncryptionKey(const sqlparser::StatementToken& token) {
   // The bytes of a quoted token include its quotes, so the quoted forms are compared with them
   // and in exact lower case.
   std::string_view bytes = token.bytes();
   return sqlparser::isKeyword(token, "ENCRYPTION_KEY") || bytes == "\"encryption_key\"" || bytes == "'encryption_key'";
}

}

std::vector<std::pair<size_t, size_t>> Compiler::findSecretLiterals(const sqlparser::StatementNode& statement,
   std::string_view text) {
   std::vector<std::pair<size_t, size_t>> ranges;
   const auto& tokens = statement.tokens;
   auto add = [&](const sqlparser::StatementToken& token) {
      // The offset is a pointer difference, so the tokens must point into the same buffer as text.
      // The range covers the whole token, including the quotes of a literal.
      ranges.emplace_back(static_cast<size_t>(token.token.begin - text.data()), token.bytes().size());
   };
   if (size_t body = databaseStatementBody(tokens)) {
      // Every value of an encryption_key option or setting, whatever follows: the statement
      // may not parse, and its text is logged all the same.
      for (size_t i = body; i + 1 < tokens.size(); ++i) {
         if (!namesEncryptionKey(tokens[i])) continue;
         size_t value = i + 1;
         // The sign between name and value is optional. In CREATE DATABASE d WITH ENCRYPTION_KEY =
         // 'k' the name is token 4 and the sign token 5, so value moves to 6 and the range of 'k'
         // is added.
         if (tokens[value].bytes() == "=" || sqlparser::isKeyword(tokens[value], "TO")) ++value;
         if (value >= tokens.size()) break;
         std::string_view bytes = tokens[value].bytes();
         if (bytes != "," && bytes != ")" && bytes != "(" && !sqlparser::isKeyword(tokens[value], "DEFAULT"))
            add(tokens[value]);
         // The scan resumes after the value, so a value spelled like the option name is not taken
         // for another option.
         i = value;
      }
      return ranges;
   }
   if (tokens.size() < 2 || !(sqlparser::isKeyword(tokens[0], "CREATE") || sqlparser::isKeyword(tokens[0], "ALTER")) ||
      !(sqlparser::isKeyword(tokens[1], "ROLE") || sqlparser::isKeyword(tokens[1], "USER")))
      return ranges;
   for (size_t i = 2; i + 1 < tokens.size(); ++i) {
      // Only a string literal directly after PASSWORD counts, so PASSWORD NULL adds no range.
      if (sqlparser::isKeyword(tokens[i], "PASSWORD") && tokens[i + 1].code == sqltoken::StringLiteral) add(tokens[i + 1]);
   }
   return ranges;
}

// Both pointers are borrowed and must stay valid while the compiler is used. A null statement is
// accepted here and refused by compile.
Compiler::Compiler(TransactionBase* transaction, const sqlparser::Node* statement)
   : transaction(transaction), statement(statement) {}

// Defined here because the header only forward-declares SchemaSearchPath and SemanticAnalysis, and
// destroying the unique_ptr members needs the complete types.
Compiler::~Compiler() = default;

void Compiler::checkRunsInSession(const Statement& compiled) const {
   // Without a transaction or a session there is no read-only connection to respect, and the check
   // passes.
   const Session* session = transaction ? transaction->tryGetSession() : nullptr;
   if (session && !compiled.canRunInSession(*session))
      throw RuntimeException(makeSqlstate("25006"),
         LocalizedString(modulePath, "cannot execute this statement in a read-only connection"));
}

std::unique_ptr<Statement> Compiler::compile(CompilationOptions& options) {
   if (!statement) throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "parsing failed"));
   // A failed transaction takes only what ends it: any other statement, SAVEPOINT too, is refused there whether it
   // would compile or not.
   if (options.flags & CompilationOptions::OnlyTransactionControl)
      return endsFailedBlock(*statement) ? compileTransactionControl(*statement) : nullptr;
   if (isTransactionControl(*statement)) return compileTransactionControl(*statement);
   // Comes before the family compilers, so a COPY on a client stream that the options forbid fails
   // with 42601 whatever else is wrong with it.
   checkClientStreamAccess(*statement, options.flags);
   // From here on a null result means that the statement belongs to another family, and the next
   // one is asked.
   if (std::unique_ptr<Statement> compiled = compileSessionParameterStatement(transaction, *statement)) return compiled;
   if (std::unique_ptr<Statement> compiled = compileExecuteStatement(transaction, *statement, options)) return compiled;
   if (std::unique_ptr<Statement> compiled = compilePrepareStatement(transaction, *statement, options)) return compiled;
   if (std::unique_ptr<Statement> compiled = compileDeallocateStatement(*statement)) return compiled;
   if (std::unique_ptr<Statement> compiled = compileCursorStatement(transaction, *statement, options)) return compiled;
   if (statement->is(astql::Call::kind)) return compileProcedureCall(*statement);
   if (statement->is(astql::Analyze::kind)) return compileAnalyze(*statement);
   if (std::unique_ptr<Statement> compiled = compileDatabaseStatement(*statement, options)) return compiled;
   if (std::unique_ptr<Statement> compiled = compileDdlStatement(options)) {
      // The check follows compilation because canRunInSession is asked of the compiled statement,
      // not of the parse tree.
      checkRunsInSession(*compiled);
      return compiled;
   }
   if (std::unique_ptr<Statement> compiled = compileQueryStatement(transaction, *statement, options, options.declaredParameterTypes))
      return compiled;
   // Built as a local first, since the hint has to be attached before the throw.
   RuntimeException error(makeSqlstate("0A000"),
      LocalizedString(modulePath, "Norda cannot run {0} statements yet: this server's SQL compiler does not compile them.",
         statementWord(*statement)));
   error.hint = LocalizedString(modulePath,
      "This server runs transaction control, SET, RESET, SHOW, PREPARE, EXECUTE, DEALLOCATE, DECLARE, FETCH, MOVE, CLOSE, CALL, ANALYZE, "
      "CREATE TABLE, CREATE VIEW, ALTER TABLE of columns and constraints, DROP, INSERT and queries.");
   throw error;
}

}
