// The SQL lexer: cuts UTF-8 SQL text into tokens, each string literal, quoted identifier and dollar-quoted string one token, comments skipped.
#pragma once

#include <cstdint>
#include <string_view>

namespace norda {

// Token codes. The codes 0, 1, 7, 15 and 16 are fixed: statement splitting reads them.
enum class SQLToken : uint32_t {
   EndOfText = 0,
   // A control character (1-8, 14-31, 127) or a zero byte before the end of the text.
   Invalid = 1,
   // 'text', E'text', N'text', B'bits', X'hex', U&'text' and $tag$text$tag$.
   String = 2,
   Number = 3,
   // A run of operator characters, or a single character of no other class.
   Operator = 4,
   // $1, $2, ...
   Parameter = 5,
   Identifier = 6,
   Semicolon = 7,
   QuotedIdentifier = 8,
   Comma = 9,
   LeftParenthesis = 10,
   RightParenthesis = 11,
   Dot = 12,
   // A backslash, which starts a client-side command and is no SQL.
   Backslash = 13,
   // A string, quoted identifier or block comment that the text ends inside; it runs to the end.
   Unterminated = 14,
   LeftBrace = 15,
   RightBrace = 16,
};

// One token: its code and the bytes it covers in the text.
struct SQLTokenSpan {
   SQLToken code = SQLToken::EndOfText;
   const char* begin = nullptr;
   const char* end = nullptr;

   std::string_view text() const { return {begin, static_cast<size_t>(end - begin)}; }
};

// Reads a text from its start to its end (mode 0, the only mode: statement text). The text
// must outlive the lexer. After EndOfText or Invalid every further call returns EndOfText.
class SQLLexer {
   public:
   SQLLexer(std::string_view text, uint32_t mode = 0);

   SQLTokenSpan next();

   private:
   // Skips blanks and comments; false when the text ends inside a block comment, whose start is then at.
   bool skipBlanksAndComments(const char*& commentStart);
   SQLTokenSpan make(SQLToken code, const char* begin) const { return {code, begin, position}; }
   SQLTokenSpan quoted(const char* begin, char quote, bool backslashEscapes, SQLToken code);
   SQLTokenSpan dollarQuoted(const char* begin);

   const char* position;
   const char* end;
   bool finished = false;
};

}
