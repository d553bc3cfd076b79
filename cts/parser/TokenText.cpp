// Decoding the text of Token leaves through the lexer, with the length limit of literals.
#include "cts/parser/TokenText.hpp"

#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLLexer.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda::sqlparser {

namespace {

// Rebuilds a lexer token from a leaf's bounds and text form and lets the lexer decode it; literals
// pass a size check first.
constexpr size_t maxLiteralLength = 0x100000;

}

std::string decodeTokenText(const Node& token) {
   SQLLexer::Token lexed;
   lexed.begin = token.begin;
   lexed.end = token.end;
   lexed.form = static_cast<SQLLexer::TextForm>(token.textForm());
   return lexed.text();
}

std::string decodeLiteralText(const Node& token) {
   // Measured on the source bytes before any decoding: 1048576 bytes still pass, one more is
   // refused.
   if (static_cast<size_t>(token.end - token.begin) > maxLiteralLength)
      throw RuntimeException(makeSqlstate("42601"), LocalizedString("cts/parser/ASTHelper", "literal exceeds max literal length"));
   return decodeTokenText(token);
}

}
