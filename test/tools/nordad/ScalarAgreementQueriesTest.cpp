// Scalar functions, casts and operators that answer as PostgreSQL 15 answers them, over constants (folded) and
// table columns (generated code), on the VM and as machine code: the fields date_part takes of a time of day,
// LIKE/ILIKE quantified over array values other than ARRAY[...], quoted literals and NULLs beside an array in ||,
// quoted literals in arithmetic with numbers and dates/times, to_char of numbers with PR and TH or without digits,
// array literals compared with strings of every character type, the type of COALESCE over a varchar and a string,
// the type a result column of no type is described with, dates written after blanks, interval texts of a year with
// an empty month or of days and hours under DAY TO HOUR, IN lists of NULLs alone (with tested values that raise), comparisons
// and strict operators with a NULL constant (whose other operands are not computed), LIKE with "_" or "%" as the
// escape or with the empty escape over long last pieces, constant LIKE prefixes over inline and longer texts, plain
// NUMERIC casts of texts with exponents and of double constants, character(n) values read as bytea, string results
// too long to build, substrings, right() and left() at the smallest count, arrays of bounded strings read from text,
// cast (also from arrays of other strings) or stored, casts to character(1), doubles written with the digits
// extra_float_digits asks for, GREATEST and LEAST over equal values, number patterns that overflow with a sign at
// either end, and buckets of infinite ranges.
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> agreementSchema = {
   "CREATE TABLE vals (k integer, t text, ps text, clock time)",
   "INSERT INTO vals VALUES (1, 'abc', 'a%,%z', '10:20:30.25'), (2, 'héllo', 'h_llo,%L%', '24:00'), (3, NULL, 'a%', NULL), "
   "(4, 'abc', NULL, '00:00'), (5, 'abc', '', '23:59:59.999999'), (6, 'a_c', 'a\\_c,NULL', '12:00')",
   "CREATE TABLE nums (k integer, i integer, s smallint, n numeric(10,3), d double precision, dt date, ts timestamp)",
   "INSERT INTO nums VALUES (1, -7, -32768, -2.500, 2.5, '2020-02-29', '2020-01-31 23:59:59.5'), (2, 2147483646, 32767, 2.675, -0.5, "
   "'2019-12-31', '2021-03-01 00:00'), (3, 0, 0, 0.000, 0, '0044-03-15 BC', '2000-02-29 12:00'), (4, NULL, NULL, NULL, NULL, NULL, NULL)",
   "CREATE TABLE strs (k integer, c char(5), v varchar(10))",
   "INSERT INTO strs VALUES (1, 'ab', 'ab  '), (2, 'x', 'x'), (3, '', ''), (4, NULL, NULL), (5, 'héllo', 'héllo')",
   "CREATE TABLE texts (k integer, d text, i text)",
   "INSERT INTO texts VALUES (1, ' 01-02-03', '1-'), (2, '01-02-03', '-1-'), (3, '  2020-01-13 ', '1- 2'), (4, '  024-03-15', '3 4:05'), "
   "(5, NULL, NULL)",
   "CREATE TABLE exacts (k integer, n numeric(18,16), m numeric(18,2))",
   "INSERT INTO exacts VALUES (1, 2.3333333333333333, 9007199254740993.01), (2, -1.0000000000000002, -9999999999999999.99), "
   "(3, 0.1000000000000001, 0.07), (4, NULL, NULL)",
};

// Constant LIKE prefixes of up to four bytes and longer, agreeing with a text in the first four bytes or not, over texts
// kept inline and longer made ones, as long as the prefix or shorter, with multi-byte characters and NULL.
const std::vector<std::string> likePrefixes = {
   "SELECT k, t LIKE 'a%', t LIKE 'abc%', t LIKE 'abcd%', t LIKE 'abd%', t LIKE 'hé%', t LIKE 'héllo%', t LIKE 'hélla%', "
   "t NOT LIKE 'hél%' FROM vals ORDER BY k",
   "SELECT k, (t || 'defghijklmn') LIKE 'abcdefghij%', (t || 'defghijklmn') LIKE 'abcdefghiX%', (t || 'defghijklmn') LIKE 'abc%', "
   "(t || 'defghijklmn') LIKE 'abd%', (t || 'defghijklmn') NOT LIKE 'héllodefghijklmn%' FROM vals ORDER BY k",
};

// A time of day has the clock's fields and an epoch; the calendar's and the zone's units are refused (0A000), a text
// that names no unit too (22023), also where the unit comes from a column.
const std::vector<std::string> fieldsOfTimes = {
   "SELECT date_part('hour', time '24:00'), date_part('second', time '10:20:30.25'), date_part('ms', time '10:20:30.25'), "
   "date_part('us', time '10:20:30.25'), date_part('min', time '10:20:30.25'), date_part('epoch', time '10:00:01.5')",
   "SELECT k, date_part('hour', clock), date_part('minutes', clock), date_part('seconds', clock), date_part('epoch', clock) FROM vals ORDER BY k",
   "SELECT date_part('day', time '10:00')",
   "SELECT date_part('dow', time '10:00')",
   "SELECT date_part('quarter', time '10:00')",
   "SELECT date_part('timezone', time '10:00')",
   "SELECT date_part('julian', time '10:00')",
   "SELECT date_part('fortnight', time '10:00')",
   "SELECT date_part('month', clock) FROM vals WHERE k = 1",
   "SELECT date_part(CASE WHEN k = 1 THEN 'hour' ELSE 'year' END, clock) FROM vals WHERE k <= 2 ORDER BY k",
   "SELECT date_part(CASE WHEN k = 1 THEN 'hour' ELSE 'second' END, clock) FROM vals WHERE k <= 2 ORDER BY k",
   // date_trunc of a time still truncates the interval since midnight.
   "SELECT date_trunc('hour', time '10:20:30') = interval '10 hours', pg_typeof(date_trunc('minute', clock)) FROM vals WHERE k = 1",
};

// Patterns quantified over a text constant read as text[], a cast array or an array computed per row: NULL
// patterns, NULL arrays and empty arrays as PostgreSQL takes them.
const std::vector<std::string> patternsOverArrayValues = {
   "SELECT 'abc' LIKE ANY ('{a%,b%}'::text[]), 'abc' LIKE ALL ('{a%,b%}'::text[]), 'abc' NOT LIKE ANY ('{a%,b%}'), "
   "'abc' ILIKE ANY ('{A%,b%}'::text[]), 'abc' NOT ILIKE ALL ('{A%,b%}'::varchar[])",
   "SELECT 'abc' LIKE ANY (NULL::text[]), NULL LIKE ANY ('{a}'::text[]), 'abc' LIKE ANY ('{a%,NULL}'::text[]), "
   "'abc' LIKE ALL ('{a%,NULL}'::text[]), 'abc' LIKE ALL ('{x%,NULL}'::text[]), 'abc' LIKE ANY (array[]::text[]), 'abc' LIKE ALL ('{}'::text[])",
   "SELECT k, t LIKE ANY (string_to_array(ps, ',', 'NULL')), t LIKE ALL (string_to_array(ps, ',', 'NULL')), "
   "t NOT LIKE ANY (string_to_array(ps, ',', 'NULL')), t NOT LIKE ALL (string_to_array(ps, ',', 'NULL')), "
   "t ILIKE ANY (string_to_array(ps, ',', 'NULL')), t NOT ILIKE ALL (string_to_array(ps, ',', 'NULL')) FROM vals ORDER BY k",
   "SELECT k, t LIKE ANY ('{a%,%o}'::text[]), t ILIKE ALL ('{%L%,H%}'), 'abc' LIKE ANY (string_to_array(ps, ',')) FROM vals ORDER BY k",
   "SELECT k FROM vals WHERE t LIKE ANY (string_to_array(ps, ',', 'NULL')) ORDER BY k",
};

// A quoted literal beside an array is an array literal of its type (so 'a' is a malformed one, 22P02); a bare NULL
// is a NULL array; a typed string stays an element.
const std::vector<std::string> literalsBesideArrays = {
   "SELECT 'a' || ARRAY['b']",
   "SELECT ARRAY['b'] || 'a'",
   "SELECT '{1}' || ARRAY[2], ARRAY[2] || '{3,4}', ARRAY[2] || '{}', '{a}' || ARRAY['b'], 'x'::text || ARRAY['y'], ARRAY['z'] || 'x'::varchar",
   "SELECT NULL || ARRAY[1], ARRAY[1] || NULL, 'x' || 'y' || ARRAY['z']",
   "SELECT k, '{1,2}' || ARRAY[k], ARRAY[k] || '{}', ps || ARRAY['x'], NULL || string_to_array(ps, ','), '{q}' || string_to_array(ps, ',') "
   "FROM vals ORDER BY k",
};

