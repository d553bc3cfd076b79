// SQL arrays over psql on nordad against PostgreSQL 15: array columns and their text form, casts from and
// into text, ARRAY constructors, subscripts and slices, the array functions, comparisons quantified over an
// array's elements, array_agg with and without ORDER BY, unnest of array columns, string_to_array, and the
// order and grouping of array values; the subscript of a string. The values come from table columns, so the calls
// run in generated code.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

// Array columns of permanent tables are behind their persistence feature.
const std::vector<std::string> arraySettings = {"--allow-experimental", "--experimental-data-type-persistence=true"};

const std::vector<std::string> arraySchema = {
   "CREATE TABLE a (k integer, i integer[], t text[], n integer, s text, b bigint[], f boolean[])",
   "INSERT INTO a VALUES (1, '{1,2,3}', '{x,y,\"z w\"}', 2, 'a,b,,c', '{10,20}', '{t,f}'), "
   "(2, '{}', '{}', 0, '', '{}', '{}'), (3, NULL, NULL, NULL, NULL, NULL, NULL), "
   "(4, '{5,NULL,7}', '{NULL,\"\",q}', 5, 'x', '{NULL}', '{NULL,t}'), "
   "(5, '{-1}', '{\"a,b\",\"NULL\",\"quo\\\"te\"}', 1, 'one two', '{-9223372036854775808}', '{f}'), "
   "(6, ARRAY[4,5,6,7], ARRAY['p', NULL], -1, NULL, ARRAY[1::bigint], ARRAY[true])",
   "CREATE TABLE v (k integer, x integer, g integer, w text)",
   // Numerics of three scales, with NULL elements, negative values and the largest of 18 digits.
   "CREATE TABLE na (k integer, h numeric(6,2)[], d numeric(5,1)[], w numeric(18,0)[])",
   "INSERT INTO na VALUES (1, '{1.50,2.25}', '{1.5,2.3}', '{1}'), (2, '{1.10}', '{1.1}', '{999999999999999999}'), "
   "(3, NULL, '{NULL,0.1}', NULL), (4, '{-0.05,NULL}', '{-0.1,NULL}', '{-1,NULL}'), (5, '{}', '{}', '{}'), "
   "(6, '{9999.99}', '{9999.9,1}', '{-999999999999999999}'), (7, '{1.00,NULL}', '{1.0,NULL}', '{1,NULL}')",
   R"(CREATE TABLE bj (k integer, bs bytea[], js json[]))",
   R"(INSERT INTO bj VALUES (1, '{"\\x00",abc}', '{"{\"k\": [1]}",null}'), (2, '{}', '{}'), (3, NULL, NULL), )"
   R"((4, '{NULL,"\\xffee",""}', '{"[]","\"é\""}'))",
   "INSERT INTO v VALUES (1, 3, 1, 'c'), (2, 1, 1, 'a'), (3, NULL, 2, NULL), (4, 2, 2, 'b'), (5, 5, 1, 'a'), (6, 2, 3, 'é')",
   // Equal elements of other bytes: -0 and 0, 1 mon and 30 days.
   "CREATE TABLE fa (k integer, d double precision[], iv interval[])",
   "INSERT INTO fa VALUES (1, '{-0,1}', '{1 mon}'), (2, '{0,1}', '{30 days}'), (3, '{1}', '{1 day}'), (4, '{NaN}', '{}'), (5, NULL, NULL), "
   "(6, '{NULL}', '{NULL,24:00:00}')",
   // Strings of every character type, subscripted by the positions in p.
   "CREATE TABLE sc (k integer, s text, c char(5), v varchar(4), o char(1), p integer)",
   "INSERT INTO sc VALUES (1, 'h\u00e9llo', 'ab', 'xyz', 'q', 1), (2, NULL, NULL, NULL, NULL, NULL), (3, '', 'abcde', '', ' ', -1), "
   "(4, '\u20ac\U0001F600z', '\u00e9', 'wxyz', '\u00e9', 4), (5, 'abc', 'a b', 'a', 'x', 0), (6, 'abcdef', 'abc', 'ab', 'y', 5)",
};

