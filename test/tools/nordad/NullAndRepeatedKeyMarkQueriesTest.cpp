// IN, NOT IN, EXISTS and NOT EXISTS over tens of thousands of rows whose keys are NULL or repeated on both sides,
// on nordad against PostgreSQL 15: correlated value lists holding NULL (each right NULL compares as NULL with the
// left rows of equal correlation keys only), NULL keys on the stored side, NULLs in correlated subqueries probed
// from either side, keys shared by thousands of rows of both inputs, with and without a condition on both sides,
// a keyed side probed by repeated keys, keys the key type cannot hold, stored or probing, and each quantified
// comparison under "=" and IS NOT DISTINCT FROM correlations over a few NULL-holding rows; serial and parallel,
// through the VM and through machine code. The sizes are those at which a probe that walks every stored NULL or
// every equal entry takes minutes.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> markSchema = {
   // Correlation values b mostly distinct, a few a NULL.
   "CREATE TABLE t (id integer, a integer, b integer)",
   "INSERT INTO t SELECT g, CASE WHEN g % 97 = 0 THEN NULL ELSE g % 1000 END, g % 7777 FROM generate_series(1, 30000) g",
   // Above 100000 rows the build and the probe run in parallel.
   "CREATE TABLE tp (a integer, b integer)",
   "INSERT INTO tp SELECT CASE WHEN g % 89 = 0 THEN NULL ELSE g % 3000 END, g % 40000 FROM generate_series(1, 150000) g",
   // A small correlated side with NULLs, probed by the larger outer table.
   "CREATE TABLE u (g integer, x integer)",
   "INSERT INTO u SELECT g % 40, CASE WHEN g % 11 = 0 THEN NULL ELSE g % 13 END FROM generate_series(1, 300) g",
   // An outer table of many NULLs probing a correlated side that half of its correlation values miss.
   "CREATE TABLE o (a integer, g integer)",
   "INSERT INTO o SELECT CASE WHEN i % 2 = 0 THEN NULL ELSE i % 5000 END, i % 2000 FROM generate_series(1, 20000) i",
   "CREATE TABLE c (x integer, g integer)",
   "INSERT INTO c SELECT CASE WHEN i % 97 = 0 THEN NULL ELSE i % 7000 END, i % 1000 FROM generate_series(1, 2000) i",
   // Ten keys, each held by ten thousand rows of either side.
   "CREATE TABLE l (k integer NOT NULL, v integer)",
   "INSERT INTO l SELECT g % 10, g FROM generate_series(1, 100000) g",
   "CREATE TABLE r (k integer NOT NULL, w integer)",
   "INSERT INTO r SELECT g % 10 + 5, g % 7 FROM generate_series(1, 100000) g",
   // Rows of distinct ids, keyed by their grouping below, most of them probed by about eight rows of pr, some of
   // those NULL; a third of the ids without a partner.
   "CREATE TABLE kv (id integer, v integer)",
   "INSERT INTO kv SELECT g, g % 1000 FROM generate_series(1, 30000) g",
   "CREATE TABLE pr (k integer, w integer)",
   "INSERT INTO pr SELECT CASE WHEN g % 101 = 0 THEN NULL ELSE g % 20000 + 5000 END, g % 9 FROM generate_series(1, 160000) g",
   // Keys compared as numeric(18,4), a third of the outer ones too large for it, with NULLs in the correlated side: a
   // smaller outer table is stored, a larger one probes.
   "CREATE TABLE wb (b numeric(18,4), g integer)",
   "INSERT INTO wb SELECT CASE WHEN i % 97 = 0 THEN NULL ELSE i % 7000 END, i % 500 FROM generate_series(1, 2000) i",
   "CREATE TABLE wa (a numeric(18,0), g integer)",
   "INSERT INTO wa SELECT CASE WHEN i % 3 = 0 THEN 100000000000000000 + i ELSE i % 5000 END, i % 500 FROM generate_series(1, 1000) i",
   "CREATE TABLE wp (a numeric(18,0), g integer)",
   "INSERT INTO wp SELECT CASE WHEN i % 3 = 0 THEN 100000000000000000 + i ELSE i % 5000 END, i % 500 FROM generate_series(1, 40000) i",
   // A few rows whose compared and correlation values are NULL in every combination; the outer eo's correlation
   // is never NULL, en's is.
   "CREATE TABLE ei (j integer, d integer)",
   "INSERT INTO ei VALUES (10, 1), (7, NULL), (NULL, NULL), (NULL, 2), (3, 3), (NULL, 4), (4, 4)",
   "CREATE TABLE eo (i integer, d integer NOT NULL)",
   "INSERT INTO eo VALUES (100, 1), (10, 1), (5, 2), (3, 3), (4, 3), (4, 4), (NULL, 5), (NULL, 1)",
   "CREATE TABLE en (i integer, d integer)",
   "INSERT INTO en VALUES (100, 1), (10, NULL), (7, NULL), (2, NULL), (5, 2), (3, 3), (NULL, NULL)",
};

