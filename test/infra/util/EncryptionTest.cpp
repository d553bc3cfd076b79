// Tests of AES-256-GCM, its stored layouts, the key derivations and the encryption settings.
#include "infra/util/Encryption.hpp"

#include "infra/util/CommandLineOptions.hpp"
#include "infra/util/GlobalSettings.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Setting.hpp"

#include "SecureMemoryFixture.hpp"
#include "test/infra/osdep/SanitizerTestSupport.hpp"
#include "test/infra/osdep/DumpTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <functional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

using namespace norda;
using Bytes = std::vector<unsigned char>;

namespace {

// The helpers and cases below reach the cipher through this lookup. It returns a reference and not
// a copy, and Lookups checks that repeated calls give the same object.
const Encryption& aes() { return getEncryption(EncryptionMethod::Aes256Gcm); }

// The key under which knownBlob and knownEmptyBlob were computed. Changing a byte here makes both
// undecryptable, so the key and the two blobs can only change together.
SecureCharVector testKey() {
   SecureCharVector key(32);
   for (unsigned i = 0; i < 32; ++i) key[i] = static_cast<char>(i);
   return key;
}

// Gives two lower-case digits per byte, high half first, so a 32-byte key becomes 64 characters
// that can be compared with the expected texts of the PBKDF2 case.
std::string hex(const SecureCharVector& bytes) {
   static const char digits[] = "0123456789abcdef";
   std::string out;
   for (char c : bytes) {
      // char may be signed. Without the cast a byte such as 0x92 would be negative and b >> 4
      // would index before the table; as unsigned it gives 9 and then 2.
      auto b = static_cast<unsigned char>(c);
      out += digits[b >> 4];
      out += digits[b & 15];
   }
   return out;
}

// Authenticated but not stored in the blob: knownBlob decrypts only when the caller passes the
// same eight bytes again.
const std::string additionalData = "8 bytes!";

// Key 00..1f, IV a0..af, plaintext "attack at dawn", additional data "8 bytes!":
// the IV, 14 ciphertext bytes, the 16-byte tag (computed with an independent
// AES-GCM implementation).
const Bytes knownBlob = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB,
                         0xAC, 0xAD, 0xAE, 0xAF, 0x4B, 0xD7, 0x57, 0xDD, 0x7B, 0xA6, 0xED, 0x17,
                         0xB7, 0xBE, 0x7B, 0xD0, 0x9A, 0x7A, 0x9F, 0xAA, 0xCD, 0x4E, 0x8B, 0xC8,
                         0x2C, 0xA9, 0xBB, 0x19, 0x0A, 0xF9, 0xFA, 0x7A, 0xA9, 0x09};
// The same key and IV over an empty plaintext without additional data: IV and tag only.
const Bytes knownEmptyBlob = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA,
                              0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0x02, 0x2F, 0x84, 0x1C, 0x70, 0x2B,
                              0x66, 0xB0, 0xBE, 0xC8, 0x11, 0x1F, 0x67, 0xDE, 0x22, 0x1D};

// Sizes the buffer with the upper bound from maxDecryptedSize and cuts it to the length decrypt
// returns. A blob below 32 bytes throws in the size query already, before decrypt runs.
std::string decryptToText(const Bytes& blob, const SecureCharVector& key, std::string_view ad) {
   std::string out(aes().maxDecryptedSize(blob.data(), blob.size()), '\0');
   // The argument is evaluated before resize itself runs, so decrypt still writes into the buffer
   // at its full size.
   out.resize(aes().decrypt(out.data(), out.size(), blob.data(), blob.size(), key, ad.data(), ad.size()));
   return out;
}

// The bound from maxEncryptedSize is one byte above what the layout takes: 133 for 100 bytes of
// text, of which 132 are used. The cut to the returned length is what lets the cases compare blob
// sizes exactly.
Bytes encryptText(std::string_view text, const SecureCharVector& key, std::string_view ad) {
   Bytes out(aes().maxEncryptedSize(text.size()));
   out.resize(aes().encrypt(out.data(), out.size(), text.data(), text.size(), key, ad.data(), ad.size()));
   return out;
}