// A string's subscript picks the character at its position counted from 0, NULL where there is none; a
// character(n) value reads as padded to n with blanks. PostgreSQL subscripts no string: the reference is substr of
// the next position, the empty string being NULL.
std::string characterAt(const std::string& text, const std::string& position) {
   return "CASE WHEN " + position + " >= 0 THEN NULLIF(substr(" + text + ", " + position + " + 1, 1), '') END";
}
const std::vector<std::pair<std::string, std::string>> stringSubscripts = {
   {"SELECT k, s[0], s[1], s[4], s[5], s[-1], s[p], s[NULL::integer], s[2::smallint] FROM sc ORDER BY k",
    "SELECT k, " + characterAt("s", "0") + ", " + characterAt("s", "1") + ", " + characterAt("s", "4") + ", " + characterAt("s", "5") +
       ", NULL, " + characterAt("s", "p") + ", NULL, " + characterAt("s", "2") + " FROM sc ORDER BY k"},
   {"SELECT k, c[0], c[1], c[3], c[4], c[5], c[p], v[0], v[3], v[p], o[0], o[1], o[p] FROM sc ORDER BY k",
    "SELECT k, " + characterAt("rpad(c, 5)", "0") + ", " + characterAt("rpad(c, 5)", "1") + ", " + characterAt("rpad(c, 5)", "3") + ", " +
       characterAt("rpad(c, 5)", "4") + ", NULL, " + characterAt("rpad(c, 5)", "p") + ", " + characterAt("v", "0") + ", " +
       characterAt("v", "3") + ", " + characterAt("v", "p") + ", " + characterAt("o::text", "0") + ", NULL, " + characterAt("o::text", "p") +
       " FROM sc ORDER BY k"},
   {"SELECT k, (s || v)[p + 1], (upper(s))[1], (s)[p] = 'l', s[1] || '.' FROM sc ORDER BY k",
    "SELECT k, " + characterAt("s || v", "p + 1") + ", " + characterAt("upper(s)", "1") + ", " + characterAt("s", "p") + " = 'l', " +
       characterAt("s", "1") + " || '.' FROM sc ORDER BY k"},
   {"SELECT k FROM sc WHERE s[1] = 'b' OR c[4] = 'd' ORDER BY k", "SELECT k FROM sc WHERE substr(s, 2, 1) = 'b' OR substr(c, 5, 1) = 'd' ORDER BY k"},
   {"SELECT ('abc'::text)[1], ('abc'::varchar(5))[2], ('ab'::char(4))[3] = ' ', ('x'::char(1))[0], pg_typeof(('abc'::text)[0])",
    "SELECT 'b', 'c', true, 'x', 'character'"},
};

// Only one subscript picks a character: a slice or a second subscript of a string is 42601 (PostgreSQL: 42804).
const std::vector<std::pair<std::string, std::string>> refusedStringSubscripts = {
   {"SELECT s[1][2] FROM sc", "ERROR 42601"}, {"SELECT s[1:2] FROM sc", "ERROR 42601"}, {"SELECT c[:1] FROM sc", "ERROR 42601"},
   {"SELECT v[2:] FROM sc", "ERROR 42601"},   {"SELECT o[0][0] FROM sc", "ERROR 42601"}, {"SELECT ('abc'::text)[1:1]", "ERROR 42601"},
};

// A tested value of another number type than the elements of an array column compares with each element as
// it is: a bigint beyond every integer, a numeric or a double between two of them.
const std::vector<std::string> quantifiedAcrossNumberTypes = {
   "SELECT k, 2::bigint = ANY(i), k::bigint = ANY(i), 3000000000 = ANY(i), 3000000000 <> ALL(i), -1::bigint >= ALL(i) FROM a ORDER BY k",
   "SELECT k, 2.5 = ANY(i), 2::numeric = ANY(i), n::numeric(6,2) < ANY(i), 1::float8 < ALL(i), 5.0::float8 = ANY(i), 2::smallint = ANY(i) "
   "FROM a ORDER BY k",
   "SELECT k, k = ANY(b), n::smallint <= ALL(b), 10.0 = ANY(b), 20::float8 = ANY(b) FROM a ORDER BY k",
   "SELECT k FROM a WHERE 7::bigint = ANY(i) OR 10.5 = ANY(b) ORDER BY k",
   "SELECT k, k::oid = ANY(i), 4294967295::oid = ANY(i) FROM a ORDER BY k",
   // A quoted array beside a numeric keeps the places its elements are written with.
   "SELECT k, n::numeric(6,2) = ANY('{2,0.005}'), (n * 1.5)::numeric(6,2) <> ALL('{3.0,1.5,7.5}'), n::numeric(4,1) > ANY('{0.25, NULL}'), "
   "n::numeric(6,2) = ANY('{99999999999999999.9}'), n::numeric(6,2) = ANY('{}') FROM a ORDER BY k",
   "SELECT k FROM a WHERE n::numeric(6,2) = ANY('{0.5,1e0}') ORDER BY k",
};

// Arrays of numerics of different places compare by the elements' values (1.5 and 1.50 are one), in both
// directions, against columns, constants and quoted arrays.
const std::vector<std::string> numericArraysOfTwoScales = {
   "SELECT k, h = d, h < d, h > d, h <= d, h <> d, h IS DISTINCT FROM d, d >= h FROM na ORDER BY k",
   "SELECT x.k, y.k, x.h < y.d, x.d = y.h, x.w > y.h, y.d <= x.w FROM na x, na y ORDER BY 1, 2",
   "SELECT k, h = ARRAY[1.5, 2.25], d < ARRAY[1.55], h >= '{1.1}', w = ARRAY[1.00, NULL], w < ARRAY[-0.5] FROM na ORDER BY k",
   "SELECT k FROM na WHERE h = ARRAY[1.1] OR d > ARRAY[9999.85] OR w = '{1.0}' ORDER BY k",
   "SELECT ARRAY[1.5] < ARRAY[1.25], ARRAY[1.10] = ARRAY[1.1], ARRAY[2.0] > ARRAY[1.99], ARRAY[1.0, 2] = ARRAY[1, 2.00]",
};

