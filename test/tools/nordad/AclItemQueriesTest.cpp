// aclitem values on nordad against PostgreSQL 15: the text form with its role names, grant options and quoted
// names, read from constants and from a column, compared for equality, in arrays, refused when malformed, and
// the access-control lists of pg_class and pg_namespace as a client reads them.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct AclItemQueries : SharedDifferentialServers<AclItemQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-authorization-support=true"};
   // The superuser is named otherwise on each server; the tables whose lists are compared belong to keeper.
   static inline const std::vector<std::string> schema = {
      "CREATE ROLE alice",
      "CREATE ROLE \"Bob_2\"",
      "CREATE ROLE \"we ird\"",
      "CREATE ROLE keeper",
      "CREATE SCHEMA lent",
      "GRANT USAGE ON SCHEMA lent TO alice",
      "GRANT CREATE ON SCHEMA lent TO \"Bob_2\" WITH GRANT OPTION",
      "GRANT CREATE ON SCHEMA public TO keeper",
      "SET ROLE keeper",
      "CREATE TABLE granted (a integer)",
      "CREATE TABLE plain (a integer)",
      "CREATE TABLE shared (a integer)",
      "GRANT SELECT ON granted TO alice",
      "GRANT INSERT, UPDATE ON granted TO \"we ird\" WITH GRANT OPTION",
      "GRANT SELECT ON shared TO PUBLIC",
      "RESET ROLE",
      "CREATE TABLE items (k integer, t text)",
      "INSERT INTO items VALUES (1, 'alice=r/keeper'), (2, '=UC/\"Bob_2\"'), (3, NULL), (4, 'alice=rq/keeper'), "
      "(5, 'nobody=r/keeper'), (6, '\"we ird\"=a*r*/alice')",
   };
};

TEST_F(AclItemQueries, TextFormsAreReadAndWrittenAsInPostgres) {
   expectSameAnswers({
      "SELECT 'alice=r/\"Bob_2\"'::aclitem, '=UC/alice'::aclitem, 'alice=a*r*w/alice'::aclitem, '\"we ird\"=X*/alice'::aclitem",
      // Letters in any order and repeated come out in their fixed order; R is dropped with its star.
      "SELECT 'alice=wrwa/alice'::aclitem, 'alice=rR*/alice'::aclitem, 'alice=/alice'::aclitem, '=arwdDxtXUCTc/alice'::aclitem, "
      "'=a*r*w*d*D*x*t*X*U*C*T*c*/keeper'::aclitem",
      // Quoted names that need no quotes lose them.
      "SELECT CAST('\"Bob_2\"=T/keeper' AS aclitem), '\"alice\"=c/\"keeper\"'::aclitem",
      "SELECT k, t::aclitem FROM items WHERE k IN (1, 2, 3, 6) ORDER BY k",
      "SELECT NULL::aclitem, CAST(NULL AS aclitem) IS NULL, 'alice=r/alice'::aclitem = NULL",
      "SELECT '{alice=r/alice,NULL}'::aclitem[], '{alice=r/alice,\"=U/\\\"Bob_2\\\"\"}'::aclitem[]",
      "SELECT ARRAY['alice=r/alice'::aclitem, '\"we ird\"=w/keeper'::aclitem], (ARRAY['alice=r/alice'::aclitem, '=U/keeper'::aclitem])[2]",
   });
}

TEST_F(AclItemQueries, ItemsAreEqualWhenRolesAndPrivilegesAre) {
   expectSameAnswers({
      "SELECT 'alice=r/alice'::aclitem = 'alice=r/alice'::aclitem, 'alice=r/alice'::aclitem = 'alice=r*/alice'::aclitem, "
      "'alice=rw/alice'::aclitem = 'alice=wr/alice'::aclitem, 'alice=r/alice'::aclitem = 'alice=r/keeper'::aclitem, "
      "'alice=r/alice'::aclitem = '=r/alice'::aclitem",
      "SELECT k FROM items WHERE k IN (1, 2, 6) AND t::aclitem = 'alice=r/keeper' ORDER BY k",
      "SELECT k, t::aclitem = '\"we ird\"=r*a*/alice'::aclitem FROM items WHERE k IN (1, 3, 6) ORDER BY k",
      "SELECT '=r/keeper'::aclitem IN ('=r/keeper'::aclitem, 'alice=r/keeper'::aclitem), 'alice=w/keeper'::aclitem IN ('=w/keeper'::aclitem)",
   });
}

// CURRENT_USER follows SET ROLE while SESSION_USER stays the session's (the superuser, named otherwise on each
// server), in rows computed by generated code, as in PostgreSQL.
TEST_F(AclItemQueries, CurrentUserFollowsSetRoleAndSessionUserStays) {
   const std::vector<std::string> statements = {
      "SET ROLE keeper", "SELECT k, current_user, session_user = current_user, session_user <> 'keeper' FROM (VALUES (1), (2)) AS v(k) ORDER BY k",
      "RESET ROLE", "SELECT k, current_user = session_user FROM items WHERE k < 2"};
   const std::string expected = "1|keeper|f|t\n2|keeper|f|t\n1|t\n";
   EXPECT_EQ(answerOf(postgres->connectionInfo(), statements), expected);
   EXPECT_EQ(answerOf(nordad->connectionInfo(), statements), expected);
}

TEST_F(AclItemQueries, MalformedTextsAreRefusedAsInPostgres) {
   expectSameAnswers({
      "SELECT 'alice=rq/keeper'::aclitem",
      "SELECT 'alice=r w/keeper'::aclitem",
      "SELECT 'alice=r/keeper junk'::aclitem",
      "SELECT ''::aclitem",
      "SELECT 'alice'::aclitem",
      "SELECT '\"alice=r/keeper'::aclitem",
      "SELECT t::aclitem FROM items WHERE k = 4",
      "SELECT '{alice=q/keeper}'::aclitem[]",
   });
   // An unknown role is a malformed text here (PostgreSQL: 42704), and an empty quoted grantee names no role
   // (PostgreSQL reads it as PUBLIC).
   expectAnswers({
      {"SELECT 'nobody=r/keeper'::aclitem", "ERROR 22P02"},
      {"SELECT '=r/nobody'::aclitem", "ERROR 22P02"},
      {"SELECT t::aclitem FROM items WHERE k = 5", "ERROR 22P02"},
      {"SELECT '\"\"=r/keeper'::aclitem", "ERROR 22P02"},
   });
}

TEST_F(AclItemQueries, CatalogAccessListsReadAsInPostgres) {
   expectSameAnswers({
      "SELECT relname, relacl FROM pg_class WHERE relname IN ('granted', 'plain', 'items') ORDER BY relname",
      "SELECT relacl[1], relacl[3], relacl::text FROM pg_class WHERE relname = 'granted'",
      "SELECT relname, 'alice=r/keeper'::aclitem = ANY (relacl), 'alice=w/keeper'::aclitem = ANY (relacl), "
      "'=r/keeper'::aclitem = ANY (relacl) FROM pg_class WHERE relname IN ('granted', 'shared') ORDER BY relname",
      // The schema's owner differs between the servers; its grantees do not.
      "SELECT nspname, ('alice=U/' || current_user)::aclitem = ANY (nspacl), ('\"Bob_2\"=C*/' || current_user)::aclitem = ANY (nspacl), "
      "('alice=C/' || current_user)::aclitem = ANY (nspacl) FROM pg_namespace WHERE nspname = 'lent'",
   });
}

}
}