// Blanks before a date leave a two-digit year to the date order (only a year of three or more digits is read as
// an ISO year-month-day), in literals and in texts cast per row.
const std::vector<std::string> datesAfterBlanks = {
   "SELECT date ' 01-02-03', date '01-02-03', timestamp '  01-02-03 10:00', date ' 2020-01-13 ', date '  024-03-15'",
   "SELECT k, d::date, d::timestamp FROM texts ORDER BY k",
};
// Where PostgreSQL refuses a year that is no month with 22008 (date/time field out of range).
const std::vector<std::pair<std::string, std::string>> shortYearsAfterBlanks = {
   {"SELECT date ' 24-03-15'", "ERROR 22P02"},
   {"SELECT timestamp '  96-01-13 10:00'", "ERROR 22P02"},
};

// Interval texts with an empty month after the year ('1-' is one year) and days before hours under DAY TO HOUR,
// each number with its own sign; answered in the postgres interval style.
const std::vector<std::string> intervalFieldForms = {
   "SELECT interval '3 4' day to hour, interval '1 25' day to hour, interval '-3 4' day to hour, interval ' +3  4 ' day to hour, "
   "interval '0 25' day to hour, interval '5' day to hour, interval '3 4:05' day to hour",
   "SELECT interval '1-', interval '-1-', interval '1- 2', interval '1-' year to month, interval '-1-' year to month, interval '1-2' year to month",
   "SELECT k, i::interval FROM texts ORDER BY k",
};

// An escape that is itself a wildcard ("_" or "%") makes the byte after it literal, in LIKE and ILIKE, over constants
// and columns.
const std::vector<std::string> wildcardEscapes = {
   "SELECT 'a_' LIKE 'a__' ESCAPE '_', 'a_c' LIKE 'a__' ESCAPE '_', 'xa_' LIKE '%a__' ESCAPE '_', 'xa_c' LIKE '%a__' ESCAPE '_', "
   "'a%' LIKE 'a%%' ESCAPE '%', 'a' LIKE 'a%%' ESCAPE '%', 'ab' LIKE 'a%%' ESCAPE '%', 'x%y' LIKE 'x%%%y' ESCAPE '%', "
   "'x%zy' LIKE '%%%%_y' ESCAPE '%', 'A_' ILIKE 'a__' ESCAPE '_', 'A_C' ILIKE 'a__' ESCAPE '_', 'A%' NOT ILIKE 'a%%' ESCAPE '%'",
   "SELECT k, t LIKE 'a__' ESCAPE '_', t LIKE '%__c' ESCAPE '_', t ILIKE 'A__C' ESCAPE '_', t NOT LIKE 'a%_c' ESCAPE '%', "
   "t LIKE 'a%_%%' ESCAPE '%', t ILIKE '%%' ESCAPE '_' FROM vals ORDER BY k",
   "SELECT k FROM vals WHERE t LIKE 'a__c' ESCAPE '_' OR t LIKE '%l%lo' ESCAPE '_' ORDER BY k",
};

// LIKE with the empty escape has no escape to resolve, so a last piece of any length matches, over constants and
// over patterns built from columns.
const std::vector<std::string> longPiecesWithoutEscape = {
   "SELECT repeat('a', 1100) LIKE '%' || repeat('a', 1100) ESCAPE '' AS a, repeat('a', 1100) LIKE '%b' || repeat('a', 1099) ESCAPE '' AS b, "
   "('x' || repeat('é', 1100)) LIKE '_%' || repeat('_', 1100) ESCAPE '' AS c",
   "SELECT k, repeat(t, 400) LIKE '%' || repeat(t, 399) ESCAPE '' AS a, repeat(t, 400) LIKE '_%' || repeat(t, 400) ESCAPE '' AS b, "
   "(repeat(t, 400) || 'x') NOT LIKE '%' || repeat(t, 400) || '_' ESCAPE '' AS c, repeat(t, 400) LIKE '%' || repeat('_', 1100) ESCAPE '' AS d "
   "FROM vals ORDER BY k",
};

// An IN list of NULLs alone tested with a NULL, typed or not, is NULL. The tested value of a longer list or of
// an array is computed for every row although no element decides the answer, so a division by zero raises
// (22012); x IN (NULL) is the comparison x = NULL, NULL without x being computed.
const std::vector<std::string> nullsInValueLists = {
   "SELECT NULL::int IN (NULL), NULL IN (NULL), NULL NOT IN (NULL, NULL), NULL::text NOT IN (NULL), NULL::int IN (NULL, 1), 1 IN (NULL)",
   "SELECT k, NULL::int IN (NULL), i NOT IN (NULL, NULL), NULL IN (NULL) FROM nums ORDER BY k",
   "SELECT k, i + 1 IN (NULL, NULL), i NOT IN (NULL, 2), i = ANY (NULL::int[]), i = ANY ('{}'::int[]), i <> ALL ('{}'::int[]), "
   "i = ANY (ARRAY[NULL, NULL]::int[]) FROM nums ORDER BY k",
   "SELECT k, i / i IN (NULL, NULL), i / i NOT IN (NULL, NULL), i / i = ANY ('{}'::int[]) FROM nums WHERE i <> 0 ORDER BY k",
   "SELECT k FROM nums WHERE CAST(i / i AS numeric) IN (NULL, NULL)",
   "SELECT k, i / i IN (NULL, NULL) FROM nums ORDER BY k",
   "SELECT k FROM nums WHERE i / i NOT IN (NULL, NULL)",
   "SELECT k FROM nums WHERE i / i IN (NULL, 1)",
   "SELECT k FROM nums WHERE i / i NOT IN (NULL, 8)",
   "SELECT k FROM nums WHERE i % i <> ALL (ARRAY[NULL, 8])",
   "SELECT k FROM nums WHERE i / i = ANY (NULL::int[])",
   "SELECT k FROM nums WHERE i / i = ANY (ARRAY[NULL]::int[])",
   "SELECT k FROM nums WHERE i / i <> ALL ('{NULL,NULL}'::int[])",
   "SELECT k FROM nums WHERE i / i = ANY ('{}'::int[])",
   "SELECT count(*) FROM nums WHERE (1 / 0) IN (NULL, NULL)",
   "SELECT k, i / i IN (NULL), i / i NOT IN (NULL) FROM nums ORDER BY k",
   // Beside elements of the row alone a NULL is compared apart: as a condition x NOT IN (NULL, k) is never true
   // and x is not computed; beside a constant or another NULL, in the select list and in IN it is.
   "SELECT k FROM nums WHERE i / i NOT IN (NULL, k)",
   "SELECT k FROM nums WHERE i / i NOT IN (NULL, NULL, k)",
   "SELECT k FROM nums WHERE i / i NOT IN (NULL, k, NULL, s)",
   "SELECT k FROM nums WHERE i / i NOT IN (NULL, k, k)",
   // A CASE condition is no condition of the query: a NULL among its conjuncts leaves the others computed.
   "SELECT k, CASE WHEN i / i NOT IN (k, NULL) THEN 1 ELSE 2 END FROM nums ORDER BY k",
   "SELECT k, CASE WHEN (i / i <> k AND NULL) THEN 1 ELSE 2 END FROM nums ORDER BY k",
   "SELECT k FROM nums WHERE CASE WHEN i / i NOT IN (NULL, k) THEN true ELSE false END",
   "SELECT k, CASE WHEN i NOT IN (k, NULL) THEN 1 WHEN NULL AND i > 0 THEN 2 WHEN i > 0 OR NULL THEN 3 ELSE 4 END FROM nums ORDER BY k",
   "SELECT k FROM nums WHERE i / i NOT IN (k, NULL, s)",
   "SELECT k FROM nums WHERE NOT (i / i IN (NULL, k))",
   "SELECT k FROM nums WHERE i / i NOT IN (NULL, 8, k)",
   "SELECT k, i / i NOT IN (NULL, k) FROM nums ORDER BY k",
   "SELECT k FROM nums WHERE i / i IN (NULL, k)",
   "SELECT k, i NOT IN (NULL, k), i NOT IN (k, NULL, s), i + 1 NOT IN (NULL, i + 1) FROM nums ORDER BY k",
};