struct ArrayQueries : SharedDifferentialServers<ArrayQueries> {
   static inline const std::vector<std::string> serverArguments = arraySettings;
   static inline const std::vector<std::string> schema = arraySchema;
};

TEST_F(ArrayQueries, ColumnsAndCastsWriteTheBraceForm) {
   expectSameAnswers({
      "SELECT k, i, t, b, f FROM a ORDER BY k",
      "SELECT k, i::text, t::text, length(t::text) FROM a ORDER BY k",
      "SELECT k, s::text[] FROM a WHERE s LIKE '{%' ORDER BY k",
      "SELECT '{1,2}'::integer[], '{a,\"b c\",NULL}'::text[], '{}'::integer[], '[0:1]={5,6}'::integer[], '{{1,2},{3,4}}'::integer[]",
      "SELECT ' { 1 , 2 } '::integer[], '{\"\"}'::text[], '{\"null\",null}'::text[]",
      "SELECT '{1,2'::integer[]",
      "SELECT '{1,x}'::integer[]",
      "SELECT '{99999999999}'::integer[]",
      "SELECT ('{1,2}'::integer[])::varchar(3)",
      "SELECT '{1.5,NULL,-2,1e300}'::float8[], '{2020-02-29,1999-12-31}'::date[], '{1.25,3}'::numeric(6,2)[], '{12:30:00}'::time[]",
      "SELECT '{\"2000-01-01 10:00:00\"}'::timestamp[], ('{1.5,2.5}'::float8[])[2]",
      "SELECT '{1,x}'::float8[]",
      // An element's whole text decides its quotes, blanks of the padding included.
      "SELECT k, ARRAY[s::char(8)]::text, ARRAY[s::char(8), NULL] FROM a ORDER BY k",
      "SELECT ARRAY['ab'::char(4)]::text",
      // One array of each element width, with NULL elements and more than one dimension.
      "SELECT '{t,NULL,f}'::bool[], '{-32768,NULL,32767}'::smallint[], ARRAY[4294967295::oid, NULL, 0::oid], '{{-1,NULL},{3,4}}'::integer[], "
      "'[0:1][-2:-1]={{-9223372036854775808,NULL},{9223372036854775807,0}}'::bigint[], '{\"2000-01-01 10:00:00.5\",NULL}'::timestamp[]",
      "SELECT '{-0.25,NULL,1e300,-0}'::float8[], '{{a,NULL},{\"b c\",\"\"}}'::text[], '{{{x}},{{NULL}}}'::varchar[], "
      "'{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11,NULL}'::uuid[], '{NULL,2020-02-29}'::date[]",
   });
}

// Arrays of numbers become arrays of strings or of numbers that keep every value, and arrays of strings arrays of
// numbers, element by element, over columns and constants; an element out of the new type's range raises 22003
// and one that is no number 22P02.
TEST_F(ArrayQueries, NumberArraysCastIntoWiderNumbersAndStrings) {
   expectSameAnswers({
      "SELECT k, i::numeric[], i::float8[], i::bigint[], i::text[], b::int[], b::numeric[] FROM a WHERE k <> 5 ORDER BY k",
      "SELECT k, (i::float8[])[1] / 4, array_length(i::text[], 1), t::varchar[] FROM a ORDER BY k",
      "SELECT '{1,2}'::int[]::numeric[], '{1,2}'::int[]::float8[], '{1,2}'::int[]::text[], '{1,NULL,-3}'::int[]::bigint[]",
      "SELECT '{1,2}'::bigint[]::int[], '{1,2}'::smallint[]::numeric(5,2)[], '{1.5,2.25}'::numeric(5,2)[]::float8[]",
      "SELECT '{1.5,0.1}'::float8[]::text[], '{1.50,2}'::numeric(5,2)[]::text[], '{1.5,2}'::numeric(5,2)[]::numeric(6,3)[]",
      "SELECT '{1, 2 ,3}'::text[]::int[], '{1.5}'::varchar[]::numeric(4,1)[], '{1e3}'::text[]::float8[], CAST(ARRAY[1,2] AS bigint[])",
      "SELECT pg_typeof('{1,2}'::int[]::numeric[]), pg_typeof(CAST('{1}'::text[] AS int[]))",
      "SELECT b::int[] FROM a WHERE k = 5",
      "SELECT '{3000000000}'::bigint[]::int[]",
      "SELECT '{70000}'::int[]::smallint[]",
      "SELECT '{999}'::int[]::numeric(2,0)[]",
      "SELECT '{1, 2 ,x}'::text[]::int[]",
   });
}

