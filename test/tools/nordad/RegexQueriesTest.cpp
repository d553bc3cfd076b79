// Regular expressions on nordad against PostgreSQL 15: the ~ operators, SIMILAR TO, SUBSTRING by a pattern and the
// regexp_ functions, over table columns (values, patterns and flags holding NULLs, empty strings, multi-byte text,
// newlines and padded character(n) values), over many rows whose patterns change from row to row, over the
// parameters of prepared statements and over constants. Each query must answer as PostgreSQL does: the same rows,
// or an error of the same SQL state.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE r (k integer, v text, c char(6), p text, f text, x text)",
   "INSERT INTO r VALUES (1, 'Hello World', 'ab', 'o', 'g', 'X'), (2, '', '', '', '', ''), (3, NULL, NULL, NULL, NULL, NULL), "
   "(4, 'héllo wörld', 'é', '[[:alpha:]]+', 'i', '<\\&>'), (5, 'abcABCabc', 'abc', 'b(c)', 'gi', '\\1\\1'), "
   "(6, E'line1\\nline2', 'x', '^line2$', 'n', '-'), (7, 'a1b22c333', 'a1', '[0-9]+', 'g', '#'), "
   "(8, 'ÄÖÜ äöü', 'ß', 'ä', 'ig', '\\\\')",
   // Many rows whose pattern, flags and escape change from row to row, so that each worker of a parallel scan
   // meets many patterns in turn and must never answer one row with the pattern of another.
   "CREATE TABLE rows_of_patterns (k integer, v text, p text, f text, e text)",
   "INSERT INTO rows_of_patterns SELECT i, 'row' || i || 'é' || (i % 7), CASE i % 5 WHEN 0 THEN 'w[0-9]+' WHEN 1 THEN '^r.*1' "
   "WHEN 2 THEN 'É[3-5]$' WHEN 3 THEN NULL ELSE '(o)(w)' END, CASE i % 4 WHEN 0 THEN 'g' WHEN 1 THEN 'i' WHEN 2 THEN 'gi' END, "
   "CASE i % 3 WHEN 0 THEN '#' WHEN 1 THEN '' END FROM generate_series(1, 100000) AS i",
};

class RegexQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema); }
   static void TearDownTestSuite() { servers.reset(); }
   static void expectSameAnswers(const std::vector<std::string>& queries) { servers->expectSameAnswers(queries); }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> RegexQueries::servers;

TEST_F(RegexQueries, MatchOperatorsFindThePatternAnywhere) {
   expectSameAnswers({
      "SELECT k, v ~ 'o' AS a, v ~* 'WOR' AS b, v !~ 'l+' AS c, v !~* 'H' AS d, v ~ p AS e, v ~* p AS g, v !~ p AS h FROM r",
      "SELECT k FROM r WHERE v ~ '^[a-z]'",
      "SELECT k FROM r WHERE v ~* p AND v !~ '^$'",
      // character(n) values are matched with their padding, as LIKE matches them.
      "SELECT k, c ~ 'b  ' AS a, c ~ '^ab$' AS b, c ~* 'ABC   $' AS c2 FROM r",
      "SELECT 'abc' ~ 'b' AS a, 'abc' ~* 'B' AS b, 'abc' !~ 'b' AS c, 'abc' !~* 'X' AS d, NULL::text ~ 'a' AS e, 'a' ~ NULL AS g",
      "SELECT 'ab'::char(4) ~ 'b  $' AS a, 'é'::char(3) ~ '^é  $' AS b",
   });
}

