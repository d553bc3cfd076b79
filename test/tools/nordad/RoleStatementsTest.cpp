// Roles and privileges over psql: CREATE, ALTER and DROP ROLE, GRANT and REVOKE of privileges and of
// role membership with their refusals; a role without rights refused until it is granted them; the
// statements behind their gate on a default server; a role's password in no log, database or redo
// file; roles and grants surviving a restart and a kill -9.
#include "test/tools/nordad/FileSearch.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

// Passed by each test here except the one on a default server. The sequences option serves the
// CREATE SEQUENCE and GRANT ... ON SEQUENCE cases of the first test.
const std::vector<std::string> authorizationSettings = {"--allow-experimental", "--experimental-authorization-support=true",
   "--experimental-sequences=true"};

// The answer is empty when the statement succeeds and prints no rows, otherwise "ERROR " and the
// SQLSTATE.
struct Case {
   const char* statement;
   const char* answer;
};

void expectAnswers(const std::string& connection, const std::vector<Case>& cases) {
   // Each statement gets a call of its own, in the order listed, so a case can rely on what
   // earlier ones created. A mismatch does not stop the loop, so one failure may bring on others
   // further down.
   for (const Case& c : cases) EXPECT_EQ(answerOf(connection, {c.statement}), c.answer) << c.statement;
}