// Arrays of values whose cast to and from text is their text form become arrays of strings and back, element by
// element, NULLs and quoting kept; truth values are read from strings and written as words. An element the target
// does not read fails.
TEST_F(ArrayQueries, TextFormArraysCastToAndFromStrings) {
   expectSameAnswers({
      "SELECT k, bs::text[], js::text[], bs::varchar[] FROM bj ORDER BY k",
      "SELECT '{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11,NULL}'::uuid[]::text[], '{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}'::text[]::uuid[]",
      "SELECT '{2020-01-01,NULL}'::date[]::text[], '{2020-02-29}'::text[]::date[], '{01:02:03}'::time[]::text[]",
      "SELECT '{\"2020-01-01 01:02:03\",NULL}'::timestamp[]::text[], '{2 hours}'::text[]::interval[] = ARRAY['2 hours'::interval]",
      "SELECT '{\"\\\\x01ff\"}'::text[]::bytea[], '{t,NULL,false}'::text[]::bool[], '{\"[1, {}]\"}'::text[]::json[]",
      "SELECT k, t::bool[] FROM a WHERE k = 2",
      // Truth values become the words true and false, in every dimension and below explicit bounds.
      "SELECT k, f::text[], f::varchar(3)[], f::text FROM a ORDER BY k",
      "SELECT '{{t,NULL},{f,t}}'::bool[]::text[], '[2:3]={t,f}'::bool[]::varchar[], '{}'::bool[]::text[]",
      "SELECT '{x}'::text[]::uuid[]",
      "SELECT '{maybe}'::text[]::bool[]",
   });
}

// A plain NUMERIC[] keeps the digits of the elements it is given: a literal's elements as written, an array of
// numerics its own places, integers their digits. Elements of different places share the most of them.
TEST_F(ArrayQueries, PlainNumericArraysKeepTheirElementsPlaces) {
   expectSameAnswers({
      "SELECT '{1.5}'::numeric[], '{-12.25,NULL,\"0.50\"}'::numeric[], ' { 3 , 4 } '::numeric[], '{}'::numeric[], CAST('{1e1}' AS numeric[])",
      "SELECT ARRAY[1.5]::numeric[], ARRAY[1, 2]::numeric[], ARRAY[2.5, -0.5]::numeric[], pg_typeof(ARRAY[1.5]::numeric[])",
      "SELECT k, ARRAY[k * 1.5]::numeric[], i::numeric[], (ARRAY[k * 0.25]::numeric[])[1] * 2 FROM a ORDER BY k",
      "SELECT '{1,x}'::numeric[]",
      // Quoted elements are read by the places they are written with.
      "SELECT ARRAY['1.5']::numeric[], ARRAY['-2.25', NULL, '0.75']::numeric[], ARRAY['15e-1']::numeric[], ARRAY[NULL, '7']::numeric[]",
      "SELECT ARRAY['abc']::numeric[]",
   });
   expectAnswers({{"SELECT '{1.5,2}'::numeric[], ARRAY[0.25, 1]::numeric[], ARRAY['1.5', '2']::numeric[]", "{1.5,2.0}|{0.25,1.00}|{1.5,2.0}\n"}});
}

// A string or an array of strings joined to an array of strings of a limited length makes an array of strings of no
// length, so that no element is cut to the array's length; strings of the array's own type keep it. Elements of
// character(n) arrays print without their padding, where PostgreSQL keeps it.
TEST_F(ArrayQueries, StringsJoinedToArraysOfLimitedStringsKeepTheirLength) {
   expectSameAnswers({
      "SELECT ARRAY['a'::varchar(2)] || 'bcd'::text, 'xyz'::text || ARRAY['a'::varchar(2)], ARRAY['a'::varchar(2)] || 'bc'::varchar(2)",
      "SELECT ARRAY['a'::varchar(2)] || ARRAY['bcd'::text], ARRAY['bcd'::text] || ARRAY['a'::varchar(2)], ARRAY['a'::varchar(2)] || NULL::text",
      "SELECT array_append(ARRAY['a'::varchar(2)], 'bcd'::text), array_prepend('bcd'::text, ARRAY['a'::varchar(2)]), "
      "array_cat(ARRAY['a'::varchar(2)], ARRAY['bcd'::varchar(4)])",
      "SELECT k, t::varchar(1)[] || s, s || t::varchar(1)[], array_append(t::varchar(1)[], s) FROM a ORDER BY k",
      "SELECT ARRAY['a'::varchar(2)] || 'bcd'",
   });
   expectAnswers({{"SELECT ARRAY['ab'::char(3)] || 'cdef'::text, array_cat(ARRAY['x'::char(2)], ARRAY['yyy'::char(3)])", "{ab,cdef}|{x,yyy}\n"}});
}

