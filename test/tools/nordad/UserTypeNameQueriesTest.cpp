// Names of types made with CREATE TYPE over psql on nordad against PostgreSQL 15: enum and composite types in
// casts and column definitions, qualified and not, with modifiers and as arrays; the errors of unknown names; a
// type a table uses cannot be dropped; regtype and format_type name them.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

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
      "SELECT 'nosuchtype'::regtype",
      "CREATE TYPE \"Mixed Case\" AS ENUM ('x')",
      "SELECT pg_typeof(NULL::\"Mixed Case\"), '\"Mixed Case\"'::regtype",
      "CREATE SCHEMA elsewhere",
      "CREATE TYPE elsewhere.hidden AS ENUM ('y')",
      "SELECT pg_typeof(NULL::elsewhere.hidden), 'elsewhere.hidden'::regtype, pg_typeof(NULL::elsewhere.hidden[])",
      "DROP TYPE elsewhere.hidden",
      "DROP SCHEMA elsewhere",
      "DROP TYPE \"Mixed Case\"",
   });
}

TEST_F(UserTypeNameQueries, WhatIsNotBuiltYetIsRefused) {
   // PostgreSQL lets a temporary table use a type of the database; types across catalogs are not built here.
   expectAnswers({
      {"CREATE TEMP TABLE scratch (m mood)", "ERROR 42P17"},
   });
}

}
}