// What a construct means is PostgreSQL's: classes, escapes, constraints, bounds, back references, lookaround,
// embedded options and the directors.
TEST_F(RegexQueries, PatternSyntaxMeansWhatPostgresqlMeans) {
   expectSameAnswers({
      "SELECT 'a$b' ~ '[[:punct:]]' AS a, 'x' ~ '[[:punct:]]' AS b, 'x+' ~ '[[:punct:]]' AS c, 'Ab1' ~ '^[[:upper:]][[:lower:]][[:digit:]]$' AS d, "
      "' \t' ~ '^[[:space:]]+$' AS e, 'é' ~ '^[[:alpha:]]$' AS g, '_x9' ~ '^\\w+$' AS h, 'a b' ~ '\\s' AS i, '٣' ~ '\\d' AS j",
      // The classes are the C library's: other scripts' digits are letters, the no-break spaces punctuation and
      // no space (as for \\s), next line no space, blank only the space and the tab.
      "SELECT c, chr(c) ~ '[[:alpha:]]' AS a, chr(c) ~ '[[:alnum:]]' AS n, chr(c) ~ '[[:digit:]]' AS d, chr(c) ~ '[[:space:]]' AS s, "
      "chr(c) ~ '\\s' AS e, chr(c) ~ '[\\s]' AS f, chr(c) ~ '\\S' AS g, chr(c) ~ '[^\\s[:digit:]]' AS h, chr(c) ~ '[[:blank:]]' AS b, "
      "chr(c) ~ '[[:punct:]]' AS p, chr(c) ~ '[[:graph:]]' AS r, chr(c) ~ '[[:print:]]' AS t, chr(c) ~ '^[^[:alpha:]]$' AS na, "
      "regexp_replace('a' || chr(c) || 'b', '\\s+', '_') AS j FROM (VALUES (9), (11), (32), (48), (65), (133), (160), (1632), (1776), "
      "(2406), (5760), (8192), (8199), (8200), (8232), (8239), (8287), (12288), (12289), (65296)) q(c) ORDER BY c",
      // Titlecase letters are upper case; those with an upper-case form (ǅ, not ᾈ) are lower case as well.
      "SELECT k, t ~ '[[:upper:]]' AS u, t ~ '[[:lower:]]' AS l, t ~ '^[^[:upper:]]$' AS nu, t ~ '^[^[:lower:]]$' AS nl, "
      "regexp_replace(t || 'x', '[[:upper:][:digit:]]', '-', 'g') AS r FROM (VALUES (1, 'ǅ'), (2, 'ǈ'), (3, 'ǲ'), (4, 'ᾈ'), (5, 'ῼ'), (6, 'Ǆ'), (7, 'ǆ'), (8, 'Ⅻ'), (9, 'ʰ'), (10, 'a')) q(k, t) ORDER BY k",
      "SELECT 'foo bar' ~ '\\mbar\\M' AS a, 'foobar' ~ '\\mbar' AS b, 'foo bar' ~ '\\yfoo\\y' AS c, 'foobar' ~ 'o\\Yb' AS d, "
      "'abc' ~ '\\Aabc\\Z' AS e, E'abc\\n' ~ 'abc$' AS g, E'abc\\n' ~ 'abc\\Z' AS h",
      "SELECT 'aaa' ~ '^a{3}$' AS a, 'aa' ~ '^a{3,}$' AS b, 'aaaa' ~ '^a{2,3}$' AS c, 'a{' ~ 'a{' AS d, 'a{x' ~ '^a{x$' AS e, 'a}' ~ 'a}' AS g, "
      "'a]' ~ 'a]' AS h",
      "SELECT 'abab' ~ '^(ab)\\1$' AS a, 'abac' ~ '^(ab)\\1$' AS b, 'foobar' ~ 'foo(?=bar)' AS c, 'foobaz' ~ 'foo(?!bar)' AS d, "
      "'xbar' ~ '(?<=x)bar' AS e, 'ybar' ~ '(?<!x)bar' AS g, 'ab' ~ 'a(?:b)' AS h, 'ab' ~ 'a(?#note)b' AS i",
      "SELECT 'ABC' ~ '(?i)abc' AS a, 'a.c' ~ '***=.' AS b, 'abc' ~ '***=.' AS c, 'abc' ~ '***:b' AS d, 'a b' ~ '(?x) a \\  b # note' AS e, "
      "'a+b' ~ '(?q)+' AS g",
      "SELECT E'a\\nb' ~ 'a.b' AS a, E'a\\nb' ~ '^b' AS b, E'a\\nb' ~ 'a[^x]b' AS c, E'x\\ny' ~ 'x$' AS d",
      "SELECT 'a-c' ~ '^a[a-]c$' AS a, 'b' ~ '^[^a]$' AS b, ']' ~ '[]a]' AS c, '\\' ~ '[\\\\]' AS d, 'x' ~ '[\\x78]' AS e, "
      "'é' ~ '[à-ë]' AS g, 'a' ~ '[[.a.]]' AS h, 'a' ~ '[[=a=]]' AS i",
      // A collating element or equivalence class of a character written in several bytes.
      "SELECT 'ä' ~ '[[=ä=]]' AS a, 'ä' ~ '[[.ä.]]' AS b, 'Ã' ~ '[[=ä=]]' AS c, 'Ä' ~* '[[=ä=]]' AS d, 'ê' ~ '[[.é.]-ë]' AS e, "
      "'€' ~ '^[[.€.]]$' AS g",
      // Octal character entries beside back references: a leading zero, or more digits than groups closed before.
      "SELECT 'A1' ~ '^\\1011$' AS a, 'a' || chr(9) ~ '(a)\\11' AS b, 'aa' ~ '(a)\\11' AS c, 'abcdefghijj' ~ '(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10' AS d, "
      "'A' ~ '[\\101]' AS e, chr(1) || '8' ~ '^\\18$' AS g, 'a' ~ '\\0' AS h, 'a8' ~ 'a\\08' AS i, 'a' ~ '\\u0000' AS j, "
      "'a' ~ '\\x110000' AS l, 'a' ~ 'a\\U00110000*' AS m, 'a' ~ '[a\\x110000]' AS n",
      // Collating elements by the POSIX names of the ASCII characters.
      "SELECT ' ' ~ '[[.space.]]' AS a, 'a' ~ '[[.space.]]' AS b, '-' ~ '[[.hyphen.]]' AS c, '~' ~ '[[=tilde=]]' AS d, "
      "'5' ~ '[[.zero.]-[.nine.]]' AS e, 'b' ~ '[[.zero.]-[.nine.]]' AS g, '{' ~ '[[.left-brace.]]' AS h, 'é' ~ '[[.NUL.]-[.DEL.]]' AS i",
      "SELECT 'foo bar' ~ '[[:<:]]bar[[:>:]]' AS a, 'foobar' ~ '[[:<:]]bar' AS b, 'foobar' ~ 'foo[[:>:]]' AS c, 'a-c' ~ '^[a-c-]+$' AS d, "
      "'-' ~ '[%--]' AS e, '5' ~ '[\\\\d-z]' AS g",
      "SELECT '5' ~ '^[\\D]$' AS a, 'x' ~ '^[\\D]$' AS b, '5' ~ '^[^\\D]$' AS c, ' ' ~ '^[\\S]$' AS d, 'x' ~ '^[\\S]$' AS e, "
      "' ' ~ '^[a\\W]$' AS g, '_' ~ '^[a\\W]$' AS h, 'a' ~ '^[a\\W]$' AS i",
      // Parentheses inside a lookaround constraint capture nothing and take no group number.
      "SELECT regexp_match('ab', 'a(?=(b))') AS a, regexp_match('ab', '(?<=(a))b') AS b, regexp_replace('ab', '(?=(a))a', '[\\1]') AS c, "
      "regexp_match('abc', '(?=(a))(a)(b)') AS d, 'aa' ~ '(?=(a))(a)\\1' AS e, substring('ab' from '(?=(a))a') AS g",
      "SELECT '' ~ '' AS a, 'abc' ~ '' AS b, '' ~ 'a*' AS c, '' ~ '.' AS d, 'héllo' ~ '^h.llo$' AS e, 'ÄBC' ~* 'äbc' AS g",
   });
}