// Expects a system error whose text begins with the message.
void expectSystemError(const std::function<void()>& action, const std::string& message,
                       std::errc code = std::errc::invalid_argument) {
   try {
      // An exception of another type is not caught below; it leaves the helper and makes
      // googletest fail the whole case.
      action();
      // Records the failure without ending the case, so the expectations after this one still run.
      ADD_FAILURE() << "no exception, expected " << message;
   } catch (const std::system_error& e) {
      // what() of a system_error also carries the description of its code behind the given text,
      // so only the beginning can be compared.
      EXPECT_TRUE(std::string(e.what()).starts_with(message)) << e.what();
      EXPECT_EQ(e.code(), std::make_error_code(code));
   }
}

// The suites that create SecureCharVector or SecretText objects derive from SecureMemoryFixture,
// while EncryptionSettings, which creates neither, uses plain TEST. A new case that holds a key
// belongs in one of the former.
class AesGcm : public SecureMemoryFixture {};

TEST_F(AesGcm, FixedValues) {
   EXPECT_EQ(aes().keyLength(), 32u);
   EXPECT_EQ(aes().maxEncryptedSize(0), 33u);
   EXPECT_EQ(aes().maxEncryptedSize(100), 133u);
   EXPECT_STREQ(aes().getName(), "AES_256_GCM");
   // For these lengths the answer comes from the size alone, so a null pointer will do. 32 bytes
   // are just IV and tag and leave no plaintext; 31 cannot hold both.
   EXPECT_EQ(aes().maxDecryptedSize(nullptr, 32), 0u);
   expectSystemError([] { aes().maxDecryptedSize(nullptr, 31); }, "ciphertext length too short");
}

// Fixed blobs pin the stored format. A change made to encrypt and decrypt alike would still pass
// the round trips but would fail here, where data written earlier has to stay readable.
TEST_F(AesGcm, DecryptsKnownLayouts) {
   EXPECT_EQ(decryptToText(knownBlob, testKey(), additionalData), "attack at dawn");
   EXPECT_EQ(decryptToText(knownEmptyBlob, testKey(), ""), "");
}

TEST_F(AesGcm, EncryptsIntoTheSameLayout) {
   // The IV differs on each call, so this blob cannot be compared with knownBlob byte by byte. Its
   // size and a successful decryption are checked instead.
   Bytes blob = encryptText("attack at dawn", testKey(), additionalData);
   // IV, ciphertext as long as the plaintext, tag; it authenticates only in that layout.
   EXPECT_EQ(blob.size(), 14u + 32u);
   EXPECT_EQ(decryptToText(blob, testKey(), additionalData), "attack at dawn");
   Bytes empty = encryptText("", testKey(), "");
   EXPECT_EQ(empty.size(), 32u);
   EXPECT_EQ(decryptToText(empty, testKey(), ""), "");
}

TEST_F(AesGcm, EveryEncryptionDrawsANewIv) {
   Bytes a = encryptText("same text", testKey(), "");
   Bytes b = encryptText("same text", testKey(), "");
   EXPECT_NE(a, b);
   // The first 16 bytes are the IV. They are compared on their own because GCM depends on them:
   // two texts encrypted under the same key and IV would share one key stream.
   EXPECT_NE(Bytes(a.begin(), a.begin() + 16), Bytes(b.begin(), b.begin() + 16));
   EXPECT_EQ(decryptToText(a, testKey(), ""), "same text");
   EXPECT_EQ(decryptToText(b, testKey(), ""), "same text");
}

TEST_F(AesGcm, RoundTripsLargerData) {
   std::string text(100000, '\0');
   // The cast keeps the low byte, giving 0, 7, 14 and so on. As 7 and 256 have no common factor,
   // the sequence repeats only after 256 steps, so every byte value occurs, zero included.
   for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
   SecureCharVector key = aes().generateKey();
   EXPECT_EQ(key.size(), 32u);
   EXPECT_EQ(decryptToText(encryptText(text, key, additionalData), key, additionalData), text);
}

TEST_F(AesGcm, RefusesKeysOfWrongLength) {
   // 16 bytes are the 128 bit in the messages: lengths are passed in bytes but reported in bits.
   SecureCharVector shortKey(16, 'k');
   Bytes out(100);
   // The additional data is missing too, so this blob could not authenticate in any case. The
   // expected text shows that the key length is refused first, not reported as a failed
   // finalization.
   expectSystemError([&] { aes().decrypt(out.data(), out.size(), knownBlob.data(), knownBlob.size(), shortKey, nullptr, 0); },
                     "unable to decrypt: decryption key has wrong length of 128 bit. Expected 256 bit.");
   expectSystemError([&] { aes().encrypt(out.data(), out.size(), "abc", 3, shortKey, nullptr, 0); },
                     "unable to encrypt: encryption key has wrong length of 128 bit. Expected 256 bit.");
}

