// Names of types made with CREATE TYPE over psql on nordad against PostgreSQL 15: enum and composite types in
// casts and column definitions, qualified and not, with modifiers and as arrays; the errors of unknown names; a
// type a table uses cannot be dropped; regtype and format_type name them, and a parameter declared with the OID
// a row description gives such a type has that type.
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct UserTypeNameQueries : SharedDifferentialServers<UserTypeNameQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-udt-creation=true",
      "--experimental-persisted-udt-creation=true", "--experimental-data-type-persistence=true"};
   static inline const std::vector<std::string> schema = {
      "CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy')",
      "CREATE TYPE pair AS (x integer, y text)",
      "CREATE TABLE feelings (m mood, p pair, k integer)",
      "INSERT INTO feelings (k) VALUES (1), (2)",
   };
};

TEST_F(UserTypeNameQueries, NamesInCastsAndColumnsAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT CAST(NULL AS mood) IS NULL, NULL::public.mood IS NULL, NULL::pair IS NULL",
      "SELECT NULL::mood[] IS NULL, CAST(NULL AS public.pair[]) IS NULL",
      "SELECT k, m IS NULL, p IS NULL FROM feelings ORDER BY k",
      "SELECT count(*) FROM feelings WHERE m IS NULL AND p IS NULL",
      "CREATE TABLE more (m public.mood, moods mood[], k integer)",
      "INSERT INTO more (k) VALUES (3)",
      "SELECT k, m IS NULL, moods IS NULL FROM more",
      "SELECT NULL::nosuchtype",
      "SELECT NULL::public.nosuchtype",
      "SELECT NULL::pg_catalog.mood",
      "CREATE TABLE wrong (m nosuchtype)",
      "SELECT NULL::mood(3)",
      "SELECT NULL::pair(1, 2)",
   });
}

TEST_F(UserTypeNameQueries, ATypeATableUsesCannotBeDropped) {
   expectSameAnswers({
      "CREATE TYPE unused AS ENUM ('x')",
      "DROP TYPE unused",
      "DROP TYPE mood",
      "DROP TYPE pair",
      "CREATE TYPE kept AS ENUM ('y')",
      "CREATE TABLE keeper (v kept)",
      "DROP TYPE kept",
      "DROP TABLE keeper",
      "DROP TYPE kept",
   });
   // The refusal names each column of the type, or of its array.
   const std::vector<std::string> refused = {"CREATE TYPE held AS ENUM ('z')", "CREATE TABLE holder (k integer, v held, w held[])",
      "DROP TYPE held", "DROP TABLE holder", "DROP TYPE held"};
   EXPECT_EQ(answersWithDetailsOf(nordad->connectionInfo(), refused), answersWithDetailsOf(postgres->connectionInfo(), refused));
}

// A user-defined type's identifier is the one its values carry to clients: regtype reads a name into it and
// writes it back as the name, qualified when the search path does not find the type, and format_type names it too.
TEST_F(UserTypeNameQueries, RegtypeNamesUserTypesByTheIdentifierTheirValuesCarry) {
   expectSameAnswers({
      "SELECT 'mood'::regtype, 'public.pair'::regtype, '\"mood\"'::regtype",
      "SELECT pg_typeof(m), pg_typeof(p), pg_typeof(NULL::mood[]), pg_typeof(NULL::pair[]) FROM feelings WHERE k = 1",
      "SELECT pg_typeof(m) = 'mood'::regtype, pg_typeof(p) = 'pair'::regtype, 'mood'::regtype = 'pair'::regtype FROM feelings WHERE k = 1",
      "SELECT attname, atttypid::regtype, format_type(atttypid, atttypmod) FROM pg_attribute "
      "WHERE attrelid = 'feelings'::regclass AND attnum > 0 ORDER BY attnum",
      "SELECT format_type('mood'::regtype, NULL), format_type('pair'::regtype, -1)",
      // Their arrays by bounds and by the array type's name.
      "SELECT 'mood[]'::regtype, '_mood'::regtype, 'public.pair[]'::regtype, 'public._pair'::regtype, 'mood[][]'::regtype::text",
      "SELECT 'mood[]'::regtype = pg_typeof(NULL::mood[]), '_pair'::regtype = pg_typeof(NULL::pair[]), '_mood[]'::regtype",
      "SELECT 'nosuchtype'::regtype",
      "CREATE TYPE \"Mixed Case\" AS ENUM ('x')",
      "SELECT pg_typeof(NULL::\"Mixed Case\"), '\"Mixed Case\"'::regtype",
      "CREATE SCHEMA elsewhere",
      "CREATE TYPE elsewhere.hidden AS ENUM ('y')",
      "SELECT pg_typeof(NULL::elsewhere.hidden), 'elsewhere.hidden'::regtype, pg_typeof(NULL::elsewhere.hidden[])",
      "SELECT pg_type_is_visible('elsewhere.hidden'::regtype), pg_type_is_visible('elsewhere._hidden'::regtype), "
      "pg_type_is_visible('mood'::regtype), pg_type_is_visible('_pair'::regtype)",
      "DROP TYPE elsewhere.hidden",
      "DROP SCHEMA elsewhere",
      "DROP TYPE \"Mixed Case\"",
      // Key words are quoted, as they would not read back as names.
      "CREATE TYPE \"select\" AS ENUM ('x')",
      "CREATE TABLE \"user\" (k integer)",
      "SELECT pg_typeof(NULL::\"select\"), format_type(pg_typeof(NULL::\"select\"[]), -1), '\"user\"'::regclass",
      "DROP TABLE \"user\"",
      "DROP TYPE \"select\"",
   });
}