// Without case, a character of the pattern matches its upper and lower case forms, one character of the text
// each: the sharp s is no "SS" and a final sigma matches only itself and the capital, in literal runs, escapes,
// brackets, ranges, classes, back references, the literal director and the flag forms alike.
TEST_F(RegexQueries, CaseInsensitiveMatchingComparesOneCharacterWithOne) {
   expectSameAnswers({
      "SELECT 'σ' ~* 'ς' AS a, 'ς' ~* 'σ' AS b, 'Σ' ~* 'ς' AS c, 'ς' ~* 'Σ' AS d, 'µ' ~* 'μ' AS e, 'Μ' ~* 'µ' AS g, 'ǆ' ~* 'ǅ' AS h, "
      "'ǅ' ~* 'ǆ' AS i, 'S' ~* 'ſ' AS j, 'ſ' ~* 's' AS l",
      // A title case letter stands for its upper and lower case forms only, also against itself.
      "SELECT 'ǅ' ~* 'ǅ' AS a, 'ǅ' ~* 'ǅ+' AS b, 'Ǆ' ~* 'ǅ' AS c, 'ǅ' ~* '[ǅ-ǅ]' AS d, 'ǅ' ~* '[ǅǆ]' AS e, 'ϴ' ~* 'θ' AS g, "
      "'θ' ~* 'ϴ' AS h, 'ϑ' ~* 'ϑ' AS i, 'ǅ' ~ 'ǅ' AS j",
      "SELECT 'ǅ' ~* '[ǆ]' AS a, 'ς' ~* '[σ]' AS b, 'a' ~* '[A-C]' AS c, 'É' ~* '[à-ë]' AS d, 'ß' ~* '[ẞ]' AS e, 'X' ~* '[^x]' AS g, "
      "'abAB' ~* '^(ab)\\1$' AS h, 'q' ~* '[[:upper:]]' AS i, 'Q' ~* '^[[:lower:]]$' AS j, 'k' ~* '[^[:upper:]]' AS l, 'Ab-' ~* '^[a-][B-]+$' AS m",
      "SELECT 'straße' ~* 'STRASSE' AS a, 'STRASSE' ~* 'straße' AS b, 'straße' ~* 'STRAßE' AS c, 'ss' ~* 'ß' AS d, 'ß' ~* 'ss' AS e, "
      "'ÄÖÜ' ~* 'äöü' AS g, 'straße' !~* 'STRASSE' AS h, 'xSSy' ~* '***=ß' AS i, 'ss' ~* '\\u00df' AS j, 'Ab' ~* '\\u0061B' AS l",
      "SELECT regexp_like('STRASSE', 'straße', 'i') AS a, regexp_replace('Straße', 'SS', 'x', 'i') AS b, "
      "regexp_count('strasse STRAßE', 'ß', 1, 'i') AS c, 'STRASSE' ~ '(?i)straße' AS d, regexp_like('ß', '^s+$', 'i') AS e",
      "SELECT k, v ~* 'ÄÖÜ ÄÖÜ' AS a, c ~* 'SS' AS b, c ~* 'S' AS c2, v ~* x AS d FROM r ORDER BY k",
   });
}