TEST(RoleStatements, RolesAndPrivilegesAnswerWithTheirStates) {
   ServedNordad nordad(authorizationSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   ASSERT_EQ(answerOf(connection, {"CREATE TABLE t (a integer)", "CREATE SEQUENCE q", "CREATE SCHEMA s"}), "");
   // The order matters. CREATE ROLE x is refused four times before the CREATEUSER row succeeds;
   // had a refused one left x behind, that row would answer 42710 (duplicate object). The reserved
   // name is the unquoted public only, so "Public" in quotes is an ordinary role, which g then
   // takes as a member. A missing grantee gives 42704, while a missing table or an object of the
   // wrong kind gives 42601.
   expectAnswers(connection, {
      {"CREATE ROLE r LOGIN NOLOGIN LOGIN", ""},
      {"CREATE ROLE r", "ERROR 42710"},
      {"CREATE ROLE public", "ERROR 42939"},
      {"CREATE ROLE \"Public\"", ""},
      {"CREATE USER v NOLOGIN", ""},
      {"CREATE ROLE g ROLE r, v, r ADMIN \"Public\"", ""},
      {"CREATE ROLE x REPLICATION", "ERROR 0A000"},
      {"CREATE ROLE x CONNECTION LIMIT 5", "ERROR 0A000"},
      {"CREATE ROLE x BYPASSRLS", "ERROR 0A000"},
      {"CREATE ROLE x VALID UNTIL 'never'", "ERROR 22P02"},
      {"CREATE ROLE x CREATEUSER VALID UNTIL '2030-01-01'", ""},
      {"ALTER ROLE r CREATEDB PASSWORD NULL", ""},
      {"ALTER ROLE nobody LOGIN", "ERROR 42704"},
      {"ALTER ROLE r SET work_mem = '1MB'", "ERROR 0A000"},
      {"GRANT SELECT ON t, t TO r, r", ""},
      {"GRANT ALL ON TABLE t TO r WITH GRANT OPTION", ""},
      {"REVOKE GRANT OPTION FOR ALL ON t FROM r", ""},
      {"REVOKE ALL ON t FROM r", ""},
      {"GRANT USAGE, SELECT ON SEQUENCE q TO v", ""},
      {"GRANT ALL ON SCHEMA s TO PUBLIC", ""},
      {"GRANT SELECT ON ALL TABLES IN SCHEMA public TO v", ""},
      {"GRANT INSERT ON SEQUENCE q TO r", "ERROR 42601"},
      {"GRANT CREATE ON t TO r", "ERROR 42601"},
      {"GRANT RULE ON t TO r", "ERROR 42601"},
      {"GRANT FOO ON t TO r", "ERROR 42601"},
      {"GRANT SELECT (a) ON t TO r", "ERROR 0A000"},
      {"GRANT SELECT ON q TO r", "ERROR 42601"},
      {"GRANT SELECT ON SEQUENCE t TO r", "ERROR 42601"},
      {"GRANT SELECT ON nosuch TO r", "ERROR 42601"},
      {"GRANT SELECT ON t TO nobody", "ERROR 42704"},
      {"GRANT USAGE ON SCHEMA nosuch TO r", "ERROR 3F000"},
      {"GRANT CONNECT ON DATABASE d TO r", "ERROR 0A000"},
      {"GRANT g TO x WITH ADMIN OPTION", ""},
      {"GRANT nobody TO x", "ERROR 42704"},
      {"REVOKE ADMIN OPTION FOR g FROM x", ""},
      {"REVOKE g FROM x", ""},
      {"DROP ROLE nobody", "ERROR 42601"},
      {"DROP ROLE IF EXISTS nobody", ""},
      {"DROP ROLE x, x", ""},
      {"BEGIN", ""},
   });
   // Both statements go in one call, so CREATE ROLE runs inside the open block and is refused with
   // 25001 (active transaction).
   EXPECT_EQ(answerOf(connection, {"BEGIN", "CREATE ROLE inblock"}), "ERROR 25001");
   // DROP ROLE of an absent role answers 42601, as for nobody above, so this shows that the
   // refused CREATE left no role.
   EXPECT_EQ(answerOf(connection, {"DROP ROLE inblock"}), "ERROR 42601");
}

TEST(RoleStatements, ARoleCreatesInASchemaOnceItIsGrantedCreateAndItsPasswordIsKeptNowhere) {
   // Declared before the servers and so destroyed after them: all three starts use the same
   // database directory.
   ScratchDirectory directory;
   // The later passwords only append -2, -3 or -4 to this one, so a single search for it finds any
   // of them.
   const std::string password = "pw-6f1c93a7e2";
   {
      ServedNordad nordad(directory.path, authorizationSettings);
      ASSERT_TRUE(nordad.ready()) << nordad.failure();
      const std::string connection = nordad.connectionInfo();
      ASSERT_EQ(answerOf(connection, {"CREATE SCHEMA s", "CREATE ROLE u LOGIN PASSWORD '" + password + "'"}), "");
      // Each call that acts as u sets the role itself; calls without SET ROLE, such as the GRANT
      // below, run as the connection's own user.
      EXPECT_EQ(answerOf(connection, {"SET ROLE u", "CREATE TABLE s.x (a integer)"}), "ERROR 42501");
      // The database belongs to its initial user: another role creates no schema in it.
      EXPECT_EQ(answerOf(connection, {"SET ROLE u", "CREATE SCHEMA own"}), "ERROR 42501");
      EXPECT_EQ(answerOf(connection, {"GRANT CREATE ON SCHEMA s TO u"}), "");
      // The same CREATE TABLE that was refused above passes now, so the grant alone made the
      // difference.
      EXPECT_EQ(answerOf(connection, {"SET ROLE u", "CREATE TABLE s.x (a integer)", "INSERT INTO s.x VALUES (5)"}), "");
      EXPECT_EQ(answerOf(connection, {"ALTER ROLE u PASSWORD '" + password + "-2'"}), "");
      // Statements that do not parse after their password keep it out of the log as well.
      EXPECT_EQ(answerOf(connection, {"ALTER ROLE u PASSWORD '" + password + "-3' VALID UNTL 'x'"}), "ERROR 42601");
      EXPECT_EQ(answerOf(connection, {"CREATE ROLE w LOGIN PASSWORD '" + password + "-4' garbage"}), "ERROR 42601");
      // With no orderly stop, the next server finds only what the statements themselves had made
      // durable.
      nordad.kill();
   }
   {
      ServedNordad nordad(directory.path, authorizationSettings);
      ASSERT_TRUE(nordad.ready()) << nordad.failure();
      const std::string connection = nordad.connectionInfo();
      // 42710 proves that u survived the kill; a lost role would be created here and answer with
      // nothing.
      EXPECT_EQ(answerOf(connection, {"CREATE ROLE u"}), "ERROR 42710") << nordad.output();
      // The grant and the row inserted before the kill are both back. Only the SELECT prints,
      // hence the single 5.
      EXPECT_EQ(answerOf(connection, {"SET ROLE u", "CREATE TABLE s.y (a integer)", "SELECT a FROM s.x"}), "5\n");
      EXPECT_EQ(answerOf(connection, {"REVOKE CREATE ON SCHEMA s FROM u"}), "");
      // A new table name, so that the refusal can come only from the missing privilege and not
      // from an existing table.
      EXPECT_EQ(answerOf(connection, {"SET ROLE u", "CREATE TABLE s.z (a integer)"}), "ERROR 42501");
      EXPECT_EQ(answerOf(connection, {"SET ROLE u", "CREATE SCHEMA own"}), "ERROR 42501");
      EXPECT_FALSE(anyFileHolds(directory.path, password)) << "the database directory holds the password";
      EXPECT_EQ(nordad.output().find(password), std::string::npos) << "the server's output or log holds the password";
   }
   // The third start checks that the REVOKE lasts as well: a server that brought back only the
   // earlier GRANT would let u create s.z.
   ServedNordad nordad(directory.path, authorizationSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"SET ROLE u", "CREATE TABLE s.z (a integer)"}), "ERROR 42501") << nordad.output();
   // The schema goes first because it holds the tables u created; PostgreSQL too refuses to drop a
   // role that still owns objects.
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"DROP SCHEMA s CASCADE", "DROP ROLE u"}), "");
   EXPECT_FALSE(anyFileHolds(directory.path, password));
}

