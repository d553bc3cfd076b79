// Restrictions under collations on string columns of many distinct values, whose compressed blocks keep every row's
// slot, answer as PostgreSQL 15 does: words of both cases, of 2 to 14 letters (inline and out-of-line slots), a few
// with accented letters and NULLs, ordered against bounds of one letter, of several, of a letter's other case, with
// accents, past 32 bytes and empty, under a linguistic and a case-insensitive collation; and joins whose build side
// is probed by the scan of such a column, under the byte order and the case-insensitive collation.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

// A word of g: 2 to 14 letters of both cases, each picked from the alphabet by another multiplier of g.
std::string wordOf() {
   std::string letters;
   for (int multiplier : {7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59}) {
      if (!letters.empty()) letters += " || ";
      letters += "substr('abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ', ((g::bigint * " + std::to_string(multiplier) +
                 " + g / 52) % 52)::integer + 1, 1)";
   }
   return "substr(" + letters + ", 1, g % 13 + 2)";
}
const std::string word = wordOf();

struct CollatedSlotQueries : SharedDifferentialServers<CollatedSlotQueries> {
   // nordad's names for the collations, which PostgreSQL makes first.
   static inline const std::vector<std::string> postgresPreparation = {
      "CREATE COLLATION \"en-US\" (provider = icu, locale = 'en-US')",
      "CREATE COLLATION \"root_CI\" (provider = icu, locale = 'und-u-ks-level2', deterministic = false)",
   };
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE w (id integer NOT NULL, s text)",
      "INSERT INTO w SELECT g, CASE WHEN g % 29 = 0 THEN NULL WHEN g % 31 = 0 THEN 'c\xC3\xB4' || " + word + " WHEN g % 3 = 0 THEN upper(" +
         word + ") ELSE " + word + " END FROM generate_series(1, 300000) g",
      "CREATE TABLE keys (s text)",
      "INSERT INTO keys SELECT s FROM w WHERE id % 997 = 0 UNION ALL SELECT lower(s) FROM w WHERE id % 1009 = 0 UNION ALL "
      "SELECT 'absent' || g FROM generate_series(1, 50) g",
   };
};

TEST_F(CollatedSlotQueries, OrderedRestrictionsUnderCollationsAnswerAsPostgres) {
   std::vector<std::string> queries;
   for (const char* collation : {"\"en-US\"", "\"root_CI\""})
      for (const char* condition :
           {"< 'K'", "<= 'k'", "> 'K'", ">= 'b'", "BETWEEN 'K' AND 't'", "BETWEEN 'k' AND 'T'", "BETWEEN 'abc' AND 'Abd'",
            "BETWEEN 'T' AND 'K'", "< 'c\xC3\xB4'", "> 'co'", "BETWEEN 'a' AND 'c\xC3\xB4z'", "< ''", ">= ''",
            "< 'pppppppppppppppppppppppppppppppppp'", "> 'gggggggggggggggggggggggggggggggggga'", "< 'abcdefghijkLm'",
            "BETWEEN 'Ma' AND 'mB'"})
         queries.push_back(std::string("SELECT count(*), sum(id) FROM w WHERE s COLLATE ") + collation + " " + condition);
   expectSameAnswers(queries);
}

TEST_F(CollatedSlotQueries, JoinsProbingTheColumnAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT count(*), sum(w.id) FROM w JOIN keys ON w.s = keys.s",
      "SELECT count(*), sum(w.id) FROM w WHERE w.s IN (SELECT s FROM keys)",
      "SELECT count(*), sum(w.id) FROM w JOIN keys ON w.s = keys.s COLLATE \"root_CI\"",
   });
}

}
}
