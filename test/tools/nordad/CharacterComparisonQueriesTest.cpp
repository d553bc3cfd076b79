// character(n) compared with the other character types over psql, on the VM and as machine code, against
// PostgreSQL 15: the other side of a character(n) value compares without its trailing blanks in every place a
// comparison is made — constants and columns on either side, NULLs and empty strings, IN lists, ANY and ALL over
// arrays (constants that differ only in trailing blanks being one value), simple CASE, BETWEEN, scan
// restrictions, hash-join keys (inner, outer, semi and anti), character(1) too, and under a collation; casts of
// character(n) to the other character types, and of character(n) values and literals (typed ones too) to
// character without a length, which keep their blanks;
// and a column of both kinds after a character(n) one is character(n), grouped and made distinct as such.
// Against text nordad drops the blanks too, where PostgreSQL compares as text and keeps them: those answers
// are nordad's own.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> characterSchema = {
   "CREATE TABLE fixed (k integer, c char(3), t text)",
   "INSERT INTO fixed VALUES (1, 'ab', 'ab '), (2, 'ab', 'ab'), (3, '', '  '), (4, NULL, NULL), (5, ' a', 'a'), (6, 'abc', 'abc  '), "
   "(7, 'x', 'x')",
   "CREATE TABLE varying (k integer, v varchar(5))",
   "INSERT INTO varying VALUES (1, 'ab '), (2, 'ab'), (3, ''), (4, NULL), (5, ' a  '), (6, 'abc  '), (7, 'x '), (8, 'ab  '), (9, ' ')",
   "CREATE TABLE single (k integer, h char(1))",
   "INSERT INTO single VALUES (1, 'a'), (2, ' '), (3, NULL), (4, 'é'), (5, 'x')",
   // Many rows on both sides of a join, keys with and without trailing blanks.
   "CREATE TABLE many_fixed (k integer, c char(6))",
   "INSERT INTO many_fixed SELECT n, 'k' || (n % 5000)::text FROM generate_series(1, 20000) n",
   "CREATE TABLE many_varying (k integer, v varchar(8))",
   "INSERT INTO many_varying SELECT n, 'k' || (n % 7000)::text || repeat(' ', n % 3) FROM generate_series(1, 20000) n",
};

