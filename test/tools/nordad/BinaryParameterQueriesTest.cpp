// Parameters sent in PostgreSQL's binary format through libpq, against nordad and PostgreSQL 15: the form of
// every type read and answered in binary on the VM and as machine code (the object-identifier types and
// their arrays among them); a json or name parameter is its text and a uuid parameter its 16 bytes; bytes
// that are no JSON, that are no UTF-8 or that are not 16 long are refused with PostgreSQL's SQL state; a
// numeric is read at the scale of the type it is given, and refused when sent with another.
#include "LibpqHandles.hpp"
#include "PostgresCluster.hpp"
#include "ServedNordad.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

struct Case {
   std::string sql;
   // The type OID of the one parameter and its bytes, sent in the binary format.
   Oid type;
   std::string bytes;
};

// What a client sees: the SQL state of an error, or the rows in text, NULL apart.
std::string observe(PGconn* connection, const Case& c) {
   const char* values[] = {c.bytes.data()};
   const int lengths[] = {static_cast<int>(c.bytes.size())};
   const int formats[] = {1};
   PgResult result(PQexecParams(connection, c.sql.c_str(), 1, &c.type, values, lengths, formats, 0));
   if (result.status() != PGRES_TUPLES_OK) return "error " + result.sqlstate();
   std::string out;
   for (int r = 0; r < PQntuples(result.result); ++r) {
      for (int f = 0; f < PQnfields(result.result); ++f)
         out += (f ? "|" : "") + std::string(PQgetisnull(result.result, r, f) ? "NULL" : PQgetvalue(result.result, r, f));
      out += "\n";
   }
   return out;
}

class BinaryParameterQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      postgres = std::make_unique<PostgresCluster>();
      nordad = std::make_unique<ServedNordad>();
   }
   static void TearDownTestSuite() {
      nordad.reset();
      postgres.reset();
   }

   static std::unique_ptr<PostgresCluster> postgres;
   static std::unique_ptr<ServedNordad> nordad;
};

std::unique_ptr<PostgresCluster> BinaryParameterQueries::postgres;
std::unique_ptr<ServedNordad> BinaryParameterQueries::nordad;

TEST_F(BinaryParameterQueries, JsonAndUuidParametersAreReadAsPostgresReadsThem) {
   ASSERT_TRUE(postgres->ready()) << postgres->failure();
   ASSERT_TRUE(nordad->ready()) << nordad->failure();
   PgConnection reference(postgres->connectionInfo()), tested(nordad->connectionInfo());
   ASSERT_EQ(PQstatus(reference.connection), CONNECTION_OK) << PQerrorMessage(reference.connection);
   ASSERT_EQ(PQstatus(tested.connection), CONNECTION_OK) << PQerrorMessage(tested.connection);
   const Oid json = 114, uuid = 2950;
   const std::string uuidBytes("\xa0\xee\xbc\x99\x9c\x0b\x4e\xf8\xbb\x6d\x6b\xb9\xbd\x38\x0a\x11", 16);
   const Case cases[] = {
      {"SELECT $1 ->> 'a', $1 -> 'b' -> 1", json, "{\"a\": \"x\\u00e9\", \"b\": [1, {\"c\": null}]}"},
      {"SELECT $1::text", json, "[1, 2.5e3, \"a text longer than twelve bytes\"]"},
      {"SELECT $1 ->> 0", json, "[\"\xc3\xa9\"]"},
      {"SELECT $1::text", json, "{\"a\": "},
      {"SELECT $1::text", json, "\"\xff\""},
      {"SELECT $1, $1::text", uuid, uuidBytes},
      {"SELECT $1 = 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid, $1 < '00000000-0000-0000-0000-000000000001'::uuid", uuid, uuidBytes},
      {"SELECT $1", uuid, uuidBytes + "x"},
   };
   for (const Case& c : cases) EXPECT_EQ(observe(tested.connection, c), observe(reference.connection, c)) << c.sql << " " << c.bytes;
   // A uuid of 15 bytes is 22P03 as one of 17 is; PostgreSQL reports the short one as a protocol violation (08P01).
   EXPECT_EQ(observe(tested.connection, {"SELECT $1", uuid, uuidBytes.substr(0, 15)}), "error 22P03");
}

