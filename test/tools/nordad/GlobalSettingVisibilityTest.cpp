// Which server settings SHOW and current_setting show over psql: public ones to everybody, the
// developers' settings (named while they may change at run time) to superusers only.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

TEST(GlobalSettingVisibility, SettingsThatAreNotPublicAreShownToSuperusersOnly) {
   ServedNordad nordad({"--enable-runtime-set-settings=true", "--allow-experimental", "--experimental-authorization-support=true"});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   ASSERT_EQ(answerOf(connection, {"CREATE ROLE u"}), "");
   struct Case {
      std::string statement;
      const char* superuser;
      const char* other;
   };
   const std::vector<Case> cases = {
      {"SHOW global.optimizer", "adaptive\n", "ERROR 42602"},
      {"SELECT current_setting('global.optimizer')", "adaptive\n", "ERROR 42602"},
      {"SHOW global.log_join_plan", "0\n", "0\n"},
      {"SELECT current_setting('global.log_join_plan')", "0\n", "0\n"},
      {"SHOW global.no_such_setting", "ERROR 42602", "ERROR 42602"},
   };
   for (const Case& c : cases) {
      EXPECT_EQ(answerOf(connection, {c.statement}), c.superuser) << c.statement;
      EXPECT_EQ(answerOf(connection, {"SET ROLE u", c.statement}), c.other) << c.statement;
   }
}

}
}