// Byte-string elements are read by the bytea input, hex or escape form; json elements are checked to be JSON.
TEST_F(ArrayQueries, ByteStringAndJsonElementsAreReadByTheirOwnInput) {
   expectSameAnswers({
      "SELECT k, bs, js, bs[2], js[1] -> 'k', cardinality(bs), bs::text, js::text FROM bj ORDER BY k",
      "SELECT k, unnest(bs) FROM bj ORDER BY 1, 2",
      R"(SELECT '{"\\x00ff",NULL,"",abc,"a\\\\b"}'::bytea[], '{{"\\x01"},{"\\x02"}}'::bytea[], '{}'::bytea[])",
      R"(SELECT '{"{\"a\": 1}","[1, 2]",null,"\"s\"",7}'::json[], ('{"{\"a\": 1}"}'::json[])[1] ->> 'a')",
      R"(SELECT '{"\\x4"}'::bytea[])",
      R"(SELECT '{"\\400"}'::bytea[])",
      R"(SELECT '{"{\"a\":"}'::json[])",
      "SELECT '{x}'::json[]",
   });
}

TEST_F(ArrayQueries, ConstructorsTakeTheElementsCommonType) {
   expectSameAnswers({
      "SELECT k, ARRAY[k, n] AS p, ARRAY[n] AS q, ARRAY[s, 'x'] AS r FROM a ORDER BY k",
      "SELECT k, ARRAY[k, NULL] AS p, ARRAY[NULL, s] AS q, ARRAY[k::smallint, 70000] AS r FROM a ORDER BY k",
      "SELECT ARRAY[]::integer[], ARRAY[1, 2], ARRAY['a', 'b'], ARRAY[NULL::text], ARRAY[true, NULL]",
      "SELECT ARRAY[]",
      "SELECT ARRAY[1, 'x']",
      "SELECT ARRAY[1, true]",
      "SELECT k, ARRAY(SELECT x FROM v WHERE v.g = a.k ORDER BY x) FROM a ORDER BY k",
   });
}

// A cast of an ARRAY constructor to an array type converts each element to that type's elements, so text and
// numbers of other types build the array the cast names; an element that does not convert fails as its own cast.
TEST_F(ArrayQueries, ConstructorsUnderACastTakeItsElementType) {
   expectSameAnswers({
      "SELECT ARRAY['1', '2']::integer[], CAST(ARRAY['1', NULL] AS bigint[]), ARRAY[1, 2]::text[], ARRAY[1, 2]::bigint[]",
      "SELECT ARRAY[1.5, 2.5]::integer[], ARRAY[1, 2]::float8[], ARRAY[1.25]::numeric(3,1)[], ARRAY['ab', 'abc']::varchar(2)[]",
      "SELECT ARRAY['2020-01-02']::date[], ARRAY['t', 'no']::boolean[], ARRAY['\\x01']::bytea[], ARRAY[NULL, NULL]::text[]",
      "SELECT k, ARRAY[k, n]::bigint[], ARRAY[k, NULL]::text[], ARRAY[i[1]]::text[], (ARRAY[n::text]::integer[])[1] + 1 FROM a ORDER BY k",
      "SELECT k, ARRAY[s]::integer[] FROM a WHERE k = 5",
      "SELECT ARRAY['x']::integer[]",
      "SELECT ARRAY[2147483648]::integer[]",
   });
}

TEST_F(ArrayQueries, SubscriptsAndSlicesFollowTheBounds) {
   expectSameAnswers({
      "SELECT k, i[1], i[2], i[0], i[n], t[1], t[3], i[NULL] FROM a ORDER BY k",
      "SELECT k, i[2:3], i[0:1], i[n:9], t[2:2], i[3:2], i[1:n] FROM a ORDER BY k",
      "SELECT k, i[1][1], i[1:2][1:1] FROM a ORDER BY k",
      "SELECT ('{{1,2,3},{4,5,6}}'::integer[])[2][3], ('{{1,2,3},{4,5,6}}'::integer[])[1:2][2:3], ('[5:7]={1,2,3}'::integer[])[6]",
      "SELECT (ARRAY[10, 20, 30])[2], (ARRAY['a', 'bc'])[2], (string_to_array(s, ','))[2] FROM a ORDER BY k",
      // An omitted bound reaches to that end of the dimension, whatever its lower bound.
      "SELECT k, i[2:], i[:2], i[:], i[n:], i[:n], i[4:], i[:0], t[2:], t[:1][1:] FROM a ORDER BY k",
      "SELECT ('[2:3]={1,2}'::integer[])[:2], ('[-3:-1]={7,8,9}'::integer[])[-2:], ('{{1,2,3},{4,5,6}}'::integer[])[2:][:2], "
      "('{{1,2,3},{4,5,6}}'::integer[])[:][3], (ARRAY[1, 2, 3])[NULL:], (ARRAY[1, 2, 3])[:NULL]",
      "SELECT k, (i)[1] FROM a ORDER BY k",
      "SELECT k[1] FROM a",
      "SELECT i['x'] FROM a",
   });
}

