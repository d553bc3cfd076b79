// Comparing the words of statement tokens with keywords.
#include "cts/parser/StatementTokens.hpp"

namespace norda::sqlparser {

// Matches only unquoted words, folding ASCII lower case to upper before comparing, so "begin"
// matches BEGIN while a keyword passed in lower case matches no letter.
bool isKeyword(const StatementToken& token, std::string_view keyword) {
   if (token.token.form != SQLLexer::TextForm::Word) return false;
   std::string_view text = token.bytes();
   if (text.size() != keyword.size()) return false;
   for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != keyword[i]) return false;
   }
   return true;
}

}
