// Throughput of the SQL lexer over a statement mix of keywords, identifiers, literals, operators and
// comments, and of the keyword lookup alone.
#include "cts/parser/SQLKeywordTable.hpp"
#include "cts/parser/SQLLexer.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

// Measures the lexer on a text of 200 identical statements, and keyword lookup on a handful of
// words without the lexer. lexStatements builds the text once and lexes it from start to end in
// each iteration, while findKeywords calls the lookup directly.
std::string statementMix() {
   std::string text;
   for (int i = 0; i < 200; ++i)
      text += "SELECT o.id, \"Customer Name\", sum(price * 1.5e2) AS total -- line comment\n"
              "FROM orders o JOIN customers c ON o.cid = c.id /* block */ WHERE o.note NOT LIKE E'%\\x41%'"
              " AND o.day >= $1 AND tag <> 'a''b' GROUP BY 1, 2 ORDER BY total DESC NULLS LAST;\n";
   return text;
}

void lexStatements(benchmark::State& state) {
   std::string text = statementMix();
   for (auto _ : state) {
      // A new lexer starts again at the beginning of the text; its construction is part of the
      // measured time.
      norda::SQLLexer lexer(text);
      norda::SQLLexer::Token token;
      uint64_t tokens = 0;
      while (lexer.next(token) != norda::sqltoken::EndOfText) ++tokens;
      benchmark::DoNotOptimize(tokens);
   }
   // Counts all bytes of the text, including blanks and comments, which yield throughput rather
   // than a token rate.
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(lexStatements);

void findKeywords(benchmark::State& state) {
   // Mixes keywords in both cases with ordinary identifiers and a non-ASCII letter, so that hits
   // and misses are both timed.
   const char* words[] = {"select", "FROM", "customer", "where", "nulls", "total", "λ", "orders"};
   for (auto _ : state)
      for (const char* word : words) benchmark::DoNotOptimize(norda::findSQLKeyword(word, std::strlen(word)));
   // Eight lookups per iteration, one for each word.
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * std::size(words)));
}
BENCHMARK(findKeywords);

}