TEST_F(AesGcm, RefusesBuffersThatDoNotFit) {
   Bytes out(20);
   // knownBlob has 46 bytes, 32 of them IV and tag, so the plaintext needs 14 and a stated size of
   // 13 is one short. out really has 20 bytes: the size passed in decides, and it must be checked
   // before anything is written.
   expectSystemError([&] { aes().decrypt(out.data(), 13, knownBlob.data(), knownBlob.size(), testKey(), nullptr, 0); },
                     "output buffer too small");
   expectSystemError([&] { aes().decrypt(out.data(), out.size(), knownBlob.data(), 31, testKey(), nullptr, 0); },
                     "ciphertext length too short");
   // Three bytes of text take 35 in the layout, while out has 20.
   expectSystemError([&] { aes().encrypt(out.data(), out.size(), "abc", 3, testKey(), nullptr, 0); },
                     "output buffer too small");
}

// One change to a valid set of blob, key and additional data. change gets all three by reference
// and edits one of them; name becomes part of the test name, so it must be unique and made of
// letters and digits.
struct Tampering {
   const char* name;
   std::function<void(Bytes& blob, SecureCharVector& key, std::string& ad)> change;
};

// googletest finds this overload through the argument's namespace and shows the name. Without it a
// failing parameter would be printed as raw bytes.
void PrintTo(const Tampering& t, std::ostream* os) { *os << t.name; }

// WithParamInterface only adds the parameter. TestWithParam would bring in testing::Test a second
// time, next to the one behind SecureMemoryFixture.
class AesGcmTampering : public SecureMemoryFixture, public testing::WithParamInterface<Tampering> {};

TEST_P(AesGcmTampering, FailsToFinalize) {
   // Each case starts from copies of the values that DecryptsKnownLayouts decrypts, so the single
   // change is what causes the error.
   Bytes blob = knownBlob;
   SecureCharVector key = testKey();
   std::string ad = additionalData;
   GetParam().change(blob, key, ad);
   // Whatever was changed, the error is the same: it does not tell a wrong key from altered data.
   expectSystemError([&] { decryptToText(blob, key, ad); },
                     "unable to finalize decryption. Wrong key or data might have been tampered with");
}

// The offsets follow knownBlob: bytes 0 to 15 are the IV, 16 to 29 the ciphertext, 30 to 45 the
// tag. Truncated leaves 45 bytes, still above the minimum of 32, so it passes the length check and
// fails because the tag is now taken one byte too early. WrongKey keeps the key at 32 bytes for
// the same reason: the length check must not be what refuses it.
INSTANTIATE_TEST_SUITE_P(
   Changes, AesGcmTampering,
   testing::Values(Tampering{"IvFirstByte", [](Bytes& b, SecureCharVector&, std::string&) { b[0] ^= 1; }},
                   Tampering{"IvLastByte", [](Bytes& b, SecureCharVector&, std::string&) { b[15] ^= 0x80; }},
                   Tampering{"Ciphertext", [](Bytes& b, SecureCharVector&, std::string&) { b[20] ^= 1; }},
                   Tampering{"TagFirstByte", [](Bytes& b, SecureCharVector&, std::string&) { b[30] ^= 1; }},
                   Tampering{"TagLastByte", [](Bytes& b, SecureCharVector&, std::string&) { b.back() ^= 1; }},
                   Tampering{"AdditionalData", [](Bytes&, SecureCharVector&, std::string& ad) { ad[0] = 'X'; }},
                   Tampering{"AdditionalDataMissing", [](Bytes&, SecureCharVector&, std::string& ad) { ad.clear(); }},
                   Tampering{"WrongKey", [](Bytes&, SecureCharVector& key, std::string&) { key[31] ^= 1; }},
                   Tampering{"Truncated", [](Bytes& b, SecureCharVector&, std::string&) { b.pop_back(); }}),
   [](const testing::TestParamInfo<Tampering>& info) { return std::string(info.param.name); });

