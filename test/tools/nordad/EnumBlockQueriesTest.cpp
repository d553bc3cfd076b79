// Restrictions on enum columns of compressed blocks answer as PostgreSQL 15 does: enums order by their labels'
// positions, not their text; the first and last labels bound every range (`< first`, `> last` select nothing), a
// label absent from the rows selects nothing, NULLs only answer IS NULL. A first block of four labels, a second of
// all six with NULLs, and the uncompressed rows after them.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct EnumBlockQueries : SharedDifferentialServers<EnumBlockQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-udt-creation=true",
                                                                   "--experimental-persisted-udt-creation=true",
                                                                   "--experimental-data-type-persistence=true"};
   // Labels out of their text's order, so that a comparison by the text would answer otherwise.
   static inline const std::vector<std::string> schema = {
      "CREATE TYPE mood AS ENUM ('zero', 'low', 'mid', 'high', 'alpha', 'unused')",
      "CREATE TABLE e (id integer NOT NULL, m mood, f mood NOT NULL)",
      "INSERT INTO e SELECT g, "
      "CASE WHEN g > 131072 AND g % 7 = 0 THEN NULL WHEN g <= 131072 THEN "
      "(CASE g % 4 WHEN 0 THEN 'zero' WHEN 1 THEN 'low' WHEN 2 THEN 'mid' ELSE 'high' END)::mood "
      "ELSE (CASE g % 5 WHEN 0 THEN 'zero' WHEN 1 THEN 'low' WHEN 2 THEN 'mid' WHEN 3 THEN 'high' ELSE 'alpha' END)::mood END, "
      "(CASE g % 3 WHEN 0 THEN 'low' WHEN 1 THEN 'alpha' ELSE 'mid' END)::mood "
      "FROM generate_series(1, 300000) g",
   };
};

TEST_F(EnumBlockQueries, EnumRestrictionsAnswerAsPostgres) {
   std::vector<std::string> queries;
   for (const char* condition :
        {"m = 'mid'", "m = 'alpha'", "m = 'unused'", "m <> 'low'", "m < 'mid'", "m <= 'mid'", "m > 'high'", "m >= 'high'",
         "m < 'zero'", "m <= 'zero'", "m > 'unused'", "m >= 'unused'", "m BETWEEN 'low' AND 'high'", "m BETWEEN 'high' AND 'low'",
         "m BETWEEN 'alpha' AND 'unused'", "m IN ('zero', 'alpha')", "m IN ('unused')", "m IS NULL", "m IS NOT NULL",
         "f = 'alpha'", "f > 'low'", "f < 'alpha'", "f BETWEEN 'mid' AND 'alpha'", "f IN ('low', 'mid')", "f IS NULL",
         "m = f", "m > 'low' AND f < 'alpha'"})
      queries.push_back(std::string("SELECT count(*), sum(id) FROM e WHERE ") + condition);
   queries.push_back("SELECT min(m), max(m), count(DISTINCT m) FROM e WHERE id > 100000");
   expectSameAnswers(queries);
}

}
}