TEST_F(RegexQueries, InvalidPatternsAndFlagsRaiseErrors) {
   expectSameAnswers({
      "SELECT 'abc' ~ '('",
      "SELECT 'abc' ~ 'a)'",
      "SELECT 'abc' ~ '[a'",
      "SELECT 'abc' ~ 'a**'",
      "SELECT 'abc' ~ 'a*+'",
      "SELECT 'abc' ~ '*a'",
      "SELECT 'abc' ~ 'a{2,1}'",
      "SELECT 'abc' ~ 'a{1'",
      "SELECT 'abc' ~ '\\q'",
      "SELECT 'abc' ~ 'a\\'",
      "SELECT 'abc' ~ '[[:foo:]]'",
      "SELECT 'abc' ~ '[z-a]'",
      "SELECT 'abc' ~ '[a-c-e]'",
      "SELECT 'abc' ~ '[[:alpha:]-z]'",
      "SELECT 'abc' ~ '[[:<:]]*'",
      "SELECT 'abc' ~ '[\\d-z]'",
      "SELECT 'abc' ~ '[\\D-z]'",
      "SELECT 'abab' ~ '(?=(ab))\\1'",
      "SELECT 'abc' ~ '[[.ab.]]'",
      "SELECT 'abc' ~ '\\89'",
      "SELECT 'aa' ~ '(a\\1)'",
      "SELECT 'abc' ~ '\\1'",
      "SELECT 'abc' ~ '[[.Space.]]'",
      "SELECT 'abc' ~ '(?z)a'",
      "SELECT 'abc' ~ 'a(?i)b'",
      "SELECT 'abc' ~ '(a)\\2'",
      "SELECT regexp_replace('abc', 'b', 'x', 'z')",
      "SELECT regexp_like('abc', 'b', 'g')",
      "SELECT regexp_count('abc', 'b', 0)",
      "SELECT regexp_instr('abc', 'b', 1, 0)",
      "SELECT regexp_instr('abc', 'b', 1, 1, 2)",
      "SELECT regexp_substr('abc', 'b', 1, 1, '', -1)",
      "SELECT regexp_replace('abc', 'b', 'x', 1, -1)",
      // Raised for the rows that reach them only.
      "SELECT k, v ~ p AS a FROM r",
      "SELECT k, v ~ '(' AS a FROM r WHERE k = 3",
      "SELECT regexp_replace(v, 'o', 'x', f) FROM r",
   });
}

TEST_F(RegexQueries, SimilarToMatchesTheWholeValue) {
   expectSameAnswers({
      "SELECT k, v SIMILAR TO '%o%' AS a, v SIMILAR TO 'H_llo%' AS b, v NOT SIMILAR TO '(a|h)%' AS c, v SIMILAR TO '[a-z]+[0-9]*%' AS d, "
      "v SIMILAR TO p AS e FROM r",
      "SELECT k FROM r WHERE v SIMILAR TO '%(b|l)+%' AND v NOT SIMILAR TO '%W%'",
      "SELECT 'abc' SIMILAR TO 'abc' AS a, 'abc' SIMILAR TO 'b' AS b, 'abc' SIMILAR TO '%b%' AS c, 'a.c' SIMILAR TO 'a.c' AS d, "
      "'abc' SIMILAR TO 'a.c' AS e, 'a^$' SIMILAR TO 'a^$' AS g, 'aaa' SIMILAR TO 'a{2,}' AS h, 'ab' SIMILAR TO 'a|b' AS i",
      "SELECT '50%' SIMILAR TO '50#%' ESCAPE '#' AS a, '50x' SIMILAR TO '50#%' ESCAPE '#' AS b, 'a_b' SIMILAR TO 'a\\_b' AS c, "
      "'a\\b' SIMILAR TO 'a\\b' ESCAPE '#' AS d, 'a%' SIMILAR TO 'a%' ESCAPE '' AS e, 'ab' SIMILAR TO 'ab' ESCAPE NULL AS g",
      "SELECT k, c SIMILAR TO 'ab  ' AS a, c SIMILAR TO 'ab' AS b FROM r",
      "SELECT 'a' SIMILAR TO 'a' ESCAPE 'xy'",
   });
}

