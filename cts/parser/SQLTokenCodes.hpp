// The codes the SQL lexer returns for its tokens; the parser maps them to grammar tokens, the statement
// splitters read them directly.
#pragma once

#include <cstdint>

namespace norda::sqltoken {

enum Code : uint32_t {
   EndOfText = 0,
   // A control character, a NUL byte, an unterminated block comment, a '$' that starts neither a
   // parameter nor a dollar quote, or a backslash not followed by a letter, a digit or '?'.
   Invalid = 1,
   // A string, quoted identifier or dollar-quoted string that the text ends inside.
   Unterminated = 2,
   // A backslash followed by a letter, digit or '?' and then letters and digits.
   BackslashWord = 3,
   Colon = 4,
   ColonEquals = 5,
   DoubleColon = 6,
   Semicolon = 7,
   Comma = 8,
   Dot = 9,
   DotDot = 10,
   LeftParenthesis = 11,
   RightParenthesis = 12,
   LeftBracket = 13,
   RightBracket = 14,
   // Braces mean nothing to the SQL grammar; statement splitters and the script grammar use them.
   LeftBrace = 15,
   RightBrace = 16,
   Plus = 17,
   Minus = 18,
   Star = 19,
   Slash = 20,
   Percent = 21,
   Caret = 22,
   Equals = 23,
   Less = 24,
   Greater = 25,
   // A word that is no keyword, "..." or U&"...".
   Identifier = 26,
   IntegerLiteral = 27,
   FloatLiteral = 28,
   // '...', E'...', N'...', U&'...' and dollar-quoted strings.
   StringLiteral = 29,
   BitLiteral = 30,
   HexBitLiteral = 31,
   // Any operator without a code of its own.
   Operator = 32,
   // $1, $2, ...
   Parameter = 33,
   // The start tokens of the expression and dotted-name modes.
   ModeExpression = 34,
   ModeAnyName = 35,
   GreaterEquals = 461,
   LessEquals = 462,
   // <> and !=
   NotEquals = 463,
   EqualsGreater = 464,
   // NOT before BETWEEN, ILIKE, IN, LIKE or SIMILAR; NULLS before FIRST or LAST; WITH before TIME or
   // ORDINALITY. One token of look-ahead keeps the grammar LALR(1).
   NotAhead = 465,
   NullsAhead = 466,
   WithAhead = 467,
#define NORDA_SQL_KEYWORD(name, text, code) Keyword##name = code,
#include "cts/parser/SQLKeywords.def"
};

}
