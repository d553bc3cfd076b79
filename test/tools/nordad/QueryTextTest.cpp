// Tests of a Query message's text: the zero byte that ends it, and its splitting into statements.
#include "tools/nordad/QueryText.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server {
namespace {

// Runs the functions of QueryText.hpp on fixed inputs and compares whole results. Splitting and
// password masking are table-driven: each row of a case table becomes one parameterized test, so a
// new case needs a row and no new test body. Reading the text from raw bytes and masking error
// messages are plain tests, because their inputs are byte arrays with a length or a statement
// paired with a message. No state passes between the tests, and no server is needed.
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

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of SplitCase. With it a failing case is reported by its name, since the generated test names
// carry just an index.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class Splitting : public testing::TestWithParam<SplitCase> {};

// The whole vectors are compared, so the number of parts, their order and every blank in them
// count.
TEST_P(Splitting, CutsAtSemicolonsOutsideTokensAndBraces) {
   EXPECT_EQ(split(GetParam().text), GetParam().parts);
}

// A std::string, so that it can stand beside the literals in the expected parts.
const std::string marker(lexerErrorMarker);

// The cutting semicolon is dropped and the blank after it opens the next part, hence " SELECT 2".
// A part of nothing but blanks and comments disappears, while a comment beside real text stays.
// Input the lexer rejects puts the marker in front of the rest, which is then left whole: "a; b
// \x02 c; d" gives "a", the marker and " b \x02 c; d". An unterminated string gets no marker, an
// unterminated comment does.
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

// The zero byte is not part of the result, and its absence is accepted. A null pointer with length
// 0 gives an empty text, not nullopt.
TEST(QueryText, IsReadUpToItsTerminatingZeroByte) {
   const unsigned char terminated[] = {'a', 'b', 0};
   EXPECT_EQ(readQueryText(terminated, 3), std::optional<std::string_view>("ab"));
   const unsigned char unterminated[] = {'a', 'b'};
   EXPECT_EQ(readQueryText(unterminated, 2), std::optional<std::string_view>("ab"));
   EXPECT_EQ(readQueryText(nullptr, 0), std::optional<std::string_view>(""));
   // A zero before the last byte refuses the whole message instead of shortening it to "a".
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

// A literal is replaced together with its quotes and prefix, so 'x''y', E'p' and $$q$$ each become
// ****. The kind of statement decides: the SELECT cases come back unchanged. An unquoted key such
// as new_key is masked too, DEFAULT is not. Texts holding a zero byte need explicit lengths, as a
// plain literal would end there; 'p' is three characters and **** four, hence 29 and 30.
INSTANTIATE_TEST_SUITE_P(QueryText, Masking,
   testing::Values(MaskCase{"AlterRole", "ALTER ROLE a PASSWORD 'x''y'", "ALTER ROLE a PASSWORD ****"},
      MaskCase{"CreateUserWithOptions", "create user b with login password E'p' valid until 'z'",
         "create user b with login password **** valid until 'z'"},
      MaskCase{"SecondStatement", "SELECT 'a'; ALTER USER c PASSWORD $$q$$;", "SELECT 'a'; ALTER USER c PASSWORD ****;"},
      MaskCase{"AfterUnreadableInput", "\x01; ALTER ROLE d PASSWORD 'p'", "\x01; ALTER ROLE d PASSWORD ****"},
      MaskCase{"AfterAZeroByte", std::string("a\0; ALTER ROLE d PASSWORD 'p'", 29), std::string("a\0; ALTER ROLE d PASSWORD ****", 30)},
      MaskCase{"ATerminatingZeroByte", std::string("\x02; ALTER ROLE d PASSWORD 'p'\0", 29), std::string("\x02; ALTER ROLE d PASSWORD ****\0", 30)},
      MaskCase{"SyntaxErrorAfterThePassword", "CREATE ROLE w LOGIN PASSWORD 'p' garbage (", "CREATE ROLE w LOGIN PASSWORD **** garbage ("},
      MaskCase{"UnterminatedAfterThePassword", "ALTER ROLE u PASSWORD 'p' VALID UNTIL 'x", "ALTER ROLE u PASSWORD **** VALID UNTIL 'x"},
      MaskCase{"OtherStatementsKeepTheirStrings", "SELECT password 'x' FROM t", "SELECT password 'x' FROM t"},
      MaskCase{"CreateDatabaseKey", "CREATE DATABASE d WITH encryption_method = aes_256_gcm encryption_key = 'k1' version = 1",
         "CREATE DATABASE d WITH encryption_method = aes_256_gcm encryption_key = **** version = 1"},
      MaskCase{"CreateDatabaseFromKeepsTheTextBetweenBothKeys", "CREATE DATABASE d encryption_key 'a' FROM s encryption_key = 'b'",
         "CREATE DATABASE d encryption_key **** FROM s encryption_key = ****"},
      MaskCase{"AttachKeyNamedByAString", "ATTACH LOCAL DATABASE p AS d WITH (access_mode = readonly, 'encryption_key' = 'k')",
         "ATTACH LOCAL DATABASE p AS d WITH (access_mode = readonly, 'encryption_key' = ****)"},
      MaskCase{"AlterDatabaseOldAndNewKeys", "alter database d with encryption_key = 'old' set ENCRYPTION_KEY to new_key",
         "alter database d with encryption_key = **** set ENCRYPTION_KEY to ****"},
      MaskCase{"UnparsableAttachAfterTheKey", "ATTACH DATABASE p AS d WITH (encryption_key = 'k' garbage",
         "ATTACH DATABASE p AS d WITH (encryption_key = **** garbage"},
      MaskCase{"AttachDefaultKeyHasNoSecret", "ATTACH DATABASE p AS d WITH (encryption_key = DEFAULT)",
         "ATTACH DATABASE p AS d WITH (encryption_key = DEFAULT)"},
      MaskCase{"QueriesKeepTheirStrings", "SELECT encryption_key = 'x' FROM t", "SELECT encryption_key = 'x' FROM t"}));


TEST(QueryText, ErrorTextsOfAStatementKeepItsSecretsOut) {
   const std::string statement = "ATTACH DATABASE p AS d WITH (encryption_key = 'plain:0123456789abcdef' garbage";
   struct Case {
      std::string message;
      std::string masked;
   };
   // The secret is recognized from the statement even when the excerpt holds a piece of it. The
   // dots of the cut go with it: "...456789abcdef'" becomes "****". The quoted tokens of the last
   // message are no part of the secret and stay.
   const Case cases[] = {
      {"line 1, column 70: ...on_key = 'plain:0123456789abcdef' garbage", "line 1, column 70: ...on_key = **** garbage"},
      // Excerpts cut off inside the secret show its beginning or its end.
      {"line 1, column 40: ...AS d WITH (encryption_key = 'plain:0123...", "line 1, column 40: ...AS d WITH (encryption_key = ****"},
      {"line 1, column 80: ...456789abcdef' garbage", "line 1, column 80: **** garbage"},
      {"syntax error: got identifier, expected ',', ')'", "syntax error: got identifier, expected ',', ')'"},
   };
   for (const Case& c : cases) EXPECT_EQ(maskSecretsInMessage(statement, c.message), c.masked) << c.message;
   // The same characters in a SELECT are no secret, so the message is returned as it came.
   EXPECT_EQ(maskSecretsInMessage("SELECT 'plain:0123456789abcdef'", "...plain:0123456789abcdef'"),
      "...plain:0123456789abcdef'");
}

}
}
