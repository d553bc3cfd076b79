// Tests of the keyword table: every keyword finds its code in any ASCII case, near-misses are no
// keywords, and the hash spreads the keywords as the table's layout expects.
#include "cts/parser/SQLKeywordTable.hpp"
#include "cts/parser/SQLLexer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace norda {
namespace {

struct Listed {
   const char* text;
   uint32_t code;
};

// The keyword definitions are expanded through the macro into pairs of text and code, dropping the
// name. The entries keep the order of the definitions, which the order test below depends on, and
// the list is built once, on first use.
const std::vector<Listed>& listedKeywords() {
   static const std::vector<Listed> keywords = {
#define NORDA_SQL_KEYWORD(name, text, code) {text, code},
#include "cts/parser/SQLKeywords.def"
   };
   return keywords;
}

// Only ASCII letters are raised. The two bytes of λ stay as they are, so its upper-case spelling
// is the same word; the capital Λ is no keyword.
std::string upper(std::string text) {
   for (char& c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
   return text;
}

// Only the first token is read. For a word that the lexer would split, the code belongs to the
// first piece alone.
uint32_t lexedCode(const std::string& word) {
   SQLLexer lexer(word);
   SQLLexer::Token token;
   return lexer.next(token);
}

TEST(SQLKeywordTable, EveryKeywordFindsItsCodeInAnyCase) {
   for (const Listed& keyword : listedKeywords()) {
      std::string text = keyword.text;
      for (const std::string& spelling : {text, upper(text)}) {
         const SQLKeyword* found = findSQLKeyword(spelling.data(), spelling.size());
         ASSERT_NE(found, nullptr) << spelling;
         EXPECT_EQ(found->code, keyword.code) << spelling;
         EXPECT_STREQ(found->text, keyword.text);
         EXPECT_EQ(found->length, text.size());
      }
   }
}

TEST(SQLKeywordTable, CodesFollowTheTableOrder) {
   const auto& keywords = listedKeywords();
   ASSERT_EQ(keywords.size(), 440u);
   EXPECT_STREQ(keywords.front().text, "abort");
   EXPECT_EQ(keywords.front().code, 36u);
   EXPECT_STREQ(keywords[424].text, "zone");
   EXPECT_EQ(keywords[424].code, 460u);
   EXPECT_STREQ(keywords[425].text, "break");
   EXPECT_EQ(keywords[425].code, 468u);
   EXPECT_STREQ(keywords.back().text, "λ");
   EXPECT_EQ(keywords.back().code, 482u);
   // Codes rise by one except for a single gap at index 425: "zone" has 36 + 424 = 460, and
   // "break" follows with 460 + 8 = 468. The 14 entries after it lead to 482 for λ.
   for (size_t i = 1; i < keywords.size(); ++i)
      EXPECT_EQ(keywords[i].code, keywords[i - 1].code + (i == 425 ? 8 : 1)) << keywords[i].text;
}

TEST(SQLKeywordTable, TheLexerReturnsKeywordCodesForWords) {
   struct Case {
      std::string word;
      uint32_t code;
   } cases[] = {
      {"SELECT", sqltoken::KeywordSelect}, {"select", sqltoken::KeywordSelect}, {"SeLeCt", sqltoken::KeywordSelect},
      {"select1", sqltoken::Identifier},   {"selec", sqltoken::Identifier},     {"selects", sqltoken::Identifier},
      {"λ", sqltoken::KeywordLambda},      {"Λ", sqltoken::Identifier},          {"current_catalog", 115},
      {"nth_value", 275},                  {"percent", sqltoken::KeywordPercent}, {"yield", 481},
      {"_select", sqltoken::Identifier},   {"sélect", sqltoken::Identifier},
   };
   EXPECT_EQ(sqltoken::KeywordSelect, 358u);
   for (const Case& c : cases) EXPECT_EQ(lexedCode(c.word), c.code) << c.word;
}

TEST(SQLKeywordTable, WordsInAUsedBucketThatDifferAreNoKeywords) {
   // Words of other length or bytes that share a keyword's bucket: found by search over short words.
   int checked = 0;
   for (const Listed& keyword : listedKeywords()) {
      uint32_t bucket = sqlKeywordBucket(keyword.text, std::strlen(keyword.text));
      // The candidates are the 676 words that end in "qx". The limit of 200 is tested only when
      // the first letter changes, so the count may end slightly above it. The check after the
      // loops makes sure that the search found some words at all.
      for (char a = 'a'; a <= 'z' && checked < 200; ++a)
         for (char b = 'a'; b <= 'z'; ++b) {
            char word[] = {a, b, 'q', 'x'};
            if (sqlKeywordBucket(word, 4) != bucket) continue;
            EXPECT_EQ(findSQLKeyword(word, 4), nullptr) << std::string(word, 4);
            ++checked;
         }
   }
   EXPECT_GT(checked, 0);
}

TEST(SQLKeywordTable, HashSpreadsTheKeywordsOverTheBuckets) {
   std::array<int, sqlKeywordBucketCount> chainLengths{};
   for (const Listed& keyword : listedKeywords()) ++chainLengths[sqlKeywordBucket(keyword.text, std::strlen(keyword.text))];
   // The 440 keywords occupy 349 buckets, and the longest chain holds 4. A new keyword or a
   // changed hash can move these numbers even though lookups still succeed.
   EXPECT_EQ(std::count_if(chainLengths.begin(), chainLengths.end(), [](int n) { return n > 0; }), 349);
   EXPECT_EQ(*std::max_element(chainLengths.begin(), chainLengths.end()), 4);
}

TEST(SQLKeywordTable, HashLowersAsciiAndReadsBytesAsSigned) {
   EXPECT_EQ(sqlKeywordBucket("", 0), 0u);
   EXPECT_EQ(sqlKeywordBucket("a", 1), 97u);
   // Letters are lowered before hashing: 97 * 11 + 98 = 1165, which leaves 284 after division by
   // 881. Read as an unsigned byte, 0xFF would give 255 in the check below; read as -1 it gives
   // 671.
   EXPECT_EQ(sqlKeywordBucket("AB", 2), (97u * 11 + 98) % 881);
   // 0xFF counts as -1: (0 * 11 - 1) wraps to 2^32 - 1 before the reduction.
   EXPECT_EQ(sqlKeywordBucket("\xff", 1), 4294967295u % 881);
}

}
}
