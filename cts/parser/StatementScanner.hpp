// The scan of one statement text before compiling: its tokens and the kind of statement they form.
#pragma once

#include "cts/parser/SQLLexer.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace norda::sqlparser {

// The statement kinds the server tells apart before compiling (the kind of a statement node).
enum class StatementNodeKind : uint32_t {
   // A statement that only the statement compiler looks into.
   Other = 0,
   AttachDatabase = 11,
   CloseExternalStream = 20,
   // BEGIN, START TRANSACTION, COMMIT, END, ROLLBACK, ABORT, SAVEPOINT, RELEASE, PREPARE
   // TRANSACTION, SET TRANSACTION, SET SESSION CHARACTERISTICS, RESET TRANSACTION.
   Transaction = 145,
   UnloadDatabase = 153,
   UnloadRelease = 154,
};

// One token of a statement: its lexer code (sqltoken::Code) and its bytes in the statement text.
struct StatementToken {
   uint32_t code = sqltoken::EndOfText;
   SQLLexer::Token token;

   std::string_view bytes() const { return {token.begin, static_cast<size_t>(token.end - token.begin)}; }
};

// One statement: its kind and its tokens, which point into the statement text.
struct StatementNode {
   StatementNodeKind kind = StatementNodeKind::Other;
   std::vector<StatementToken> tokens;
};

// What scanning a text produced. The text must outlive it.
class ScannedStatement {
   public:
   // The statement of the text; none for a text without tokens.
   const StatementNode* getStatement() const { return statement ? &*statement : nullptr; }

   std::optional<StatementNode> statement;
};

// Case-insensitive comparison of a word (keyword or identifier) with an upper-case keyword.
bool isKeyword(const StatementToken& token, std::string_view keyword);

class StatementScanner {
   public:
   // Scans one statement text into the result. Raises 42601 for text the lexer cannot read
   // (unterminated strings and comments, invalid characters, a client command such as
   // "\lexererror") and a statement that does not start with a keyword.
   static void scan(std::string_view text, ScannedStatement& result);
};

}
