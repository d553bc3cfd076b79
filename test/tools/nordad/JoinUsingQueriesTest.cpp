// Joins USING columns and NATURAL joins on nordad against PostgreSQL 15: the equalities of the merged
// columns under every join kind, the merged column's COALESCE value and type, NULL keys that never
// match, a side's own column read through its name, and the refusals. Where the engine orders a star's
// columns otherwise than PostgreSQL, its own answer is pinned.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct JoinUsingQueries : SharedDifferentialServers<JoinUsingQueries> {
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE ja (id integer, x integer, p text)",
      "CREATE TABLE jb (q integer, x integer, id integer)",
      "CREATE TABLE jc (id bigint, s text)",
      "CREATE TABLE jd (id text)",
      "INSERT INTO ja VALUES (1, 1, 'a'), (2, 2, 'b'), (3, NULL, 'c'), (NULL, 4, 'd')",
      "INSERT INTO jb VALUES (10, 1, 1), (20, 2, 3), (30, NULL, 3), (40, 4, NULL)",
      "INSERT INTO jc VALUES (1, 'one'), (3, 'three'), (5, 'five')",
      "INSERT INTO jd VALUES ('1')",
   };
};

TEST_F(JoinUsingQueries, MergedColumnsAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT id, x, p, q FROM ja NATURAL JOIN jb ORDER BY id",
      "SELECT id, p, q, ja.x, jb.x FROM ja JOIN jb USING (id) ORDER BY id, q",
      "SELECT id, p, q FROM ja LEFT JOIN jb USING (id) ORDER BY id, q",
      "SELECT id, p, q FROM ja RIGHT JOIN jb USING (id) ORDER BY id, q",
      "SELECT id, x, p, q FROM ja FULL JOIN jb USING (id, x) ORDER BY id, x, p, q",
      "SELECT id, x, p, q FROM ja NATURAL LEFT JOIN jb ORDER BY id, x",
      // The merged column of an integer and a bigint is a bigint; NULL keys never match.
      "SELECT id, pg_typeof(id), p, s FROM ja FULL JOIN jc USING (id) ORDER BY id, p",
      "SELECT count(*) FROM ja JOIN jb USING (x) WHERE x IS NULL",
      // No shared name: the cross product.
      "SELECT count(*) FROM ja NATURAL JOIN (SELECT 1 AS other) AS o",
      "SELECT sum(id) FROM ja JOIN jb USING (id) JOIN jc USING (id)",
      // A side's name still reaches its own column of a merged name, NULL where the side had no row.
      "SELECT id, ja.id, jb.id, p, q FROM ja FULL JOIN jb USING (id) ORDER BY 1, 4, 5",
      "SELECT ja.x, jb.x, x FROM ja NATURAL JOIN jb",
      "SELECT n.id, s FROM ja n JOIN jc USING (id) WHERE n.id = 1",
      "SELECT jc.id, pg_typeof(jc.id), pg_typeof(id) FROM ja JOIN jc USING (id) ORDER BY 1",
      "SELECT ja.* FROM ja JOIN jb USING (id) ORDER BY 1, 2",
      "SELECT count(*) FROM ja JOIN jb USING (id) JOIN jc ON jc.id = jb.id",
   });
}

TEST_F(JoinUsingQueries, StarOrderAndRefusals) {
   expectAnswers({
      // The left side's other columns, the merged ones, then the right side's other columns.
      {"SELECT * FROM ja NATURAL JOIN jb", "a|1|1|10\n"},
      {"SELECT * FROM ja JOIN jc USING (id) ORDER BY s", "1|a|1|one\n|c|3|three\n"},
      // Behind an alias only the join's own columns remain.
      {"SELECT j.x FROM (ja NATURAL JOIN jb) AS j", "1\n"},
      {"SELECT ja.id FROM (ja JOIN jb USING (id)) AS j", "ERROR 42601"},
      {"SELECT 1 FROM ja JOIN jb USING (p)", "ERROR 42601"},
      // PostgreSQL names the types with 42804; the comparison refuses them first.
      {"SELECT count(*) FROM ja JOIN jd USING (id)", "ERROR 42601"},
   });
}

}
}
