// Joins other than inner ones whose right input is far smaller than the left one build that input and take the
// mirrored kind: NOT IN, NOT EXISTS, EXISTS, IN as a filter and as a value, outer joins of both sides and full
// joins over a large and a small table, NULL keys included, answer as PostgreSQL 15 does, and their plans show
// the mirrored kinds; a small outer table whose keys can overflow is probed instead, so that an empty subquery
// computes none of them, as in PostgreSQL.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct Query {
   const char* text;
   // A join kind the plan holds after the orientation, or null.
   const char* kind;
};

const Query queries[] = {
   {"SELECT count(*), sum(v) FROM big b WHERE b.k NOT IN (SELECT k FROM small WHERE k IS NOT NULL)", "rightmarkjoin"},
   {"SELECT count(*), sum(v) FROM big b WHERE b.k NOT IN (SELECT k FROM small)", "rightmarkjoin"},
   {"SELECT count(*), sum(v) FROM big b WHERE NOT EXISTS (SELECT 1 FROM small s WHERE s.k = b.k)", "rightantijoin"},
   {"SELECT count(*), sum(v) FROM big b WHERE EXISTS (SELECT 1 FROM small s WHERE s.k = b.k)", "rightsemijoin"},
   {"SELECT b.k, b.v FROM big b WHERE b.k IN (SELECT k FROM small) ORDER BY 1, 2", "rightsemijoin"},
   {"SELECT b.k IN (SELECT k FROM small) AS found, count(*) FROM big b GROUP BY 1 ORDER BY 1", "rightmarkjoin"},
   {"SELECT count(*), count(s.n), sum(s.n) FROM big b LEFT JOIN small s ON s.k = b.k", "rightouterjoin"},
   {"SELECT count(*), count(s.n), sum(b.v) FROM small s RIGHT JOIN big b ON s.k = b.k", nullptr},
   {"SELECT count(*), count(s.n), count(b.v), sum(b.v) FROM big b FULL JOIN small s ON s.k = b.k", nullptr},
   {"SELECT b.k, s.s FROM big b LEFT JOIN small s ON s.k = b.k AND s.s <> b.s WHERE b.v < 30 ORDER BY 1, 2", "rightouterjoin"},
   {"SELECT b.v, (SELECT s.n FROM small s WHERE s.k = b.k AND s.n > 2) FROM big b WHERE b.v < 40 ORDER BY 1", "rightsinglejoin"},
   // The small outer table's keys overflow for one row: the outer side is probed, never built, so a subquery
   // without rows leaves them uncomputed (FALSE for IN, TRUE for NOT IN and ALL), one with rows raises 22003.
   {"SELECT x, NOT ((x * x) NOT IN (SELECT k FROM big WHERE false)) FROM wide ORDER BY 1", nullptr},
   {"SELECT x, (x * x) = ANY (SELECT k FROM big WHERE k < 0), (x * x) NOT IN (SELECT k FROM big WHERE k < 0) FROM wide ORDER BY 1",
    "rightmarkjoin"},
   {"SELECT x, (x + 1) <> ALL (SELECT k FROM big WHERE k < 0) FROM wide ORDER BY 1", nullptr},
   {"SELECT count(*) FROM wide WHERE x * x NOT IN (SELECT k FROM big WHERE k < 0)", "rightmarkjoin"},
   {"SELECT count(*) FROM wide WHERE x * x IN (SELECT k FROM big WHERE k < 0)", "rightsemijoin"},
   {"SELECT x FROM wide WHERE x * x IN (SELECT k FROM big WHERE v > 9000) IS NOT TRUE ORDER BY 1", nullptr},
   {"SELECT (x * x) IN (SELECT k FROM big) FROM wide", nullptr},
   {"SELECT count(*) FROM wide WHERE x * x NOT IN (SELECT k FROM big)", nullptr},
   // Outer joins compute every probe row's keys and fail, as PostgreSQL's do.
   {"SELECT count(*) FROM big b RIGHT JOIN wide w ON b.k = w.x * w.x AND b.k < 0", nullptr},
   // A key that cannot raise keeps the orientation by size.
   {"SELECT count(*) FROM wide WHERE x IN (SELECT k FROM big WHERE k < 0)", "leftsemijoin"},
};

std::vector<std::string> queryTexts() {
   std::vector<std::string> texts;
   for (const Query& query : queries) texts.emplace_back(query.text);
   return texts;
}

struct JoinOrientationQueries : SharedDifferentialServers<JoinOrientationQueries> {
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE big (k integer, v integer, s varchar(10))",
      "INSERT INTO big SELECT g % 997, g, 'x' || (g % 50) FROM generate_series(1, 5000) g",
      "INSERT INTO big VALUES (NULL, 7, NULL), (NULL, 8, 'y')",
      "CREATE TABLE small (k integer, n numeric(10, 2), s varchar(10))",
      "INSERT INTO small VALUES (1, 1.00, 'x1'), (5, 5.50, 'x5'), (NULL, NULL, NULL), (996, 996.00, 'x46'), (2000, 2.00, 'zz'), (5, 5.00, 'x5')",
      "CREATE TABLE wide (x bigint)",
      "INSERT INTO wide VALUES (2), (3037000500), (NULL)",
   };
};

TEST_F(JoinOrientationQueries, AnswerAsPostgres) {
   expectSameAnswers(queryTexts());
   for (const Query& query : queries) {
      if (!query.kind) continue;
      std::string plan = answerOf(nordad->connectionInfo(), {std::string("EXPLAIN ") + query.text});
      EXPECT_NE(plan.find(query.kind), std::string::npos) << query.text << "\n" << plan;
   }
}

}
}