// An escape character that ends a SIMILAR pattern escapes nothing and is dropped, also when it is '%' or '_'. Constant
// patterns are translated while the query compiles, column patterns per row; machine code is asked too.
const std::vector<std::string> escapeAtPatternEnd = {
   "SELECT 'ab' SIMILAR TO 'ab\\' AS a, 'ab\\' SIMILAR TO 'ab\\' AS b, 'abc' SIMILAR TO 'ab\\' AS c, 'ab' NOT SIMILAR TO 'ab\\' AS d, "
   "'ab' SIMILAR TO 'ab#' ESCAPE '#' AS e, 'abc' SIMILAR TO 'a%' ESCAPE '%' AS g, 'a%' SIMILAR TO 'a%%' ESCAPE '%' AS h, "
   "'' SIMILAR TO '\\' AS i, 'a' SIMILAR TO 'a_' ESCAPE '_' AS j",
   "SELECT k, v SIMILAR TO ('%' || p || '%\\') AS a, v SIMILAR TO (p || '#') ESCAPE '#' AS b, v NOT SIMILAR TO (v || '\\') AS c FROM r",
   "SELECT substring('foobar' similar 'foo%\\' escape '\\') AS a, substring('foobar' similar '#\"foo#\"%#' escape '#') AS b, "
   "substring('foobar' similar 'fo#' escape '#') AS c",
};

TEST_F(RegexQueries, SimilarToDropsAnEscapeAtThePatternEnd) { expectSameAnswers(escapeAtPatternEnd); }

// The escape of a SIMILAR pattern is one character, also one that takes several bytes; two characters are refused.
const std::vector<std::string> escapesOfSeveralBytes = {
   "SELECT 'a%b' SIMILAR TO 'aé%b' ESCAPE 'é' AS a, 'axb' SIMILAR TO 'aé%b' ESCAPE 'é' AS b, 'aéb' SIMILAR TO 'aééb' ESCAPE 'é' AS c, "
   "'ab' SIMILAR TO 'a' ESCAPE 'é' AS d, 'a_' SIMILAR TO 'a日_' ESCAPE '日' AS e, 'a日' SIMILAR TO 'a日日' ESCAPE '日' AS g",
   "SELECT substring('x日yz' similar '%é\"日_é\"%' escape 'é') AS a, substring('foobar' similar '%ü\"o_bü\"%' escape 'ü') AS b",
   "SELECT k, v SIMILAR TO (p || '%') ESCAPE 'é' AS a, v SIMILAR TO ('%é' || '_%') ESCAPE 'é' AS b FROM r",
   "SELECT 'a' SIMILAR TO 'a' ESCAPE 'éx'",
};

TEST_F(RegexQueries, SimilarToTakesAnEscapeOfSeveralBytes) { expectSameAnswers(escapesOfSeveralBytes); }

// A pattern that matches nothing makes a NULL, also of values that cannot be NULL: COALESCE replaces it, functions
// and comparisons of it are NULL, and the NULLs fall in one group, one partition, one sort key and one distinct value.
const std::vector<std::string> unmatchedPatterns = {
   "SELECT v, coalesce(substring(v from 'x+'), 'none') AS a, coalesce(substring(v similar 'x#\"y#\"' escape '#'), 'none') AS b, "
   "coalesce(regexp_substr(v, 'q'), 'none') AS c, coalesce(substring(v from p), 'none') AS d FROM (VALUES ('abc', 'b(c)'), ('xxb,c', 'z')) t(v, p) ORDER BY v",
   "SELECT v, substring(v from 'x+') IS NULL AS a, length(substring(v from 'x+')) AS b, substring(v from 'x+') = 'xx' AS c, "
   "regexp_substr(v, 'x') || '!' AS d, count(*) OVER (PARTITION BY substring(v from 'x+')) AS e FROM (VALUES ('abc'), ('xxb,c'), ('qq')) t(v) ORDER BY v",
   "SELECT substring(v from 'x+') AS s, count(*) AS n FROM (VALUES ('abc'), ('xxb,c'), ('qq')) t(v) GROUP BY 1 ORDER BY 1",
   "SELECT k, coalesce(substring(v from 'W(o)'), '-') AS a, coalesce(regexp_substr(v, 'o', 1, 3), '-') AS b FROM r ORDER BY k",
   "SELECT substring(coalesce(v, '') from 'l+') AS a, count(*) FROM r GROUP BY 1 ORDER BY 1",
   "SELECT regexp_substr(coalesce(v, ''), '[0-9]+') AS a, count(*) FROM r GROUP BY 1 ORDER BY 1",
   "SELECT substring(coalesce(v, '') similar '%#\"[0-9]+#\"%' escape '#') AS a, count(*) FROM r GROUP BY 1 ORDER BY 1",
   "SELECT substring('' similar 'b%' escape '#') AS a, count(*) FROM r GROUP BY 1",
   "SELECT DISTINCT substring('abc' from 'x') AS a FROM r",
   "SELECT k, substring(coalesce(v, '') from 'o.') AS a FROM r ORDER BY 2 NULLS FIRST, 1",
   "SELECT substring(coalesce(v, '') from 'W.') AS a FROM r UNION SELECT NULL ORDER BY 1",
};

