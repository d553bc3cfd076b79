// The SQL lexer's scanning: white space and comments, punctuation, strings, identifiers, numbers,
// parameters, operators and words, and the look-ahead that marks NOT, NULLS and WITH.
#include "cts/parser/SQLLexer.hpp"

#include "cts/parser/SQLKeywordTable.hpp"
#include "cts/parser/SQLScanning.hpp"
#include "infra/util/Utf8.hpp"

#include <bit>
#include <cstring>

namespace norda {

using namespace sqlscan;

namespace {

// Turns the text into tokens on demand, with the cursor as the state carried from one call to the
// next. The public next hands out a mode's start token once, then relies on scan, which skips
// white space and comments, looks at the first character and passes the rest to one of the scan
// functions. These find where the token ends and leave through finish, which stores the end and
// moves the cursor there. Bad input comes back as an Invalid or Unterminated code, and bounds are
// checked against textEnd because no terminator is required.
struct Character {
   uint32_t value;
   unsigned length;
};

// The character at p: an ASCII byte, a complete and not overlong sequence of 2 to 6 bytes, or else
// the single byte as a character of its own value.
Character decodeCharacter(const char* p, const char* end) {
   auto lead = static_cast<unsigned char>(*p);
   // Covers ASCII, stray continuation bytes (0x80 to 0xBF) and 0xFE and 0xFF, none of which can
   // lead a sequence.
   if (lead < 0xC0 || lead > 0xFD) return {lead, 1};
   // The leading one bits give the length: 0xE2 is 11100010 in binary, so 3 bytes.
   unsigned length = static_cast<unsigned>(std::countl_one(lead));
   if (static_cast<size_t>(end - p) < length) return {lead, 1};
   for (unsigned i = 1; i < length; ++i)
      if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return {lead, 1};
   static constexpr uint32_t smallest[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
   uint32_t value = utf8::decodeSequence(reinterpret_cast<const unsigned char*>(p), lead, length);
   // Refuses overlong forms: C0 80 would decode to 0, which is below 0x80, so C0 stands alone and
   // is not mistaken for a NUL.
   if (value < smallest[length]) return {lead, 1};
   return {value, length};
}

// The white space outside ASCII; it also ends words.
bool isWideSpace(uint32_t c) {
   return c == 0xA0 || (c >= 0x2000 && c <= 0x200F) || c == 0x2028 || c == 0x2029 || c == 0x3000 || c == 0xFEFF;
}

bool isSpace(uint32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D) || isWideSpace(c); }

bool isControl(uint32_t c) { return (c >= 0x01 && c <= 0x08) || (c >= 0x0E && c <= 0x1F) || c == 0x7F; }

// strchr also finds the terminator of the set, so without the first test a NUL would count as a
// member.
bool isOneOf(char c, const char* set) { return c && std::strchr(set, c); }

// Operator characters after which trailing '+' and '-' stay part of the operator.
constexpr const char* strongOperatorCharacters = "!#%&?@^`|~";

// Operators without a code of their own, among them all those longer than two characters, share
// the general Operator code.
uint32_t operatorCode(const char* begin, const char* end) {
   if (end - begin == 1) {
      switch (*begin) {
         case '+': return sqltoken::Plus;
         case '-': return sqltoken::Minus;
         case '*': return sqltoken::Star;
         case '/': return sqltoken::Slash;
         case '%': return sqltoken::Percent;
         case '^': return sqltoken::Caret;
         case '=': return sqltoken::Equals;
         case '<': return sqltoken::Less;
         case '>': return sqltoken::Greater;
         default: return sqltoken::Operator;
      }
   }
   if (end - begin == 2) {
      std::string_view op(begin, 2);
      if (op == ">=") return sqltoken::GreaterEquals;
      if (op == "<=") return sqltoken::LessEquals;
      if (op == "<>" || op == "!=") return sqltoken::NotEquals;
      if (op == "=>") return sqltoken::EqualsGreater;
   }
   return sqltoken::Operator;
}

// 0 means that no start token is pending, so unknown modes behave like Statement.
uint32_t startToken(SQLLexer::Mode mode) {
   switch (mode) {
      case SQLLexer::Mode::Expression: return sqltoken::ModeExpression;
      case SQLLexer::Mode::AnyName: return sqltoken::ModeAnyName;
      default: return 0;
   }
}

}

SQLLexer::SQLLexer(std::string_view text, Mode mode) : SQLLexer(text.data(), text.data() + text.size(), mode) {}

SQLLexer::SQLLexer(const char* begin, const char* end, Mode mode)
   : textBegin(begin), textEnd(end), cursor(begin), pendingStartToken(startToken(mode)) {}

uint32_t SQLLexer::next(Token& token) {
   if (pendingStartToken) {
      // The start token is empty and lies at the cursor, so it consumes no text.
      token = {cursor, cursor, TextForm::Raw};
      uint32_t code = pendingStartToken;
      pendingStartToken = 0;
      return code;
   }
   uint32_t code = scan(token);
   if (code != sqltoken::KeywordNot && code != sqltoken::KeywordNulls && code != sqltoken::KeywordWith) return code;
   const char* saved = cursor;
   Token ahead;
   uint32_t following = scan(ahead);
   cursor = saved;
   switch (code) {
      case sqltoken::KeywordNot:
         if (following == sqltoken::KeywordBetween || following == sqltoken::KeywordIlike ||
             following == sqltoken::KeywordIn || following == sqltoken::KeywordLike ||
             following == sqltoken::KeywordSimilar)
            return sqltoken::NotAhead;
         break;
      case sqltoken::KeywordNulls:
         if (following == sqltoken::KeywordFirst || following == sqltoken::KeywordLast) return sqltoken::NullsAhead;
         break;
      default:
         if (following == sqltoken::KeywordTime || following == sqltoken::KeywordOrdinality) return sqltoken::WithAhead;
         break;
   }
   return code;
}

// The begin of the token must already be set, as scan does before it branches. A token has to
// leave through here or set the cursor itself, or the next call would read the same bytes again.
uint32_t SQLLexer::finish(Token& token, const char* end, TextForm form, uint32_t code) {
   token.end = end;
   token.form = form;
   cursor = end;
   return code;
}

uint32_t SQLLexer::scan(Token& token) {
   const char* p = cursor;
   for (;;) {
      // Set anew after each skipped space or comment, so that the token begins at its own first
      // byte.
      token = {p, p, TextForm::Raw};
      if (p == textEnd) {
         cursor = p;
         return sqltoken::EndOfText;
      }
      Character c = decodeCharacter(p, textEnd);
      const char* after = p + c.length;
      if (c.value == 0) {
         // Callers take a NUL as the end of the usable text, so the lexer stays before it.
         cursor = p;
         // The token is empty and the cursor stays put, so every later call stops at this NUL
         // again.
         return sqltoken::Invalid;
      }
      if (isSpace(c.value)) {
         p = after;
         continue;
      }
      if (c.value == '-' && after < textEnd && *after == '-') {
         p = skipLineComment(after + 1, textEnd);
         continue;
      }
      if (c.value == '/' && after < textEnd && *after == '*') {
         // A null result means that the comment is never closed; the empty token then sits at the
         // end of the text, and the call after it returns EndOfText.
         p = findBlockCommentEnd(after + 1, textEnd);
         if (p) continue;
         token = {textEnd, textEnd, TextForm::Raw};
         cursor = textEnd;
         return sqltoken::Invalid;
      }
      if (isControl(c.value)) return finish(token, after, TextForm::Raw, sqltoken::Invalid);
      // Compares the bytes behind the first character and fails when too few are left, so it does
      // not read past textEnd.
      auto followedBy = [&](const char* bytes) {
         size_t length = std::strlen(bytes);
         return static_cast<size_t>(textEnd - after) >= length && std::memcmp(after, bytes, length) == 0;
      };
      switch (c.value) {
         case '(': return finish(token, after, TextForm::Raw, sqltoken::LeftParenthesis);
         case ')': return finish(token, after, TextForm::Raw, sqltoken::RightParenthesis);
         case ',': return finish(token, after, TextForm::Raw, sqltoken::Comma);
         case ';': return finish(token, after, TextForm::Raw, sqltoken::Semicolon);
         case '[': return finish(token, after, TextForm::Raw, sqltoken::LeftBracket);
         case ']': return finish(token, after, TextForm::Raw, sqltoken::RightBracket);
         case '{': return finish(token, after, TextForm::Raw, sqltoken::LeftBrace);
         case '}': return finish(token, after, TextForm::Raw, sqltoken::RightBrace);
         case ':':
            if (followedBy("=")) return finish(token, after + 1, TextForm::Raw, sqltoken::ColonEquals);
            if (followedBy(":")) return finish(token, after + 1, TextForm::Raw, sqltoken::DoubleColon);
            return finish(token, after, TextForm::Raw, sqltoken::Colon);
         case '.':
            if (followedBy(".")) return finish(token, after + 1, TextForm::Raw, sqltoken::DotDot);
            // In ".5" the token already begins at the dot, while scanning goes on at the 5 as
            // fraction digits.
            if (after < textEnd && isDigit(*after)) return scanNumber(token, after, true);
            return finish(token, after, TextForm::Raw, sqltoken::Dot);
         case '\'': return scanString(token, after, TextForm::Quoted, sqltoken::StringLiteral);
         case '"': return scanQuotedIdentifier(token, after, TextForm::QuotedIdentifier);
         case '$': return scanDollar(token, p);
         case '\\': return scanBackslash(token, p);
         case 'E':
         case 'e':
            // The quote must touch the prefix letter. In "e 'x'" the switch is left and the e
            // becomes a word of its own; the other prefixes work the same way.
            if (followedBy("'")) return scanString(token, after + 1, TextForm::Escaped, sqltoken::StringLiteral);
            break;
         case 'B':
         case 'b':
            if (followedBy("'")) return scanString(token, after + 1, TextForm::Prefixed, sqltoken::BitLiteral);
            break;
         case 'N':
         case 'n':
            if (followedBy("'")) return scanString(token, after + 1, TextForm::Prefixed, sqltoken::StringLiteral);
            break;
         case 'X':
         case 'x':
            if (followedBy("'")) return scanString(token, after + 1, TextForm::Prefixed, sqltoken::HexBitLiteral);
            break;
         case 'U':
         case 'u':
            if (followedBy("&'"))
               return scanString(token, after + 2, TextForm::UnicodeQuoted, sqltoken::StringLiteral);
            if (followedBy("&\"")) return scanQuotedIdentifier(token, after + 2, TextForm::UnicodeIdentifier);
            break;
         default: break;
      }
      // The range test must come before the cast: U+0130 cut down to a char is 0x30, the digit 0,
      // and would start a number.
      if (c.value < 0x80 && isDigit(static_cast<char>(c.value))) return scanNumber(token, p, false);
      // A sign is never part of a number: "-5" gives Minus and then an integer.
      if (c.value < 0x80 && isOneOf(static_cast<char>(c.value), "!#%&*+<=>?@^`|~-/"))
         return scanOperator(token, p, after);
      // Everything left starts a word, including the underscore and characters outside ASCII that
      // are not white space.
      return scanWord(token, p, after);
   }
}

// Takes digits, an optional fraction and an optional exponent. With inFraction set, the dot lies
// before from and only fraction digits can follow. "12" is an integer, while "12.", "12.5" and
// "1e-3" are floats.
uint32_t SQLLexer::scanNumber(Token& token, const char* from, bool inFraction) {
   const char* p = from;
   uint32_t code = sqltoken::FloatLiteral;
   if (!inFraction) {
      while (p < textEnd && isDigit(*p)) ++p;
      if (p < textEnd && *p == '.') {
         ++p;
         inFraction = true;
      } else if (p == textEnd || (*p != 'e' && *p != 'E')) {
         code = sqltoken::IntegerLiteral;
      }
   }
   if (inFraction)
      while (p < textEnd && isDigit(*p)) ++p;
   if (p < textEnd && (*p == 'e' || *p == 'E')) {
      // Without exponent digits the token ends before the 'e', which starts the next token.
      const char* q = p + 1;
      // The sign is tried on q only; p moves once a digit is seen, so in "1e+" neither the e nor
      // the sign joins the number.
      if (q < textEnd && (*q == '+' || *q == '-')) ++q;
      if (q < textEnd && isDigit(*q)) {
         while (q < textEnd && isDigit(*q)) ++q;
         p = q;
      }
   }
   return finish(token, p, TextForm::Raw, code);
}

uint32_t SQLLexer::scanOperator(Token& token, const char* begin, const char* afterFirst) {
   const char* p = afterFirst;
   bool strong = false;
   while (p < textEnd) {
      char c = *p;
      // An operator ends where a comment begins: "<--x" gives "<", and the rest is skipped as a
      // line comment.
      bool startsComment = (c == '-' || c == '/') && textEnd - p >= 2 && p[1] == (c == '-' ? '-' : '*');
      if (startsComment || !isOneOf(c, "!#%&*+<=>?@^`|~-/")) break;
      if (isOneOf(c, strongOperatorCharacters)) strong = true;
      ++p;
   }
   // Without a strong character, "*=-1" and "<-1" leave the sign to the number after them.
   if (!strong)
      while (p - begin > 1 && (p[-1] == '+' || p[-1] == '-')) --p;
   // The code is chosen from the trimmed range, so "<-1" yields Less here and Minus on the next
   // call.
   return finish(token, p, TextForm::Raw, operatorCode(begin, p));
}

uint32_t SQLLexer::scanWord(Token& token, const char* begin, const char* afterFirst) {
   const char* p = afterFirst;
   while (p < textEnd) {
      char c = *p;
      if (static_cast<unsigned char>(c) < 0x80) {
         if (!isAsciiLetter(c) && !isDigit(c) && c != '_') break;
         ++p;
      } else {
         // A byte that begins no valid sequence counts as a character of length 1, so the loop
         // moves forward on malformed text as well.
         Character character = decodeCharacter(p, textEnd);
         if (isWideSpace(character.value)) break;
         p += character.length;
      }
   }
   // Keywords and identifiers both keep the Word form, so a keyword token can still be decoded as
   // a name.
   const SQLKeyword* keyword = findSQLKeyword(begin, static_cast<size_t>(p - begin));
   return finish(token, p, TextForm::Word, keyword ? keyword->code : sqltoken::Identifier);
}

uint32_t SQLLexer::scanString(Token& token, const char* afterQuote, TextForm form, uint32_t code) {
   const char* end = findStringEnd(afterQuote, textEnd, form == TextForm::Escaped);
   // Without a closing quote the token takes the rest of the text, and the next call returns
   // EndOfText.
   if (!end) return finish(token, textEnd, form, sqltoken::Unterminated);
   // A UESCAPE clause becomes part of the same token, because decoding needs its escape character.
   // Without one, the token ends where the string does.
   if (form == TextForm::UnicodeQuoted)
      if (const char* clauseEnd = findUescapeClauseEnd(end, textEnd)) end = clauseEnd;
   return finish(token, end, form, code);
}

// Works like scanString, but the code is Identifier without a keyword lookup, so a quoted "select"
// is a plain name.
uint32_t SQLLexer::scanQuotedIdentifier(Token& token, const char* afterQuote, TextForm form) {
   const char* end = findIdentifierEnd(afterQuote, textEnd);
   if (!end) return finish(token, textEnd, form, sqltoken::Unterminated);
   if (form == TextForm::UnicodeIdentifier)
      if (const char* clauseEnd = findUescapeClauseEnd(end, textEnd)) end = clauseEnd;
   return finish(token, end, form, sqltoken::Identifier);
}

uint32_t SQLLexer::scanDollar(Token& token, const char* begin) {
   const char* afterDollar = begin + 1;
   // Digits are tested first, so a dollar-quote tag cannot begin with one: "$1$" starts with the
   // parameter $1.
   if (afterDollar < textEnd && isDigit(*afterDollar)) {
      const char* p = afterDollar;
      while (p < textEnd && isDigit(*p)) ++p;
      return finish(token, p, TextForm::Parameter, sqltoken::Parameter);
   }
   auto* tagEnd = static_cast<const char*>(std::memchr(afterDollar, '$', static_cast<size_t>(textEnd - afterDollar)));
   // Without a second dollar sign there is no tag, and only the dollar itself is consumed.
   if (!tagEnd) return finish(token, afterDollar, TextForm::Raw, sqltoken::Invalid);
   // The tag includes both dollar signs, so the closing search needs the full "$fn$", and an empty
   // tag is "$$". For "$$a$$" the rest is "a$$", the tag is found at 1, and the token ends 1 + 2
   // bytes into the rest, after the last dollar.
   std::string_view tag(begin, static_cast<size_t>(tagEnd + 1 - begin));
   std::string_view rest(tagEnd + 1, static_cast<size_t>(textEnd - tagEnd - 1));
   size_t close = rest.find(tag);
   if (close == std::string_view::npos) return finish(token, textEnd, TextForm::DollarQuoted, sqltoken::Unterminated);
   return finish(token, rest.data() + close + tag.size(), TextForm::DollarQuoted, sqltoken::StringLiteral);
}

uint32_t SQLLexer::scanBackslash(Token& token, const char* begin) {
   const char* p = begin + 1;
   if (p == textEnd) return finish(token, p, TextForm::Raw, sqltoken::Invalid);
   // A question mark is accepted only directly behind the backslash. For any other character the
   // Invalid token covers its whole UTF-8 sequence, so the next scan does not start in the middle
   // of one.
   if (!isAsciiLetter(*p) && !isDigit(*p) && *p != '?')
      return finish(token, p + decodeCharacter(p, textEnd).length, TextForm::Raw, sqltoken::Invalid);
   ++p;
   while (p < textEnd && (isAsciiLetter(*p) || isDigit(*p))) ++p;
   return finish(token, p, TextForm::Raw, sqltoken::BackslashWord);
}

}
