// Queries that keep text values in the operators' stored tuples, on nordad against PostgreSQL 15: hash joins,
// groupings, DISTINCT, set operations, IN lists of subqueries and sorts over keys of every length from the empty string
// through the 12-byte inline limit to long strings, NULLs among them, with text payloads beside other keys, run by the
// virtual machine and as machine code, with and without the operators that spool; sorts, windows and a nested-loop
// join over strings whose first bytes tie, binary and under a collation.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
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
   // 60000 rows whose sort keys tie in their first bytes: lengths 0, 3, 4, 5, 12, 13 and long, equal four- and
   // twelve-byte prefixes with different tails, long strings sharing their first 20 bytes, NULLs; c the same in
   // mixed case for a collation.
   "CREATE TABLE p (id integer, g integer, s text, c text)",
   "INSERT INTO p SELECT i, i % 7, s, CASE WHEN i % 3 = 0 THEN upper(s) ELSE s END FROM (SELECT i, CASE i % 10 WHEN 0 THEN NULL WHEN 1 THEN '' "
   "WHEN 2 THEN 'abcd' WHEN 3 THEN 'abcd' || chr(97 + i % 26) WHEN 4 THEN 'abcdefghijkl' WHEN 5 THEN 'abcdefghijk' || chr(97 + i % 26) || (i % 7) "
   "WHEN 6 THEN 'abcdefghijkl' || repeat('m', i % 5) || chr(97 + i % 26) WHEN 7 THEN repeat('abcd', 5) || (i % 1000) WHEN 8 THEN 'abc' "
   "ELSE 'abcd' || repeat('z', i % 30) END s FROM generate_series(1, 60000) i) q",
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
   "SELECT s, count(*), min(id), max(id) FROM p GROUP BY s ORDER BY s NULLS FIRST",
   "SELECT id, s FROM p ORDER BY s DESC NULLS LAST, id LIMIT 300",
   "SELECT id, s FROM p ORDER BY s, id OFFSET 59700",
   "SELECT g, s, id FROM p ORDER BY g, s DESC, id LIMIT 200 OFFSET 8000",
   "SELECT s, g, id FROM p ORDER BY s NULLS FIRST, g DESC, id LIMIT 200 OFFSET 30000",
   // The whole order of every row in one number.
   "SELECT sum(id::bigint * r) FROM (SELECT id, row_number() OVER (ORDER BY s NULLS FIRST, id) r FROM p) q",
   "SELECT sum(id::bigint * r) FROM (SELECT id, row_number() OVER (PARTITION BY g ORDER BY s DESC, id DESC) r FROM p) q",
   "SELECT p.id, p.s, u.label FROM p JOIN u ON p.s < u.k AND length(u.k) = 13 WHERE p.id < 200 ORDER BY 1, 3",
};

// The order of the mixed-case strings under a collation, in nordad's name and in PostgreSQL's ICU one.
const std::vector<std::pair<std::string, std::string>> collatedQueries = {
   {"SELECT id, c FROM p ORDER BY c COLLATE en, id LIMIT 200 OFFSET 20000", "SELECT id, c FROM p ORDER BY c COLLATE \"en-x-icu\", id LIMIT 200 OFFSET 20000"},
   {"SELECT sum(id::bigint * r) FROM (SELECT id, row_number() OVER (ORDER BY c COLLATE en DESC NULLS LAST, id) r FROM p) q",
    "SELECT sum(id::bigint * r) FROM (SELECT id, row_number() OVER (ORDER BY c COLLATE \"en-x-icu\" DESC NULLS LAST, id) r FROM p) q"},
};

template <class Suite>
struct TextKeyStorage : SharedDifferentialServers<Suite> {
   static inline const std::vector<std::string> schema = textKeySchema;

   // Each query as it is and in a session whose operators spool, answered as PostgreSQL answers it.
   void expectSameAnswersWithAndWithoutSpooling() const {
      std::vector<std::pair<std::string, std::string>> cases = collatedQueries;
      for (const std::string& query : textKeyQueries) cases.emplace_back(query, query);
      for (const auto& [ours, theirs] : cases) {
         const std::string answer = answerOf(this->postgres->connectionInfo(), {theirs});
         EXPECT_EQ(answerOf(this->nordad->connectionInfo(), {ours}), answer) << ours;
         EXPECT_EQ(answerOf(this->nordad->connectionInfo(), {"SET use_spooling_operators = on", ours}), answer) << "spooled: " << ours;
      }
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
