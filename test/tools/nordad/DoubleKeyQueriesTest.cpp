// Double keys of hash joins, groupings and set operations over psql on nordad, against PostgreSQL 15: NaN equals
// NaN however it was made (a literal, inf - inf, a NaN read from text), and -0 equals 0, also as elements of array
// keys; bigint keys meet double keys as their nearest doubles.
#include "test/tools/nordad/GeneratedCodeKinds.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

class DoubleKeyQueries : public SharedDifferentialServers<DoubleKeyQueries> {
   public:
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE a (x double precision, tag text)",
      "CREATE TABLE b (y double precision, tag text)",
      "INSERT INTO a VALUES ('NaN', 'a literal'), (1, 'a one'), (0, 'a zero'), (NULL, 'a null')",
      "INSERT INTO b SELECT 'Infinity'::float8 - 'Infinity'::float8, 'b computed'",
      "INSERT INTO b SELECT 'nan'::text::float8, 'b from text'",
      "INSERT INTO b VALUES (1, 'b one'), ('-0', 'b minus zero'), (NULL, 'b null')",
   };
};

TEST_F(DoubleKeyQueries, NaNsAndZerosAreOneKeyEach) {
   expectSameAnswers({
      "SELECT a.tag, b.tag FROM a JOIN b ON a.x = b.y ORDER BY 1, 2",
      "SELECT a.tag, b.tag FROM a LEFT JOIN b ON a.x = b.y ORDER BY 1, 2",
      "SELECT a.tag, b.tag FROM a FULL JOIN b ON a.x = b.y ORDER BY 1, 2",
      "SELECT a.tag FROM a WHERE a.x IN (SELECT y FROM b) ORDER BY 1",
      "SELECT count(*), count(DISTINCT v) FROM (SELECT x AS v FROM a UNION ALL SELECT y FROM b) s",
      "SELECT v = v, count(*) FROM (SELECT x AS v FROM a UNION ALL SELECT y FROM b) s GROUP BY v ORDER BY 2, 1",
      "SELECT count(*) FROM (SELECT x FROM a INTERSECT SELECT y FROM b) s",
      "SELECT count(*) FROM (SELECT y FROM b EXCEPT SELECT x FROM a) s",
   });
}

// Arrays of such doubles, and of intervals of one length, are equal element by element whatever their bytes, as
// keys too.
TEST_F(DoubleKeyQueries, ArraysOfEqualElementsAreOneKey) {
   expectSameAnswers({
      "SELECT a.tag, b.tag FROM a JOIN b ON array[a.x, 1] = array[b.y, 1] ORDER BY 1, 2",
      "SELECT a.tag FROM a WHERE array[a.x] IN (SELECT array[y] FROM b) ORDER BY 1",
      "SELECT count(*), count(DISTINCT array[v]) FROM (SELECT x AS v FROM a UNION ALL SELECT y FROM b) s",
      "SELECT array[v] = array[v], count(*) FROM (SELECT x AS v FROM a UNION ALL SELECT y FROM b) s GROUP BY array[v] ORDER BY 2, 1",
      "SELECT count(*) FROM (SELECT array[x] FROM a INTERSECT SELECT array[y] FROM b) s",
      "SELECT count(*) FROM (SELECT array[x] FROM a UNION SELECT array[y] FROM b) s",
      "SELECT count(DISTINCT array[i]), count(DISTINCT array[i, i]) FROM (SELECT CASE WHEN tag LIKE 'a%' THEN interval '1 day' ELSE interval "
      "'24 hours' END FROM a UNION ALL SELECT interval '1 mon' UNION ALL SELECT interval '30 days') v(i)",
   });
}
// Bigints beside doubles no bigint holds (NaN, 1e19, 2^63) and bigints that round to one double (2^63 - 1, 2^53 + 1).
const std::vector<std::string> mixedKeySchema = {
   "CREATE TABLE jb (k int, g bigint, d double precision)",
   "INSERT INTO jb VALUES (1, 1, 1), (2, 9223372036854775807, 1e19), (3, -9223372036854775808, 'NaN'), (4, NULL, '9223372036854775808'),"
   " (5, 7, NULL), (6, 2, 2.5), (7, 9007199254740993, '-9223372036854775808'), (8, 9007199254740992, 9007199254740992)",
};

// A bigint key meets a double key as its nearest double, so doubles no bigint holds are keys that match nothing or
// the bigints rounding to them, never a failing conversion back to bigint.
const std::vector<std::string> mixedKeyQueries = {
   "SELECT a.k, b.k FROM jb a JOIN jb b ON a.g = b.d ORDER BY 1, 2",
   "SELECT a.k, b.k FROM jb a JOIN jb b ON a.d = b.g ORDER BY 1, 2",
   "SELECT a.g, b.d FROM jb a JOIN jb b ON a.g = b.d ORDER BY 1, 2",
   "SELECT count(*) FROM jb a JOIN jb b ON a.g = b.d",
   "SELECT a.k, b.k FROM jb a LEFT JOIN jb b ON a.g = b.d ORDER BY 1, 2",
   "SELECT a.k, b.k FROM jb a FULL JOIN jb b ON a.g = b.d ORDER BY 1, 2",
   "SELECT k FROM jb WHERE g IN (SELECT d FROM jb) ORDER BY 1",
   "SELECT k FROM jb WHERE d IN (SELECT g FROM jb) ORDER BY 1",
   "SELECT k FROM jb WHERE g NOT IN (SELECT d FROM jb WHERE d IS NOT NULL) ORDER BY 1",
   "SELECT a.k FROM jb a WHERE EXISTS (SELECT 1 FROM jb b WHERE b.d = a.g) ORDER BY 1",
   "SELECT a.k FROM jb a WHERE NOT EXISTS (SELECT 1 FROM jb b WHERE b.g = a.d) ORDER BY 1",
};

template <class Code>
struct MixedKeyQueries : SharedDifferentialServers<MixedKeyQueries<Code>> {
   static inline const std::vector<std::string> serverArguments = Code::arguments();
   static inline const std::vector<std::string> schema = mixedKeySchema;
};

using VMMixedKeyQueries = MixedKeyQueries<VMCode>;
using MachineCodeMixedKeyQueries = MixedKeyQueries<MachineCode>;

TEST_F(VMMixedKeyQueries, BigintKeysMeetDoubleKeysAsDoubles) { expectSameAnswers(mixedKeyQueries); }
TEST_F(MachineCodeMixedKeyQueries, BigintKeysMeetDoubleKeysAsDoubles) { expectSameAnswers(mixedKeyQueries); }
}
}