// An IN list compares its elements in the order written, two constants or more first, and stops at the first that
// decides: an element after it that would raise (10 / i on the row with i = 0) is not computed, one before it is.
// An ARRAY constructor is one value: its elements and the tested value are computed whatever decides, so an
// error among them raises (22012) beside a NULL element, in ALL and in ANY, as a condition and in the select list.
// The rows of a VALUES list are compared strictly in the order written.
const std::vector<std::string> elementsOfListsAndArrays = {
   "SELECT k FROM nums WHERE k IN (3, 10 / i)",
   "SELECT k FROM nums WHERE k IN (10 / i, 3)",
   "SELECT k FROM nums WHERE k NOT IN (3, 10 / i)",
   "SELECT k FROM nums WHERE k IN (s, 3, 10 / i)",
   "SELECT k FROM nums WHERE k IN (s, 10 / i, 3)",
   "SELECT k FROM nums WHERE k IN (10 / i, 1, 3)",
   "SELECT k, k IN (3, 10 / i), k NOT IN (3, NULL, 10 / i), k IN (3, 3, 10 / i, 10 / s) FROM nums ORDER BY k",
   "SELECT k FROM nums WHERE i / i <> ALL (ARRAY[k, NULL])",
   "SELECT k FROM nums WHERE i / i = ANY (ARRAY[k, NULL])",
   "SELECT k FROM nums WHERE k <> ALL (ARRAY[10 / i, NULL])",
   "SELECT k FROM nums WHERE k <> ANY (ARRAY[1, 2, 10 / i])",
   "SELECT k FROM nums WHERE k = ANY (ARRAY[3, 10 / i])",
   "SELECT k, i / i <> ALL (ARRAY[k, s, NULL]) FROM nums ORDER BY k",
   "SELECT k, CASE WHEN i = ANY (ARRAY[i * 4, i / i, -6]) THEN 1 ELSE 2 END FROM nums ORDER BY k",
   "SELECT k, CASE WHEN i IN (i * 4, i / i, -6) THEN 1 WHEN k IN (4, 10 / i) THEN 2 ELSE 3 END FROM nums ORDER BY k",
   "SELECT k, i / i <> ALL (ARRAY[k, NULL]), k = ANY (ARRAY[1, 10 / i]), k <> ANY (ARRAY[1, 2, 10 / i]), i / i = ANY (ARRAY[s, NULL]) "
   "FROM nums WHERE i <> 0 ORDER BY k",
   // The rows of a VALUES list are compared in order as well, also where they read the row tested.
   "SELECT k FROM nums WHERE k IN (VALUES (3), (10 / i))",
   "SELECT k FROM nums WHERE k IN (VALUES (10 / i), (3))",
   "SELECT k, k IN (VALUES (3), (10 / i)), k NOT IN (VALUES (3), (NULL), (10 / i)), k <> ALL (VALUES (3), (10 / s)), "
   "k > ANY (VALUES (-1), (i / s)), k = ANY (VALUES (NULL::integer), (k)) FROM nums ORDER BY k",
   "SELECT k, k IN (VALUES (1), (3), (NULL)), n IN (VALUES (2.675), (k)) FROM nums ORDER BY k",
   // ... in the order written: a constant row after a row that raises is not compared first.
   "SELECT k FROM nums WHERE k IN (VALUES (-1), (10 / i), (3))",
   "SELECT k FROM nums WHERE k > ANY (VALUES (5), (10 / i), (0))",
   "SELECT k FROM nums WHERE k <> ALL (VALUES (-1), (i / s), (3))",
   "SELECT k FROM nums WHERE k NOT IN (VALUES (NULL), (2), (10 / i), (3))",
   "SELECT k, (SELECT count(*) FROM nums n2 WHERE n2.k IN (VALUES (-1), (10 / nums.i), (3))) FROM nums ORDER BY k",
   "SELECT k, k IN (VALUES (-1), (10 / i), (3)), k IN (VALUES (2), (NULL), (i / 7), (1)), "
   "CASE WHEN k IN (VALUES (-1), (10 / i), (3)) THEN 1 ELSE 0 END FROM nums WHERE i <> 0 ORDER BY k",
   "SELECT k, k IN (VALUES (3), (10 / i), (-1)), k NOT IN (VALUES (3), (1), (10 / i)) FROM nums ORDER BY k",
   // Where no input exists to join with: a VALUES row.
   "SELECT * FROM (VALUES (2 IN (VALUES (1), (2)), 3 NOT IN (VALUES (1), (NULL)), 2 > ALL (VALUES (1), (1.5)))) v(a, b, c)",
};

// A conjunction with a NULL operand may be FALSE, which a cast or a comparison turns into a value: a condition on
// the NULL side of an outer join that reads one through them keeps the rows without a partner, the join stays outer.
const std::vector<std::string> conjunctionsUnderStrictOperators = {
   "SELECT n2.k FROM nums n1 RIGHT JOIN nums n2 ON n1.k = n2.k + 10 WHERE CAST((n2.i < -100 AND n1.i > 0) AS integer) = 0 ORDER BY 1",
   "SELECT n1.k FROM nums n1 LEFT JOIN nums n2 ON n2.k = n1.k + 10 WHERE (n1.i < -100 AND n2.i > 0)::int + 1 = 1 ORDER BY 1",
   "SELECT n1.k FROM nums n1 LEFT JOIN nums n2 ON n2.k = n1.k + 10 WHERE CAST(n2.i BETWEEN 1 AND n1.i AS text) = 'false' ORDER BY 1",
};

// A comparison or strict operator with a NULL constant operand is NULL without its other operands being computed,
// in the select list, WHERE, CASE, BETWEEN and IN (i / i on the row with i = 0 does not raise); a constant among them
// that raises still raises (22012), and so does a NULL that is no constant, such as a subquery's.
const std::vector<std::string> nullConstantOperands = {
   "SELECT k, i / i = NULL, NULL = i / i, i / i <> NULL, i / i < NULL, NULL <= i / i, i / i > NULL, NULL >= i / i, i / i = NULL::int, "
   "(i / i)::numeric = NULL, (i / i)::text = NULL FROM nums ORDER BY k",
   "SELECT k, i / i + NULL, NULL::int * (i / i), (i / i) || NULL, length(NULL || (i / i)::text), abs(i / i) = NULL, -(NULL::int) + i / i, "
   "i / i = NULL + 1 FROM nums ORDER BY k",
   "SELECT k, CASE WHEN i / i = NULL THEN 1 WHEN NULL <> i / i THEN 2 ELSE 3 END, CASE i / i WHEN NULL THEN 1 ELSE 2 END, "
   "coalesce(i / i = NULL, true), (i / i = NULL) IS NULL, NOT (i / i <> NULL), i / i = NULL OR true, i / i = NULL AND false FROM nums ORDER BY k",
   "SELECT k FROM nums WHERE i / i = NULL OR k = 1 ORDER BY k",
   "SELECT k FROM nums WHERE NULL <> i / i",
   "SELECT count(*) FROM nums WHERE i / i > NULL::int OR NULL < i / i",
   "SELECT k, i / i BETWEEN NULL AND NULL, i / i NOT BETWEEN NULL AND NULL, NULL BETWEEN i / i AND i / i, "
   "i / i BETWEEN SYMMETRIC NULL AND NULL FROM nums ORDER BY k",
   "SELECT k, i BETWEEN NULL AND 0, i BETWEEN 0 AND NULL, i BETWEEN SYMMETRIC NULL AND 0, NULL BETWEEN i AND 1 FROM nums ORDER BY k",
   "SELECT k, NULL IN (i / i, 1), NULL IN (i / i, i / i), NULL NOT IN (i / i, 1), (select 1 / 0) = NULL, (SELECT i / i) = NULL "
   "FROM nums ORDER BY k",
   "SELECT sum(i / i) = NULL FROM nums",
   "SELECT k, i / i BETWEEN NULL AND 1 FROM nums ORDER BY k",
   "SELECT k, i / i = (SELECT NULL::int) FROM nums ORDER BY k",
   "SELECT k, i + 1 / 0 = NULL FROM nums ORDER BY k",
   "SELECT k, NULL::int + 1 / 0 FROM nums ORDER BY k",
   "SELECT k, NULL IN (1 / 0, 2) FROM nums ORDER BY k",
   "SELECT k, i / i IN (NULL, k) FROM nums ORDER BY k",
   // A NULL that folding makes (a CASE of a constant condition) spares the other operands as a NULL written there.
   "SELECT k, CASE WHEN true THEN NULL ELSE i END + i / i, CASE WHEN 1 <= 1 THEN NULL ELSE k END = i / i, "
   "abs(CASE WHEN date '2020-01-01' <= date '2020-01-01' THEN NULL ELSE i END) < i % i, "
   "CASE WHEN false THEN 'x' END || (i / i)::text FROM nums ORDER BY k",
   "SELECT k FROM nums WHERE CASE WHEN timestamp '1999-12-31 23:59:59.5' <= timestamp '1999-12-31 23:59:59.5' THEN NULL ELSE k END < i / i",
   // Beside one that raises, or in a call that reads NULLs, the other operands are computed.
   "SELECT k, coalesce(CASE WHEN true THEN NULL ELSE i END, i / i) FROM nums ORDER BY k",
   "SELECT k, CASE WHEN true THEN NULL ELSE i END + 1 / 0 FROM nums",
   "SELECT k, CASE WHEN true THEN NULL ELSE i END IS DISTINCT FROM i / i FROM nums ORDER BY k",
};

