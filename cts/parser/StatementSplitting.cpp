// Splitting SQL texts into statements at top-level semicolons.
#include "cts/parser/StatementSplitting.hpp"

#include "cts/parser/SQLLexer.hpp"

#include <cstdint>

namespace norda::sqlparser {

// Cuts the text in one pass of the lexer, tracking the start of the current segment, the brace
// depth and whether the segment has a token yet. A semicolon at depth 0 ends a segment but belongs
// to none, and segments without tokens are dropped: "a;;b" gives "a" and "b". The last statement
// needs no semicolon.
StatementSplit splitStatements(std::string_view text) {
   StatementSplit split;
   const char* segmentStart = text.data();
   int64_t depth = 0;
   bool hasToken = false;
   SQLLexer lexer(text);
   for (;;) {
      SQLLexer::Token token;
      uint32_t code = lexer.next(token);
      if (code == sqltoken::EndOfText) break;
      if (code == sqltoken::Semicolon && depth == 0) {
         if (hasToken) split.statements.emplace_back(segmentStart, static_cast<size_t>(token.begin - segmentStart));
         segmentStart = token.end;
         hasToken = false;
         continue;
      }
      if (code == sqltoken::Invalid) {
         split.unreadable.emplace(segmentStart, static_cast<size_t>(text.data() + text.size() - segmentStart));
         return split;
      }
      hasToken = true;
      if (code == sqltoken::LeftBrace) ++depth;
      if (code == sqltoken::RightBrace) --depth;
   }
   if (hasToken) split.statements.emplace_back(segmentStart, static_cast<size_t>(text.data() + text.size() - segmentStart));
   return split;
}

}
