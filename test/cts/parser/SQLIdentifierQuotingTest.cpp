// Tests of identifier quoting: which names need quotes and how they are quoted.
#include "cts/parser/SQLLexer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

TEST(SQLIdentifierQuoting, QuotesAllButPlainLowerCaseIdentifiers) {
   struct Case {
      std::string name;
      std::string quoted;
   } cases[] = {
      {"abc", "abc"},
      {"a_1", "a_1"},
      {"ü", "ü"},
      {"größe", "größe"},
      {"Abc", "\"Abc\""},
      {"select", "\"select\""},
      {"abort", "\"abort\""},
      {"λ", "\"λ\""},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {" a", "\" a\""},
      {"1a", "\"1a\""},
      {"a-b", "\"a-b\""},
      {"a\"b", "\"a\"\"b\""},
      {"\"a\"", "\"\"\"a\"\"\""},
      {std::string("a\0", 2), std::string("\"a\0\"", 4)},
   };
   // Whether quotes are needed is derived from the table: a name needs them exactly when its
   // quoted form differs. The letter λ is quoted because it is a keyword, while ü is an ordinary
   // lower-case letter. The last name contains a zero byte, so lengths are passed explicitly.
   for (const Case& c : cases) {
      EXPECT_EQ(SQLLexer::needsQuoting(c.name.data(), c.name.size()), c.quoted != c.name) << c.name;
      EXPECT_EQ(SQLLexer::quoteIdentifier(c.name), c.quoted) << c.name;
   }
}

}
}
