// Role passwords: verifier-shaped texts are kept as they are, everything else becomes the verifier
// of the method, and the record never holds a plain password afterwards.
#include "cts/infra/RoleInfo.hpp"

#include "infra/util/Scram.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

// The tests call RoleInfo::setPassword on fresh records and check the text left in the password
// field, without a catalog or session. The helper stored makes the call and returns that text. An
// MD5 result can be predicted in full by md5Of, but a SCRAM result contains a random salt, so
// isScramOf reads the salt from the text and recomputes the verifier with it.
constexpr auto scram = PasswordEncryption::ScramSha256;
constexpr auto md5 = PasswordEncryption::MD5;

// The flags are checked on every call, so they are also covered for an empty password and for
// ready verifiers.
std::string stored(const std::string& roleName, const std::string& text, PasswordEncryption method) {
   RoleInfo role;
   role.setPassword(roleName, text, method);
   EXPECT_TRUE(role.hasPassword);
   EXPECT_TRUE(role.encrypted);
   return role.password;
}

// The length and prefix are checked before parsing. The 133 characters are 19 of prefix, 24 for
// the Base64 of a 16-byte salt, and two keys of 44 with a separator before each.
bool isScramOf(const std::string& verifier, const std::string& password) {
   if (verifier.size() != 133 || !verifier.starts_with("SCRAM-SHA-256$4096:")) return false;
   auto parsed = ScramSha256Hash::parse(verifier);
   return parsed.salt.size() == 16 && computeScramSha256Hash(password, parsed.salt, 4096) == verifier;
}

std::string md5Of(const std::string& text) { return "md5" + md5Hex(asBytes(text)); }

TEST(RoleInfoTest, VerifierShapedTextsAreStoredUnchanged) {
   // Prefix and length alone decide the shape: this text has 5 + 128 = 133 characters but no valid
   // fields, and the next has 3 + 32 = 35 with letters that are not hex digits.
   std::string malformedScram = "SCRAM" + std::string(128, 'x');
   std::string md5Shaped = "md5" + std::string(32, 'Z');
   std::string realScram = stored("r", "pw", scram);
   for (const std::string& text : {malformedScram, md5Shaped, realScram})
      for (auto method : {md5, scram}) EXPECT_EQ(stored("r", text, method), text) << text;
}

TEST(RoleInfoTest, OtherTextsArePlainPasswords) {
   struct Case {
      std::string text;
      const char* why;
   };
   // These texts narrowly miss a verifier's shape by length or by the case of the prefix, or are
   // plainly ordinary. All must be hashed, even the empty one.
   for (const Case& c : {Case{"SCRAM-SHA-256$" + std::string(120, 'a'), "134 characters"},
           Case{"MD5" + std::string(32, '0'), "capital prefix"}, Case{"md5" + std::string(31, '0'), "34 characters"},
           Case{"scram" + std::string(128, 'x'), "small prefix"}, Case{"", "empty"}, Case{"secret", "ordinary"}}) {
      SCOPED_TRACE(c.why);
      EXPECT_TRUE(isScramOf(stored("alice", c.text, scram), c.text));
      EXPECT_EQ(stored("alice", c.text, md5), md5Of(c.text + "alice"));
   }
}

TEST(RoleInfoTest, Md5IsTheDigestOfPasswordAndRoleName) {
   // A literal digest pins the result independently of md5Of, which uses the same hash function as
   // its helper.
   EXPECT_EQ(stored("alice", "secret", md5), "md5dbdf9a3e8c9854d2cb85ea3c636d75f5");
   EXPECT_EQ(stored("alice", "secret", md5), stored("alice", "secret", md5));
   EXPECT_NE(stored("alice", "secret", md5), stored("bob", "secret", md5));
   // Every method but SCRAM-SHA-256 is md5.
   EXPECT_EQ(stored("alice", "secret", static_cast<PasswordEncryption>(7)), stored("alice", "secret", md5));
}

// The salt is drawn anew for each call and both keys are derived from it, so equal passwords give
// different verifiers.
TEST(RoleInfoTest, ScramVerifiersOfOnePasswordDifferInSaltAndKeys) {
   auto first = ScramSha256Hash::parse(stored("alice", "secret", scram));
   auto second = ScramSha256Hash::parse(stored("alice", "secret", scram));
   EXPECT_NE(first.salt, second.salt);
   EXPECT_NE(first.storedKey, second.storedKey);
   EXPECT_NE(first.serverKey, second.serverKey);
}

TEST(RoleInfoTest, TheRecordsOwnPasswordCanBeSet) {
   for (auto method : {md5, scram}) {
      RoleInfo role;
      role.password = "plain text";
      // The argument refers to the very field being overwritten, so the old text has to be read
      // completely before the new one is stored.
      role.setPassword("carol", role.password, method);
      std::string verifier = role.password;
      if (method == scram)
         EXPECT_TRUE(isScramOf(verifier, "plain text"));
      else
         EXPECT_EQ(verifier, md5Of("plain textcarol"));
      // The field now holds a verifier, so a second call must keep it and not hash it again.
      role.setPassword("carol", role.password, method);
      EXPECT_EQ(role.password, verifier);
   }
}

}
}
