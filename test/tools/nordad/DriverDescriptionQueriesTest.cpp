// What drivers read of a result beside its values, against PostgreSQL 15: the table and column number that
// RowDescription names for a result column (JDBC's getTableName and psycopg2's description read them), also of
// the cursors DECLARE makes, the type OID, modifier and size it gives each type with the value's text and
// binary bytes, the bytes of numerics in the binary result format (libpq and JDBC's binary transfer), and
// binary parameters of each type selected and inserted.
#include "test/tools/nordad/BinaryResultRows.hpp"
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

struct DriverDescriptionQueries : SharedDifferentialServers<DriverDescriptionQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-udt-creation=true",
      "--experimental-persisted-udt-creation=true", "--experimental-data-type-persistence=true", "--experimental-view-creation=true",
      "--experimental-persisted-view-creation=true"};
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE orig (id integer, a text, n numeric(10,2))",
      "CREATE TABLE other (k integer, a text)",
      "INSERT INTO orig VALUES (1, 'x', 1.50), (2, NULL, 2)",
      "INSERT INTO other VALUES (1, 'y')",
      "CREATE VIEW joined AS SELECT o.id, x.a, o.n * 2 AS twice FROM orig o JOIN other x ON o.id = x.k",
      "CREATE TABLE nums (k integer, a numeric(18,0), b numeric(10,2), c numeric(18,5), d numeric(18,8))",
      "INSERT INTO nums VALUES (1, 10000, 100.00, 0.00001, 0.5), (2, 0, 0, 0, 0), (3, -100000000, -0.01, 12345.6789, -1234567890.12345678), "
      "(4, 999999999999999999, 99999999.99, 10000.00000, 0.00010000), (5, NULL, 1, 100000, 10), (6, 100000000000000000, 10, 0.1, 0.00000001)",
      // A column of every type, with ordinary values, the ends of their ranges and NULLs.
      "CREATE TYPE mood AS ENUM ('sad', 'happy')",
      "CREATE TABLE typed (k integer, s smallint, i integer, b bigint, n numeric(12,3), r real, d double precision, f boolean, tx text, "
      "vc varchar(7), ch char(5), by bytea, dt date, tm time, ts timestamp, tz timestamptz, iv interval, u uuid, j json, m mood)",
      "INSERT INTO typed VALUES (1, -3, 70000, 5000000000, 123.456, 1.5, -2.25, true, 'h\u00e9llo', 'abc', 'ab', '\\x00ff', '2024-02-29', "
      "'13:14:15.5', '2001-02-03 04:05:06.789', '2001-02-03 04:05:06+00', '1 year 2 mons 3 days 04:05:06', "
      "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"a\": [1, 2]}', 'happy'), "
      "(2, -32768, -2147483648, -9223372036854775808, -0.001, -0.5, 1e300, false, '', '', '', '\\x', '1999-12-31', '00:00', "
      "'1969-12-31 23:59:59.999999', '1900-01-01 00:00:00+00', '-1 mons -00:00:00.000001', '00000000-0000-0000-0000-000000000000', '[]', 'sad'), "
      "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
      // The ends of the ranges and the values of their own: NaN and the infinities, BC dates, 24:00, arrays of
      // other lower bounds and of two dimensions.
      "CREATE TABLE edges (k integer, f double precision, d date, ts timestamp, tz timestamptz, tm time, iv interval, ia integer[], "
      "ta text[], o oid, rc regclass)",
      "INSERT INTO edges VALUES (1, 'NaN', '0044-03-15 BC', '0044-03-15 12:00 BC', '1900-01-01 00:00 BC', '24:00', '178000000 years', "
      "'[0:2]={1,2,3}', '{{a,b},{c,d}}', 4294967295, 'pg_class'), (2, '-Infinity', '4712-01-01 BC', '2000-01-01', '1970-01-01 00:00+00', "
      "'00:00:00.000001', '-1 year 2 mons -3 days 04:05:06.000001', '[-1:-1]={7}', '[0:1][1:1]={{x},{\"y z\"}}', 0, 'pg_type'), "
      "(3, '-0', '2000-01-01', '1999-12-31 23:59:59.999999', '0001-01-01 00:00+00', '23:59:59.999999', '-178000000 years', '{}', '{}', 1, NULL), "
      "(4, 'Infinity', '0001-12-31 BC', '0001-01-01 00:00 BC', NULL, NULL, '1 day -00:00:01', NULL, NULL, NULL, NULL), "
      "(5, 5e-324, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
      // Where binary parameters are inserted.
      "CREATE TABLE received (s smallint, i integer, b bigint, n numeric(12,3), d double precision, f boolean, tx text, vc varchar(7), "
      "ch char(5), by bytea, dt date, tm time, ts timestamp, tz timestamptz, iv interval, u uuid, j json, m mood, o oid, ia integer[], "
      "ta text[], va varchar(7)[], da date[], fa boolean[], ba bigint[])",
   };
};

