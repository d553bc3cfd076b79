// Tests of a Query message's text: the zero byte that ends it, and its splitting into statements.
#include "tools/nordad/QueryText.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server {
namespace {

std::vector<std::string> split(std::string_view text) {
   std::vector<std::string> parts;
   for (const auto& part : splitQueryText(text)) parts.push_back(*part);
   return parts;
}

struct SplitCase {
   const char* name;
   std::string text;
   std::vector<std::string> parts;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class Splitting : public testing::TestWithParam<SplitCase> {};

TEST_P(Splitting, CutsAtSemicolonsOutsideTokensAndBraces) {
   EXPECT_EQ(split(GetParam().text), GetParam().parts);
}

const std::string marker(lexerErrorMarker);

INSTANTIATE_TEST_SUITE_P(QueryText, Splitting,
   testing::Values(
      SplitCase{"Empty", "", {}},
      SplitCase{"OnlySemicolons", ";;;", {}},
      SplitCase{"OnlyComments", "-- a\n/* b; */ ", {}},
      SplitCase{"OneStatementWithSemicolon", "SELECT 1;", {"SELECT 1"}},
      SplitCase{"TwoStatementsKeepTheirBlanks", "SELECT 1; SELECT 2;", {"SELECT 1", " SELECT 2"}},
      SplitCase{"LastWithoutSemicolon", "a;b", {"a", "b"}},
      SplitCase{"TrailingBlanksAfterSemicolonGiveNoPart", "a;  -- done\n", {"a"}},
      SplitCase{"SemicolonInString", "SELECT 'a;b'; x", {"SELECT 'a;b'", " x"}},
      SplitCase{"SemicolonInQuotedIdentifier", "SELECT \"a;b\"", {"SELECT \"a;b\""}},
      SplitCase{"SemicolonInDollarQuote", "SELECT $f$ ; $f$;", {"SELECT $f$ ; $f$"}},
      SplitCase{"SemicolonInComment", "a /* ; */ b; c -- ;\n", {"a /* ; */ b", " c -- ;\n"}},
      SplitCase{"SemicolonInBraces", "{ ; } ; x", {"{ ; } ", " x"}},
      SplitCase{"UnbalancedClosingBraceStopsSplitting", "} ; a ; b", {"} ; a ; b"}},
      SplitCase{"InvalidCharacterInOnlyStatement", std::string("SELECT \x01"), {marker, "SELECT \x01"}},
      SplitCase{"InvalidCharacterInSecondStatement", std::string("a; b \x02 c; d"), {"a", marker, " b \x02 c; d"}},
      SplitCase{"UnterminatedStringRunsToTheEnd", "a; 'b; c", {"a", " 'b; c"}},
      SplitCase{"UnterminatedCommentIsInvalidInput", "a; b /* c; d", {"a", marker, " b /* c; d"}}));

TEST(QueryText, IsReadUpToItsTerminatingZeroByte) {
   const unsigned char terminated[] = {'a', 'b', 0};
   EXPECT_EQ(readQueryText(terminated, 3), std::optional<std::string_view>("ab"));
   const unsigned char unterminated[] = {'a', 'b'};
   EXPECT_EQ(readQueryText(unterminated, 2), std::optional<std::string_view>("ab"));
   EXPECT_EQ(readQueryText(nullptr, 0), std::optional<std::string_view>(""));
   const unsigned char early[] = {'a', 0, 'b'};
   EXPECT_EQ(readQueryText(early, 3), std::nullopt);
}

struct MaskCase {
   const char* name;
   std::string text;
   std::string masked;
};

void PrintTo(const MaskCase& c, std::ostream* out) { *out << c.name; }

class Masking : public testing::TestWithParam<MaskCase> {};

TEST_P(Masking, ReplacesThePasswordLiteralsOfRoleAndUserStatements) {
   EXPECT_EQ(maskPasswordLiterals(GetParam().text), GetParam().masked);
}

INSTANTIATE_TEST_SUITE_P(QueryText, Masking,
   testing::Values(MaskCase{"AlterRole", "ALTER ROLE a PASSWORD 'x''y'", "ALTER ROLE a PASSWORD ****"},
      MaskCase{"CreateUserWithOptions", "create user b with login password E'p' valid until 'z'",
         "create user b with login password **** valid until 'z'"},
      MaskCase{"SecondStatement", "SELECT 'a'; ALTER USER c PASSWORD $$q$$;", "SELECT 'a'; ALTER USER c PASSWORD ****;"},
      MaskCase{"AfterUnreadableInput", "\x01; ALTER ROLE d PASSWORD 'p'", "\x01; ALTER ROLE d PASSWORD ****"},
      MaskCase{"AfterAZeroByte", std::string("a\0; ALTER ROLE d PASSWORD 'p'", 29), std::string("a\0; ALTER ROLE d PASSWORD ****", 30)},
      MaskCase{"ATerminatingZeroByte", std::string("\x02; ALTER ROLE d PASSWORD 'p'\0", 29), std::string("\x02; ALTER ROLE d PASSWORD ****\0", 30)},
      MaskCase{"OtherStatementsKeepTheirStrings", "SELECT password 'x' FROM t", "SELECT password 'x' FROM t"}));

}
}