struct NullAndRepeatedKeyMarkQueries : SharedDifferentialServers<NullAndRepeatedKeyMarkQueries> {
   static inline const std::vector<std::string> schema = markSchema;
};

// The joins' code run by the virtual machine only, and as optimized machine code from the first row on.
struct NullAndRepeatedKeyMarkQueriesInVmCode : SharedDifferentialServers<NullAndRepeatedKeyMarkQueriesInVmCode> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=v"};
   static inline const std::vector<std::string> schema = markSchema;
};

struct NullAndRepeatedKeyMarkQueriesInMachineCode : SharedDifferentialServers<NullAndRepeatedKeyMarkQueriesInMachineCode> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = markSchema;
};

const std::vector<std::string> nullInCorrelatedValueList = {
   "SELECT count(*) FROM t WHERE NOT (a IN (VALUES (1), (NULL), (b)))",
   "SELECT count(*) FROM t WHERE (a IN (VALUES (1), (NULL), (b))) IS NULL",
   "SELECT m, count(*) FROM (SELECT a IN (VALUES (1), (NULL), (b)) AS m FROM t) q GROUP BY m ORDER BY m",
   "SELECT m, count(*) FROM (SELECT a IN (VALUES (1), (NULL), (b)) AS m FROM tp) q GROUP BY m ORDER BY m",
   // Only the left side's NULLs.
   "SELECT m, count(*) FROM (SELECT a IN (VALUES (5), (b)) AS m FROM t) q GROUP BY m ORDER BY m",
   "SELECT count(*) FROM t WHERE a NOT IN (VALUES (b + 1), (NULL::integer), (b % 1000))",
};

const std::vector<std::string> nullsOfCorrelatedSubqueries = {
   "SELECT count(*) FROM t WHERE a NOT IN (SELECT x FROM u WHERE u.g = t.b % 40)",
   "SELECT m, count(*) FROM (SELECT a % 13 IN (SELECT x FROM u WHERE u.g = t.b % 40) AS m FROM t) q GROUP BY m ORDER BY m",
   "SELECT m, count(*) FROM (SELECT x IN (SELECT a % 13 FROM t WHERE t.b % 40 = u.g) AS m FROM u) q GROUP BY m ORDER BY m",
   "SELECT count(*) FROM u WHERE x NOT IN (SELECT a FROM t WHERE t.b = u.g)",
   // The outer rows probe: a NULL one is settled by the correlated rows alone.
   "SELECT m, count(*) FROM (SELECT a NOT IN (SELECT x FROM c WHERE c.g = o.g) AS m FROM o) q GROUP BY m ORDER BY m",
};

const std::vector<std::string> keysRepeatedOnBothSides = {
   "SELECT count(*), sum(v) FROM l WHERE k IN (SELECT k FROM r) OR v < 0",
   "SELECT count(*), sum(v) FROM l WHERE k NOT IN (SELECT k FROM r) OR v < 0",
   "SELECT m, count(*) FROM (SELECT k IN (SELECT k FROM r) AS m FROM l) q GROUP BY m ORDER BY m",
   "SELECT count(*), sum(v) FROM l WHERE EXISTS (SELECT 1 FROM r WHERE r.k = l.k)",
   "SELECT count(*), sum(v) FROM l WHERE NOT EXISTS (SELECT 1 FROM r WHERE r.k = l.k)",
   // A condition on both sides: an equal entry that one probe passed over may still match another.
   "SELECT count(*), sum(v) FROM l WHERE EXISTS (SELECT 1 FROM r WHERE r.k = l.k AND r.w = l.v % 9)",
   "SELECT count(*), sum(v) FROM l WHERE NOT EXISTS (SELECT 1 FROM r WHERE r.k = l.k AND r.w = l.v % 9)",
};

// A key the key type cannot hold equals no other key, but compares as NULL with a NULL one of equal correlation
// values: stored or probing.
const std::vector<std::string> keysTheKeyTypeCannotHold = {
   "SELECT count(*) FROM wa WHERE a NOT IN (SELECT b FROM wb WHERE wb.g = wa.g)",
   "SELECT m, count(*) FROM (SELECT a IN (SELECT b FROM wb WHERE wb.g = wa.g) AS m FROM wa) q GROUP BY m ORDER BY m",
   "SELECT count(*) FROM wp WHERE a NOT IN (SELECT b FROM wb WHERE wb.g = wp.g)",
   "SELECT m, count(*) FROM (SELECT a IN (SELECT b FROM wb WHERE wb.g = wp.g) AS m FROM wp) q GROUP BY m ORDER BY m",
};

