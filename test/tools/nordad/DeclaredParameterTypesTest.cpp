// Parameters whose types the client declares in Parse, through libpq on nordad and PostgreSQL 15: a declared
// type OID gives the parameter its type, so values sent as text and in the binary format are read as that
// type; the statement's description reports the declared OIDs (for an OID of 0 the type the context deduced),
// and its columns the types they led to.
// OIDs the engine has no type for leave the type to the context and take text values only. Text values must be
// UTF-8.
#include "test/tools/nordad/PreparedStatementAnswers.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

using namespace prepared;

Value binaryInt4(int32_t value) { return binary(bigEndian(static_cast<uint32_t>(value), 4)); }
Value binaryInt8(int64_t value) { return binary(bigEndian(static_cast<uint64_t>(value), 8)); }
// An interval: microseconds, days and months.
Value binaryInterval(int64_t microseconds, int32_t days, int32_t months) {
   return binary(bigEndian(static_cast<uint64_t>(microseconds), 8) + bigEndian(static_cast<uint32_t>(days), 4) +
      bigEndian(static_cast<uint32_t>(months), 4));
}
// A one-dimensional array of int4 from index 1 without NULLs.
Value binaryInt4Array(const std::vector<int32_t>& elements) {
   std::string bytes = bigEndian(1, 4) + bigEndian(0, 4) + bigEndian(23, 4) + bigEndian(elements.size(), 4) + bigEndian(1, 4);
   for (int32_t element : elements) bytes += bigEndian(4, 4) + bigEndian(static_cast<uint32_t>(element), 4);
   return binary(bytes);
}
// An array of numerics of the given lengths and lower bounds (none for no dimension), each element in its binary
// form or NULL; elementOid names the elements' type.
Value binaryNumericArray(const std::vector<std::pair<uint32_t, int32_t>>& dimensions, const std::vector<Value>& elements,
   uint32_t elementOid = 1700) {
   std::string bytes = bigEndian(dimensions.size(), 4) + bigEndian(0, 4) + bigEndian(elementOid, 4);
   for (auto [length, lower] : dimensions) bytes += bigEndian(length, 4) + bigEndian(static_cast<uint32_t>(lower), 4);
   for (const Value& element : elements)
      bytes += element.bytes ? bigEndian(element.bytes->size(), 4) + *element.bytes : bigEndian(0xFFFFFFFF, 4);
   return binary(bytes);
}

struct DeclaredParameterTypes : SharedDifferentialServers<DeclaredParameterTypes> {
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE typed (c char(4), v varchar(5), n numeric(10,2), ts timestamp)",
      "CREATE TABLE counted (i int, b bigint)",
      "INSERT INTO counted VALUES (1, 1), (2, -2), (3, 40)",
   };
};

