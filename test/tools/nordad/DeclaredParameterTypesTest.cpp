// Parameters whose types the client declares in Parse, through libpq on nordad and PostgreSQL 15: a declared
// type OID gives the parameter its type, so values sent as text and in the binary format are read as that
// type; the statement's description reports the declared OIDs (for an OID of 0 the type the context deduced),
// and its columns the types they led to.
// OIDs the engine has no type for leave the type to the context and take text values only.
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server::test {
namespace {

// A value as the client sends it: text, or the bytes of the type's binary format; none is NULL.
struct Value {
   std::optional<std::string> bytes;
   bool binary = false;
};

Value text(const char* value) { return {std::string(value), false}; }

std::string bigEndian(uint64_t value, int bytes) {
   std::string out;
   for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
   return out;
}
Value binary(std::string bytes) { return {std::move(bytes), true}; }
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
// A numeric in base-10000 digits after the first one's weight, with its sign word and display scale.
Value binaryNumeric(const std::vector<uint16_t>& digits, int16_t weight, uint16_t sign, uint16_t displayScale) {
   std::string bytes = bigEndian(digits.size(), 2) + bigEndian(static_cast<uint16_t>(weight), 2) + bigEndian(sign, 2) + bigEndian(displayScale, 2);
   for (uint16_t digit : digits) bytes += bigEndian(digit, 2);
   return binary(bytes);
}

struct Case {
   const char* statement;
   std::vector<Oid> types;
   // One Bind and Execute per list of values.
   std::vector<std::vector<Value>> executions;
};

// What a client sees of a prepared statement: the parameter and column types its description gives, then per
// execution the rows in text or the SQL state of the error. (Computed numerics carry their precision and scale
// here, unlike PostgreSQL's, so column type modifiers are left out.)
std::vector<std::string> answersOf(const std::string& connectionInfo, const Case& c) {
   PgConnection pg(connectionInfo + " connect_timeout=30");
   if (PQstatus(pg.connection) != CONNECTION_OK) return {std::string("cannot connect: ") + PQerrorMessage(pg.connection)};
   PQsetNoticeProcessor(pg.connection, [](void*, const char*) {}, nullptr);
   PgResult prepared(PQprepare(pg.connection, "s", c.statement, static_cast<int>(c.types.size()), c.types.data()));
   if (prepared.status() != PGRES_COMMAND_OK) return {"prepare: error " + prepared.sqlstate()};
   PgResult description(PQdescribePrepared(pg.connection, "s"));
   std::string described = "parameters";
   for (int i = 0; i < PQnparams(description.result); ++i) described += " " + std::to_string(PQparamtype(description.result, i));
   described += "; columns";
   for (int i = 0; i < PQnfields(description.result); ++i) described += " " + std::to_string(PQftype(description.result, i));
   std::vector<std::string> answers{described};
   for (const std::vector<Value>& execution : c.executions) {
      std::vector<const char*> values;
      std::vector<int> lengths, formats;
      for (const Value& value : execution) {
         values.push_back(value.bytes ? value.bytes->data() : nullptr);
         lengths.push_back(value.bytes ? static_cast<int>(value.bytes->size()) : 0);
         formats.push_back(value.binary ? 1 : 0);
      }
      PgResult result(PQexecPrepared(pg.connection, "s", static_cast<int>(values.size()), values.data(), lengths.data(), formats.data(), 0));
      if (result.status() != PGRES_TUPLES_OK && result.status() != PGRES_COMMAND_OK) {
         answers.push_back("error " + result.sqlstate());
         continue;
      }
      std::string rows;
      for (int r = 0; r < PQntuples(result.result); ++r)
         for (int f = 0; f < PQnfields(result.result); ++f)
            rows += (f ? "|" : r ? "; " : "") + std::string(PQgetisnull(result.result, r, f) ? "NULL" : PQgetvalue(result.result, r, f));
      answers.push_back(rows);
   }
   return answers;
}

struct DeclaredParameterTypes : SharedDifferentialServers<DeclaredParameterTypes> {
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE typed (c char(4), v varchar(5), n numeric(10,2), ts timestamp)",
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

TEST_F(DeclaredParameterTypes, TypesWithoutAnEngineTypeTakeTheirContextsAndTextValuesOnly) {
   // time with time zone and a numeric of no precision have no engine type: the description keeps the declared
   // OID, the context gives the type (text where nothing else does), and binary values are refused, as the
   // bytes are in a form the parameter's type does not read. real is read as double precision; character
   // varying without a length is text.
   struct Expected {
      Case c;
      std::vector<std::string> answers;
   };
   const Expected cases[] = {
      {{"SELECT $1", {1266}, {{text("12:00:00+02")}, {binary(bigEndian(43200000000, 8) + bigEndian(static_cast<uint32_t>(-7200), 4))}}},
         {"parameters 1266; columns 25", "12:00:00+02", "error 0A000"}},
      {{"SELECT $1", {1700}, {{text("1.25")}, {binaryNumeric({1, 2500}, 0, 0, 2)}}}, {"parameters 1700; columns 25", "1.25", "error 0A000"}},
      {{"SELECT $1 + 1", {700}, {{text("1.5")}}}, {"parameters 700; columns 701", "2.5"}},
      {{"SELECT $1", {1043}, {{text("abc")}}}, {"parameters 1043; columns 25", "abc"}},
      // "char" is character(1), described as such.
      {{"SELECT $1, $1 = 'a'", {18}, {{text("a")}, {binary("b")}}}, {"parameters 18; columns 1042 16", "a|t", "b|f"}},
   };
   for (const Expected& e : cases) EXPECT_EQ(answersOf(nordad->connectionInfo(), e.c), e.answers) << e.c.statement;
}

}
}