// A plain NUMERIC cast keeps the digits of a decimal text written with an exponent ('15e-1' is 1.5) and the 15
// significant digits of a double constant (1.5::float8 stays 1.5).
const std::vector<std::string> numbersOfExponentsAndDoubles = {
   "SELECT '1.5e0'::numeric, '15e-1'::numeric, '1.50e1'::numeric, '+.5e-2'::numeric, '-2.5E+2'::numeric, ' 7e-3 '::numeric, '1e3'::numeric, "
   "'0e5'::numeric, '1e-18'::numeric, '123456789012345678e-18'::numeric",
   "SELECT 1.5::float8::numeric, 0.1::float8::numeric, (-2.25)::float8::numeric, 1e15::float8::numeric, 1e-5::float8::numeric, "
   "123456.789::float8::numeric, 2.5::float8::decimal, pg_typeof(1.5::float8::numeric), 1.5::float8::numeric + 1, 0.1::float8::numeric * 3",
   "SELECT 1 + '1.5e0', 2.5 * '2e-1', 1.5 - '25e-2'",
   "SELECT CAST(-0.5::float8 AS decimal), (1::float8 / 4)::numeric, (1::float8 / 3)::numeric, (2::float8 ^ 10)::numeric",
};

// A numeric of more digits than a double holds becomes the double nearest to it, in casts and comparisons alike.
const std::vector<std::string> numericsAsNearestDoubles = {
   "SELECT 2.3333333333333333::float8, (-1.0000000000000002)::float8, 9007199254740993.01::float8, 0.1000000000000001::float8, "
   "2.3333333333333333 = 7::float8 / 3",
   "SELECT k, n::float8, m::float8, n = 7::float8 / 3, m < 9007199254740994::float8 FROM exacts ORDER BY k",
};

// A character(n) value read as bytea keeps the blanks that pad it, as its text form does.
const std::vector<std::string> charactersAsBytes = {
   "SELECT 'ab'::char(5)::bytea, 'ab  '::varchar::bytea, 'ab'::char(5)::text::bytea, 'é'::char(3)::bytea, ''::char(2)::bytea",
   "SELECT k, c::bytea, v::bytea, encode(c::bytea, 'hex'), length(c::bytea) FROM strs ORDER BY k",
};

// A string result past 1 GiB is refused before it is built, folded or computed per row (PostgreSQL: 54000).
const std::vector<std::pair<std::string, std::string>> oversizeStrings = {
   {"SELECT lpad('a', 2147483647)", "ERROR 54S01"},
   {"SELECT length(rpad('a', 1073741824, 'xy'))", "ERROR 54S01"},
   {"SELECT k, length(lpad(t, 2147483647 - k)) FROM vals WHERE k = 1", "ERROR 54S01"},
   {"SELECT k, length(rpad(t, 1073741824, ps)) FROM vals WHERE k = 1", "ERROR 54S01"},
   {"SELECT length(array_to_string(string_to_array(repeat('x,', 99), ','), repeat('y', 12000000)))", "ERROR 54S01"},
};

// right() with the smallest integer count gives the whole string, as PostgreSQL's negation of it in 32 bits does;
// left() gives nothing; a substring without a length runs to the end from any start, one with a length ends before
// the string when start and length add up to less than 1.
const std::vector<std::string> smallestCounts = {
   "SELECT substr('abc', -2147483648), substr('abc', -2147483648, 5), substring('abc' from -2147483648), substring('abc', -2147483648), "
   "substr('héllo', -2147483647), substr('abc', 0), substr('abc', 4), substr('abc', 2147483647), substr('abc', '-2147483648'), "
   "substr('abc', 2::smallint), substr('abc', NULL), substr('abc', -2147483648, 2147483647)",
   "SELECT k, substr(t, -2147483648), substr(t, k - 2147483647 - 2), substring(t from k - 3), substr(t, k), substr(t, -2147483648, 2147483647), "
   "substring(t from k - 2147483647 - 2 for 2147483647) FROM vals ORDER BY k",
   // Quoted starts and counts of substr are integers, never a pattern and its escape.
   "SELECT substr('abc', '2', '1'), substr('héllo', ' 2 ', '+3'), substr('abc', '-2147483648', '5'), substr('abc', '2')",
   "SELECT k, substr(t, '2', '2'), substr(t, '2') FROM vals ORDER BY k",
   "SELECT k, substr('héllo', NULL::int), substr('abc', i), substring('abc' from s), substr('', i) FROM nums ORDER BY k",
   "SELECT substr('abc', 'x')",
   "SELECT substr('abc', '1', '1.5')",
   "SELECT right('abc', -2147483648), right('héllo', -2147483648), right('abc', -2147483647), right('', -2147483648), "
   "left('abc', -2147483648), left('héllo', -2147483647)",
   "SELECT k, right(t, -2147483648), right(t, k - 2147483647 - 2), left(t, k - 2147483647 - 2), right(t, -k) FROM vals ORDER BY k",
};