TEST_F(AesGcm, LengthPrefixedBuffer) {
   SecureCharVector plaintext(std::string_view("the data key"));
   Bytes buffer = aes().encryptToBuffer(plaintext, testKey(), additionalData.data(), additionalData.size());
   // Prefix, text, and IV with tag: 52 bytes. This is an ASSERT because the next check reads the
   // first eight of them.
   ASSERT_EQ(buffer.size(), 8u + 12u + 32u);
   // The prefix counts the blob behind it and not itself, 12 + 32 = 44, with the lowest byte
   // first.
   EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 8), (Bytes{44, 0, 0, 0, 0, 0, 0, 0}));
   SecureCharVector back = aes().decryptFromBuffer(buffer.data(), buffer.size(), testKey(), additionalData.data(), additionalData.size());
   EXPECT_EQ(back.view(), "the data key");

   // The known blob behind its prefix.
   Bytes known(8 + knownBlob.size());
   // The size of knownBlob fits into the lowest byte, and the vector starts out zeroed, so the
   // other seven prefix bytes are already right.
   known[0] = 46;
   std::copy(knownBlob.begin(), knownBlob.end(), known.begin() + 8);
   EXPECT_EQ(aes().decryptFromBuffer(known.data(), known.size(), testKey(), additionalData.data(), additionalData.size()).view(),
             "attack at dawn");
   // 31 lies within the buffer, so the check of the prefix passes and the error comes from the
   // blob's own minimum of 32 bytes.
   known[0] = 31;
   expectSystemError([&] { aes().decryptFromBuffer(known.data(), known.size(), testKey(), nullptr, 0); }, "ciphertext length too short");
}

// A stated length beyond the buffer is refused before any byte past the buffer is read.
TEST_F(AesGcm, BufferShorterThanItsStatedLength) {
   Bytes buffer = aes().encryptToBuffer(SecureCharVector(std::string_view("the data key")), testKey(), nullptr, 0);
   Bytes huge = buffer;
   // Byte 6 of the prefix weighs 2^48, so 0x10 adds 2^52 = 4503599627370496 to the 44 already
   // there, which gives the length in the message.
   huge[6] = 0x10;
   expectSystemError([&] { aes().decryptFromBuffer(huge.data(), huge.size(), testKey(), nullptr, 0); },
                     "encrypted buffer of 52 bytes too short for the stated length of 4503599627370540 bytes");
   // Without its last byte the buffer has 43 bytes behind the prefix, one less than stated. The
   // message sets the whole buffer, prefix included, against the stated length of the blob alone.
   expectSystemError([&] { aes().decryptFromBuffer(buffer.data(), buffer.size() - 1, testKey(), nullptr, 0); },
                     "encrypted buffer of 51 bytes too short for the stated length of 44 bytes");
   // Seven bytes cannot hold the prefix, so there is no stated length to report and the message is
   // a different one.
   expectSystemError([&] { aes().decryptFromBuffer(buffer.data(), 7, testKey(), nullptr, 0); },
                     "encrypted buffer too short for its length");
}

TEST_F(AesGcm, Lookups) {
   // None is a value the settings accept, but it has no cipher behind it, so the lookup refuses it
   // like an unknown one.
   expectSystemError([] { getEncryption(EncryptionMethod::None); }, "unknown encryption method");
   // An enum can hold a number that has no enumerator, so the lookups have to refuse such values
   // themselves.
   expectSystemError([] { getEncryption(static_cast<EncryptionMethod>(7)); }, "unknown encryption method");
   expectSystemError([] { getKeyDerivation(static_cast<KeyDerivation::Method>(2)); }, "unknown key derivation method");
   EXPECT_EQ(&getEncryption(EncryptionMethod::Aes256Gcm), &aes());
   EXPECT_EQ(getKeyDerivation(KeyDerivation::Method::Raw).getSaltLength(), 0u);
   // The last two of the 18 bytes vary the iteration count, as Pbkdf2KnownAnswers shows.
   EXPECT_EQ(getKeyDerivation(KeyDerivation::Method::Pbkdf2).getSaltLength(), 18u);
}

TEST_F(AesGcm, Names) {
   EXPECT_STREQ(encryptionMethodName(EncryptionMethod::Aes256Gcm), "aes_256_gcm");
   EXPECT_STREQ(keyDerivationMethodName(KeyDerivation::Method::Pbkdf2), "pbkdf2");
   EXPECT_EQ(parseEncryptionMethod("aes_256_gcm"), EncryptionMethod::Aes256Gcm);
   EXPECT_EQ(parseEncryptionMethod("none"), EncryptionMethod::None);
   // These names are matched exactly, and the upper-case form is what getName() returns, so the
   // two kinds of name cannot be interchanged. An unknown name gives nullopt instead of an
   // exception.
   EXPECT_EQ(parseEncryptionMethod("AES_256_GCM"), std::nullopt);
   EXPECT_EQ(parseKeyDerivationMethod("raw"), KeyDerivation::Method::Raw);
   EXPECT_EQ(parseKeyDerivationMethod("PBKDF2"), std::nullopt);
}

