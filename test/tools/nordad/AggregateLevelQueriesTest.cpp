// Aggregates inside subqueries and range tests above outer joins, over tables large enough for several workers, on
// nordad against PostgreSQL 15 on the virtual machine and as machine code: an aggregate belongs to the block whose
// rows it reads; one that reads only columns of an enclosing query belongs to the innermost of them, is computed
// over its groups and read in the subquery as its column, where that query takes aggregates; one that reads them
// only through a subquery among its arguments is refused rather than aggregating the outer value over the
// subquery's rows; a BETWEEN on the padded side of an outer join drops the padded rows, so the join is planned as
// an inner one.
#include "DifferentialServers.hpp"
#include "GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

// big: 60000 rows, g of 50 groups, k with half the rows at 7 and NULLs in kn; tiny: 50 rows, NULL keys at times.
const std::vector<std::string> schema = {
   "CREATE TABLE big (id integer NOT NULL, k integer, kn integer, g integer NOT NULL, s text)",
   "INSERT INTO big SELECT i, CASE WHEN i % 2 = 0 THEN 7 ELSE i % 20000 END, CASE WHEN i % 10 < 6 THEN NULL ELSE i % 3000 END, "
   "i % 50, CASE i % 4 WHEN 0 THEN '' WHEN 1 THEN lpad(i::text, 12, 'x') WHEN 2 THEN lpad(i::text, 13, 'y') ELSE repeat('z', 100) END "
   "FROM generate_series(1, 60000) i",
   "CREATE TABLE tiny (id integer NOT NULL, k integer, g integer NOT NULL)",
   "INSERT INTO tiny SELECT i, CASE WHEN i % 7 = 0 THEN NULL ELSE i END, i % 5 FROM generate_series(1, 50) i",
};

template <class Code>
class AggregateLevelQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, Code::arguments()); }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(AggregateLevelQueries, CodeKinds);

// PostgreSQL aggregates these over the enclosing query's rows (one group, or each of its groups); computing them over
// the subquery's rows gave a value per outer row (count(big.k) over tiny was 50 for every row).
TYPED_TEST(AggregateLevelQueries, AggregatesOfEnclosingColumnsBelongToTheEnclosingQuery) {
   // Also with the spooling operators, which group the enclosing query otherwise.
   for (const char* spooling : {"on", "off"}) {
      SCOPED_TRACE(std::string("use_spooling_operators ") + spooling);
      ASSERT_FALSE(this->servers->runOnNordad(std::string("SET use_spooling_operators = ") + spooling).error);
      this->servers->expectSameAnswers({
         "SELECT big.g, (SELECT max(big.k) - min(tiny.k) FROM tiny WHERE tiny.g = 2), (SELECT count(big.s)) FROM big GROUP BY big.g",
         "SELECT (SELECT sum(big.kn) + count(*) FROM tiny WHERE tiny.id < 2) FROM big",
      });
   }
   this->servers->expectSameAnswers({
      "SELECT (SELECT count(big.k) FROM tiny WHERE tiny.id = 1) FROM big",
      "SELECT (SELECT max(big.k)), (SELECT min(big.kn) + count(big.s)), count(*) FROM big",
      "SELECT big.g, (SELECT max(big.g) + tiny.id FROM tiny WHERE tiny.id = 1) FROM big GROUP BY big.g",
      "SELECT big.g, (SELECT percentile_disc(0.5) WITHIN GROUP (ORDER BY big.k) FROM tiny WHERE tiny.id = 1) FROM big GROUP BY big.g",
      "SELECT big.g, (SELECT array_agg(big.kn ORDER BY big.kn DESC NULLS LAST))[1:3] FROM big WHERE big.id < 400 GROUP BY big.g",
      // Beside an aggregate of the subquery's own rows, in its WHERE, ORDER BY and HAVING, and two levels down.
      "SELECT big.g, (SELECT count(*) + max(big.id) FROM tiny WHERE tiny.g = 1) FROM big GROUP BY big.g",
      "SELECT big.g, (SELECT count(*) FROM tiny WHERE tiny.k < max(big.id) % 50) FROM big GROUP BY big.g",
      "SELECT big.g, (SELECT tiny.id FROM tiny ORDER BY abs(tiny.id - avg(big.k) / 400), tiny.id LIMIT 1) FROM big GROUP BY big.g",
      "SELECT big.g FROM big GROUP BY big.g HAVING EXISTS (SELECT 1 FROM tiny WHERE tiny.k = min(big.id))",
      "SELECT big.g, (SELECT sum(tiny.id) FROM tiny HAVING sum(tiny.id) > sum(big.g) / 1000) FROM big GROUP BY big.g",
      "SELECT big.g, (SELECT (SELECT max(big.id) - c.id FROM tiny c WHERE c.id = tiny.id) FROM tiny WHERE tiny.id = 2) FROM big GROUP BY big.g",
      "SELECT (SELECT sum(tiny.id + max(big.g)) FROM tiny) FROM big",
      "SELECT (SELECT sum(tiny.id + (SELECT max(big.g))) FROM tiny) FROM big",
      "SELECT big.g, (SELECT count(*) FROM tiny WHERE tiny.id > (SELECT max(big.id) % 40)) FROM big GROUP BY big.g",
      // The subquery yields a row for each of its own rows, one too many.
      "SELECT (SELECT sum(big.k) FROM tiny WHERE tiny.id < 3) FROM big WHERE big.id < 4",
   });
   // Where the enclosing query takes no aggregates (its WHERE, GROUP BY and FROM, another aggregate's arguments), or
   // beside a column it does not group; the grouping errors are nordad's 42601.
   this->servers->expectRefusals({
      {"SELECT (SELECT sum(max(big.k)) FROM tiny) FROM big", "42601"},
      {"SELECT big.id, (SELECT max(big.k)) FROM big", "42601"},
      {"SELECT (SELECT max(big.k)), big.id FROM big", "42601"},
      {"SELECT big.g, (SELECT sum(tiny.id + big.k) FROM tiny) FROM big GROUP BY big.g", "42601"},
      {"SELECT big.id FROM big WHERE big.id < 10 AND EXISTS (SELECT 1 FROM tiny HAVING max(big.id) > 5)", "42601"},
      {"SELECT big.g FROM big GROUP BY (SELECT max(big.g))", "42601"},
      {"SELECT * FROM big, LATERAL (SELECT max(big.k)) s", "42601"},
   });
}