// Arrays of bounded strings read from their text: an element longer than the declared length is refused unless only
// blanks lie beyond it, which are cut; character(n) elements are written with their padding.
const std::vector<std::string> boundedStringArrays = {
   "SELECT '{a,b}'::varchar(3)[], '{abc,NULL,\"x y  \"}'::varchar(3)[], '{a}'::char(2)[], '{\"abc \"}'::char(3)[], '{a}'::char(1)[], "
   "'{a}'::char[], '{é,ü}'::varchar(1)[], '{\"é \"}'::char(1)[], '{\"ab   \"}'::varchar(3)[], '{\"ab   \"}'::char(3)[], '{}'::char(2)[]",
   "SELECT '{abc,NULL,\"x y\"}'::char(4)[] = ARRAY['abc'::char(4), NULL, 'x y'], '{a,\"b \"}'::char(3)[] = '{\"a  \",b}'::char(3)[], "
   "('{a,b}'::char(2)[])[1] || '|', array_length('{a,b}'::char(2)[], 1), array_to_string('{a,b}'::char(3)[], ','), "
   "'[0:1]={x,y}'::char(2)[], '{{a,b},{c,d}}'::varchar(1)[], pg_typeof('{a}'::char(2)[])",
   "SELECT k, ('{' || left(t, 2) || ',\"' || left(t, 1) || '  \"}')::varchar(2)[], ('{' || t || '}')::char(5)[] FROM vals ORDER BY k",
   "SELECT '{a'::varchar(3)[]",
};
// An explicit cast cuts the elements to the length, of constants and of texts computed per row.
const std::vector<std::string> longBoundedStringElements = {
   "SELECT '{abcd}'::varchar(3)[], CAST('{abcd,NULL,ab}' AS varchar(3)[]), '{a,bcd}'::char(2)[], '{éé}'::char(1)[], '{\"ab  c\"}'::varchar(3)[], "
   "'{\"a  c\"}'::char(2)[], ('{abcd}'::char(3)[])[1] || '|', '{abcd}'::varchar(3)[] = '{abc}'",
   "SELECT k, ('{' || t || '}')::varchar(2)[], ('{' || t || ',' || t || '}')::char(1)[] FROM vals ORDER BY k",
};
// An array of strings cast to one of other string kinds or lengths cuts each element to the new length; character(n)
// elements lose their padding on the way to other kinds, and take the new one to character(m). Of constants, of
// arrays computed per row, of several dimensions and other lower bounds, with NULL elements and NULL arrays.
const std::vector<std::string> stringArraysOfOtherLengths = {
   "SELECT ('{abc,de}'::text[])::varchar(2)[], ('{abc}'::text[])::char(2)[], ('{ab,c}'::text[])::char(1)[], ('{ab,c}'::text[])::char(3)[], "
   "('{abc,de}'::varchar(3)[])::varchar(1)[], ('{abc}'::varchar(3)[])::char(2)[], ('{abc}'::varchar(3)[])::text[]",
   "SELECT ('{a,bcd}'::char(4)[])::char(2)[], ('{a,bcd}'::char(4)[])::varchar(2)[], ('{a}'::char(3)[])::text[], "
   "('{x,\" \"}'::char(1)[])::text[], ARRAY['ab'::char(4)]::varchar(3)[], ARRAY['ab'::char(4)]::char(6)[]",
   "SELECT ARRAY['abc', 'd']::char(2)[], ARRAY['abc', 'd']::varchar(2)[], ('{{abc,de},{f,ghi}}'::text[])::varchar(2)[], "
   "('[0:1]={abc,de}'::text[])::varchar(2)[], ('{abc,NULL}'::text[])::char(2)[], (NULL::text[])::varchar(2)[], ('{}'::text[])::varchar(2)[], "
   "('{\"a,b\",\"c\\\"d\"}'::text[])::varchar(3)[], ('{héllo}'::text[])::varchar(2)[], pg_typeof(('{a}'::text[])::char(2)[])",
   "SELECT k, ARRAY[t, left(t, 1)]::varchar(2)[], ARRAY[t]::char(4)[], (ARRAY[t::char(4), 'x']::char(4)[])::varchar(2)[], "
   "(ARRAY[t::char(5)])::text[], ARRAY[t, NULL]::char(1)[] FROM vals ORDER BY k",
};
// Stored into a column of such arrays, a long element is refused as by PostgreSQL, also where an INSERT's query or
// an UPDATE gives the text, while one cast to the column's type first is cut; each store in a session of its own
// over the same table, which then shows what it holds.
const std::vector<std::string> boundedArrayTable = {
   "CREATE TEMPORARY TABLE bounded (x varchar(3)[], y char(2)[], z char(1)[])",
   "INSERT INTO bounded VALUES ('{ab,\"c   \",NULL}', '{\"a  \",b}', '{a,b}')",
};
const std::vector<std::string> storesIntoBoundedArrays = {
   "INSERT INTO bounded VALUES ('{abcd}', '{a}')",
   "INSERT INTO bounded VALUES ('{ab}', '{abc}')",
   "INSERT INTO bounded (z) VALUES ('{ab}')",
   "INSERT INTO bounded SELECT '{héllo}'",
   "INSERT INTO bounded (y) SELECT '{abc}'",
   "INSERT INTO bounded VALUES ('{\"ab  \"}', '{\"c  \"}', '{\"d \",NULL}')",
   "INSERT INTO bounded VALUES ('{wxyz}'::varchar(3)[], '{abc}'::char(2)[], '{éé,fg}'::char(1)[])",
   "INSERT INTO bounded SELECT ('{' || t || '}')::varchar(3)[], ('{' || t || '}')::char(2)[], ('{' || t || '}')::char(1)[] FROM vals WHERE k = 2",
   "UPDATE bounded SET y = '{xyz}'",
   "UPDATE bounded SET z = '{cd}'",
   "UPDATE bounded SET x = '{\"xy  \"}', z = '{\"q \"}'",
};

// A value cast to character(1) keeps its first character, also where another cast follows; values of other types get
// there, and come from there, by their text.
const std::vector<std::string> oneCharacterCasts = {
   "SELECT 5::char, (-1)::char, 1.5::float8::char, 12.5::char, true::char, date '2020-01-02'::char, 'abc'::text::char::text, "
   "'héllo'::char::varchar, NULL::int::char, pg_typeof(5::char)",
   "SELECT k, (t::char)::text, (t::char)::varchar(5), t::char || '|', ((t || 'x')::char)::text, length(t::char) FROM vals ORDER BY k",
   "SELECT k, i::char, s::char, n::char, d::char, dt::char, (i::char)::text, (d::char)::text || '|', ((i::text)::char)::text, i::char = '-' "
   "FROM nums ORDER BY k",
   "SELECT '5'::char::int, '7'::char::numeric(3,1), 't'::char::bool, ' '::char::text || '|', k, (k::char)::int * 2 AS twice, "
   "(k::char)::float8 AS real FROM nums ORDER BY k",
   "SELECT 'x'::char::int",
};

// Doubles with no extra digits asked for are written to 15 significant digits, fewer below; by default and with
// extra digits, the shortest text that reads back as the same value.
const std::vector<std::string> doubleDigits = {
   "SELECT 0.1::float8 + 0.2::float8, 1 / 3::float8, 1e15::float8, 123456789012345678::float8, 2.0::float8 ^ 0.5, -1e-300::float8 / 7, "
   "0.1::float8::text",
   "SELECT k, d / 3, d * 1e20 / 7, (d / 3)::text, -d * 0 FROM nums ORDER BY k",
   "SHOW extra_float_digits",
};

// A range of buckets with an infinite end is refused (2201G), for constants and for values of rows; an infinite value
// falls before or after a finite range.
const std::vector<std::string> bucketsOfInfiniteRanges = {
   "SELECT width_bucket(5::float8, 0, 'Infinity'::float8, 3)",
   "SELECT width_bucket(5::float8, '-Infinity'::float8, 10, 3)",
   "SELECT k, width_bucket(d, 0, 'Infinity'::float8, 3) FROM nums ORDER BY k",
   "SELECT k, width_bucket(d, 10, '-Infinity'::float8, 3) FROM nums WHERE k = 1",
   "SELECT width_bucket('Infinity'::float8, 0, 10, 5), width_bucket('-Infinity'::float8, 0, 10, 5), width_bucket('Infinity'::float8, 10, 0, 5)",
   "SELECT k, width_bucket(d * 'Infinity'::float8, -1, 1, 4) FROM nums WHERE k <> 3 ORDER BY k",
};

// A text bound to a parameter that fills a column of arrays of bounded strings is stored as such a text: a long
// element is refused; cast explicitly, it is cut. Each statement over the table of the stores above.
const std::vector<std::string> boundParameterStores = {
   "INSERT INTO bounded (x) VALUES ($1)",
   "UPDATE bounded SET y = $1",
   "INSERT INTO bounded (z) SELECT $1",
   "INSERT INTO bounded (x) VALUES ($1::varchar(3)[])",
   "UPDATE bounded SET z = $1::char(1)[]",
   "SELECT $1::varchar(2)[]",
};

// What a session answers, as the client library reads it, to the statements and then to one statement given the
// text for its parameter $1: the error's SQL state, or the rows the table bounded then holds.
std::string answerWithParameter(const std::string& connectionInfo, const std::vector<std::string>& statements, const std::string& statement,
   const char* text) {
   PgConnection pg(connectionInfo + " connect_timeout=30");
   if (PQstatus(pg.connection) != CONNECTION_OK) return std::string("cannot connect: ") + PQerrorMessage(pg.connection);
   for (const std::string& earlier : statements) {
      PgResult result(PQexec(pg.connection, earlier.c_str()));
      if (result.status() != PGRES_COMMAND_OK && result.status() != PGRES_TUPLES_OK) return earlier + ": error " + result.sqlstate();
   }
   const char* values[] = {text};
   PgResult result(PQexecParams(pg.connection, statement.c_str(), 1, nullptr, values, nullptr, nullptr, 0));
   if (result.status() != PGRES_COMMAND_OK && result.status() != PGRES_TUPLES_OK) return "error " + result.sqlstate();
   PgResult rows(PQexec(pg.connection, "SELECT x, y, z FROM bounded ORDER BY x[1], y[1]"));
   std::string answer;
   for (PGresult* shown : {result.result, rows.result})
      for (int row = 0; row < PQntuples(shown); ++row) {
         for (int column = 0; column < PQnfields(shown); ++column)
            answer += std::string(PQgetisnull(shown, row, column) ? "NULL" : PQgetvalue(shown, row, column)) + "|";
         answer += "\n";
      }
   return answer;
}

