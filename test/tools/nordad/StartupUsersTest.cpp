// Tests of the start-up user table: the initial user's password is stored as password_encryption selects.
#include "tools/nordad/StartupUsers.hpp"

#include "cts/infra/RoleInfo.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/SessionSettings.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "rts/runtime/SessionSettings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace server {
namespace {

// NORDA_INITIAL_USER_PASSWORD set while it lives.
class InitialPasswordVariable {
   public:
   explicit InitialPasswordVariable(const char* value) { setenv("NORDA_INITIAL_USER_PASSWORD", value, 1); }
   ~InitialPasswordVariable() { unsetenv("NORDA_INITIAL_USER_PASSWORD"); }
   InitialPasswordVariable(const InitialPasswordVariable&) = delete;
   InitialPasswordVariable& operator=(const InitialPasswordVariable&) = delete;
};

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
   norda::test::ScopedSetting<norda::PasswordEncryption> method(norda::passwordEncryption, norda::PasswordEncryption::MD5);
   InitialPasswordVariable password("pw-secret");
   auto table = buildInitialUserTable("owner", false);
   const auto* md5 = std::get_if<Authenticator::MD5>(&table.at("owner").authentication);
   ASSERT_NE(md5, nullptr);
   norda::RoleInfo expected;
   expected.setPassword("owner", "pw-secret", norda::PasswordEncryption::MD5);
   EXPECT_EQ("md5" + md5->hash, expected.password);
}

TEST(StartupUsers, NoPasswordTrustsWithoutReadingThePassword) {
   InitialPasswordVariable password("");
   auto table = buildInitialUserTable("owner", true);
   EXPECT_TRUE(std::holds_alternative<Authenticator::Trusted>(table.at("owner").authentication));
}

}
}
