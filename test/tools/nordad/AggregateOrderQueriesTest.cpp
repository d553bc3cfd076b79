// Aggregates whose answers depend on the order of values, against PostgreSQL 15 (its ICU collations of the same
// locales), on the VM and as machine code, over serial and parallel scans and with the spooling operators:
// array_agg with ORDER BY the aggregated value (its own collation, or one the ORDER BY key gives it) and array_agg
// DISTINCT list their strings in the collation's order, NULLs where the direction or NULLS FIRST/LAST puts them,
// beside min and max under the same collation; min and max of arrays compare them element by element, a NULL
// element above every value and a shorter array before its longer continuation, grouped, over windows and merged
// from parallel workers; array_agg refuses to order or make distinct the arrays it concatenates.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

// words mixes case, accents, the empty string and NULL; many has 200000 rows of them behind a number, enough for
// a parallel scan whose workers' states merge.
const std::vector<std::string> schema = {
   "CREATE TABLE words (k integer, g integer, s text, c char(6), v varchar(12))",
   "INSERT INTO words VALUES (1, 1, 'zebra', 'zebra', 'zebra'), (2, 1, 'Apfel', 'Apfel', 'Apfel'), (3, 1, '\xC3\xA4pfel', '\xC3\xA4pfel', "
   "'\xC3\xA4pfel'), (4, 2, NULL, NULL, NULL), (5, 2, 'apfel', 'apfel', 'apfel'), (6, 2, 'Zebra', 'Zebra', 'Zebra'), (7, 2, 'apfel', 'apfel', "
   "'apfel'), (8, 3, '', '', ''), (9, 3, '\xC3\x84pfel', '\xC3\x84pfel', '\xC3\x84pfel'), (10, 3, 'zz', 'zz', 'zz')",
   "CREATE TABLE many AS SELECT i AS k, i % 4 AS g, CASE WHEN i % 97 = 0 THEN NULL ELSE (ARRAY['zebra', 'Apfel', '\xC3\xA4pfel', 'apfel', "
   "'Zebra', '\xC3\x84pfel', '', 'Zz'])[i % 8 + 1] || (i % 3) END AS s FROM generate_series(1, 200000) i",
};

// nordad's collation names as PostgreSQL's ICU collations spell them.
std::string inPostgresWords(std::string query) {
   for (const std::string name : {"de", "en", "sv"}) {
      const std::string ours = "COLLATE " + name, theirs = "COLLATE \"" + name + "-x-icu\"";
      for (size_t at = query.find(ours); at != std::string::npos; at = query.find(ours, at)) {
         const size_t end = at + ours.size();
         if (end < query.size() && (std::isalnum(static_cast<unsigned char>(query[end])) || query[end] == '_')) {
            at = end;
            continue;
         }
         query.replace(at, ours.size(), theirs);
         at += theirs.size();
      }
   }
   return query;
}

const std::vector<std::string> collatedQueries = {
   "SELECT array_agg(s COLLATE de ORDER BY s COLLATE de) FROM words",
   "SELECT array_agg(s ORDER BY s COLLATE de), array_agg(s ORDER BY s COLLATE en DESC), array_agg(s ORDER BY s COLLATE sv NULLS FIRST) FROM words",
   "SELECT array_agg(DISTINCT s COLLATE de), array_agg(DISTINCT s COLLATE en ORDER BY s COLLATE en DESC NULLS LAST), array_agg(DISTINCT s) FROM words",
   "SELECT g, array_agg(c COLLATE de ORDER BY c COLLATE de), array_agg(DISTINCT v COLLATE en), min(s COLLATE de), max(s COLLATE de) FROM words "
   "GROUP BY g ORDER BY g",
   "SELECT array_agg(s ORDER BY s COLLATE \"C\" DESC), array_agg(DISTINCT s COLLATE \"C\") FROM words",
   "SELECT array_agg(s COLLATE de ORDER BY s COLLATE de) FROM words WHERE false",
   "SELECT g, array_agg(DISTINCT s COLLATE de), (array_agg(s COLLATE en ORDER BY s COLLATE en))[1:4], min(s COLLATE de), max(s COLLATE en) "
   "FROM many GROUP BY g ORDER BY g",
   "SELECT array_agg(DISTINCT s COLLATE sv ORDER BY s COLLATE sv DESC), (array_agg(s ORDER BY s COLLATE de NULLS FIRST))[1:3] FROM many",
};

