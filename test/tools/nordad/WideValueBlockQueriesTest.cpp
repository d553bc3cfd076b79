// Restrictions on double, uuid and interval columns of compressed blocks answer as PostgreSQL 15 does: NaN, both
// zeros and the infinities among f32 and f64 values, dictionaries of few values and stored values of many, NULLs;
// uuids, which order by their bytes; intervals, which compare by their length ('1 day' equals '24 hours', '1 month'
// equals '30 days'). Two full compressed blocks of other contents and the uncompressed rows after them.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct WideValueBlockQueries : SharedDifferentialServers<WideValueBlockQueries> {
   // 300 000 rows: the first block (rows up to 131072) of few values with the special ones, the second of many.
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE t (id integer NOT NULL, few double precision, many double precision NOT NULL, part double precision, "
      "u uuid, v interval)",
      "INSERT INTO t SELECT g, "
      "CASE WHEN g % 11 = 0 THEN NULL WHEN g % 13 = 0 THEN 'NaN'::float8 WHEN g % 17 = 0 THEN '-0'::float8 "
      "WHEN g % 19 = 0 THEN 'Infinity'::float8 WHEN g % 23 = 0 THEN '-Infinity'::float8 ELSE (g % 7) * 0.5 END, "
      "CASE WHEN g <= 131072 THEN g * 0.25 WHEN g % 97 = 0 THEN 'NaN'::float8 ELSE g * 0.1 END, "
      "CASE WHEN g % 5 = 0 THEN NULL WHEN g <= 131072 THEN (g % 3000) * 0.5 ELSE (g % 3000) * 0.3 END, "
      "CASE WHEN g % 9 = 0 THEN NULL WHEN g <= 131072 THEN md5((g % 6)::text)::uuid ELSE md5(g::text)::uuid END, "
      "CASE WHEN g % 8 = 0 THEN NULL WHEN g <= 131072 THEN (ARRAY[interval '1 day', interval '24 hours', interval '1 month', "
      "interval '30 days', interval '-1 hour'])[g % 5 + 1] ELSE (g % 1000) * interval '1 hour' END "
      "FROM generate_series(1, 300000) g",
   };
};

TEST_F(WideValueBlockQueries, DoubleRestrictionsAnswerAsPostgres) {
   std::vector<std::string> queries;
   for (const char* condition :
        {"few = 1.5", "few = 0", "few = '-0'", "few = 'NaN'", "few = 'Infinity'", "few = '-Infinity'", "few = 0.1", "few <> 1",
         "few > 2", "few >= 0", "few < 'NaN'", "few <= 'NaN'", "few > 'Infinity'", "few >= 'NaN'", "few BETWEEN 0.5 AND 2",
         "few BETWEEN '-Infinity' AND 0", "few > 1 AND few < 'Infinity'", "few IS NULL", "few IS NOT NULL", "few IN (0.5, 3, 'NaN')",
         "many = 100.25", "many = 100.3", "many = 20000.1", "many = 'NaN'", "many > 30000", "many BETWEEN 1 AND 2",
         "many BETWEEN 13107 AND 13107.5", "many < 0.5", "many >= 'NaN'", "part = 750", "part = 0", "part = 899.7",
         "part IS NULL", "part < 10", "part BETWEEN 100 AND 100.5", "part > 1499"})
      queries.push_back(std::string("SELECT count(*), sum(id) FROM t WHERE ") + condition);
   expectSameAnswers(queries);
}

TEST_F(WideValueBlockQueries, UuidAndIntervalRestrictionsAnswerAsPostgres) {
   std::vector<std::string> queries;
   for (const char* condition :
        {"u = md5('3')::uuid", "u = md5('7')::uuid", "u = md5('200000')::uuid", "u <> md5('1')::uuid",
         "u > md5('3')::uuid", "u < 'c0000000-0000-0000-0000-000000000000'",
         "u BETWEEN '10000000-0000-0000-0000-000000000000' AND 'e0000000-0000-0000-0000-000000000000'",
         "u >= 'f0000000-0000-0000-0000-000000000000'", "u IS NULL", "u IN (md5('2')::uuid, md5('150000')::uuid)",
         "v = interval '1 day'", "v = interval '24 hours'", "v = interval '30 days'", "v = interval '10 hours'",
         "v = interval '600 minutes'", "v > interval '1 day'", "v < interval '0'", "v BETWEEN interval '23 hours' AND interval '25 hours'",
         "v > interval '40 days'", "v BETWEEN interval '1 day' AND interval '2 days'", "v IS NULL", "v IS NOT NULL"})
      queries.push_back(std::string("SELECT count(*), sum(id) FROM t WHERE ") + condition);
   expectSameAnswers(queries);
}

}
}
