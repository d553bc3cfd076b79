// Text functions and pattern matching that answer as PostgreSQL 15 answers them, folded over constants and
// computed over table columns, on the VM and as machine code: LIKE and ILIKE whose escape is one character of two
// to four bytes (with escaped wildcards, escaped escapes, literal backslashes and patterns from columns), the
// regular expression functions with their flags from columns, characters of two to four bytes in the length,
// position, padding, trimming, case and splitting functions, || and concat over operands of other types and
// NULLs, invalid escapes in string constants, and the order and equality of texts around the length that is
// kept inline.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> textSchema = {
   "CREATE TABLE patterns (k integer, t text, p text, e text)",
   "INSERT INTO patterns VALUES (1, 'a%b', 'aé%b', 'é'), (2, 'axb', 'aé%b', 'é'), (3, 'a日b', 'a日日b', '日'), (4, 'a\\b', 'a\\%', '😀'), "
   "(5, 'A_B', 'a😀_b', '😀'), (6, 'x%y', '%é%%', 'é'), (7, NULL, 'a%', 'é'), (8, 'abc', NULL, '日'), (9, 'héllo', 'h_llo', NULL)",
   "CREATE TABLE spans (k integer, s text, d text, n integer, r text, f text)",
   "INSERT INTO spans VALUES (1, 'a,b,,c', ',', 1, 'b', 'g'), (2, 'héllo', 'l', 3, 'L', 'gi'), (3, '日本日本', '本', 0, '本', ''), "
   "(4, '', '', 5, 'x*', 'g'), (5, NULL, 'x', 2, NULL, 'g'), (6, 'x😀y😀z', '😀', NULL, '.', 'g'), (7, 'ab', 'abc', 100, '(a)(b)', ''), "
   "(8, 'straße STRASSE', 'ß', 2, 'ß', 'i')",
   "CREATE TABLE lengths (k integer, t text, c char(14), v varchar(20))",
   "INSERT INTO lengths VALUES (1, 'abcdefghijkl', 'abcdefghijkl', 'abcdefghijkl'), (2, 'abcdefghijkl ', 'abcdefghijkl ', 'abcdefghijkl '), "
   "(3, 'abcdefghijklm', 'abcdefghijklm', 'abcdefghijklm'), (4, 'abcdefghijk', 'abcdefghijk', 'abcdefghijk '), "
   "(5, 'abcdefghijkl  ', 'abcdefghijkl  ', 'abcdefghijkl  '), (6, 'abcdéfghijk', 'abcdéfghijk', 'abcdéfghijk'), "
   "(7, 'abcdefghijkl' || chr(1), 'abcdefghijkl' || chr(1), 'abcdefghijkl' || chr(1)), (8, NULL, NULL, NULL)",
};

// The escape of LIKE is one character, also one of several bytes: it makes the character after it literal, a
// backslash in the pattern is then an ordinary character, and two characters are refused (22025).
const std::vector<std::string> escapesOfSeveralBytes = {
   "SELECT 'aéb' LIKE 'aé#b' ESCAPE 'é', 'a%b' LIKE 'aé%b' ESCAPE 'é', 'axb' LIKE 'aé%b' ESCAPE 'é', 'ab' LIKE 'a😀b' ESCAPE '😀', "
   "'a日b' LIKE 'a日日b' ESCAPE '日', 'a\\b' LIKE 'a\\b' ESCAPE 'é', 'a\\b' LIKE 'a\\%' ESCAPE 'é', 'a%' LIKE 'a\\%' ESCAPE 'é'",
   "SELECT 'A_B' ILIKE 'aé_b' ESCAPE 'é', 'AxB' ILIKE 'aé_b' ESCAPE 'é', 'ÉÉ' ILIKE 'éé' ESCAPE 'é', 'x%Y%' ILIKE '%😀%%😀%' ESCAPE '😀', "
   "'a_' NOT LIKE 'a日_' ESCAPE '日', 'ab' NOT ILIKE 'A日_' ESCAPE '日'",
   "SELECT k, t LIKE p ESCAPE e, t ILIKE p ESCAPE e, t NOT LIKE p ESCAPE e, t LIKE 'a' || e || '%b' ESCAPE e FROM patterns ORDER BY k",
   "SELECT k FROM patterns WHERE t LIKE p ESCAPE e ORDER BY k",
   "SELECT 'a' LIKE 'a' ESCAPE 'éx'",
   "SELECT 'a' ILIKE 'a' ESCAPE '日本'",
   "SELECT k, t LIKE p ESCAPE e || e FROM patterns WHERE k = 1",
};