const std::vector<std::string> arrayExtremes = {
   "SELECT min(a), max(a) FROM (VALUES (ARRAY[1, 2]), (ARRAY[1, 2, 3]), (ARRAY[1]), (ARRAY[]::int[]), (NULL), (ARRAY[NULL::int]), (ARRAY[0, NULL])) v(a)",
   "SELECT g, min(ARRAY[s]), max(ARRAY[s, 'x']), min(ARRAY[k, g]), max(ARRAY[c::text]) FROM words GROUP BY g ORDER BY g",
   "SELECT g, min(ARRAY[k % 10, k]), max(ARRAY[s, k::text]), max(ARRAY[k::float8 / 3]) FROM many GROUP BY g ORDER BY g",
   "SELECT min(ARRAY[k % 10, k]), max(ARRAY[s, k::text]), max(ARRAY[k > 5]) FROM many",
   "SELECT k, max(ARRAY[g]) OVER (ORDER BY k ROWS BETWEEN 2 PRECEDING AND 1 FOLLOWING), min(ARRAY[s]) OVER (PARTITION BY g) FROM many WHERE k < 20 "
   "ORDER BY k",
   "SELECT sum(x[2]), sum(y[2]), count(*) FROM (SELECT max(ARRAY[g, k]) OVER (ORDER BY k ROWS BETWEEN 5 PRECEDING AND CURRENT ROW) x, "
   "min(ARRAY[k % 3, k]) OVER (PARTITION BY g ORDER BY k) y FROM many) q",
};

// A COLLATE on the key of a value that takes none, and a collation no one knows.
const std::vector<std::string> refusedQueries = {
   "SELECT array_agg(k ORDER BY k COLLATE de) FROM words",
   "SELECT array_agg(s ORDER BY s COLLATE nosuch) FROM words",
};

template <class Code>
class AggregateOrderQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, Code::arguments()); }
   static void TearDownTestSuite() { servers.reset(); }

   // The check as the operators first chosen answer, then with the spooling operators.
   template <class Check>
   static void withAndWithoutSpooling(Check check) {
      for (const char* spooling : {"off", "on"}) {
         SCOPED_TRACE(std::string("use_spooling_operators ") + spooling);
         ASSERT_FALSE(servers->runOnNordad(std::string("SET use_spooling_operators = ") + spooling).error);
         check();
      }
   }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(AggregateOrderQueries, CodeKinds);

TYPED_TEST(AggregateOrderQueries, ArraysOfStringsAreOrderedByTheirCollation) {
   ASSERT_EQ(this->servers->failure(), "");
   std::vector<std::pair<std::string, std::string>> queries;
   for (const std::string& query : collatedQueries) queries.emplace_back(query, inPostgresWords(query));
   for (const std::string& query : refusedQueries) queries.emplace_back(query, inPostgresWords(query));
   this->withAndWithoutSpooling([&] { this->servers->expectAnswersAs(queries); });
}

TYPED_TEST(AggregateOrderQueries, ExtremesOfArraysCompareThemElementByElement) {
   ASSERT_EQ(this->servers->failure(), "");
   this->withAndWithoutSpooling([&] { this->servers->expectSameAnswers(arrayExtremes); });
}

// array_agg adds an array's elements one by one (the result concatenates the arrays), so an order or DISTINCT over
// array values, which would sort the elements of different values among each other, is refused.
TYPED_TEST(AggregateOrderQueries, OrderedOrDistinctArraysOfArraysAreRefused) {
   ASSERT_EQ(this->servers->failure(), "");
   for (const char* query : {"SELECT array_agg(ARRAY[s, 'q'] ORDER BY ARRAY[s, 'q']) FROM words", "SELECT array_agg(DISTINCT ARRAY[k]) FROM words",
                             "SELECT g, array_agg(DISTINCT ARRAY[s] ORDER BY ARRAY[s] DESC) FROM many GROUP BY g"}) {
      norda::tpch::Outcome outcome = this->servers->runOnNordad(query);
      EXPECT_TRUE(outcome.error && outcome.error->state == "0A000") << query;
   }
   // Without an order the arrays are concatenated as they come.
   norda::tpch::Outcome concatenated = this->servers->runOnNordad("SELECT array_agg(ARRAY[k, g]) FROM words WHERE k < 3");
   ASSERT_FALSE(concatenated.error);
   EXPECT_TRUE(concatenated.result->rows.at(0).at(0) == "{1,1,2,1}" || concatenated.result->rows.at(0).at(0) == "{2,1,1,1}");
}

}
}
