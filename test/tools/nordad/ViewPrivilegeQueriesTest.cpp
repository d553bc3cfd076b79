// Whose privileges a view's query reads its relations with, on nordad against PostgreSQL 15: the view owner's, for
// a view within a view the inner view owner's, while the relations a query names itself stay its role's.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct ViewPrivilegeQueries : SharedDifferentialServers<ViewPrivilegeQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental",
      "--experimental-authorization-support=true", "--experimental-view-creation=true",
      "--experimental-persisted-view-creation=true"};
   static inline const std::vector<std::string> schema = {
      "CREATE ROLE maker",
      "CREATE ROLE reader",
      "GRANT CREATE ON SCHEMA public TO maker",
      "CREATE TABLE base (a integer, b text)",
      "INSERT INTO base VALUES (1, 'one'), (2, 'two'), (3, 'three')",
      "CREATE TABLE lent (a integer)",
      "INSERT INTO lent VALUES (7)",
      "CREATE TABLE hidden (a integer)",
      "INSERT INTO hidden VALUES (5), (6)",
      "GRANT SELECT ON base TO maker",
      "GRANT SELECT ON lent TO maker",
      "SET ROLE maker",
      "CREATE VIEW v AS SELECT a, b FROM base WHERE a < 3",
      "CREATE VIEW vv AS SELECT a FROM v",
      "CREATE VIEW vl AS SELECT a FROM lent",
      "GRANT SELECT ON v TO reader",
      "GRANT SELECT ON vv TO reader",
      "GRANT SELECT ON vl TO reader",
      "RESET ROLE",
      // The view's owner no longer reads its table.
      "REVOKE SELECT ON lent FROM maker",
      "CREATE VIEW kept AS SELECT a FROM hidden",
      "GRANT SELECT ON kept TO reader",
   };
};

TEST_F(ViewPrivilegeQueries, AViewReadsItsRelationsWithItsOwnersPrivileges) {
   const std::vector<std::string> queries = {
      "SELECT a, b FROM v ORDER BY a",
      "SELECT a FROM vv ORDER BY a",
      "SELECT a FROM kept ORDER BY a",
      "SELECT count(*) FROM v, kept",
      // What the query names itself is read with the reader's privileges.
      "SELECT a FROM base",
      "SELECT count(*) FROM v JOIN base USING (a)",
      "SELECT a FROM kept WHERE a IN (SELECT a FROM hidden)",
      // The owner lost SELECT on the view's table.
      "SELECT a FROM vl",
   };
   for (const char* role : {"reader", "maker"})
      for (const std::string& query : queries) {
         const std::vector<std::string> statements = {std::string("SET ROLE ") + role, query};
         EXPECT_EQ(answerOf(nordad->connectionInfo(), statements), answerOf(postgres->connectionInfo(), statements))
            << role << ": " << query;
      }
}

}
}
