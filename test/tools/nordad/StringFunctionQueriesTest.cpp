// String functions, LIKE and casts into strings over table columns on nordad against PostgreSQL 15: the values
// come from columns holding NULLs, empty strings, blanks, multi-byte characters and padded character(n) values,
// so that the functions run in generated code rather than being folded. Each query must answer as PostgreSQL
// does: the same rows, or an error of the same SQL state.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE s (k integer, v varchar(20), c char(6), t text, n integer, p text, e text)",
   "INSERT INTO s VALUES (1, 'Hello World', 'ab', 'a,b,,c', 2, 'H%', '\\'), (2, '', '', '', 0, '%', '\\'), "
   "(3, NULL, NULL, NULL, NULL, NULL, NULL), (4, '  padded  ', 'x  ', 'héllo wörld', -1, '_é%', '!'), "
   "(5, 'a_c', 'a_c', 'abcabcabc', 3, 'a!_c', '!'), (6, 'ABC', 'zz', 'straße', 5, '%b%', '')",
   "CREATE TABLE o (k integer, h char(1))",
   "INSERT INTO o VALUES (1, 'x'), (2, ' '), (3, 'é'), (4, NULL), (5, 'Q')",
   "CREATE TABLE m (k integer, i integer, g bigint, r numeric(10,2), d double precision, b boolean, dt date)",
   "INSERT INTO m VALUES (1, 42, -9223372036854775808, 12.50, 1.5, true, date '2020-02-29'), "
   "(2, -7, 0, -0.05, -2.25e-10, false, date '1999-12-31'), (3, NULL, NULL, NULL, NULL, NULL, NULL), "
   "(4, 0, 123456789012, 0.00, 1e300, true, date '2000-01-01')",
};

class StringFunctionQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema); }
   static void TearDownTestSuite() { servers.reset(); }
   static void expectSameAnswers(const std::vector<std::string>& queries) { servers->expectSameAnswers(queries); }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> StringFunctionQueries::servers;

TEST_F(StringFunctionQueries, CaseMappingAndLengthsFollowTheCharacters) {
   expectSameAnswers({
      "SELECT k, upper(v) AS u, lower(v) AS l, upper(t) AS ut, lower(c) AS lc FROM s",
      "SELECT k, length(v) AS a, char_length(t) AS b, octet_length(t) AS c, bit_length(v) AS d, length(c) AS e FROM s",
      "SELECT k, initcap(t) AS i, reverse(t) AS r, ascii(v) AS a, md5(t) AS m FROM s",
      "SELECT k, ascii(c) AS a, upper(c) AS b, btrim(v) AS d, ltrim(t, 'a') AS e FROM s",
      // character(n) counts its padding in bytes, neither in bits nor in characters.
      "SELECT k, octet_length(c) AS o, bit_length(c) AS b, char_length(c) AS l FROM s",
      "SELECT octet_length('é'::char(3)) AS o, bit_length('ab'::char(4)) AS b, length('ab '::char(4)) AS l",
   });
   // The byte-order collations decide the order of strings, not their letters: the case of letters outside ASCII
   // maps under them as under the default collation (PostgreSQL maps only A to Z under "C" and "POSIX").
   servers->expectAnswersAs({
      {"SELECT k, upper(t COLLATE \"C\") AS u, lower(v COLLATE \"POSIX\") AS l, initcap(t COLLATE \"C\") AS i FROM s",
       "SELECT k, upper(t) AS u, lower(v) AS l, initcap(t) AS i FROM s"},
      {"SELECT k, upper(t) ILIKE t COLLATE \"C\" AS a, upper(t) ~* lower(t) COLLATE \"POSIX\" AS b FROM s",
       "SELECT k, upper(t) ILIKE t AS a, upper(t) ~* lower(t) AS b FROM s"},
   });
}

TEST_F(StringFunctionQueries, SlicesTrimsAndSearchesCountCharacters) {
   expectSameAnswers({
      "SELECT k, substring(v from 2 for 3) AS a, substring(t from 3) AS b, substr(t, n) AS c, substring(v, 0, 3) AS d FROM s",
      "SELECT k, position('l' in v) AS a, strpos(t, 'b') AS b, position('' in t) AS c FROM s",
      "SELECT k, left(v, 3) AS a, right(t, 2) AS b, left(t, n) AS c, right(v, -2) AS d FROM s",
      "SELECT k, trim(v) AS a, ltrim(v) AS b, rtrim(v) AS c, trim(both 'a' from t) AS d, btrim(t, 'ac') AS e FROM s",
      // A trim of one side over a trim of the other, of the same characters or not.
      "SELECT k, ltrim(rtrim(t, 'ac'), 'ac') AS a, rtrim(ltrim(v, 'He'), 'He') AS b, ltrim(rtrim(t, 'c'), 'a') AS c, "
      "rtrim(ltrim(' x '), ' ') AS d, ltrim(rtrim(t, p), p) AS e FROM s",
      "SELECT k, split_part(t, ',', 2) AS a, split_part(t, ',', 4) AS b, split_part(v, ' ', n) AS c FROM s WHERE n > 0 OR n IS NULL",
      // A negative length and a field number below one are errors, raised only for rows that reach them.
      "SELECT substring(v from 1 for n) FROM s",
      "SELECT split_part(t, ',', n) FROM s",
      "SELECT k FROM s WHERE n IS NULL AND substring(v from 1 for n) = ''",
   });
}

