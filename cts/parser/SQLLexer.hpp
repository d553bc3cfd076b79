// The SQL lexer: cuts a UTF-8 SQL text into tokens for the parser, the script parser and the statement
// splitters, decodes token texts, quotes identifiers and reports syntax errors at a token.
#pragma once

#include "cts/parser/SQLTokenCodes.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace norda {

class SQLLexer {
   public:
   // What the text is parsed as; the start token of a mode tells the grammar. Other values act as
   // Statement.
   enum class Mode : uint32_t { Statement = 0, Expression = 1, AnyName = 2 };

   // How a token's bytes become its text.
   enum class TextForm : uint32_t {
      // Numbers, operators, punctuation, start tokens: the bytes as written.
      Raw = 0,
      // '...': doubled quotes made single, continuation segments joined.
      Quoted = 1,
      // E'...': as Quoted, with backslash escapes.
      Escaped = 2,
      // $tag$...$tag$: the bytes between the tags.
      DollarQuoted = 3,
      // B'...', N'...', X'...': as Quoted, without the prefix letter.
      Prefixed = 4,
      // U&'...' [UESCAPE 'c']: as Quoted, with Unicode escapes.
      UnicodeQuoted = 5,
      // An identifier or keyword: ASCII capitals lowered.
      Word = 6,
      // "...": doubled double quotes made single.
      QuotedIdentifier = 7,
      // U&"..." [UESCAPE 'c']: as QuotedIdentifier, with Unicode escapes.
      UnicodeIdentifier = 8,
      // $n: the digits.
      Parameter = 9,
   };

   // One token: its bytes in the text and how they decode.
   struct Token {
      const char* begin = nullptr;
      const char* end = nullptr;
      TextForm form = TextForm::Raw;

      // The decoded text; 42601 "invalid string escape" for a malformed escape, 22021 for an escape
      // of code point 0. The result is not checked for valid UTF-8.
      std::string text() const;
   };

   // The text need not be NUL-terminated; it must outlive the lexer and every token made from it.
   SQLLexer(std::string_view text, Mode mode = Mode::Statement);
   SQLLexer(const char* begin, const char* end, Mode mode = Mode::Statement);

   // Fills the token and returns its code (sqltoken::Code); EndOfText at the end of the text and at
   // every call after it. Never allocates, never raises.
   uint32_t next(Token& token);

   // Raises 42601 "syntax error: got {0}, expected {1}" (or "syntax error: expected {0}" without an
   // unexpected token), the expected names joined by ", ", positioned at the token.
   [[noreturn]] void reportSyntaxError(const Token& position, std::optional<std::string_view> unexpected,
                                       std::span<const std::string_view> expected) const;

   // Whether the name must be quoted to be read back as itself: anything but a single non-keyword
   // word in lower case.
   static bool needsQuoting(const char* text, size_t length);
   // The name, or the name in double quotes with its double quotes doubled when it needs quoting.
   static std::string quoteIdentifier(std::string_view name);

   private:
   // Reads one token from the cursor, without the look-ahead of next.
   uint32_t scan(Token& token);
   uint32_t finish(Token& token, const char* end, TextForm form, uint32_t code);
   uint32_t scanNumber(Token& token, const char* from, bool inFraction);
   uint32_t scanOperator(Token& token, const char* begin, const char* afterFirst);
   uint32_t scanWord(Token& token, const char* begin, const char* afterFirst);
   uint32_t scanString(Token& token, const char* afterQuote, TextForm form, uint32_t code);
   uint32_t scanQuotedIdentifier(Token& token, const char* afterQuote, TextForm form);
   uint32_t scanDollar(Token& token, const char* begin);
   uint32_t scanBackslash(Token& token, const char* begin);

   const char* textBegin;
   const char* textEnd;
   const char* cursor;
   uint32_t pendingStartToken;
};

}