// The fields of a RowDescription: name, table (the name pg_class gives the table's OID, 0 for none), column
// number, and the format code.
std::string fieldsOf(const PGresult* result, const PGresult* tables) {
   auto tableName = [&](Oid oid) -> std::string {
      if (oid == 0) return "0";
      for (int r = 0; r < PQntuples(tables); ++r)
         if (std::to_string(oid) == PQgetvalue(tables, r, 0)) return PQgetvalue(tables, r, 1);
      return "unknown table " + std::to_string(oid);
   };
   std::string text;
   for (int i = 0; i < PQnfields(result); ++i)
      text += std::string(i ? ", " : "") + PQfname(result, i) + " " + tableName(PQftable(result, i)) + "." + std::to_string(PQftablecol(result, i)) +
              (PQfformat(result, i) ? " binary" : "");
   return text;
}

// The tables of the schema as pg_class lists them, for fieldsOf.
PGresult* tablesOf(PGconn* connection) {
   return PQexec(connection, "SELECT oid::bigint, relname::text FROM pg_class WHERE relname IN ('orig', 'other', 'joined')");
}

// The RowDescription of each statement as its Describe and its simple-protocol run give it.
std::vector<std::string> originsOf(const std::string& connectionInfo, const std::vector<std::string>& statements) {
   PgConnection pg(connectionInfo + " connect_timeout=30");
   if (PQstatus(pg.connection) != CONNECTION_OK) return {std::string("cannot connect: ") + PQerrorMessage(pg.connection)};
   PQsetNoticeProcessor(pg.connection, [](void*, const char*) {}, nullptr);
   PgResult tables(tablesOf(pg.connection));
   if (tables.status() != PGRES_TUPLES_OK) return {"pg_class: error " + tables.sqlstate()};
   std::vector<std::string> answers;
   for (const std::string& statement : statements) {
      PgResult prepared(PQprepare(pg.connection, "", statement.c_str(), 0, nullptr));
      if (prepared.status() != PGRES_COMMAND_OK) {
         answers.push_back(statement + ": prepare error " + prepared.sqlstate());
         continue;
      }
      PgResult described(PQdescribePrepared(pg.connection, ""));
      answers.push_back(statement + ": described " + fieldsOf(described.result, tables.result));
      PgResult run(PQexec(pg.connection, statement.c_str()));
      answers.push_back(statement + ": ran " + (run.status() == PGRES_TUPLES_OK ? fieldsOf(run.result, tables.result) : "error " + run.sqlstate()));
   }
   return answers;
}