TEST_F(ArrayQueries, StringSubscriptsPickOneCharacter) {
   for (const auto& [statement, reference] : stringSubscripts)
      EXPECT_EQ(answerOf(nordad->connectionInfo(), {statement}), answerOf(postgres->connectionInfo(), {reference})) << statement;
   expectAnswers(refusedStringSubscripts);
}

TEST_F(ArrayQueries, ArrayFunctionsAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT k, array_length(i, 1), array_length(i, 2), array_ndims(i), array_dims(i), array_lower(i, 1), array_upper(i, 1), "
      "cardinality(i) FROM a ORDER BY k",
      "SELECT k, array_append(i, n), array_prepend(n, i), array_append(t, s), array_cat(i, ARRAY[k]), array_cat(i, i) FROM a ORDER BY k",
      "SELECT k, array_to_string(i, ','), array_to_string(i, '-', '*'), array_to_string(t, ' '), array_to_string(t, ',', NULL), "
      "array_to_string(i, NULL) FROM a ORDER BY k",
      "SELECT array_append(NULL::integer[], 5), array_append(ARRAY[1], NULL), array_prepend(NULL, ARRAY[1]), array_cat(NULL::integer[], "
      "NULL::integer[])",
      // A bare NULL array takes its type from the element.
      "SELECT k, array_append(NULL, k), array_prepend(s, NULL), array_append(NULL, 2.5), array_prepend('x', NULL) FROM a ORDER BY k",
      "SELECT array_dims('[0:1]={5,6}'::integer[]), array_dims('{{1,2},{3,4}}'::integer[]), array_lower('[3:4]={1,2}'::integer[], 1)",
      "SELECT k, string_to_array(s, ','), string_to_array(s, NULL), string_to_array(s, ''), string_to_array(s, ',', ''), "
      "string_to_array(s, ' ', 'two') FROM a ORDER BY k",
   });
}

// Appending, prepending and concatenating keep the last subscript within 32 bits: up to the bounds PostgreSQL
// keeps (one below the largest subscript at the end, the largest in front) the result is built, past them the
// statement is refused (54000), for constants and columns alike.
TEST_F(ArrayQueries, JoinedArraysKeepTheirLastSubscriptWithinRange) {
   expectSameAnswers({
      "SELECT array_append('[2147483645:2147483645]={1}'::integer[], 2), array_prepend(0, '[2147483645:2147483645]={1}'::integer[]), "
      "'[2147483644:2147483645]={1,2}'::integer[] || '{3}'::integer[], array_cat('[2147483646:2147483646]={1}'::integer[], '{}')",
      "SELECT array_upper(array_append('[2147483645:2147483645]={1}'::integer[], 2), 1), "
      "(array_append('[2147483645:2147483645]={1}'::integer[], 2))[2147483646]",
      "SELECT k, array_cat('[2147483640:2147483640]={0}'::integer[], i), array_upper(array_append(i, n), 1) FROM a ORDER BY k",
      "SELECT array_prepend(0, '[2147483646:2147483646]={1}'::integer[]), array_prepend('a', '[2147483646:2147483646]={b}'::text[])",
   });
   expectSameAnswers({
      "SELECT array_append('[2147483646:2147483646]={1}'::integer[], 2)",
      "SELECT '[2147483645:2147483646]={1,2}'::integer[] || 3",
      "SELECT array_cat('[2147483645:2147483646]={1,2}'::text[], '{x}')",
      "SELECT k, array_cat('[2147483646:2147483646]={0}'::integer[], i) FROM a WHERE k = 1",
   });
}

// array_in reads text as the array of the type its OID and modifier name, element type or array type alike.
TEST_F(ArrayQueries, ArrayInReadsTextAsTheArrayOfTheNamedType) {
   expectSameAnswers({
      "SELECT array_in('{1,2,3}', 23, -1), array_in('{a,\"b c\",NULL}', 25, -1), array_in('{}', 20, -1), array_in('{t,f}', 16, -1)",
      "SELECT array_length(array_in('{{1,2},{3,4}}', 21, -1), 2), array_in('{-9223372036854775808}', 20, -1)",
      "SELECT array_in(NULL, 23, -1) IS NULL",
      "SELECT array_in('{1,x}', 23, -1)",
      "SELECT array_in('{1,2', 23, -1)",
   });
   expectAnswers({
      // The array type's OID names the same array; text columns are read too. The type must be known before the rows.
      {"SELECT array_in('{5,6}', 1007, -1)", "{5,6}\n"},
      {"SELECT k, array_in(i::text, 23, -1) FROM a WHERE k IN (1, 4) ORDER BY k", "1|{1,2,3}\n4|{5,NULL,7}\n"},
      {"SELECT array_in('{1}', n::oid, -1) FROM a", "ERROR 0A000"},
      {"SELECT array_in('{1}', 23)", "ERROR 42601"},
      {"SELECT array_in(1, 23, -1)", "ERROR 42601"},
      {"SELECT array_in('{1}', 9999, -1)", "ERROR 42704"},
      {"SELECT array_in('{1}', 4242424, -1)", "ERROR 0A000"},
   });
}