// The schemas a database starts with belong to its initial user: another role neither drops nor renames them
// (with everything inside) nor creates in public, until it is granted CREATE there; also after a restart.
TEST(RoleStatements, TheSchemasADatabaseStartsWithBelongToItsOwner) {
   ScratchDirectory directory;
   const std::vector<Case> refused = {
      {"DROP SCHEMA public CASCADE", "ERROR 42501"},
      {"DROP SCHEMA korvane", "ERROR 42501"},
      {"ALTER SCHEMA public RENAME TO elsewhere", "ERROR 42501"},
      {"CREATE TABLE public.mine (a integer)", "ERROR 42501"},
   };
   // Run on the new database and again after the restart, so it must leave nothing changed: each
   // statement in it is either refused or only reads.
   auto expectRefusedToU = [&](const std::string& connection) {
      for (const Case& c : refused) EXPECT_EQ(answerOf(connection, {"SET ROLE u", c.statement}), c.answer) << c.statement;
      // t lives in public, so a DROP SCHEMA public CASCADE that went through would have taken it
      // along and this count would fail.
      EXPECT_EQ(answerOf(connection, {"SELECT count(*) FROM t"}), "0\n");
      // Without SET ROLE, current_user is the connection's user, who must still own public.
      EXPECT_EQ(answerOf(connection, {"SELECT pg_get_userbyid(nspowner) = current_user FROM pg_namespace WHERE nspname = 'public'"}), "t\n");
   };
   {
      ServedNordad nordad(directory.path, authorizationSettings);
      ASSERT_TRUE(nordad.ready()) << nordad.failure();
      ASSERT_EQ(answerOf(nordad.connectionInfo(), {"CREATE TABLE t (a integer)", "CREATE ROLE u"}), "");
      expectRefusedToU(nordad.connectionInfo());
   }
   ServedNordad nordad(directory.path, authorizationSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   expectRefusedToU(connection);
   EXPECT_EQ(answerOf(connection, {"GRANT CREATE ON SCHEMA public TO u"}), "");
   // The INSERT leaves out the schema, so mine must also be found through u's search path.
   EXPECT_EQ(answerOf(connection, {"SET ROLE u", "CREATE TABLE public.mine (a integer)", "INSERT INTO mine VALUES (1)"}), "");
}

TEST(RoleStatements, ADefaultServerRefusesRolesAndGrants) {
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   // The table exists, so the refusals of GRANT and REVOKE on it cannot be due to a missing table.
   ASSERT_EQ(answerOf(connection, {"CREATE TABLE t (a integer)"}), "");
   // DROP ROLE IF EXISTS nobody succeeds when the settings are on, so its 0A000 here shows that
   // the gate comes before any look at the role.
   for (const char* statement : {"CREATE ROLE r", "ALTER ROLE r LOGIN", "DROP ROLE IF EXISTS nobody", "GRANT SELECT ON t TO PUBLIC",
           "REVOKE SELECT ON t FROM PUBLIC", "GRANT r TO s"})
      EXPECT_EQ(answerOf(connection, {statement}), "ERROR 0A000") << statement;
}

}
}
