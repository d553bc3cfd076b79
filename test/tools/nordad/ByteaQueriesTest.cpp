// Byte strings (bytea) on nordad against PostgreSQL 15: the text input forms, output in both bytea_output
// forms, order, grouping and joins, the casts from and into text and the functions over byte strings. The values come from columns holding NULLs, the empty value, zero and high bytes and
// values longer than the inline form, so that the functions run in generated code.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

// The tests lean on how the rows are paired. Rows 2 and 7 hold the same two values with b and c
// swapped, so a join of b with c crosses them. Column t names an encoding in varying case, and n
// is a position that lies inside b in rows 1, 2 and 5 but not in 4, 6 and 7. Backslashes are
// doubled for C++ alone: SQL receives '\x41'.
const std::vector<std::string> schema = {
   "CREATE TABLE y (k integer, b bytea, c bytea, t text, n integer)",
   "INSERT INTO y VALUES (1, '\\x41', '\\x41', 'hex', 0), (2, '\\x00ff', '\\x00', 'base64', 1), (3, NULL, NULL, NULL, NULL), "
   "(4, '', '\\x', 'escape', 2), (5, 'hello world, longer than twelve', 'o', 'HEX', 4), "
   "(6, '\\x5c000180ff7f0a', '\\x5c', 'Escape', 7), (7, '\\x00', '\\x00ff', 'base64', 8)",
};

// The servers are made once for the suite and shared by its tests, so a test that changes a
// setting has to put it back. The pointer is empty outside SetUpTestSuite and TearDownTestSuite.
class ByteaQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema); }
   static void TearDownTestSuite() { servers.reset(); }
   static void expectSameAnswers(const std::vector<std::string>& queries) { servers->expectSameAnswers(queries); }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> ByteaQueries::servers;

// Spaces may stand between pairs of hex digits but not inside one, so '\xab cd' is read and '\xa
// b' refused. In the escape form \101 is octal for A. A capital X does not start the hex form,
// which leaves a bad escape; \400 exceeds a byte, and \12 lacks its third digit.
TEST_F(ByteaQueries, TextFormsAreReadAndWrittenInHex) {
   expectSameAnswers({
      "SELECT k, b, c FROM y",
      "SELECT '\\x'::bytea AS a, '\\xAbCd'::bytea AS b, 'a\\\\b\\101'::bytea AS c, '\\xab cd'::bytea AS d, ''::bytea AS e",
      "SELECT 'plain text'::bytea AS a, '\\000\\377'::bytea AS b, E'\\\\x0a0B'::bytea AS c",
      // A bad hex form is 22023, a bad escape form 22P02.
      "SELECT '\\x0'::bytea",
      "SELECT '\\xZZ'::bytea",
      "SELECT '\\xa b'::bytea",
      "SELECT '\\X41'::bytea",
      "SELECT '\\400'::bytea",
      "SELECT 'a\\'::bytea",
      "SELECT '\\12'::bytea",
   });
}

TEST_F(ByteaQueries, EscapeOutputShowsPrintableBytesAsThemselves) {
   // In this form a backslash is doubled and bytes outside the printable range become three octal
   // digits: 00 41 5c 7f 80 is written \000A\\\177\200. The cast to text follows the setting too.
   servers->runOnBoth("SET bytea_output = 'escape'");
   expectSameAnswers({
      "SELECT k, b, c FROM y",
      "SELECT '\\x00415c7f80'::bytea AS a, '\\x1f207e'::bytea AS b, b::text AS c FROM y WHERE k = 6",
   });
   // Without the reset the tests that follow on the shared servers would run with escape output.
   // The query after it shows that hex is back.
   servers->runOnBoth("RESET bytea_output");
   expectSameAnswers({"SELECT b FROM y WHERE k = 6"});
}

