// Tests of the JSON members of stored user credentials: accepted and refused hashes, round trips.
#include "infra/net/UserCredentials.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/Scram.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using norda::JSONNode;
using norda::json::IO;

// Runs the mapping over one parsed user object, strictly, as the authorised-users setting does.
template <typename Record>
Record readUser(const std::string& json, void (*map)(IO&, Record&)) {
   // The tree is owned here and `io` works through the address of `cursor`, so both must outlive
   // it; the record is returned by value and keeps nothing of this scope.
   auto root = norda::JSONReader::parse(json);
   JSONNode* cursor = root.get();
   IO io(&cursor, nullptr, false);
   io.expectObject();
   io.enterObject();
   std::string method;
   // The mappings handle just their own members, so the method key is read here first. Its value
   // is dropped: the caller's choice of `map` decides how the rest is read.
   io.field("method", method);
   Record record{};
   map(io, record);
   io.leaveObject();
   return record;
}

// Counterpart of readUser: the method comes first, then whatever `map` adds, in compact style so
// that tests can compare the text byte for byte. The record is taken by non-const reference
// because the same mapping function serves both directions.
template <typename Record>
std::string writeUser(const char* method, Record& record, void (*map)(IO&, Record&)) {
   norda::LeanStringStream<256> out;
   norda::JSONDocWriter writer(out, norda::JSONWriter::AllowOverride::No, norda::JSONWriter::Style::Compact);
   IO io(writer, nullptr, 0);
   auto state = writer.beginObject(norda::JSONWriter::Style::Compact);
   // `field` is given a modifiable string, as on the reading side, so the literal needs a local
   // copy.
   std::string name = method;
   io.field("method", name);
   map(io, record);
   // Must run before the text is taken from `out`, or the closing brace would be missing.
   writer.endObject(state);
   return std::string(out.str());
}

// The message of the JSON error that reading the text raises; empty when it reads.
template <typename Record>
std::string readError(const std::string& json, void (*map)(IO&, Record&)) {
   try {
      readUser(json, map);
   } catch (const norda::JSONException& e) {
      // Other exception types are not caught here and would surface in the calling test.
      return e.what();
   }
   // No refused case expects an empty message, so an input that is wrongly accepted shows up as a
   // mismatch.
   return "";
}

// A verifier with a four-digit count and a 16-byte salt, as the server writes them.
std::string verifierText(int32_t iterations) {
   // A fixed salt makes the text depend on the count alone, so repeated calls give the same
   // verifier.
   std::vector<unsigned char> salt(16, 0x5A);
   return norda::computeScramSha256Hash("secret", salt, iterations);
}

const std::string md5Digest = "0123456789abcdef0123456789abcdef";

// One refused input with the complete message it must raise. `json` is a std::string because some
// cases splice in a verifier computed at run time.
struct RefusedCase {
   const char* name;
   std::string json;
   const char* message;
   // Selects the mapping that reads `json`; the two fill different record types, so a flag stands
   // in for a function pointer.
   bool scram;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusedCase.
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }


class RefusedCredentials : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedCredentials, ThrowTheJsonError) {
   const RefusedCase& c = GetParam();
   std::string message = c.scram ? readError(c.json, server::mapScramCredentials) : readError(c.json, server::mapMd5Credentials);
   EXPECT_EQ(message, c.message);
}

// Turns the leading "SCRAM" into "scram" and leaves the length and the rest alone, so the case of
// the prefix is the sole reason for refusal.
std::string lowerPrefix() {
   std::string text = verifierText(4096);
   // The cast to unsigned char matters because std::tolower is undefined for negative values other
   // than EOF.
   for (size_t i = 0; i < 5; ++i) text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
   return text;
}

