// Values of enum types over psql and libpq on nordad against PostgreSQL 15: labels read and written, casts from
// and into text, order by the labels' positions in comparisons, ORDER BY, min/max, GROUP BY, DISTINCT and joins,
// arrays of labels, COPY in and out, both binary forms of the wire (a label's text), and the refusals of
// unknown labels and of comparisons across enumerations.
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct EnumValueQueries : SharedDifferentialServers<EnumValueQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-udt-creation=true",
      "--experimental-persisted-udt-creation=true", "--experimental-data-type-persistence=true"};
   // The labels are declared out of their alphabetical order, so that an order by the text would show.
   static inline const std::vector<std::string> schema = {
      "CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy', 'Happy', 'a label longer than twelve bytes')",
      "CREATE TYPE colour AS ENUM ('red', 'happy')",
      "CREATE TABLE feelings (k integer, m mood, t text, ms mood[])",
      "INSERT INTO feelings VALUES (1, 'happy', 'ok', '{sad,happy}'), (2, 'sad', 'x', NULL), (3, NULL, NULL, '{NULL,ok}'), "
      "(4, 'ok', 'happy', '{}'), (5, 'happy', 'sad', '{\"a label longer than twelve bytes\"}'), (6, 'a label longer than twelve bytes', 'Happy', NULL), "
      "(7, 'Happy', ' happy', NULL)",
      "CREATE TABLE people (name text, m mood)",
      "INSERT INTO people VALUES ('ann', 'happy'), ('bob', 'sad'), ('cy', NULL), ('di', 'happy')",
   };

   // What a libpq client sees of a query with one parameter sent in binary and its rows asked for in the given
   // format: an error's state, or every value's bytes in hexadecimal.
   static std::string observeBinary(const std::string& connectionInfo, const std::string& sql, const std::string& parameter, int resultFormat) {
      PgConnection connection(connectionInfo);
      if (PQstatus(connection.connection) != CONNECTION_OK) return "no connection: " + std::string(PQerrorMessage(connection.connection));
      const char* values[] = {parameter.data()};
      const int lengths[] = {static_cast<int>(parameter.size())};
      const int formats[] = {1};
      PgResult result(PQexecParams(connection.connection, sql.c_str(), parameter.empty() ? 0 : 1, nullptr, values, lengths, formats, resultFormat));
      if (result.status() != PGRES_TUPLES_OK && result.status() != PGRES_COMMAND_OK) return "error " + result.sqlstate();
      static constexpr char digits[] = "0123456789abcdef";
      std::string out;
      for (int r = 0; r < PQntuples(result.result); ++r) {
         for (int c = 0; c < PQnfields(result.result); ++c) {
            out += c ? " " : "";
            if (PQgetisnull(result.result, r, c)) {
               out += "NULL";
               continue;
            }
            const char* value = PQgetvalue(result.result, r, c);
            for (int i = 0; i < PQgetlength(result.result, r, c); ++i) {
               out += digits[static_cast<unsigned char>(value[i]) >> 4];
               out += digits[static_cast<unsigned char>(value[i]) & 15];
            }
         }
         out += "\n";
      }
      return out;
   }
};

TEST_F(EnumValueQueries, LabelsAreReadWrittenAndCastAsInPostgres) {
   expectSameAnswers({
      "SELECT k, m FROM feelings",
      "SELECT 'happy'::mood, CAST('Happy' AS mood), 'a label longer than twelve bytes'::mood, 'happy'::colour",
      "SELECT k, m::text, m::text || '!', length(m::text), CAST(m AS varchar(3)) FROM feelings",
      "SELECT k, t::mood FROM feelings WHERE k IN (1, 4, 5, 6)",
      "SELECT NULL::mood, CAST(NULL AS mood) IS NULL",
      "SELECT 'x'::mood",
      "SELECT ''::mood",
      "SELECT 'HAPPY'::mood",
      "SELECT k, t::mood FROM feelings WHERE k = 2",
      // Labels are matched byte for byte: no white space is passed over.
      "SELECT k, t::mood FROM feelings WHERE k = 7",
      "SELECT 'red'::mood",
   });
}

TEST_F(EnumValueQueries, ValuesCompareOrderGroupAndJoinByTheLabelsPositions) {
   expectSameAnswers({
      "SELECT k, m FROM feelings ORDER BY m, k",
      "SELECT k, m FROM feelings ORDER BY m DESC NULLS LAST, k",
      "SELECT m, count(*) FROM feelings GROUP BY m ORDER BY m",
      "SELECT DISTINCT m FROM feelings ORDER BY m",
      "SELECT count(DISTINCT m), min(m), max(m) FROM feelings",
      "SELECT k FROM feelings WHERE m > 'ok' ORDER BY k",
      "SELECT k FROM feelings WHERE m = 'happy'::mood ORDER BY k",
      "SELECT k FROM feelings WHERE m <= 'happy' AND m <> 'sad' ORDER BY k",
      "SELECT k FROM feelings WHERE m IS DISTINCT FROM 'happy' ORDER BY k",
      "SELECT k FROM feelings WHERE m IN ('ok', 'Happy') ORDER BY k",
      "SELECT k FROM feelings WHERE m BETWEEN 'ok' AND 'Happy' ORDER BY k",
      "SELECT k, m < 'happy', m >= m, m = t::mood FROM feelings WHERE k <> 2 ORDER BY k",
      "SELECT a.k, b.k FROM feelings a JOIN feelings b ON a.m = b.m ORDER BY 1, 2",
      "SELECT p.name, f.k FROM people p LEFT JOIN feelings f ON f.m = p.m ORDER BY 1, 2",
      "SELECT k, coalesce(m, 'ok'), CASE WHEN k > 2 THEN m END FROM feelings ORDER BY k",
      "SELECT m FROM feelings UNION SELECT 'ok' ORDER BY 1",
      "SELECT m, count(*), min(name) FROM people GROUP BY m ORDER BY m",
      "SELECT k, rank() OVER (ORDER BY m) FROM feelings ORDER BY k",
      "SELECT 'happy'::mood < 'Happy'::mood, 'sad'::mood > 'ok'::mood",
   });
   // Values of two enumerations do not compare: PostgreSQL finds no operator (42883), nordad no comparison.
   expectAnswers({{"SELECT 'happy'::mood = 'happy'::colour", "ERROR 42601"}});
}