// Bytes compare as unsigned numbers from the left, and a value that is a prefix of another comes
// first: 00ff < 01 < 0100. The empty value thus sorts before row 7's 00 and falls outside the
// BETWEEN. The join finds the pairs (1, 1), (2, 7), (4, 4) and (7, 2).
TEST_F(ByteaQueries, ValuesOrderByTheirBytes) {
   expectSameAnswers({
      "SELECT k, b FROM y ORDER BY b, k",
      "SELECT k, c FROM y ORDER BY c DESC NULLS LAST, k",
      "SELECT k, b = c AS e, b < c AS l, b >= '\\x41' AS g, b <> '\\x' AS n, b IS DISTINCT FROM c AS d FROM y",
      "SELECT k FROM y WHERE b BETWEEN '\\x00' AND '\\x50'",
      "SELECT k FROM y WHERE b IN ('\\x41', '\\x00ff', '')",
      "SELECT '\\x00ff'::bytea < '\\x01'::bytea AS a, '\\x01'::bytea < '\\x0100'::bytea AS b, '\\xff'::bytea > '\\x0000'::bytea AS c",
      "SELECT b, count(*) AS n FROM y GROUP BY b",
      "SELECT DISTINCT c FROM y",
      "SELECT l.k, r.k FROM y l JOIN y r ON l.b = r.c",
      "SELECT k FROM y WHERE b = '\\x00ff'",
   });
}

// The varchar(4) cast cuts the hex text, not the bytes: 00ff becomes '\x00ff' and then '\x00'. The
// last query fails in the cast from text, as g is no hex digit.
TEST_F(ByteaQueries, CastsGoThroughTheTextForm) {
   expectSameAnswers({
      "SELECT k, b::text AS a, CAST(c AS varchar(4)) AS b, b::text || '|' AS d FROM y",
      "SELECT k, t::bytea AS a, 'abc'::text::bytea AS b FROM y",
      "SELECT k, b || t AS a, t || c AS b FROM y",
      "SELECT '\\x4g'::text::bytea",
   });
}

// Trimming takes a set of bytes off both ends: row 2 loses its leading 00 and keeps ff, while row
// 7 is left empty. A NULL operand makes the concatenation NULL.
TEST_F(ByteaQueries, LengthsDigestsAndConcatenationCountBytes) {
   expectSameAnswers({
      "SELECT k, length(b) AS a, octet_length(b) AS b, md5(b) AS c, length(c) AS d, bit_length(b) AS e FROM y",
      "SELECT bit_length('\\x0102'::bytea) AS a, bit_length(''::bytea) AS b, bit_length(NULL::bytea) AS c",
      "SELECT k, b || c AS a, b || '\\x01' AS b, '\\x02' || c AS c, b || c || b AS d FROM y",
      "SELECT length('\\x0102'::bytea) AS a, md5(''::bytea) AS b, '\\x01'::bytea || NULL AS c, length(NULL::bytea) AS d",
      "SELECT k, btrim(b, '\\x00'::bytea) AS a, trim(both '\\x41' from b) AS b, btrim(b, c) AS c FROM y",
   });
}

// Positions before the first byte use up the length: from 0 for 2 and from -1 for 3 both give just
// the first byte. Starting past the end gives an empty value, but a negative length is an error.
TEST_F(ByteaQueries, PiecesAndPositionsCountBytesFromOne) {
   expectSameAnswers({
      "SELECT k, substring(b from 2 for 3) AS a, substring(b from 2) AS b, substring(b from 0 for 2) AS c, "
      "substring(b from -1 for 3) AS d, substr(b, n) AS e, substr(b, 8, 1) AS f FROM y",
      "SELECT k, position(c in b) AS a, position('\\x6c'::bytea in b) AS b, position(''::bytea in b) AS c FROM y",
      "SELECT substring('\\x010203'::bytea from 3 for 0) AS a, substring('\\x010203'::bytea from 4) AS b",
      "SELECT substring(b from 1 for -1) FROM y",
   });
}