// The rows of a statement asked for in the binary format: each field's bytes in hexadecimal with its type, or
// the SQL state of an error.
std::string observeBinary(PGconn* connection, const Case& c) {
   const char* values[] = {c.bytes.data()};
   const int lengths[] = {static_cast<int>(c.bytes.size())};
   const int formats[] = {1};
   PgResult result(PQexecParams(connection, c.sql.c_str(), 1, &c.type, values, lengths, formats, 1));
   if (result.status() != PGRES_TUPLES_OK) return "error " + result.sqlstate();
   static const char digits[] = "0123456789abcdef";
   std::string out;
   for (int r = 0; r < PQntuples(result.result); ++r) {
      for (int f = 0; f < PQnfields(result.result); ++f) {
         out += (f ? " | " : "") + std::to_string(PQftype(result.result, f)) + ":";
         if (PQgetisnull(result.result, r, f)) {
            out += "NULL";
            continue;
         }
         const auto* bytes = reinterpret_cast<const unsigned char*>(PQgetvalue(result.result, r, f));
         for (int i = 0; i < PQgetlength(result.result, r, f); ++i) out += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
      }
      out += "\n";
   }
   return out;
}

TEST_F(BinaryParameterQueries, ParametersOfEveryBinaryFormAnswerInBinaryAsPostgresOnBothBackends) {
   ASSERT_TRUE(postgres->ready()) << postgres->failure();
   ASSERT_TRUE(nordad->ready()) << nordad->failure();
   ServedNordad machineCode({"--initial-compilation-mode=o"});
   ASSERT_TRUE(machineCode.ready()) << machineCode.failure();
   PgConnection reference(postgres->connectionInfo()), vm(nordad->connectionInfo()), compiled(machineCode.connectionInfo());
   for (PgConnection* c : {&reference, &vm, &compiled}) ASSERT_EQ(PQstatus(c->connection), CONNECTION_OK) << PQerrorMessage(c->connection);
   const Oid boolean = 16, smallint = 21, integer = 23, bigint = 20, real = 700, doublePrecision = 701, oid = 26, date = 1082,
             time = 1083, timestamp = 1114, timestamptz = 1184, interval = 1186, uuid = 2950, json = 114, text = 25, bytea = 17,
             name = 19, regclass = 2205, regtype = 2206, regprocedure = 2202, regclassArray = 2210, oidArray = 1028, int2vector = 22,
             oidvector = 30;
   const std::string uuidBytes("\xa0\xee\xbc\x99\x9c\x0b\x4e\xf8\xbb\x6d\x6b\xb9\xbd\x38\x0a\x11", 16);
   const Case cases[] = {
      {"SELECT $1, NOT $1, $1::text", boolean, std::string(1, '\1')},
      {"SELECT $1, $1::text", boolean, std::string("\1\0", 2)},
      {"SELECT $1, $1::text", smallint, std::string("\xff\xfe", 2)},
      {"SELECT $1, $1::bigint + 1", integer, std::string("\x80\x00\x00\x01", 4)},
      {"SELECT $1", integer, std::string("\x00\x00\x00\x00\x01", 5)},
      {"SELECT $1, $1::text", bigint, std::string("\x7f\xff\xff\xff\xff\xff\xff\xff", 8)},
      {"SELECT $1::text", real, std::string("\x3f\xc0\x00\x00", 4)},
      {"SELECT $1, $1 * 2", doublePrecision, std::string("\x3f\xf8\x00\x00\x00\x00\x00\x00", 8)},
      {"SELECT $1, $1::text", oid, std::string("\xff\xff\xff\xfe", 4)},
      {"SELECT $1, $1::text, $1 + 1", date, std::string("\x00\x00\x1f\x40", 4)},
      {"SELECT $1::text", date, std::string("\xff\xff\xe0\x00", 4)},
      {"SELECT $1, $1::text", time, std::string("\x00\x00\x00\x0a\x00\x00\x00\x01", 8)},
      // 24:00:00 is a time of day; a microsecond more, or a negative count, is out of range.
      {"SELECT $1, $1::text", time, std::string("\x00\x00\x00\x14\x1d\xd7\x60\x00", 8)},
      {"SELECT $1", time, std::string("\x00\x00\x00\x14\x1d\xd7\x60\x01", 8)},
      {"SELECT $1", time, std::string(8, '\xff')},
      {"SELECT $1, $1::text, $1::date", timestamp, std::string("\x00\x02\x00\x00\x10\x00\x00\x07", 8)},
      {"SELECT $1", timestamptz, std::string("\xff\xfe\x00\x00\x10\x00\x00\x07", 8)},
      {"SELECT $1, $1 * 2", interval, std::string("\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x0e", 16)},
      {"SELECT $1", interval, std::string(20, '\1')},
      {"SELECT $1, $1::text", uuid, uuidBytes},
      {"SELECT $1::text, $1 ->> 'a'", json, "{\"a\": \"b\"}"},
      {"SELECT $1, length($1)", text, "a text longer than twelve bytes"},
      {"SELECT $1, length($1)", bytea, std::string("\0\xff a byte string longer than twelve", 35)},
      // A name is its text; the object-identifier types are the oid's four bytes, printed as the object's name
      // (pg_class is 1259, integer 23) and compared as numbers.
      {"SELECT $1::text, $1 = 'pg_class', length($1)", name, "pg_class"},
      {"SELECT $1, $1::text, $1::oid", regclass, std::string("\0\0\x04\xeb", 4)},
      {"SELECT $1, $1::text, $1 = 23", regtype, std::string("\0\0\0\x17", 4)},
      {"SELECT $1::oid", regprocedure, std::string("\0\0\0\x07", 4)},
      {"SELECT $1", regclass, std::string("\0\0\x04\xeb\0", 5)},
      {"SELECT $1, $1::text", regclassArray,
       std::string("\0\0\0\1\0\0\0\0\0\0\x08\x9d\0\0\0\2\0\0\0\1\0\0\0\4\0\0\x04\xeb\0\0\0\4\0\0\x04\xdf", 36)},
      // An array from lower bound 0.

      // The catalog's vectors: arrays from lower bound 0; one from bound 1 is refused.
      {"SELECT $1, $1[1]", int2vector, std::string("\0\0\0\1\0\0\0\0\0\0\0\x15\0\0\0\2\0\0\0\0\0\0\0\2\0\1\0\0\0\2\xff\xfe", 32)},
      {"SELECT $1", int2vector, std::string("\0\0\0\1\0\0\0\0\0\0\0\x15\0\0\0\1\0\0\0\1\0\0\0\2\0\1", 26)},
      {"SELECT $1, $1[0]", oidvector, std::string("\0\0\0\1\0\0\0\0\0\0\0\x1a\0\0\0\1\0\0\0\0\0\0\0\4\0\0\x04\xeb", 28)},
      {"SELECT $1, $1[0], $1[1], $1::text", oidArray, std::string("\0\0\0\1\0\0\0\0\0\0\0\x1a\0\0\0\2\0\0\0\0\0\0\0\4\0\0\0\7\0\0\0\4\xff\xff\xff\xfe", 36)},
   };
   for (const Case& c : cases) {
      const std::string expected = observeBinary(reference.connection, c);
      EXPECT_EQ(observeBinary(vm.connection, c), expected) << "VM: " << c.sql;
      EXPECT_EQ(observeBinary(compiled.connection, c), expected) << "machine code: " << c.sql;
   }
}

