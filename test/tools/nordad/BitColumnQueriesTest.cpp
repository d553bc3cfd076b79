// Restrictions on columns of two values, which compressed blocks store one bit per row and scans test from the bits,
// answer as PostgreSQL 15 does: booleans, NULL or one value, two small integers, each value kept or dropped by every
// operator, alone, beside key ranges that start and end inside bytes of bits and beside each other, over two full
// compressed blocks with long runs of one value, the uncompressed rows after them and rows updated after loading.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct BitColumnQueries : SharedDifferentialServers<BitColumnQueries> {
   // 300 000 rows: two full blocks of the storage and a part of a third; some rows of the first block updated after
   // loading.
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE t (id integer NOT NULL, b boolean NOT NULL, nb boolean, two integer NOT NULL, nt smallint)",
      "INSERT INTO t SELECT g, "
      "CASE WHEN g BETWEEN 1000 AND 3000 THEN true WHEN g BETWEEN 50001 AND 52000 THEN false ELSE g::bigint * 7919 % 11 < 5 END, "
      "CASE WHEN g % 3 = 0 OR g BETWEEN 140000 AND 141000 THEN true END, "
      "CASE WHEN g::bigint * 31 % 7 < 3 OR g BETWEEN 200000 AND 203000 THEN 7 ELSE 3 END, "
      "CASE WHEN g % 5 < 2 THEN 5 END FROM generate_series(1, 300000) g",
      "UPDATE t SET b = NOT b, two = 10 - two WHERE id % 1013 = 0 AND id < 20000",
   };
};

TEST_F(BitColumnQueries, EachValueOfATwoValueColumnAnswersAsPostgres) {
   std::vector<std::string> queries;
   for (const char* condition :
        {"b", "NOT b", "b = false", "b <> true", "b IS TRUE", "b IS NOT TRUE", "nb", "nb IS NULL", "nb IS NOT NULL", "NOT nb",
         "two = 7", "two = 3", "two = 5", "two <> 7", "two < 7", "two <= 3", "two > 3", "two >= 5", "two < 3", "two > 7",
         "two BETWEEN 4 AND 8", "two BETWEEN 3 AND 7", "two IN (3, 7)", "nt = 5", "nt IS NULL", "nt IS NOT NULL", "nt < 6",
         "nt > 5", "nt <> 5"})
      queries.push_back(std::string("SELECT count(*), sum(id), min(id), max(id) FROM t WHERE ") + condition);
   expectSameAnswers(queries);
}

TEST_F(BitColumnQueries, TwoValueColumnsBesideOtherRestrictionsAnswerAsPostgres) {
   expectSameAnswers({
      // Key ranges whose ends fall inside bytes and vectors of bits, and in the runs of one value.
      "SELECT count(*), sum(id) FROM t WHERE b AND id BETWEEN 1001 AND 200003",
      "SELECT count(*), sum(id) FROM t WHERE NOT b AND id > 50005 AND id < 51999",
      "SELECT count(*), sum(id) FROM t WHERE two = 7 AND id BETWEEN 131067 AND 131077",
      "SELECT count(*), sum(id) FROM t WHERE nb IS NULL AND id < 141003",
      // Several columns of two values together, and with a column of many.
      "SELECT count(*), sum(id) FROM t WHERE two = 7 AND b",
      "SELECT count(*), sum(id) FROM t WHERE two = 3 AND nt IS NULL AND NOT b",
      "SELECT count(*), sum(id) FROM t WHERE nb AND nt = 5 AND two > 3",
      "SELECT count(*), sum(id) FROM t WHERE b AND id % 97 = 5",
      // One returned column, which a compressed block decodes straight into the result.
      "SELECT sum(two), count(*) FROM t WHERE two = 7",
      "SELECT count(b) FROM t WHERE NOT b",
      "SELECT sum(nt), count(nt) FROM t WHERE nt = 5",
      // Grouped and listed rows.
      "SELECT b, two, count(*), sum(id) FROM t WHERE nt IS NULL GROUP BY b, two ORDER BY b, two",
      "SELECT id, b, nb, two, nt FROM t WHERE two = 3 AND b AND id > 1900 ORDER BY id LIMIT 12",
      "SELECT id FROM t WHERE NOT b AND two = 7 AND id BETWEEN 19000 AND 19300 ORDER BY id",
   });
}

}
}
