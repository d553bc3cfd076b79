// Tests of the start-up user table: the main database's login roles with their verifiers, and the initial user's password stored as password_encryption selects.
#include "tools/nordad/StartupUsers.hpp"

#include "cts/infra/Role.hpp"
#include "cts/infra/RoleInfo.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/net/ServerShutdownHandler.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/session/SessionSettings.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "rts/runtime/session/SessionSettings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace server {
namespace {

// NORDA_INITIAL_USER_PASSWORD set while it lives.
class InitialPasswordVariable {
   public:
   // The last argument makes setenv replace a value that is already there. The destructor removes
   // the variable instead of restoring an earlier value.
   explicit InitialPasswordVariable(const char* value) { setenv("NORDA_INITIAL_USER_PASSWORD", value, 1); }
   ~InitialPasswordVariable() { unsetenv("NORDA_INITIAL_USER_PASSWORD"); }
   // A copy's destructor would unset the variable while the original still counts on it.
   InitialPasswordVariable(const InitialPasswordVariable&) = delete;
   InitialPasswordVariable& operator=(const InitialPasswordVariable&) = delete;
};

// A main database's catalog whose owner role "owner" is shaped by each case.
class MainDatabaseUsers : public testing::Test {
   protected:
   // Looks the role up by name on each call and returns a reference into the catalog, so a change
   // made through it is what the next table build reads.
   norda::Role& owner() { return catalog.getRoles()[catalog.getRoleIds().get("owner")]; }
   // Lets RoleInfo turn the clear text into its stored form for this role and method, then copies
   // that form to the catalog's role. Both flags are set with it: a password not marked encrypted
   // counts as plain and ends the start-up.
   void setPassword(const std::string& text, norda::PasswordEncryption method) {
      norda::RoleInfo info;
      info.setPassword("owner", text, method);
      owner().password = info.password;
      owner().hasPassword = owner().encrypted = true;
   }
   // Whether building the table ends the start-up (the start-up error's exit code 1).
   bool endsTheStartUp(bool noPassword) {
      // Only ExitCode is caught, so any other exception leaves this function and fails the test.
      // The table itself is dropped, since only the refusal matters here.
      try {
         buildMainDatabaseUserTable(catalog, noPassword ? LoginPasswords::Waived : LoginPasswords::Required);
      } catch (const server::ExitCode& exit) {
         EXPECT_EQ(exit.code, 1);
         return true;
      }
      return false;
   }

