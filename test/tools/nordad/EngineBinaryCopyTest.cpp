// COPY TO and COPY FROM in the engine's own binary format (nordabinary) over psql against a live server, for the
// value types besides the dates and times: a table of every such type goes out to a file and back into its copy,
// which then reads as PostgreSQL 15 reads the same rows, on the VM and as machine code; the file holds each value's
// own little-endian bytes, which a client asking for the engine's binary result format receives too; and a column
// whose values the format cannot frame is refused.
#include "PostgresCluster.hpp"
#include "ServedNordad.hpp"

#include "test/tools/nordad/BinaryResultRows.hpp"
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/ProgramRunner.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace server::test {
namespace {

class EngineBinaryCopy : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      postgres.emplace();
      nordad.emplace();
   }
   static void TearDownTestSuite() {
      nordad.reset();
      postgres.reset();
   }
   void SetUp() override {
      ASSERT_TRUE(postgres->ready()) << postgres->failure();
      ASSERT_TRUE(nordad->ready()) << nordad->failure();
   }

   // The statements in one psql session, rows unaligned without headers, errors with their SQL state; killed at
   // the deadline.
   static ProgramResult psql(const std::string& connection, const std::vector<std::string>& statements) {
      ScratchDirectory home;
      std::vector<std::string> arguments{"-X", "-w", "-q", "-A", "-t", "-F", "|", "-v", "VERBOSITY=verbose"};
      for (const std::string& statement : statements) {
         arguments.push_back("-c");
         arguments.push_back(statement);
      }
      arguments.push_back(connection + " application_name=engine-binary-copy");
      return runClient(PSQL_PROGRAM, arguments, {"HOME=" + home.path.string(), "PGCONNECT_TIMEOUT=30", "PATH=/usr/bin:/bin"}, patience);
   }

   static void expectRoundTrip(const ServedNordad& compiled, const std::string& copied);

   static std::optional<PostgresCluster> postgres;
   static std::optional<ServedNordad> nordad;
};

std::optional<PostgresCluster> EngineBinaryCopy::postgres;
std::optional<ServedNordad> EngineBinaryCopy::nordad;

std::string fileBytes(const std::string& path) {
   std::ifstream file(path, std::ios::binary);
   return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string hexOf(const std::string& bytes) {
   static const char digits[] = "0123456789abcdef";
   std::string hex;
   for (unsigned char byte : bytes) hex += {digits[byte >> 4], digits[byte & 15]};
   return hex;
}

// The columns of the round trip, and its rows: the ends of the numeric ranges, fractions, padding, multi-byte
// characters, strings longer than the inline form, empty values, arrays with NULL elements, and a row of NULLs.
const std::string columns = "(k integer, b boolean, s smallint, n numeric(12,3), f double precision, c char(5), v varchar(8), t text, "
                            "ch char(1), by bytea, j json, u uuid, o oid, ai integer[], at text[])";
const std::string rows =
   "INSERT INTO source VALUES "
   "(1, true, -32768, -123456789.125, 1.5, 'ab', 'äöü', 'a text longer than the twelve bytes held inline', 'é', '\\x00ff5c', "
   "'{\"k\": [1, 2.5, null]}', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', 4294967295, '{1,NULL,-3}', '{\"x y\",NULL,\"\"}'), "
   "(2, false, 32767, 0.001, -0.0, '', '', '', ' ', '\\x', '[]', '00000000-0000-0000-0000-000000000000', 0, '{}', '{}'), "
   "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
   "(4, true, 0, 999999999.999, 'Infinity', 'abcde', 'x', 'short', 'z', '\\xdeadbeefdeadbeefdeadbeefdeadbeef', '\"s\"', "
   "'ffffffff-ffff-ffff-ffff-ffffffffffff', 1, '{2147483647}', '{\"a long element of more than twelve bytes\"}')";
const std::string query = "SELECT k, b, s, n, f, c, v, t, ch, by, j::text, u, o, ai, at FROM copied ORDER BY k";

// The rows of what is copied (the table source or a query over it) go out to a file in the engine's binary format and
// back into the table copied, which then reads as PostgreSQL's copy of the same rows through its own binary COPY
// format reads; on the shared server (the VM) and on compiled (machine code).
void EngineBinaryCopy::expectRoundTrip(const ServedNordad& compiled, const std::string& copied) {
   ScratchDirectory folder;
   auto statements = [&](const std::string& path, const std::string& format) {
      return std::vector<std::string>{"CREATE TEMPORARY TABLE source " + columns, "CREATE TEMPORARY TABLE copied " + columns, rows,
                                      "\\copy " + copied + " TO '" + path + "' WITH (FORMAT " + format + ")",
                                      "\\copy copied FROM '" + path + "' WITH (FORMAT " + format + ")", query};
   };
   ProgramResult expected = psql(postgres->connectionInfo(), statements((folder.path / "postgres.bin").string(), "binary"));
   ASSERT_EQ(expected.exitCode, 0) << expected.err;
   const ServedNordad* servers[] = {&*nordad, &compiled};
   for (const ServedNordad* server : servers) {
      SCOPED_TRACE(server == &compiled ? "machine code" : "VM");
      const std::string path = (folder.path / (server == &compiled ? "compiled.bin" : "vm.bin")).string();
      ProgramResult answered = psql(server->connectionInfo(), statements(path, "nordabinary"));
      EXPECT_EQ(answered.err, "");
      EXPECT_EQ(answered.out, expected.out);
   }
}

// The table goes out to a file in the engine's binary format and back into its copy, which reads as PostgreSQL's
// copy of the same rows (through its own binary COPY format) reads; on the VM and as machine code. The key column
// holds no NULL, which the null mark of its nullable column must not depend on.
TEST_F(EngineBinaryCopy, EveryValueTypeRoundTripsThroughTheEngineFormat) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   expectRoundTrip(compiled, "source");
}

