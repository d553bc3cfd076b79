// What a client learns of a broken key or a NULL in a NOT NULL column beside PostgreSQL 15: the SQL state, the table,
// constraint and column fields of the error and its detail naming the key ("Key (id)=(1) already exists."), read
// with PQresultErrorField and shown by psql with VERBOSITY verbose. The messages stay the engine's own.
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/ProgramRunner.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace server::test {
namespace {

// "state | table | constraint | column | detail" of the statement's error, or "no error".
std::string fieldsOf(const std::string& info, const std::string& statement) {
   PgConnection pg(info + " connect_timeout=30");
   if (PQstatus(pg.connection) != CONNECTION_OK) return std::string("cannot connect: ") + PQerrorMessage(pg.connection);
   PgResult result(PQexec(pg.connection, statement.c_str()));
   if (result.status() != PGRES_FATAL_ERROR) return "no error";
   auto field = [&](int code) {
      const char* text = PQresultErrorField(result.result, code);
      return std::string(text ? text : "");
   };
   return field(PG_DIAG_SQLSTATE) + " | " + field(PG_DIAG_TABLE_NAME) + " | " + field(PG_DIAG_CONSTRAINT_NAME) + " | " +
      field(PG_DIAG_COLUMN_NAME) + " | " + field(PG_DIAG_MESSAGE_DETAIL);
}

struct ConstraintViolationFields : SharedDifferentialServers<ConstraintViolationFields> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-index-creation=true"};
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE parent (id integer PRIMARY KEY, code text UNIQUE)",
      "CREATE TABLE pair (a integer, b text, v integer, UNIQUE (a, b))",
      "CREATE TABLE dated (d date PRIMARY KEY, n numeric(8, 2))",
      "CREATE TABLE child (id integer PRIMARY KEY, parent_id integer REFERENCES parent (id), note text NOT NULL)",
      "INSERT INTO parent VALUES (1, 'a'), (2, 'b'), (3, 'a code longer than the inline strings')",
      "INSERT INTO pair VALUES (1, 'x', 1)",
      "INSERT INTO dated VALUES ('2024-01-02', 1.5)",
      "INSERT INTO child VALUES (1, 1, 'n')",
   };
};

TEST_F(ConstraintViolationFields, BrokenConstraintsNameTheirTableConstraintColumnAndKey) {
   struct Case {
      std::string statement;
      // PostgreSQL's fields.
      std::string fields;
      // Where nordad answers otherwise (its foreign keys are named by position, as pg_constraint lists them; a
      // NULL in a NOT NULL column is told without the failing row): its fields; empty when they are PostgreSQL's.
      std::string nordadFields = {};
   };
   const std::vector<Case> cases = {
      {"INSERT INTO parent VALUES (1, 'z')", "23505 | parent | parent_pkey |  | Key (id)=(1) already exists."},
      {"INSERT INTO parent VALUES (4, 'a')", "23505 | parent | parent_code_key |  | Key (code)=(a) already exists."},
      {"INSERT INTO parent VALUES (4, 'a code longer than the inline strings')",
         "23505 | parent | parent_code_key |  | Key (code)=(a code longer than the inline strings) already exists."},
      {"INSERT INTO parent VALUES (5, 'e'), (5, 'f')", "23505 | parent | parent_pkey |  | Key (id)=(5) already exists."},
      {"UPDATE parent SET id = 2 WHERE id = 1", "23505 | parent | parent_pkey |  | Key (id)=(2) already exists."},
      {"INSERT INTO pair VALUES (1, 'x', 5)", "23505 | pair | pair_a_b_key |  | Key (a, b)=(1, x) already exists."},
      {"INSERT INTO dated VALUES ('2024-01-02', 2)", "23505 | dated | dated_pkey |  | Key (d)=(2024-01-02) already exists."},
      {"INSERT INTO child VALUES (2, 9, 'x')",
         "23503 | child | child_parent_id_fkey |  | Key (parent_id)=(9) is not present in table \"parent\".",
         "23503 | child | child_fkey_0 |  | Key (parent_id)=(9) is not present in table \"parent\"."},
      {"DELETE FROM parent WHERE id = 1",
         "23503 | child | child_parent_id_fkey |  | Key (id)=(1) is still referenced from table \"child\".",
         "23503 | child | child_fkey_0 |  | Key (id)=(1) is still referenced from table \"child\"."},
      // A NULL in a NOT NULL column names the table and the column; the failing row is not shown.
      {"INSERT INTO child VALUES (3, 1, NULL)", "23502 | child |  | note | Failing row contains (3, 1, null).",
         "23502 | child |  | note | "},
      {"UPDATE child SET note = NULL", "23502 | child |  | note | Failing row contains (1, 1, null).", "23502 | child |  | note | "},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.statement);
      EXPECT_EQ(fieldsOf(postgres->connectionInfo(), c.statement), c.fields) << c.statement;
      EXPECT_EQ(fieldsOf(nordad->connectionInfo(), c.statement), c.nordadFields.empty() ? c.fields : c.nordadFields) << c.statement;
   }
}

TEST_F(ConstraintViolationFields, PsqlShowsThemVerbosely) {
   ScratchDirectory home;
   ProgramResult result = runClient(PSQL_PROGRAM,
      {"-X", "-w", "-q", "-v", "VERBOSITY=verbose", "-c", "INSERT INTO parent VALUES (2, 'q')", nordad->connectionInfo()},
      {"HOME=" + home.path.string(), "PGCONNECT_TIMEOUT=30", "PATH=/usr/bin:/bin"}, std::chrono::seconds(120));
   EXPECT_NE(result.err.find("ERROR:  23505:"), std::string::npos) << result.err;
   EXPECT_NE(result.err.find("DETAIL:  Key (id)=(2) already exists."), std::string::npos) << result.err;
   EXPECT_NE(result.err.find("TABLE NAME:  parent"), std::string::npos) << result.err;
   EXPECT_NE(result.err.find("CONSTRAINT NAME:  parent_pkey"), std::string::npos) << result.err;
}

}
}