TEST_F(ArrayQueries, QuantifiedComparisonsAreThreeValued) {
   expectSameAnswers({
      "SELECT k, 2 = ANY(i), 2 = ALL(i), 5 <> ALL(i), n < ANY(i), n >= ALL(i), n = SOME(i) FROM a ORDER BY k",
      "SELECT k, 'q' = ANY(t), s = ANY(t), 'x' > ALL(t) FROM a ORDER BY k",
      "SELECT x, x = ANY(ARRAY[1, 3]), x = ANY('{2,NULL}'), x <> ALL(ARRAY[1, NULL]), x = ANY(ARRAY[]::integer[]), "
      "x = ALL(ARRAY[]::integer[]) FROM v ORDER BY k",
      "SELECT k FROM a WHERE 5 = ANY(i) OR 'x' = ANY(t) ORDER BY k",
      "SELECT count(*) FROM v WHERE x = ANY(ARRAY[1, 2, 5])",
      "SELECT 'a' = ANY(ARRAY[1, 2])",
   });
}

TEST_F(ArrayQueries, QuantifiedComparisonsCrossNumberTypes) { expectSameAnswers(quantifiedAcrossNumberTypes); }

TEST_F(ArrayQueries, NumericArraysOfTwoScalesCompareByValue) { expectSameAnswers(numericArraysOfTwoScales); }

TEST_F(ArrayQueries, ArraysOrderGroupAndCompareElementWise) {
   expectSameAnswers({
      "SELECT k, i FROM a ORDER BY i, k",
      "SELECT k, t FROM a ORDER BY t DESC NULLS LAST, k",
      "SELECT i, count(*) FROM (SELECT i FROM a UNION ALL SELECT i FROM a) u GROUP BY i ORDER BY i",
      "SELECT DISTINCT t FROM (SELECT t FROM a UNION ALL SELECT t FROM a) u ORDER BY t",
      "SELECT x.k, y.k FROM a x JOIN a y ON x.i = y.i ORDER BY 1",
      "SELECT k, i = '{1,2,3}', i < '{1,3}', i > ARRAY[4], i <> ARRAY[]::integer[], i IS DISTINCT FROM NULL FROM a ORDER BY k",
      "SELECT ARRAY[2] > ARRAY[1, 5], ARRAY[1, 2] < ARRAY[1, 2, 0], ARRAY[1, NULL] > ARRAY[1, 2], '{{1,2}}'::integer[] = '{1,2}'::integer[]",
   });
}

// A restriction of a stored array column compares element by element, as the same comparison in the select list
// does: the scan compared the arrays' bytes, so '{10}' came before '{2}', '{a,b}' after '{b}', and '{-0,1}' was not
// '{0,1}'.
TEST_F(ArrayQueries, RestrictionsOfArrayColumnsCompareElementWise) {
   expectSameAnswers({
      "SELECT k FROM a WHERE i < '{2}' ORDER BY k",
      "SELECT k FROM a WHERE i > '{10}' ORDER BY k",
      "SELECT k FROM a WHERE i BETWEEN '{1,5}' AND '{5,NULL}' ORDER BY k",
      "SELECT k FROM a WHERE i >= ARRAY[4,5,6,7] OR b <= '{-1}' ORDER BY k",
      "SELECT k FROM a WHERE t < '{y}' ORDER BY k",
      "SELECT k FROM a WHERE t > '{\"a,b\"}' AND t <> '{}' ORDER BY k",
      "SELECT k, d FROM fa WHERE d = '{0,1}' ORDER BY k",
      "SELECT k, d FROM fa WHERE d IS NOT DISTINCT FROM ARRAY[-0::float8, 1] ORDER BY k",
      "SELECT k FROM fa WHERE d > '{0}' ORDER BY k",
      "SELECT k FROM fa WHERE iv = '{720 hours}' ORDER BY k",
      "SELECT k FROM fa WHERE iv < '{29 days}' OR iv = '{NULL,1 day}' ORDER BY k",
   });
}

TEST_F(ArrayQueries, ArraysOfOtherElementTypesAreNeitherComparedNorJoined) {
   // PostgreSQL raises 42883 for the missing operator and promotes integer[] to bigint[] for array_cat; here
   // these are the type errors of analysis.
   expectAnswers({
      {"SELECT i = t FROM a", "ERROR 42601"},
      {"SELECT array_cat(i, b) FROM a", "ERROR 42601"},
      // PostgreSQL's 42809 for a value that is no array is the analysis type error here too.
      {"SELECT 1 = ANY(1)", "ERROR 42601"},
   });
}

