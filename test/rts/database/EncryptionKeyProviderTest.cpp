// Tests of the encryption key providers: method names, plain keys, base64 keys and refused base64 data.
#include "rts/database/EncryptionKeyProvider.hpp"

#include "infra/util/RuntimeException.hpp"
#include "test/infra/util/SecureMemoryFixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

// Both parameterized suites below derive from this fixture, so they share its setup and keyOf.
class EncryptionKeyProviderTest : public SecureMemoryFixture {
   protected:
   // Makes a new provider for each call and copies the viewed bytes into a string before the
   // temporary key goes away at the end of the statement. The copy goes by length, so zero bytes
   // survive.
   static std::string keyOf(EncryptionKeyProvider::Kind kind, std::string_view data) {
      return std::string(EncryptionKeyProvider::create(kind)->getKey(data).view());
   }
};

TEST_F(EncryptionKeyProviderTest, OnlyTheExactMethodNamesAreKnown) {
   EXPECT_EQ(EncryptionKeyProvider::kindFromName("plain"), EncryptionKeyProvider::Kind::Plain);
   EXPECT_EQ(EncryptionKeyProvider::kindFromName("base64"), EncryptionKeyProvider::Kind::Base64);
   // The lookup neither folds case nor trims blanks, and an empty name does not fall back to a
   // kind.
   for (const char* name : {"Plain", "BASE64", "plain ", "", "hex"})
      EXPECT_FALSE(EncryptionKeyProvider::kindFromName(name)) << name;
}

TEST_F(EncryptionKeyProviderTest, PlainKeysAreTheDataBytes) {
   using namespace std::string_literals;
   EXPECT_EQ(keyOf(EncryptionKeyProvider::Kind::Plain, "s3cret:with colon"), "s3cret:with colon");
   // The s suffix keeps all three bytes; a bare literal would end at the zero byte and test only
   // "a".
   EXPECT_EQ(keyOf(EncryptionKeyProvider::Kind::Plain, "a\0b"s), "a\0b"s);
   EXPECT_EQ(keyOf(EncryptionKeyProvider::Kind::Plain, ""), "");
}

// The refused cases share this type but leave key empty, as nothing reads it there.
struct DecodeCase {
   const char* name;
   const char* data;
   const char* key;
};

// GoogleTest finds this by argument lookup and names the case in its output.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Base64KeyTest : public EncryptionKeyProviderTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(Base64KeyTest, DecodesToTheKey) {
   EXPECT_EQ(keyOf(EncryptionKeyProvider::Kind::Base64, GetParam().data), GetParam().key);
}

// QUI= holds 18 bits: 16 give "AB" and the last two are zero. QQ== holds 12: eight give "A", four
// zero bits are left.
INSTANTIATE_TEST_SUITE_P(Cases, Base64KeyTest,
   ::testing::Values(DecodeCase{"Empty", "", ""}, DecodeCase{"FourCharacters", "QUJD", "ABC"},
      DecodeCase{"OnePadding", "QUI=", "AB"}, DecodeCase{"TwoPaddings", "QQ==", "A"},
      DecodeCase{"SeveralGroups", "a2V5LWJ5dGVzIQ==", "key-bytes!"}),
   [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

class InvalidBase64KeyTest : public EncryptionKeyProviderTest, public ::testing::WithParamInterface<DecodeCase> {};

// Such data used to give a key of the full length with zero bytes from the bad character on.
TEST_P(InvalidBase64KeyTest, IsRefusedWithoutShowingTheData) {
   try {
      keyOf(EncryptionKeyProvider::Kind::Base64, GetParam().data);
      FAIL() << "no error";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(e.state, makeSqlstate("22023"));
      std::string message = e.message.original();
      // Searching backwards from position 0 can match only at the start, so this checks a prefix
      // and lets more detail follow.
      EXPECT_EQ(message.rfind("error parsing encryption key: the data of method 'base64' is not valid base64", 0), 0u)
         << message;
      // The data is key material and must not reach logs. The check needs non-empty data, since an
      // empty string is found in every message.
      EXPECT_EQ(message.find(GetParam().data), std::string::npos) << message;
   }
}

// QR== differs from QQ== only in its four leftover bits, 0001 instead of 0000; ignoring them would
// give two spellings of the key "A". QUJDQ leaves one character, six bits, too few for a byte.
INSTANTIATE_TEST_SUITE_P(Cases, InvalidBase64KeyTest,
   ::testing::Values(DecodeCase{"Blank", "QUJD QUJD", ""}, DecodeCase{"OutsideTheAlphabet", "QUJD*UJD", ""},
      DecodeCase{"NewLine", "QUJD\nQUJD", ""}, DecodeCase{"EndsInsideAGroup", "QUJDQ", ""},
      DecodeCase{"PaddingInTheMiddle", "QQ==QUJD", ""}, DecodeCase{"NonZeroLeftoverBits", "QR==", ""}),
   [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

}
}
