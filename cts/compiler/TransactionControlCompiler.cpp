// The grammar of the transaction-control statements, read over the statement's tokens.
#include "cts/compiler/TransactionControlCompiler.hpp"

#include "cts/compiler/Compiler.hpp"
#include "cts/parser/StatementScanner.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/TransactionControlStatement.hpp"

#include <string>

namespace norda {

namespace {

constexpr const char* modulePath = "cts/compiler/TransactionControlCompiler";

using Kind = TransactionControlStatement::Kind;
using Mode = TransactionControlStatement::Mode;

[[noreturn]] void throwNotImplemented(const char* message) {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, message));
}

class Reader {
   public:
   explicit Reader(const sqlparser::StatementNode& statement) : tokens(statement.tokens) {}

   bool atEnd() const { return position >= tokens.size(); }
   bool peek(std::string_view keyword, size_t ahead = 0) const {
      return position + ahead < tokens.size() && sqlparser::isKeyword(tokens[position + ahead], keyword);
   }
   bool accept(std::string_view keyword) {
      if (!peek(keyword)) return false;
      ++position;
      return true;
   }
   void expect(std::string_view keyword) {
      if (!accept(keyword)) fail();
   }
   void expectEnd() {
      if (!atEnd()) fail();
   }
   bool acceptComma() {
      if (atEnd() || tokens[position].code != sqltoken::Comma) return false;
      ++position;
      return true;
   }
   // A word folded to small letters, or a quoted identifier without its quotes.
   std::string name() {
      if (atEnd()) fail();
      const SQLLexer::Token& token = tokens[position].token;
      std::string result;
      if (token.form == SQLLexer::TextForm::Word) {
         result = token.text();
      } else if (token.form == SQLLexer::TextForm::QuotedIdentifier) {
         result = token.text();
         if (result.empty())
            throw RuntimeException(makeSqlstate("42601"),
               LocalizedString(modulePath, "zero-length delimited identifier '\"\"'"));
      } else {
         fail();
      }
      ++position;
      return result;
   }
   [[noreturn]] void fail() const {
      if (atEnd())
         throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "syntax error at end of input"));
      throw RuntimeException(makeSqlstate("42601"),
         LocalizedString(modulePath, "syntax error at or near \"{0}\"", std::string(tokens[position].bytes())));
   }

   private:
   const std::vector<sqlparser::StatementToken>& tokens;
   size_t position = 0;
};

// The modes up to the end of the statement; required says whether at least one must be given.
uint32_t readModes(Reader& reader, bool required) {
   uint32_t modes = 0;
   constexpr uint32_t isolationGroup = Mode::Serializable | Mode::RepeatableRead | Mode::ReadCommitted | Mode::ReadUncommitted;
   constexpr uint32_t accessGroup = Mode::ReadOnly | Mode::ReadWrite;
   constexpr uint32_t deferrableGroup = Mode::Deferrable | Mode::NotDeferrable;
   auto add = [&](uint32_t mode, uint32_t group) {
      if (modes & group)
         throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "conflicting or redundant options"));
      modes |= mode;
   };
   bool first = true;
   while (!reader.atEnd()) {
      if (!first) reader.acceptComma();
      first = false;
      if (reader.accept("ISOLATION")) {
         reader.expect("LEVEL");
         if (reader.accept("SERIALIZABLE")) {
            add(Mode::Serializable, isolationGroup);
         } else if (reader.accept("REPEATABLE")) {
            reader.expect("READ");
            add(Mode::RepeatableRead, isolationGroup);
         } else {
            reader.expect("READ");
            if (reader.accept("COMMITTED")) {
               add(Mode::ReadCommitted, isolationGroup);
            } else {
               reader.expect("UNCOMMITTED");
               add(Mode::ReadUncommitted, isolationGroup);
            }
         }
      } else if (reader.accept("READ")) {
         if (reader.accept("ONLY")) {
            add(Mode::ReadOnly, accessGroup);
         } else {
            reader.expect("WRITE");
            add(Mode::ReadWrite, accessGroup);
         }
      } else if (reader.accept("DEFERRABLE")) {
         add(Mode::Deferrable, deferrableGroup);
      } else if (reader.accept("NOT")) {
         reader.expect("DEFERRABLE");
         add(Mode::NotDeferrable, deferrableGroup);
      } else {
         reader.fail();
      }
   }
   if (required && modes == 0) reader.fail();
   return modes;
}

std::unique_ptr<Statement> make(Kind kind, uint32_t modes = 0, std::string name = {}) {
   return std::make_unique<TransactionControlStatement>(kind, modes, std::move(name));
}

}

std::unique_ptr<Statement> compileTransactionControl(const sqlparser::StatementNode& statement) {
   Reader reader(statement);
   if (reader.accept("BEGIN")) {
      if (!reader.accept("WORK")) reader.accept("TRANSACTION");
      return make(Kind::Begin, readModes(reader, false));
   }
   if (reader.accept("START")) {
      reader.expect("TRANSACTION");
      return make(Kind::Begin, readModes(reader, false));
   }
   if (reader.peek("COMMIT") && reader.peek("PREPARED", 1)) throwNotImplemented("two-phase commit not implemented yet");
   if (reader.accept("COMMIT") || reader.accept("END")) {
      if (!reader.accept("WORK")) reader.accept("TRANSACTION");
      reader.expectEnd();
      return make(Kind::Commit);
   }
   if (reader.peek("ROLLBACK") && reader.peek("PREPARED", 1)) throwNotImplemented("two-phase commit not implemented yet");
   if (reader.accept("ROLLBACK") || reader.accept("ABORT")) {
      if (!reader.accept("WORK")) reader.accept("TRANSACTION");
      if (reader.accept("TO")) {
         reader.accept("SAVEPOINT");
         std::string name = reader.name();
         reader.expectEnd();
         return make(Kind::RollbackToSavepoint, 0, std::move(name));
      }
      reader.expectEnd();
      return make(Kind::Rollback);
   }
   if (reader.peek("PREPARE")) throwNotImplemented("two-phase commit not implemented yet");
   if (reader.accept("SAVEPOINT")) {
      std::string name = reader.name();
      reader.expectEnd();
      savepointFeature.ensureEnabled(LocalizedString());
      return make(Kind::Savepoint, 0, std::move(name));
   }
   if (reader.accept("RELEASE")) {
      reader.accept("SAVEPOINT");
      std::string name = reader.name();
      reader.expectEnd();
      return make(Kind::ReleaseSavepoint, 0, std::move(name));
   }
   if (reader.accept("RESET")) {
      reader.expect("TRANSACTION");
      reader.expect("ISOLATION");
      reader.expect("LEVEL");
      reader.expectEnd();
      return make(Kind::ResetTransactionIsolationLevel);
   }
   reader.expect("SET");
   if (reader.accept("TRANSACTION")) {
      if (reader.peek("SNAPSHOT")) throwNotImplemented("SET TRANSACTION SNAPSHOT not implemented yet");
      return make(Kind::SetTransaction, readModes(reader, true));
   }
   reader.expect("SESSION");
   reader.expect("CHARACTERISTICS");
   reader.expect("AS");
   reader.expect("TRANSACTION");
   return make(Kind::SetSessionCharacteristics, readModes(reader, true));
}

}
