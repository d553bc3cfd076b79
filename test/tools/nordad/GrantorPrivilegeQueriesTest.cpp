// GRANT and REVOKE by roles other than the owner on nordad against PostgreSQL 15: a role without any privilege on
// the object is refused, one without the grant options is warned and grants nothing, one with them grants in its own
// name, and revoking a grant option takes the grants made with it along only with CASCADE.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct GrantorPrivilegeQueries : SharedDifferentialServers<GrantorPrivilegeQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-authorization-support=true"};
   // The superuser is named otherwise on each server; the tables belong to keeper. Each test has tables of its own.
   static inline const std::vector<std::string> schema = {
      "CREATE ROLE keeper",
      "CREATE ROLE alice",
      "CREATE ROLE bob",
      "GRANT CREATE ON SCHEMA public TO keeper",
      "CREATE SCHEMA guarded",
      "GRANT USAGE ON SCHEMA guarded TO alice",
      "SET ROLE keeper",
      "CREATE TABLE secret (a integer)",
      "CREATE TABLE readable (a integer)",
      "CREATE TABLE lent (a integer)",
      "CREATE TABLE passed (a integer)",
      "CREATE TABLE withdrawn (a integer)",
      "GRANT SELECT ON readable TO alice",
      "GRANT SELECT, UPDATE ON lent TO alice WITH GRANT OPTION",
      "GRANT SELECT ON passed TO alice WITH GRANT OPTION",
      "GRANT SELECT ON withdrawn TO alice WITH GRANT OPTION",
      "RESET ROLE",
   };

   static std::string aclOf(const std::string& table) { return "SELECT relacl FROM pg_class WHERE relname = '" + table + "'"; }

   // Each entry in a session of its own (its statements together), answered by both servers alike.
   void expectSameSessions(const std::vector<std::vector<std::string>>& sessions) const {
      for (const std::vector<std::string>& statements : sessions)
         EXPECT_EQ(answerOf(nordad->connectionInfo(), statements), answerOf(postgres->connectionInfo(), statements)) << statements.back();
   }
   // The statements' answer and their warnings, on nordad as on PostgreSQL.
   void expectSameAnswerAndWarnings(const std::vector<std::string>& statements) const {
      EXPECT_EQ(errorLinesOf(nordad->connectionInfo(), statements), errorLinesOf(postgres->connectionInfo(), statements))
         << statements.back();
   }
};

TEST_F(GrantorPrivilegeQueries, RoleWithoutPrivilegesCannotGrantOrRevoke) {
   expectSameSessions({
      {"SET ROLE alice", "GRANT SELECT ON secret TO bob"},
      {"SET ROLE alice", "GRANT SELECT ON secret TO alice"},
      {"SET ROLE alice", "REVOKE SELECT ON secret FROM PUBLIC"},
      {"SET ROLE bob", "GRANT USAGE ON SCHEMA guarded TO bob"},
      // Nothing was granted: bob still cannot read, and the table has no list of its own.
      {"SET ROLE bob", "SELECT * FROM secret"},
      {aclOf("secret")},
   });
}

TEST_F(GrantorPrivilegeQueries, RoleWithoutGrantOptionsIsWarnedAndGrantsNothing) {
   expectSameAnswerAndWarnings({"SET ROLE alice", "GRANT SELECT ON readable TO bob"});
   expectSameAnswerAndWarnings({"SET ROLE alice", "GRANT ALL ON readable TO bob"});
   // PostgreSQL also warns for each column of the table, which holds no privileges of its own on nordad.
   const std::vector<std::string> revoke = {"SET ROLE alice", "REVOKE SELECT ON readable FROM alice"};
   const std::string warning = "WARNING:  no privileges could be revoked for \"readable\"\n";
   EXPECT_EQ(errorLinesOf(postgres->connectionInfo(), revoke).substr(0, warning.size()), warning);
   EXPECT_EQ(errorLinesOf(nordad->connectionInfo(), revoke), warning);
   expectSameAnswerAndWarnings({"SET ROLE alice", "GRANT CREATE ON SCHEMA guarded TO bob"});
   expectSameSessions({{"SET ROLE bob", "SELECT * FROM readable"}, {aclOf("readable")}});
}

TEST_F(GrantorPrivilegeQueries, GrantOptionsBoundWhatIsGrantedAndNameTheGrantor) {
   expectSameAnswerAndWarnings({"SET ROLE alice", "GRANT SELECT, INSERT ON lent TO bob"});
   expectSameAnswerAndWarnings({"SET ROLE alice", "GRANT ALL ON lent TO bob WITH GRANT OPTION"});
   expectSameSessions({{aclOf("lent")}, {"SET ROLE bob", "SELECT count(*) FROM lent"}, {"SET ROLE bob", "INSERT INTO lent VALUES (1)"}});
   // A superuser grants in the owner's name, beside the grant alice made.
   expectSameSessions({{"GRANT SELECT ON lent TO bob", aclOf("lent")}});
}

TEST_F(GrantorPrivilegeQueries, RevokingGrantOptionsNeedsCascadeForGrantsMadeWithThem) {
   expectSameSessions({
      {"SET ROLE alice", "GRANT SELECT ON passed TO bob"},
      {"SET ROLE keeper", "REVOKE GRANT OPTION FOR SELECT ON passed FROM alice"},
      {"SET ROLE keeper", "REVOKE SELECT ON passed FROM alice"},
      {aclOf("passed")},
      {"SET ROLE keeper", "REVOKE GRANT OPTION FOR SELECT ON passed FROM alice CASCADE", aclOf("passed")},
      {"SET ROLE bob", "SELECT count(*) FROM passed"},
      // alice revokes only what she granted: keeper's grant to bob stays.
      {"SET ROLE keeper", "GRANT SELECT ON withdrawn TO bob"},
      {"SET ROLE alice", "GRANT SELECT ON withdrawn TO bob"},
      {"SET ROLE alice", "REVOKE SELECT ON withdrawn FROM bob", aclOf("withdrawn")},
      {"SET ROLE bob", "SELECT count(*) FROM withdrawn"},
      // Revoking a privilege takes its grant option along.
      {"SET ROLE keeper", "REVOKE SELECT ON withdrawn FROM alice", aclOf("withdrawn")},
   });
}

}
}
