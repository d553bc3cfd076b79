// The EXECUTE privilege of the functions a script function calls, over psql on nordad with roles: the
// role that creates a script function needs EXECUTE on every function its body calls, in call statements
// and in expressions alike (42501 at the definition); a SQL call without it fails as on PostgreSQL 15.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct ScriptCallPrivileges : SharedDifferentialServers<ScriptCallPrivileges> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-udf-creation=true",
      "--experimental-persisted-udf-creation=true", "--experimental-authorization-support=true"};
   static inline const std::vector<std::string> schema = {"CREATE ROLE caller", "GRANT CREATE ON SCHEMA public TO caller"};
};

TEST_F(ScriptCallPrivileges, CalledFunctionsNeedTheExecutePrivilege) {
   const std::string asCaller = "SET ROLE caller";
   expectAnswers({
      {"CREATE FUNCTION guarded(x integer) RETURNS integer AS $$ var y int = x; while (y > 100) { y = y - 1; } return y; $$ "
       "LANGUAGE nordascript",
         ""},
      {"REVOKE EXECUTE ON FUNCTION guarded(integer) FROM PUBLIC", ""},
   });
   // The same refusal as PostgreSQL's for a SQL call.
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {asCaller, "SELECT guarded(1)"}), "ERROR 42501");
   EXPECT_EQ(answerOf(nordad->connectionInfo(),
                {asCaller, "CREATE FUNCTION statement_call() RETURNS integer AS $$ guarded(1); return 1; $$ LANGUAGE nordascript"}),
      "ERROR 42501");
   EXPECT_EQ(answerOf(nordad->connectionInfo(),
                {asCaller, "CREATE FUNCTION value_call() RETURNS integer AS $$ var z int = guarded(2); return z; $$ LANGUAGE nordascript"}),
      "ERROR 42501");
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {"GRANT EXECUTE ON FUNCTION guarded(integer) TO caller"}), "");
   EXPECT_EQ(answerOf(nordad->connectionInfo(),
                {asCaller, "CREATE FUNCTION statement_call() RETURNS integer AS $$ guarded(1); return 1; $$ LANGUAGE nordascript",
                   "CREATE FUNCTION value_call() RETURNS integer AS $$ var z int = guarded(2); return z; $$ LANGUAGE nordascript",
                   "SELECT statement_call(), value_call(), guarded(300)"}),
      "1|2|100\n");
}

}
}
