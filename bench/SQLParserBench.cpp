// Throughput of the SQL parser: one query with joins, grouping, ordering and a window, parsed into a
// fresh arena per run, and the structural comparison of two such trees.
#include "cts/parser/AST.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLGrammar.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "infra/osdep/Thread.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string query =
   "SELECT o.id, c.name AS customer, sum(o.price * 1.5) FILTER (WHERE o.price > 0) AS total, "
   "rank() OVER (PARTITION BY c.region ORDER BY o.day DESC NULLS LAST) "
   "FROM orders o JOIN customers c ON o.cid = c.id LEFT JOIN regions r USING (region) "
   "WHERE o.note NOT LIKE '%x%' AND o.day BETWEEN $1 AND $2 AND c.id IN (SELECT id FROM vip) "
   "GROUP BY 1, 2 HAVING count(*) > 3 ORDER BY total DESC LIMIT 100";

void parseQuery(benchmark::State& state) {
   for (auto _ : state) {
      norda::SQLLexer lexer(query);
      norda::sqlparser::ParserArena arena;
      norda::sqlparser::SQLParser parser(lexer, arena);
      benchmark::DoNotOptimize(parser.parse());
      benchmark::DoNotOptimize(arena.getParseResult());
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * query.size()));
}
BENCHMARK(parseQuery);

void compareTrees(benchmark::State& state) {
   // The comparison checks the stack against the base recorded for the thread.
   norda::Thread::markStackBase();
   norda::SQLLexer leftLexer(query), rightLexer(query);
   norda::sqlparser::ParserArena left, right;
   norda::sqlparser::SQLParser leftParser(leftLexer, left), rightParser(rightLexer, right);
   leftParser.parse();
   rightParser.parse();
   for (auto _ : state)
      benchmark::DoNotOptimize(norda::sqlparser::AST::equals(left.getParseResult(), right.getParseResult()));
}
BENCHMARK(compareTrees);

}
