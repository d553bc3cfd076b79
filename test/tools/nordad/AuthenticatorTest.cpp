// Tests of the configuration-based authenticator: the authorized_users table, its errors and lookups.
#include "tools/nordad/ConfigBasedAuthenticator.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/Scram.hpp"
#include "infra/util/StructuredSetting.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using server::Authenticator;
using server::authorizedUsers;
using server::ConfigBasedAuthenticator;

// The value is only parsed and handed back as a result, either a table in `value` or a text in
// `message`. DefaultTableRejectsEveryone expects no configured users, so a helper here that also
// installed the table could make that test fail when both run in one process.
norda::SettingInterpretationResult<ConfigBasedAuthenticator::UserTable> interpret(const std::string& text) {
   return authorizedUsers.interpret(norda::SettingValue(text, norda::SettingProvenance::Cli, ""));
}

// An accepted value gives the empty string, so a case that expects a message also fails when the
// bad JSON is let through.
std::string errorOf(const std::string& text) {
   auto result = interpret(text);
   return result.isSuccess() ? std::string() : std::string(result.message->original());
}

// Computed once and shared, so the tests can compare a parsed entry's toString() with exactly the
// text that went in.
const std::string scramText = norda::computeScramSha256Hash("secret", {}, 4096);

// Both arguments are pasted in unescaped: a quote or backslash in the name would break the JSON,
// and the authentication must already be a JSON object.
std::string user(const std::string& name, const std::string& authentication) {
   return R"({"name":")" + name + R"(","superuser":false,"authentication":)" + authentication + "}";
}

TEST(AuthorizedUsers, ReadsEveryMethod) {
   auto result = interpret("[" + user("t", R"({"method":"trusted"})") + "," + user("r", R"({"method":"reject"})") + "," +
      user("m", R"({"method":"md5","hash":"0123456789abcdef0123456789abcdef"})") + "," +
      user("s", R"({"method":"scram_sha256","encrypted_password":")" + scramText + R"("})") + "," +
      user("p", R"({"method":"peer_credentials","peer_user":"os-user"})") + "]");
   ASSERT_TRUE(result.isSuccess()) << result.message->original();
   const auto& table = result.value;
   ASSERT_EQ(table.size(), 5u);
   // The indexes pin the order of the variant's alternatives: trusted is 0, reject 1 and, in the
   // lookup test below, MD5 2. Reordering them breaks these checks.
   EXPECT_EQ(table.at("t").authentication.index(), 0u);
   EXPECT_EQ(table.at("r").authentication.index(), 1u);
   // std::get throws if the entry holds another alternative, so these lines check the kind of
   // method as well as its content.
   EXPECT_EQ(std::get<Authenticator::MD5>(table.at("m").authentication).hash, "0123456789abcdef0123456789abcdef");
   EXPECT_EQ(std::get<Authenticator::ScramSHA256>(table.at("s").authentication).toString(), scramText);
   EXPECT_EQ(std::get<Authenticator::PeerCredentials>(table.at("p").authentication).peer_user, "os-user");
}

TEST(AuthorizedUsers, WrittenOutReadsBackTheSameTable) {
   auto first = interpret("[" + user("m", R"({"method":"md5","hash":"0123456789abcdef0123456789abcdef"})") + "," +
      user("s", R"({"method":"scram_sha256","encrypted_password":")" + scramText + R"("})") + "," +
      user("p", R"({"method":"peer_credentials","peer_user":"u"})") + "," + user("t", R"({"method":"trusted"})") + "]");
   ASSERT_TRUE(first.isSuccess());
   // std::any takes a copy of the table, which leaves first.value intact for the comparison below.
   auto second = interpret(authorizedUsers.anyToString(std::any(first.value)));
   ASSERT_TRUE(second.isSuccess()) << second.message->original();
   // Equal sizes, together with at() throwing for a missing name, prove that both tables hold the
   // same names.
   ASSERT_EQ(second.value.size(), first.value.size());
   for (const auto& [name, data] : first.value) {
      const auto& other = second.value.at(name);
      EXPECT_EQ(other.superuser, data.superuser);
      ASSERT_EQ(other.authentication.index(), data.authentication.index()) << name;
   }
   EXPECT_EQ(std::get<Authenticator::ScramSHA256>(second.value.at("s").authentication).toString(), scramText);
}