TEST_F(StringFunctionQueries, BuildingFunctionsMakeNewStrings) {
   expectSameAnswers({
      "SELECT k, v || '!' AS a, t || v AS b, c || '|' AS c2, v || n AS d, n || v AS e FROM s",
      "SELECT k, v || t || c AS b, c || c AS d, 'a'::char(1) || v AS e, length(c || 'x') AS f FROM s",
      "SELECT k, v || 1.5 AS a, v || true AS b, v || date '2020-01-01' AS c FROM s",
      "SELECT k, lpad(v, 14, '*') AS a, rpad(t, 8, 'xy') AS b, lpad(t, n) AS c, rpad(v, 2) AS d FROM s",
      // An empty fill pads nothing but still cuts a longer value.
      "SELECT k, lpad(t, n + 2, '') AS a, rpad(v, 3, '') AS b, lpad(t, 30, e) AS c, rpad(t, 4, p) AS d FROM s",
      "SELECT k, repeat(v, n) AS a, repeat(t, 2) AS b FROM s WHERE k <> 4",
      "SELECT k, replace(t, 'b', 'XX') AS a, replace(v, 'l', '') AS b, replace(t, '', 'z') AS c FROM s",
      "SELECT k, overlay(v placing 'XY' from 2 for 3) AS a, overlay(t placing '' from 1) AS b FROM s",
      // Without FOR as many characters go as the placing string has.
      "SELECT overlay('Txxxxas' placing 'hom' from 2) AS a, overlay('abc' placing 'wxyz' from 2) AS b, overlay('ab' placing 'é' from 5) AS c",
      "SELECT k, overlay(v placing t from 2) AS a, overlay(t placing 'Q' from n) AS b FROM s WHERE n > 0",
      "SELECT k, upper(v || t) AS a, length(lpad(t, 30, v)) AS b FROM s",
   });
}

// concat and concat_ws skip NULL values and show every value in its text form: numbers, truth values, dates and
// character(n) with its padding.
TEST_F(StringFunctionQueries, ConcatenationSkipsNullsAndTakesValuesOfAnyType) {
   expectSameAnswers({
      "SELECT k, concat(v, c, t, n) AS a, concat(c) AS b, concat(n, NULL, k) AS d FROM s",
      "SELECT k, concat_ws('-', v, c, n) AS a, concat_ws(e, v, t) AS b, concat_ws(c, 'x', 'y') AS d FROM s",
      "SELECT k, concat(i, g, r, d, b, dt) AS a, concat_ws(', ', i, b, dt) AS b FROM m",
      "SELECT k, concat(h, '|') AS a, concat_ws(h, 'p', 'q') AS b FROM o",
      "SELECT concat('a', 1, NULL, 2.5, true, date '2020-01-02') AS a, concat(NULL, NULL) AS b, concat_ws(NULL, 'a') AS c",
      "SELECT concat_ws('é', 'x', NULL, 'ß') AS a, concat_ws('', 'a', 'b') AS b, concat('ab'::char(4), 'c') AS c, textcat('a', 'b') AS d",
      "SELECT k, textcat(v, t) AS a, length(concat(v, 'x')) AS b, concat(v, t) IS NULL AS c FROM s",
      "SELECT concat_ws(',', v, t) AS j, count(*) AS c FROM s GROUP BY concat_ws(',', v, t)",
      "SELECT concat(ARRAY[1, 2], 'x') AS a, concat_ws(',', ARRAY['a', 'b'], 1.5::float8, -0.0::float8) AS b, "
      "concat(timestamp '2020-01-02 03:04:05', '|', time '10:11:12') AS c, concat('a'::char(1), ' '::char(1), 'b') AS d",
      // || makes a character(n) value text, which drops its padding, where concat keeps it.
      "SELECT 'abc'::char(5) || '|' AS a, ' '::char(1) || 'b' AS b, ''::char(2) || 'x' AS c, 'x' || 'ab '::char(4) || 'y' AS d",
      "SELECT k, c || '|' AS a, c || c AS b, '<' || c AS d FROM s",
      "SELECT k, h || '|' AS a FROM o",
   });
   // Where the analysis names the fault itself, its SQL state differs from PostgreSQL's 42883.
   servers->expectRefusals({{"SELECT concat()", "42601"}, {"SELECT concat_ws(',')", "42601"}, {"SELECT concat_ws(1, 'a')", "42601"},
      {"SELECT concat_ws(k, v) FROM s", "42601"}});
}

TEST_F(StringFunctionQueries, QuotingAndHashingGiveTheTextOfTheValue) {
   expectSameAnswers({
      "SELECT k, quote_literal(v) AS a, quote_literal(t) AS b, quote_literal(c) AS d, quote_literal(e) AS f FROM s",
      "SELECT k, quote_literal(i) AS a, quote_literal(r) AS b, quote_literal(dt) AS d, quote_literal(b) AS f FROM m",
      "SELECT quote_literal('it''s') AS a, quote_literal('a\\b') AS b, quote_literal(NULL) AS c, quote_literal(42) AS d",
      // Identifiers with letters beyond ASCII stay unquoted, as the lexer reads them (PostgreSQL quotes them).
      "SELECT k, quote_ident(v) AS a, quote_ident(c) AS b FROM s",
      "SELECT md5('a') AS a, md5('') AS b, md5('héllo') AS c",
      "SELECT k, md5(v) AS a, md5(c) AS b, md5(t) AS d FROM s",
   });
}