// An aggregate that reads enclosing columns only through a subquery among its arguments is not placed by them.
TYPED_TEST(AggregateLevelQueries, AggregatesOfEnclosingColumnsInSubqueriesAreRefused) {
   for (const char* query : {
           "SELECT (SELECT sum((SELECT count(*) FROM tiny c WHERE c.g = big.g)) FROM tiny WHERE tiny.id = 1) FROM big",
           "SELECT (SELECT sum((SELECT big.g)) FROM tiny WHERE tiny.id = 1) FROM big",
           "SELECT (SELECT max((SELECT c.g FROM tiny c WHERE c.id = big.id))) FROM big WHERE big.id < 3",
           "SELECT (SELECT percentile_disc(0.5) WITHIN GROUP (ORDER BY (SELECT big.k)) FROM tiny WHERE tiny.id = 1) FROM big",
           // The enclosing query's aggregate among the arguments (PostgreSQL: nested aggregates, 42803).
           "SELECT (SELECT sum((SELECT max(big.g))) FROM tiny) FROM big",
           "SELECT (SELECT sum((SELECT max(big.g)))) FROM big",
        }) {
      norda::tpch::Outcome outcome = this->servers->runOnNordad(query);
      ASSERT_TRUE(outcome.error) << query;
      EXPECT_EQ(outcome.error->state, "0A000") << query << ": " << outcome.error->describe();
   }
}

// An aggregate reading a column of its own block, beside enclosing ones or none, stays the subquery's.
TYPED_TEST(AggregateLevelQueries, AggregatesOfTheSubquerysOwnRowsAnswerAsPostgres) {
   this->servers->expectSameAnswers({
      "SELECT big.g, (SELECT count(*) FROM tiny WHERE tiny.g = big.g % 5), count(*) FROM big GROUP BY big.g",
      "SELECT big.g, (SELECT sum(tiny.id + big.g) FROM tiny WHERE tiny.k > big.g) FROM big GROUP BY big.g",
      "SELECT big.id, (SELECT max(tiny.k * big.k) FROM tiny WHERE tiny.g = big.g % 5) FROM big WHERE big.id % 997 = 3",
      "SELECT count(*) FROM big WHERE big.kn > (SELECT sum(1) FROM tiny WHERE tiny.k < big.g)",
      "SELECT big.g, sum(big.k) FROM big GROUP BY big.g HAVING EXISTS (SELECT 1 FROM tiny WHERE tiny.id = big.g HAVING count(tiny.k) > 0)",
      // Subqueries in the argument that read the subquery's own rows, beside enclosing columns or alone.
      "SELECT big.id, (SELECT max((SELECT count(*) FROM tiny c WHERE c.g = big.g % 5) + tiny.id) FROM tiny WHERE tiny.id < 4) FROM big WHERE big.id % 997 = 3",
      "SELECT big.g, (SELECT sum((SELECT c.k FROM tiny c WHERE c.id = tiny.id)) FROM tiny WHERE tiny.g = big.g % 5) FROM big GROUP BY big.g",
      "SELECT count(*), max((SELECT count(*) FROM tiny c WHERE c.g = big.g % 5)) FROM big",
   });
}

// A range test on the padded side, with constant bounds, bounds from the other side or a NULL bound, keeps the rows
// PostgreSQL keeps; with constant bounds the outer join is planned as an inner one.
TYPED_TEST(AggregateLevelQueries, RangeTestsOnThePaddedSideDropItsPaddedRows) {
   this->servers->expectSameAnswers({
      "SELECT count(*), sum(b.id), count(t.id) FROM big b RIGHT JOIN tiny t ON b.k = t.k + 1 WHERE b.id BETWEEN 1000 AND 1999",
      "SELECT count(*), sum(b.id) FROM tiny t LEFT JOIN big b ON b.k = t.k WHERE b.id BETWEEN SYMMETRIC 5000 AND 10",
      "SELECT count(*), min(b.s), max(t.g) FROM big b FULL JOIN tiny t ON b.kn = t.k WHERE t.id BETWEEN b.g AND 40",
      "SELECT count(*) FROM tiny t LEFT JOIN big b ON b.k = t.k WHERE b.id BETWEEN NULL AND 10",
      "SELECT t.id, b.id FROM tiny t LEFT JOIN big b ON b.kn = t.k AND b.g < 3 WHERE b.id NOT BETWEEN 10 AND 50000",
   });
   norda::tpch::Outcome plan =
      this->servers->runOnNordad("EXPLAIN SELECT count(*) FROM big b RIGHT JOIN tiny t ON b.k = t.k + 1 WHERE b.id BETWEEN 1000 AND 1999");
   ASSERT_FALSE(plan.error) << plan.error->describe();
   std::string text;
   for (const auto& row : plan.result->rows) text += row[0].value_or("") + "\n";
   EXPECT_EQ(text.find("outerjoin"), std::string::npos) << text;
}

}
}
