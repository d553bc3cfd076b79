// Long IN and NOT IN lists of constants on nordad against PostgreSQL 15, on the VM and as machine code: lists of
// hundreds to thousands of constants (which the generated code searches in sorted order) and lists just long
// enough for the search, over integers, bigints at their extremes, numerics, doubles with NaN, infinities and
// -0, texts with a common prefix and the empty string, varchar, character(n), dates and timestamps; NULL tested
// values, NULL and repeated list elements, values below, between and above the constants; in WHERE, in the
// select list, through ARRAY constructors and under NOT.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

// 3000 rows: every column NULL in every 41st row, the others spread over and beyond the lists below.
const std::vector<std::string> schema = {
   "CREATE TABLE lv (i integer, b bigint, n numeric(10,2), d double precision, t text, v varchar(12), c char(6), dt date, "
   "ts timestamp)",
   "INSERT INTO lv SELECT CASE WHEN g % 41 = 0 THEN NULL ELSE g - 500 END, "
   "CASE WHEN g % 41 = 0 THEN NULL WHEN g % 97 = 1 THEN 9223372036854775807 WHEN g % 97 = 2 THEN -9223372036854775808 "
   "ELSE g::bigint * 1000003 END, CASE WHEN g % 41 = 0 THEN NULL ELSE (g % 700) / 4.0 END, "
   "CASE WHEN g % 41 = 0 THEN NULL WHEN g % 89 = 1 THEN 'NaN'::float8 WHEN g % 89 = 2 THEN '-Infinity'::float8 "
   "WHEN g % 89 = 3 THEN -0.0::float8 ELSE (g % 900) / 8.0 END, "
   "CASE WHEN g % 41 = 0 THEN NULL WHEN g % 83 = 0 THEN '' ELSE 'prefix shared by all ' || (g % 1200) END, "
   "CASE WHEN g % 41 = 0 THEN NULL ELSE 'v' || (g % 800) END, CASE WHEN g % 41 = 0 THEN NULL ELSE 'c' || (g % 300) END, "
   "CASE WHEN g % 41 = 0 THEN NULL ELSE date '2020-01-01' + (g % 1500) END, "
   "CASE WHEN g % 41 = 0 THEN NULL ELSE timestamp '2020-01-01 00:00' + (g % 1100) * interval '37 minutes' END "
   "FROM generate_series(1, 3000) g",
};

// The constants element(0), element(1), ... element(count - 1), comma-separated.
std::string listOf(size_t count, const std::function<std::string(size_t)>& element) {
   std::string list;
   for (size_t k = 0; k < count; ++k) list += (k ? ", " : "") + element(k);
   return list;
}

template <class Code>
class LongValueListQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, Code::arguments()); }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   // For the column and its list: the count of each truth value of IN and NOT IN in the select list, the rows
   // WHERE keeps under IN, NOT IN and NOT (... IN ...), and the same through ARRAY constructors.
   static std::vector<std::string> shapesOver(const std::string& column, const std::string& list) {
      return {
         "SELECT " + column + " IN (" + list + ") AS m, count(*) FROM lv GROUP BY 1 ORDER BY 1",
         "SELECT " + column + " NOT IN (" + list + ") AS m, count(*) FROM lv GROUP BY 1 ORDER BY 1",
         "SELECT count(*), count(DISTINCT " + column + ") FROM lv WHERE " + column + " IN (" + list + ")",
         "SELECT count(*), count(DISTINCT " + column + ") FROM lv WHERE " + column + " NOT IN (" + list + ")",
         "SELECT count(*) FROM lv WHERE NOT (" + column + " IN (" + list + ")) OR " + column + " IS NULL",
         "SELECT " + column + " = ANY (ARRAY[" + list + "]) AS m, " + column + " <> ALL (ARRAY[" + list +
            "]) AS n, count(*) FROM lv GROUP BY 1, 2 ORDER BY 1, 2",
      };
   }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(LongValueListQueries, CodeKinds);

TYPED_TEST(LongValueListQueries, ListsOfNumbersAnswerAsPostgres) {
   std::vector<std::string> queries;
   auto add = [&](const std::string& column, const std::string& list) {
      for (std::string& query : TestFixture::shapesOver(column, list)) queries.push_back(std::move(query));
   };
   // Every third value from below the column's least to above its greatest, each twice.
   add("i", listOf(2400, [](size_t k) { return std::to_string(static_cast<long>(k / 2 * 3) - 700); }));
   // Just long enough to be searched, and one more: the halving's shortest ranges.
   add("i", listOf(8, [](size_t k) { return std::to_string(static_cast<long>(k * 7) - 500); }));
   add("i", listOf(9, [](size_t k) { return std::to_string(static_cast<long>(k * 211) - 499); }));
   // A NULL element leaves every row without an equal element unknown.
   add("i", listOf(600, [](size_t k) { return k == 300 ? std::string("NULL") : std::to_string(k * 5); }));
   add("b", listOf(500, [](size_t k) {
          if (k == 0) return std::string("9223372036854775807");
          if (k == 1) return std::string("-9223372036854775808");
          return std::to_string(static_cast<long long>(k) * 3000009);
       }));
   add("n", listOf(300, [](size_t k) { return std::to_string(k / 2) + (k % 2 ? ".25" : ".50"); }));
   add("d", listOf(400, [](size_t k) {
          if (k == 0) return std::string("'NaN'::float8");
          if (k == 1) return std::string("'-Infinity'::float8");
          if (k == 2) return std::string("0.0::float8");
          return std::to_string(k * 3) + ".0 / 8.0";
       }));
   TestFixture::servers->expectSameAnswers(queries);
}

TYPED_TEST(LongValueListQueries, ListsOfStringsAndInstantsAnswerAsPostgres) {
   std::vector<std::string> queries;
   auto add = [&](const std::string& column, const std::string& list) {
      for (std::string& query : TestFixture::shapesOver(column, list)) queries.push_back(std::move(query));
   };
   add("t", listOf(1500, [](size_t k) { return k == 0 ? std::string("''") : "'prefix shared by all " + std::to_string(k * 2 % 1400) + "'"; }));
   add("t", listOf(10, [](size_t k) { return "'prefix shared by all " + std::to_string(k * 97) + "'"; }));
   add("v", listOf(700, [](size_t k) { return "'v" + std::to_string(k * 3) + "'::varchar(12)"; }));
   add("c", listOf(120, [](size_t k) { return "'c" + std::to_string(k * 4) + "'::char(6)"; }));
   add("dt", listOf(900, [](size_t k) { return "date '2019-12-01' + " + std::to_string(k * 2); }));
   add("ts", listOf(800, [](size_t k) { return "timestamp '2020-01-01 00:00' + interval '74 minutes' * " + std::to_string(k); }));
   TestFixture::servers->expectSameAnswers(queries);
}

}
}