// The string functions of the korvane namespace, each against what it means in PostgreSQL's words.
TEST_F(StringFunctionQueries, KorvaneFunctionsAnswerAsTheirPostgresEquivalents) {
   servers->expectAnswersAs({
      {"SELECT k, korvane.find(t, 'b') AS a, korvane.find(v, 'l') AS b FROM s", "SELECT k, strpos(t, 'b') AS a, strpos(v, 'l') AS b FROM s"},
      {"SELECT korvane.find('abcabc', 'b', 3) AS a, korvane.find('abcabc', 'b', 6) AS b, korvane.findnth('abcabcabc', 'b', 3) AS c, "
       "korvane.findnth('abc', 'b', 2) AS d",
         "SELECT 5 AS a, 0 AS b, 8 AS c, 0 AS d"},
      {"SELECT k, korvane.mid(v, 2, 3) AS a, korvane.mid(t, 3) AS b, korvane.mid(v, n, 2) AS c FROM s",
         "SELECT k, substr(v, 2, 3) AS a, substr(t, 3) AS b, substr(v, n, 2) AS c FROM s"},
      // A length is rounded down; a negative one gives NULL.
      {"SELECT k, korvane.mid(t, 2.7, 2.9) AS a, korvane.mid(v, 1, n) AS b FROM s",
         "SELECT k, substr(t, 2, 2) AS a, CASE WHEN n >= 0 THEN substr(v, 1, n) END AS b FROM s"},
      {"SELECT korvane.mid('héllo', 2, 3) AS a, korvane.mid('abc', 1, -1) AS b, korvane.mid(NULL, 1) AS c",
         "SELECT 'éll' AS a, NULL::text AS b, NULL::text AS c"},
      {"SELECT k, korvane.left(v, n) AS a, korvane.right(t, n) AS b, korvane.left(t, 2.9) AS c FROM s",
         "SELECT k, CASE WHEN n >= 0 THEN left(v, n) END AS a, CASE WHEN n >= 0 THEN right(t, n) END AS b, left(t, 2) AS c FROM s"},
      {"SELECT k, korvane.ascii(v) AS a, korvane.ascii(c) AS b, korvane.ascii(t) AS d FROM s",
         "SELECT k, CASE WHEN v <> '' THEN ascii(v) END AS a, CASE WHEN c <> '' THEN ascii(c) END AS b, CASE WHEN t <> '' THEN ascii(t) END AS d "
         "FROM s"},
      {"SELECT k, korvane.ascii(h) AS a FROM o", "SELECT k, CASE WHEN h <> '' THEN ascii(h) END AS a FROM o"},
      {"SELECT k, korvane.char(i + 65) AS a, korvane.char(i) AS b, korvane.space(k) || '|' AS c, korvane.space(r) || '|' AS d FROM m",
         "SELECT k, chr(i + 65) AS a, CASE WHEN i > 0 THEN chr(i) END AS b, repeat(' ', k) || '|' AS c, CASE WHEN r >= 0 THEN repeat(' ', floor(r)::int) || '|' END AS d "
         "FROM m"},
      // The full case mappings may change the length: ß is SS in upper case, a final sigma stays one.
      {"SELECT upper_full('straße') AS a, lower_full('ΟΔΟΣ ΑΣ') AS b, initcap_full('ßa straße ǆx 3rd') AS c, upper_full(NULL) AS d",
         "SELECT 'STRASSE' AS a, 'οδος ας' AS b, 'SSa Straße Ǆx 3rd' AS c, NULL::text AS d"},
      {"SELECT k, upper_full(v) AS a, lower_full(t) AS b, initcap_full(v) AS d FROM s WHERE k <> 6",
         "SELECT k, upper(v) AS a, lower(t) AS b, initcap(v) AS d FROM s WHERE k <> 6"},
      {"SELECT k, upper_full(t) AS a FROM s WHERE k = 6", "SELECT 6 AS k, 'STRASSE' AS a"},
      // The korvane regular expressions: the first match's group (group 1 for regexp_extract), NULL without one.
      {"SELECT k, korvane.regexp_extract(t, '([a-zé]+)') AS a, korvane.regexp_extract_nth(v, '([a-z])([a-z])', 2) AS b, "
       "korvane.regexp_extract_nth(t, 'b', 0) AS c FROM s",
         "SELECT k, substring(t from '([a-zé]+)') AS a, (regexp_match(v, '([a-z])([a-z])'))[2] AS b, substring(t from 'b') AS c FROM s"},
      {"SELECT k, korvane.regexp_match(v, 'l+') AS a, korvane.regexp_match(t, '^a') AS b, korvane.regexp_match(v, p) AS c FROM s WHERE k <> 4",
         "SELECT k, v ~ 'l+' AS a, t ~ '^a' AS b, v ~ p AS c FROM s WHERE k <> 4"},
      {"SELECT k, korvane.regexp_replace(t, 'b', 'X') AS a, korvane.regexp_replace(t, '([ab])', '<$1>', 'g') AS b, "
       "korvane.regexp_replace(v, 'L', '-', 'gi') AS c FROM s",
         "SELECT k, regexp_replace(t, 'b', 'X') AS a, regexp_replace(t, '([ab])', '<\\1>', 'g') AS b, regexp_replace(v, 'L', '-', 'gi') AS c FROM s"},
      // An empty pattern matches nothing and extracts NULL; a pattern no engine takes raises nothing.
      {"SELECT korvane.regexp_match('abc', '') AS a, korvane.regexp_extract('abc', '') AS b, korvane.regexp_replace('abc', '', 'x') AS c, "
       "korvane.regexp_match('abc', '(a') AS d, korvane.regexp_extract_nth('abc', '(b)', 2) AS e, korvane.regexp_extract_nth('abc', '(b)', -1) AS f",
         "SELECT false AS a, NULL::text AS b, 'abc' AS c, false AS d, NULL::text AS e, NULL::text AS f"},
      {"SELECT korvane.regexp_replace('abc', 'b', 'x', 'z')", "SELECT regexp_replace('abc', 'b', 'x', 'z')"},
      // The korvane hash is equal for equal values, NULL included, and never NULL.
      {"SELECT count(DISTINCT korvane.hash(k)) AS a, count(DISTINCT korvane.hash(t, n)) AS b FROM s", "SELECT 6::bigint AS a, 6::bigint AS b"},
      {"SELECT count(*) AS c FROM s a JOIN s b ON korvane.hash(a.v, a.c) = korvane.hash(b.v, b.c)",
         "SELECT count(*) AS c FROM s a JOIN s b ON a.v IS NOT DISTINCT FROM b.v AND a.c IS NOT DISTINCT FROM b.c"},
      {"SELECT korvane.hash(1, 'a') = korvane.hash(1, 'a') AS a, korvane.hash(NULL) IS NULL AS b, korvane.hash() IS NULL AS c, "
       "korvane.hash(1) = korvane.hash(2) AS d",
         "SELECT true AS a, false AS b, false AS c, false AS d"},
      {"SELECT korvane.char(0) AS a, korvane.char(55296) AS b, korvane.char(1114112) AS c, korvane.char(233.9) AS d, korvane.space(-1) AS e",
         "SELECT NULL::text AS a, NULL::text AS b, NULL::text AS c, 'é' AS d, NULL::text AS e"},
      // Their NULLs of values that cannot be NULL are NULLs for COALESCE too.
      {"SELECT v, n, coalesce(korvane.split_part(v, ',', n), 'none') AS a, coalesce(korvane.space(n), 'none') || '|' AS b "
       "FROM (VALUES ('a,b', 0), ('a,b', -1), ('a,b', -3), ('a,b', 2)) q(v, n) ORDER BY n",
         "SELECT v, n, coalesce(CASE WHEN n = -1 THEN 'b' WHEN n > 0 THEN split_part(v, ',', n) END, 'none') AS a, "
         "coalesce(CASE WHEN n >= 0 THEN repeat(' ', n) END, 'none') || '|' AS b FROM (VALUES ('a,b', 0), ('a,b', -1), ('a,b', -3), ('a,b', 2)) q(v, n) ORDER BY n"},
   });
}