// Each step of a session of cursors declared in SQL: a statement's SQL state when it fails, a Describe of a
// cursor its RowDescription.
std::vector<std::string> declaredCursorsOf(const std::string& connectionInfo) {
   PgConnection pg(connectionInfo + " connect_timeout=30");
   if (PQstatus(pg.connection) != CONNECTION_OK) return {std::string("cannot connect: ") + PQerrorMessage(pg.connection)};
   PgResult tables(tablesOf(pg.connection));
   if (tables.status() != PGRES_TUPLES_OK) return {"pg_class: error " + tables.sqlstate()};
   const char* steps[] = {"BEGIN", "DECLARE plain CURSOR FOR SELECT a, id, id + 1 FROM orig", "DECLARE raw BINARY CURSOR FOR SELECT n, k FROM orig, other",
      "DECLARE kept CURSOR WITH HOLD FOR SELECT id * 2 AS twice, o.a FROM orig JOIN other o ON id = k", "plain", "raw", "kept", "FETCH 1 FROM plain",
      "COMMIT", "kept"};
   std::vector<std::string> answers;
   for (const char* step : steps) {
      bool cursor = std::string(step).find(' ') == std::string::npos && std::string(step) != "BEGIN" && std::string(step) != "COMMIT";
      PgResult result(cursor ? PQdescribePortal(pg.connection, step) : PQexec(pg.connection, step));
      std::string state = result.status() == PGRES_FATAL_ERROR ? " error " + result.sqlstate() : "";
      answers.push_back(std::string(step) + ":" + state + " " + fieldsOf(result.result, tables.result));
   }
   return answers;
}

// Each statement's RowDescription as Describe gives it (type OID/modifier/size per field), then its rows read in
// text and in binary, each value after its field's description; or the SQL state where it fails. The session
// prints times in UTC and intervals in ISO 8601, the server's default.
std::vector<std::string> typedResultsOf(const std::string& connectionInfo, const std::vector<std::string>& setup,
                                        const std::vector<std::string>& statements) {
   PgConnection pg(connectionInfo + " connect_timeout=30");
   if (PQstatus(pg.connection) != CONNECTION_OK) return {std::string("cannot connect: ") + PQerrorMessage(pg.connection)};
   std::vector<std::string> session = setup;
   session.insert(session.end(), {"SET TimeZone = 'UTC'", "SET IntervalStyle = 'iso_8601'"});
   for (const std::string& statement : session) {
      PgResult result(PQexec(pg.connection, statement.c_str()));
      if (result.status() != PGRES_COMMAND_OK) return {statement + ": error " + result.sqlstate()};
   }
   auto fieldOf = [](const PGresult* result, int field) {
      return std::to_string(PQftype(result, field)) + "/" + std::to_string(PQfmod(result, field)) + "/" + std::to_string(PQfsize(result, field));
   };
   std::vector<std::string> answers;
   for (const std::string& statement : statements) {
      std::string answer = statement + ":";
      PgResult prepared(PQprepare(pg.connection, "", statement.c_str(), 0, nullptr));
      if (prepared.status() != PGRES_COMMAND_OK) {
         answers.push_back(answer + " error " + prepared.sqlstate());
         continue;
      }
      PgResult described(PQdescribePrepared(pg.connection, ""));
      for (int f = 0; f < PQnfields(described.result); ++f) answer += " " + fieldOf(described.result, f);
      for (int format : {0, 1}) {
         PgResult run(PQexecPrepared(pg.connection, "", 0, nullptr, nullptr, nullptr, format));
         answer += format ? "\n binary" : "\n text";
         if (run.status() != PGRES_TUPLES_OK) {
            answer += " error " + run.sqlstate();
            continue;
         }
         for (int r = 0; r < PQntuples(run.result); ++r)
            for (int f = 0; f < PQnfields(run.result); ++f) {
               answer += (f ? " " : " [") + fieldOf(run.result, f) + " ";
               if (PQgetisnull(run.result, r, f))
                  answer += "NULL";
               else
                  answer += format ? hexBytes(PQgetvalue(run.result, r, f), PQgetlength(run.result, r, f)) : PQgetvalue(run.result, r, f);
               if (f + 1 == PQnfields(run.result)) answer += "]";
            }
      }
      answers.push_back(answer);
   }
   return answers;
}