// Regular expressions whose patterns and flags come from columns, over characters of several bytes.
const std::vector<std::string> expressionsFromColumns = {
   "SELECT k, s ~ r, s ~* r, s !~ r, regexp_replace(s, r, '<\\&>', f), regexp_count(s, r), regexp_like(s, r, replace(f, 'g', '')) "
   "FROM spans ORDER BY k",
   "SELECT k, regexp_match(s, r, replace(f, 'g', '')), regexp_split_to_array(s, r, replace(f, 'g', '')), regexp_instr(s, r), "
   "regexp_substr(s, r) FROM spans ORDER BY k",
   "SELECT k, regexp_matches(s, r, f) FROM spans ORDER BY k, 2",
   "SELECT regexp_replace('abcabc', '(a)(b)', '\\2\\1', 'g'), regexp_replace('aaa', 'a*', 'X', 'g'), regexp_replace('abc', '$', 'X', 'g'), "
   "regexp_replace('héllo wörld', '[[:alpha:]]+', '<\\&>', 'g'), regexp_replace('日本語', '.', '-', 'g'), 'ß' ~ '[[:alpha:]]', '😀' ~ '^.$'",
   "SELECT regexp_split_to_array('a  b', ' *'), regexp_split_to_array('abc', '(?=b)'), regexp_split_to_array(',a,', ','), "
   "regexp_count('abcabc', 'B', 1, 'i'), regexp_instr('abc', 'b', 1, 1, 1), regexp_substr('abc', '(b)(c)', 1, 1, '', 2)",
};

// Characters of two to four bytes count as one in every function that counts characters.
const std::vector<std::string> charactersOfSeveralBytes = {
   "SELECT k, length(s), octet_length(s), substr(s, 2), substr(s, -1, 3), position(d in s), strpos(s, d), left(s, 2), right(s, -2), "
   "lpad(s, 8, 'é😀'), rpad(s, n, d), reverse(s), upper(s), initcap(s) FROM spans ORDER BY k",
   "SELECT k, split_part(s, d, 2), overlay(s placing d from 2 for 1), trim(both d from s), ltrim(s, d), rtrim(s, d), replace(s, d, ''), "
   "replace(s, '', d), repeat(d, n), ascii(s), md5(s), encode(s::bytea, 'hex') FROM spans ORDER BY k",
   "SELECT lpad('x', 5, 'éa'), rpad('x', 6, '😀b'), lpad('héllo', 4), rpad('héllo', 4), btrim('日本日', '日本'), ltrim('😀😀a', '😀'), "
   "trim(both 'é' from 'ééaéé'), reverse('aé😀'), strpos('日本語', '語'), ascii('😀'), chr(128512), chr(1114111)",
   "SELECT upper('ﬃ'), lower('ẞ'), initcap('ǳa'), lower('ΑΣ'), initcap('hello123world abc-def ghi''jkl'), initcap('😀abc'), upper('ß')",
};

// || and concat over operands of other types and NULLs.
const std::vector<std::string> concatenations = {
   "SELECT 'a' || NULL::integer, 'x' || 1.0e10::float8, 'x' || 0.1::float8, 'x' || 1.50::numeric(5,2), 'x' || true, "
   "'x' || date '2020-01-02', 'x' || time '10:00', 'x' || timestamp '2020-01-01 10:00:00.5', 'x' || 'ab'::char(4) || 'b', 'x'::text || ARRAY['a']",
   "SELECT concat('a', NULL, 'b', 1, 2.5, true), concat(NULL) IS NULL, concat_ws(',', 'a', NULL, 'b'), concat_ws(NULL, 'a', 'b'), "
   "concat_ws('', 'a', 'b'), concat_ws(',', 1, NULL, date '2020-01-01'), concat('a'::char(3), 'b'), concat_ws('-', 'a'::char(3), 'b')",
   "SELECT k, s || n || d, n || s, concat(s, n, d), concat_ws(d, s, NULL, n), s || NULL FROM spans ORDER BY k",
};