TEST_F(RegexQueries, APatternThatMatchesNothingMakesANull) { expectSameAnswers(unmatchedPatterns); }

// Of the matches that start at the leftmost position PostgreSQL takes the longest, or the shortest where the
// pattern's first piece with a preference is non-greedy; alternatives prefer the longest, as does a pattern of
// pieces without preference. A group or a piece quantified by {m} has the preference of what it holds, lookarounds
// have none. The matches that repeat with "g" follow one from the other; patterns that the run time cannot read
// with RE2 (with lookarounds or classes by name) prefer too.
const std::vector<std::string> preferredMatchLengths = {
   "SELECT regexp_replace('abab', '(a|ab)', 'X') AS a, regexp_replace('abab', '(a|ab)', 'X', 'g') AS b, "
   "regexp_replace('foobar', 'o|oo', 'X', 'g') AS c, regexp_replace('aabb', 'ab|a+?', '[\\&]') AS d",
   "SELECT substring('abcd' from '(a|ab)') AS a, substring('xyz' from 'x(y|yz)') AS b, substring('héllo' from 'h(é|él)') AS c, "
   "regexp_match('xabcy', 'a(b|bc)') AS d, regexp_match('aaa', '(a*?)(a*)') AS e, regexp_match('abbb', '(ab*?)(b*)') AS g",
   "SELECT regexp_replace('abcc', '(a|ab)c*?', '[\\&]') AS a, regexp_replace('abcc', 'x*?a(b|bc)c*', '[\\&]') AS b, "
   "regexp_replace('abcc', 'a(?:b|bc)c*?', '[\\&]') AS c, regexp_replace('abcc', 'a(bc*?)c*', '[\\&]') AS d, "
   "regexp_replace('aaa', '(a*?){2}(a*)', '[\\&]') AS e, regexp_replace('aabb', 'a{2}b*?', '[\\&]') AS g, "
   "regexp_replace('aabb', '(a+?){1}b*', '[\\&]') AS h, regexp_replace('xaabb', '[a-z]a+?b*', '[\\&]') AS i",
   "SELECT regexp_replace('aab', 'a*(ab)?', '[\\&]') AS a, regexp_replace('xyxyxy', '(xy|x)*?y', '<\\&>') AS c, "
   "regexp_replace('AB', '(a|ab)', 'X', 'i') AS d",
   "SELECT regexp_matches('aaaa', 'a|aa', 'g') AS a",
   "SELECT regexp_matches('aaa', 'a*?', 'g') AS a",
   "SELECT regexp_split_to_table('aXbXXc', 'X|XX') AS a",
   "SELECT regexp_count('abab', 'a|ab') AS a, regexp_instr('xabab', 'ab|a', 1, 1, 1) AS b, regexp_substr('xaab', 'a|aa') AS c, "
   "regexp_split_to_array('aXbXXc', 'X|XX') AS d",
   "SELECT regexp_replace('foo bar', '\\m(b|ba)', 'X') AS a, regexp_replace('abcabc', '(?=b)|b', 'X', 'g') AS b, "
   "regexp_replace('a1 a12', '[[:alpha:]](1|12)', 'X', 'g') AS c",
   "SELECT regexp_replace('abc', 'b*', 'X', 'g') AS a, regexp_replace('abcb', 'x*', '-', 'g') AS b, "
   "regexp_replace(repeat('ab', 2000), '(a|ab)', 'X', 'g') = repeat('X', 2000) AS c, "
   "length(regexp_replace(repeat('a', 3000) || 'b', 'a.*?b', 'X')) AS d",
   "SELECT k, regexp_replace(v, '(l|ll|ö)', '[\\1]', 'g') AS a, substring(v from '(o|o.)') AS b, regexp_count(v, 'l|ll') AS c FROM r",
};
TEST_F(RegexQueries, TheLongestOrShortestMatchFromTheLeftmostStart) { expectSameAnswers(preferredMatchLengths); }