// pg_type lists an enum and a composite type, each with its array, in their namespace, and psql's \dT lists the
// types as PostgreSQL does. (The engine keeps no labels in pg_enum, which \dT+ reads, nor a relation for a
// composite type.)
TEST_F(UserTypeNameQueries, TypeListingsShowUserTypes) {
   expectSameAnswers({
      "\\dT",
      "\\dT mood",
      "\\dT public.*",
      "\\dT nosuch*",
      "SELECT t.typname, n.nspname, t.typtype, t.typcategory, t.typlen, NULLIF(t.typelem, 0)::regtype, NULLIF(t.typarray, 0)::regtype, "
      "t.oid = 'mood'::regtype FROM pg_type t JOIN pg_namespace n ON n.oid = t.typnamespace "
      "WHERE t.typname IN ('mood', '_mood', 'pair', '_pair') ORDER BY 1",
      "SELECT count(*), count(DISTINCT oid) FROM pg_type WHERE typname IN ('mood', '_mood', 'pair', '_pair')",
   });
}

// What a libpq client sees when it declares, in Parse, the type OID a row description gave it for a user-defined
// type's column, and sends the value as text: the rows, or the SQL state of an error.
std::string answerWithDeclaredColumnType(const std::string& connectionInfo, const std::string& column, const std::string& sql,
   const std::string& value) {
   PgConnection connection(connectionInfo);
   if (PQstatus(connection.connection) != CONNECTION_OK) return "no connection: " + std::string(PQerrorMessage(connection.connection));
   PgResult described(PQexec(connection.connection, ("SELECT " + column + " FROM feelings LIMIT 0").c_str()));
   if (described.status() != PGRES_TUPLES_OK) return "error " + described.sqlstate();
   const Oid type = PQftype(described.result, 0);
   PgResult prepared(PQprepare(connection.connection, "", sql.c_str(), 1, &type));
   if (prepared.status() != PGRES_COMMAND_OK) return "error " + prepared.sqlstate();
   const char* values[] = {value.c_str()};
   PgResult result(PQexecPrepared(connection.connection, "", 1, values, nullptr, nullptr, 0));
   if (result.status() != PGRES_TUPLES_OK) return "error " + result.sqlstate();
   std::string out;
   for (int r = 0; r < PQntuples(result.result); ++r) {
      for (int f = 0; f < PQnfields(result.result); ++f) {
         out += f ? "|" : "";
         // The OID of a column that has the declared type stands for the declaration, which differs between servers.
         out += PQftype(result.result, f) == type ? "declared:" : "";
         out += PQgetisnull(result.result, r, f) ? "NULL" : PQgetvalue(result.result, r, f);
      }
      out += "\n";
   }
   return out;
}

TEST_F(UserTypeNameQueries, ParametersDeclaredWithTheOidOfAUserTypeTakeThatType) {
   const struct {
      const char* column;
      const char* sql;
      const char* value;
   } cases[] = {
      {"m", "SELECT $1", "happy"},
      {"m", "SELECT $1 > 'sad', $1::text", "ok"},
      {"m", "SELECT $1", "nosuchlabel"},
      {"m", "SELECT k FROM feelings WHERE m IS DISTINCT FROM $1 ORDER BY k", "sad"},
      {"p", "SELECT $1", "(7,seven)"},
      {"p", "SELECT $1::text", "(,\"a b\")"},
      {"m::text", "SELECT $1 || '!'", "text"},
   };
   for (const auto& c : cases)
      EXPECT_EQ(answerWithDeclaredColumnType(nordad->connectionInfo(), c.column, c.sql, c.value),
         answerWithDeclaredColumnType(postgres->connectionInfo(), c.column, c.sql, c.value))
         << c.column << ": " << c.sql;
   // An OID from the user types' range that names no type leaves the type to the context, as an OID of no type
   // of the engine does: text values are read as text, binary ones refused.
   PgConnection connection(nordad->connectionInfo());
   ASSERT_EQ(PQstatus(connection.connection), CONNECTION_OK) << PQerrorMessage(connection.connection);
   const Oid unused = 10998;
   const char* values[] = {"x"};
   const int lengths[] = {1};
   const int formats[][1] = {{0}, {1}};
   const char* expected[] = {"x", nullptr};
   for (int format = 0; format < 2; ++format) {
      PgResult result(PQexecParams(connection.connection, "SELECT $1", 1, &unused, values, lengths, formats[format], 0));
      if (expected[format]) {
         ASSERT_EQ(result.status(), PGRES_TUPLES_OK) << PQresultErrorMessage(result.result);
         EXPECT_STREQ(PQgetvalue(result.result, 0, 0), expected[format]);
      } else {
         EXPECT_EQ(result.sqlstate(), "0A000");
      }
   }
}

TEST_F(UserTypeNameQueries, WhatIsNotBuiltYetIsRefused) {
   // PostgreSQL lets a temporary table use a type of the database; types across catalogs are not built here.
   expectAnswers({
      {"CREATE TEMP TABLE scratch (m mood)", "ERROR 42P17"},
   });
}

}
}