TEST_F(StringFunctionQueries, LikeMatchesWithConstantAndColumnPatterns) {
   expectSameAnswers({
      "SELECT k, v LIKE 'H%' AS a, v NOT LIKE '%l%' AS b, t LIKE '_é%' AS c, v ILIKE 'abc' AS d, t NOT ILIKE '%B%' AS e FROM s",
      "SELECT k, v LIKE p AS a, t LIKE p AS b, v ILIKE p AS c FROM s",
      "SELECT k, v LIKE 'a!_c' ESCAPE '!' AS a, v LIKE p ESCAPE e AS b, c LIKE 'x%' AS c2 FROM s WHERE e <> '' OR e IS NULL",
      "SELECT k FROM s WHERE v LIKE '%o%' OR t LIKE '%b%'",
      // character(n) matches with the blanks that pad it, column and constant alike.
      "SELECT k, c LIKE 'x' AS a, c LIKE 'x  ' AS b, c LIKE '%  ' AS d, c ILIKE 'AB' AS e, c LIKE '%x' AS f, c NOT LIKE 'a%c' AS g FROM s",
      "SELECT 'x'::char(3) LIKE 'x' AS a, 'x'::char(3) LIKE '%  ' AS b, 'ab'::char(3) ILIKE 'AB_' AS c, 'ab'::char(3) LIKE '%b' AS d",
      "SELECT k FROM s WHERE t NOT LIKE '%b%' AND v NOT ILIKE '%L%'",
      // An escape of two characters is an error.
      "SELECT v LIKE p ESCAPE 'ab' FROM s",
   });
}