class KeyDerivationTest : public SecureMemoryFixture {};

TEST_F(KeyDerivationTest, RawKeyIsTheKeyText) {
   const KeyDerivation& raw = getKeyDerivation(KeyDerivation::Method::Raw);
   SecureCharVector text(std::string_view("0123456789abcdef0123456789abcdef"));
   EXPECT_TRUE(raw.generateSalt(text).empty());
   EXPECT_EQ(raw.deriveKey(text, 32, {}).view(), text.view());
   // 31 characters are 248 bit. Raw derivation neither pads nor cuts the text, so it must have
   // exactly the length the cipher needs.
   SecureCharVector shortText(std::string_view("0123456789abcdef0123456789abcde"));
   expectSystemError([&] { raw.deriveKey(shortText, 32, {}); },
                     "encryption key length of 248 bit does not match encryption method key length, which is 256 bit");
}

TEST_F(KeyDerivationTest, Pbkdf2SaltNeedsTheMinimumKeyLength) {
   const KeyDerivation& pbkdf2 = getKeyDerivation(KeyDerivation::Method::Pbkdf2);
   expectSystemError([&] { pbkdf2.generateSalt(SecureCharVector(std::string_view("12345678"))); },
                     "minimal allowed key length is 256 bit, key has only 64 bit");
   // One byte below the limit; the 32 bytes used next are just enough. Checking both sides fixes
   // the limit as inclusive.
   expectSystemError([&] { pbkdf2.generateSalt(SecureCharVector(31, 'k')); },
                     "minimal allowed key length is 256 bit, key has only 248 bit");
   std::vector<unsigned char> a = pbkdf2.generateSalt(SecureCharVector(32, 'k'));
   std::vector<unsigned char> b = pbkdf2.generateSalt(SecureCharVector(32, 'k'));
   EXPECT_EQ(a.size(), 18u);
   // The same key text gets a new salt each time, so using it twice does not lead to the same
   // derived key.
   EXPECT_NE(a, b);
}

TEST_F(KeyDerivationTest, Pbkdf2KnownAnswers) {
   const KeyDerivation& pbkdf2 = getKeyDerivation(KeyDerivation::Method::Pbkdf2);
   SecureCharVector text(std::string_view("0123456789abcdef0123456789abcdef"));
   std::vector<unsigned char> salt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0, 0};
   // 131072 iterations, then 131072 + 0x0201 (r is little-endian).
   EXPECT_EQ(hex(pbkdf2.deriveKey(text, 32, salt)), "92655986aa747f4e917537dde381e19b0a701a7cf919d2b11ef456524e8b38e3");
   // Read with the low byte first, 01 02 is 0x0201 = 513, which makes 131585 iterations. The two
   // bytes differ on purpose: the other order would give 258, so the expected key also fixes the
   // byte order.
   salt[16] = 0x01;
   salt[17] = 0x02;
   EXPECT_EQ(hex(pbkdf2.deriveKey(text, 32, salt)), "73b404478c01e71e63d6fef7ac6fb82aedd3e1c56769061c83eef5943ef11466");
   // The minimum applies to new keys only.
   EXPECT_EQ(pbkdf2.deriveKey(SecureCharVector(std::string_view("short")), 32, salt).size(), 32u);
   // 17 bytes no longer hold the complete iteration count, so the derivation must refuse the salt.
   salt.pop_back();
   expectSystemError([&] { pbkdf2.deriveKey(text, 32, salt); }, "key derivation salt has wrong length");
}

