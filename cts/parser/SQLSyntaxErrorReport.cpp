// The syntax error the parser raises through the lexer: the unexpected token, the expected ones and
// the token's place in the statement text.
#include "cts/parser/SQLLexer.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

void SQLLexer::reportSyntaxError(const Token& position, std::optional<std::string_view> unexpected,
                                 std::span<const std::string_view> expected) const {
   constexpr const char* modulePath = "cts/parser/sql/SQLLexer";
   std::string expectedNames;
   for (std::string_view name : expected) {
      if (!expectedNames.empty()) expectedNames += ", ";
      expectedNames += name;
   }
   RuntimeException::ErrorPosition errorPosition{textBegin, textEnd, position.begin, position.end};
   if (unexpected)
      throw RuntimeException(makeSqlstate("42601"),
                             LocalizedString(modulePath, "syntax error: got {0}, expected {1}", *unexpected, expectedNames),
                             errorPosition);
   throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "syntax error: expected {0}", expectedNames),
                          errorPosition);
}

}