// Every built type drivers map: columns, expressions, constants, aggregates and arrays with NULL elements, and
// the ends of the ranges, described and answered in text and binary as PostgreSQL does, on the VM and in
// machine code.
TEST_F(DriverDescriptionQueries, ResultTypesAreDescribedAndWrittenAsPostgresDoes) {
   std::vector<std::string> statements;
   for (const char* expressions : {"s, i, b", "d, f", "tx, vc, ch", "by", "dt, tm, ts, tz", "iv", "u, j", "s + 1::smallint, i * 2, b - 1",
           "d / 2, NOT f, tx || '!', upper(vc), length(ch)", "dt + 1, ts + iv, tz - interval '1 hour', tm + interval '1 minute'",
           "m::text"})
      statements.push_back(std::string("SELECT ") + expressions + " FROM typed ORDER BY k");
   // Arrays without NULL elements (the flags of those that have them differ, below).
   for (const char* arrays : {"ARRAY[s], ARRAY[i], ARRAY[b], ARRAY[d], ARRAY[f]", "ARRAY[tx], ARRAY[vc], ARRAY[ch], ARRAY[by]",
           "ARRAY[dt], ARRAY[tm], ARRAY[ts], ARRAY[tz], ARRAY[iv]", "ARRAY[u], ARRAY[j], ARRAY[i, i + 1, 3]"})
      statements.push_back(std::string("SELECT ") + arrays + " FROM typed WHERE k < 3 ORDER BY k");
   for (const char* constants : {"'lit', 'abc'::varchar(2), 'q'::char(3), 'q'::char", "1::oid, NULL::integer, NULL::text",
           "count(*), sum(i), min(tx), max(dt), count(DISTINCT f)", "true, 1.5::float8, 2::bigint, '2001-01-01'::date"})
      statements.push_back(std::string("SELECT ") + constants + (std::string(constants).starts_with("count") ? " FROM typed" : ""));
   // Empty arrays are left out: their binary form differs (below).
   for (const char* edges : {"f, d, ts, tz, tm, iv FROM edges", "ia, ta, o, rc FROM edges WHERE k < 3",
           "-f, f * 2, d + 1, ts + interval '1 day', iv * 2, ia[0], ta[1][1], array_lower(ta, 1), cardinality(ia) FROM edges"})
      statements.push_back(std::string("SELECT ") + edges + " ORDER BY k");
   for (const char* constants : {"'NaN'::float8, 'Infinity'::float8, '-Infinity'::float8, '-0'::float8, 5e-324::float8, 1e308::float8",
           "'0044-03-15 BC'::date, '0044-03-15 12:00 BC'::timestamp, '1900-01-01 00:00 BC'::timestamptz, '24:00'::time, '-178000000 years'::interval",
           "'[0:1]={5,6}'::int[], '[-2:-1]={a,b}'::text[], '{{1,2},{3,4}}'::int[], '[2:3][0:1]={{1,2},{3,4}}'::int[], ARRAY['NaN'::float8, '-Infinity']",
           "'pg_class'::regclass, 'int4'::regtype, 'text[]'::regtype, 4294967295::oid, ARRAY[1::oid]"})
      statements.push_back(std::string("SELECT ") + constants);
   const std::vector<std::string> expected = typedResultsOf(postgres->connectionInfo(), {}, statements);
   ASSERT_EQ(expected.size(), statements.size()) << expected.front();
   std::vector<std::string> arguments = serverArguments;
   arguments.push_back("--initial-compilation-mode=o");
   ServedNordad compiled(arguments);
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   for (const ServedNordad* server : {nordad, &compiled}) {
      SCOPED_TRACE(server == &compiled ? "machine code" : "VM");
      const std::vector<std::string> answered = typedResultsOf(server->connectionInfo(), server == &compiled ? schema : std::vector<std::string>{}, statements);
      ASSERT_EQ(answered.size(), statements.size()) << answered.front();
      for (size_t k = 0; k < statements.size(); ++k) EXPECT_EQ(answered[k], expected[k]);
   }
}

