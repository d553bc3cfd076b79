// Tests of the password_encryption setting and of the role-name map.
#include "tools/nordad/RolePassword.hpp"

#include "infra/util/Setting.hpp"
#include "tools/nordad/SpinLockedNameMap.hpp"

#include <gtest/gtest.h>

#include <any>
#include <string>

namespace norda {
namespace {

TEST(RolePassword, NewPasswordsAreScramByDefault) {
   EXPECT_EQ(passwordEncryption.get(), PasswordEncryption::ScramSha256);
   EXPECT_EQ(passwordEncryption.toString(), "scram-sha-256");
}

// RESET goes back to the default, never to the weaker method.
TEST(RolePassword, ResetReturnsToScram) {
   passwordEncryption.setAnyValue(std::any(PasswordEncryption::MD5));
   passwordEncryption.resetToDefault();
   EXPECT_EQ(passwordEncryption.get(), PasswordEncryption::ScramSha256);
}

TEST(SpinLockedNameMap, FindsExactNamesOnly) {
   SpinLockedNameMap map;
   map.set("Alice", 7);
   EXPECT_EQ(map.get("Alice", ~0u), 7u);
   EXPECT_EQ(map.get("alice", ~0u), ~0u);
   EXPECT_EQ(map.get("Alice ", 3), 3u);
}

}
}
