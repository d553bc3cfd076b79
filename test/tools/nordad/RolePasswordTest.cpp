// Tests of the stored password forms and of the role-name map.
#include "tools/nordad/RolePassword.hpp"

#include "infra/util/Scram.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/SessionSettings.hpp"
#include "tools/nordad/SpinLockedNameMap.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

TEST(RolePassword, Md5IsTheDigestOfPasswordAndRoleName) {
   EXPECT_EQ(makeStoredPassword("secret", "alice", PasswordEncryption::MD5), "md54a0a68b43b6cd5cf266fa02f196e2371");
}

TEST(RolePassword, ScramVerifierMatchesThePassword) {
   std::string stored = makeStoredPassword("secret", "alice", PasswordEncryption::ScramSha256);
   ASSERT_EQ(stored.size(), 133u);
   ASSERT_TRUE(stored.starts_with("SCRAM-SHA-256$4096:"));
   auto parsed = ScramSha256Hash::parse(stored);
   EXPECT_EQ(parsed.salt.size(), 16u);
   EXPECT_EQ(computeScramSha256Hash("secret", parsed.salt, 4096), stored);
   EXPECT_NE(makeStoredPassword("secret", "alice", PasswordEncryption::ScramSha256), stored);
}

TEST(RolePassword, VerifiersAreStoredUnchanged) {
   std::string scram = makeStoredPassword("x", "r", PasswordEncryption::ScramSha256);
   std::string md5 = "md5" + std::string(32, 'a');
   for (auto method : {PasswordEncryption::MD5, PasswordEncryption::ScramSha256}) {
      EXPECT_EQ(makeStoredPassword(scram, "r", method), scram);
      EXPECT_EQ(makeStoredPassword(md5, "r", method), md5);
   }
}

TEST(RolePassword, NewPasswordsAreScramByDefault) {
   EXPECT_EQ(passwordEncryption.get(), PasswordEncryption::ScramSha256);
   EXPECT_EQ(passwordEncryption.toString(), "scram-sha-256");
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
