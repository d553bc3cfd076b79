// The tables and queries of the early-probe tests: hash joins whose probe side the planner may filter early, with
// whether the default planner places an early probe in each.
#pragma once

#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <string>
#include <vector>

namespace server::test {

inline const std::vector<std::string> probeSchema = {
   "CREATE TABLE big (k integer, j bigint, v integer, s varchar(10))",
   "INSERT INTO big SELECT g % 997, g % 13, g, 'x' || (g % 50) FROM generate_series(1, 5000) g",
   "INSERT INTO big VALUES (NULL, NULL, 7, NULL), (NULL, 1, 8, 'y')",
   // A few rows against many distinct keys of big: each probe row of big expects far less than one partner.
   "CREATE TABLE small (k integer, n numeric(10, 2), s varchar(10))",
   "INSERT INTO small VALUES (1, 1.00, 'x1'), (5, 5.50, 'x5'), (NULL, NULL, NULL), (996, 996.00, 'x46'), (2000, 2.00, 'zz'), (5, 5.00, 'x5')",
   // A build side whose directory outgrows a core's caches (the probe keeps the tag test's answer there) against a
   // probe side with ten times its keys.
   "CREATE TABLE wide (k integer, v integer)",
   "INSERT INTO wide SELECT g, g % 100 FROM generate_series(1, 200000) g",
   "CREATE TABLE many (k integer, w integer)",
   "INSERT INTO many SELECT g * 7, g FROM generate_series(1, 20000) g",
};

struct Query {
   const char* text;
   // Whether the server that places early probes filters a probe side early in this query's plan.
   bool probed;
};

inline const Query queries[] = {
   {"SELECT s.k, (SELECT sum(v) FROM big b WHERE b.k = s.k) FROM small s ORDER BY 1, 2", true},
   {"SELECT s.k, s.s, g.c FROM small s JOIN (SELECT k, count(*) c FROM big GROUP BY k) g ON g.k = s.k ORDER BY 1, 2, 3", true},
   {"SELECT s.k, s.s, g.c FROM small s LEFT JOIN (SELECT k, count(*) c FROM big GROUP BY k) g ON g.k = s.k ORDER BY 1, 2, 3", true},
   {"SELECT * FROM small s WHERE s.k IN (SELECT k FROM big GROUP BY k HAVING count(*) > 1) ORDER BY 1, 2, 3", true},
   {"SELECT * FROM small s WHERE s.k NOT IN (SELECT k FROM big GROUP BY k HAVING count(*) > 5) ORDER BY 1, 2, 3", false},
   {"SELECT s.k, s.k IN (SELECT k FROM big GROUP BY k) FROM small s ORDER BY 1, 2", false},
   {"SELECT s.k, g.c FROM small s JOIN (SELECT k, count(*) c FROM big GROUP BY k) g ON g.k IS NOT DISTINCT FROM s.k ORDER BY 1, 2", true},
   {"SELECT s.n, g.c FROM small s JOIN (SELECT j, count(*) c FROM big GROUP BY j) g ON g.j = s.n ORDER BY 1, 2", true},
   {"SELECT s.s, g.c FROM small s JOIN (SELECT s, count(*) c FROM big GROUP BY s) g ON g.s = s.s ORDER BY 1, 2", true},
   {"SELECT sum(b.v) FROM big b, small s WHERE b.k = s.k AND b.v < (SELECT avg(v) FROM big b2 WHERE b2.k = s.k)", true},
   {"SELECT * FROM small s WHERE EXISTS (SELECT 1 FROM big b WHERE b.k = s.k GROUP BY b.k HAVING count(*) > 5) ORDER BY 1, 2, 3", true},
   {"SELECT * FROM small s WHERE NOT EXISTS (SELECT 1 FROM big b WHERE b.k = s.k GROUP BY b.k HAVING count(*) > 5) ORDER BY 1, 2, 3", true},
   // The probe in the recursive step's grouping runs again with every step's new build side.
   {"WITH RECURSIVE r (n, k) AS (SELECT 1, 1::bigint UNION ALL SELECT r.n + 1, g.c + r.k FROM r JOIN (SELECT k, count(*) c FROM big GROUP BY k) g "
    "ON g.k = r.k WHERE n < 6) SELECT * FROM r ORDER BY 1", true},
   {"SELECT s.k, count(*) FROM small s JOIN (SELECT b1.k, b1.v FROM big b1 JOIN big b2 ON b1.v = b2.v + 1) x ON x.k = s.k GROUP BY s.k ORDER BY 1", false},
   {"SELECT count(*), sum(g.c), sum(g.t) FROM many m JOIN (SELECT k, count(*) c, sum(v) t FROM wide GROUP BY k) g ON g.k = m.k", true},
   {"SELECT m.w % 10, sum(m.k) FROM many m WHERE m.k IN (SELECT k FROM wide WHERE v < 50 GROUP BY k) GROUP BY 1 ORDER BY 1", true},
};

inline std::vector<std::string> queryTexts() {
   std::vector<std::string> texts;
   for (const Query& query : queries) texts.emplace_back(query.text);
   return texts;
}

// Whether the plan nordad explains for the query holds an early probe.
inline bool plannedWithProbe(const ServedNordad& nordad, const char* query) {
   return answerOf(nordad.connectionInfo(), {std::string("EXPLAIN ") + query}).find("earlyprobe") != std::string::npos;
}

}