// The name becomes the suffix of the test's name, so it must be unique among the cases and use
// only letters, digits and underscores.
struct ErrorCase {
   const char* name;
   std::string json;
   std::string message;
};

class AuthorizedUsersErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(AuthorizedUsersErrors, RefusesTheWholeValue) {
   EXPECT_EQ(errorOf(GetParam().json), GetParam().message);
}

// MissingSuperuser is written by hand because user() always adds that key. UpperCaseMethod also
// carries a bad hash, yet the message expected is the one about the method. Duplicate gives one
// name two different methods, so neither entry may silently win.
INSTANTIATE_TEST_SUITE_P(Cases, AuthorizedUsersErrors,
   testing::Values(
      ErrorCase{"MissingSuperuser", R"([{"name":"a","authentication":{"method":"trusted"}}])",
         "The required key 'superuser' is missing"},
      ErrorCase{"MissingMethod", "[" + user("a", "{}") + "]", "entry method missing"},
      ErrorCase{"UpperCaseMethod", "[" + user("a", R"({"method":"MD5","hash":"x"})") + "]",
         "The discriminator value 'MD5' is invalid"},
      ErrorCase{"UpperCaseMd5", "[" + user("a", R"({"method":"md5","hash":"0123456789ABCDEF0123456789ABCDEF"})") + "]",
         "Invalid MD5 hash"},
      ErrorCase{"PrefixedMd5", "[" + user("a", R"({"method":"md5","hash":"md50123456789abcdef0123456789abcdef"})") + "]",
         "Invalid MD5 hash"},
      ErrorCase{"ShortScram",
         "[" + user("a", R"({"method":"scram_sha256","encrypted_password":")" + scramText.substr(1) + R"("})") + "]",
         "Invalid SCRAM-SHA256 hash"},
      ErrorCase{"Duplicate", "[" + user("a", R"({"method":"trusted"})") + "," + user("a", R"({"method":"reject"})") + "]",
         "duplicate entry"}),
   [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(ConfigBasedAuthenticator, LooksUpExactNamesAndRejectsTheRest) {
   ConfigBasedAuthenticator authenticator;
   ConfigBasedAuthenticator::UserTable table;
   table.emplace("Admin", ConfigBasedAuthenticator::UserData{true, Authenticator::MD5{"0123456789abcdef0123456789abcdef"}});
   authenticator.setUsers(std::move(table));
   EXPECT_EQ(authenticator.getAuthenticationInfo("Admin").index(), 2u);
   // Names are compared with their case, and an unknown name yields Reject as an ordinary value,
   // not an exception.
   EXPECT_TRUE(std::holds_alternative<Authenticator::Reject>(authenticator.getAuthenticationInfo("admin")));
   auto info = authenticator.getUserInfo("Admin");
   EXPECT_EQ(info.name, "Admin");
   // The table entry is built from just a superuser flag and a method; the role number expected
   // with it is 0.
   EXPECT_EQ(info.roleNumber, 0u);
   EXPECT_TRUE(info.superuser);
}

TEST(ConfigBasedAuthenticator, DefaultTableRejectsEveryone) {
   // This static check takes no authenticator, so the test holds only while nothing in the process
   // has configured users.
   EXPECT_FALSE(ConfigBasedAuthenticator::hasConfiguredUsers());
   ConfigBasedAuthenticator authenticator;
   EXPECT_TRUE(std::holds_alternative<Authenticator::Reject>(authenticator.getAuthenticationInfo("anyone")));
}

}
