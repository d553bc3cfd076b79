// Restrictions on a table of the column layout (data partitions) answer as PostgreSQL 15 does: the table is loaded,
// the server stopped and a new one started on the same file, so that every row lies in runs without versions and the
// scan's kernels test them. Each query restricts two columns, the first restriction selecting rows and the second
// narrowing them, over double precision (NaN, -0, infinities), uuid, interval (by length: 30 days equal 1 month),
// text under a case-insensitive collation, bytea (bytewise) and character(1), nullable or not. Each answer is the
// count and an order-insensitive checksum of the rows' keys.
#include "test/tools/nordad/PostgresCluster.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> settings = {"--allow-experimental", "--experimental-storage-options=true",
                                           "--experimental-layout-columndynamic=true"};

const std::string columns =
   "(k integer NOT NULL, f double precision, fn double precision NOT NULL, u uuid, iv interval, s text COLLATE \"root_CI\", "
   "sn text COLLATE \"root_CI\" NOT NULL, b bytea, c char(1))";
const std::string rows =
   "INSERT INTO r SELECT g, "
   "CASE g % 13 WHEN 0 THEN NULL WHEN 1 THEN 'NaN'::float8 WHEN 2 THEN '-0'::float8 WHEN 3 THEN 0::float8 "
   "WHEN 4 THEN 'Infinity'::float8 WHEN 5 THEN '-Infinity'::float8 ELSE (g % 101 - 50) * 0.25::float8 END, "
   "CASE WHEN g % 50 = 0 THEN 'NaN'::float8 WHEN g % 50 = 1 THEN '-0'::float8 ELSE (g % 7) * 1.5::float8 - 3 END, "
   "CASE WHEN g % 47 = 0 THEN NULL ELSE (lpad((g % 300 * 13)::text, 8, '0') || '-0000-4000-8000-' || lpad((g % 7)::text, 12, '0'))::uuid END, "
   "CASE g % 11 WHEN 0 THEN NULL WHEN 1 THEN INTERVAL '30 days' WHEN 2 THEN INTERVAL '1 month' WHEN 3 THEN INTERVAL '-1 month' "
   "ELSE (g % 100) * INTERVAL '1 hour' + (g % 7) * INTERVAL '1 day' + (g % 3) * INTERVAL '1 month' END, "
   "CASE WHEN g % 17 = 0 THEN NULL ELSE (ARRAY['apple', 'Apple', 'APPLE', 'banana', 'Banana', 'zebra', 'a', '', "
   "'abcdefghijkl', 'ABCDEFGHIJKLM', 'abcdefghijklm', 'cherry pie and more'])[g % 12 + 1] END, "
   "(ARRAY['pear', 'PEAR', 'plum', 'Plum', 'peach tree of the garden', 'PEACH TREE OF THE GARDEN'])[g % 6 + 1], "
   "CASE WHEN g % 19 = 0 THEN NULL ELSE (ARRAY['\\x62'::bytea, '\\x61ff', '\\x61', '\\x', '\\x00', '\\xff', '\\x6161', "
   "'\\x62626262626262626262626262', '\\x62626262626262626262626263'])[g % 9 + 1] END, "
   "CASE WHEN g % 23 = 0 THEN NULL ELSE (ARRAY['a', 'B', 'c', 'Z', 'b', 'A', 'z'])[g % 7 + 1] END "
   "FROM generate_series(1, 20000) g";

const std::vector<std::string> postgresCollations = {
   "CREATE COLLATION \"root_CI\" (provider = icu, locale = 'und-u-ks-level2', deterministic = false)",
};

// Pairs of restrictions: the first selects, the second refines (a nullable or a NOT NULL column). The constants of
// the ordering comparisons on double precision and character(1) carry the column's type, so that the scan's kernels
// test them.
const std::vector<std::string> predicates = {
   "f > float8 '0' AND u < '00000500-0000-4000-8000-000000000003'",
   "f = 'NaN' AND k < 5000",
   "f = 0 AND c = 'a'",
   "f = '-0' AND fn = 0",
   "f BETWEEN float8 '-1' AND 'NaN' AND iv > INTERVAL '1 day'",
   "f > 'Infinity' AND s = 'apple'",
   "f < 'Infinity' AND f > '-Infinity'",
   "f >= '-Infinity' AND fn < 'NaN'",
   "fn = 'NaN' AND f IS NOT NULL",
   "fn BETWEEN float8 '-1.5' AND float8 '0' AND b < '\\x62'",
   "fn > float8 '1' AND f < float8 '2'",
   "u BETWEEN '00000013-0000-4000-8000-000000000000' AND '00001300-0000-4000-8000-000000000006' AND b >= '\\x61'",
   "u >= '00003887-0000-4000-8000-000000000006' AND u <= '00000000-0000-4000-8000-000000000000'",
   "u = '00000013-0000-4000-8000-000000000001' AND iv IS NOT NULL",
   "iv = INTERVAL '1 month' AND f IS NOT NULL",
   "iv = INTERVAL '30 days' AND c <> 'a'",
   "iv BETWEEN INTERVAL '30 days' AND INTERVAL '1 month 2 days' AND c > 'b'::char(1)",
   "iv < INTERVAL '0' AND k > 10",
   "s = 'APPLE' AND b = '\\x61ff'",
   "s BETWEEN 'APPLE' AND 'banana' AND b > '\\x61'",
   "s < 'BANANA' AND iv IS NULL",
   "s > 'abcdefghijkl' AND sn = 'plum'",
   "s >= 'ABCDEFGHIJKLM' AND s <= 'abcdefghijklm'",
   "sn = 'PEACH TREE OF THE GARDEN' AND f > float8 '-100'",
   "sn < 'PEAR' AND s <> 'a'",
   "b = '\\x61ff' AND fn <> 0",
   "b > '\\x61' AND b < '\\x62'",
   "b <= '\\x' AND c IS NULL",
   "b BETWEEN '\\x6161' AND '\\x62626262626262626262626262' AND s IS NOT NULL",
   "b > '\\x62626262626262626262626262' AND u IS NOT NULL",
   "c = 'B' AND s > 'a'",
   "c BETWEEN 'A'::char(1) AND 'b'::char(1) AND f < float8 '1'",
   "c < 'b'::char(1) AND sn >= 'plum'",
   "c IS NULL AND f > float8 '-100'",
   "c = 'z' AND u IS NULL",
};