const std::vector<std::string> sameAsPostgres = {
   // Constants on either side.
   "SELECT 'ab'::char(3) = 'ab '::varchar, 'ab '::varchar = 'ab'::char(3), 'ab'::char(3) <> 'ab  '::varchar(5), "
   "'ab'::char(3) > 'ab '::varchar, 'ab '::varchar <= 'ab'::char(3), ''::char(2) = ' '::varchar, ''::char(2) = ''::varchar",
   "SELECT NULL::char(2) = ''::varchar, ''::varchar = NULL::char(2), NULL::char(2) IS DISTINCT FROM 'a '::varchar, "
   "'a'::char(2) IS NOT DISTINCT FROM 'a '::varchar",
   "SELECT 'ab'::char(3) < 'abc'::varchar, 'abc'::varchar > 'ab'::char(3), 'a b'::char(4) = 'a b '::varchar, 'a b'::char(4) = 'a  b'::varchar",
   // Columns on either side, against each other and against constants.
   "SELECT f.k, v.k, f.c = v.v, v.v = f.c, f.c < v.v, f.c >= v.v, f.c <> v.v, f.c IS DISTINCT FROM v.v FROM fixed f, varying v ORDER BY 1, 2",
   "SELECT k FROM varying WHERE v = 'ab'::char(3) ORDER BY k",
   "SELECT k FROM varying WHERE 'ab'::char(3) = v ORDER BY k",
   "SELECT k FROM varying WHERE v >= 'ab'::char(3) AND v <= 'ab'::char(3) ORDER BY k",
   "SELECT k FROM varying WHERE v BETWEEN 'ab'::char(3) AND 'abc'::char(3) ORDER BY k",
   "SELECT k FROM fixed WHERE c = 'ab '::varchar ORDER BY k",
   "SELECT k FROM fixed WHERE c = 'abcd'::varchar ORDER BY k",
   "SELECT k FROM fixed WHERE c = ' '::varchar ORDER BY k",
   // IN lists, ANY and ALL, simple CASE.
   "SELECT f.k, v.k FROM fixed f, varying v WHERE f.c IN (v.v, 'zz') ORDER BY 1, 2",
   "SELECT f.k, v.k FROM fixed f, varying v WHERE v.v IN (f.c, 'zz'::char(2)) ORDER BY 1, 2",
   "SELECT k FROM varying WHERE v IN ('ab'::char(3)) ORDER BY k",
   "SELECT k FROM fixed WHERE c = ANY (ARRAY['ab '::varchar, 'x  ']) ORDER BY k",
   "SELECT k FROM varying WHERE v = ANY (ARRAY['ab'::char(3)]) ORDER BY k",
   "SELECT f.k, v.k FROM fixed f, varying v WHERE f.c = ANY (ARRAY[v.v, 'q']) ORDER BY 1, 2",
   "SELECT f.k, v.k FROM fixed f, varying v WHERE f.c <> ALL (ARRAY[v.v, 'q']) ORDER BY 1, 2",
   "SELECT f.k, v.k, CASE f.c WHEN v.v THEN 1 ELSE 0 END, CASE v.v WHEN f.c THEN 1 WHEN 'x ' THEN 2 ELSE 0 END FROM fixed f, varying v ORDER BY 1, 2",
   // Constants that differ only in trailing blanks are one value against character(n) and character(1): ALL over
   // them can hold, <> ANY can fail.
   "SELECT k FROM fixed WHERE c = ALL (ARRAY['ab'::varchar, 'ab ']) ORDER BY k",
   "SELECT k, c <> ANY (ARRAY['ab'::varchar, 'ab  '::varchar]), c NOT IN ('ab'::varchar, 'ab '::varchar), c = ALL (ARRAY['ab'::varchar, 'ab ', 'q']) "
   "FROM fixed ORDER BY k",
   "SELECT k, h = ALL (ARRAY['a'::varchar, 'a ']), h <> ANY (ARRAY[' '::varchar, '']), h = ANY (ARRAY['x '::varchar]) FROM single ORDER BY k",
   "SELECT s.k, v.k, s.h = ANY (ARRAY[v.v]), v.v = ANY (ARRAY[s.h, 'q']), s.h <> ALL (ARRAY[v.v, 'q']) FROM single s, varying v ORDER BY 1, 2",
   "SELECT k, h = ANY (ARRAY(SELECT v FROM varying WHERE v IS NOT NULL)), h <> ALL (ARRAY(SELECT v FROM varying WHERE k > 6)) FROM single ORDER BY k",
   // Constants whose trailing blanks the comparison drops, against a column: blank, empty and longer than the column,
   // in comparisons, simple and searched CASE, NULLIF and IN lists, on every row and on many.
   "SELECT k, c = 'ab  '::varchar(5), c <> '  '::varchar, c < 'ab '::varchar, c >= ''::varchar, c = 'abc d'::varchar, "
   "NULLIF(c, 'ab   '::varchar) FROM fixed ORDER BY k",
   "SELECT k, CASE c WHEN 'ab '::varchar THEN 1 WHEN ' '::varchar THEN 2 ELSE 0 END, CASE WHEN c = 'x  '::varchar OR c = 'abc '::varchar "
   "THEN 1 ELSE 0 END, c IN ('x '::varchar, '   '::varchar), 'ab '::varchar > c FROM fixed ORDER BY k",
   "SELECT count(*), sum(CASE WHEN c <> 'k1 '::varchar AND c <> 'k2' THEN 1 ELSE 0 END), sum(CASE c WHEN 'k3  '::varchar THEN 1 ELSE 0 END) "
   "FROM many_fixed",
   // Casts of character(n) that keep its value and those that cut it.
   "SELECT f.k, f.c::char(5), f.c::char(2), f.c::varchar(2), f.c::varchar(3), f.c::bpchar = 'ab', length(f.c::varchar(10)), v.v::char(5), "
   "v.v::char(2) FROM fixed f JOIN varying v USING (k) ORDER BY 1",
   // Cast to character without a length, a character(n) value and a literal keep their blanks: lengths, printing,
   // concatenation and comparisons, NULL and empty values, character(1), a literal of several-byte characters.
   "SELECT octet_length(x), '[' || x || ']', x, length(x), x = 'x', x = 'x   '::bpchar, x::text, x::varchar(5) "
   "FROM (VALUES ('x'::char(3)::bpchar), (CAST('ab'::char(3) AS bpchar)), (''::char(3)::bpchar), (NULL::char(3)::bpchar)) s(x)",
   "SELECT octet_length(x), x, x::text, x = '' FROM (SELECT ' '::char(1)::bpchar AS x) s",
   "SELECT k, octet_length(c::bpchar), c::bpchar, c::bpchar = v FROM fixed JOIN varying USING (k) ORDER BY k",
   "SELECT octet_length('x  '::bpchar), octet_length(''::bpchar), octet_length('é '::bpchar), 'é '::bpchar = 'é', '  '::bpchar = '', "
   "'ab '::bpchar || 'c', length('a  '::bpchar), 'x'::bpchar, octet_length(CAST('ab  ' AS bpchar))",
   "SELECT octet_length(bpchar 'x  '), bpchar 'x  ', octet_length(bpchar 'é'), bpchar '' = '', bpchar 'a ' = 'a'::char(3), octet_length(character 'x  ')",
   // Hash-join keys with the character(n) side on either input, outer, semi and anti joins.
   "SELECT f.k, v.k FROM fixed f JOIN varying v ON f.c = v.v ORDER BY 1, 2",
   "SELECT f.k, v.k FROM varying v JOIN fixed f ON v.v = f.c ORDER BY 1, 2",
   "SELECT f.k, v.k FROM fixed f LEFT JOIN varying v ON v.v = f.c ORDER BY 1, 2",
   "SELECT f.k, v.k FROM fixed f FULL JOIN varying v ON f.c = v.v ORDER BY 1, 2",
   "SELECT k FROM fixed f WHERE EXISTS (SELECT 1 FROM varying v WHERE v.v = f.c) ORDER BY k",
   "SELECT k FROM varying v WHERE NOT EXISTS (SELECT 1 FROM fixed f WHERE f.c = v.v) ORDER BY k",
   "SELECT k FROM fixed WHERE c IN (SELECT v FROM varying) ORDER BY k",
   "SELECT k FROM fixed WHERE c NOT IN (SELECT v FROM varying WHERE v IS NOT NULL) ORDER BY k",
   "SELECT c, count(*) FROM fixed WHERE c IN (SELECT v FROM varying) GROUP BY c ORDER BY c",
   "SELECT count(*), count(DISTINCT f.k), count(DISTINCT v.k) FROM many_fixed f JOIN many_varying v ON f.c = v.v",
   "SELECT count(*) FROM many_varying v LEFT JOIN many_fixed f ON v.v = f.c WHERE f.k IS NULL",
   "SELECT count(*) FROM many_varying v WHERE v.v IN (SELECT c FROM many_fixed)",
   // character(1) is character(n) of one character.
   "SELECT 'a'::char(1) = 'a '::varchar, 'a '::varchar = 'a'::char(1), ' '::char(1) = ''::varchar, 'a'::char(1) < 'a '::varchar, "
   "' '::char(1) = ' '::varchar, ''::char(1) < 'a'::varchar, 'é'::char(1) = 'é  '::varchar",
   "SELECT s.k, v.k, s.h = v.v, v.v < s.h, s.h <= v.v FROM single s, varying v ORDER BY 1, 2",
   "SELECT s.k, v.k FROM single s JOIN varying v ON s.h = v.v ORDER BY 1, 2",
   "SELECT k FROM varying WHERE v = 'x'::char(1) ORDER BY k",
   "SELECT k FROM varying WHERE v IN (SELECT h FROM single) ORDER BY k",
   "SELECT k, CASE h WHEN 'a '::varchar THEN 1 WHEN 'x' THEN 2 ELSE 0 END FROM single ORDER BY k",
   // Values of both kinds in one column take the first one's: after character(n) the others lose their blanks.
   "SELECT x::text, count(*) FROM (SELECT c AS x FROM fixed UNION ALL SELECT v FROM varying) s GROUP BY x ORDER BY 1",
   "SELECT DISTINCT x::text FROM (SELECT c AS x FROM fixed UNION ALL SELECT v FROM varying) s ORDER BY 1",
   "SELECT x::text FROM (SELECT c AS x FROM fixed UNION SELECT v FROM varying) s ORDER BY 1",
   "SELECT x, count(*) FROM (SELECT v AS x FROM varying UNION ALL SELECT c FROM fixed) s GROUP BY x ORDER BY 1",
   "SELECT x::text, length(x), x = 'x'::varchar FROM (VALUES ('ab'::char(3)), ('ab '::varchar(3)), ('x '::varchar(3))) s(x)",
   "SELECT coalesce(c, 'zz '::varchar(3)) FROM fixed ORDER BY k",
};