// Constant patterns compile by their shape: no wildcard (equality), only wildcards, a prefix, a suffix, one literal
// between percent signs, several literals in order, inner underscores and a pattern that begins or ends with a
// literal around inner percent signs; with the default escape, an empty one, and one the pattern does or does not
// hold; over text, character varying, character(n) with its padding, character(1) and NULL.
TEST_F(StringFunctionQueries, LikeOfConstantPatternsMatchesByTheirShape) {
   const char* patterns[] = {"", "abc", "a_c", "%", "%%", "_", "%_%", "__", "H%", "%lo", "%l%", "%o%l%", "%l%l%o%", "%b%c%",
                             "%bc%bc%", "%abc%abcabc%", "a%c", "%a_c%", "%b%c", "a%b%", "%ö%", "%  ", "ab%", "x%", "%é%",
                             // Prefixes of up to four bytes and longer ones that agree in the first four bytes or not,
                             // over texts kept inline and longer ones, as long as the prefix or shorter.
                             "ABC%", "hé%", "Hell%", "Hello W%", "Hello X%", "abca%", "abcabcabc%", "abcabcabcd%", "héllo wö%",
                             "héllo wx%", "straß%"};
   std::vector<std::string> queries;
   for (const char* pattern : patterns) {
      std::string literal = std::string("'") + pattern + "'";
      queries.push_back("SELECT k, v LIKE " + literal + " AS a, t LIKE " + literal + " AS b, c LIKE " + literal + " AS c2, v NOT LIKE " +
                        literal + " ESCAPE '' AS d, t LIKE " + literal + " ESCAPE '!' AS e FROM s ORDER BY k");
      queries.push_back("SELECT k, h LIKE " + literal + " AS a FROM o ORDER BY k");
   }
   // An escape the pattern holds keeps the general matcher.
   queries.push_back("SELECT k, v LIKE 'a!_c' ESCAPE '!' AS a, t LIKE '%!%%' ESCAPE '!' AS b, v LIKE '%\\%' AS c FROM s ORDER BY k");
   expectSameAnswers(queries);
}

// A character(1) value is one character, a blank when empty.
TEST_F(StringFunctionQueries, CharacterOneValuesWorkAsStrings) {
   expectSameAnswers({
      "SELECT k, upper(h) AS u, lower(h) AS l, length(h) AS n, octet_length(h) AS o, ascii(h) AS a FROM o",
      "SELECT k, h || 'z' AS a, 'z' || h AS b, position(h in 'axéQ') AS p, repeat(h, 3) AS r, trim(h) AS t FROM o",
      "SELECT k FROM o WHERE h LIKE 'x%' OR h ILIKE 'q' OR h = 'é'",
      "SELECT k, h LIKE ' ' AS a, h LIKE '_' AS b, h LIKE '%x' AS c FROM o",
      "SELECT k, lpad(h, 3, '-') AS a, replace(h, 'x', 'yy') AS b, substring(h from 1 for 1) AS c FROM o",
   });
}

// character(n) ignores trailing blanks against a literal and against character(n); against text and character
// varying it compares as text, without its padding.
TEST_F(StringFunctionQueries, ComparisonsOfStringColumnsFollowTheirTypes) {
   expectSameAnswers({
      "SELECT k FROM s WHERE c = 'ab  '",
      "SELECT k FROM s WHERE c = 'x'",
      "SELECT k, h = 'x' AS b, h < 'y' AS c, h = 'xy' AS d FROM o",
      "SELECT k, h = ' ' AS a, h = '' AS b, h = 'x  ' AS c, h < 'x ' AS d, h IN ('Q ', ' ') AS e FROM o",
      "SELECT k, c = v AS a, c < t AS b, v = t AS c2, v >= 'a' AS d FROM s",
      "SELECT k, c = 'ab'::varchar AS a, c = 'ab '::varchar AS b, 'zz'::char(3) = c AS c2 FROM s",
      // A literal's own trailing blanks do not count against character(n) either, in every form of comparison.
      "SELECT k, c = 'ab ' AS a, c = 'ab      ' AS b, c < 'ab ' AS c2, 'x   ' >= c AS d, c <> 'x ' AS e FROM s",
      "SELECT k, c IN ('ab ', 'zz  ') AS a, c NOT IN ('x ') AS b, c BETWEEN 'a  ' AND 'ab ' AS c2, nullif(c, 'zz ') AS d FROM s",
      "SELECT k FROM s WHERE c = 'a_c   ' OR c IN ('zz ')",
      "SELECT 'ab'::char(4) = 'ab  ' AS a, 'ab'::char(4) < 'ab ' AS b, 'ab '::char(4) = 'ab'::char(2) AS c",
      "SELECT k FROM s WHERE v BETWEEN 'A' AND 'a' ORDER BY k",
      "SELECT k FROM s WHERE upper(v) = 'ABC' OR lower(t) < 'b'",
   });
   // Text against character(n) loses its trailing blanks as character varying does (PostgreSQL compares the two
   // as text and keeps them).
   servers->expectAnswersAs({
      {"SELECT k, c = 'ab '::text AS a, 'ab '::text = c AS b, c < t AS c2 FROM s", "SELECT k, c = 'ab '::varchar AS a, 'ab '::varchar = c AS b, c < t::varchar AS c2 FROM s"},
   });
}

// Strings made in one place of a query are read in another: keys of groups, joins and sorts, and
// aggregated values.
TEST_F(StringFunctionQueries, MadeStringsWorkInEveryPlaceOfAQuery) {
   expectSameAnswers({
      "SELECT upper(v) AS u FROM s ORDER BY u NULLS FIRST",
      "SELECT lower(t) || '#' AS g, count(*) AS c FROM s GROUP BY lower(t) || '#'",
      "SELECT max(upper(t) || v) AS a, min(lpad(v, 15, '.')) AS b, count(DISTINCT left(t, 2)) AS c FROM s",
      "SELECT DISTINCT repeat(c, 2) AS r FROM s",
      "SELECT a.k, b.k AS j FROM s a JOIN s b ON upper(a.v) = upper(b.v) || ''",
      "SELECT k, CASE WHEN v LIKE 'H%' THEN upper(v) WHEN t LIKE '%b%' THEN reverse(t) ELSE 'none' END AS c FROM s",
      "SELECT substring(t from 1 for 1) AS f, sum(k) AS s FROM s GROUP BY 1 HAVING max(upper(v)) > 'A'",
      "SELECT k, i::text || '-' || g::text AS a FROM m WHERE length(r::text) > 3 ORDER BY a",
   });
}