const std::vector<std::string> patternsFromRowToRow = {
   "SELECT count(*) AS n, sum(k) AS s FROM rows_of_patterns WHERE v ~ p",
   "SELECT count(*) AS n, sum(k) AS s FROM rows_of_patterns WHERE v ~* p AND NOT v ~ p",
   "SELECT count(*) AS n, sum(length(regexp_replace(v, p, '<\\&>', f))) AS l FROM rows_of_patterns",
   "SELECT count(regexp_match(v, p)) AS n, sum(length(array_to_string(regexp_match(v, p, replace(f, 'g', '')), ','))) AS l "
   "FROM rows_of_patterns",
   "SELECT count(substring(v from p)) AS n, sum(length(substring(v from p))) AS l FROM rows_of_patterns",
   "SELECT count(*) AS n FROM rows_of_patterns WHERE v SIMILAR TO '%' || coalesce(p, '') || '%'",
   "SELECT count(*) AS n, sum(k) AS s FROM rows_of_patterns WHERE v LIKE '%' || (k % 10) || e || '%%' ESCAPE e",
   "SELECT count(*) AS n FROM rows_of_patterns WHERE v ILIKE '%W' || (k % 10) || '%'",
   "SELECT p, f, count(*) AS n, count(regexp_replace(v, p, '-', f)) AS r FROM rows_of_patterns GROUP BY p, f ORDER BY p, f",
   "SELECT k, regexp_matches(v, '[0-9]', 'g') AS m FROM rows_of_patterns WHERE k < 4 ORDER BY k, m",
};
TEST_F(RegexQueries, PatternsAndFlagsThatChangeFromRowToRow) { expectSameAnswers(patternsFromRowToRow); }

// A pattern, a replacement or flags given as parameters of a prepared statement: each execution takes its own
// values, a NULL one gives NULL and an invalid pattern raises what a constant one raises.
const std::vector<std::string> patternParameters = {
   "PREPARE patternmatch(text, text) AS SELECT k, v ~ $1 AS a, regexp_replace(v, $1, $2, 'g') AS b, v LIKE $1 || '%' AS c, "
   "v SIMILAR TO $1 AS d, substring(v from $1) AS e, regexp_match(v, $1) AS g FROM r ORDER BY k",
   "PREPARE patternflags(text, text) AS SELECT regexp_replace('aXbxc', 'x', '-', $1) AS a, regexp_match('aXbxc', $2, 'i') AS b, "
   "'aXbxc' ~* $2 AS c, split_part('a,b,c', $2, 2) AS d, position($2 in 'abc') AS e",
};
const std::vector<std::string> patternExecutions = {
   "EXECUTE patternmatch('l', 'L')", "EXECUTE patternmatch('(o)(.)', '\\2\\1')", "EXECUTE patternmatch('l', NULL)",
   "EXECUTE patternmatch(NULL, 'x')", "EXECUTE patternmatch('', 'x')", "EXECUTE patternmatch('(', 'x')",
   "EXECUTE patternmatch('l', 'L')", "EXECUTE patternflags('gi', 'x')", "EXECUTE patternflags('', 'b')",
   "EXECUTE patternflags(NULL, NULL)", "EXECUTE patternflags('gz', 'x')", "EXECUTE patternflags('g', '[z-a]')",
};
TEST_F(RegexQueries, PatternsTakeTheParametersOfEachExecution) {
   ASSERT_EQ(servers->failure(), "");
   for (const std::string& statement : patternParameters)
      servers->runOnBoth(statement);
   expectSameAnswers(patternExecutions);
}

class MachineCodeRegexQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema, std::vector<std::string>{"--initial-compilation-mode=o"}); }
   static void TearDownTestSuite() { servers.reset(); }

   inline static std::unique_ptr<DifferentialServers> servers;
};

TEST_F(MachineCodeRegexQueries, SimilarToDropsAnEscapeAtThePatternEnd) { servers->expectSameAnswers(escapeAtPatternEnd); }

TEST_F(MachineCodeRegexQueries, SimilarToTakesAnEscapeOfSeveralBytes) { servers->expectSameAnswers(escapesOfSeveralBytes); }

TEST_F(MachineCodeRegexQueries, APatternThatMatchesNothingMakesANull) { servers->expectSameAnswers(unmatchedPatterns); }

TEST_F(MachineCodeRegexQueries, TheLongestOrShortestMatchFromTheLeftmostStart) { servers->expectSameAnswers(preferredMatchLengths); }

TEST_F(MachineCodeRegexQueries, PatternsAndFlagsThatChangeFromRowToRow) { servers->expectSameAnswers(patternsFromRowToRow); }