// The raw literals stop just after the opening quote of the value, hence the "\"}" appended behind
// each verifier. A count of 10000 makes the verifier 134 characters long instead of 133. The two
// missing-key cases each use the other method's key.
INSTANTIATE_TEST_SUITE_P(UserCredentials, RefusedCredentials,
   testing::Values(
      RefusedCase{"Md5UpperCase", R"({"method":"md5","hash":"0123456789ABCDEF0123456789ABCDEF"})", "Invalid MD5 hash", false},
      RefusedCase{"Md5WithPrefix", R"({"method":"md5","hash":"md50123456789abcdef0123456789abcdef"})", "Invalid MD5 hash", false},
      RefusedCase{"Md5TooShort", R"({"method":"md5","hash":"0123456789abcdef"})", "Invalid MD5 hash", false},
      RefusedCase{"Md5MissingKey", R"({"method":"md5","encrypted_password":"x"})", "The required key 'hash' is missing", false},
      RefusedCase{"ScramFiveDigitCount", R"({"method":"scram_sha256","encrypted_password":")" + verifierText(10000) + "\"}",
         "Invalid SCRAM-SHA256 hash", true},
      RefusedCase{"ScramLowerCasePrefix", R"({"method":"scram_sha256","encrypted_password":")" + lowerPrefix() + "\"}",
         "Invalid SCRAM-SHA256 hash", true},
      RefusedCase{"ScramUnderHash", R"({"method":"scram_sha256","hash":")" + verifierText(4096) + "\"}",
         "The required key 'encrypted_password' is missing", true}),
   [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(UserCredentials, Md5HashReadsAndRoundTrips) {
   auto read = readUser(R"({"method":"md5","hash":")" + md5Digest + "\"}", server::mapMd5Credentials);
   EXPECT_EQ(read.hash, md5Digest);
   std::string written = writeUser("md5", read, server::mapMd5Credentials);
   // Comparing the whole text also pins the key order and the absence of blanks.
   EXPECT_EQ(written, R"({"method":"md5","hash":")" + md5Digest + "\"}");
   EXPECT_EQ(readUser(written, server::mapMd5Credentials).hash, md5Digest);
}

TEST(UserCredentials, ScramVerifierReadsAndRoundTrips) {
   std::string text = verifierText(4096);
   // 14 characters of "SCRAM-SHA-256$", 4 digits, a colon, 24 for the base64 salt, "$", 44 for the
   // stored key, a colon and 44 for the server key make 133.
   ASSERT_EQ(text.size(), 133u);
   auto read = readUser(R"({"method":"scram_sha256","encrypted_password":")" + text + "\"}", server::mapScramCredentials);
   // Parsing the same text without JSON supplies the expected parts.
   auto expected = norda::ScramSha256Hash::parse(text);
   EXPECT_EQ(read.iterations, 4096);
   EXPECT_EQ(read.salt, expected.salt);
   EXPECT_EQ(read.storedKey, expected.storedKey);
   EXPECT_EQ(read.serverKey, expected.serverKey);
   std::string written = writeUser("scram_sha256", read, server::mapScramCredentials);
   EXPECT_EQ(written, R"({"method":"scram_sha256","encrypted_password":")" + text + "\"}");
   EXPECT_EQ(readUser(written, server::mapScramCredentials).storedKey, expected.storedKey);
}

TEST(UserCredentials, ScramCountErrorsOfTheParserPassThrough) {
   // Right length and prefix, but no digits where the count belongs.
   std::string text = verifierText(4096);
   // Offset 14 is just behind "SCRAM-SHA-256$", so "4096" becomes "abcd" and the length stays 133.
   text.replace(14, 4, "abcd");
   // Calls readUser directly, since readError is meant for JSON errors and this one comes from the
   // verifier parser.
   EXPECT_THROW(readUser(R"({"method":"scram_sha256","encrypted_password":")" + text + "\"}", server::mapScramCredentials),
      std::invalid_argument);
}

TEST(UserCredentials, PeerUserMayBeEmptyAndRoundTrips) {
   // The last name holds two backslashes after C++ unescaping, which JSON reads as one; the writer
   // has to escape it again for the texts to match.
   for (const std::string user : {"", "alice", "DOMAIN\\\\bob"}) {
      auto read = readUser(R"({"method":"peer_credentials","peer_user":")" + user + "\"}", server::mapPeerCredentials);
      std::string written = writeUser("peer_credentials", read, server::mapPeerCredentials);
      EXPECT_EQ(written, R"({"method":"peer_credentials","peer_user":")" + user + "\"}");
   }
   // The loop compares texts; this looks at the decoded member itself.
   EXPECT_EQ(readUser(R"({"method":"peer_credentials","peer_user":""})", server::mapPeerCredentials).peer_user, "");
}

}