// Strings of every length around the inline form's limit of 12 bytes, one- and two-byte characters, kept as
// group keys with distinct counts (the groups' entries carry their strings and are merged), compared and sorted.
TEST_F(StringFunctionQueries, StringsOfEveryShortLengthKeepTheirBytesThroughGroups) {
   expectSameAnswers({
      "SELECT right(left('abcdefghijklmnopq', g % 15 + g % 3), g % 15) AS s, count(DISTINCT g % 11) AS d, count(*) AS c "
      "FROM generate_series(1, 3000) AS g GROUP BY 1 ORDER BY 1",
      "SELECT repeat('é', g % 8) || repeat('x', g % 3) AS s, count(DISTINCT g % 5) AS d, min(g) AS f "
      "FROM generate_series(1, 2000) AS g GROUP BY 1 ORDER BY 1",
      "SELECT a.s, b.k FROM (SELECT left(t, 3) AS s FROM s) a JOIN s b ON a.s = left(b.t, 3) || '' ORDER BY 1, 2",
   });
}

// The edges of the slicing and searching functions: positions before the first character and after the last,
// lengths of zero, negative field numbers, empty searched-for strings and delimiters, multi-byte characters.
TEST_F(StringFunctionQueries, SlicesAndSearchesAtTheirEdges) {
   expectSameAnswers({
      "SELECT substring('héllo' from 0 for 3) AS a, substring('abc' from 5) AS b, substring('abc' from 2 for 100) AS c, "
      "substr('ab', 3, 1) AS d, substring('abc' from -1 for 3) AS e, substring('abc' for 2) AS f, substr('abc', 2, 0) AS g",
      "SELECT k, substring(t from -1 for 3) AS a, substr(t, 0) AS b, substr(t, -5, 7) AS c, substring(v for 2) AS d FROM s",
      "SELECT overlay('abcdef' placing 'XY' from 3 for 2) AS a, overlay('héllo' placing 'ü' from 2 for 1) AS b, "
      "overlay('abc' placing 'X' from 1 for 0) AS c, overlay('abc' placing 'X' from 4) AS d, overlay('abc' placing 'XY' from 2 for 5) AS e, "
      "overlay('abc' placing '' from 2 for 1) AS f",
      "SELECT position('b' in 'abcb') AS a, position('' in '') AS b, position('é' in 'aé') AS c, strpos('', 'a') AS d, "
      "position('ll' in 'héllo') AS e, position(NULL in 'a') AS f",
      "SELECT split_part('abc', '', 1) AS d, split_part('abc', '', 2) AS e, split_part('', ',', 1) AS f, split_part('a,,b', ',,', 2) AS g, "
      "split_part('aéb', 'é', 2) AS h",
      "SELECT k, split_part(t, ',', 3) AS a, split_part(v, '', 1) AS c FROM s",
      "SELECT left('abc', -1) AS a, right('abc', -5) AS b, left('héllo', 2) AS c, left('abc', 0) AS d, right('héllo', -1) AS e, "
      "left('', 3) AS f, right('abc', 10) AS g",
   });
}

// Functions that build strings out of others, at their edges: empty fills and sources, negative lengths and counts,
// multi-byte characters, and NULL in each place.
TEST_F(StringFunctionQueries, BuildingFunctionsAtTheirEdges) {
   expectSameAnswers({
      "SELECT lpad('héllo', 3) AS a, lpad('ab', 5, 'é') AS b, rpad('ab', -1) AS c, lpad('ab', 0) AS d, lpad('', 3, 'x') AS e, "
      "rpad('abc', 2, 'xy') AS f, rpad('é', 4, 'ab') AS g, lpad('ab', 4, NULL) AS h",
      "SELECT initcap('hello wORLD') AS a, initcap('élan ÉCOLE') AS b, initcap('a1b c_d e-f g''h') AS c, initcap('') AS d, "
      "initcap('ÀB çd') AS e, initcap('  x') AS f",
      "SELECT repeat('ab', -1) AS a, repeat('', 5) AS b, repeat('é', 3) AS c, repeat('x', 0) AS d, repeat(NULL, 2) AS e, "
      "reverse('héllo') AS f, reverse('') AS g",
      "SELECT concat_ws(NULL, 'a', 'b') AS a, concat_ws(',', NULL) AS b, concat_ws(',', '', '') AS c, concat('') AS d, "
      "concat_ws(',', 'a', NULL, 'b') AS e",
      "SELECT to_hex(-1) AS a, to_hex(-1::bigint) AS b, to_hex(0) AS c, to_hex(2147483647) AS d, to_hex(-2147483648) AS e, "
      "to_hex(9223372036854775807) AS f",
      "SELECT ascii('') AS a, ascii('é') AS b, ascii(NULL) AS c, ascii('€x') AS d, chr(233) AS e, chr(65) AS f, chr(128512) AS g",
      "SELECT md5('') AS a, md5(NULL) AS b, md5('é') AS c, md5('abc'::bytea) AS d",
   });
}