// Constants of another type than their column (a numeric against a double or an integer, a text against
// character(1), a bigint against an integer) are tested on each row the scan hands over, also before a predicate
// that they guard.
const std::vector<std::string> convertedPredicates = {
   "f < 2.5 AND fn > 1",
   "f BETWEEN 1 AND 2.5",
   "k <= 2.5",
   "k < 5000::bigint AND k > 4990",
   "k BETWEEN 100.5 AND 110 AND f IS NOT NULL",
   "c < 'b' AND f > 0",
   "c BETWEEN 'A' AND 'b'",
   "c >= 'b'::text",
   "f > 0 AND sqrt(f) > 1.5",
   "fn >= 0 AND ln(fn + 1) < 1 AND k < 19000",
};

class RowLayoutRestrictionQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      postgres = new PostgresCluster();
      directory = new ScratchDirectory();
      if (!postgres->ready()) return;
      std::string postgresSchema = answerOf(postgres->connectionInfo(), postgresCollations);
      postgresSchema += answerOf(postgres->connectionInfo(), {"CREATE TABLE r " + columns, rows});
      if (!postgresSchema.empty()) setupFailure = "PostgreSQL: " + postgresSchema;
      {
         ServedNordad loading(directory->path, settings);
         if (!loading.ready()) {
            setupFailure += loading.failure();
            return;
         }
         const std::string loaded = answerOf(loading.connectionInfo(), {"CREATE TABLE r " + columns + " WITH (layout = columndynamic)", rows});
         if (!loaded.empty()) setupFailure += "nordad: " + loaded;
         if (!loading.stop(SIGTERM, std::chrono::seconds(120)).has_value()) setupFailure += "the loading server did not stop\n" + loading.output();
      }
      nordad = new ServedNordad(directory->path, settings);
   }
   static void TearDownTestSuite() {
      delete nordad;
      delete postgres;
      delete directory;
      nordad = nullptr;
      postgres = nullptr;
      directory = nullptr;
   }
   void SetUp() override {
      ASSERT_TRUE(postgres->ready()) << postgres->failure();
      ASSERT_TRUE(nordad && nordad->ready()) << (nordad ? nordad->failure() : setupFailure);
      ASSERT_EQ(setupFailure, "");
   }

   inline static PostgresCluster* postgres = nullptr;
   inline static ScratchDirectory* directory = nullptr;
   inline static ServedNordad* nordad = nullptr;
   inline static std::string setupFailure;
};

void expectAnswersAsPostgres(const PostgresCluster& postgres, const ServedNordad& nordad, const std::vector<std::string>& predicates) {
   std::vector<std::string> queries;
   for (const std::string& predicate : predicates)
      queries.push_back("SELECT count(*), coalesce(sum(k), 0), coalesce(sum(k::bigint * k % 1000003), 0) FROM r WHERE " + predicate);
   const std::string postgresAnswer = answerOf(postgres.connectionInfo(), queries);
   ASSERT_EQ(std::count(postgresAnswer.begin(), postgresAnswer.end(), '\n'), std::ssize(queries)) << postgresAnswer;
   if (answerOf(nordad.connectionInfo(), queries) == postgresAnswer) return;
   // A batch that differs is run again query by query to name them.
   for (const std::string& query : queries) EXPECT_EQ(answerOf(nordad.connectionInfo(), {query}), answerOf(postgres.connectionInfo(), {query})) << query;
}

TEST_F(RowLayoutRestrictionQueries, TwoRestrictionsOnEveryValueClassAnswerAsPostgres) {
   expectAnswersAsPostgres(*postgres, *nordad, predicates);
}

TEST_F(RowLayoutRestrictionQueries, ConstantsOfAnotherTypeThanTheirColumnAnswerAsPostgres) {
   expectAnswersAsPostgres(*postgres, *nordad, convertedPredicates);
}

}
}