TEST(EncryptionSettings, MinimumKeyLengthIsInBits) {
   const auto& interpreter = minEncryptionKeyLength.getInterpreter();
   auto refused = interpreter.interpret("100");
   // An ASSERT, as the next line dereferences the message.
   ASSERT_FALSE(refused.isSuccess());
   EXPECT_STREQ(refused.message->original(), "setting value must be a multiple of 8 bit.");
   auto accepted = interpreter.interpret("128");
   ASSERT_TRUE(accepted.isSuccess());
   // Entered in bits, kept in bytes: 128 / 8 = 16. Code that reads this setting must treat it as a
   // number of bytes.
   EXPECT_EQ(accepted.value, 16u);
   EXPECT_EQ(interpreter.toString(16), "128 bit");
   // The JSON form gives the stored bytes while toString gives bits, so 32 here means the same as
   // \"256 bit\" there.
   EXPECT_EQ(interpreter.toJSON(32), "32");
   EXPECT_FALSE(interpreter.interpret("abc").isSuccess());
   EXPECT_EQ(minEncryptionKeyLength.getDefaultValue(), 32u);
   EXPECT_EQ(formatBitLength(31), "248 bit");
}

TEST(EncryptionSettings, MethodsTakeTheirNames) {
   auto refused = defaultDatabaseEncryptionMethod.getInterpreter().interpret("AES_256_GCM");
   ASSERT_FALSE(refused.isSuccess());
   // The message lists the accepted names, so adding a method changes this text as well.
   EXPECT_STREQ(refused.message->original(), "supported values are 'none', 'aes_256_gcm'");
   auto derivation = defaultKeyDerivation.getInterpreter().interpret("scrypt");
   ASSERT_FALSE(derivation.isSuccess());
   EXPECT_STREQ(derivation.message->original(), "supported values are 'raw', 'pbkdf2'");
   EXPECT_EQ(defaultKeyDerivation.getInterpreter().interpret("raw").value, KeyDerivation::Method::Raw);
}

// The key and method settings belong to the whole process. A case that sets them resets them at
// its end, because another one expects the defaults when it starts.
class DefaultEncryptionParameter : public SecureMemoryFixture {};

// A key read from a configuration file's node lives in locked memory that no dump holds, and the
// texts it came through are wiped: a dump of the process does not hold it anywhere.
TEST_F(DefaultEncryptionParameter, KeyFromTheConfigurationIsInNoDump) {
   std::string text(48, '\0');
   test::fillWithUniqueLetters(text.data(), text.size());
   // The expectation has to be a SecretText too; in an ordinary string it would itself turn up in
   // the dump.
   const SecretText expected(text);
   SettingValue assigned(std::make_shared<JSONNode>(JSONNode::String, text), SettingProvenance::ConfigFile, "/etc/n.json");
   // The local string is ordinary memory, and its text would be found by the search below.
   wipeText(text);
   // Interpreted and applied as the start-up does, but without making the key the setting's
   // default for the rest of this process; the assignment stays alive, as through the start-up.
   auto result = GlobalSettings::interpretSetting("default_database_encryption_key", std::move(assigned));
   ASSERT_TRUE(result.interpretation && result.interpretation->isSuccess());
   defaultDatabaseEncryptionKey.setAnyValue(result.interpretation->value);
   result.interpretation.reset();
   EXPECT_EQ(defaultDatabaseEncryptionKey.get(), expected);
   EXPECT_EQ(getDefaultEncryptionParameter().key.view(), expected.view());
   for (auto kind : {DumpKind::Full, DumpKind::Short}) {
      std::string dump = test::dumpOfThisProcess(kind);
      // An empty dump would contain no key either, and the search would prove nothing.
      ASSERT_GT(dump.size(), 16u);
      // Compares positions, so a failure prints an offset and not the key.
      EXPECT_EQ(dump.find(expected.view()), std::string::npos) << static_cast<int>(kind);
   }
   defaultDatabaseEncryptionKey.resetToDefault();
}

// A program whose key option is a secret and that takes settings on its command line.
struct KeyOptions : cl::CommandLineOptions {
   KeyOptions() : CommandLineOptions(nullptr, true) {}
   // The base is constructed before its members, so the option can be given *this. The secret flag
   // marks its value for masking and scrubbing.
   cl::Option<SecretText> key{*this, {.longName = "key", .description = "The key", .secret = true}};
};

// An argument made of the prefix and unique letters, which exist nowhere else in memory.
std::string argumentWithUniqueValue(std::string_view prefix) {
   // The full length is allocated at once and the letters are written in place, so no growing
   // string leaves a partial copy on the heap.
   std::string argument(prefix.size() + 48, '\0');
   std::copy(prefix.begin(), prefix.end(), argument.begin());
   test::fillWithUniqueLetters(argument.data() + prefix.size(), 48);
   return argument;
}

