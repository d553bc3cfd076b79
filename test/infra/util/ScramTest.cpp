// Tests of SCRAM-SHA-256: the RFC 7677 exchange, verifier text, message parsers, digests and random bytes.
#include "infra/util/Scram.hpp"

#include "infra/util/Base64.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace norda;
using Bytes = std::vector<unsigned char>;

namespace {

Bytes fromBase64(std::string_view text) {
   Bytes out(base64DecodedLength(text, true));
   // EXPECT is needed here, since the ASSERT macros return without a value and do not compile in a
   // function that returns one. A bad literal is reported with its text and the test goes on.
   EXPECT_EQ(base64Decode(text, out.data(), true).error, Base64Error::None) << text;
   return out;
}

std::string hex(std::span<const unsigned char> bytes) {
   static const char digits[] = "0123456789abcdef";
   std::string out;
   for (unsigned char b : bytes) {
      out += digits[b >> 4];
      out += digits[b & 15];
   }
   return out;
}

// The example exchange of RFC 7677, section 3.
TEST(Scram, ReproducesTheRfc7677Exchange) {
   // The leading "n,," is no part of the bare message, which begins at "n=user" and is what enters
   // the authentication message below.
   const std::string clientFirst = "n,,n=user,r=rOprNGfwEbeRWgbNEkqO";
   const std::string serverFirst =
      "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
   const std::string clientFinal = "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                                   "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=";

   ScramClientFirstMessage first;
   ASSERT_EQ(parseScramClientFirstMessage(clientFirst.data(), clientFirst.size(), first), 0);
   EXPECT_EQ(first.userName, "user");
   EXPECT_EQ(first.clientNonce, "rOprNGfwEbeRWgbNEkqO");

   Bytes salt = fromBase64("W22ZaJ0SNY7soEsUEjb6gQ==");
   std::string verifier = computeScramSha256Hash("pencil", salt, 4096);
   // "SCRAM-SHA-256$" takes 14 characters, "4096:" 5 and the 16-byte salt 24 in Base64; the second
   // "$", two 32-byte keys of 44 each and the colon between them take 90, which makes 133.
   EXPECT_EQ(verifier.size(), 133u);
   ScramSha256Hash hash = ScramSha256Hash::parse(verifier);
   EXPECT_EQ(hash.iterations, 4096);
   EXPECT_EQ(hash.salt, salt);

   ScramClientFinalMessage final;
   ASSERT_EQ(parseScramClientFinalMessage(clientFinal.data(), clientFinal.size(), final), 0);
   EXPECT_EQ(final.nonce, "rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0");
   // Proof and server signature are both computed over this text, so it has to match byte for byte
   // what the two sides exchanged: the client's bare first message, the server's message and the
   // final message up to its proof, joined by commas.
   std::string authMessage = first.bareMessage + "," + serverFirst + "," + final.messageWithoutProof;
   EXPECT_TRUE(verifyScramClientProof(final.proof, hash.storedKey, asBytes(authMessage)));

   unsigned char signature[32];
   ASSERT_TRUE(computeScramServerSignature(hash.serverKey, asBytes(authMessage), signature));
   EXPECT_EQ(base64Encode(signature, false), "6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=");

   // Any other proof, or the right one for another message, fails.
   Bytes wrong = final.proof;
   // One flipped bit leaves the length right, so the refusal has to come from the value of the
   // proof.
   wrong[0] ^= 1;
   EXPECT_FALSE(verifyScramClientProof(wrong, hash.storedKey, asBytes(authMessage)));
   EXPECT_FALSE(verifyScramClientProof(final.proof, hash.storedKey, asBytes(authMessage + "x")));
}

TEST(Scram, ProofOfWrongLengthNeverVerifies) {
   Bytes storedKey(32, 7);
   // The lengths next to 32 and the empty proof must be refused, not read as 32 bytes or compared
   // over a shorter stretch. The stored key has its proper size, so the proof alone can be the
   // cause.
   for (size_t length : {0, 31, 33}) EXPECT_FALSE(verifyScramClientProof(Bytes(length, 1), storedKey, asBytes("m")));
}

TEST(ScramSha256Hash, TextFormRoundTrips) {
   Bytes salt(16);
   // Gives 0x00, 0x11 and so on up to 15 * 17 = 0xFF, so the salt bytes all differ and a lost or
   // swapped one shows in the text.
   for (unsigned i = 0; i < salt.size(); ++i) salt[i] = static_cast<unsigned char>(i * 17);
   for (const char* password : {"", "pencil", "a much longer password with blanks and \xC3\xA9"}) {
      std::string text = computeScramSha256Hash(password, salt, 4096);
      EXPECT_EQ(text.size(), 133u);
      EXPECT_TRUE(text.starts_with("SCRAM-SHA-256$4096:ABEiM0RVZneImaq7zN3u/w==$")) << text;
      ScramSha256Hash hash = ScramSha256Hash::parse(text);
      EXPECT_EQ(hash.iterations, 4096);
      EXPECT_EQ(hash.salt, salt);
      EXPECT_EQ(hash.storedKey.size(), 32u);
      EXPECT_EQ(hash.serverKey.size(), 32u);
      EXPECT_EQ(hash.toString(), text);
   }
}

TEST(ScramSha256Hash, EmptySaltDrawsANewOne) {
   std::string a = computeScramSha256Hash("pencil", {}, 4096);
   std::string b = computeScramSha256Hash("pencil", {}, 4096);
   EXPECT_EQ(a.size(), 133u);
   // An empty salt asks for a fresh random one of 16 bytes, which makes two verifiers of the same
   // password differ.
   EXPECT_EQ(ScramSha256Hash::parse(a).salt.size(), 16u);
   EXPECT_NE(a, b);
}

TEST(ScramSha256Hash, PreparesThePasswordOrUsesItsBytes) {
   // A fixed salt makes the verifiers comparable, so a difference can come from the password
   // alone. In the literal below, the split after \xA0 keeps the following b from being read as a
   // further hex digit.
   Bytes salt(16, 1);
   // No-break space becomes a blank, a soft hyphen is dropped.
   EXPECT_EQ(computeScramSha256Hash("a\xC2\xA0" "b\xC2\xAD", salt, 4096), computeScramSha256Hash("a b", salt, 4096));
   // A refused password (invalid UTF-8, a control character) is hashed as it is.
   EXPECT_NE(computeScramSha256Hash("a\x07", salt, 4096), computeScramSha256Hash("a", salt, 4096));
   EXPECT_EQ(computeScramSha256Hash("\xFF", salt, 4096).size(), 133u);
}

TEST(ScramSha256Hash, ParsesNegativeCounts) {
   ScramSha256Hash hash;
   hash.iterations = -5;
   hash.salt = {1, 2, 3};
   // The three salt bytes encode to "AQID", and with both keys empty nothing but "$:" follows.
   EXPECT_EQ(hash.toString(), "SCRAM-SHA-256$-5:AQID$:");
   EXPECT_EQ(ScramSha256Hash::parse(hash.toString()).iterations, -5);
}

TEST(ScramSha256Hash, IterationCountErrors) {
   // The count follows the rules of std::stoi: a text without digits is an invalid argument,
   // 99999999999 exceeds the 32-bit limit 2147483647, reading stops at the first character that is
   // no digit, and a leading blank or plus sign is accepted.
   EXPECT_THROW(ScramSha256Hash::parse("SCRAM-SHA-256$x:AAAA$AAAA:AAAA"), std::invalid_argument);
   EXPECT_THROW(ScramSha256Hash::parse("SCRAM-SHA-256$99999999999:AAAA$AAAA:AAAA"), std::out_of_range);
   EXPECT_EQ(ScramSha256Hash::parse("SCRAM-SHA-256$4096x:AAAA$AAAA:AAAA").iterations, 4096);
   EXPECT_EQ(ScramSha256Hash::parse("SCRAM-SHA-256$ +12:").iterations, 12);
}

TEST(ScramSha256Hash, BadBase64KeepsZerosAfterTheError) {
   // The eight characters "QUJD!!!!" stand for 6 bytes, so the salt has that size; decoding yields
   // 3 bytes before the first "!" and the rest stays zero. No exception is raised.
   ScramSha256Hash hash = ScramSha256Hash::parse("SCRAM-SHA-256$1:QUJD!!!!$QUJD:");
   EXPECT_EQ(hash.salt, (Bytes{'A', 'B', 'C', 0, 0, 0}));
   EXPECT_EQ(hash.storedKey, (Bytes{'A', 'B', 'C'}));
   EXPECT_TRUE(hash.serverKey.empty());
}

struct FirstCase {
   const char* name;
   std::string message;
   // Zero means parsed; the other values tell what was refused: 1 a demanded channel binding, 2
   // the flag, 3 the authorization, 4 a mandatory extension, 5 the nonce, 6 an escape in the user
   // name, 7 a missing or unfinished user name.
   int code;
   ScramClientFirstMessage expected;
};

void PrintTo(const FirstCase& c, std::ostream* os) { *os << c.name; }

class ScramClientFirst : public testing::TestWithParam<FirstCase> {};

TEST_P(ScramClientFirst, Parses) {
   const FirstCase& c = GetParam();
   // The marks prove that a refused message changes none of the four fields, so a caller is not
   // left with half a result.
   ScramClientFirstMessage result{"untouched", "untouched", "untouched", "untouched"};
   ASSERT_EQ(parseScramClientFirstMessage(c.message.data(), c.message.size(), result), c.code);
   const ScramClientFirstMessage& expected =
      c.code == 0 ? c.expected : ScramClientFirstMessage{"untouched", "untouched", "untouched", "untouched"};
   EXPECT_EQ(result.authorization, expected.authorization);
   EXPECT_EQ(result.userName, expected.userName);
   EXPECT_EQ(result.clientNonce, expected.clientNonce);
   EXPECT_EQ(result.bareMessage, expected.bareMessage);
}

// The user name is unescaped, "us=2Cer=3D" becoming "us,er=", but the bare message keeps the
// escapes because the proof is computed over the bytes as sent. "=41" is refused although it has
// the form of a hex escape. A nonce may be empty, but a blank or the byte 0x80 in it is an error.
INSTANTIATE_TEST_SUITE_P(
   Messages, ScramClientFirst,
   testing::Values(FirstCase{"Plain", "n,,n=user,r=abc", 0, {"", "user", "abc", "n=user,r=abc"}},
                   FirstCase{"EscapedUser", "n,,n=us=2Cer=3D,r=abc", 0, {"", "us,er=", "abc", "n=us=2Cer=3D,r=abc"}},
                   FirstCase{"ClientWithoutBinding", "y,,n=u,r=x", 0, {"", "u", "x", "n=u,r=x"}},
                   FirstCase{"EscapedAuthorization", "n,=2Cx=3D,n=u,r=x", 0, {",x=", "u", "x", "n=u,r=x"}},
                   FirstCase{"ExtensionIgnored", "n,,n=u,r=abc,e=ignored", 0, {"", "u", "abc", "n=u,r=abc,e=ignored"}},
                   FirstCase{"EmptyNonce", "n,,n=u,r=", 0, {"", "u", "", "n=u,r="}},
                   FirstCase{"ChannelBindingDemanded", "p=tls-server-end-point,,n=u,r=x", 1, {}},
                   FirstCase{"UnknownFlag", "x,,n=u,r=x", 2, {}},
                   FirstCase{"FlagWithoutComma", "nx,n=u,r=x", 2, {}},
                   FirstCase{"FlagAlone", "n", 2, {}},
                   FirstCase{"Empty", "", 2, {}},
                   FirstCase{"BadAuthorizationEscape", "n,=41,n=u,r=x", 3, {}},
                   FirstCase{"MandatoryExtension", "n,,m=ext,n=u,r=x", 4, {}},
                   FirstCase{"NonceWithBlank", "n,,n=u,r= ", 5, {}},
                   FirstCase{"NonceWithHighByte", "n,,n=u,r=ab\x80", 5, {}},
                   FirstCase{"NoNonceAttribute", "n,,n=u,x=1", 5, {}},
                   FirstCase{"BadUserEscape", "n,,n=u=41,r=x", 6, {}},
                   FirstCase{"UserEscapeAtEnd", "n,,n=u=2", 6, {}},
                   FirstCase{"EndsInUserName", "n,,n=u", 7, {}},
                   FirstCase{"EndsInAuthorization", "n,,", 7, {}},
                   FirstCase{"NoUserAttribute", "n,,x=u,r=x", 7, {}}),
   [](const testing::TestParamInfo<FirstCase>& info) { return std::string(info.param.name); });

struct FinalCase {
   const char* name;
   std::string message;
   // Zero means parsed; 1 stands for the channel binding, 2 for the nonce, 3 for the proof, 4 for
   // a malformed extension, 5 for text after the proof and 6 for a message that ends without one.
   int code;
   std::string nonce;
   Bytes proof;
   std::string withoutProof;
};

void PrintTo(const FinalCase& c, std::ostream* os) { *os << c.name; }

class ScramClientFinal : public testing::TestWithParam<FinalCase> {};

TEST_P(ScramClientFinal, Parses) {
   const FinalCase& c = GetParam();
   ScramClientFinalMessage result{"untouched", {9}, "untouched"};
   ASSERT_EQ(parseScramClientFinalMessage(c.message.data(), c.message.size(), result), c.code);
   if (c.code != 0) {
      EXPECT_EQ(result.nonce, "untouched");
      EXPECT_EQ(result.proof, Bytes{9});
      return;
   }
   EXPECT_EQ(result.nonce, c.nonce);
   EXPECT_EQ(result.proof, c.proof);
   EXPECT_EQ(result.messageWithoutProof, c.withoutProof);
}

// An extension before the proof is skipped but stays in messageWithoutProof, since the proof
// covers it too: from "c=biws,r=abc,x=1,p=QUJD" just ",p=QUJD" is cut off. The proof has to be the
// last attribute.
INSTANTIATE_TEST_SUITE_P(
   Messages, ScramClientFinal,
   testing::Values(FinalCase{"Plain", "c=biws,r=abc,p=QUJD", 0, "abc", {'A', 'B', 'C'}, "c=biws,r=abc"},
                   FinalCase{"ExtensionSkipped", "c=biws,r=abc,x=1,p=QUJD", 0, "abc", {'A', 'B', 'C'}, "c=biws,r=abc,x=1"},
                   FinalCase{"NoChannelBindingPrefix", "x=biws,r=abc,p=QUJD", 1, "", {}, ""},
                   FinalCase{"TooShort", "c", 1, "", {}, ""},
                   FinalCase{"NoNonce", "c=biws,q=abc,p=QUJD", 2, "", {}, ""},
                   FinalCase{"NonceWithBlank", "c=biws,r=a c,p=QUJD", 2, "", {}, ""},
                   FinalCase{"PWithoutEquals", "c=biws,r=abc,pQUJD", 3, "", {}, ""},
                   FinalCase{"ProofOutsideAlphabet", "c=biws,r=abc,p=QU!D", 3, "", {}, ""},
                   FinalCase{"ProofOfOneCharacter", "c=biws,r=abc,p=Q", 3, "", {}, ""},
                   FinalCase{"AttributeNotALetter", "c=biws,r=abc,1=x,p=QUJD", 4, "", {}, ""},
                   FinalCase{"LetterAtTheEnd", "c=biws,r=abc,x", 4, "", {}, ""},
                   FinalCase{"AttributeAfterProof", "c=biws,r=abc,p=QUJD,x=1", 5, "", {}, ""},
                   FinalCase{"NoProof", "c=biws,r=abc", 6, "", {}, ""},
                   FinalCase{"OnlyChannelBinding", "c=biws", 6, "", {}, ""},
                   FinalCase{"ExtensionToTheEnd", "c=biws,r=abc,x=1", 6, "", {}, ""}),
   [](const testing::TestParamInfo<FinalCase>& info) { return std::string(info.param.name); });

TEST(Scram, NoncesArePrintableWithoutCommas) {
   std::set<char> seen;
   for (int i = 0; i < 200; ++i) {
      std::string nonce = generateScramNonce(30);
      ASSERT_EQ(nonce.size(), 30u);
      for (char c : nonce) {
         ASSERT_GE(c, '!');
         ASSERT_LE(c, '~');
         // Commas separate the attributes of a message, so one inside a nonce would cut it short.
         // From '!' to '~' there are 94 characters; without the comma 93 remain.
         ASSERT_NE(c, ',');
         seen.insert(c);
      }
   }
   // 6000 draws from 93 characters leave none out in practice.
   EXPECT_EQ(seen.size(), 93u);
   EXPECT_NE(generateScramNonce(30), generateScramNonce(30));
}

TEST(Scram, RandomBytesFillTheBuffer) {
   Bytes a(37), b(37);
   fillRandomBytes(a);
   fillRandomBytes(b);
   // Buffers left at zero would be equal, so this also fails when nothing is written. Two random
   // fills of 37 bytes agree with a chance of 1 in 2^296.
   EXPECT_NE(a, b);
   EXPECT_NE(a, Bytes(37));
}

TEST(Scram, Md5HexDigest) {
   EXPECT_TRUE(isMd5HexDigest("0123456789abcdef0123456789abcdef"));
   // Lower case is required; the next lines try 31 and 33 digits and a last character just past
   // 'f'.
   EXPECT_FALSE(isMd5HexDigest("0123456789ABCDEF0123456789ABCDEF"));
   EXPECT_FALSE(isMd5HexDigest("0123456789abcdef0123456789abcde"));
   EXPECT_FALSE(isMd5HexDigest("0123456789abcdef0123456789abcdef0"));
   EXPECT_FALSE(isMd5HexDigest("0123456789abcdef0123456789abcdeg"));
}

TEST(Scram, DigestsMatchKnownValues) {
   unsigned char out[32];
   ASSERT_TRUE(sha256(asBytes("abc"), out));
   EXPECT_EQ(hex(out), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
   // RFC 4231, test case 2.
   ASSERT_TRUE(hmacSha256(asBytes("Jefe"), asBytes("what do ya want for nothing?"), out));
   EXPECT_EQ(hex(out), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
   // Empty spans for key and message are valid input and give a digest, not a failure.
   ASSERT_TRUE(hmacSha256({}, {}, out));
   EXPECT_EQ(hex(out), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

}