TEST_F(RegexQueries, SubstringTakesTheMatchedPart) {
   expectSameAnswers({
      "SELECT k, substring(v from 'o.') AS a, substring(v from '(l+)') AS b, substring(v from p) AS c, substring(v from '(x)|l') AS d FROM r",
      "SELECT substring('foobar' from 'o(.)') AS a, substring('foobar' from 'x') AS b, substring('héllo' from 'é(.)') AS c, "
      "substring('abc' from '') AS d",
      "SELECT substring('foobar' similar '%#\"o_b#\"%' escape '#') AS a, substring('foobar' from '%#\"o_b#\"%' for '#') AS b, "
      "substring('abc' similar 'a%' escape '#') AS c, substring('abc' similar 'b%' escape '#') AS d",
      "SELECT k, substring(v similar '%#\"[0-9]+#\"%' escape '#') AS a FROM r",
      "SELECT substring('abc' similar 'a#\"b#\"c#\"' escape '#')",
   });
}

TEST_F(RegexQueries, RegexpReplaceReplacesTheChosenMatches) {
   expectSameAnswers({
      "SELECT k, regexp_replace(v, 'o', '0') AS a, regexp_replace(v, 'l', 'L', 'g') AS b, regexp_replace(v, p, x) AS c, "
      "regexp_replace(v, p, x, f) AS d FROM r WHERE k <> 6",
      "SELECT k, regexp_replace(v, '[[:alpha:]]', '*', 2) AS a, regexp_replace(v, '[a-z]', '_', 1, 2) AS b, "
      "regexp_replace(v, '[a-z]', '_', 2, 0, 'i') AS c FROM r",
      "SELECT regexp_replace('abcabc', '(b)(c)', '[\\2\\1\\&\\\\]', 'g') AS a, regexp_replace('abc', 'b', '\\3') AS b, "
      "regexp_replace('abc', 'x*', '-', 'g') AS c, regexp_replace('aAa', 'a', 'b', 'gi') AS d, regexp_replace('aAa', 'a', 'b') AS e, "
      "regexp_replace('héllo', 'é|l', 'E', 'g') AS g, regexp_replace('abc', '', 'X') AS h, regexp_replace('', 'x*', 'y') AS i",
      "SELECT regexp_replace(E'a\\nb\\nc', '^', '> ', 'gn') AS a, regexp_replace(E'a\\nb', '.$', '!', 'g') AS b, "
      "regexp_replace('ababab', 'b', 'x', 2, 2, 'g') AS c, regexp_replace('aaa', 'a', 'b', 5) AS d",
      "SELECT length(regexp_replace(v, '.', 'xy', 'g')) AS n FROM r",
   });
}

TEST_F(RegexQueries, CountPositionAndSubstringFunctionsCountCharacters) {
   expectSameAnswers({
      "SELECT k, regexp_count(v, 'l') AS a, regexp_count(v, p) AS b, regexp_count(v, '[a-z]', 3) AS c, regexp_count(v, 'L', 1, 'i') AS d FROM r",
      "SELECT k, regexp_instr(v, 'o') AS a, regexp_instr(v, 'l', 1, 2) AS b, regexp_instr(v, 'l+', 1, 1, 1) AS c, "
      "regexp_instr(v, '(l)(o)', 1, 1, 0, '', 2) AS d, regexp_instr(v, p) AS e FROM r",
      "SELECT k, regexp_substr(v, 'l+') AS a, regexp_substr(v, '[a-z]+', 2, 2) AS b, regexp_substr(v, '(.)(l)', 1, 1, '', 1) AS c, "
      "regexp_substr(v, 'W', 1, 1, 'i') AS d, regexp_substr(v, p) AS e FROM r",
      "SELECT k, regexp_like(v, 'l') AS a, regexp_like(v, 'HELLO', 'i') AS b, regexp_like(v, p, 'i') AS c, regexp_like(v, '^line2', 'n') AS d FROM r",
      "SELECT regexp_count('abc', 'x*') AS a, regexp_count('aaa', '^a', 2) AS b, regexp_instr('héllo', 'l') AS c, regexp_instr('abc', '(x)|b', 1, 1, 0, '', 1) AS d, "
      "regexp_substr('héllo', 'l.') AS e, regexp_instr('abc', 'b', 9) AS g, regexp_substr('abc', '(b)', 1, 1, '', 2) AS h",
      "SELECT k FROM r WHERE regexp_count(v, '[aeiouäöü]', 1, 'i') > 1",
      // A pattern without groups counts its whole match as subexpression 1, and has no second.
      "SELECT k, regexp_substr(v, 'l+', 1, 1, '', 1) AS a, regexp_instr(v, 'l+', 1, 1, 0, '', 1) AS b, regexp_instr(v, 'l+', 1, 1, 1, '', 1) AS c, "
      "regexp_substr(v, 'l+', 1, 1, '', 2) AS d, regexp_instr(v, 'l+', 1, 1, 0, '', 2) AS e, regexp_substr(v, p, 1, 1, 'i', 1) AS f FROM r",
   });
}

}
}