// Where the other side is text: nordad drops its trailing blanks as against any other string (PostgreSQL
// compares the two as text), so the answers are as if the text were character varying.
const std::vector<std::pair<std::string, std::string>> againstText = {
   {"SELECT 'ab'::char(3) = 'ab '::text, 'ab '::text = 'ab'::char(3), 'ab'::char(3) < 'ab '::text", "t|t|f\n"},
   {"SELECT k, c = t, t = c, c < t FROM fixed ORDER BY k", "1|t|t|f\n2|t|t|f\n3|t|t|f\n4|||\n5|f|f|t\n6|t|t|f\n7|t|t|f\n"},
   {"SELECT k FROM fixed WHERE t = 'ab'::char(3) ORDER BY k", "1\n2\n"},
};

struct CharacterComparisonQueries : SharedDifferentialServers<CharacterComparisonQueries> {
   static inline const std::vector<std::string> schema = characterSchema;
};

TEST_F(CharacterComparisonQueries, TheOtherSideOfACharacterValueComparesWithoutTrailingBlanks) { expectSameAnswers(sameAsPostgres); }

TEST_F(CharacterComparisonQueries, TextAgainstACharacterValueAlsoLosesItsTrailingBlanks) { expectAnswers(againstText); }

struct MachineCodeCharacterComparisonQueries : SharedDifferentialServers<MachineCodeCharacterComparisonQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = characterSchema;
};