// encode and decode in the hex, base64 and escape forms, with the faults of each form's text.
TEST_F(StringFunctionQueries, EncodeAndDecodeAsPostgresDoes) {
   expectSameAnswers({
      "SELECT encode('abc'::bytea, 'hex') AS a, encode('abc'::bytea, 'base64') AS b, encode('a\\000b'::bytea, 'escape') AS c, "
      "encode('\\xdeadbeef'::bytea, 'escape') AS d, encode(''::bytea, 'base64') AS e, encode('a\\\\b'::bytea, 'escape') AS f",
      "SELECT decode('616263', 'hex') AS a, decode('YWJj', 'base64') AS b, decode('a\\000', 'escape') AS c, decode('', 'hex') AS d, "
      "decode('YW Jj\n', 'base64') AS e, decode('6A6b', 'hex') AS f, decode('YQ==', 'base64') AS g",
      "SELECT encode(repeat('x', 100)::bytea, 'base64') AS a, encode('héllo'::bytea, 'hex') AS b",
      "SELECT k, encode(t::bytea, 'base64') AS a, encode(v::bytea, 'hex') AS b FROM s",
      "SELECT decode('6', 'hex')",
      "SELECT decode('zz', 'hex')",
      "SELECT decode('YWJ', 'base64')",
      "SELECT encode('abc'::bytea, 'foo')",
      "SELECT decode('\\1', 'escape')",
   });
}

// Quoting: identifiers quoted where the lexer would not read them back, literals with their backslashes and quotes.
TEST_F(StringFunctionQueries, QuotingFunctionsAtTheirEdges) {
   expectSameAnswers({
      "SELECT quote_ident('abc') AS a, quote_ident('Abc') AS b, quote_ident('a\"b') AS c, quote_ident('select') AS d, "
      "quote_ident('') AS e, quote_ident('a b') AS f, quote_ident('_x1') AS g, quote_ident('1x') AS h, quote_ident('x$') AS i",
      "SELECT quote_literal('a\\b') AS a, quote_literal('') AS e, quote_literal('it''s\\') AS f, quote_literal(1.50) AS g",
      "SELECT k, quote_literal(v) AS a, quote_ident(v) AS c FROM s",
   });
}

// Strings into arrays and back: empty and NULL delimiters, the NULL string, empty input and nested arrays.
TEST_F(StringFunctionQueries, StringsAndArraysConvertAsPostgresDoes) {
   expectSameAnswers({
      "SELECT string_to_array('a,b,,c', ',') AS a, string_to_array('a,b', '') AS b, string_to_array('abc', NULL) AS c, "
      "string_to_array('a,*,c', ',', '*') AS d, string_to_array('', ',') AS e, string_to_array(NULL, ',') AS f, "
      "string_to_array('a b', ' ', 'a') AS g, string_to_array('é,ü', ',') AS h",
      "SELECT string_to_array('axxbxx', 'xx') AS a, string_to_array(',', ',') AS b, string_to_array('NULL,a', ',') AS c, "
      "string_to_array('', '') AS d, string_to_array('ab', NULL, 'b') AS e",
      "SELECT array_to_string(ARRAY[1, NULL, 3], ',') AS a, array_to_string(ARRAY[1, NULL, 3], ',', '*') AS b, "
      "array_to_string(ARRAY[]::int[], ',') AS c, array_to_string(ARRAY['a', 'b'], NULL) AS d, "
      "array_to_string(ARRAY['x', NULL]::text[], '') AS f, array_to_string(ARRAY[NULL]::text[], ',', 'n') AS g",
      "SELECT k, string_to_array(t, ',') AS a, array_to_string(string_to_array(t, ','), '|', '?') AS b, string_to_array(v, ' ') AS c FROM s",
      "SELECT regexp_split_to_table('a1b22c', '\\d+') AS a",
      "SELECT regexp_split_to_table('abc', '') AS a",
      "SELECT regexp_split_to_table('', ',') AS a",
      "SELECT regexp_split_to_table('a,B,c', 'b', 'i') AS a",
      "SELECT regexp_split_to_array('hello world', '\\s*') AS a, regexp_split_to_array('', 'x') AS b, regexp_split_to_array('abc', 'x*') AS c, "
      "regexp_split_to_array('a  b', ' ') AS d",
   });
}

