// Positions in GROUP BY, ORDER BY and DISTINCT ON count the columns a star of the select list stands for, one
// each, as PostgreSQL 15 counts them: plain and qualified stars, several of them, stars of joins, stars of derived
// tables, output names after a star, and the positions beyond the columns or left ungrouped.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct StarPositionQueries : SharedDifferentialServers<StarPositionQueries> {
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE t (a integer, b integer, s text)",
      "INSERT INTO t VALUES (1, 10, 'x'), (2, 20, 'y'), (3, NULL, 'z'), (2, 30, NULL), (2, 20, 'y')",
      "CREATE TABLE u (a integer, c text)",
      "INSERT INTO u VALUES (1, 'one'), (2, 'two'), (4, 'four')",
   };
};

TEST_F(StarPositionQueries, GroupByPositionsCountTheColumnsOfAStar) {
   expectSameAnswers({
      "SELECT t.*, count(*) FROM t GROUP BY 1, 2, 3 ORDER BY 1, 2, 3",
      "SELECT *, count(*) FROM t GROUP BY 1, 2, 3 ORDER BY 1, 2",
      "SELECT * FROM t GROUP BY 3, 2, 1 ORDER BY 1, 2",
      "SELECT a, t.* FROM t GROUP BY 1, 2, 3, 4 ORDER BY 2, 3",
      "SELECT t.*, a + 1, count(*) FROM t GROUP BY 1, 2, 3 ORDER BY 4, 2",
      "SELECT t.*, count(*) FROM t GROUP BY 1, 2, 3, 1, 2 ORDER BY 1, 2",
      "SELECT t.*, u.c FROM t JOIN u USING (a) GROUP BY 1, 2, 3, 4 ORDER BY 1, 2",
      "SELECT u.*, t.*, count(*) FROM t JOIN u ON t.a = u.a GROUP BY 3, 1, 2, 4, 5 ORDER BY 1, 4",
      "SELECT x.*, count(*) FROM (SELECT a, b FROM t) x GROUP BY 1, 2 ORDER BY 1, 2",
      "SELECT t.* FROM t GROUP BY 1, 2, 3 HAVING count(*) > 1",
      "SELECT s AS k, t.* FROM t GROUP BY k, 2, 3, 4 ORDER BY 1",
      "SELECT t.*, b * 2 AS twice, count(*) FROM t GROUP BY 1, 2, twice, 3 ORDER BY 1, 2",
      "SELECT t.*, 1 FROM t GROUP BY 1, 2, 3 ORDER BY 1, 2",
      "SELECT u.c, max(t.b) FROM t JOIN u USING (a) GROUP BY 1 ORDER BY 1",
   });
}

// Where PostgreSQL refuses, nordad refuses too (the ungrouped column with its own state 42601).
TEST_F(StarPositionQueries, PositionsBeyondOrLeavingAColumnOfAStarAreRefused) {
   expectAnswers({
      {"SELECT * FROM t GROUP BY 1", "ERROR 42601"},
      {"SELECT t.*, count(*) FROM t GROUP BY 1, 2", "ERROR 42601"},
      {"SELECT t.*, count(*) FROM t GROUP BY 5", "ERROR 42601"},
      {"SELECT *, count(*) FROM t JOIN u USING (a) GROUP BY 1, 2, 3", "ERROR 42601"},
      {"SELECT DISTINCT t.*, a + 1 FROM t ORDER BY a + 2", "ERROR 42601"},
      // Found again only among the entries before any star.
      {"SELECT DISTINCT t.*, a + 1 FROM t ORDER BY a + 1", "ERROR 42601"},
   });
}

TEST_F(StarPositionQueries, OrderByAndDistinctCountTheColumnsOfAStar) {
   expectSameAnswers({
      "SELECT t.*, u.c FROM t JOIN u ON t.a = u.a ORDER BY 4, 2",
      "SELECT *, a * 10 AS ten FROM t ORDER BY 4 DESC, 2",
      "SELECT DISTINCT t.*, a + 1 FROM t ORDER BY 4, 2",
      // A set-returning function written again in ORDER BY reads its column after the star's.
      "SELECT t.*, generate_series(1, 2) FROM t ORDER BY generate_series(1, 2), 1, 2",
      "SELECT generate_series(1, 2), t.* FROM t ORDER BY generate_series(1, 2) DESC, 2, 3",
      "SELECT DISTINCT * FROM t ORDER BY 1, 2",
      "SELECT DISTINCT ON (2) t.*, b FROM t ORDER BY 2, 3",
      "SELECT DISTINCT ON (4) *, a % 2 AS odd FROM t ORDER BY 4, 1, 2",
   });
}

}
}