TEST_F(ArrayQueries, ArrayAggregationKeepsEveryValue) {
   expectSameAnswers({
      "SELECT g, array_agg(x ORDER BY x) AS xs, array_agg(w ORDER BY w DESC) AS ws FROM v GROUP BY g ORDER BY g",
      "SELECT array_agg(x ORDER BY x NULLS FIRST), array_agg(x ORDER BY x DESC NULLS LAST), array_agg(w ORDER BY w) FROM v",
      "SELECT g, cardinality(array_agg(x)), array_length(array_agg(w), 1) FROM v GROUP BY g ORDER BY g",
      "SELECT array_agg(x) FROM v WHERE x > 100",
      "SELECT array_agg(DISTINCT g ORDER BY g) FROM v",
      "SELECT array_to_string(array_agg(w ORDER BY w), '|') FROM v",
      "SELECT g, (array_agg(x ORDER BY x DESC))[1] AS top FROM v GROUP BY g ORDER BY g",
   });
}

TEST_F(ArrayQueries, RegularExpressionsAnswerWithArraysOfText) {
   expectSameAnswers({
      "SELECT k, regexp_match(s, '(\\w)(\\w*)'), regexp_match(s, 'b'), regexp_match(s, '(x)|(o)'), regexp_match(s, 'B', 'i') FROM a ORDER BY k",
      "SELECT k, regexp_split_to_array(s, ','), regexp_split_to_array(s, '\\s*'), regexp_split_to_array(s, ''), regexp_split_to_array(s, 'X', 'i') "
      "FROM a ORDER BY k",
      "SELECT regexp_split_to_array(',a,', ','), regexp_split_to_array('abc', 'x*'), regexp_split_to_array('', ',')",
      "SELECT k, e FROM a, regexp_split_to_table(s, ',') AS e ORDER BY k, e",
      "SELECT regexp_split_to_table('one two  three', '\\s+')",
      "SELECT (regexp_match(s, '(\\w+) (\\w+)'))[2] FROM a WHERE k = 5",
      "SELECT regexp_match('abc', 'b', 'g')",
      "SELECT regexp_match('abc', '(')",
   });
}

TEST_F(ArrayQueries, RegexpMatchesGivesOneRowPerMatch) {
   expectSameAnswers({
      // Per row of a table, the first match or, with "g", every one; a row without a match gives none.
      "SELECT k, m FROM a, regexp_matches(s, '([a-z])([a-z]*)') AS m ORDER BY k, m",
      "SELECT k, m FROM a, regexp_matches(s, '[a-z]', 'g') AS m ORDER BY k, m",
      "SELECT k, regexp_matches(s, '(x)|(o)', 'g') FROM a ORDER BY 1, 2",
      "SELECT * FROM regexp_matches('foobarbequebazilbarfbonk', '(b[^b]+)(b[^b]+)', 'g')",
      "SELECT m, m[1] FROM regexp_matches('a1b22c333', '[0-9]+', 'g') AS m",
      "SELECT count(*) FROM regexp_matches('aXbXc', 'x', 'gi')",
      // Empty matches, each one character further on.
      "SELECT * FROM regexp_matches('aaa', 'a*?', 'g')",
      "SELECT * FROM regexp_matches('', '^', 'g')",
      "SELECT * FROM regexp_matches(NULL, 'b')",
      "SELECT * FROM regexp_matches('abc', 'b', NULL)",
      "SELECT * FROM regexp_matches('abc', 'b', 'z')",
      "SELECT * FROM regexp_matches('abc', '(')",
   });
   // The engine counts the arguments itself, where PostgreSQL finds no function of that signature.
   expectAnswers({{"SELECT * FROM regexp_matches('abc')", "ERROR 42601"}});
}

TEST_F(ArrayQueries, UnnestGivesOneRowPerElement) {
   expectSameAnswers({
      "SELECT k, unnest(i) FROM a ORDER BY 1, 2",
      "SELECT k, unnest(t) AS e FROM a ORDER BY 1, 2",
      "SELECT u FROM unnest(ARRAY[3, 1, 2]) AS u ORDER BY u",
      "SELECT sum(e) FROM (SELECT unnest(i) AS e FROM a) s",
      "SELECT unnest(string_to_array('a,b,c', ','))",
   });
}

struct MachineCodeArrayQueries : SharedDifferentialServers<MachineCodeArrayQueries> {
   static inline const std::vector<std::string> serverArguments = [] {
      std::vector<std::string> arguments = arraySettings;
      arguments.push_back("--initial-compilation-mode=o");
      return arguments;
   }();
   static inline const std::vector<std::string> schema = arraySchema;
};

TEST_F(MachineCodeArrayQueries, QuantifiedComparisonsCrossNumberTypes) { expectSameAnswers(quantifiedAcrossNumberTypes); }
TEST_F(MachineCodeArrayQueries, NumericArraysOfTwoScalesCompareByValue) { expectSameAnswers(numericArraysOfTwoScales); }
TEST_F(MachineCodeArrayQueries, StringSubscriptsPickOneCharacter) {
   for (const auto& [statement, reference] : stringSubscripts)
      EXPECT_EQ(answerOf(nordad->connectionInfo(), {statement}), answerOf(postgres->connectionInfo(), {reference})) << statement;
}

}
}