// Escapes in string constants that name no character or an invalid one.
const std::vector<std::string> invalidCharacters = {
   "SELECT E'\\xc3\\xa9', E'\\u00e9', U&'\\00e9', E'\\U0001F600'",
   "SELECT E'\\xff'",
   "SELECT E'\\xc3'",
   "SELECT 'a' || E'\\xe6\\x97'",
};

// Texts of the length kept inline and one byte more or less, with trailing blanks and characters of several bytes:
// ordered, grouped, joined and compared as PostgreSQL does.
const std::vector<std::string> inlineLengths = {
   "SELECT k FROM lengths ORDER BY t, k",
   "SELECT k FROM lengths ORDER BY c DESC, k",
   "SELECT k FROM lengths ORDER BY v, k",
   "SELECT a.k, b.k FROM lengths a JOIN lengths b ON a.c = b.c AND a.k < b.k ORDER BY 1, 2",
   "SELECT a.k, b.k FROM lengths a JOIN lengths b ON a.c = b.v ORDER BY 1, 2",
   "SELECT a.k, b.k FROM lengths a JOIN lengths b ON a.t < b.t ORDER BY 1, 2",
   "SELECT length(c), octet_length(c), c || '|', max(t), min(v) FROM lengths GROUP BY c ORDER BY c",
   "SELECT k, t LIKE 'abcdefghijkl%', c LIKE '%l', v LIKE '%l ', t LIKE 'abcdefghijk_', t > 'abcdefghijkl', c = 'abcdefghijkl', "
   "v = 'abcdefghijkl '::varchar, c IN ('abcdefghijkl', 'abcdefghijk'), c BETWEEN 'abcdefghijk' AND 'abcdefghijkl' FROM lengths ORDER BY k",
};

struct TextAgreementQueries : SharedDifferentialServers<TextAgreementQueries> {
   static inline const std::vector<std::string> schema = textSchema;
};

struct MachineCodeTextAgreementQueries : SharedDifferentialServers<MachineCodeTextAgreementQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = textSchema;
};

TEST_F(TextAgreementQueries, LikeEscapesOfSeveralBytes) { expectSameAnswers(escapesOfSeveralBytes); }
TEST_F(TextAgreementQueries, ExpressionsAndFlagsFromColumns) { expectSameAnswers(expressionsFromColumns); }
TEST_F(TextAgreementQueries, CharactersOfSeveralBytes) { expectSameAnswers(charactersOfSeveralBytes); }
TEST_F(TextAgreementQueries, ConcatenationOfOtherTypesAndNulls) { expectSameAnswers(concatenations); }
TEST_F(TextAgreementQueries, InvalidCharactersInConstants) { expectSameAnswers(invalidCharacters); }
TEST_F(TextAgreementQueries, TextsAroundTheInlineLength) { expectSameAnswers(inlineLengths); }

TEST_F(MachineCodeTextAgreementQueries, LikeEscapesOfSeveralBytes) { expectSameAnswers(escapesOfSeveralBytes); }
TEST_F(MachineCodeTextAgreementQueries, ExpressionsAndFlagsFromColumns) { expectSameAnswers(expressionsFromColumns); }
TEST_F(MachineCodeTextAgreementQueries, CharactersOfSeveralBytes) { expectSameAnswers(charactersOfSeveralBytes); }
TEST_F(MachineCodeTextAgreementQueries, ConcatenationOfOtherTypesAndNulls) { expectSameAnswers(concatenations); }
TEST_F(MachineCodeTextAgreementQueries, TextsAroundTheInlineLength) { expectSameAnswers(inlineLengths); }

}
}
