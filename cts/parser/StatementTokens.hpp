// The tokens of one statement as the lexer reads them, for the work done over tokens alone: splitting
// texts into statements and finding password literals in texts that need not parse.
#pragma once

#include "cts/parser/SQLLexer.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace norda::sqlparser {

// One token of a statement: its lexer code (sqltoken::Code) and its bytes in the statement text.
struct StatementToken {
   uint32_t code = sqltoken::EndOfText;
   SQLLexer::Token token;

   std::string_view bytes() const { return {token.begin, static_cast<size_t>(token.end - token.begin)}; }
};

// The tokens of one statement, which point into the statement text.
struct StatementNode {
   std::vector<StatementToken> tokens;
};

// Case-insensitive comparison of a word (keyword or identifier) with an upper-case keyword.
bool isKeyword(const StatementToken& token, std::string_view keyword);

}