// The column types a query's result is described with, as the client library reads them from the server.
std::string describedTypes(const std::string& connectionInfo, const std::string& query) {
   PgConnection pg(connectionInfo + " connect_timeout=30");
   if (PQstatus(pg.connection) != CONNECTION_OK) return std::string("cannot connect: ") + PQerrorMessage(pg.connection);
   PgResult result(PQexec(pg.connection, query.c_str()));
   if (result.status() != PGRES_TUPLES_OK) return "error " + result.sqlstate();
   std::string types;
   for (int i = 0; i < PQnfields(result.result); ++i) types += " " + std::to_string(PQftype(result.result, i));
   return types;
}

// A quoted literal in arithmetic reads as a number of the other operand's type, beside a date or time as a value
// of its type where the operation takes the pair, else as an interval, and as a double scaling an interval; a date
// plus a literal stays refused.
const std::vector<std::string> literalsInArithmetic = {
   "SELECT 1 + '2', 1.5 - '0.5', 1.5 + '0.25', '3' - 1, 2::float8 + '0.5', 10::bigint - '3', 1::smallint + '2', pg_typeof(1::smallint + '2')",
   "SELECT 1 * '2', 7 / '2', 7 % '4', 2.5 * '2', 1e300::float8 * '10'",
   "SELECT 1 + '2.5'",
   "SELECT interval '1 day' * '2' = interval '2 days', '1.5' * interval '1 hour' = interval '90 minutes', interval '1 day' / '4' = interval '6 hours'",
   "SELECT '1 day' + timestamp '2020-01-01', '1 hour' + time '10:00', time '10:00' - '01:00' = interval '9 hours', "
   "date '2020-03-01' - '2020-02-01', '2020-03-01' - date '2020-02-01', timestamptz '2020-01-01 00:00+00' + '1 day'",
   "SELECT extract(epoch from timestamp '2020-03-01' - '2020-02-01'), extract(epoch from interval '1 day' - '1 hour')",
   "SELECT k, ts + '1 day', dt - '2020-01-01', extract(epoch from ts - '2020-01-01'), '1 mon' + ts, i + '1', n - '0.5', d * '2', '2' - s "
   "FROM nums ORDER BY k",
};

// Refused as PostgreSQL refuses them, in this engine's SQL states: a type error (PostgreSQL: 42725, the operator is
// ambiguous) and a text that is no date (PostgreSQL: 22007).
const std::vector<std::pair<std::string, std::string>> literalsRefusedInArithmetic = {
   {"SELECT date '2020-02-29' + '1 year'", "ERROR 42601"},
   {"SELECT dt - 'x' FROM nums WHERE k = 1", "ERROR 22P02"},
};

// to_char of numbers: PR writes a negative value in angle brackets, TH and th the ordinal suffix of a whole value;
// a double shows no more than 15 significant digits.
const std::vector<std::string> numberPatterns = {
   "SELECT to_char(1234567890123.456::float8, '9999999999999.999'), to_char(123456789012.345::float8, '999999999999.999'), "
   "to_char(1e15::float8, '9999999999999999.99'), to_char(1e300::float8, '9.99'), to_char(12345678901234567::float8, '99999999999999999.9')",
   "SELECT to_char(1234567890123.456::float8, 'FM9999999999999.999'), to_char(0.1234567890123456789::float8, '9.99999999999999999'), "
   "to_char(1.5e14::float8, '999999999999999.99')",
   "SELECT k, to_char(d, 'FM9.99999'), to_char(d * 1e13, '99999999999999.99') FROM nums ORDER BY k",
   "SELECT to_char(123, '999PR'), to_char(-123, '999PR'), to_char(-5, '999PR'), to_char(-5, 'FM999PR'), to_char(5, 'FM999PR'), "
   "to_char(-1.5, '9.9PR'), to_char(0, '9PR'), to_char(-12, '0000PR'), to_char(-1.5::float8, '9.9PR')",
   "SELECT to_char(1, '9th'), to_char(2, '9TH'), to_char(3, '9th'), to_char(11, '99th'), to_char(12, '99th'), to_char(21, '99th'), "
   "to_char(111, '999th'), to_char(0, '9th'), to_char(-1, '9th'), to_char(1.5, '9.9th'), to_char(22, 'FM99th'), to_char(123, '99th')",
   "SELECT to_char(1, 'th9'), to_char(12, '9th9'), to_char(12.7, '99th'), to_char(102, '999TH'), to_char(3::float8, '9th'), to_char(-3, 'S9th')",
   "SELECT k, to_char(k * 7, '999th'), to_char(k - 3, '9PR'), to_char(k * 11, 'FM99TH') FROM vals ORDER BY k",
   "SELECT to_char(-123, 'PR999')",
   "SELECT to_char(-5, 'S999PR')",
};

// A pattern without a digit or a point writes neither the value's sign nor its brackets, only what stands on its own;
// a second decimal point is refused (42601).
const std::vector<std::string> patternsWithoutPositions = {
   "SELECT to_char(5, ''), to_char(-5, ''), to_char(5, 'S'), to_char(-5, 'S'), to_char(5, 'x'), to_char(-5, 'x'), to_char(-5, 'MI'), "
   "to_char(-5, 'PR'), to_char(5, 'PR'), to_char(-5, 'FMx'), to_char(5, ','), to_char(5, 'SG'), to_char(-5, 'PL'), to_char(5, 'PL')",
   "SELECT to_char(5.5, 'x'), to_char(5::float8, 'x'), to_char(-5::float8, 'S'), to_char(5::bigint, '\"a\"'), to_char(-5, '.'), to_char(-5, '.PR'), "
   "to_char(-5, 'x9')",
   "SELECT k, to_char(i, '\"n\"'), to_char(d, 'SG'), to_char(n, 'PR') FROM nums ORDER BY k",
   "SELECT to_char(5, '9.9D9')",
   "SELECT to_char(5, 'D.')",
   "SELECT to_char(5.5::float8, '9.9.')",
   "SELECT k, to_char(n, '99.99.') FROM nums ORDER BY k",
};

// A quoted array literal tested against a character(n), varchar(n) or character column reads as text[].
const std::vector<std::string> arrayLiteralsBesideStrings = {
   "SELECT k, c = ANY ('{ab,x}'), v = ANY ('{ab,x}'), v = ALL ('{x}'), c <> ALL ('{ab}'), c = ANY ('{\"ab  \"}') FROM strs ORDER BY k",
   "SELECT 'ab'::char(5) = ANY ('{ab,x}'), 'x'::varchar(3) = ANY ('{ab,x}'), 'x'::char(1) = ANY ('{ab,x}'), 'x'::text <> ALL ('{ab,x}')",
};

// A column of no type (an untyped NULL, alone, through a shorthand, a subquery or a derived table) is text.
const std::vector<std::string> untypedColumns = {
   "SELECT NULL",
   "SELECT NULL AS x, 1, coalesce(NULL, NULL), nullif(NULL, NULL), CASE WHEN true THEN NULL END",
   "SELECT (SELECT NULL), a FROM (SELECT NULL AS a) s",
   "SELECT k, NULL FROM vals ORDER BY k",
   "SELECT NULL UNION SELECT NULL",
};