TEST_F(DeclaredParameterTypes, ValuesAreReadAsTheDeclaredTypeInBothFormats) {
   const Case cases[] = {
      {"SELECT $1, length($1)", {17}, {{text("\\x0102ff")}, {binary(std::string("\x01\x02\xff", 3))}, {binary("")}, {{}}}},
      {"SELECT $1 = 'ab'::char(4), $1::char(4) || '|'", {1042}, {{text("ab")}, {binary("ab  ")}, {text("abcd")}}},
      {"SELECT $1, $1 = 7", {26}, {{text("4294967295")}, {binaryInt4(7)}}},
      {"SELECT $1, $1 + interval '1 hour'", {1083}, {{text("12:34:56.789")}, {binaryInt8(45296789000)}, {text("24:00:00")}}},
      {"SELECT $1, $1 + interval '1 day'", {1114}, {{text("2020-02-29 12:34:56.789")}, {binaryInt8(636294896789000)}}},
      {"INSERT INTO typed (ts) VALUES ($1)", {1114}, {{text("2020-02-29 12:34:56.789")}, {binaryInt8(636294896789000)}}},
      {"SELECT $1 = timestamptz '2020-01-01 10:00:00+00', extract(epoch from $1)", {1184},
         {{text("2020-01-01 12:00:00+02")}, {binaryInt8(631188000000000)}}},
      {"SELECT $1 = interval '1 day 02:03:04', extract(epoch from $1 * 2)", {1186},
         {{text("1 day 02:03:04")}, {binaryInterval(7384000000, 1, 14)}, {binaryInterval(7384000000, 1, 0)}, {text("-3 months")}}},
      {"SELECT $1::numeric(10,2), $1::numeric(10,2) * 2", {1700}, {{text("12.34")}, {binaryNumeric({12, 3400}, 0, 0, 2)}}},
      {"INSERT INTO typed (c, v, n) VALUES ($1, $2, $3)", {1042, 1043, 1700},
         {{text("ab"), text("abc"), text("1.5")}, {text("abcde"), text("x"), text("1")}, {text("a"), text("abcdef"), text("1")}}},
      {"SELECT c, v, n, ts FROM typed ORDER BY v", {}, {{}}},
      // A declared numeric met by a numeric column: compared with its exact value, stored at the column's scale.
      {"SELECT v FROM typed WHERE n = $1 ORDER BY v", {1700},
         {{text("1.5")}, {text("1.50")}, {text("1.505")}, {text(" 1 ")}, {binaryNumeric({1, 5000}, 0, 0, 1)}, {text("x")}}},
      {"INSERT INTO typed (v, n) VALUES ('num', $1)", {1700}, {{text("-2.5")}, {binaryNumeric({12, 3400}, 0, 0, 2)}, {text("1e2")}}},
      {"SELECT v, n FROM typed WHERE v = 'num' ORDER BY n", {}, {{}}},
      // A declared numeric[] takes the element type of its context too, in both formats.
      {"SELECT $1::numeric(10,2)[], 1.5 = ANY($1)", {1231},
         {{text("{1.25,NULL,-3}")}, {text("{1.5}")},
            {binaryNumericArray({{3, 1}}, {binaryNumeric({1, 2500}, 0, 0, 2), {}, binaryNumeric({3}, 0, 0x4000, 0)})},
            {binaryNumericArray({{1, 1}}, {binaryNumeric({1, 5000}, 0, 0, 3)})}, {binaryNumericArray({}, {})}}},
      {"SELECT x FROM (VALUES (1.25), (1.30), (2.00)) v(x) WHERE x = ANY($1) ORDER BY x", {1231},
         {{text("{1.3,2}")}, {binaryNumericArray({{2, 1}}, {binaryNumeric({1, 3000}, 0, 0, 1), binaryNumeric({2}, 0, 0, 0)})}}},
      // Read as text where the context gives no numeric array: the array's text, or the errors of bytes that are
      // none.
      {"SELECT $1::text", {1231},
         {{binaryNumericArray({{2, 0}}, {binaryNumeric({1}, 0, 0, 0), binaryNumeric({2500}, -1, 0x4000, 2)})},
            {binaryNumericArray({{2, 1}, {2, 1}}, {binaryNumeric({1}, 0, 0, 0), {}, binaryNumeric({3}, 0, 0, 1), binaryNumeric({}, 0, 0xC000, 0)})},
            {binaryNumericArray({{1, 1}}, {binaryInt4(7)}, 23)},
            {binary(binaryNumericArray({{2, 1}}, {binaryNumeric({1}, 0, 0, 0)}).bytes->substr(0, 30))}}},
      // A declared numeric in arithmetic keeps the places of its value, however many more than its context's numerics
      // have.
      {"SELECT $1 + 0.1, 0.25 * $1, $1 - 1", {1700},
         {{text("3.456")}, {text("-0.00001")}, {text("12345678.125")}, {binaryNumeric({3, 4560}, 0, 0, 3)},
            {binaryNumeric({12, 3456, 7800}, 0, 0x4000, 6)}, {text("x")}}},
      {"SELECT round($1 + 0.1, 2), $1 + $2 > 3.5", {1700, 1700}, {{text("3.456"), text("0")}, {text("1.23456"), text("1")}}},
      // A declared type stays the parameter's beside literals and columns of other types; a numeric compared once with
      // an integer compares as a numeric (3.5 < 5).
      {"SELECT $1 < 5", {1700}, {{text("3.5")}, {text("5")}, {binaryNumeric({4, 5000}, 0, 0, 1)}}},
      // Beside an integer in arithmetic it is a numeric of its value's places, also where it is named again or
      // compared with an integer column as well.
      {"SELECT $1 + 1, $1 * 2, 1 - $1, 7 % $1, $1 + 0.5", {1700},
         {{text("1.5")}, {text("-2")}, {text("0.125")}, {binaryNumeric({1, 5000}, 0, 0, 1)}, {{}}, {text("x")}}},
      {"SELECT i, i * $1, b - $1 FROM counted ORDER BY i", {1700}, {{text("1.5")}, {text("2")}}},
      {"SELECT i FROM counted WHERE i < $1 + 1 ORDER BY i", {1700}, {{text("1.5")}, {text("0.5")}, {binaryNumeric({1, 5000}, 0, 0, 1)}}},
      {"SELECT i FROM counted WHERE i < $1 AND $1 + 1 > i ORDER BY i", {1700}, {{text("1.5")}, {text("3")}, {text("2.0001")}}},
      {"SELECT i, $1 FROM counted WHERE i = $1 OR i IN ($1, 3) OR i BETWEEN $1 AND 1 ORDER BY i", {1700},
         {{text("1.5")}, {text("2")}, {text("0.5")}}},
      {"SELECT sum(i + $1), max($1 * b) FROM counted WHERE i < 3", {1700}, {{text("0.25")}}},
      // So it is as the operand of a function that takes a numeric, whose digits a double would not keep.
      {"SELECT -$1, abs($1), ceil($1), floor($1)", {1700}, {{text("1.5")}, {text("-2.5")}, {text("12345678901234567")}, {{}}}},
      {"SELECT count(*) FROM typed WHERE length(v) < $1", {1700}, {{text("3.5")}, {text("3")}}},
      {"SELECT $1 < 5.5, $1 || 'x'", {23}, {{text("5")}, {binaryInt4(6)}}},
      {"SELECT count(*) FROM typed WHERE n > $1", {20}, {{text("1")}, {binaryInt8(2)}}},
      {"SELECT $1 = 'ab', $1 < 'b'", {25}, {{text("ab")}}},
      {"SELECT $1 < '2021-01-01', $1 + 1", {1082}, {{text("2020-02-29")}}},
      // A relation's name read as regclass prints as the name.
      {"SELECT $1::regclass, $1::regclass::oid = 'typed'::regclass::oid", {0}, {{text("typed")}, {text("nosuch")}}},
      {"SELECT $1::regclass", {25}, {{text("public.typed")}}},
      {"SELECT $1, $1 = 'typed'::regclass", {2205}, {{text("typed")}}},
      {"SELECT $1, array_length($1, 1)", {1007}, {{text("{1,2,3}")}, {binaryInt4Array({4, -5})}, {text("{}")}}},
      {"SELECT $1, $1 = ARRAY['a', 'b c']", {1009}, {{text("{a,\"b c\"}")}}},
      {"SELECT array_length($1, 1), $1 = ARRAY['abc', 'de']::varchar[]", {1015}, {{text("{abc,de}")}}},
      {"SELECT $1 = 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", {2950}, {{text("A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11")}}},
      // An OID of 0 leaves the type to the context, and the description gives the type deduced there.
      {"SELECT $1 + 1, $2 || 'x'", {0, 25}, {{text("41"), text("a")}, {binaryInt4(41), text("b")}}},
      {"SELECT $1::bigint * 2, $2 = 7, $3 = date '2024-02-29'", {0, 0, 0}, {{text("21"), text("7"), text("2024-02-29")}}},
      // A parameter that fills a character column is of the column's type, its length checked as a written value's.
      {"INSERT INTO typed (c, v, n) VALUES ($1, $2, $3)", {0, 0, 0}, {{text("xy"), text("xyz"), text("2.5")}, {text("x"), text("xyzzyx"), text("2")}}},
      {"INSERT INTO typed (v, c) SELECT $1, $2", {}, {{text("pq"), text("pq")}, {text("pq"), text("pqrst")}}},
      {"UPDATE typed SET v = $1, c = $2 WHERE n = $3", {}, {{text("pqr"), text("p"), text("2.5")}, {text("toolong"), text("p"), text("2.5")}}},
      {"SELECT c, v, n FROM typed WHERE v >= 'p' ORDER BY v, c", {}, {{}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
}

// A value sent as text is text in the client's encoding, UTF-8, whatever the parameter's type: bytes that are no
// UTF-8 are refused before any cast reads them or a table keeps them.
TEST_F(DeclaredParameterTypes, TextValuesThatAreNoUtf8AreRefused) {
   const Case cases[] = {
      {"SELECT $1, length($1)", {25}, {{text("\xff\xfe")}, {text("caf\xc3\xa9")}}},
      {"SELECT $1 || 'x'", {0}, {{text("\xc3")}}},
      {"SELECT $1", {23}, {{text("1\xff")}}},
      {"SELECT $1::text", {1043}, {{text("\xe2\x82")}}},
      {"SELECT $1", {114}, {{text("\"\xff\"")}}},
      // An overlong form and a surrogate's.
      {"INSERT INTO typed (v) VALUES ($1)", {0}, {{text("\xc0\xaf")}, {text("\xed\xa0\x80")}}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(answersOf(nordad->connectionInfo(), c), answersOf(postgres->connectionInfo(), c)) << c.statement;
}

TEST_F(DeclaredParameterTypes, TypesWithoutAnEngineTypeTakeTheirContextsAndTextValuesOnly) {
   // time with time zone and a numeric of no precision have no engine type: the description keeps the declared
   // OID, the context gives the type (text where nothing else does), and binary values are refused, as the
   // bytes are in a form the parameter's type does not read, but for a numeric, whose decimal text the type
   // reads. real is read as double precision; character varying without a length is text.
   struct Expected {
      Case c;
      std::vector<std::string> answers;
   };
   const Expected cases[] = {
      {{"SELECT $1", {1266}, {{text("12:00:00+02")}, {binary(bigEndian(43200000000, 8) + bigEndian(static_cast<uint32_t>(-7200), 4))}}},
         {"parameters 1266; columns 25", "12:00:00+02", "error 0A000"}},
      {{"SELECT $1", {1700}, {{text("1.25")}, {binaryNumeric({1, 2500}, 0, 0, 2)}}}, {"parameters 1700; columns 25", "1.25", "1.25"}},
      {{"SELECT $1", {1231}, {{text("{1.25,NULL}")}, {binaryNumericArray({{2, 1}}, {binaryNumeric({1, 2500}, 0, 0, 2), {}})}}},
         {"parameters 1231; columns 25", "{1.25,NULL}", "{1.25,NULL}"}},
      {{"SELECT $1 + 1", {700}, {{text("1.5")}}}, {"parameters 700; columns 701", "2.5"}},
      {{"SELECT $1", {1043}, {{text("abc")}}}, {"parameters 1043; columns 25", "abc"}},
      // "char" is character(1), described as such.
      {{"SELECT $1, $1 = 'a'", {18}, {{text("a")}, {binary("b")}}}, {"parameters 18; columns 1042 16", "a|t", "b|f"}},
   };
   for (const Expected& e : cases) EXPECT_EQ(answersOf(nordad->connectionInfo(), e.c), e.answers) << e.c.statement;
}

}
}