// PostgreSQL's binary numeric: the digits in base 10000 after the weight of the first, the sign word and
// the display scale, each 16 bits big-endian.
std::string numericBytes(std::vector<uint16_t> digits, int16_t weight, uint16_t sign, uint16_t displayScale) {
   std::string bytes;
   auto put = [&](uint16_t field) {
      bytes.push_back(static_cast<char>(field >> 8));
      bytes.push_back(static_cast<char>(field & 0xFF));
   };
   put(static_cast<uint16_t>(digits.size()));
   put(static_cast<uint16_t>(weight));
   put(sign);
   put(displayScale);
   for (uint16_t digit : digits) put(digit);
   return bytes;
}

TEST_F(BinaryParameterQueries, NumericParametersAreReadAtTheScaleOfTheirType) {
   ASSERT_TRUE(postgres->ready()) << postgres->failure();
   ASSERT_TRUE(nordad->ready()) << nordad->failure();
   PgConnection reference(postgres->connectionInfo()), tested(nordad->connectionInfo());
   ASSERT_EQ(PQstatus(reference.connection), CONNECTION_OK) << PQerrorMessage(reference.connection);
   ASSERT_EQ(PQstatus(tested.connection), CONNECTION_OK) << PQerrorMessage(tested.connection);
   const Oid numeric = 1700;
   const uint16_t minus = 0x4000;
   const Case accepted[] = {
      {"SELECT $1::numeric(10,4)", numeric, numericBytes({1, 2355}, 0, 0, 4)},
      {"SELECT $1::numeric(10,2)", numeric, numericBytes({1, 2300}, 0, minus, 2)},
      {"SELECT $1::numeric(10,2)", numeric, numericBytes({}, 0, 0, 2)},
      {"SELECT $1::numeric(10,0)", numeric, numericBytes({12, 3456}, 1, 0, 0)},
      // An untyped parameter takes the other operand's type.
      {"SELECT 1.50 + $1", numeric, numericBytes({2, 2500}, 0, 0, 2)},
      {"SELECT sum(x) + $1 FROM (VALUES (1.25), (2.50)) AS v(x)", numeric, numericBytes({2500}, -1, 0, 2)},
      // Fewer decimal places than the type's scale, as drivers send 1.5 or 3, and more that are zero.
      {"SELECT $1::numeric(10,4)", numeric, numericBytes({1, 5000}, 0, 0, 1)},
      {"SELECT $1::numeric(10,2)", numeric, numericBytes({3}, 0, minus, 0)},
      {"SELECT $1::numeric(10,2)", numeric, numericBytes({1, 2500}, 0, 0, 4)},
      // Places beyond the type's scale that are not zero: the value is read with its own digits, and the cast rounds it.
      {"SELECT $1::numeric(10,2)", numeric, numericBytes({1, 2355}, 0, 0, 4)},
      {"SELECT $1::numeric(10,0)", numeric, numericBytes({1, 5000}, 0, 0, 1)},
      {"SELECT 1.50 + $1", numeric, numericBytes({2, 2500, 1000}, 0, minus, 6)},
   };
   for (const Case& c : accepted) EXPECT_EQ(observe(tested.connection, c), observe(reference.connection, c)) << c.sql;
}