// The stored side's keys are its key: a probe that meets a matched entry knows its outcome without the rest of the chain.
const std::string keyedSide = "(SELECT id, max(v) AS v FROM kv GROUP BY id) pk";
const std::vector<std::string> keyedSideProbedByRepeatedKeys = {
   "SELECT count(*), sum(v) FROM " + keyedSide + " WHERE EXISTS (SELECT 1 FROM pr WHERE pr.k = pk.id)",
   "SELECT count(*), sum(v) FROM " + keyedSide + " WHERE NOT EXISTS (SELECT 1 FROM pr WHERE pr.k = pk.id)",
   "SELECT count(*), sum(v) FROM " + keyedSide + " WHERE NOT EXISTS (SELECT 1 FROM pr WHERE pr.k = pk.id AND pr.w = pk.v % 9)",
   "SELECT count(*), sum(v) FROM " + keyedSide + " WHERE EXISTS (SELECT 1 FROM pr WHERE pr.k = pk.id AND pr.w <> pk.v % 5)",
   "SELECT m, count(*) FROM (SELECT id IN (SELECT k FROM pr) AS m FROM " + keyedSide + ") q GROUP BY m ORDER BY m",
   "SELECT count(*) FROM " + keyedSide + " WHERE id NOT IN (SELECT k FROM pr WHERE w < 8)",
};

// Each quantified comparison under each correlation: a NULL compared value counts only for the outer rows whose
// correlation matches, and under IS NOT DISTINCT FROM a NULL correlation matches a NULL only, also where the outer
// side is never NULL.
std::vector<std::string> quantifiedUnderEachCorrelation() {
   std::vector<std::string> queries;
   for (const char* outer : {"eo", "en"})
      for (const char* correlation : {"=", "IS NOT DISTINCT FROM"})
         for (const char* quantified : {"IN", "NOT IN", "= ANY", ">= ALL", "< ANY", "<> ALL"})
            queries.push_back(std::string("SELECT i, d, i ") + quantified + " (SELECT j FROM ei WHERE ei.d " + correlation + " " + outer +
                              ".d) AS m FROM " + outer + " ORDER BY i, d");
   return queries;
}
const std::vector<std::string> quantifiedUnderCorrelations = quantifiedUnderEachCorrelation();

TEST_F(NullAndRepeatedKeyMarkQueries, ANullInACorrelatedValueListIsNullOnlyForItsOwnRow) {
   expectSameAnswers(nullInCorrelatedValueList);
}

TEST_F(NullAndRepeatedKeyMarkQueries, NullsOfACorrelatedSubqueryOnEitherSide) { expectSameAnswers(nullsOfCorrelatedSubqueries); }

TEST_F(NullAndRepeatedKeyMarkQueries, QuantifiedComparisonsUnderEachCorrelation) { expectSameAnswers(quantifiedUnderCorrelations); }

TEST_F(NullAndRepeatedKeyMarkQueries, KeysRepeatedOnBothSides) { expectSameAnswers(keysRepeatedOnBothSides); }

TEST_F(NullAndRepeatedKeyMarkQueries, AKeyedSideProbedByRepeatedKeys) { expectSameAnswers(keyedSideProbedByRepeatedKeys); }

TEST_F(NullAndRepeatedKeyMarkQueries, KeysTheKeyTypeCannotHoldAreNullBesideANullKey) { expectSameAnswers(keysTheKeyTypeCannotHold); }

TEST_F(NullAndRepeatedKeyMarkQueriesInVmCode, AnswerAsPostgres) {
   for (const auto* queries : {&nullInCorrelatedValueList, &nullsOfCorrelatedSubqueries, &keysRepeatedOnBothSides, &keyedSideProbedByRepeatedKeys,
                                &keysTheKeyTypeCannotHold, &quantifiedUnderCorrelations})
      expectSameAnswers(*queries);
}

TEST_F(NullAndRepeatedKeyMarkQueriesInMachineCode, AnswerAsPostgres) {
   for (const auto* queries : {&nullInCorrelatedValueList, &nullsOfCorrelatedSubqueries, &keysRepeatedOnBothSides, &keyedSideProbedByRepeatedKeys,
                                &keysTheKeyTypeCannotHold, &quantifiedUnderCorrelations})
      expectSameAnswers(*queries);
}

}
}
