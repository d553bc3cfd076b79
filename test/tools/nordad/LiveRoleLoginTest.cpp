// Log-ins on a server that requires passwords read the main database's roles as they are at that moment: a role
// created, given a new password, barred from or allowed to log in, or dropped is admitted or refused accordingly
// at once, without a restart; a login role without a password is never admitted.
#include "test/tools/nordad/PostgresCluster.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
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

// A PostgreSQL cluster whose TCP log-ins check passwords (the superuser's excepted), for comparing how passwords
// admit; failure() says why it could not be set up.
class PasswordCheckingPostgres {
   public:
   PasswordCheckingPostgres() {
      if (!cluster.ready()) {
         failureText = cluster.failure();
         return;
      }
      std::string hbaFile = answerOf(cluster.connectionInfo(), {"SHOW hba_file"});
      if (!hbaFile.empty() && hbaFile.back() == '\n') hbaFile.pop_back();
      failureText = answerOf(cluster.connectionInfo(),
         {"CREATE ROLE probe LOGIN PASSWORD 'probe-pw'",
            "COPY (VALUES ('local all all trust'), ('host all postgres 127.0.0.1/32 trust'), "
            "('host all all 127.0.0.1/32 scram-sha-256')) TO '" + hbaFile + "'",
            "SELECT pg_reload_conf()"});
      if (failureText != "t\n") return;
      failureText.clear();
      // The reload is asynchronous: it has taken effect once a wrong password is refused.
      for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);;) {
         if (!errorLinesOf(connectionInfo("probe", "wrong"), {"SELECT 1"}).empty()) return;
         if (std::chrono::steady_clock::now() > deadline) {
            failureText = "PostgreSQL did not take the password rules";
            return;
         }
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
   }
   const std::string& failure() const { return failureText; }
   std::string connectionInfo(const std::string& user, const std::string& password) const {
      return "host=127.0.0.1 port=" + std::to_string(cluster.port()) + " dbname=postgres user=" + user + " password=" + password;
   }
   // Statements of the superuser.
   std::string asOwner(const std::vector<std::string>& statements) const { return answerOf(cluster.connectionInfo(), statements); }

   private:
   PostgresCluster cluster;
   std::string failureText;
};

// VALID UNTIL ends what a password admits, as on PostgreSQL: a time past refuses the log-in like a wrong password,
// one to come admits it, a change reaches the next log-in, and pg_roles shows the time as a point in time (a time
// without a zone is one of the session's).
TEST_F(LiveRoleLogin, APasswordAdmitsUntilItsValidUntilTime) {
   PasswordCheckingPostgres postgres;
   ASSERT_EQ(postgres.failure(), "");
   struct Step {
      std::vector<std::string> change;
      std::string user;
      std::string answer;
   };
   const std::vector<Step> steps = {
      {{"CREATE ROLE gone LOGIN PASSWORD 'pw' VALID UNTIL '2001-02-03 04:05:06+00'"}, "gone", "refused"},
      {{"CREATE ROLE kept LOGIN PASSWORD 'pw' VALID UNTIL '2200-01-01 12:00:00+05'"}, "kept", "kept\n"},
      {{"CREATE ROLE forever LOGIN PASSWORD 'pw' VALID UNTIL 'infinity'"}, "forever", "forever\n"},
      {{"ALTER ROLE kept VALID UNTIL '2002-06-30 23:00:00-02'"}, "kept", "refused"},
      {{"SET TimeZone = 'Europe/Berlin'", "ALTER ROLE kept VALID UNTIL '2199-01-15 10:00:00'"}, "kept", "kept\n"},
      // A new password does not lift the time.
      {{"ALTER ROLE gone PASSWORD 'pw'"}, "gone", "refused"},
      {{"ALTER ROLE gone VALID UNTIL '2300-01-01'"}, "gone", "gone\n"},
   };
   auto outcome = [](const std::string& connection, const std::string& refusal) {
      const std::string errors = errorLinesOf(connection, {"SELECT current_user"});
      if (errors.empty()) return answerOf(connection, {"SELECT current_user"});
      return errors.find(refusal) != std::string::npos ? std::string("refused") : errors;
   };
   for (const Step& step : steps) {
      SCOPED_TRACE(step.change.back());
      ASSERT_EQ(postgres.asOwner(step.change), "");
      ASSERT_EQ(asOwner(step.change), "");
      EXPECT_EQ(outcome(postgres.connectionInfo(step.user, "pw"), "password authentication failed for user \"" + step.user + "\""),
         step.answer);
      EXPECT_EQ(outcome(server->connectionInfo() + " user=" + step.user + " password=pw", "unable to connect as '" + step.user + "'"),
         step.answer);
   }
   // The times as PostgreSQL shows them; the engine's timestamps have no infinity.
   const std::vector<std::string> shown = {"SET TimeZone = 'UTC'",
      "SELECT r.rolname, r.rolvaliduntil, u.valuntil FROM pg_roles r JOIN pg_user u ON u.usename = r.rolname "
      "WHERE r.rolname IN ('gone', 'kept') ORDER BY 1"};
   EXPECT_EQ(asOwner(shown), postgres.asOwner(shown));
   EXPECT_EQ(asOwner(shown), "gone|2300-01-01 00:00:00+00|2300-01-01 00:00:00+00\nkept|2199-01-15 09:00:00+00|2199-01-15 09:00:00+00\n");
   // A text that is no point in time is a data exception on both (of the state the engine's timestamp casts give),
   // and the time stays.
   const std::vector<std::string> malformed = {"ALTER ROLE kept VALID UNTIL 'soon'"};
   EXPECT_EQ(postgres.asOwner(malformed), "ERROR 22007");
   EXPECT_EQ(asOwner(malformed).substr(0, 8), "ERROR 22");
   EXPECT_EQ(asOwner(shown), postgres.asOwner(shown));
   // The time binds the password alone: a server that waives passwords admits the role, one that checks the
   // passwords roles have refuses it.
   ASSERT_EQ(asOwner({"ALTER ROLE kept VALID UNTIL '2001-01-01 00:00:00+00'"}), "");
   serve({"--no-password"});
   EXPECT_EQ(logIn("kept", "pw"), "kept\n");
   serve({"--no-password=false", "--no-init-password"});
   EXPECT_EQ(logIn("kept", "pw"), "refused");
   EXPECT_EQ(logIn("gone", "pw"), "gone\n");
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