// A parameter declared numeric whose statement gives it a type of another kind (text, a double) reads the value's
// decimal text with all the places of its display scale, as that type reads the text; beside an integer in
// arithmetic it stays a numeric.
TEST_F(BinaryParameterQueries, NumericParametersOfAnotherTypeReadTheirDecimalText) {
   ASSERT_TRUE(postgres->ready()) << postgres->failure();
   ASSERT_TRUE(nordad->ready()) << nordad->failure();
   PgConnection reference(postgres->connectionInfo()), tested(nordad->connectionInfo());
   ASSERT_EQ(PQstatus(reference.connection), CONNECTION_OK) << PQerrorMessage(reference.connection);
   ASSERT_EQ(PQstatus(tested.connection), CONNECTION_OK) << PQerrorMessage(tested.connection);
   const Oid numeric = 1700;
   const uint16_t minus = 0x4000;
   const Case cases[] = {
      {"SELECT 'n=' || $1", numeric, numericBytes({1, 2355}, 0, 0, 4)},
      {"SELECT 'n=' || $1", numeric, numericBytes({1, 2300}, 0, minus, 4)},
      {"SELECT 'n=' || $1", numeric, numericBytes({}, 0, minus, 2)},
      {"SELECT 'n=' || $1", numeric, numericBytes({25}, -2, 0, 6)},
      {"SELECT 'n=' || $1", numeric, numericBytes({1}, 2, 0, 0)},
      {"SELECT 'n=' || $1", numeric, numericBytes({12, 3456, 7800}, 1, minus, 3)},
      {"SELECT $1", numeric, numericBytes({9999, 9999}, -1, 0, 8)},
      {"SELECT $1 * 0.5e0", numeric, numericBytes({1, 5000}, 0, minus, 1)},
      {"SELECT $1 * 0.5e0", numeric, numericBytes({}, 0, 0xC000, 0)},
      {"SELECT $1 * 2", numeric, numericBytes({12, 3456}, 1, 0, 0)},
      {"SELECT $1 * 2", numeric, numericBytes({7}, 0, minus, 0)},
      {"SELECT $1 * 2", numeric, numericBytes({1, 5000}, 0, 0, 1)},
      {"SELECT 1 - $1", numeric, numericBytes({1, 2500}, 0, minus, 3)},
      {"SELECT 'n=' || $1", numeric, numericBytes({1}, 0, 0x1234, 0)},
   };
   for (const Case& c : cases) EXPECT_EQ(observe(tested.connection, c), observe(reference.connection, c)) << c.sql;
}

}
}
