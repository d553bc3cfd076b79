// Prepared statements through the client library's extended protocol on nordad and PostgreSQL 15: one
// Parse, then many Binds and Executes with new values of the common types, NULLs, values sent as text and
// in the binary format, results asked as text and in the binary format; every answer (rows, command tag
// or SQL state) the same on both servers.
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace server::test {
namespace {

// A value as the client sends it: text, or the bytes of the type's binary format.
struct Value {
   // No value means SQL NULL, whereas an empty string is a real value of length zero. Binary
   // content may hold zero bytes, so its length comes from the string's size and not from a
   // terminator.
   std::optional<std::string> bytes;
   // Set for each value on its own, so one Bind can mix text and binary parameters.
   bool binary = false;
};

Value text(const char* value) { return {std::string(value), false}; }
const Value null{std::nullopt, false};

// PostgreSQL's binary format puts the most significant byte first, whatever the client's byte
// order. With value 14 and bytes 4 the shifts are 24, 16, 8 and 0, giving 00 00 00 0e. The count
// may be at most 8, since a shift by 64 or more is undefined.
std::string bigEndian(uint64_t value, int bytes) {
   std::string out;
   for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
   return out;
}
// The width has to fit the parameter's type on the server: four bytes for an integer, eight for a
// bigint or double precision. Going through the unsigned type keeps the two's complement bits, so
// -1 becomes ff ff ff ff.
Value binaryInt4(int32_t value) { return {bigEndian(static_cast<uint32_t>(value), 4), true}; }
Value binaryInt8(int64_t value) { return {bigEndian(static_cast<uint64_t>(value), 8), true}; }
Value binaryFloat8(double value) {
   // The bits are copied with memcpy because reading a double through an integer pointer is
   // undefined. The value 0.25 gives 3fd0000000000000.
   uint64_t bits;
   std::memcpy(&bits, &value, 8);
   return {bigEndian(bits, 8), true};
}
// Text and bytea need no conversion in the binary format. A value with zero bytes must be built
// with an explicit length, as std::string("\0\1\2", 3) is, or it would end at the first zero.
Value binaryBytes(const std::string& value) { return {value, true}; }

// One Bind and Execute: its values, and the format of the results (0 text, 1 binary).
struct Execution {
   // In the order $1, $2 and so on, one for each parameter of the statement.
   std::vector<Value> values;
   // Applies to all result columns of this execution, unlike the format of the values.
   int resultFormat = 0;
};

struct Case {
   const char* name;
   // Run before the statement is prepared, each its own simple query.
   std::vector<std::string> setup;
   // Prepared once under the name "s" and then shared by all executions of the case.
   const char* statement;
   // The declared parameter types; 0 lets the server deduce one.
   std::vector<Oid> types;
   std::vector<Execution> executions;
   // Run after the executions: what they changed.
   std::vector<std::string> checks = {};
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The cast to unsigned comes before the shift because char may be signed, and a byte such as ff
// would then give a negative index into digits.
std::string hex(const char* bytes, int length) {
   static const char digits[] = "0123456789abcdef";
   std::string out;
   for (int i = 0; i < length; ++i) {
      out += digits[static_cast<uint8_t>(bytes[i]) >> 4];
      out += digits[static_cast<uint8_t>(bytes[i]) & 15];
   }
   return out;
}

// The result as a line: the SQL state of an error, else the command tag and every row (binary values in hex).
std::string describe(const PgResult& answer) {
   if (answer.status() != PGRES_TUPLES_OK && answer.status() != PGRES_COMMAND_OK) return "error " + answer.sqlstate();
   std::string line = PQcmdStatus(answer.result);
   for (int r = 0; r < PQntuples(answer.result); ++r) {
      line += r ? " ; " : " : ";
      for (int c = 0; c < PQnfields(answer.result); ++c) {
         if (c) line += " | ";
         // NULL is tested before the format, since a binary NULL would otherwise print as a bare
         // "x", the same as an empty binary value. In ValuesSentInTheBinaryFormat the second
         // execution multiplies -1 by 3 and asks for binary, so its first column reads xfffffffd.
         if (PQgetisnull(answer.result, r, c))
            line += "NULL";
         else if (PQfformat(answer.result, c) == 1)
            line += "x" + hex(PQgetvalue(answer.result, r, c), PQgetlength(answer.result, r, c));
         else
            line += PQgetvalue(answer.result, r, c);
      }
   }
   return line;
}

// Every answer of the case on one server, one line each.
std::vector<std::string> answersOf(const std::string& connectionInfo, const Case& c) {
   PgConnection pg(connectionInfo + " connect_timeout=30");
   if (PQstatus(pg.connection) != CONNECTION_OK) return {std::string("cannot connect: ") + PQerrorMessage(pg.connection)};
   PQsetNoticeProcessor(pg.connection, [](void*, const char*) {}, nullptr);
   std::vector<std::string> answers;
   // Runs before the prepare so that the statement sees its rows. These answers are recorded too,
   // which puts the prepare's answer at index setup.size() and the executions after it.
   for (const std::string& statement : c.setup) answers.push_back(describe(PgResult(PQexec(pg.connection, statement.c_str()))));
   // An empty type list passes a count of zero and leaves all types to the server, while a 0
   // inside the list leaves just that one open.
   answers.push_back(describe(PgResult(PQprepare(pg.connection, "s", c.statement, static_cast<int>(c.types.size()), c.types.data()))));
   for (const Execution& execution : c.executions) {
      std::vector<const char*> values;
      std::vector<int> lengths;
      std::vector<int> formats;
      for (const Value& value : execution.values) {
         // The pointers stay valid because the strings belong to the case. A std::string's data
         // ends with a zero, which libpq needs for values in the text format.
         values.push_back(value.bytes ? value.bytes->data() : nullptr);
         // libpq uses the length only for binary values and ignores it for text and NULL.
         lengths.push_back(value.bytes ? static_cast<int>(value.bytes->size()) : 0);
         formats.push_back(value.binary ? 1 : 0);
      }
      // An execution that fails does not stop the next one, as each runs in its own transaction.
      // WindowBucketsOfEachBind relies on this: it begins and ends with 2 buckets, with a NULL, 0
      // and -1 between, so a value or an error kept from an earlier Bind would show in the last
      // answer.
      answers.push_back(describe(PgResult(PQexecPrepared(pg.connection, "s", static_cast<int>(values.size()), values.data(), lengths.data(),
         formats.data(), execution.resultFormat))));
   }
   // Shows what the executions left behind. In ModificationsWithParametersCountWhatTheyChange,
   // keys up to 1 add (11, ax), keys up to 2 add (21, ay) and (22, by), and keys up to 0 add
   // nothing, so six rows are read back. In InsertedValuesOfEveryType rows 4 and 5 break a length
   // or range limit and only rows 1 to 3 remain.
   for (const std::string& statement : c.checks) answers.push_back(describe(PgResult(PQexec(pg.connection, statement.c_str()))));
   return answers;
}

struct PreparedBindSchema {
   // The cases only read pt, whose third row is NULL in all columns but the key. The tables filled
   // and counted are each written by a single case, so another case that inserts needs its own
   // table to keep the results independent of the order of tests.
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE pt (k integer, v text, n numeric(10,2), d date, ts timestamp, iv interval, b bytea, f double precision, "
      "ok boolean, big bigint, small smallint, vc varchar(5))",
      "INSERT INTO pt VALUES (1, 'one', 1.25, date '2020-02-29', timestamp '2020-02-29 12:34:56', interval '1 day 2 hours', "
      "'\\x0001ff', 0.5, true, 9000000000, 7, 'abc'), "
      "(2, 'a text of more than twelve bytes', -3.50, date '1999-12-31', timestamp '1999-12-31 23:59:59.5', interval '-3 months', "
      "'\\x', -1e300, false, -1, -32768, ''), "
      "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
      "CREATE TABLE filled (k integer, v text, n numeric(10,2), d date, ts timestamp, iv interval, b bytea, f double precision, "
      "ok boolean, big bigint, small smallint, vc varchar(5))",
      "CREATE TABLE counted (k integer, v text)",
   };
};

class PreparedBindQueries : public SharedDifferentialServers<PreparedBindSchema>, public testing::WithParamInterface<Case> {};

// Each case runs in full on PostgreSQL and then on nordad, and the first run's answers are the
// expectation.
TEST_P(PreparedBindQueries, AnswerAsPostgresql) {
   const Case& c = GetParam();
   std::vector<std::string> expected = answersOf(postgres->connectionInfo(), c);
   std::vector<std::string> answered = answersOf(nordad->connectionInfo(), c);
   ASSERT_EQ(answered.size(), expected.size());
   // SQL states must agree exactly here, with no mapping between the two servers. The index counts
   // the setup statements first, then the prepare, the executions and the checks.
   for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(answered[i], expected[i]) << "answer " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, PreparedBindQueries,
   testing::Values(
      Case{"ValuesOfEveryCommonTypeAsText", {},
         "SELECT $1::integer + 1, $2::text || '!', $3::boolean, $4::bigint * 2, $5::double precision / 4, $6::numeric(8,3), "
         "$7::date + 1, $8::timestamp, $9::bytea, $10::smallint, $11::varchar(3)",
         {},
         {{{text("41"), text("hi"), text("true"), text("4611686018427387903"), text("1.5"), text("12.345"), text("2020-02-28"),
              text("2021-01-01 00:00:01.25"), text("\\xdeadbeef"), text("-7"), text("ab")}},
            {{text("-2147483648"), text("a longer text than twelve bytes"), text("f"), text("-1"), text("-0"), text("-0.005"),
               text("1999-12-31"), text("1970-01-01 00:00:00"), text("\\x"), text("32767"), text("abc")}},
            {{null, null, null, null, null, null, null, null, null, null, null}},
            {{text("7"), text(""), text("yes"), text("0"), text("1e-300"), text("0"), text("2000-01-01"), text("2000-01-01 12:00"),
               text("\\x00"), text("0"), text("")}, 1}}},
      Case{"ValuesSentInTheBinaryFormat", {}, "SELECT $1::integer * 3, $2::bigint - 1, $3::double precision, $4::text, $5::bytea", {},
         {{{binaryInt4(14), binaryInt8(-9000000000), binaryFloat8(0.25), binaryBytes("binary text beyond twelve"), binaryBytes(std::string("\0\1\2", 3))}},
            {{binaryInt4(-1), null, binaryFloat8(-1e10), binaryBytes(""), null}, 1},
            {{null, binaryInt8(1), null, binaryBytes("x"), binaryBytes("bytes")}}}},
      Case{"FiltersOverATableWithEachValue", {}, "SELECT k, v FROM pt WHERE k BETWEEN $1 AND $2 ORDER BY k", {},
         {{{text("1"), text("2")}}, {{text("2"), text("9")}}, {{null, text("3")}}, {{text("3"), text("1")}}, {{text("1"), text("3")}, 1},
            {{text("x"), text("1")}}}},
      Case{"EveryColumnTypeComparedWithAParameter", {},
         "SELECT k FROM pt WHERE v = $1 OR n = $2 OR d = $3 OR ts = $4 OR iv = $5 OR b = $6 OR f = $7 OR ok = $8 OR big = $9 "
         "OR small = $10 OR vc = $11 ORDER BY k",
         {},
         {{{text("one"), null, null, null, null, null, null, null, null, null, null}},
            {{null, text("-3.5"), null, null, null, null, null, null, null, null, null}},
            {{null, null, text("1999-12-31"), null, null, null, null, null, null, null, null}},
            {{null, null, null, text("2020-02-29 12:34:56"), null, null, null, null, null, null, null}},
            {{null, null, null, null, null, text("\\x0001ff"), null, null, null, null, null}},
            {{null, null, null, null, null, null, text("-1e300"), null, null, null, null}},
            {{null, null, null, null, null, null, null, text("false"), null, null, null}},
            {{null, null, null, null, null, null, null, null, text("9000000000"), null, null}},
            {{null, null, null, null, null, null, null, null, null, text("-32768"), null}},
            {{null, null, null, null, null, null, null, null, null, null, text("")}},
            {{text("a text of more than twelve bytes"), null, null, null, null, null, null, null, null, null, text("abc")}},
            {{null, null, null, null, null, null, null, null, null, null, null}}}},
      Case{"RowsLimitedAndSkippedByParameters", {}, "SELECT k FROM pt ORDER BY k LIMIT $1 OFFSET $2", {},
         {{{text("1"), text("0")}}, {{text("2"), text("1")}}, {{text("5"), text("2")}}, {{null, text("1")}}, {{text("0"), null}}}},
      Case{"InsertedValuesOfEveryType", {}, "INSERT INTO filled (k, v, n, d, ts, b, f, ok, big, small, vc) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)", {},
         {{{text("1"), text("first"), text("2.5"), text("2024-02-29"), text("2024-02-29 01:02:03"), text("\\x01"),
              text("3.25"), text("t"), text("-5"), text("5"), text("five")}},
            {{text("2"), text("a second value, longer than twelve bytes"), text("-0.01"), text("0001-01-01"),
               text("2000-01-01 00:00:00.000001"), text("\\x"), text("-0"), text("false"), text("9223372036854775807"),
               text("-1"), text("")}},
            {{text("3"), null, null, null, null, null, null, null, null, null, null}},
            {{text("4"), text("too long"), null, null, null, null, null, null, null, null, text("sixsix")}},
            {{text("5"), null, text("123456789.99"), null, null, null, null, null, null, text("40000"), null}}},
         {"SELECT k, v, n, d, ts, b, f, ok, big, small, vc FROM filled ORDER BY k"}},
      Case{"UntypedParametersTakeTheTypesOfWhatTheyMeet", {}, "SELECT k, v FROM pt WHERE k = $1 OR v = $2 ORDER BY k", {0, 0},
         {{{text("1"), text("nothing")}}, {{text("7"), text("a text of more than twelve bytes")}}, {{null, null}}, {{text("1.5"), null}}}},
      Case{"DeclaredTypesConvertTheirValues", {}, "SELECT $1 + 1, $2 || 'x'", {20, 25},
         {{{text("9000000000"), text("a")}}, {{text("-1"), null}}, {{text("1e3"), text("")}}}},
      Case{"ModificationsWithParametersCountWhatTheyChange", {"INSERT INTO counted VALUES (1, 'a'), (2, 'b'), (3, 'c')"},
         "INSERT INTO counted SELECT k + $1, v || $2 FROM counted WHERE k <= $3", {},
         {{{text("10"), text("x"), text("1")}}, {{text("20"), text("y"), text("2")}}, {{text("30"), null, text("0")}}},
         {"SELECT k, v FROM counted ORDER BY k"}},
      Case{"EveryColumnReadBackInBothFormats", {}, "SELECT k, v, n, d, ts, b, f, ok, big, small, vc FROM pt WHERE k <= $1 ORDER BY k",
         {}, {{{text("3")}}, {{text("3")}, 1}, {{text("1")}, 1}}},
      // A bucket count or a fraction that comes with each Bind, as a LIMIT's.
      Case{"WindowBucketsOfEachBind", {}, "SELECT k, ntile($1) OVER (ORDER BY k) FROM pt ORDER BY k", {},
         {{{text("2")}}, {{binaryInt4(3)}, 1}, {{text("1")}}, {{null}}, {{text("0")}}, {{text("-1")}}, {{text("2")}}}},
      Case{"PercentilesOfEachBind", {}, "SELECT percentile_cont($1) WITHIN GROUP (ORDER BY n), percentile_disc($1) WITHIN GROUP (ORDER BY k) FROM pt", {},
         {{{text("0.5")}}, {{binaryFloat8(0.25)}, 1}, {{text("0")}}, {{text("1")}}, {{null}}, {{text("1.5")}}, {{text("-0.1")}}, {{text("0.75")}}}}),
   [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}
}
