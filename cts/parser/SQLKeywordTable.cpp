// The keyword table: the keywords in table order, chained into their buckets when the program is built.
#include "cts/parser/SQLKeywordTable.hpp"

#include <array>

namespace norda {

namespace {

constexpr uint32_t textLength(const char* text) {
   uint32_t length = 0;
   while (text[length]) ++length;
   return length;
}

constexpr SQLKeyword keywords[] = {
#define NORDA_SQL_KEYWORD(name, text, code) {text, textLength(text), code},
#include "cts/parser/SQLKeywords.def"
};

constexpr uint16_t keywordCount = sizeof(keywords) / sizeof(keywords[0]);
constexpr uint16_t noEntry = 0xFFFF;

// The chains as entry indexes. Each entry goes to the front of its bucket's chain in table order, so
// within a bucket later entries come first.
struct Chains {
   std::array<uint16_t, sqlKeywordBucketCount> heads{};
   std::array<uint16_t, keywordCount> next{};
};

constexpr Chains buildChains() {
   Chains chains;
   chains.heads.fill(noEntry);
   for (uint16_t i = 0; i < keywordCount; ++i) {
      uint32_t bucket = sqlKeywordBucket(keywords[i].text, keywords[i].length);
      chains.next[i] = chains.heads[bucket];
      chains.heads[bucket] = i;
   }
   return chains;
}

constexpr Chains chains = buildChains();

bool spells(const SQLKeyword& keyword, const char* bytes, size_t length) {
   if (keyword.length != length) return false;
   for (size_t i = 0; i < length; ++i) {
      char c = bytes[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != keyword.text[i]) return false;
   }
   return true;
}

}

const SQLKeyword* findSQLKeyword(const char* bytes, size_t length) {
   for (uint16_t i = chains.heads[sqlKeywordBucket(bytes, length)]; i != noEntry; i = chains.next[i])
      if (spells(keywords[i], bytes, length)) return &keywords[i];
   return nullptr;
}

}