TEST_F(MachineCodeCharacterComparisonQueries, TheOtherSideOfACharacterValueComparesWithoutTrailingBlanks) { expectSameAnswers(sameAsPostgres); }

TEST_F(MachineCodeCharacterComparisonQueries, TextAgainstACharacterValueAlsoLosesItsTrailingBlanks) { expectAnswers(againstText); }

// Under a case-insensitive collation, created in PostgreSQL under nordad's name.
struct CollatedCharacterComparisonQueries : SharedDifferentialServers<CollatedCharacterComparisonQueries> {
   static inline const std::vector<std::string> postgresPreparation = {
      "CREATE COLLATION \"de_CI\" (provider = icu, locale = 'de-u-ks-level2', deterministic = false)"};
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE fixed (k integer, c char(3))",
      "INSERT INTO fixed VALUES (1, 'ab'), (2, 'AB'), (3, ''), (4, NULL), (5, 'Äb')",
      "CREATE TABLE varying (k integer, v varchar(5))",
      "INSERT INTO varying VALUES (1, 'AB '), (2, 'ab'), (3, ' '), (4, NULL), (5, 'äB  '), (6, 'abc')",
   };
};

TEST_F(CollatedCharacterComparisonQueries, TheOtherSideComparesWithoutTrailingBlanksUnderTheCollation) {
   expectSameAnswers({
      "SELECT 'ab'::char(3) = 'AB '::varchar COLLATE \"de_CI\", 'AB '::varchar COLLATE \"de_CI\" = 'ab'::char(3), "
      "'ab'::char(3) COLLATE \"de_CI\" < 'AB '::varchar",
      "SELECT f.k, v.k, f.c = v.v COLLATE \"de_CI\", v.v COLLATE \"de_CI\" = f.c, f.c < v.v COLLATE \"de_CI\" FROM fixed f, varying v ORDER BY 1, 2",
      "SELECT k FROM varying WHERE v = 'AB'::char(3) COLLATE \"de_CI\" ORDER BY k",
      "SELECT f.k, v.k FROM fixed f JOIN varying v ON f.c = v.v COLLATE \"de_CI\" ORDER BY 1, 2",
      "SELECT k, c FROM fixed ORDER BY c COLLATE \"de_CI\", k",
      "SELECT 'a'::char(1) = 'A '::varchar COLLATE \"de_CI\", 'A '::varchar COLLATE \"de_CI\" > 'a'::char(1)",
      "SELECT v.k FROM varying v WHERE v.v COLLATE \"de_CI\" = 'a'::char(1) ORDER BY 1",
   });
}

}
}