// A query's columns that read table columns straight, through a subquery too, carry the null marks of those columns when
// the column holds no NULL (the key), so that its file reads back into the table.
TEST_F(EngineBinaryCopy, AQuerysTableColumnsKeepTheirNullMarks) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   for (const char* query : {"SELECT * FROM source WHERE k < 3",
                             "SELECT k, b, s, n, f, c, v, t, ch, by, j, u, o, ai, at FROM (SELECT * FROM source WHERE k IS NOT NULL AND b) AS shown"}) {
      SCOPED_TRACE(query);
      expectRoundTrip(compiled, "(" + std::string(query) + ")");
   }
}

// The file holds each value's own little-endian bytes after the null mark of a nullable column, a variable-size
// value after its 32-bit length; a NOT NULL column has no mark.
TEST_F(EngineBinaryCopy, TheFileHoldsEachValuesOwnBytes) {
   ScratchDirectory folder;
   const std::string path = (folder.path / "row.bin").string();
   ProgramResult answered = psql(nordad->connectionInfo(),
                                 {"CREATE TEMPORARY TABLE one (b boolean NOT NULL, s smallint, n numeric(6,2), f double precision, "
                                  "ch char(1), c char(3), o oid, t text, u uuid)",
                                  "INSERT INTO one VALUES (true, -2, -1.5, -2, 'é', 'abc', 1259, 'hi', '00010203-0405-0607-0809-0a0b0c0d0e0f')",
                                  "\\copy one TO '" + path + "' WITH (FORMAT nordabinary)"});
   ASSERT_EQ(answered.err, "");
   const std::string header = "4e524443505900000000000000000000000000";
   const std::string values = "01"                   // b, without a null mark
                              "00feff"               // s
                              "00"
                              "6affffffffffffff"     // n: -150 hundredths
                              "00"
                              "00000000000000c0"     // f
                              "00e9000000"           // ch: the code point
                              "0003000000616263"     // c
                              "00eb040000"           // o
                              "00020000006869";      // t
   // The uuid's 16 bytes in the order the engine holds them, which is the order of its text.
   EXPECT_EQ(hexOf(fileBytes(path)), header + values + "00" + "000102030405060708090a0b0c0d0e0f");
}

