// Tests of quoting identifiers and string literals into SQL texts.
#include "infra/util/SqlQuoting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

struct QuotingCase {
   std::string text;
   std::string quoted;
};

// A line end switches the whole identifier to the U& form, where a newline becomes \000A.
// Backslashes are doubled only there; the plain form keeps them single. Double quotes are doubled
// in both.
TEST(SqlQuoting, IdentifiersAreAlwaysQuotedAndLineEndsTakeTheUnicodeEscapeForm) {
   for (const auto& c : std::vector<QuotingCase>{{"NORDA_SESSION_STATE_FOR_MIGRATION", "\"NORDA_SESSION_STATE_FOR_MIGRATION\""},
           {"", "\"\""}, {"a\"b", "\"a\"\"b\""}, {"back\\slash", "\"back\\slash\""},
           {"two\nlines\r", "U&\"two\\000Alines\\000D\""}, {"a\\\"\nb", "U&\"a\\\\\"\"\\000Ab\""}}) {
      EXPECT_EQ(quoteSqlIdentifier(c.text), c.quoted) << c.text;
   }
}

// Control characters without a short escape are written in octal, so 0x1b becomes \33. Explicit
// lengths keep the NUL byte in the input. Bytes from 0x7f up pass unchanged.
TEST(SqlQuoting, StringLiteralsNeedTheEPrefixOnlyForEscapes) {
   for (const auto& c : std::vector<QuotingCase>{{"{\"a\":1}", "'{\"a\":1}'"}, {"it's", "'it''s'"}, {"", "''"},
           {"a\\b", "E'a\\\\b'"}, {"\b\t\n\f\r", "E'\\b\\t\\n\\f\\r'"},
           {std::string("\x01\x1b", 2), "E'\\1\\33'"}, {std::string("\0x", 2), "E'\\0x'"},
           {"it's\n", "E'it''s\\n'"}, {"\xc3\xa4\x7f", "'\xc3\xa4\x7f'"}}) {
      EXPECT_EQ(quoteSqlStringLiteral(c.text), c.quoted) << c.text;
   }
}

}
}
