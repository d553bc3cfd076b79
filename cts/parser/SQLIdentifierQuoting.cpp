// Quoting names so that the lexer reads them back as the same identifier.
#include "cts/parser/SQLLexer.hpp"

namespace norda {

bool SQLLexer::needsQuoting(const char* text, size_t length) {
   SQLLexer lexer(text, text + length);
   Token first;
   if (lexer.next(first) != sqltoken::Identifier) return true;
   Token second;
   if (lexer.next(second) != sqltoken::EndOfText) return true;
   // Only a plain word can decode to its own bytes; quoted forms always lose their quotes.
   return first.form != TextForm::Word || first.text() != std::string_view(text, length);
}

std::string SQLLexer::quoteIdentifier(std::string_view name) {
   if (!needsQuoting(name.data(), name.size())) return std::string(name);
   std::string quoted = "\"";
   for (char c : name) {
      if (c == '"') quoted += '"';
      quoted += c;
   }
   quoted += '"';
   return quoted;
}

}
