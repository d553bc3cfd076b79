// Predicates on one column of few distinct values that a table scan hands to the storage as generated predicates
// (LIKE, IN lists, functions of the column, CASE, IS DISTINCT FROM), and those on columns of many values that stay
// residuals, answer through psql as PostgreSQL 15 does: on compressed blocks
// whose dictionary codes are tested once each, on their plain columns, on the uncompressed last block and on a
// small uncompressed table; NULLs, deleted rows and rows changed in an open transaction included; an error raised
// by the predicate only for rows the other predicates reject stays unraised. Through the VM and through machine code.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

// l: 300000 rows, two full blocks that are compressed when their rows commit, then an uncompressed one. s has 50
// values and NULLs (dictionary codes), w 1000 strings longer than twelve bytes, c seven words, d thirteen numbers
// and NULLs; i, n, dt and f vary per row. Every thousandth row is deleted. m: 500 rows, never compressed.
const std::vector<std::string> lambdaSchema = {
   "CREATE TABLE l (i integer NOT NULL, s text, w text, c varchar(20), d integer, n numeric(10, 2), dt date, f double precision)",
   "INSERT INTO l SELECT g, CASE WHEN g % 97 = 0 THEN NULL ELSE 'v' || (g % 50) END, 'a long string number ' || (g % 1000), "
   "(ARRAY['AIR', 'AIR REG', 'MAIL', 'SHIP', 'TRUCK', 'RAIL', 'FOB'])[g % 7 + 1], CASE WHEN g % 11 = 0 THEN NULL ELSE g % 13 END, "
   "(g % 400) / 4.0, date '2020-01-01' + (g % 700), (g % 37) * 0.5 FROM generate_series(1, 300000) g",
   "DELETE FROM l WHERE i % 1000 = 3",
   "CREATE TABLE m (i integer, s text, d integer)",
   "INSERT INTO m SELECT g, CASE WHEN g % 9 = 0 THEN NULL ELSE 'm' || (g % 20) END, CASE WHEN g % 4 = 0 THEN NULL ELSE g % 6 END "
   "FROM generate_series(1, 500) g",
};

const std::vector<std::string> lambdaQueries = {
   "SELECT count(*) FROM l WHERE s LIKE 'v4%'",
   "SELECT count(*), min(i), max(i) FROM l WHERE s NOT LIKE '%1'",
   "SELECT count(*) FROM l WHERE s IN ('v1', 'v22', 'none')",
   "SELECT count(*) FROM l WHERE s NOT IN ('v1', 'v2')",
   "SELECT count(*) FROM l WHERE s ILIKE 'V3_'",
   "SELECT count(*) FROM l WHERE upper(s) = 'V7'",
   "SELECT count(*) FROM l WHERE s IS DISTINCT FROM 'v3'",
   "SELECT count(*) FROM l WHERE s LIKE 'v1%' OR s IS NULL",
   "SELECT count(*) FROM l WHERE NOT (s LIKE 'v4%')",
   "SELECT count(*) FROM l WHERE coalesce(s, 'v4') LIKE 'v4%'",
   "SELECT count(*) FROM l WHERE s || 'x' = 'v1x'",
   "SELECT count(*) FROM l WHERE w LIKE '%number 99%'",
   "SELECT count(*) FROM l WHERE length(w) > 23",
   "SELECT count(*) FROM l WHERE substr(w, 22) IN ('7', '77', '777')",
   "SELECT count(*) FROM l WHERE c IN ('AIR', 'AIR REG') AND d = 3",
   "SELECT count(*), sum(i) FROM l WHERE c LIKE 'AIR%' AND s LIKE 'v1%' AND d IN (1, 2, 3)",
   "SELECT count(*) FROM l WHERE d IN (1, 2, 3)",
   "SELECT count(*) FROM l WHERE d NOT IN (1, 2)",
   "SELECT count(*) FROM l WHERE d <> 5",
   "SELECT count(*) FROM l WHERE coalesce(d, -1) = -1",
   "SELECT count(*) FROM l WHERE d % 2 = 0",
   "SELECT count(*) FROM l WHERE abs(d - 6) < 2",
   "SELECT count(*) FROM l WHERE CASE WHEN d > 5 THEN true ELSE NULL END",
   "SELECT count(*) FROM l WHERE i % 1000 = 7",
   "SELECT count(*), sum(i) FROM l WHERE i IN (1, 3, 1003, 131072, 262143, 299999, 300000)",
   "SELECT count(*) FROM l WHERE n * 2 > 150.5",
   "SELECT count(*) FROM l WHERE extract(dow FROM dt) = 3",
   "SELECT count(*) FROM l WHERE dt IN (date '2020-01-05', date '2021-06-30')",
   "SELECT count(*) FROM l WHERE f <> 0.5 AND f::integer = 3",
   "SELECT i, s, w FROM l WHERE s LIKE 'v4_' AND i > 299900 ORDER BY i",
   "SELECT s, count(*) FROM l WHERE s LIKE '%9' GROUP BY s ORDER BY s",
   // The division fails only for d = 0, which the comparison on d or the bound on i keeps away.
   "SELECT count(*) FROM l WHERE d > 0 AND 10 / d > 1",
   "SELECT count(*) FROM l WHERE i < 12 AND 10 / d > 1",
   "SELECT count(*) FROM l WHERE 10 / d > 1",
   "SELECT count(*) FROM m WHERE s LIKE 'm1%'",
   "SELECT count(*) FROM m WHERE s IN ('m3', 'm4') OR s IS NULL",
   "SELECT count(*) FROM m WHERE d NOT IN (1, 2)",
   "SELECT count(*) FROM m WHERE coalesce(d, 9) > 4",
   "SELECT count(*) FROM m WHERE d IN (1, 2) AND s LIKE '%1'",
};