// COALESCE of a varchar(n) and a string stays a varchar, also for a string longer than n.
// Among values that compare equal, GREATEST and LEAST keep the first argument's (zero before minus zero or after
// it), also where NULLs come before or between them and where the values come from columns.
const std::vector<std::string> extremesOfEqualValues = {
   "SELECT greatest(0.0::float8, -0.0::float8) AS a, greatest(-0.0::float8, 0.0::float8) AS b, least(0.0::float8, -0.0::float8) AS c, "
   "least(-0.0::float8, 0.0::float8) AS d, greatest(1, 3, 2, 3) AS e, greatest(-0.0::float8, 0.0, -0.0) AS f",
   "SELECT greatest(NULL, -0.0::float8, 0.0::float8) AS a, least(NULL::float8, 0.0, NULL, -0.0) AS b, greatest(NULL::float8, NULL) AS c",
   "SELECT k, greatest(d * 0, -0.0::float8) AS a, greatest(-0.0::float8, d * 0, 0.0::float8) AS b, least(d * 0, -(d * 0), 0.0::float8) AS c, "
   "least(-(d * 0), d * 0) AS d, greatest('NaN'::float8, d, 'NaN') AS e, least(d, 'NaN', d * 0) AS f FROM nums ORDER BY k",
   "SELECT r, x, y, z, greatest(x, y, z), least(x, y, z), greatest(z, y, x), least(z, y, x), greatest(x, y, z, -0.0::float8), "
   "least(0.0::float8, x, y, z) FROM (VALUES (1, 0.0::float8, -0.0::float8, NULL::float8), (2, NULL, -0.0, 0.0), (3, -0.0, NULL, 0.0), "
   "(4, NULL, NULL, NULL)) v(r, x, y, z) ORDER BY r",
};

// A number too wide for its pattern writes "#" in every digit place; the sign keeps its place before or after them.
const std::vector<std::string> overflowingSignedPatterns = {
   "SELECT to_char(123, 'S.99') AS a, to_char(-123, 'S.99') AS b, to_char(123, '.99S') AS c, to_char(-123, '.99S') AS d, "
   "to_char(-123, 'MI.99') AS e, to_char(-123, '.99MI') AS f, to_char(123, 'PL9') AS g, to_char(123, '9PL') AS h, "
   "to_char(-123, 'SG9') AS i, to_char(-123, '9SG') AS j, to_char(123, 'SG9.9') AS l",
   "SELECT to_char(123.5::float8, 'S.99') AS a, to_char(-123.5::float8, '9.9S') AS b, to_char(-123.5::numeric, 'S9.9') AS c, "
   "to_char(123::bigint, '9S') AS d, to_char(-123::bigint, 'MI9') AS e, to_char(-123.5::float4, '9MI') AS f",
   "SELECT to_char(0.5, 'S.99') AS a, to_char(-0.5, 'S.99') AS b, to_char(0, 'S.99') AS c, to_char(0.5, 'FMS.99') AS d, "
   "to_char(-0.5::float8, 'S.9') AS e, to_char(1, 'PL.9') AS f, to_char(5, 'S,.9') AS g",
   "SELECT to_char(5, '9S.9') AS a, to_char(-5, '9S.9') AS b, to_char(12, '99S') AS c, to_char(-12, 'S99') AS d, to_char(-1.5, 'FM9S.99') AS e, "
   "to_char(1.5, '9S.99\"x\"') AS f, to_char(-0.25, 'S0.99') AS g",
   // S writes the sign itself: no other sign element may join it.
   "SELECT to_char(-1, 'S.9MI')",
   "SELECT to_char(1, 'PL9S')",
   "SELECT to_char(1, 'S9SG')",
   "SELECT to_char(1, 'S9S')",
   "SELECT to_char(-1, 'MI9PL') AS a, to_char(1, 'SG9MI') AS b",
   "SELECT k, to_char(i, 'S9.9'), to_char(i, '9.9S'), to_char(n, 'MI.9'), to_char(d * 100, 'PL9'), to_char(s, 'SG99') FROM nums ORDER BY k",
};

const std::vector<std::string> resultsOverStrings = {
   "SELECT coalesce(v, '<null>'), coalesce(v, v), coalesce(c, '<null>'), coalesce(v, 'x'::text), coalesce(v, 'longer than ten', 'y') FROM strs",
   "SELECT v, c, min(c), max(c) FROM strs GROUP BY v, c",
};
const std::vector<std::string> stringsBesideVarchars = {
   "SELECT k, coalesce(v, '<null>'), coalesce(v, 'a string longer than ten'), coalesce(v, 'héllo wörld!') FROM strs ORDER BY k",
};

// Each statement after SET IntervalStyle TO postgres, in one session per statement on both servers.
void expectSameIntervalAnswers(const std::string& tested, const std::string& reference, const std::vector<std::string>& statements) {
   for (const std::string& statement : statements)
      EXPECT_EQ(answerOf(tested, {"SET IntervalStyle TO postgres", statement}), answerOf(reference, {"SET IntervalStyle TO postgres", statement}))
         << statement;
}

// Each statement after each choice of extra float digits, in one session per choice on both servers.
void expectSameDigitAnswers(const std::string& tested, const std::string& reference, const std::vector<std::string>& statements) {
   for (const char* digits : {"RESET extra_float_digits", "SET extra_float_digits = 0", "SET extra_float_digits = -1",
           "SET extra_float_digits = 1", "SET extra_float_digits = 3"}) {
      std::vector<std::string> session{digits};
      session.insert(session.end(), statements.begin(), statements.end());
      EXPECT_EQ(answerOf(tested, session), answerOf(reference, session)) << digits;
   }
}

struct ScalarAgreementQueries : SharedDifferentialServers<ScalarAgreementQueries> {
   static inline const std::vector<std::string> schema = agreementSchema;
};

struct MachineCodeScalarAgreementQueries : SharedDifferentialServers<MachineCodeScalarAgreementQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = agreementSchema;
};

TEST_F(ScalarAgreementQueries, FieldsOfATimeOfDay) { expectSameAnswers(fieldsOfTimes); }
TEST_F(ScalarAgreementQueries, ConstantLikePrefixes) { expectSameAnswers(likePrefixes); }
TEST_F(ScalarAgreementQueries, BucketsOfInfiniteRangesAreRefused) { expectSameAnswers(bucketsOfInfiniteRanges); }
TEST_F(ScalarAgreementQueries, ExtremesOfEqualValuesAreTheFirst) { expectSameAnswers(extremesOfEqualValues); }
TEST_F(ScalarAgreementQueries, OverflowingPatternsKeepTheSignsPlace) { expectSameAnswers(overflowingSignedPatterns); }
TEST_F(ScalarAgreementQueries, SubstringsAndTheSmallestCounts) { expectSameAnswers(smallestCounts); }
TEST_F(ScalarAgreementQueries, CastsToOneCharacter) { expectSameAnswers(oneCharacterCasts); }
TEST_F(ScalarAgreementQueries, ArraysOfBoundedStringsReadFromText) {
   expectSameAnswers(boundedStringArrays);
   expectSameAnswers(longBoundedStringElements);
   expectSameAnswers(stringArraysOfOtherLengths);
   for (const std::string& store : storesIntoBoundedArrays) {
      std::vector<std::string> session = boundedArrayTable;
      session.insert(session.end(), {store, "SELECT x, y, z, x[2] || '|', y[1] || '|', z[1] || '|' FROM bounded ORDER BY x[1], y[1]"});
      EXPECT_EQ(answerOf(nordad->connectionInfo(), session), answerOf(postgres->connectionInfo(), session)) << store;
   }
   for (const std::string& statement : boundParameterStores)
      for (const char* text : {"{abcd,NULL}", "{\"a  \"}"})
         EXPECT_EQ(answerWithParameter(nordad->connectionInfo(), boundedArrayTable, statement, text),
                   answerWithParameter(postgres->connectionInfo(), boundedArrayTable, statement, text))
            << statement << " with " << text;
}
TEST_F(ScalarAgreementQueries, DoublesHaveTheDigitsTheSessionAsks) {
   expectSameDigitAnswers(nordad->connectionInfo(), postgres->connectionInfo(), doubleDigits);
}
TEST_F(ScalarAgreementQueries, PatternsQuantifiedOverArrayValues) { expectSameAnswers(patternsOverArrayValues); }
TEST_F(ScalarAgreementQueries, QuotedLiteralsBesideAnArrayAreArrays) { expectSameAnswers(literalsBesideArrays); }
TEST_F(ScalarAgreementQueries, QuotedLiteralsInArithmetic) {
   expectSameAnswers(literalsInArithmetic);
   expectAnswers(literalsRefusedInArithmetic);
}
TEST_F(ScalarAgreementQueries, NumberPatternsWithBracketsAndOrdinals) { expectSameAnswers(numberPatterns); }
TEST_F(ScalarAgreementQueries, NumberPatternsWithoutPositions) { expectSameAnswers(patternsWithoutPositions); }
TEST_F(ScalarAgreementQueries, ArrayLiteralsBesideStringsAreTextArrays) { expectSameAnswers(arrayLiteralsBesideStrings); }
TEST_F(ScalarAgreementQueries, ColumnsOfNoTypeAreDescribedAsText) {
   for (const std::string& query : untypedColumns)
      EXPECT_EQ(describedTypes(nordad->connectionInfo(), query), describedTypes(postgres->connectionInfo(), query)) << query;
}
TEST_F(ScalarAgreementQueries, DatesAfterBlanksFollowTheDateOrder) {
   expectSameAnswers(datesAfterBlanks);
   expectAnswers(shortYearsAfterBlanks);
}
TEST_F(ScalarAgreementQueries, NullsAloneInValueLists) { expectSameAnswers(nullsInValueLists); }
TEST_F(ScalarAgreementQueries, OperandsBesideANullConstantAreNotComputed) { expectSameAnswers(nullConstantOperands); }
TEST_F(ScalarAgreementQueries, ListsStopAtTheDecidingElementAndArraysAreComputedWhole) { expectSameAnswers(elementsOfListsAndArrays); }
TEST_F(ScalarAgreementQueries, ConjunctionsUnderStrictOperatorsKeepOuterJoinsOuter) { expectSameAnswers(conjunctionsUnderStrictOperators); }
TEST_F(ScalarAgreementQueries, NumericCastsOfExponentsAndDoubles) { expectSameAnswers(numbersOfExponentsAndDoubles); }
TEST_F(ScalarAgreementQueries, NumericsBecomeTheirNearestDoubles) { expectSameAnswers(numericsAsNearestDoubles); }
TEST_F(ScalarAgreementQueries, OversizeStringsAreRefused) { expectAnswers(oversizeStrings); }
TEST_F(ScalarAgreementQueries, CharactersAsBytesKeepTheirPadding) { expectSameAnswers(charactersAsBytes); }
TEST_F(ScalarAgreementQueries, WildcardsAsEscapesAreLiterals) { expectSameAnswers(wildcardEscapes); }
TEST_F(ScalarAgreementQueries, LongPiecesWithoutEscapeMatch) { expectSameAnswers(longPiecesWithoutEscape); }
TEST_F(ScalarAgreementQueries, IntervalTextsOfYearsAndOfDaysWithHours) {
   expectSameIntervalAnswers(nordad->connectionInfo(), postgres->connectionInfo(), intervalFieldForms);
}
TEST_F(ScalarAgreementQueries, CoalesceOfAVarcharAndAStringIsAVarchar) {
   for (const std::string& query : resultsOverStrings)
      EXPECT_EQ(describedTypes(nordad->connectionInfo(), query), describedTypes(postgres->connectionInfo(), query)) << query;
   expectSameAnswers(stringsBesideVarchars);
}

