// ORDER BY ... LIMIT against PostgreSQL 15, on the VM and as machine code, over a table large enough that parallel
// workers each keep their best rows while they scan and those are merged: limits of 0, 1, 10 and beyond the input,
// offsets inside and past it, descending keys, NULLS FIRST and LAST (and where each direction puts them unasked),
// several keys, text keys binary and under collations, long strings, ties at the cut, inputs that arrive in and
// against the order, and limits over filters, groupings and joins.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

// r: 400000 rows; k spreads the rows over [0, 400009) in no order of i; t has ten values; n is NULL in eight rows;
// s mixes case, accents, long strings and NULL. few: six rows, fewer than most limits.
const std::vector<std::string> schema = {
   "CREATE TABLE r (i integer, k bigint, t integer, n integer, d double precision, s text)",
   "INSERT INTO r SELECT g, (g::bigint * 7919) % 400009, g % 10, CASE WHEN g % 50000 = 7 THEN NULL ELSE (g * 31) % 1000 END, "
   "((g * 13) % 101) / 4.0, CASE WHEN g % 997 = 0 THEN NULL ELSE (ARRAY['zebra', 'Apfel', '\xC3\xA4pfel', 'apfel', 'Zebra', "
   "'\xC3\x84pfel', '', 'STANDARD POLISHED TIN'])[g % 8 + 1] || ((g * 7) % 5000) END FROM generate_series(1, 400000) g",
   "CREATE TABLE few (i integer, s text)",
   "INSERT INTO few VALUES (1, 'b'), (2, NULL), (3, 'a'), (4, 'b'), (5, 'c long enough to be stored apart'), (6, 'a')",
};

const std::vector<std::string> limits = {
   // Limits of 0, 1, 10 and more rows than the input.
   "SELECT i, k FROM r ORDER BY k LIMIT 0",
   "SELECT i, k FROM r ORDER BY k LIMIT 1",
   "SELECT i, k FROM r ORDER BY k LIMIT 10",
   "SELECT i, s FROM few ORDER BY s, i LIMIT 100",
   "SELECT count(*), sum(k)::bigint, min(k), max(k) FROM (SELECT k FROM r ORDER BY k LIMIT 1000000) q",
   "SELECT count(*), sum(i) FROM (SELECT i FROM r ORDER BY k DESC LIMIT 5000) q",
   // Offsets: inside, up to the last rows and past the end.
   "SELECT i, k FROM r ORDER BY k LIMIT 5 OFFSET 17",
   "SELECT i, k FROM r ORDER BY k LIMIT 5 OFFSET 399998",
   "SELECT i, k FROM r ORDER BY k LIMIT 5 OFFSET 400000",
   "SELECT i, s FROM few ORDER BY s DESC, i LIMIT 2 OFFSET 3",
   // Descending, and the NULLs: last ascending and first descending unless told.
   "SELECT i, k FROM r ORDER BY k DESC LIMIT 7",
   "SELECT i, n FROM r ORDER BY n, i LIMIT 10",
   "SELECT i, n FROM r ORDER BY n DESC, i LIMIT 10",
   "SELECT i, n FROM r ORDER BY n NULLS FIRST, i LIMIT 10",
   "SELECT i, n FROM r ORDER BY n DESC NULLS LAST, i LIMIT 10",
   "SELECT i, n FROM r ORDER BY n DESC NULLS LAST, i DESC LIMIT 4 OFFSET 3",
   // Several keys of different types and directions.
   "SELECT t, k FROM r ORDER BY t, k DESC LIMIT 15",
   "SELECT t, d, i FROM r ORDER BY t DESC, d, i LIMIT 9",
   "SELECT k % 1000 AS m, i FROM r ORDER BY m, i DESC LIMIT 12",
   // Text keys in byte order: short, long and NULL strings.
   "SELECT i, s FROM r ORDER BY s, i LIMIT 10",
   "SELECT i, s FROM r ORDER BY s DESC NULLS LAST, i LIMIT 10",
   "SELECT i, s FROM r ORDER BY s NULLS FIRST, i LIMIT 10",
   "SELECT i, s FROM r WHERE s LIKE 'STANDARD%' ORDER BY s DESC, i LIMIT 6",
   "SELECT i, s, length(s) AS l FROM r ORDER BY l DESC, s, i LIMIT 5",
   // Ties at the cut: any of the tied rows may be kept, the keys are those of the full sort.
   "SELECT t FROM r ORDER BY t LIMIT 25",
   "SELECT t, i FROM r ORDER BY t DESC LIMIT 5",
   "SELECT t, d FROM r ORDER BY t, d LIMIT 30",
   // The scan delivers i ascending: against the order every row enters, in it none after the first.
   "SELECT i, t FROM r ORDER BY i DESC LIMIT 10",
   "SELECT i, t FROM r ORDER BY i LIMIT 10 OFFSET 3",
   // Below: a filter, a grouping and a join.
   "SELECT i, k FROM r WHERE t = 3 ORDER BY k LIMIT 4",
   "SELECT t, count(*) AS c, sum(k)::bigint AS total FROM r GROUP BY t ORDER BY total DESC, t LIMIT 3",
   "SELECT a.i, b.i, a.k + b.k AS total FROM r a JOIN r b ON a.i = b.i + 1 ORDER BY total, a.i LIMIT 8",
   "SELECT DISTINCT t FROM r ORDER BY t DESC LIMIT 3",
};

// Text keys under collations, in nordad's names and in PostgreSQL's ICU ones.
const std::vector<std::pair<std::string, std::string>> collatedLimits = {
   {"SELECT i, s COLLATE de AS c FROM r ORDER BY c, i LIMIT 12", "SELECT i, s COLLATE \"de-x-icu\" AS c FROM r ORDER BY c, i LIMIT 12"},
   {"SELECT i, s COLLATE en AS c FROM r ORDER BY c DESC, i LIMIT 8", "SELECT i, s COLLATE \"en-x-icu\" AS c FROM r ORDER BY c DESC, i LIMIT 8"},
   {"SELECT i, s COLLATE sv AS c FROM r ORDER BY c NULLS FIRST, i DESC LIMIT 5 OFFSET 1000",
    "SELECT i, s COLLATE \"sv-x-icu\" AS c FROM r ORDER BY c NULLS FIRST, i DESC LIMIT 5 OFFSET 1000"},
   {"SELECT s COLLATE de AS c FROM r WHERE i % 3 = 0 ORDER BY c DESC LIMIT 20",
    "SELECT s COLLATE \"de-x-icu\" AS c FROM r WHERE i % 3 = 0 ORDER BY c DESC LIMIT 20"},
   {"SELECT i, s COLLATE \"C\" AS c FROM few ORDER BY c DESC, i LIMIT 4", "SELECT i, s COLLATE \"C\" AS c FROM few ORDER BY c DESC, i LIMIT 4"},
};

template <class Code>
class TopNQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, Code::arguments()); }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(TopNQueries, CodeKinds);

TYPED_TEST(TopNQueries, LimitsKeepTheRowsTheFullSortPutsFirst) { this->servers->expectSameAnswers(limits); }

TYPED_TEST(TopNQueries, CollatedTextKeysKeepTheRowsTheCollationPutsFirst) { this->servers->expectAnswersAs(collatedLimits); }

}
}
