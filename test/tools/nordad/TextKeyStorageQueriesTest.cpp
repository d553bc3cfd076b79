// Queries that keep text values in the operators' stored tuples, on nordad against PostgreSQL 15: hash joins,
// groupings, DISTINCT, set operations, IN lists of subqueries and sorts over keys of every length from the empty string
// through the 12-byte inline limit to long strings, NULLs among them, with text payloads beside other keys, run by the
// virtual machine and as machine code, with and without the operators that spool.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

// 20000 rows: k a text key of length i % 41 (every length to 40, 12 and 13 included), NULL for every 97th row; v a
// text payload of length i % 29; u the dimension's text keys, a third of them absent from t.
const std::vector<std::string> textKeySchema = {
   "CREATE TABLE t (id integer, k text, v text, n integer)",
   "INSERT INTO t SELECT i, CASE WHEN i % 97 = 0 THEN NULL ELSE repeat(chr(97 + i % 7), i % 41) END, "
   "repeat(chr(65 + i % 5), i % 29) || (i % 3), i % 13 FROM generate_series(1, 20000) i",
   "CREATE TABLE u (k text, label text)",
   "INSERT INTO u SELECT repeat(chr(97 + i % 9), i % 41), 'label ' || i || repeat('x', i % 17) FROM generate_series(0, 200) i",
   "INSERT INTO u VALUES (NULL, 'null key'), ('', 'empty key')",
};

const std::vector<std::string> textKeyQueries = {
   "SELECT k, count(*), min(v), max(v), sum(n) FROM t GROUP BY k ORDER BY k NULLS FIRST",
   "SELECT k, n, count(*) FROM t GROUP BY k, n ORDER BY k, n",
   "SELECT length(k), count(DISTINCT k), count(DISTINCT v) FROM t GROUP BY 1 ORDER BY 1",
   "SELECT DISTINCT k, v FROM t WHERE n < 3 ORDER BY k, v",
   "SELECT count(*) FROM (SELECT DISTINCT v, k FROM t) x",
   "SELECT t.k, u.label, count(*) FROM t JOIN u ON t.k = u.k GROUP BY t.k, u.label ORDER BY 1, 2",
   "SELECT u.k, u.label, count(t.id) FROM u LEFT JOIN t ON t.k = u.k GROUP BY u.k, u.label ORDER BY 1 NULLS FIRST, 2",
   "SELECT t.id, t.v, u.label FROM t JOIN u ON t.v = u.label OR t.k = u.k WHERE t.id < 500 ORDER BY 1, 3",
   "SELECT count(*) FROM t WHERE k IN (SELECT k FROM u WHERE length(label) > 12)",
   "SELECT count(*) FROM t WHERE k NOT IN (SELECT k FROM u WHERE k IS NOT NULL)",
   "SELECT k FROM t WHERE n = 1 INTERSECT SELECT k FROM u ORDER BY 1",
   "SELECT k FROM u EXCEPT SELECT k FROM t ORDER BY 1 NULLS FIRST",
   "SELECT v, k FROM t WHERE id % 50 = 0 UNION SELECT label, k FROM u ORDER BY 1, 2",
   "SELECT id, k, v FROM t ORDER BY k DESC NULLS LAST, v, id LIMIT 60",
   "SELECT id FROM t ORDER BY v, k, id OFFSET 19950",
   "SELECT k, v, row_number() OVER (PARTITION BY k ORDER BY v, id) FROM t WHERE id % 40 = 0 ORDER BY k, v, 3",
};

template <class Suite>
struct TextKeyStorage : SharedDifferentialServers<Suite> {
   static inline const std::vector<std::string> schema = textKeySchema;

   // Each query as it is and in a session whose operators spool, answered as PostgreSQL answers it.
   void expectSameAnswersWithAndWithoutSpooling() const {
      this->expectSameAnswers(textKeyQueries);
      for (const std::string& query : textKeyQueries)
         EXPECT_EQ(answerOf(this->nordad->connectionInfo(), {"SET use_spooling_operators = on", query}), answerOf(this->postgres->connectionInfo(), {query}))
            << "spooled: " << query;
   }
};

struct TextKeyStorageInVmCode : TextKeyStorage<TextKeyStorageInVmCode> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=v", "--spooling-operator-default-memory=32768"};
};

struct TextKeyStorageInMachineCode : TextKeyStorage<TextKeyStorageInMachineCode> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o", "--spooling-operator-default-memory=32768"};
};

TEST_F(TextKeyStorageInVmCode, AnswerAsPostgres) { expectSameAnswersWithAndWithoutSpooling(); }

TEST_F(TextKeyStorageInMachineCode, AnswerAsPostgres) { expectSameAnswersWithAndWithoutSpooling(); }

}
}