// Keys given on the command line, to a secret option or to the key setting in any case, are in no
// dump once parsed, scrubbed and applied: not in the arguments, the parse's texts or the option.
TEST_F(DefaultEncryptionParameter, KeyFromTheCommandLineIsInNoDump) {
   if (test::underAddressSanitizer)
      GTEST_SKIP() << "the address sanitizer's quarantine keeps freed blocks out of reuse, so freed texts stay whole";
   std::vector<std::string> arguments = {"prog", "--key", argumentWithUniqueValue(""),
      argumentWithUniqueValue("--Default-Database-Encryption-Key=")};
   const SecretText optionKey(arguments[2]);
   // Both expectations are taken before parsing, since scrubbing overwrites the arguments. The key
   // starts behind the '=' sign.
   const SecretText settingKey(std::string_view(arguments[3]).substr(arguments[3].find('=') + 1));
   std::vector<char*> argv;
   // The pointers lead into the strings themselves, so scrubbing reaches the text held by
   // arguments. The vector must not grow from here on, or they would dangle.
   for (auto& argument : arguments) argv.push_back(argument.data());
   KeyOptions options;
   auto assignments = options.parse(static_cast<int>(argv.size()), argv.data());
   // Has to follow parse, which still reads the values that are overwritten here.
   options.scrubSecretValues(static_cast<int>(argv.size()), argv.data());
   ASSERT_TRUE(assignments);
   // --key goes to the option, so only the argument that names the setting yields an assignment.
   ASSERT_EQ(assignments->size(), 1u);
   // Interpreted as the start-up does, without changing the process's setting.
   auto result = GlobalSettings::interpretSetting("default_database_encryption_key", std::move(assignments->front().second));
   ASSERT_TRUE(result.interpretation && result.interpretation->isSuccess());
   // Casting to a reference compares the stored value in place, and it throws if the setting held
   // another type.
   EXPECT_EQ(std::any_cast<const SecretText&>(result.interpretation->value), settingKey);
   EXPECT_EQ(options.key.get(), optionKey);
   EXPECT_EQ(options.getCommandLine(), "prog --key **** --Default-Database-Encryption-Key=****");
   for (auto kind : {DumpKind::Full, DumpKind::Short}) {
      // Both expectations, the option and the interpreted value are still alive here, so the dump
      // must leave out the storage of live SecretText objects too.
      std::string dump = test::dumpOfThisProcess(kind);
      ASSERT_GT(dump.size(), 16u);
      EXPECT_EQ(dump.find(optionKey.view()), std::string::npos) << static_cast<int>(kind);
      EXPECT_EQ(dump.find(settingKey.view()), std::string::npos) << static_cast<int>(kind);
   }
}

TEST_F(DefaultEncryptionParameter, ComesFromTheSettingsAndHidesTheKey) {
   EncryptionParameter defaults = getDefaultEncryptionParameter();
   EXPECT_EQ(defaults.method, EncryptionMethod::None);
   EXPECT_EQ(defaults.keyDerivation, KeyDerivation::Method::Pbkdf2);
   EXPECT_TRUE(defaults.key.empty());

   // 13 characters, far below the 256 bit that a new PBKDF2 salt asks for. Storing and reading the
   // setting does not check the length.
   defaultDatabaseEncryptionKey.setAnyValue(SecretText("my secret key"));
   defaultDatabaseEncryptionMethod.setAnyValue(EncryptionMethod::Aes256Gcm);
   EncryptionParameter set = getDefaultEncryptionParameter();
   EXPECT_EQ(set.method, EncryptionMethod::Aes256Gcm);
   EXPECT_EQ(set.key.view(), "my secret key");
   EXPECT_EQ(getDefaultEncryptionKey().view(), "my secret key");
   // The key never shows in the clear.
   EXPECT_EQ(defaultDatabaseEncryptionKey.toString(), "****");
   EXPECT_EQ(defaultDatabaseEncryptionKey.toJSON(), "\"****\"");
   defaultDatabaseEncryptionKey.resetToDefault();
   defaultDatabaseEncryptionMethod.resetToDefault();
   EXPECT_EQ(getDefaultEncryptionKey().view(), "");

   // A parameter built directly starts with Raw, while the settings default to Pbkdf2. Code that
   // wants the configured derivation has to start from getDefaultEncryptionParameter.
   EncryptionParameter built;
   EXPECT_EQ(built.method, EncryptionMethod::None);
   EXPECT_EQ(built.keyDerivation, KeyDerivation::Method::Raw);
}

}