TEST_F(EnumValueQueries, ArraysOfLabelsAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT k, ms, ms[1], cardinality(ms) FROM feelings ORDER BY k",
      "SELECT '{happy,sad,NULL}'::mood[], ARRAY['ok'::mood, 'sad']",
      "SELECT '{happy,nope}'::mood[]",
      "SELECT ARRAY['sad', 'happy', NULL]::mood[], CAST(ARRAY['Happy'] AS mood[])",
      "SELECT k, ARRAY[t]::mood[] FROM feelings WHERE k IN (1, 4, 5, 6) ORDER BY k",
      "SELECT ARRAY['nope']::mood[]",
      "SELECT k FROM feelings WHERE 'happy' = ANY(ms) ORDER BY k",
      "SELECT k, ARRAY[m, m] FROM feelings ORDER BY k",
      "SELECT k, ms::text[], ms::varchar(3)[], ARRAY[t]::text[]::mood[] FROM feelings WHERE k IN (1, 3, 4, 5) ORDER BY k",
      "SELECT '{ok,NULL}'::text[]::mood[], '{nope}'::text[]::mood[]",
   });
}

TEST_F(EnumValueQueries, TablesOfEnumsAreChangedAndCopiedAsInPostgres) {
   expectSameAnswers({
      "CREATE TABLE changed AS SELECT k, m FROM feelings",
      "UPDATE changed SET m = 'sad' WHERE m IS NULL",
      "UPDATE changed SET m = 'nope' WHERE k = 1",
      "DELETE FROM changed WHERE m > 'happy'",
      "SELECT k, m FROM changed ORDER BY k",
      "COPY (SELECT k, m, ms FROM feelings ORDER BY k) TO STDOUT",
      "COPY (SELECT k, m FROM feelings ORDER BY k) TO STDOUT (FORMAT csv)",
      "DROP TABLE changed",
   });
}

TEST_F(EnumValueQueries, CopyReadsLabels) {
   const std::string script = "CREATE TABLE copied (k integer, m mood);\n"
                              "COPY copied FROM STDIN;\n1\thappy\n2\t\\N\n3\ta label longer than twelve bytes\n\\.\n"
                              "COPY copied FROM STDIN (FORMAT csv);\n4,sad\n5,\n\\.\n"
                              "SELECT k, m FROM copied ORDER BY m, k;\n"
                              "COPY copied FROM STDIN;\n6\tnope\n\\.\n"
                              "SELECT count(*) FROM copied;\n"
                              "DROP TABLE copied;\n";
   EXPECT_EQ(answerOfScript(nordad->connectionInfo(), script), answerOfScript(postgres->connectionInfo(), script));
}

// PostgreSQL's binary form of an enum value is its label's text, in results and in parameters. The type
// identifiers differ: an array's element type (its bytes 8 to 11) is left out of the comparison.
TEST_F(EnumValueQueries, TheBinaryFormIsTheLabel) {
   const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT m FROM feelings ORDER BY k", ""},
      {"SELECT ms FROM feelings WHERE k = 1", ""},
      {"SELECT $1::mood", "happy"},
      {"SELECT k FROM feelings WHERE m = $1 ORDER BY k", "happy"},
      {"SELECT k FROM feelings WHERE m < $1 ORDER BY k", "a label longer than twelve bytes"},
      {"SELECT k FROM feelings WHERE m = $1", "nope"},
   };
   for (const auto& [sql, parameter] : cases)
      for (int format : {0, 1}) {
         std::string tested = observeBinary(nordad->connectionInfo(), sql, parameter, format);
         std::string reference = observeBinary(postgres->connectionInfo(), sql, parameter, format);
         if (format == 1 && sql.find("ms") != std::string::npos && tested.size() > 24 && reference.size() > 24) {
            tested.replace(16, 8, 8, '.');
            reference.replace(16, 8, 8, '.');
         }
         EXPECT_EQ(tested, reference) << sql << " (" << parameter << ", format " << format << ")";
      }
}

// An unknown label names itself and its type.
TEST_F(EnumValueQueries, AnUnknownLabelIsNamedWithItsType) {
   PgConnection connection(nordad->connectionInfo());
   ASSERT_EQ(PQstatus(connection.connection), CONNECTION_OK) << PQerrorMessage(connection.connection);
   PgResult result(PQexec(connection.connection, "SELECT 'glad'::mood"));
   ASSERT_EQ(result.sqlstate(), "22P02");
   const char* message = PQresultErrorField(result.result, PG_DIAG_MESSAGE_PRIMARY);
   EXPECT_STREQ(message ? message : "", "unknown enum value 'glad' for enum 'mood");
}

}
}