TEST_F(MachineCodeScalarAgreementQueries, FieldsOfATimeOfDay) { expectSameAnswers(fieldsOfTimes); }
TEST_F(MachineCodeScalarAgreementQueries, ConstantLikePrefixes) { expectSameAnswers(likePrefixes); }
TEST_F(MachineCodeScalarAgreementQueries, BucketsOfInfiniteRangesAreRefused) { expectSameAnswers(bucketsOfInfiniteRanges); }
TEST_F(MachineCodeScalarAgreementQueries, ExtremesOfEqualValuesAreTheFirst) { expectSameAnswers(extremesOfEqualValues); }
TEST_F(MachineCodeScalarAgreementQueries, OverflowingPatternsKeepTheSignsPlace) { expectSameAnswers(overflowingSignedPatterns); }
TEST_F(MachineCodeScalarAgreementQueries, SubstringsAndTheSmallestCounts) { expectSameAnswers(smallestCounts); }
TEST_F(MachineCodeScalarAgreementQueries, CastsToOneCharacter) { expectSameAnswers(oneCharacterCasts); }
TEST_F(MachineCodeScalarAgreementQueries, ArraysOfBoundedStringsReadFromText) {
   expectSameAnswers(boundedStringArrays);
   expectSameAnswers(longBoundedStringElements);
   expectSameAnswers(stringArraysOfOtherLengths);
   for (const std::string& store : storesIntoBoundedArrays) {
      std::vector<std::string> session = boundedArrayTable;
      session.insert(session.end(), {store, "SELECT x, y, z, x[2] || '|', y[1] || '|', z[1] || '|' FROM bounded ORDER BY x[1], y[1]"});
      EXPECT_EQ(answerOf(nordad->connectionInfo(), session), answerOf(postgres->connectionInfo(), session)) << store;
   }
   for (const std::string& statement : boundParameterStores)
      for (const char* text : {"{abcd,NULL}", "{\"a  \"}"})
         EXPECT_EQ(answerWithParameter(nordad->connectionInfo(), boundedArrayTable, statement, text),
                   answerWithParameter(postgres->connectionInfo(), boundedArrayTable, statement, text))
            << statement << " with " << text;
}
TEST_F(MachineCodeScalarAgreementQueries, DoublesHaveTheDigitsTheSessionAsks) {
   expectSameDigitAnswers(nordad->connectionInfo(), postgres->connectionInfo(), doubleDigits);
}
TEST_F(MachineCodeScalarAgreementQueries, PatternsQuantifiedOverArrayValues) { expectSameAnswers(patternsOverArrayValues); }
TEST_F(MachineCodeScalarAgreementQueries, QuotedLiteralsBesideAnArrayAreArrays) { expectSameAnswers(literalsBesideArrays); }
TEST_F(MachineCodeScalarAgreementQueries, QuotedLiteralsInArithmetic) {
   expectSameAnswers(literalsInArithmetic);
   expectAnswers(literalsRefusedInArithmetic);
}
TEST_F(MachineCodeScalarAgreementQueries, NumberPatternsWithBracketsAndOrdinals) { expectSameAnswers(numberPatterns); }
TEST_F(MachineCodeScalarAgreementQueries, NumberPatternsWithoutPositions) { expectSameAnswers(patternsWithoutPositions); }
TEST_F(MachineCodeScalarAgreementQueries, ArrayLiteralsBesideStringsAreTextArrays) { expectSameAnswers(arrayLiteralsBesideStrings); }
TEST_F(MachineCodeScalarAgreementQueries, CoalesceOfAVarcharAndAStringIsAVarchar) { expectSameAnswers(stringsBesideVarchars); }
TEST_F(MachineCodeScalarAgreementQueries, DatesAfterBlanksFollowTheDateOrder) {
   expectSameAnswers(datesAfterBlanks);
   expectAnswers(shortYearsAfterBlanks);
}
TEST_F(MachineCodeScalarAgreementQueries, NullsAloneInValueLists) { expectSameAnswers(nullsInValueLists); }
TEST_F(MachineCodeScalarAgreementQueries, OperandsBesideANullConstantAreNotComputed) { expectSameAnswers(nullConstantOperands); }
TEST_F(MachineCodeScalarAgreementQueries, ListsStopAtTheDecidingElementAndArraysAreComputedWhole) { expectSameAnswers(elementsOfListsAndArrays); }
TEST_F(MachineCodeScalarAgreementQueries, NumericCastsOfExponentsAndDoubles) { expectSameAnswers(numbersOfExponentsAndDoubles); }
TEST_F(MachineCodeScalarAgreementQueries, NumericsBecomeTheirNearestDoubles) { expectSameAnswers(numericsAsNearestDoubles); }
TEST_F(MachineCodeScalarAgreementQueries, OversizeStringsAreRefused) { expectAnswers(oversizeStrings); }
TEST_F(MachineCodeScalarAgreementQueries, CharactersAsBytesKeepTheirPadding) { expectSameAnswers(charactersAsBytes); }
TEST_F(MachineCodeScalarAgreementQueries, WildcardsAsEscapesAreLiterals) { expectSameAnswers(wildcardEscapes); }
TEST_F(MachineCodeScalarAgreementQueries, LongPiecesWithoutEscapeMatch) { expectSameAnswers(longPiecesWithoutEscape); }
TEST_F(MachineCodeScalarAgreementQueries, IntervalTextsOfYearsAndOfDaysWithHours) {
   expectSameIntervalAnswers(nordad->connectionInfo(), postgres->connectionInfo(), intervalFieldForms);
}

}
}