// Where the description or bytes differ from PostgreSQL's on purpose: a numeric has size 8 and its expressions
// keep the modifier of their computed type; real is double precision; a written array names no NULL elements
// in its flags, and an empty one has one dimension of length 0; an enum is described by its own OID scheme;
// varchar without a length is text.
TEST_F(DriverDescriptionQueries, ResultTypesOfTheirOwnAreDescribedAsDesigned) {
   const std::vector<std::string> statements = {"SELECT n, n * 2 FROM typed WHERE k = 1", "SELECT r FROM typed WHERE k = 1",
      "SELECT ARRAY[i, NULL] FROM typed WHERE k = 1", "SELECT ARRAY[]::integer[], '{}'::text[]", "SELECT m FROM typed WHERE k = 2", "SELECT 'x'::varchar"};
   const std::vector<std::string> expected = {
      "SELECT n, n * 2 FROM typed WHERE k = 1: 1700/786439/8 1700/1179655/8\n text [1700/786439/8 123.456 1700/1179655/8 246.912]"
      "\n binary [1700/786439/8 0002000000000003007b11d0 1700/1179655/8 000200000000000300f623a0]",
      "SELECT r FROM typed WHERE k = 1: 701/-1/8\n text [701/-1/8 1.5]\n binary [701/-1/8 3ff8000000000000]",
      "SELECT ARRAY[i, NULL] FROM typed WHERE k = 1: 1007/-1/-1\n text [1007/-1/-1 {70000,NULL}]"
      "\n binary [1007/-1/-1 000000010000000000000017000000020000000100000004" "00011170ffffffff]",
      "SELECT ARRAY[]::integer[], '{}'::text[]: 1007/-1/-1 1009/-1/-1\n text [1007/-1/-1 {} 1009/-1/-1 {}]"
      "\n binary [1007/-1/-1 0000000100000000000000170000000000000001 1009/-1/-1 0000000100000000000000190000000000000001]",
      "SELECT m FROM typed WHERE k = 2: 10000/-1/4\n text [10000/-1/4 sad]\n binary [10000/-1/4 736164]",
      "SELECT 'x'::varchar: 25/-1/-1\n text [25/-1/-1 x]\n binary [25/-1/-1 78]",
   };
   EXPECT_EQ(typedResultsOf(nordad->connectionInfo(), {}, statements), expected);
}