// Constant arguments are computed before the query runs; a byte that would lead a multi-byte character
// (0xc3, 0xff) still counts as one position.
TEST_F(ByteaQueries, ConstantPiecesAndPositionsCountBytes) {
   // c3 a9 would be one character in UTF-8, so counting characters would show: byte 2 of c3a90304
   // is a9, and 03 lies at position 3 of c3a903, not 2.
   expectSameAnswers({
      "SELECT substring('\\x0102ff03'::bytea from 2 for 2) AS a, substring('\\xc3a90304'::bytea from 2 for 1) AS b, "
      "substr('\\x0102ff030405060708090a0b0c0d0e0f10'::bytea, 3, 4) AS c, substring('\\xff01'::bytea from 0 for 2) AS d, "
      "substring('\\xc3a9'::bytea from 2) AS e, substring('\\x01'::bytea from 3 for 1) AS f",
      "SELECT position('\\x03'::bytea in '\\xc3a903'::bytea) AS a, position('\\xa9'::bytea in '\\xc3a903'::bytea) AS b, "
      "position(''::bytea in '\\xff'::bytea) AS c, position('\\x04'::bytea in '\\xff03'::bytea) AS d",
      "SELECT substring('\\xc3a9'::bytea from 1 for -1)",
   });
}

// Here positions count from 0, and bit 0 is the lowest of its byte: 41 has bit 0 set and bit 7
// clear, and setting bit 1 makes it 43. set_byte keeps the low eight bits, so 321 stores 41 in
// hex. The WHERE clauses keep out rows whose position would raise an error.
TEST_F(ByteaQueries, BitsAndBytesAreReadAndSetByPosition) {
   expectSameAnswers({
      "SELECT k, get_byte(b, 0) AS a, get_bit(b, 0) AS b, get_bit(b, 7) AS c, set_byte(b, 0, 321) AS d, set_bit(b, 1, 1) AS e "
      "FROM y WHERE length(b) > 0",
      "SELECT k, get_byte(b, n) AS a, set_bit(b, n, 0) AS b FROM y WHERE n < length(b)",
      "SELECT get_byte('\\x0102', 1) AS a, set_byte('\\x0102'::bytea, 1, 255) AS b, set_bit('\\x01'::bytea, 0, 0) AS c",
      // A position outside the value is 2202E; a new bit other than 0 or 1 is 22023.
      "SELECT get_byte(b, 1) FROM y WHERE k = 1",
      "SELECT get_bit(b, 8) FROM y WHERE k = 1",
      "SELECT get_byte(b, -1) FROM y WHERE k = 5",
      "SELECT set_byte(b, 0, 1) FROM y WHERE k = 4",
      "SELECT set_bit(b, 0, 2) FROM y WHERE k = 1",
   });
}

// The format of encode may be any character type; where no byte-string function takes the arguments, the
// analysis names the fault (42601; PostgreSQL 42883).
TEST_F(ByteaQueries, FunctionsTakeByteStringsWhereTheyNeedThem) {
   expectSameAnswers({"SELECT k, encode(b, 'hex'::char(3)) AS a, encode(c, t::varchar(8)) AS b FROM y"});
   // These go to expectRefusals because the two servers report different states, so comparing
   // their answers would fail.
   servers->expectRefusals(
      {{"SELECT encode(t, 'hex') FROM y", "42601"}, {"SELECT btrim(b, t) FROM y", "42601"}, {"SELECT get_byte(t, 0) FROM y", "42601"}});
}

// Sixty bytes make 80 base64 characters, more than the 76 of a line, so the output holds a line
// break; decoding skips such breaks. In the escape form \\000 is a backslash followed by three
// plain zeros, not a zero byte.
TEST_F(ByteaQueries, EncodeAndDecodeRoundTrip) {
   expectSameAnswers({
      "SELECT k, encode(b, 'hex') AS a, encode(b, 'base64') AS b, encode(b, 'escape') AS c, encode(c, t) AS d FROM y",
      "SELECT k, decode(encode(b, t), t) = b AS a, decode(encode(c, 'base64'), 'BASE64') AS b FROM y",
      "SELECT decode('4142', 'hex') AS a, decode('QUI=', 'base64') AS b, decode('a\\\\000\\101', 'escape') AS c, decode(' 41 42 ', 'hex') AS d",
      "SELECT encode(decode(repeat('ab', 60), 'hex'), 'base64') AS a, decode(E'QUJD\\nREVG', 'base64') AS b",
      "SELECT decode('4', 'hex')",
      "SELECT decode('zz', 'hex')",
      "SELECT decode('QQ', 'base64')",
      "SELECT decode('Q!==', 'base64')",
      "SELECT decode('\\\\', 'escape')",
      "SELECT encode(b, 'b64') FROM y",
   });
}

}
}