// LIKE, ILIKE and SIMILAR TO with their escapes: a chosen escape, none at all, one ending the pattern, and the case
// folds of multi-byte letters.
TEST_F(StringFunctionQueries, PatternMatchingWithEscapes) {
   expectSameAnswers({
      "SELECT 'a%b' LIKE 'a\\%b' AS a, 'axb' LIKE 'a\\%b' AS b, 'a%b' LIKE 'a#%b' ESCAPE '#' AS c, 'a\\b' LIKE 'a\\b' ESCAPE '' AS d, "
      "'a_b' LIKE 'a$_b' ESCAPE '$' AS e, 'É' ILIKE 'é' AS f, 'ÄB' ILIKE 'äb' AS g, 'ß' ILIKE 'SS' AS h, 'a##b' LIKE 'a##b' ESCAPE '#' AS i",
      "SELECT 'abc' LIKE 'abc\\'",
      "SELECT 'ab' LIKE 'ab#' ESCAPE '#'",
      "SELECT 'ab' ILIKE 'a' ESCAPE 'xy'",
      "SELECT 'abc' LIKE NULL AS a, NULL LIKE 'a' AS b, 'abc' LIKE 'a%' ESCAPE NULL AS c, '' LIKE '' AS d, '' LIKE '%' AS e, '' LIKE '_' AS f",
      "SELECT 'abc' SIMILAR TO 'a(b|c)+' AS a, 'abc' SIMILAR TO 'a%' ESCAPE '#' AS b, 'a%c' SIMILAR TO 'a#%c' ESCAPE '#' AS c, "
      "'abc' SIMILAR TO '%(b|d)%' AS d, 'xyz' SIMILAR TO '[x-z]{3}' AS e, 'abc' NOT SIMILAR TO 'ab' AS f, 'é' SIMILAR TO '_' AS g, "
      "'ab' SIMILAR TO 'a?b*' AS h, 'a+' SIMILAR TO 'a\\+' AS i",
      "SELECT k, v ILIKE t AS a, t ILIKE '%Ö%' AS b, v SIMILAR TO '%(l|b)%' AS c, t SIMILAR TO p ESCAPE '!' AS d FROM s",
   });
}

// || between a string and a value of another type takes the value's text; character(n) and character varying(n)
// cut and pad as their lengths say.
TEST_F(StringFunctionQueries, ConcatenationAndLengthsOfTheCharacterTypes) {
   expectSameAnswers({
      "SELECT 'a' || 1 AS a, 1 || 'a' AS b, 'a' || NULL AS c, 'a' || true AS d, 'x' || 1.50 AS e, 'x' || ARRAY['a'] AS f, "
      "'a' || 'b'::char(3) || 'c' AS g, 'x' || -0.0::float8 AS h, 'd' || date '2020-01-02' AS i, NULL::int || 'z' AS j",
      "SELECT 'abcdef'::varchar(3) AS a, 'abcdef'::char(3) AS b, 'ab'::char(4) || '|' AS c, length('ab'::char(4)) AS d, "
      "'éé'::varchar(1) AS e, 'a'::char(3)::text || '|' AS f, 'ab'::char(3)::varchar || '|' AS g, 'abc'::char(2) = 'ab' AS h, "
      "'ab'::char(3)::varchar(5) || '|' AS i, '  '::char(2)::text = '' AS j",
      "SELECT CAST('héllo' AS varchar(2)) AS a, CAST('é' AS char(3)) || '|' AS b, octet_length('é'::char(3)) AS c, "
      "'ab '::varchar(2) AS d, 'abc'::bpchar || '|' AS f, length('ab  '::bpchar) AS g, 'ab'::bpchar = 'ab  ' AS h",
      "SELECT k, v::varchar(3) AS a, t::char(4) AS b, c::varchar(2) AS c2, c::text || '|' AS d FROM s",
   });
}

// Values stored into character(n) and character varying(n) columns: shorter ones padded or kept, trailing blanks
// beyond the length cut, any other character beyond it refused (also by UPDATE), multi-byte characters counted
// as one each.
TEST_F(StringFunctionQueries, CharacterColumnsCutBlanksAndRefuseLongerValues) {
   servers->expectSameChanges({
      "CREATE TABLE lengths (k integer, c char(3), v varchar(3))",
      "INSERT INTO lengths VALUES (1, 'ab', 'ab'), (2, 'abc   ', 'abc   '), (3, 'éé', 'ééé'), (4, '', ''), (5, NULL, NULL)",
      "INSERT INTO lengths VALUES (6, 'abcd', 'a')",
      "INSERT INTO lengths VALUES (7, 'a', 'abcd')",
      "INSERT INTO lengths VALUES (8, 'éééé', 'a')",
      "INSERT INTO lengths VALUES (9, 'a', 'ab ' || 'x')",
      "UPDATE lengths SET v = v || 'xy' WHERE k = 1",
      "UPDATE lengths SET v = v || '  ' WHERE k = 1",
   });
   expectSameAnswers({
      "SELECT k, c || '|' AS a, v || '|' AS b, length(c) AS l, octet_length(c) AS o, c = 'ab' AS e, concat(c, '|') AS f FROM lengths ORDER BY k",
   });
   servers->expectSameChanges({"DROP TABLE lengths"});
}

TEST_F(StringFunctionQueries, CastsIntoStringsGiveTheValuesText) {
   expectSameAnswers({
      "SELECT k, i::text AS a, g::text AS b, r::text AS c, d::text AS e, b::text AS f, dt::text AS h FROM m",
      "SELECT k, i::varchar(2) AS a, g::char(4) AS b, r::varchar(3) AS c, CAST(b AS char(2)) AS f FROM m",
      "SELECT k, 'x' || i AS a, r || '' AS b, length(g::text) AS c, dt::text LIKE '2%' AS e FROM m",
      "SELECT k FROM m WHERE i::text = '42' OR d::text LIKE '%e%'",
      "SELECT i::text AS a, count(*) AS c FROM m GROUP BY i::text",
      // Strings made of integers.
      "SELECT k, chr(i + 65) AS a, space(k) || '|' AS b, to_hex(i) AS c, to_hex(g) AS d FROM m",
   });
}

}
}