// A cast that fails on the first dictionary code tested fails the scan as PostgreSQL's does. Through the VM only:
// machine code answers every cast of text to integer with XX000 ("The LLVM translation has no form for the type
// kind 13."), also where the cast is a residual, a fault of the translation that these predicates do not touch.
const std::vector<std::string> lambdaCastQueries = {
   "SELECT count(*) FROM l WHERE s::integer > 0",
   "SELECT count(*) FROM l WHERE i > 299000 AND s::integer > 0",
};

// Statements run in one session: rows changed or deleted by an open transaction are seen as it sees them.
const std::vector<std::vector<std::string>> lambdaSessions = {
   {"BEGIN", "UPDATE l SET s = 'v4x' WHERE i < 100", "DELETE FROM l WHERE i BETWEEN 200000 AND 200100",
    "SELECT count(*) FROM l WHERE s LIKE 'v4%'", "SELECT count(*) FROM l WHERE s IN ('v4x', 'v41')", "ROLLBACK"},
   {"BEGIN", "UPDATE m SET d = NULL WHERE i < 50", "SELECT count(*) FROM m WHERE coalesce(d, 9) > 4", "ROLLBACK"},
};

template <class Suite>
struct LambdaRestrictionSuite : SharedDifferentialServers<Suite> {
   void expectSameSessions() const {
      for (const std::vector<std::string>& statements : lambdaSessions)
         EXPECT_EQ(answerOf(this->nordad->connectionInfo(), statements), answerOf(this->postgres->connectionInfo(), statements))
            << statements[1];
   }
};

struct LambdaRestrictionQueries : LambdaRestrictionSuite<LambdaRestrictionQueries> {
   static inline const std::vector<std::string> schema = lambdaSchema;
};

struct LambdaRestrictionQueriesInMachineCode : LambdaRestrictionSuite<LambdaRestrictionQueriesInMachineCode> {
   static inline const std::vector<std::string> schema = lambdaSchema;
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
};

TEST_F(LambdaRestrictionQueries, AnswerAsPostgres) {
   expectSameAnswers(lambdaQueries);
   expectSameAnswers(lambdaCastQueries);
   expectSameSessions();
}

TEST_F(LambdaRestrictionQueriesInMachineCode, AnswerAsPostgres) {
   expectSameAnswers(lambdaQueries);
   expectSameSessions();
}

// Predicates on one column of few distinct values reach the storage as lambda restrictions, not as residuals
// tested after the scan.
TEST_F(LambdaRestrictionQueries, SingleColumnPredicatesBecomeLambdaRestrictions) {
   const char* const predicates[] = {"s LIKE 'v4%'", "c IN ('AIR', 'AIR REG')", "coalesce(d, -1) = -1", "d <> 5"};
   for (const char* predicate : predicates) {
      std::string plan = answerOf(nordad->connectionInfo(), {std::string("EXPLAIN (VERBOSE) SELECT count(*) FROM l WHERE ") + predicate});
      EXPECT_NE(plan.find("\"mode\": \"lambda\""), std::string::npos) << predicate << "\n" << plan;
      EXPECT_EQ(plan.find("\"residuals\""), std::string::npos) << predicate << "\n" << plan;
   }
   // Two columns, and a column of many distinct values, whose predicate would be called for every row: residuals.
   for (const char* predicate : {"d + i > 5", "i % 1000 = 7"}) {
      std::string plan = answerOf(nordad->connectionInfo(), {std::string("EXPLAIN (VERBOSE) SELECT count(*) FROM l WHERE ") + predicate});
      EXPECT_EQ(plan.find("\"mode\": \"lambda\""), std::string::npos) << predicate << "\n" << plan;
      EXPECT_NE(plan.find("\"residuals\""), std::string::npos) << predicate << "\n" << plan;
   }
}

}
}