// A client asking for the engine's binary result format (code 2) receives the bytes the file holds, from generated
// code on the VM and as machine code, and for a row of constants formatted outside generated code.
TEST_F(EngineBinaryCopy, EngineBinaryResultsCarryTheSameBytes) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   const std::string values = "true, -2::smallint, -1.5::numeric(6,2), -2::float8, 'é'::char(1), 'abc'::varchar(5), 1259::oid, "
                              "'00010203-0405-0607-0809-0a0b0c0d0e0f'::uuid, '\\x00ff'::bytea, '{\"a\": 1}'::json, '{1,NULL,2}'::integer[]";
   const std::string expected = "01|feff|6affffffffffffff|00000000000000c0|e9000000|616263|eb040000|000102030405060708090a0b0c0d0e0f|00ff|"
                                "7b2261223a20317d|010000000100000003000000010000000000000002000000" "02\n";
   const std::vector<std::string> setup = {"CREATE TEMPORARY TABLE r (b boolean, s smallint, n numeric(6,2), f double precision, ch char(1), "
                                           "v varchar(5), o oid, u uuid, by bytea, j json, a integer[])",
                                           "INSERT INTO r SELECT " + values, "INSERT INTO r SELECT " + values};
   for (const ServedNordad* server : {&*nordad, &compiled}) {
      SCOPED_TRACE(server == &compiled ? "machine code" : "VM");
      std::string answered;
      ASSERT_TRUE(binaryRows(server->connectionInfo(), setup, "SELECT * FROM r", answered, 2)) << answered;
      EXPECT_EQ(answered, expected + expected);
   }
   std::string answered;
   ASSERT_TRUE(binaryRows(nordad->connectionInfo(), {}, "SELECT " + values, answered, 2)) << answered;
   EXPECT_EQ(answered, expected);
}

// The server arguments that allow user-defined types.
const std::vector<std::string> typeCreation = {"--allow-experimental", "--experimental-udt-creation=true",
                                               "--experimental-persisted-udt-creation=true", "--experimental-data-type-persistence=true"};

// A record is its own bytes, checked against its type's layout when read back, and so is an array of records; the
// copy reads as PostgreSQL reads the same rows.
TEST_F(EngineBinaryCopy, RecordsRoundTripThroughTheEngineFormat) {
   ServedNordad server(typeCreation);
   ASSERT_TRUE(server.ready()) << server.failure();
   ScratchDirectory folder;
   const std::string path = (folder.path / "records.bin").string();
   const std::vector<std::string> setup = {
      "CREATE TYPE pair AS (x integer, y text)", "CREATE TABLE r (k integer, p pair, ps pair[])", "CREATE TABLE copied (k integer, p pair, ps pair[])",
      "INSERT INTO r VALUES (1, '(1,\"a text longer than twelve bytes\")', '{\"(2,b)\",NULL}'), (2, NULL, NULL), (3, '(,)', '{}')"};
   std::vector<std::string> reference = setup;
   reference.push_back("INSERT INTO copied SELECT * FROM r");
   std::vector<std::string> statements = setup;
   statements.push_back("\\copy r TO '" + path + "' WITH (FORMAT nordabinary)");
   statements.push_back("\\copy copied FROM '" + path + "' WITH (FORMAT nordabinary)");
   for (std::vector<std::string>* script : {&reference, &statements}) {
      script->push_back("SELECT k, p, ps, p = ps[1] FROM copied ORDER BY k");
      script->push_back("DROP TABLE r");
      script->push_back("DROP TABLE copied");
      script->push_back("DROP TYPE pair");
   }
   ProgramResult expected = psql(postgres->connectionInfo(), reference);
   ASSERT_EQ(expected.exitCode, 0) << expected.err;
   ProgramResult answered = psql(server.connectionInfo(), statements);
   EXPECT_EQ(answered.err, "");
   EXPECT_EQ(answered.out, expected.out);
}

// An enum value's engine binary form is its label, which the format's fixed 4-byte field of an enum column cannot
// hold: such a COPY TO is refused before it writes anything.
TEST_F(EngineBinaryCopy, AnEnumColumnIsRefused) {
   ServedNordad server(typeCreation);
   ASSERT_TRUE(server.ready()) << server.failure();
   ScratchDirectory folder;
   const std::string path = (folder.path / "enum.bin").string();
   ProgramResult answered = psql(server.connectionInfo(), {"CREATE TYPE mood AS ENUM ('sad', 'happy')", "CREATE TABLE e (m mood)",
                                                           "INSERT INTO e VALUES ('happy')",
                                                           "\\copy e TO '" + path + "' WITH (FORMAT nordabinary)"});
   EXPECT_NE(answered.err.find("ERROR:  0A000: Columns of type enum cannot be written"), std::string::npos) << answered.err;
   EXPECT_EQ(answered.err.find("ERROR: ", answered.err.find("ERROR: ") + 1), std::string::npos) << answered.err;
   EXPECT_EQ(fileBytes(path), "");
}

}
}