// A binary parameter of each type, in PostgreSQL's own bytes for a value: selected back as text under a cast
// to its type, then inserted into a column of the type and read back as text. Enum parameters go untyped
// (OID 0), as their OIDs differ between the servers.
std::vector<std::string> binaryParametersOf(const std::string& referenceInfo, const std::string& connectionInfo,
                                            const std::vector<std::pair<std::string, std::string>>& cases) {
   PgConnection reference(referenceInfo + " connect_timeout=30"), pg(connectionInfo + " connect_timeout=30");
   if (PQstatus(reference.connection) != CONNECTION_OK || PQstatus(pg.connection) != CONNECTION_OK) return {"cannot connect"};
   PgResult style(PQexec(pg.connection, "SET IntervalStyle = 'iso_8601'"));
   if (style.status() != PGRES_COMMAND_OK) return {"IntervalStyle: error " + style.sqlstate()};
   std::vector<std::string> answers;
   for (const auto& [column, literal] : cases) {
      const std::string typeOf = "SELECT format_type(atttypid, atttypmod) FROM pg_attribute "
                                 "WHERE attrelid = 'received'::regclass AND attname = '" + column + "'";
      PgResult type(PQexec(reference.connection, typeOf.c_str()));
      if (type.status() != PGRES_TUPLES_OK || PQntuples(type.result) != 1) return {typeOf + ": error " + type.sqlstate()};
      const std::string typeName = PQgetvalue(type.result, 0, 0);
      const std::string valueOf = "SELECT " + literal + "::" + typeName;
      PgResult value(PQexecParams(reference.connection, valueOf.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
      if (value.status() != PGRES_TUPLES_OK) return {valueOf + ": error " + value.sqlstate()};
      const std::string bytes(PQgetvalue(value.result, 0, 0), PQgetlength(value.result, 0, 0));
      const Oid oid = column == "m" ? 0 : PQftype(value.result, 0);
      const char* values[] = {bytes.data()};
      const int lengths[] = {static_cast<int>(bytes.size())}, formats[] = {1};
      std::string answer = column + " " + literal + ":";
      const std::string selected = "SELECT $1::" + typeName;
      PgResult back(PQexecParams(pg.connection, selected.c_str(), 1, &oid, values, lengths, formats, 0));
      answer += back.status() != PGRES_TUPLES_OK ? " select error " + back.sqlstate() : " select " + std::string(PQgetvalue(back.result, 0, 0));
      const std::string inserted = "INSERT INTO received (" + column + ") VALUES ($1)", read = "SELECT " + column + "::text FROM received";
      PgResult cleared(PQexec(pg.connection, "DELETE FROM received"));
      PgResult insert(PQexecParams(pg.connection, inserted.c_str(), 1, &oid, values, lengths, formats, 0));
      PgResult stored(PQexec(pg.connection, read.c_str()));
      if (insert.status() != PGRES_COMMAND_OK)
         answer += " insert error " + insert.sqlstate();
      else if (stored.status() == PGRES_TUPLES_OK && PQntuples(stored.result) == 1)
         answer += " stored " + std::string(PQgetvalue(stored.result, 0, 0));
      else
         answer += " read back error " + stored.sqlstate();
      answers.push_back(answer);
   }
   return answers;
}

TEST_F(DriverDescriptionQueries, BinaryParametersOfEachTypeAreSelectedAndInsertedAsPostgresDoes) {
   const std::vector<std::pair<std::string, std::string>> cases = {{"s", "-3"}, {"i", "-70000"}, {"b", "5000000000"}, {"n", "-123.456"},
      {"n", "0"}, {"d", "-2.25"}, {"f", "false"}, {"tx", "'h\u00e9llo'"}, {"vc", "'abc'"}, {"ch", "'ab'"}, {"by", "'\\x00ff'"},
      {"dt", "'1999-12-31'"}, {"tm", "'13:14:15.5'"}, {"ts", "'1970-01-01 00:00:00.000001'"}, {"tz", "'2001-02-03 04:05:06+00'"},
      {"iv", "'-1 year 2 mons 3 days 04:05:06'"}, {"u", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"}, {"j", "'[1, {\"a\": null}]'"},
      {"m", "'happy'"}, {"o", "4294967295"}, {"ia", "'{1,NULL,3}'"}, {"ia", "'{}'"}, {"ta", "'{a,NULL,\"b c\"}'"}, {"ta", "'{}'"},
      {"va", "'{x,yy}'"}, {"da", "'{2024-02-29,NULL}'"}, {"fa", "'{t,f,NULL}'"}, {"ba", "'{1,-1}'"}};
   const std::vector<std::string> expected = binaryParametersOf(postgres->connectionInfo(), postgres->connectionInfo(), cases);
   ASSERT_EQ(expected.size(), cases.size()) << expected.front();
   std::vector<std::string> answered = binaryParametersOf(postgres->connectionInfo(), nordad->connectionInfo(), cases);
   ASSERT_EQ(answered.size(), cases.size()) << answered.front();
   for (size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(answered[k], expected[k]);
}

TEST_F(DriverDescriptionQueries, ResultColumnsNameTheTableColumnTheyRead) {
   const std::vector<std::string> statements = {
      "SELECT id, a, n, id + 1, * FROM orig",
      "SELECT o.id, x.k, x.a FROM orig o JOIN other x ON o.id = x.k",
      "SELECT s.id FROM (SELECT id FROM orig) s",
      "WITH w AS (SELECT a, id FROM orig) SELECT * FROM w",
      // Grouped columns name their column; aggregates and expressions none.
      "SELECT a, count(*), max(id) FROM orig GROUP BY a",
      "SELECT DISTINCT a FROM orig",
      // An expression that comes down to a column is no column: a has no NULL in other.
      "SELECT coalesce(a, 'q'), a::text, (a) FROM other",
      "SELECT id FROM orig UNION SELECT k FROM other",
      "SELECT a, id FROM orig JOIN other USING (a)",
      "SELECT a, id, k FROM orig NATURAL LEFT JOIN other",
      "SELECT a, k FROM orig RIGHT JOIN other USING (a)",
      "SELECT a FROM orig FULL JOIN other USING (a)",
      "INSERT INTO orig VALUES (3, 'z', 3) RETURNING id, n * 2, a, *",
      "INSERT INTO orig (a) VALUES ('w') RETURNING n, a",
      "UPDATE orig SET a = 'v' WHERE id = 3 RETURNING a, id",
      "DELETE FROM orig WHERE id = 3 RETURNING n, id",
      // A view's columns are its own, also those that read a table's column.
      "SELECT * FROM joined",
      "SELECT j.a, o.a FROM joined j JOIN orig o ON o.id = j.id",
      "SELECT s.twice, s.id FROM (SELECT * FROM joined) s",
   };
   std::vector<std::string> expected = originsOf(postgres->connectionInfo(), statements);
   ASSERT_EQ(expected.size(), 2 * statements.size()) << expected.front();
   EXPECT_EQ(originsOf(nordad->connectionInfo(), statements), expected);
}

// A cursor declared in SQL is described by its query, before and after the first FETCH and, declared WITH HOLD,
// after its transaction.
TEST_F(DriverDescriptionQueries, DeclaredCursorsDescribeTheirRows) {
   std::vector<std::string> expected = declaredCursorsOf(postgres->connectionInfo());
   ASSERT_EQ(expected.size(), 10u) << expected.front();
   EXPECT_EQ(declaredCursorsOf(nordad->connectionInfo()), expected);
}

// Binary numerics leave out the zero digit groups at either end and carry the weight and the scale as PostgreSQL
// writes them, for column values on the VM and in machine code and for constants.
TEST_F(DriverDescriptionQueries, BinaryNumericsAreWrittenAsPostgresWritesThem) {
   std::vector<std::string> arguments = serverArguments;
   arguments.push_back("--initial-compilation-mode=o");
   ServedNordad compiled(arguments);
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   // The ends of the 18 digits, all of them places or none, and a value computed from each column.
   const std::string queries[] = {"SELECT a, b, c, d, 0.5::numeric(3,1), 10000::numeric(9,2), -0.0001::numeric(9,4) FROM nums ORDER BY k",
      "SELECT 999999999999999999::numeric(18,0), -999999999999999999::numeric(18,0), 0.000000000000000001::numeric(18,18), "
      "-0.5::numeric(18,18), 12345678901234.5678::numeric(18,4), 1000000000000000.01::numeric(18,2), 100000000::numeric(18,0)",
      "SELECT a * 2, -b, c + 1, abs(d), round(c, 1), b::numeric(18,0) FROM nums WHERE k < 5 ORDER BY k"};
   for (const std::string& query : queries) {
      std::string expected;
      ASSERT_TRUE(binaryRows(postgres->connectionInfo(), {}, query, expected)) << expected;
      // The machine-code server gets its own tables.
      for (const ServedNordad* server : {nordad, &compiled}) {
         SCOPED_TRACE((server == &compiled ? "machine code: " : "VM: ") + query);
         std::string answered;
         const bool first = server == &compiled && &query == &queries[0];
         ASSERT_TRUE(binaryRows(server->connectionInfo(), first ? schema : std::vector<std::string>{}, query, answered)) << answered;
         EXPECT_EQ(answered, expected);
      }
   }
}

}
}
