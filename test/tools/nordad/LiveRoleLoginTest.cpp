// Log-ins on a server that requires passwords read the main database's roles as they are at that moment: a role
// created, given a new password, barred from or allowed to log in, or dropped is admitted or refused accordingly
// at once, without a restart; a login role without a password is never admitted.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace server::test {
namespace {

class LiveRoleLogin : public testing::Test {
   protected:
   void SetUp() override {
      // The database is shaped on a server without passwords, then served by one that requires them.
      {
         ServedNordad shaping(directory.path, authorization);
         ASSERT_TRUE(shaping.ready()) << shaping.failure();
         ASSERT_EQ(answerOf(shaping.connectionInfo(),
                      {"ALTER ROLE harness PASSWORD 'owner-pw'", "CREATE ROLE erin LOGIN PASSWORD 'erin-pw'", "CREATE ROLE frank LOGIN"}),
            "");
      }
      serve({"--no-password=false"});
   }

   // The database served anew with the options after the authorization switches.
   void serve(const std::vector<std::string>& options) {
      server.reset();
      std::vector<std::string> all = authorization;
      all.insert(all.end(), options.begin(), options.end());
      server.emplace(directory.path, all);
      ASSERT_TRUE(server->ready()) << server->failure();
   }

   // What a log-in as the user answers to SELECT current_user: the name, "refused" for the server's refusal, or
   // psql's error.
   std::string logIn(const std::string& user, const std::optional<std::string>& password) const {
      std::string connection = server->connectionInfo() + " user=" + user;
      if (password) connection += " password=" + *password;
      const std::string errors = errorLinesOf(connection, {"SELECT current_user"});
      if (errors.empty()) return answerOf(connection, {"SELECT current_user"});
      if (errors.find("unable to connect as '" + user + "'") != std::string::npos) return "refused";
      if (errors.find("no password supplied") != std::string::npos) return "no password supplied";
      return errors;
   }
   // The statements run by the owner.
   std::string asOwner(const std::vector<std::string>& statements) const {
      return answerOf(server->connectionInfo() + " password=owner-pw", statements);
   }

   const std::vector<std::string> authorization = {"--allow-experimental", "--experimental-authorization-support=true"};
   ScratchDirectory directory;
   std::optional<ServedNordad> server;
};

TEST_F(LiveRoleLogin, RoleChangesReachTheNextLogIn) {
   struct Step {
      std::vector<std::string> change;
      std::string user;
      std::optional<std::string> password;
      std::string answer;
   };
   const std::vector<Step> steps = {
      {{}, "harness", "wrong", "refused"},
      {{}, "erin", "erin-pw", "erin\n"},
      {{"CREATE ROLE carol LOGIN PASSWORD 'carol-1'"}, "carol", "carol-1", "carol\n"},
      {{"ALTER ROLE carol PASSWORD 'carol-2'"}, "carol", "carol-1", "refused"},
      {{}, "carol", "carol-2", "carol\n"},
      {{"ALTER ROLE carol NOLOGIN"}, "carol", "carol-2", "refused"},
      {{"ALTER ROLE carol LOGIN"}, "carol", "carol-2", "carol\n"},
      {{"DROP ROLE carol"}, "carol", "carol-2", "refused"},
      // Roles that existed when the server started change as well.
      {{"ALTER ROLE erin NOLOGIN"}, "erin", "erin-pw", "refused"},
      {{"ALTER ROLE erin LOGIN PASSWORD NULL"}, "erin", "erin-pw", "refused"},
      // A login role without a password is refused whatever the client offers, as a wrong password is.
      {{"CREATE ROLE dave LOGIN"}, "dave", "anything", "refused"},
      {{}, "dave", "", "no password supplied"},
      {{}, "dave", std::nullopt, "no password supplied"},
      {{}, "frank", "anything", "refused"},
      {{"ALTER ROLE dave PASSWORD 'dave-pw'"}, "dave", "dave-pw", "dave\n"},
   };
   for (const Step& step : steps) {
      if (!step.change.empty()) {
         ASSERT_EQ(asOwner(step.change), "") << step.change.front();
      }
      EXPECT_EQ(logIn(step.user, step.password), step.answer)
         << (step.change.empty() ? std::string() : step.change.front()) << " then " << step.user;
   }
}

// --no-password trusts every login role, as documented (its start-up warns of the risk); --no-init-password only
// leaves the owner without a password: a role that has one is still checked, a role without one is trusted.
TEST_F(LiveRoleLogin, ThePasswordOptionsWaiveWhatTheySay) {
   struct Case {
      std::vector<std::string> options;
      std::string user;
      std::optional<std::string> password;
      std::string answer;
   };
   const std::vector<Case> cases = {
      {{"--no-password"}, "erin", "wrong", "erin\n"},
      {{"--no-password"}, "harness", std::nullopt, "harness\n"},
      {{"--no-password"}, "frank", "anything", "frank\n"},
      {{"--no-password=false", "--no-init-password"}, "erin", "wrong", "refused"},
      {{"--no-password=false", "--no-init-password"}, "erin", "erin-pw", "erin\n"},
      {{"--no-password=false", "--no-init-password"}, "harness", "wrong", "refused"},
      {{"--no-password=false", "--no-init-password"}, "harness", "owner-pw", "harness\n"},
      {{"--no-password=false", "--no-init-password"}, "frank", std::nullopt, "frank\n"},
   };
   std::vector<std::string> served;
   for (const Case& c : cases) {
      if (c.options != served) {
         serve(c.options);
         served = c.options;
      }
      EXPECT_EQ(logIn(c.user, c.password), c.answer) << c.options.back() << ": " << c.user;
   }
}

}
}