   // Declared before the catalog, so it is in place while the catalog is built and is destroyed
   // after it.
   norda::test::LogCapture capture;
   norda::Schema catalog{norda::Schema::PersistedSchemaConstructTag{}, "owner"};
};

TEST_F(MainDatabaseUsers, LoginRolesCarryTheirStoredVerifiers) {
   // Without a password the role cannot log in where passwords are required.
   EXPECT_TRUE(buildMainDatabaseUserTable(catalog, LoginPasswords::Required).empty());
   // The same role that was left out above gets an entry once passwords are waived.
   auto trusted = buildMainDatabaseUserTable(catalog, LoginPasswords::Waived);
   ASSERT_EQ(trusted.size(), 1u);
   EXPECT_TRUE(trusted.at("owner").superuser);
   EXPECT_TRUE(std::holds_alternative<Authenticator::Trusted>(trusted.at("owner").authentication));

   setPassword("pw-secret", norda::PasswordEncryption::ScramSha256);
   auto scram = buildMainDatabaseUserTable(catalog, LoginPasswords::Required);
   // The pointer refers into the table, which therefore has to stay a named variable while the
   // verifier is checked.
   const auto* verifier = std::get_if<Authenticator::ScramSHA256>(&scram.at("owner").authentication);
   ASSERT_NE(verifier, nullptr);
   EXPECT_EQ(verifier->toString(), owner().password);

   // Replaces the SCRAM verifier of the same password. The rule passed to the build stays
   // Required, so the stored form alone decides which authenticator the entry holds.
   setPassword("pw-secret", norda::PasswordEncryption::MD5);
   auto md5 = buildMainDatabaseUserTable(catalog, LoginPasswords::Required);
   const auto* digest = std::get_if<Authenticator::MD5>(&md5.at("owner").authentication);
   ASSERT_NE(digest, nullptr);
   // The digest is held without the "md5" prefix that the stored password carries.
   EXPECT_EQ("md5" + digest->hash, owner().password);

   // The options waive every stored password.
   EXPECT_TRUE(std::holds_alternative<Authenticator::Trusted>(buildMainDatabaseUserTable(catalog, LoginPasswords::Waived).at("owner").authentication));

   // The role still has its valid MD5 password here, so the missing login right alone keeps it out
   // of the table.
   owner().login = false;
   EXPECT_TRUE(buildMainDatabaseUserTable(catalog, LoginPasswords::Required).empty());
}

TEST_F(MainDatabaseUsers, EachOptionWaivesOnlyThePasswordsItNames) {
   struct Case {
      bool noPassword;
      bool noInitPassword;
      LoginPasswords rule;
   };
   // The four cases cover every combination of the two flags. With both set, noPassword wins:
   // {true, true} gives Waived, not WaivedWhereUnset.
   for (const Case& c : {Case{false, false, LoginPasswords::Required}, Case{false, true, LoginPasswords::WaivedWhereUnset},
           Case{true, false, LoginPasswords::Waived}, Case{true, true, LoginPasswords::Waived}}) {
      EXPECT_EQ(loginPasswordsOf(c.noPassword, c.noInitPassword), c.rule) << c.noPassword << c.noInitPassword;
   }
   // Without a password the owner is trusted; once it has one, the verifier is what it must show.
   EXPECT_TRUE(std::holds_alternative<Authenticator::Trusted>(
      buildMainDatabaseUserTable(catalog, LoginPasswords::WaivedWhereUnset).at("owner").authentication));
   // The rule stays WaivedWhereUnset, so the change from Trusted to SCRAM comes from the stored
   // password alone.
   setPassword("pw-secret", norda::PasswordEncryption::ScramSha256);
   EXPECT_TRUE(std::holds_alternative<Authenticator::ScramSHA256>(
      buildMainDatabaseUserTable(catalog, LoginPasswords::WaivedWhereUnset).at("owner").authentication));
}

TEST_F(MainDatabaseUsers, PlainOrUnknownPasswordsEndTheStartUp) {
   struct Case {
      const char* name;
      std::string password;
      bool encrypted;
   };
   // A genuine verifier to start from: the longer one below keeps everything from its first colon
   // on and differs only in the part before it.
   std::string scram = [] {
      norda::RoleInfo info;
      info.setPassword("owner", "pw", norda::PasswordEncryption::ScramSha256);
      return info.password;
   }();
   // Ten thousand iterations make the verifier one character longer than the stored shape.
   std::string longer = "SCRAM-SHA-256$10000" + scram.substr(scram.find(':'));
   // Each case is refused for a different reason: the first is not marked encrypted, the second is
   // marked so but has no known form, and the third is a SCRAM verifier of the wrong length.
   for (const Case& c : {Case{"plain", "pw-secret", false}, Case{"unknown", "sha1:0123", true},
           Case{"five-digit-iterations", longer, true}}) {
      SCOPED_TRACE(c.name);
      owner().hasPassword = true;
      owner().encrypted = c.encrypted;
      owner().password = c.password;
      EXPECT_TRUE(endsTheStartUp(false));
      // Without passwords nothing is refused.
      EXPECT_FALSE(endsTheStartUp(true));
   }
   // The owner still holds the refused five-digit verifier from the last case. A role that cannot
   // log in does not have its password judged, so the start-up goes on.
   owner().login = false;
   EXPECT_FALSE(endsTheStartUp(false));
}

TEST(StartupUsers, InitialPasswordIsStoredAsScramByDefault) {
   InitialPasswordVariable password("pw-secret");
   auto table = buildInitialUserTable("owner", false);
   ASSERT_EQ(table.size(), 1u);
   const auto& user = table.at("owner");
   EXPECT_TRUE(user.superuser);
   const auto* scram = std::get_if<Authenticator::ScramSHA256>(&user.authentication);
   ASSERT_NE(scram, nullptr);
   EXPECT_EQ(scram->iterations, norda::scramIterations);
   EXPECT_EQ(scram->salt.size(), 16u);
}

TEST(StartupUsers, Md5WhenPasswordEncryptionAsksForIt) {
   // Has to be in place before the table is built, as the method is chosen while the password is
   // being stored.
   norda::test::ScopedSetting<norda::PasswordEncryption> method(norda::passwordEncryption, norda::PasswordEncryption::MD5);
   InitialPasswordVariable password("pw-secret");
   auto table = buildInitialUserTable("owner", false);
   const auto* md5 = std::get_if<Authenticator::MD5>(&table.at("owner").authentication);
   ASSERT_NE(md5, nullptr);
   // An MD5 digest depends only on the password and the role name, so a second computation must
   // give the same text. A salted SCRAM verifier could not be compared this way.
   norda::RoleInfo expected;
   expected.setPassword("owner", "pw-secret", norda::PasswordEncryption::MD5);
   EXPECT_EQ("md5" + md5->hash, expected.password);
}

TEST(StartupUsers, NoPasswordTrustsWithoutReadingThePassword) {
   InitialPasswordVariable password("");
   // The second argument waives the password, so the entry is Trusted although the variable is
   // set.
   auto table = buildInitialUserTable("owner", true);
   EXPECT_TRUE(std::holds_alternative<Authenticator::Trusted>(table.at("owner").authentication));
}

}
}
