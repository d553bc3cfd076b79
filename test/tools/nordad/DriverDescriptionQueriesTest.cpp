// What drivers read of a result beside its values, against PostgreSQL 15: the table and column number that
// RowDescription names for a result column (JDBC's getTableName and psycopg2's description read them), also of
// the cursors DECLARE makes, and the bytes of numerics in the binary result format (libpq and JDBC's binary
// transfer).
#include "test/tools/nordad/BinaryResultRows.hpp"
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct DriverDescriptionQueries : SharedDifferentialServers<DriverDescriptionQueries> {
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE orig (id integer, a text, n numeric(10,2))",
      "CREATE TABLE other (k integer, a text)",
      "INSERT INTO orig VALUES (1, 'x', 1.50), (2, NULL, 2)",
      "INSERT INTO other VALUES (1, 'y')",
      "CREATE TABLE nums (k integer, a numeric(18,0), b numeric(10,2), c numeric(18,5), d numeric(18,8))",
      "INSERT INTO nums VALUES (1, 10000, 100.00, 0.00001, 0.5), (2, 0, 0, 0, 0), (3, -100000000, -0.01, 12345.6789, -1234567890.12345678), "
      "(4, 999999999999999999, 99999999.99, 10000.00000, 0.00010000), (5, NULL, 1, 100000, 10), (6, 100000000000000000, 10, 0.1, 0.00000001)",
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
   return PQexec(connection, "SELECT oid::bigint, relname::text FROM pg_class WHERE relname IN ('orig', 'other')");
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
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   const std::string query = "SELECT a, b, c, d, 0.5::numeric(3,1), 10000::numeric(9,2), -0.0001::numeric(9,4) FROM nums ORDER BY k";
   std::string expected;
   ASSERT_TRUE(binaryRows(postgres->connectionInfo(), {}, query, expected)) << expected;
   // The machine-code server gets its own tables.
   for (const ServedNordad* server : {nordad, &compiled}) {
      SCOPED_TRACE(server == &compiled ? "machine code" : "VM");
      std::string answered;
      ASSERT_TRUE(binaryRows(server->connectionInfo(), server == &compiled ? schema : std::vector<std::string>{}, query, answered)) << answered;
      EXPECT_EQ(answered, expected);
   }
}

}
}
